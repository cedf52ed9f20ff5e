/*
 * Produces the bytes of a binary slot file in the .NET binary serialization format. Stream first
 * gives each object an id, then writes the header, the library record and the root record with its
 * inline members, and after those the objects that the root refers to, closed by an end record.
 * The Bytes helper appends the primitive values, and a Layout changes the order, names, ids or
 * counts. A default Layout gives a regular stream, from which a test changes the one thing it is
 * about.
 */
#pragma once
// Slot streams assembled by hand from the record layout, independently of the program's writer,
// with switches for the variants a conformant writer may produce and for broken streams.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/save_data.h"

namespace fixture {

// Growing byte buffer. Each method returns the object itself, so that a whole record reads as one
// chain in stream order.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& i32(int32_t v) {
        // Lowest byte first. The cast to unsigned comes before the shift, so -1 gives four 0xFF
        // bytes without shifting a negative number.
        for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& i64(int64_t v) {
        for (int i = 0; i < 8; i++) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // Length-prefixed string with a 7-bit varint length.
    Bytes& lps(std::string_view s) {
        // Seven bits per byte, lowest first, with the top bit set while more follow. The list type
        // name for corners is 129 characters long: 129 & 0x7F is 1 and 1 remains, so the bytes are
        // 0x81 0x01. The do-while makes an empty string write a single zero byte.
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            uint8_t x = n & 0x7F;
            n >>= 7;
            if (n) x |= 0x80;
            b.push_back(x);
        } while (n);
        return raw(s);
    }
};

inline const std::string library = "Assembly-Gamecode, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
// The element type is named together with its library. This uses the library constant, so
// Layout::libraryName does not change it.
inline std::string ListOf(const char* element) {
    return std::string("System.Collections.Generic.List`1[[") + element + ", " + library + "]]";
}

struct Layout {
    // Object ids as written, from the ids of our own numbering (1 root, then order of appearance).
    std::function<int32_t(int32_t)> id = [](int32_t i) { return i; };
    bool arraysBeforeLists = false;
    int32_t cornerCapacity = -1;  // -1: 0 when empty, else 4 doubling
    int32_t voxelCapacity = -1;
    bool spareSlotsAsNullRun = false;  // slots past the size as one null-multiple record
    bool camByReference = false;       // cam as a top-level object after the lists, by reference
    std::string rootName = "Kestrow.SaveData";
    std::string camMemberName = "cam";
    std::string saveStringMemberName = "saveString";
    std::string libraryName = library;  // the name in the library record
    std::string cElementName = "Kestrow.SaveData+C";
    // Optional rather than 0 for "not set", because 0 is itself a count worth writing. The id
    // overrides below do use 0 for "not set".
    std::optional<int32_t> cornerSize;   // _size written instead of the real count
    std::optional<int32_t> imageLength;  // length field of the image array
    int32_t imageReferenceOverride = 0;  // a different id in the image reference
    int32_t sunIdOverride = 0;           // a different id for the sun record
    uint8_t extraRecordBeforeEnd = 0;    // a record type byte slipped in before the end
    // Lets a test declare a huge capacity without producing that many slots.
    int32_t slotLimit = 1 << 20;         // array slots actually written, whatever the capacity says
};

// Smallest of 0, 4, 8, 16 and so on that holds n items: 4 items give 4, 5 items give 8.
inline int32_t Capacity(size_t n) {
    if (n == 0) return 0;
    int32_t c = 4;
    while (static_cast<size_t>(c) < n) c *= 2;
    return c;
}

