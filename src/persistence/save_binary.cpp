// The binary slot file: a .NET binary serialisation stream of one SaveData.
#include <limits>

#include "engine/serial/nrbf.h"
#include "persistence/save_formats.h"

namespace Kestrow {

namespace nrbf = engine::nrbf;

namespace {

// Id the stream gives the game's library: the Library record defines it, and every class record
// built here names it unless marked as a system class. Object ids must keep clear of it.
constexpr int32_t libraryId = 2;
// Written in full to the stream and into the list type names; on reading only the part before the
// first comma is compared, so a different version or culture still passes.
constexpr std::string_view libraryName = "Assembly-Gamecode, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr std::string_view saveDataName = "Kestrow.SaveData";
constexpr std::string_view camName = "Kestrow.SaveData+Cam";
constexpr std::string_view sunName = "Kestrow.SaveData+Sun";
constexpr std::string_view cName = "Kestrow.SaveData+C";
constexpr std::string_view vName = "Kestrow.SaveData+V";
// Ends inside two open brackets, which ListName closes after the element and its library. List
// reuses this prefix to recognise a list type.
constexpr std::string_view listPrefix = "System.Collections.Generic.List`1[[";

std::string ListName(std::string_view element) {
    return std::string(listPrefix) + std::string(element) + ", " + std::string(libraryName) + "]]";
}

nrbf::MemberInfo Primitive(std::string_view name, nrbf::PrimitiveType type) {
    nrbf::MemberInfo m;
    m.name = name;
    m.type = nrbf::BinaryType::Primitive;
    m.primitive = type;
    return m;
}

nrbf::MemberInfo OfClass(std::string_view name, nrbf::BinaryType kind, std::string_view className) {
    nrbf::MemberInfo m;
    m.name = name;
    m.type = kind;
    m.className = className;
    m.libraryId = libraryId;
    return m;
}

// Describes a class whose fields all have one type. The order of fields is the order in which the
// caller must then write the values, since values carry no names of their own.
nrbf::ClassInfo Struct(std::string_view name, std::initializer_list<std::string_view> fields,
                       nrbf::PrimitiveType type) {
    nrbf::ClassInfo ci;
    ci.name = name;
    ci.libraryId = libraryId;
    for (std::string_view f : fields) ci.members.push_back(Primitive(f, type));
    return ci;
}

// The member order here is the contract for EncodeSaveBinary: it writes the root's values in
// exactly this sequence, so a member added or moved here needs the same change there.
nrbf::ClassInfo RootInfo() {
    nrbf::ClassInfo ci;
    ci.name = saveDataName;
    ci.libraryId = libraryId;
    nrbf::MemberInfo s;
    s.name = "saveString";
    s.type = nrbf::BinaryType::String;
    ci.members.push_back(s);
    ci.members.push_back(Primitive("lastWriteTime", nrbf::PrimitiveType::Int64));
    ci.members.push_back(OfClass("cam", nrbf::BinaryType::Class, camName));
    ci.members.push_back(OfClass("sun", nrbf::BinaryType::Class, sunName));
    ci.members.push_back(OfClass("corners", nrbf::BinaryType::SystemClass, ListName(cName)));
    ci.members.push_back(OfClass("voxels", nrbf::BinaryType::SystemClass, ListName(vName)));
    nrbf::MemberInfo img;
    img.name = "bigJpg";
    img.type = nrbf::BinaryType::PrimitiveArray;
    img.primitive = nrbf::PrimitiveType::Byte;
    ci.members.push_back(img);
    return ci;
}

// Describes a list as its own fields: the item array, the count in use and a change counter.
// Marked as a system class, so the game's library is named only inside the type name and FromGame
// lets it through.
nrbf::ClassInfo ListInfo(std::string_view element) {
    nrbf::ClassInfo ci;
    ci.name = ListName(element);
    ci.system = true;
    ci.members.push_back(OfClass("_items", nrbf::BinaryType::Class, std::string(element) + "[]"));
    ci.members.push_back(Primitive("_size", nrbf::PrimitiveType::Int32));
    ci.members.push_back(Primitive("_version", nrbf::PrimitiveType::Int32));
    return ci;
}

// A list grown by adding one entry at a time: nothing, then 4, doubling.
int32_t Capacity(size_t size) {
    // An empty list gets no slots at all. Otherwise the result is the first of 4, 8, 16 and so on
    // that holds size: 4 entries give 4, 5 give 8.
    if (size == 0) return 0;
    size_t c = 4;
    while (c < size) c *= 2;
    return static_cast<int32_t>(c);
}

// --- reading ------------------------------------------------------------------------------------

// The assembly's simple name: "Assembly-Gamecode" of "Assembly-Gamecode, Version=0.0.0.0, ...".
std::string_view SimpleName(std::string_view assembly) {
    // Without a comma find gives npos, and substr then takes the whole string, so a bare name
    // works too.
    const size_t comma = assembly.find(',');
    std::string_view name = assembly.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

const std::string_view gameLibrary = SimpleName(libraryName);

// Reads the record as a standard reader of the format does: a member the stream leaves out takes
// the zero value of its type (a text is absent, a list empty), since such a reader fills a new
// object without running its constructor; members it does not know are skipped.
struct Binder {
    // Held by reference, as is error: both must outlive the binder. The object pointers its
    // methods pass around point into this document.
    const nrbf::Document& doc;
    std::string& error;

    // Returns false so that a check can record its message and leave in one statement.
    bool Fail(std::string what) {
        error = std::move(what);
        return false;
    }

    // A class of the game must come from the game's library: a type of the same name from another
    // one is some other type.
    bool FromGame(const nrbf::Object& obj) {
        // System classes are accepted without a look-up; the library of a list's elements is
        // checked in List from the type name and again for each element in ClassOf.
        if (obj.info->system) return true;
        const auto library = doc.libraries.find(obj.info->libraryId);
        // An id with no library record yields an empty name, which cannot equal the game's and so
        // fails below.
        const std::string_view name =
            library == doc.libraries.end() ? std::string_view() : std::string_view(library->second);
        if (SimpleName(name) != gameLibrary)
            return Fail(obj.info->name + " comes from the library \"" + std::string(name) + "\", not the game's");
        return true;
    }

    // Reads an integer member of whatever width AsInt64 accepts and checks it against min and max,
    // both inclusive. A missing member gives 0 and skips the range check. After a failure out may
    // already hold the rejected value, so callers must not use it.
    bool Int(const nrbf::Object& obj, std::string_view name, int64_t min, int64_t max, int64_t& out) {
        const nrbf::Value* v = obj.Member(name);
        if (!v) {
            out = 0;
            return true;
        }
        if (!v->AsInt64(out)) return Fail(obj.info->name + "." + std::string(name) + " is not an integer");
        if (out < min || out > max)
            return Fail(obj.info->name + "." + std::string(name) + " = " + std::to_string(out) + " is out of range");
        return true;
    }

    bool Byte(const nrbf::Object& obj, std::string_view name, uint8_t& out) {
        int64_t v;
        if (!Int(obj, name, 0, 255, v)) return false;
        out = static_cast<uint8_t>(v);
        return true;
    }

    bool Int32(const nrbf::Object& obj, std::string_view name, int32_t& out) {
        int64_t v;
        // The wide value is checked before the cast, so a number that does not fit is refused
        // rather than cut down: 2147483648 fails instead of turning negative.
        if (!Int(obj, name, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v)) return false;
        out = static_cast<int32_t>(v);
        return true;
    }

    // The class object a value refers to, which must be of the named class of the game.
    const nrbf::Object* ClassOf(const nrbf::Value& v, std::string_view className, std::string_view what) {
        const nrbf::Object* o = doc.Resolve(v);
        if (!o || o->kind != nrbf::Object::Kind::Class) {
            Fail(std::string(what) + " is not an object");
            return nullptr;
        }
        // The match is exact, with no allowance for derived types.
        if (o->info->name != className) {
            Fail(std::string(what) + " is a " + o->info->name + ", not a " + std::string(className));
            return nullptr;
        }
        if (!FromGame(*o)) return nullptr;
        return o;
    }

    // A List`1 of the element class: the first _size slots of its array, in order.
    template <class T, class Fill>
    bool List(const nrbf::Object& root, std::string_view member, std::string_view element, std::vector<T>& out,
              Fill fill) {
        // Cleared before anything else, so a missing or null list leaves out empty and still
        // counts as success.
        out.clear();
        const nrbf::Value* v = root.Member(member);
        if (!v || v->IsNull()) return true;
        const nrbf::Object* list = doc.Resolve(*v);
        if (!list || list->kind != nrbf::Object::Kind::Class) return Fail(std::string(member) + " is not a list");
        std::string_view name = list->info->name;
        const std::string expected = std::string(listPrefix) + std::string(element);
        // The character after the element name must end it. Otherwise the prefix for
        // Kestrow.SaveData+C would also match a list of Kestrow.SaveData+Cam, whose next character
        // is 'a'. The length test comes first so that the index is within the name.
        if (name.substr(0, expected.size()) != expected || name.size() == expected.size() ||
            (name[expected.size()] != ',' && name[expected.size()] != ']'))
            return Fail(std::string(member) + " is a " + std::string(name) + ", not a list of " + std::string(element));
        if (name[expected.size()] == ',') {
            std::string_view assembly = name.substr(expected.size() + 1);
            // Cuts at the first closing bracket, leaving the assembly's full name for SimpleName
            // to shorten.
            assembly = assembly.substr(0, assembly.find(']'));
            if (SimpleName(assembly) != gameLibrary)
                return Fail(std::string(member) + " holds " + std::string(element) + " of the library \"" +
                            std::string(SimpleName(assembly)) + "\", not the game's");
        }
        int32_t size;
        if (!Int32(*list, "_size", size)) return false;
        if (size < 0) return Fail(std::string(member) + " has negative size " + std::to_string(size));
        const nrbf::Value* items = list->Member("_items");
        const nrbf::Object* array = items ? doc.Resolve(*items) : nullptr;
        if (!array) {
            // Having no array is fine only when the list claims no entries and the member is
            // missing or null; a reference that leads nowhere is an error even at size 0.
            if (size == 0 && (!items || items->IsNull())) return true;
            return Fail(std::string(member) + " has no item array");
        }
        if (array->kind != nrbf::Object::Kind::Array)
            return Fail(std::string(member) + " items are not an array of objects");
        if (size > array->length)
            return Fail(std::string(member) + " size " + std::to_string(size) + " exceeds its capacity " +
                        std::to_string(array->length));
        // Slots are stored sparsely and ascending; the first size of them must all be there.
        if (size > 0 && (array->items.size() < static_cast<size_t>(size) || array->items[size - 1].first != size - 1))
            return Fail(std::string(member) + " has empty slots below its size");
        // Comes after the checks above, so the room asked for never exceeds the number of entries
        // the array really holds.
        out.reserve(static_cast<size_t>(size));
        // Slots from size up to the array's length are spare capacity and are not looked at: a
        // list of 5 in an array of 8 leaves the last three unread.
        for (int32_t i = 0; i < size; i++) {
            const nrbf::Object* e =
                ClassOf(array->items[i].second, element, std::string(member) + "[" + std::to_string(i) + "]");
            if (!e) return false;
            T t;
            if (!fill(*e, t)) return false;
            out.push_back(t);
        }
        return true;
    }

    // Fills out member by member and stops at the first failure, leaving it half filled;
    // DecodeSaveBinary therefore hands it a local object.
    bool Bind(SaveData& out) {
        const nrbf::Object* root = doc.Root();
        if (root->kind != nrbf::Object::Kind::Class) return Fail("root object is not a class instance");
        if (root->info->name != saveDataName)
            return Fail("root object is a " + root->info->name + ", not a Kestrow.SaveData");
        if (!FromGame(*root)) return false;

        // A missing or null text stays absent, while an empty string is kept as a present, empty
        // text.
        out.saveString.reset();
        if (const nrbf::Value* s = root->Member("saveString"); s && !s->IsNull()) {
            const nrbf::Object* str = doc.Resolve(*s);
            if (!str || str->kind != nrbf::Object::Kind::String) return Fail("saveString is not a string");
            out.saveString = str->text;
        }

        out.lastWriteTime = 0;
        if (const nrbf::Value* t = root->Member("lastWriteTime"); t && !t->AsInt64(out.lastWriteTime))
            return Fail("lastWriteTime is not an integer");

        // Zeros are set explicitly so that a missing cam does not depend on the struct's own
        // defaults. A cam that is present must be a class object, though any of its fields may
        // still be missing.
        out.cam = SaveData::Cam{0, 0, 0};
        if (const nrbf::Value* camValue = root->Member("cam")) {
            const nrbf::Object* cam = ClassOf(*camValue, camName, "cam");
            if (!cam || !Byte(*cam, "x", out.cam.x) || !Byte(*cam, "y", out.cam.y) || !Byte(*cam, "z", out.cam.z))
                return false;
        }

        out.sun = SaveData::Sun{0, 0};
        if (const nrbf::Value* sunValue = root->Member("sun")) {
            const nrbf::Object* sun = ClassOf(*sunValue, sunName, "sun");
            if (!sun || !Byte(*sun, "h", out.sun.h) || !Byte(*sun, "r", out.sun.r)) return false;
        }

        bool ok = List(*root, "corners", cName, out.corners, [&](const nrbf::Object& e, SaveData::C& c) {
            return Int32(e, "x", c.x) && Int32(e, "y", c.y) && Int32(e, "count", c.count);
        });
        if (!ok) return false;
        ok = List(*root, "voxels", vName, out.voxels,
                  [&](const nrbf::Object& e, SaveData::V& v) { return Byte(e, "t", v.t) && Byte(e, "h", v.h); });
        if (!ok) return false;

        out.bigJpg.reset();
        if (const nrbf::Value* img = root->Member("bigJpg"); img && !img->IsNull()) {
            const nrbf::Object* a = doc.Resolve(*img);
            // The element type must be Byte exactly; an array of another primitive is refused even
            // if its raw data has a plausible length.
            if (!a || a->kind != nrbf::Object::Kind::PrimitiveArray || a->elementType != nrbf::PrimitiveType::Byte)
                return Fail("bigJpg is not a byte array");
            // Checked before the copy, so an oversized picture is not duplicated first.
            if (a->raw.size() > maxThumbnailBytes)
                return Fail("bigJpg is larger than " + std::to_string(maxThumbnailBytes) + " bytes");
            out.bigJpg = a->raw;
        }
        return true;
    }
};

}  // namespace

// Parses the stream, binds it and validates the result, in that order. The caller's out is
// replaced only when all three succeed; on failure it is untouched.
bool DecodeSaveBinary(std::span<const uint8_t> bytes, SaveData& out, std::string& error) {
    nrbf::Document doc;
    if (!nrbf::Read(bytes, doc, error)) return false;
    SaveData data;
    Binder binder{doc, error};
    if (!binder.Bind(data)) return false;
    if (!ValidateSaveData(data, error)) return false;
    out = std::move(data);
    return true;
}

// Writes the root with small values in place and lists and picture as references, then the records
// those references point to. Ids are reserved when the reference is written and used later. With
// text and picture present: text 3, cam 4, sun 5, lists 6 and 7, picture 8, arrays 9 and 10,
// elements from 11.
std::vector<uint8_t> EncodeSaveBinary(const SaveData& data) {
    // Ids are handed out in the order they first appear in the stream; 2 is the library.
    nrbf::Writer w;
    int32_t next = 3;
    w.Header(1);
    w.Library(libraryId, libraryName);
    w.ClassWithMembersAndTypes(1, RootInfo());

    // A missing text takes no id, so every later id moves down by one.
    if (data.saveString) w.ObjectString(next++, *data.saveString);
    else w.ObjectNull();
    w.Int64(data.lastWriteTime);
    w.ClassWithMembersAndTypes(next++, Struct(camName, {"x", "y", "z"}, nrbf::PrimitiveType::Byte));
    w.Byte(data.cam.x);
    w.Byte(data.cam.y);
    w.Byte(data.cam.z);
    w.ClassWithMembersAndTypes(next++, Struct(sunName, {"h", "r"}, nrbf::PrimitiveType::Byte));
    w.Byte(data.sun.h);
    w.Byte(data.sun.r);
    // Both list ids are taken before either list is written, because the root's references to them
    // come first.
    const int32_t cornerList = next++;
    const int32_t voxelList = next++;
    w.MemberReference(cornerList);
    w.MemberReference(voxelList);
    // Stays 0 without a picture and is then not used: the array below is written under the same
    // condition.
    int32_t image = 0;
    if (data.bigJpg) {
        image = next++;
        w.MemberReference(image);
    } else {
        w.ObjectNull();
    }

    // Reserved here for the list's _items reference; the array itself follows only after both
    // lists and the picture.
    const int32_t cornerArray = next++;
    w.SystemClassWithMembersAndTypes(cornerList, ListInfo(cName));
    w.MemberReference(cornerArray);
    w.Int32(static_cast<int32_t>(data.corners.size()));
    w.Int32(static_cast<int32_t>(data.corners.size()));  // _version: one change per added entry

    const int32_t voxelArray = next++;
    w.SystemClassWithMembersAndTypes(voxelList, ListInfo(vName));
    w.MemberReference(voxelArray);
    w.Int32(static_cast<int32_t>(data.voxels.size()));
    w.Int32(static_cast<int32_t>(data.voxels.size()));

    if (data.bigJpg) {
        w.ArraySinglePrimitive(image, nrbf::PrimitiveType::Byte, static_cast<int32_t>(data.bigJpg->size()),
                               *data.bigJpg);
    }

    // Every slot up to the capacity gets a full record, the spare ones with default values: 5
    // corners write 8 records. The list's _size of 5 tells the reader where the real entries end.
    const int32_t cornerCapacity = Capacity(data.corners.size());
    w.BinaryArrayOfClass(cornerArray, cornerCapacity, cName, libraryId);
    // Id of the first element, whose record carries the class description; later elements name
    // this id instead of repeating it. An empty list writes no element and never needs it.
    int32_t metadata = 0;
    for (int32_t i = 0; i < cornerCapacity; i++) {
        SaveData::C c = static_cast<size_t>(i) < data.corners.size() ? data.corners[i] : SaveData::C{};
        if (i == 0) {
            // Must be read before next is advanced on the following line, so that it equals the id
            // this element receives.
            metadata = next;
            w.ClassWithMembersAndTypes(next++, Struct(cName, {"x", "y", "count"}, nrbf::PrimitiveType::Int32));
        } else {
            w.ClassWithId(next++, metadata);
        }
        w.Int32(c.x);
        w.Int32(c.y);
        w.Int32(c.count);
    }

    const int32_t voxelCapacity = Capacity(data.voxels.size());
    w.BinaryArrayOfClass(voxelArray, voxelCapacity, vName, libraryId);
    for (int32_t i = 0; i < voxelCapacity; i++) {
        SaveData::V v = static_cast<size_t>(i) < data.voxels.size() ? data.voxels[i] : SaveData::V{};
        // Slot 0 overwrites metadata before any later slot uses it, so voxels never refer to the
        // corners' description.
        if (i == 0) {
            metadata = next;
            w.ClassWithMembersAndTypes(next++, Struct(vName, {"t", "h"}, nrbf::PrimitiveType::Byte));
        } else {
            w.ClassWithId(next++, metadata);
        }
        w.Byte(v.t);
        w.Byte(v.h);
    }
    // The closing record must come last, after every referenced object has been written.
    w.MessageEnd();
    return w.Take();
}

}  // namespace Kestrow
