/*
 * Reads and writes the .NET binary serialisation format, a run of records that each start with a
 * type byte. Read lets a Parser go once through the bytes: ObjectRecord and ValueRecord call each
 * other for nested objects, each finished object goes into the Document under its id, and whatever
 * held it keeps just a reference. Checks that need the whole stream, such as references to later
 * objects, wait until the end record. The Writer appends records in the order it is called, so the
 * caller must keep to the order of the format: header first, each class or array record followed
 * by its values, end record last.
 */
#include "engine/serial/nrbf.h"

#include <cstring>
#include <limits>

namespace engine::nrbf {

// Zero means a type this code cannot read. The parser tests for it before it reads a value, so an
// unsupported type fails instead of being read as nothing.
int PrimitiveSize(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::Boolean:
    case PrimitiveType::Byte:
    case PrimitiveType::SByte: return 1;
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16: return 2;
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Single: return 4;
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64:
    case PrimitiveType::Double:
    case PrimitiveType::TimeSpan:
    case PrimitiveType::DateTime: return 8;
    default: return 0;
    }
}

// Boolean, the floating types, TimeSpan and DateTime are left out although their bits are stored
// too, so AsInt64 refuses them.
bool IsIntegerPrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::Byte:
    case PrimitiveType::SByte:
    case PrimitiveType::Int16:
    case PrimitiveType::UInt16:
    case PrimitiveType::Int32:
    case PrimitiveType::UInt32:
    case PrimitiveType::Int64:
    case PrimitiveType::UInt64: return true;
    default: return false;
    }
}