inline std::vector<uint8_t> Stream(const Kestrow::SaveData& d, const Layout& s = {}) {
    Bytes o;
    auto id = s.id;
    // 1 is the root and 2 the library. A missing text or image uses up no number, so later ids
    // move down. For Sample() the text is 3, cam 4, sun 5, the lists 6 and 7, the image 8 and the
    // arrays 9 and 10.
    int32_t next = 3;
    const int32_t strId = d.saveString ? next++ : 0;
    const int32_t camId = next++;
    const int32_t sunId = next++;
    const int32_t cornerListId = next++;
    const int32_t voxelListId = next++;
    const int32_t imgId = d.bigJpg ? next++ : 0;
    const int32_t cornerArrayId = next++;
    const int32_t voxelArrayId = next++;
    const int32_t cornerCap = s.cornerCapacity >= 0 ? s.cornerCapacity : Capacity(d.corners.size());
    const int32_t voxelCap = s.voxelCapacity >= 0 ? s.voxelCapacity : Capacity(d.voxels.size());

    o.u8(0).i32(id(1)).i32(-1).i32(1).i32(0);
    o.u8(12).i32(2).lps(s.libraryName);
    // A class record lists the member names, then one type byte per member, then extra type
    // details for the members that need them, then the library id. The values follow in the same
    // member order, so these statements must stay in step.
    o.u8(5).i32(id(1)).lps(s.rootName).i32(7);
    o.lps(s.saveStringMemberName)
        .lps("lastWriteTime")
        .lps(s.camMemberName)
        .lps("sun")
        .lps("corners")
        .lps("voxels")
        .lps("bigJpg");
    o.u8(1).u8(0).u8(4).u8(4).u8(3).u8(3).u8(7);
    // The text member needs no details. The 9 marks a 64-bit integer for lastWriteTime, and the
    // closing 2 marks bytes for the image.
    o.u8(9).lps("Kestrow.SaveData+Cam").i32(2).lps("Kestrow.SaveData+Sun").i32(2);
    o.lps(ListOf("Kestrow.SaveData+C")).lps(ListOf("Kestrow.SaveData+V")).u8(2);
    o.i32(2);

    if (d.saveString) o.u8(6).i32(id(strId)).lps(*d.saveString);
    else o.u8(10);
    o.i64(d.lastWriteTime);
    // Kept in a lambda because the record goes either inline at its member's place or, with
    // camByReference, after the lists and arrays.
    auto cam = [&] {
        o.u8(5).i32(id(camId)).lps("Kestrow.SaveData+Cam").i32(3).lps("x").lps("y").lps("z");
        o.u8(0).u8(0).u8(0).u8(2).u8(2).u8(2).i32(2).u8(d.cam.x).u8(d.cam.y).u8(d.cam.z);
    };
    if (s.camByReference) o.u8(9).i32(id(camId));
    else cam();
    o.u8(5).i32(s.sunIdOverride ? s.sunIdOverride : id(sunId)).lps("Kestrow.SaveData+Sun").i32(2).lps("h").lps("r");
    o.u8(0).u8(0).u8(2).u8(2).i32(2).u8(d.sun.h).u8(d.sun.r);
    o.u8(9).i32(id(cornerListId));
    o.u8(9).i32(id(voxelListId));
    if (d.bigJpg) o.u8(9).i32(s.imageReferenceOverride ? s.imageReferenceOverride : id(imgId));
    else o.u8(10);

    auto lists = [&] {
        // A list is a system class, so its record ends without a library id. It holds a reference
        // to its array, then the size, then a version number, for which the item count is reused.
        o.u8(4)
            .i32(id(cornerListId))
            .lps(ListOf("Kestrow.SaveData+C"))
            .i32(3)
            .lps("_items")
            .lps("_size")
            .lps("_version");
        o.u8(4).u8(0).u8(0).lps("Kestrow.SaveData+C[]").i32(2).u8(8).u8(8);
        o.u8(9)
            .i32(id(cornerArrayId))
            .i32(s.cornerSize.value_or(static_cast<int32_t>(d.corners.size())))
            .i32(static_cast<int32_t>(d.corners.size()));
        o.u8(4)
            .i32(id(voxelListId))
            .lps(ListOf("Kestrow.SaveData+V"))
            .i32(3)
            .lps("_items")
            .lps("_size")
            .lps("_version");
        o.u8(4).u8(0).u8(0).lps("Kestrow.SaveData+V[]").i32(2).u8(8).u8(8);
        o.u8(9)
            .i32(id(voxelArrayId))
            .i32(static_cast<int32_t>(d.voxels.size()))
            .i32(static_cast<int32_t>(d.voxels.size()));
    };
    auto image = [&] {
        if (!d.bigJpg) return;
        // imageLength changes just the number. The real bytes still follow in full, so the two can
        // be made to disagree.
        o.u8(15).i32(id(imgId)).i32(s.imageLength.value_or(static_cast<int32_t>(d.bigJpg->size())));
        o.u8(2).raw(*d.bigJpg);
    };
    // One counter serves both arrays: voxel elements carry on where the corner elements stop. With
    // Sample() these are 11 to 14 and 15 to 18.
    int32_t element = next;
    auto arrays = [&] {
        o.u8(7).i32(id(cornerArrayId)).u8(0).i32(1).i32(cornerCap).u8(4).lps(s.cElementName).i32(2);
        int32_t meta = 0;
        // A capacity below the item count leaves the last items out, while _size still gives the
        // full count.
        for (int32_t i = 0; i < cornerCap && i < s.slotLimit; i++) {
            bool real = static_cast<size_t>(i) < d.corners.size();
            if (!real && s.spareSlotsAsNullRun) {
                // The run covers all remaining slots, so the loop ends after it. With capacity 4
                // and one corner it is 3. A count below 256 fits the one-byte form, and a larger
                // one needs the 32-bit form.
                int32_t run = cornerCap - i;
                if (run < 256) o.u8(13).u8(static_cast<uint8_t>(run));
                else o.u8(14).i32(run);
                break;
            }
            Kestrow::SaveData::C c = real ? d.corners[i] : Kestrow::SaveData::C{};
            // The first element carries the full class description. Later ones give just their own
            // id and the id of that first element, whose description they reuse.
            if (meta == 0) {
                meta = element;
                o.u8(5).i32(id(element++)).lps(s.cElementName).i32(3).lps("x").lps("y").lps("count");
                o.u8(0).u8(0).u8(0).u8(8).u8(8).u8(8).i32(2);
            } else {
                o.u8(1).i32(id(element++)).i32(id(meta));
            }
            o.i32(c.x).i32(c.y).i32(c.count);
        }
        o.u8(7).i32(id(voxelArrayId)).u8(0).i32(1).i32(voxelCap).u8(4).lps("Kestrow.SaveData+V").i32(2);
        // Voxels are another class, so their first element has to describe itself again.
        meta = 0;
        for (int32_t i = 0; i < voxelCap && i < s.slotLimit; i++) {
            bool real = static_cast<size_t>(i) < d.voxels.size();
            if (!real && s.spareSlotsAsNullRun) {
                int32_t run = voxelCap - i;
                if (run < 256) o.u8(13).u8(static_cast<uint8_t>(run));
                else o.u8(14).i32(run);
                break;
            }
            Kestrow::SaveData::V v = real ? d.voxels[i] : Kestrow::SaveData::V{};
            if (meta == 0) {
                meta = element;
                o.u8(5).i32(id(element++)).lps("Kestrow.SaveData+V").i32(2).lps("t").lps("h");
                o.u8(0).u8(0).u8(2).u8(2).i32(2);
            } else {
                o.u8(1).i32(id(element++)).i32(id(meta));
            }
            o.u8(v.t).u8(v.h);
        }
    };
    // Ids were handed out above, so the order of writing does not change them. With arrays first,
    // the list records refer back instead of forward.
    if (s.arraysBeforeLists) {
        arrays();
        image();
        lists();
    } else {
        lists();
        image();
        arrays();
    }
    if (s.camByReference) cam();
    if (s.extraRecordBeforeEnd) o.u8(s.extraRecordBeforeEnd);
    o.u8(11);
    return o.b;
}

// The record most tests use: one corner with the ground and a colour-3 voxel.
inline Kestrow::SaveData Sample() {
    Kestrow::SaveData d;
    // This is the text code for exactly these corners and voxels, as the worked examples of the
    // text save test show.
    d.saveString = "AAImN";
    d.lastWriteTime = 638400000000000000;
    d.cam = {10, 20, 30};
    d.sun = {40, 50};
    d.corners = {{0, 0, 2}};
    d.voxels = {{15, 0}, {3, 1}};
    d.bigJpg = std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0xFF, 0xD9};
    return d;
}

}  // namespace fixture
