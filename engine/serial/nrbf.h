#pragma once
// Reader and writer of the .NET binary serialisation stream (MS-NRBF), for the record kinds that
// plain data classes produce: classes with member types, class-with-id, strings, member
// references, nulls, primitive arrays, single-dimension arrays, libraries.
//
// The reader parses any stream of those records into an object table keyed by object id.
// References may point forward; they are checked once the whole stream has been read. Every
// length is checked against the bytes that remain before anything is allocated from it, so a
// corrupt or hostile stream costs no more memory than its own size and always ends in an error.
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine::nrbf {

enum class RecordType : uint8_t {
    SerializedStreamHeader = 0,
    ClassWithId = 1,
    SystemClassWithMembers = 2,
    ClassWithMembers = 3,
    SystemClassWithMembersAndTypes = 4,
    ClassWithMembersAndTypes = 5,
    BinaryObjectString = 6,
    BinaryArray = 7,
    MemberPrimitiveTyped = 8,
    MemberReference = 9,
    ObjectNull = 10,
    MessageEnd = 11,
    BinaryLibrary = 12,
    ObjectNullMultiple256 = 13,
    ObjectNullMultiple = 14,
    ArraySinglePrimitive = 15,
    ArraySingleObject = 16,
    ArraySingleString = 17,
};

enum class BinaryType : uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

enum class PrimitiveType : uint8_t {
    None = 0,
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
    Null = 17,
    String = 18,
};

// Bytes a primitive takes in the stream; 0 for the kinds this reader does not take
// (variable-length Char, Decimal and String, and Null).
int PrimitiveSize(PrimitiveType type);
bool IsIntegerPrimitive(PrimitiveType type);

struct MemberInfo {
    std::string name;
    BinaryType type = BinaryType::Primitive;
    PrimitiveType primitive = PrimitiveType::None;  // Primitive and PrimitiveArray
    std::string className;                          // SystemClass and Class
    int32_t libraryId = 0;                          // Class
};

struct ClassInfo {
    std::string name;
    std::vector<MemberInfo> members;
    bool system = false;    // a runtime class: no library
    int32_t libraryId = 0;  // when not system
};

// One member or array slot.
struct Value {
    enum class Kind : uint8_t { Null, Primitive, Reference };
    Kind kind = Kind::Null;
    PrimitiveType primitive = PrimitiveType::None;
    uint64_t bits = 0;  // little-endian payload of a primitive, zero-extended
    int32_t id = 0;     // object id of a reference (inline objects are referenced too)

    bool IsNull() const { return kind == Kind::Null; }
    // Sign-extended integer value of an integer primitive; false for anything else.
    bool AsInt64(int64_t& out) const;
};

struct Object {
    enum class Kind : uint8_t { Class, String, PrimitiveArray, Array };
    Kind kind = Kind::Class;
    int32_t id = 0;

    // Class
    const ClassInfo* info = nullptr;
    std::vector<Value> members;  // in the order of info->members

    // String
    std::string text;

    // PrimitiveArray: raw little-endian elements
    PrimitiveType elementType = PrimitiveType::None;
    std::vector<uint8_t> raw;

    // Array of records: only the slots that are not null, ascending by index
    BinaryType elementKind = BinaryType::Object;
    std::string elementClass;
    std::vector<std::pair<int32_t, Value>> items;

    int32_t length = 0;  // both array kinds

    // The member of that name, or nullptr.
    const Value* Member(std::string_view name) const;
};

struct Document {
    Document() = default;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    // Objects point into classes; a copy would point into the original.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    int32_t rootId = 0;
    int32_t headerId = 0;
    std::map<int32_t, std::string> libraries;
    std::deque<ClassInfo> classes;  // stable addresses: objects point into it
    std::unordered_map<int32_t, Object> objects;

    const Object* Find(int32_t id) const;
    // The object a reference value points at; nullptr for null or primitive values.
    const Object* Resolve(const Value& v) const;
    const Object* Root() const { return Find(rootId); }
};

struct ReadLimits {
    int maxDepth = 32;  // nesting of inline objects
};

// Parses a whole stream: header first, message end last; whatever follows the end is ignored. On failure returns
// false, sets error and may leave out partly filled.
bool Read(std::span<const uint8_t> bytes, Document& out, std::string& error, ReadLimits limits = {});

// Appends records to a byte buffer. The caller writes member values (inline primitives or further
// records) in member order right after a class record.
class Writer {
public:
    void Header(int32_t rootId, int32_t headerId = -1);
    void Library(int32_t libraryId, std::string_view name);
    void ClassWithMembersAndTypes(int32_t objectId, const ClassInfo& info);  // uses info.libraryId
    void SystemClassWithMembersAndTypes(int32_t objectId, const ClassInfo& info);
    void ClassWithId(int32_t objectId, int32_t metadataId);
    void ObjectString(int32_t objectId, std::string_view text);
    void MemberReference(int32_t idRef);
    void ObjectNull();
    void ArraySinglePrimitive(int32_t objectId, PrimitiveType type, int32_t length, std::span<const uint8_t> raw);
    // A single-dimension array of class instances; the length element records follow.
    void BinaryArrayOfClass(int32_t objectId, int32_t length, std::string_view className, int32_t libraryId);
    void MessageEnd();

    void Byte(uint8_t v) { bytes.push_back(v); }
    void Int32(int32_t v);
    void Int64(int64_t v);
    void String(std::string_view s);  // length-prefixed, 7-bit varint length

    const std::vector<uint8_t>& Bytes() const { return bytes; }
    std::vector<uint8_t> Take() { return std::move(bytes); }

private:
    void Record(RecordType type) { bytes.push_back(static_cast<uint8_t>(type)); }
    void ClassBody(int32_t objectId, const ClassInfo& info);
    std::vector<uint8_t> bytes;
};

}  // namespace engine::nrbf