// The bits are stored zero-extended, so the narrow signed types are first cut to their own width
// to get the sign back: an Int16 stored as 0xFFFE gives -2, not 65534. A UInt64 above the int64_t
// maximum is refused. When the result is false, out is left as it was.
bool Value::AsInt64(int64_t& out) const {
    if (kind != Kind::Primitive || !IsIntegerPrimitive(primitive)) return false;
    switch (primitive) {
    case PrimitiveType::SByte: out = static_cast<int8_t>(bits); return true;
    case PrimitiveType::Int16: out = static_cast<int16_t>(bits); return true;
    case PrimitiveType::Int32: out = static_cast<int32_t>(bits); return true;
    case PrimitiveType::UInt64:
        if (bits > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(bits);
        return true;
    default: out = static_cast<int64_t>(bits); return true;
    }
}

// Names live in the shared class info and values in the object, matched by position. If a name
// occurs twice, the first one is returned.
const Value* Object::Member(std::string_view name) const {
    if (kind != Kind::Class || info == nullptr) return nullptr;
    for (size_t i = 0; i < info->members.size() && i < members.size(); i++) {
        if (info->members[i].name == name) return &members[i];
    }
    return nullptr;
}

const Object* Document::Find(int32_t id) const {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
}

// After a successful Read the references held in the document have been checked, so null then
// means that the value was not a reference.
const Object* Document::Resolve(const Value& v) const {
    if (v.kind != Value::Kind::Reference) return nullptr;
    return Find(v.id);
}

namespace {

// The records that make an object, wherever a value or a top-level record may stand.
bool IsObjectRecord(uint8_t recordType) {
    switch (static_cast<RecordType>(recordType)) {
    case RecordType::ClassWithId:
    case RecordType::ClassWithMembersAndTypes:
    case RecordType::SystemClassWithMembersAndTypes:
    case RecordType::BinaryObjectString:
    case RecordType::BinaryArray:
    case RecordType::ArraySinglePrimitive:
    case RecordType::ArraySingleObject:
    case RecordType::ArraySingleString: return true;
    default: return false;
    }
}

// Good for one run over one stream. pos is the next unread byte and never passes the end of the
// data; failAt is the offset to blame, set before a step that may fail.
class Parser {
public:
    Parser(std::span<const uint8_t> data, Document& doc, std::string& error, ReadLimits limits)
        : data(data), doc(doc), error(error), limits(limits) {}

    bool Run();

private:
    // Only the first message is kept, so callers can pass false upwards without hiding the precise
    // cause.
    bool Fail(std::string_view what) {
        if (error.empty()) error = std::string(what) + " at byte " + std::to_string(failAt);
        return false;
    }
    size_t Remaining() const { return data.size() - pos; }
    // Compares against what is left instead of adding n to pos, so a huge n cannot wrap around.
    bool Need(size_t n) {
        if (Remaining() < n) {
            failAt = pos;
            return Fail("stream ends early");
        }
        return true;
    }
    bool U8(uint8_t& v) {
        if (!Need(1)) return false;
        v = data[pos++];
        return true;
    }
    // Puts the value together low byte first, whatever the host's byte order: 2A 01 gives 0x012A,
    // or 298. Unused high bits stay zero, which AsInt64 relies on.
    bool Bits(int size, uint64_t& v) {
        if (!Need(static_cast<size_t>(size))) return false;
        v = 0;
        for (int i = 0; i < size; i++) v |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
        pos += static_cast<size_t>(size);
        return true;
    }
    bool I32(int32_t& v) {
        uint64_t b;
        if (!Bits(4, b)) return false;
        v = static_cast<int32_t>(static_cast<uint32_t>(b));
        return true;
    }
    bool Count(int32_t& v, std::string_view what) {
        failAt = pos;
        if (!I32(v)) return false;
        if (v < 0) return Fail(std::string("negative ") + std::string(what));
        return true;
    }
    bool Lps(std::string& s);
    bool Library();
    bool ClassInfoBody(bool withTypes, bool system, int32_t& objectId, const ClassInfo*& info);
    bool AdditionalInfo(MemberInfo& m);
    bool ObjectRecord(uint8_t recordType, int depth, Value& out);
    bool ValueRecord(int depth, Value& out, bool inArray, int32_t& nullRun);
    bool ClassValues(Object& obj, int depth);
    bool Elements(Object& obj, int depth);
    bool PrimitiveElements(Object& obj, PrimitiveType type);
    bool Insert(Object&& obj, size_t offset, Value& out);

    std::span<const uint8_t> data;
    size_t pos = 0;
    size_t failAt = 0;
    Document& doc;
    std::string& error;
    ReadLimits limits;
    // Class layouts by the id of an object that has that layout, which is how ClassWithId records
    // name them.
    std::unordered_map<int32_t, const ClassInfo*> metadata;
    std::vector<std::pair<int32_t, size_t>> references;  // id, offset of the reference
};

// The length comes in groups of seven bits, lowest first, with the top bit set while more follow:
// AC 02 is 44 + 2 * 128 = 300. A fifth byte can add only bits 28 to 30, so anything above 7 there
// is refused and the length stays within a positive int32_t. It is compared with the remaining
// data before the string is allocated.
bool Parser::Lps(std::string& s) {
    failAt = pos;
    uint32_t length = 0;
    for (int i = 0;; i++) {
        uint8_t b;
        if (!U8(b)) return false;
        if (i == 4) {
            if (b > 0x07) return Fail("bad string length");
            length |= static_cast<uint32_t>(b) << 28;
            break;
        }
        length |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) break;
    }
    if (length > Remaining()) return Fail("string length past the end of the data");
    s.assign(reinterpret_cast<const char*>(data.data() + pos), length);
    pos += length;
    return true;
}

bool Parser::Library() {
    // The caller has already taken the type byte, so the record began one byte back.
    size_t at = pos - 1;
    int32_t id;
    std::string name;
    if (!I32(id) || !Lps(name)) return false;
    if (!doc.libraries.emplace(id, std::move(name)).second) {
        failAt = at;
        return Fail("duplicate library id " + std::to_string(id));
    }
    return true;
}

// What follows a member's type depends on that type: a primitive type byte, a class name, a name
// and library id, or nothing. Refusing unsized primitives here is what lets ClassValues use
// PrimitiveSize without another test.
bool Parser::AdditionalInfo(MemberInfo& m) {
    failAt = pos;
    switch (m.type) {
    case BinaryType::Primitive:
    case BinaryType::PrimitiveArray: {
        uint8_t p;
        if (!U8(p)) return false;
        m.primitive = static_cast<PrimitiveType>(p);
        if (PrimitiveSize(m.primitive) == 0) return Fail("unsupported primitive type " + std::to_string(p));
        return true;
    }
    case BinaryType::SystemClass: return Lps(m.className);
    case BinaryType::Class: return Lps(m.className) && I32(m.libraryId);
    case BinaryType::String:
    case BinaryType::Object:
    case BinaryType::ObjectArray:
    case BinaryType::StringArray: return true;
    }
    return Fail("unknown member type");
}

// The stream stores members by column: all names, then all types, then all the additional info,
// hence the separate loops. The library id follows only for classes that are not system ones.
bool Parser::ClassInfoBody(bool withTypes, bool system, int32_t& objectId, const ClassInfo*& info) {
    ClassInfo ci;
    ci.system = system;
    int32_t count;
    if (!I32(objectId) || !Lps(ci.name) || !Count(count, "member count")) return false;
    // Every member needs at least its name's length byte.
    if (static_cast<size_t>(count) > Remaining()) return Fail("member count past the end of the data");
    ci.members.resize(static_cast<size_t>(count));
    for (MemberInfo& m : ci.members) {
        if (!Lps(m.name)) return false;
    }
    if (withTypes) {
        for (MemberInfo& m : ci.members) {
            failAt = pos;
            uint8_t t;
            if (!U8(t)) return false;
            if (t > static_cast<uint8_t>(BinaryType::PrimitiveArray))
                return Fail("unknown member type " + std::to_string(t));
            m.type = static_cast<BinaryType>(t);
        }
        for (MemberInfo& m : ci.members) {
            if (!AdditionalInfo(m)) return false;
        }
    }
    if (!system && !I32(ci.libraryId)) return false;
    // Registered before the member values are read, because a nested value may already use this
    // layout, as the second node of a linked list does. The metadata map and Object::info keep
    // this pointer, so elements of doc.classes must not move when more are added.
    doc.classes.push_back(std::move(ci));
    info = &doc.classes.back();
    metadata[objectId] = info;
    return true;
}

// Called once the object's contents are complete, so nested objects are stored before the one that
// holds them. The id is copied out first because obj is moved from. The caller gets a reference
// value in place of the object.
bool Parser::Insert(Object&& obj, size_t offset, Value& out) {
    int32_t id = obj.id;
    if (!doc.objects.emplace(id, std::move(obj)).second) {
        failAt = offset;
        return Fail("duplicate object id " + std::to_string(id));
    }
    out = Value{};
    out.kind = Value::Kind::Reference;
    out.id = id;
    return true;
}

bool Parser::ClassValues(Object& obj, int depth) {
    obj.members.resize(obj.info->members.size());
    for (size_t i = 0; i < obj.info->members.size(); i++) {
        const MemberInfo& m = obj.info->members[i];
        Value& v = obj.members[i];
        // A member declared primitive stands in the stream as bare bytes with no record type; its
        // type is known from the class. Any other member is a full record.
        if (m.type == BinaryType::Primitive) {
            v.kind = Value::Kind::Primitive;
            v.primitive = m.primitive;
            if (!Bits(PrimitiveSize(m.primitive), v.bits)) return false;
        } else {
            int32_t nullRun = 0;
            // With inArray false a null run is an error, so each member takes exactly one value.
            if (!ValueRecord(depth + 1, v, false, nullRun)) return false;
        }
    }
    return true;
}

bool Parser::PrimitiveElements(Object& obj, PrimitiveType type) {
    failAt = pos;
    int size = PrimitiveSize(type);
    if (size == 0) return Fail("unsupported primitive type " + std::to_string(static_cast<int>(type)));
    // In 64 bits the product cannot overflow: the longest length, 2147483647, times 8 is
    // 17179869176. It is checked before the copy, so a false length allocates nothing.
    uint64_t total = static_cast<uint64_t>(obj.length) * static_cast<uint64_t>(size);
    if (total > Remaining()) return Fail("array length past the end of the data");
    obj.kind = Object::Kind::PrimitiveArray;
    obj.elementType = type;
    obj.raw.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + total));
    pos += static_cast<size_t>(total);
    return true;
}

