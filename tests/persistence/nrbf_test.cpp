// The record reader on its own: shapes the slot files do not use but a conformant stream may hold.
#include <gtest/gtest.h>

#include "engine/serial/nrbf.h"
#include "stream_fixture.h"

namespace nrbf = engine::nrbf;

namespace {

// Starts a stream with its header record: type 0, the root object's id, a header id of -1, then
// format version 1 and 0. The streams built on it keep root 1, so their outermost object has to
// carry id 1 for Root() to find it.
fixture::Bytes Head(int32_t root = 1) {
    fixture::Bytes b;
    b.u8(0).i32(root).i32(-1).i32(1).i32(0);
    return b;
}

TEST(Nrbf, ObjectArraysHoldTypedPrimitivesNullRunsAndStrings) {
    fixture::Bytes b = Head();
    // object[] { 5 (Int32), null, null, null, "s", ref to 3 }, and the string 3 after it.
    b.u8(16).i32(1).i32(6);
    b.u8(8).u8(8).i32(5);
    b.u8(13).u8(3);
    b.u8(6).i32(2).lps("s");
    b.u8(9).i32(3);
    b.u8(6).i32(3).lps("later");
    b.u8(11);
    nrbf::Document doc;
    std::string error;
    ASSERT_TRUE(nrbf::Read(b.b, doc, error)) << error;
    const nrbf::Object* a = doc.Root();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->kind, nrbf::Object::Kind::Array);
    // Items are sparse pairs of index and value: the run of three nulls fills slots 1 to 3 without
    // adding items, so six slots give three items, at indices 0, 4 and 5.
    ASSERT_EQ(a->items.size(), 3u);
    int64_t five;
    EXPECT_TRUE(a->items[0].second.AsInt64(five));
    EXPECT_EQ(five, 5);
    EXPECT_EQ(a->items[1].first, 4);
    EXPECT_EQ(doc.Resolve(a->items[1].second)->text, "s");
    EXPECT_EQ(a->items[2].first, 5);
    // The array refers to string 3 before that string's record has been read, so the reference is
    // resolved through the finished document.
    EXPECT_EQ(doc.Resolve(a->items[2].second)->text, "later");
}

TEST(Nrbf, WriterOutputReadsBack) {
    nrbf::ClassInfo info;
    info.name = "Point";
    info.libraryId = 7;
    nrbf::MemberInfo x;
    x.name = "x";
    x.primitive = nrbf::PrimitiveType::Int64;
    nrbf::MemberInfo label;
    label.name = "label";
    label.type = nrbf::BinaryType::String;
    info.members = {x, label};
    nrbf::Writer w;
    w.Header(1);
    w.Library(7, "Lib");
    // Member values follow the class record in the order of info.members, x and then label. The
    // label is a reference to string 5, which is written after it.
    w.ClassWithMembersAndTypes(1, info);
    w.Int64(-42);
    w.MemberReference(5);
    // Each prefix byte carries seven bits of the length: 300 = 2 * 128 + 44, which no longer fits
    // in one.
    w.ObjectString(5, std::string(300, 'z'));  // a two-byte length prefix
    w.MessageEnd();
    nrbf::Document doc;
    std::string error;
    ASSERT_TRUE(nrbf::Read(w.Bytes(), doc, error)) << error;
    int64_t v;
    ASSERT_TRUE(doc.Root()->Member("x")->AsInt64(v));
    EXPECT_EQ(v, -42);
    EXPECT_EQ(doc.Resolve(*doc.Root()->Member("label"))->text, std::string(300, 'z'));
    EXPECT_EQ(doc.libraries.at(7), "Lib");
}

TEST(Nrbf, RefusesDeepNestingAndStrayRecords) {
    // Each class has one member of type Object whose value is the next class, inline.
    fixture::Bytes deep = Head();
    deep.u8(12).i32(2).lps("L");
    // Each record is type 5 with one member of type 2 (Object) and library 2; the innermost member
    // gets the null record below, so depth is what the reader must refuse.
    for (int i = 0; i < 200; i++) deep.u8(5).i32(i + 1).lps("N").i32(1).lps("next").u8(2).i32(2);
    deep.u8(10);
    deep.u8(11);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    fixture::Bytes run = Head();
    // A run of three nulls in an array of two.
    run.u8(16).i32(1).i32(2).u8(13).u8(3).u8(11);
    fixture::Bytes zeroRun = Head();
    zeroRun.u8(16).i32(1).i32(2).u8(14).i32(0).u8(11);
    fixture::Bytes memberRun = Head();
    memberRun.u8(12).i32(2).lps("L").u8(5).i32(1).lps("N").i32(1).lps("o").u8(2).i32(2).u8(13).u8(1).u8(11);
    fixture::Bytes noMeta = Head();
    noMeta.u8(1).i32(1).i32(40).u8(11);
    fixture::Bytes noLibrary = Head();
    noLibrary.u8(5).i32(1).lps("N").i32(0).i32(9).u8(11);
    fixture::Bytes decimal = Head();
    decimal.u8(15).i32(1).i32(1).u8(5).u8(11);
    fixture::Bytes rank2 = Head();
    rank2.u8(7).i32(1).u8(2).i32(2).i32(1).i32(1).u8(0).u8(2).u8(0).u8(11);
    fixture::Bytes manyMembers = Head();
    // The count claims 2147483647 members while only the end record follows, so the expected error
    // concerns the count itself, not a missing name.
    manyMembers.u8(4).i32(1).lps("S").i32(0x7FFFFFFF).u8(11);
    const Case cases[] = {
        {"deep nesting", deep.b, "nested too deeply"},
        {"null run past the array", run.b, "null run past the end"},
        {"empty null run", zeroRun.b, "empty null run"},
        {"null run as a member", memberRun.b, "null run outside an array"},
        {"class-with-id before its metadata", noMeta.b, "metadata 40 not defined"},
        {"missing library", noLibrary.b, "missing library 9"},
        {"variable-size primitive", decimal.b, "unsupported primitive type 5"},
        {"rank 2", rank2.b, "unsupported array rank 2"},
        {"member count past the data", manyMembers.b, "member count past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nrbf::Document doc;
        std::string error;
        EXPECT_FALSE(nrbf::Read(c.bytes, doc, error));
        // Matches a fragment, so the reader may add context around the message; the fragment still
        // proves that the intended check refused the stream.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