// Stores only the elements that are not null, each with its index, while length keeps the full
// count. With length 5, a string, a null run of 3 and another string give items 0 and 4. Memory
// therefore grows with the records present and not with the length claimed.
bool Parser::Elements(Object& obj, int depth) {
    obj.kind = Object::Kind::Array;
    int64_t i = 0;
    while (i < obj.length) {
        size_t at = pos;
        Value v;
        int32_t nullRun = 0;
        if (!ValueRecord(depth + 1, v, true, nullRun)) return false;
        // A single ObjectNull leaves nullRun at zero and takes one slot through the increment
        // below.
        if (nullRun > 0) {
            if (nullRun > obj.length - i) {
                failAt = at;
                return Fail("null run past the end of the array");
            }
            i += nullRun;
            continue;
        }
        if (!v.IsNull()) obj.items.emplace_back(static_cast<int32_t>(i), v);
        i++;
    }
    return true;
}

// Reads the body of an object whose type byte has been taken. Nested values come back here one
// level deeper, so maxDepth bounds the recursion and with it the stack that a stream can use.
bool Parser::ObjectRecord(uint8_t recordType, int depth, Value& out) {
    size_t at = pos - 1;
    if (depth > limits.maxDepth) {
        failAt = at;
        return Fail("objects nested too deeply");
    }
    Object obj;
    switch (static_cast<RecordType>(recordType)) {
    case RecordType::ClassWithMembersAndTypes:
    case RecordType::SystemClassWithMembersAndTypes: {
        bool system = recordType == static_cast<uint8_t>(RecordType::SystemClassWithMembersAndTypes);
        if (!ClassInfoBody(true, system, obj.id, obj.info)) return false;
        obj.kind = Object::Kind::Class;
        if (!ClassValues(obj, depth)) return false;
        break;
    }
    case RecordType::ClassWithId: {
        int32_t metadataId;
        if (!I32(obj.id)) return false;
        failAt = pos;
        if (!I32(metadataId)) return false;
        auto it = metadata.find(metadataId);
        if (it == metadata.end())
            return Fail("class metadata " + std::to_string(metadataId) + " not defined before use");
        obj.kind = Object::Kind::Class;
        obj.info = it->second;
        // Also filed under the new object's id, so later records may name this object as their
        // source of the layout.
        metadata[obj.id] = obj.info;
        if (!ClassValues(obj, depth)) return false;
        break;
    }
    case RecordType::BinaryObjectString:
        obj.kind = Object::Kind::String;
        if (!I32(obj.id) || !Lps(obj.text)) return false;
        break;
    case RecordType::ArraySinglePrimitive: {
        uint8_t type;
        if (!I32(obj.id) || !Count(obj.length, "array length") || !U8(type)) return false;
        if (!PrimitiveElements(obj, static_cast<PrimitiveType>(type))) return false;
        break;
    }
    case RecordType::ArraySingleObject:
    case RecordType::ArraySingleString:
        if (!I32(obj.id) || !Count(obj.length, "array length")) return false;
        obj.elementKind =
            recordType == static_cast<uint8_t>(RecordType::ArraySingleString) ? BinaryType::String : BinaryType::Object;
        if (!Elements(obj, depth)) return false;
        break;
    case RecordType::BinaryArray: {
        uint8_t arrayType;
        int32_t rank;
        if (!I32(obj.id) || !U8(arrayType)) return false;
        // Points the message back at the array type byte just read.
        failAt = pos - 1;
        if (arrayType > 5) return Fail("unknown array type " + std::to_string(arrayType));
        failAt = pos;
        if (!I32(rank)) return false;
        if (rank != 1) return Fail("unsupported array rank " + std::to_string(rank));
        if (!Count(obj.length, "array length")) return false;
        // Array types 3 to 5 carry a lower bound. It is read to step past it; the indexes in items
        // count from zero.
        bool hasLowerBound = arrayType >= 3;
        if (hasLowerBound) {
            int32_t lowerBound;
            if (!I32(lowerBound)) return false;
        }
        MemberInfo element;
        uint8_t t;
        failAt = pos;
        if (!U8(t)) return false;
        if (t > static_cast<uint8_t>(BinaryType::PrimitiveArray))
            return Fail("unknown element type " + std::to_string(t));
        element.type = static_cast<BinaryType>(t);
        if (!AdditionalInfo(element)) return false;
        // Primitive elements are packed without records, so they are copied as one block; other
        // elements need a record each.
        if (element.type == BinaryType::Primitive) {
            if (!PrimitiveElements(obj, element.primitive)) return false;
        } else {
            obj.elementKind = element.type;
            obj.elementClass = element.className;
            if (!Elements(obj, depth)) return false;
        }
        break;
    }
    default: failAt = at; return Fail("unexpected record type " + std::to_string(recordType));
    }
    return Insert(std::move(obj), at, out);
}

// Reads one value, or in an array one run of nulls. It loops because library records may stand
// before a value without being one. The caller must pass nullRun as zero, since only a null run
// sets it.
bool Parser::ValueRecord(int depth, Value& out, bool inArray, int32_t& nullRun) {
    for (;;) {
        size_t at = pos;
        uint8_t rt;
        if (!U8(rt)) return false;
        switch (static_cast<RecordType>(rt)) {
        case RecordType::BinaryLibrary:
            if (!Library()) return false;
            continue;
        case RecordType::ObjectNull: out = Value{}; return true;
        case RecordType::ObjectNullMultiple256:
        case RecordType::ObjectNullMultiple: {
            failAt = at;
            if (!inArray) return Fail("null run outside an array");
            // The two forms differ in the width of the count: one byte here, four in the other.
            if (rt == static_cast<uint8_t>(RecordType::ObjectNullMultiple256)) {
                uint8_t n;
                if (!U8(n)) return false;
                nullRun = n;
            } else if (!I32(nullRun)) {
                return false;
            }
            // A zero count has to fail here, as Elements would otherwise take it for a single null
            // and fill a slot.
            if (nullRun <= 0) return Fail("empty null run");
            out = Value{};
            return true;
        }
        case RecordType::MemberReference:
            out = Value{};
            out.kind = Value::Kind::Reference;
            if (!I32(out.id)) return false;
            // The target may come later in the stream, so the id is noted with its offset and
            // looked up when all objects are in.
            references.emplace_back(out.id, at);
            return true;
        // A primitive in a place not declared as one, such as a number in an object array, brings
        // its own type byte.
        case RecordType::MemberPrimitiveTyped: {
            uint8_t p;
            failAt = pos;
            if (!U8(p)) return false;
            out = Value{};
            out.kind = Value::Kind::Primitive;
            out.primitive = static_cast<PrimitiveType>(p);
            int size = PrimitiveSize(out.primitive);
            if (size == 0) return Fail("unsupported primitive type " + std::to_string(p));
            return Bits(size, out.bits);
        }
        default:
            if (IsObjectRecord(rt)) return ObjectRecord(rt, depth, out);
            failAt = at;
            return Fail("unexpected record type " + std::to_string(rt));
        }
    }
}

// Reads the header, then top-level records up to the end record, then makes the checks that need
// everything loaded. Data that stops before the end record fails, even if all its objects are
// complete.
bool Parser::Run() {
    uint8_t rt;
    if (!U8(rt)) return false;
    if (rt != static_cast<uint8_t>(RecordType::SerializedStreamHeader)) {
        failAt = 0;
        return Fail("not a serialisation stream (no header)");
    }
    int32_t major, minor;
    if (!I32(doc.rootId) || !I32(doc.headerId)) return false;
    failAt = pos;
    if (!I32(major) || !I32(minor)) return false;
    if (major != 1 || minor != 0)
        return Fail("unsupported stream version " + std::to_string(major) + "." + std::to_string(minor));

    for (;;) {
        size_t at = pos;
        if (!U8(rt)) return false;
        if (rt == static_cast<uint8_t>(RecordType::MessageEnd)) break;
        if (rt == static_cast<uint8_t>(RecordType::BinaryLibrary)) {
            if (!Library()) return false;
            continue;
        }
        // Nulls, references and loose primitives are valid only inside an object or array, not at
        // the top level.
        if (!IsObjectRecord(rt)) {
            failAt = at;
            return Fail("unexpected record type " + std::to_string(rt));
        }
        Value v;
        // The returned reference is not needed: the object is already in the document.
        if (!ObjectRecord(rt, 0, v)) return false;
    }
    // Bytes after the end record are not part of the message; standard readers stop there too.
    for (const auto& [id, at] : references) {
        if (!doc.Find(id)) {
            failAt = at;
            return Fail("reference to missing object " + std::to_string(id));
        }
    }
    // Done this late, a library record may also come after the class that names it. No offset is
    // kept for classes, so these messages give byte 0.
    for (const ClassInfo& ci : doc.classes) {
        failAt = 0;
        if (!ci.system && !doc.libraries.count(ci.libraryId))
            return Fail("class " + ci.name + " names missing library " + std::to_string(ci.libraryId));
        for (const MemberInfo& m : ci.members) {
            if (m.type == BinaryType::Class && !doc.libraries.count(m.libraryId))
                return Fail("member " + m.name + " names missing library " + std::to_string(m.libraryId));
        }
    }
    if (!doc.Root()) {
        // The root id stands right after the header's type byte, at offset 1.
        failAt = 1;
        return Fail("root object " + std::to_string(doc.rootId) + " is missing");
    }
    return true;
}

}  // namespace

// Both outputs are cleared first. After a failure out holds what was read up to that point, so use
// it only when the result is true.
bool Read(std::span<const uint8_t> bytes, Document& out, std::string& error, ReadLimits limits) {
    out = Document{};
    error.clear();
    Parser p(bytes, out, error, limits);
    if (p.Run()) return true;
    if (error.empty()) error = "unreadable stream";
    return false;
}

// --- Writer -------------------------------------------------------------------------------------

void Writer::Int32(int32_t v) {
    // The unsigned copy makes the shifts plain bit moves for negative values too. The low byte
    // goes first: 300 becomes 2C 01 00 00.
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void Writer::Int64(int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; i++) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Writes the length in the form Lps reads: 300 becomes AC 02. The loop runs at least once, so an
// empty string still gets its zero length byte.
void Writer::String(std::string_view s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    do {
        uint8_t b = n & 0x7F;
        n >>= 7;
        if (n) b |= 0x80;
        bytes.push_back(b);
    } while (n);
    bytes.insert(bytes.end(), s.begin(), s.end());
}

void Writer::Header(int32_t rootId, int32_t headerId) {
    Record(RecordType::SerializedStreamHeader);
    Int32(rootId);
    Int32(headerId);
    // Version 1.0, the only one that Run accepts.
    Int32(1);
    Int32(0);
}

void Writer::Library(int32_t libraryId, std::string_view name) {
    Record(RecordType::BinaryLibrary);
    Int32(libraryId);
    String(name);
}

// The part shared by both class records, in the column order that ClassInfoBody expects. The
// caller writes the member values after the whole record, in the order of info.members.
void Writer::ClassBody(int32_t objectId, const ClassInfo& info) {
    Int32(objectId);
    String(info.name);
    Int32(static_cast<int32_t>(info.members.size()));
    for (const MemberInfo& m : info.members) String(m.name);
    for (const MemberInfo& m : info.members) Byte(static_cast<uint8_t>(m.type));
    for (const MemberInfo& m : info.members) {
        switch (m.type) {
        case BinaryType::Primitive:
        case BinaryType::PrimitiveArray: Byte(static_cast<uint8_t>(m.primitive)); break;
        case BinaryType::SystemClass: String(m.className); break;
        case BinaryType::Class:
            String(m.className);
            Int32(m.libraryId);
            break;
        default: break;
        }
    }
}

// The library id comes after the shared body. A Library record with that id must be in the stream
// too, or reading it back fails.
void Writer::ClassWithMembersAndTypes(int32_t objectId, const ClassInfo& info) {
    Record(RecordType::ClassWithMembersAndTypes);
    ClassBody(objectId, info);
    Int32(info.libraryId);
}

void Writer::SystemClassWithMembersAndTypes(int32_t objectId, const ClassInfo& info) {
    Record(RecordType::SystemClassWithMembersAndTypes);
    ClassBody(objectId, info);
}

// metadataId must be the id of an object of the same class written earlier; the parser looks it up
// at once and does not wait for later records.
void Writer::ClassWithId(int32_t objectId, int32_t metadataId) {
    Record(RecordType::ClassWithId);
    Int32(objectId);
    Int32(metadataId);
}

void Writer::ObjectString(int32_t objectId, std::string_view text) {
    Record(RecordType::BinaryObjectString);
    Int32(objectId);
    String(text);
}

// The object may be written before or after this, as long as it is there by the end of the stream.
void Writer::MemberReference(int32_t idRef) {
    Record(RecordType::MemberReference);
    Int32(idRef);
}

void Writer::ObjectNull() { Record(RecordType::ObjectNull); }

// raw must hold exactly length times PrimitiveSize(type) bytes, low byte first, because it is
// copied as it is and the reader finds the next record by that product.
void Writer::ArraySinglePrimitive(int32_t objectId, PrimitiveType type, int32_t length, std::span<const uint8_t> raw) {
    Record(RecordType::ArraySinglePrimitive);
    Int32(objectId);
    Int32(length);
    Byte(static_cast<uint8_t>(type));
    bytes.insert(bytes.end(), raw.begin(), raw.end());
}

// Writes only the array's head. Values for length elements must follow, where a null run counts
// for as many elements as it spans.
void Writer::BinaryArrayOfClass(int32_t objectId, int32_t length, std::string_view className, int32_t libraryId) {
    Record(RecordType::BinaryArray);
    Int32(objectId);
    Byte(0);  // single dimension
    Int32(1);
    Int32(length);
    Byte(static_cast<uint8_t>(BinaryType::Class));
    String(className);
    Int32(libraryId);
}

// Must come last, since the reader ignores whatever follows it.
void Writer::MessageEnd() { Record(RecordType::MessageEnd); }

}  // namespace engine::nrbf
