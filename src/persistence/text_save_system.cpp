/*
 * Turns a build's corners and voxels into a short text and back. SaveToString puts the corners in
 * order of x, measures how many bits each kind of field needs, lists the fields as (value, width)
 * pairs and packs them into characters. LoadFromString trims the text, unpacks it into bits and
 * reads the same fields in the same order, so a change to a writing helper needs its mirror in the
 * reading one. Both directions work in one shared BitArray, so calls must not overlap and a later
 * call overwrites the bits of an earlier one.
 */
#include "persistence/text_save_system.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "engine/log.h"
#include "persistence/save_formats.h"

namespace Kestrow {

namespace Log = engine::Log;

namespace {

// A voxel at height 0 is stored as a single bit per corner, without its type, and comes back with
// this one.
constexpr uint8_t groundType = 15;
constexpr int maxColourType = 14;
constexpr int maxHeight = 255;

// Reverse of the alphabet, built on first use, with an entry for each possible byte. Bytes outside
// the alphabet map to -1, the others to 0 to 63. Callers index through unsigned char, because a
// plain char above 127 may be negative.
const std::array<int8_t, 256>& AlphabetDict() {
    static const std::array<int8_t, 256> dict = [] {
        std::array<int8_t, 256> d;
        d.fill(-1);
        for (size_t i = 0; i < TextSaveAlphabet::alphabet.size(); i++)
            d[static_cast<unsigned char>(TextSaveAlphabet::alphabet[i])] = static_cast<int8_t>(i);
        return d;
    }();
    return dict;
}

// Shared between calls so that a stream of saves does not allocate; main thread only.
struct Shared {
    TextSaveSystem::BitArray bits;
    TextSaveSystem::ValueList values;
};
Shared& State() {
    static Shared s;
    return s;
}

// Makes room for length bits and clears them; storage is only ever lengthened.
void Prepare(TextSaveSystem::BitArray& b, int64_t length) {
    // Rounds up to whole words: 64 bits need one, 65 need two. Words past these keep their old
    // bits, which is why ReadValue checks length and not the size of the storage.
    size_t words = static_cast<size_t>((length + 63) / 64);
    if (b.words.size() < words) b.words.resize(words);
    std::fill(b.words.begin(), b.words.begin() + static_cast<std::ptrdiff_t>(words), 0);
    b.length = length;
}

// The whole character at i for the message: a complete UTF-8 sequence, or the byte in hex.
std::string CharacterAt(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the sequence length: 110 means two bytes, 1110 three,
    // 11110 four. A stray continuation byte gets 0, and a sequence cut off by the end of the text
    // fails the size test; both are then shown in hex, such as \xE9 for a 0xE9 that ends the text.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; k++) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) return std::string(s.substr(i, n));
    static const char hex[] = "0123456789ABCDEF";
    return std::string("\\x") + hex[c >> 4] + hex[c & 15];
}

std::string Position(int64_t x, int64_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

}  // namespace

int TextSaveAlphabet::ValueOf(char c) { return AlphabetDict()[static_cast<unsigned char>(c)]; }

// Whole words at a time: codes are read and written a field, not a bit, per step.
int64_t TextSaveSystem::BitArray::Bits(int64_t i, int width) const {
    // A field of width 0 takes no bits and may sit at the very end, where words[w] would be out of
    // range.
    if (width <= 0) return 0;
    const size_t w = static_cast<size_t>(i >> 6);
    const int o = static_cast<int>(i & 63);
    uint64_t v = words[w] >> o;
    // A field may straddle two words. With i = 62 and width = 5, o is 62, so two bits come from
    // the top of words[0] and three from the bottom of words[1]. As width is at most 63, the test
    // holds only when o is above 0, which keeps the shift by 64 - o below 64.
    if (o + width > 64) v |= words[w + 1] << (64 - o);
    return static_cast<int64_t>(v & ((uint64_t(1) << width) - 1));
}

void TextSaveSystem::BitArray::Put(int64_t i, int64_t value, int width) {
    if (width <= 0) return;
    // Bits above width are masked off, or they would spill into the next field. Put only ors, so
    // the target bits must be 0 beforehand; Prepare sees to that.
    const uint64_t v = static_cast<uint64_t>(value) & ((uint64_t(1) << width) - 1);
    const size_t w = static_cast<size_t>(i >> 6);
    const int o = static_cast<int>(i & 63);
    words[w] |= v << o;
    if (o + width > 64) words[w + 1] |= v >> (64 - o);
}

int TextSaveSystem::GetBitCount(int64_t v) {
    // Counts up until 2^n is above v: for v = 4 it passes 1, 2 and 4 and stops at n = 3. The cap
    // at 63 keeps the shift out of the sign bit.
    int n = 0;
    while (n < 63 && (int64_t(1) << n) <= v) n++;
    return n;
}

int64_t TextSaveSystem::ReadValue(const BitArray& bitArray, int64_t& index, int bitCount) {
    if (bitCount <= 0) return 0;
    // Fields of the code are at most 31 bits wide, so a value that was really read is not negative
    // and callers can take -1 as a failed read.
    if (index + bitCount > bitArray.length) {
        Log::Error("Not enough bits " + std::to_string(index) + " " + std::to_string(bitCount) + " " +
                   std::to_string(bitArray.length));
        index += bitCount;
        return -1;
    }
    const int64_t v = bitArray.Bits(index, bitCount);
    index += bitCount;
    return v;
}

std::string TextSaveSystem::GetSpacedString(std::string_view text) {
    std::string s;
    for (size_t i = 0; i < text.size(); i++) {
        if (i) s += ' ';
        s += text[i];
    }
    return s;
}

void TextSaveSystem::LogBitArray(int bitCount) {
    const BitArray& b = State().bits;
    int64_t n = std::min<int64_t>(bitCount, static_cast<int64_t>(b.words.size()) * 64);
    std::string s;
    for (int64_t i = 0; i < n; i++) s += b.Get(i) ? '1' : '0';
    Log::Info(s);
}

void TextSaveSystem::ResetForTests() { State() = Shared{}; }

namespace {

using BitArray = TextSaveSystem::BitArray;
using ValueList = TextSaveSystem::ValueList;
constexpr int bitsPerCharacter = TextSaveSystem::bitsPerCharacter;

void AddValue(ValueList& values, int64_t value, int bitCount) { TextSaveSystem::AddValue(values, value, bitCount); }
int64_t ReadValue(const BitArray& bits, int64_t& index, int bitCount) {
    return TextSaveSystem::ReadValue(bits, index, bitCount);
}
int GetBitCount(int64_t v) { return TextSaveSystem::GetBitCount(v); }

// --- Writing -----------------------------------------------------------------------------------

// The corners in the order they are written, and where each corner's voxels start.
struct CornerOrder {
    // start is indexed by position in the caller's list, while order holds such positions in
    // writing order, so the k-th corner written has its voxels at start[order[k]].
    std::vector<size_t> start;
    std::vector<size_t> order;
};

// False, with the reason logged, when the corners do not describe a build that can be written.
bool OrderCorners(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels, CornerOrder& out) {
    out.start.assign(corners.size(), 0);
    size_t total = 0;
    for (size_t i = 0; i < corners.size(); i++) {
        const SaveData::C& c = corners[i];
        // Each accepted count is no larger than what is left, so total stays within voxels.size()
        // and the unsigned subtraction cannot wrap. Counts of 2, 0 and 3 over five voxels give
        // starts of 0, 2 and 2.
        if (c.count < 0 || static_cast<size_t>(c.count) > voxels.size() - total) {
            Log::Error("Corner counts do not match the voxels: " + c.ToString());
            return false;
        }
        if (!CornerInWorld(c.x, c.y)) {
            Log::Error("Corner outside the world: " + c.ToString());
            return false;
        }
        out.start[i] = total;
        total += static_cast<size_t>(c.count);
    }
    out.order.resize(corners.size());
    std::iota(out.order.begin(), out.order.end(), size_t(0));
    bool sorted = std::is_sorted(corners.begin(), corners.end(),
                                 [](const SaveData::C& a, const SaveData::C& b) { return a.x < b.x; });
    if (!sorted) {
        // Steps are written unsigned: a corner left of the one before it would come back elsewhere.
        std::stable_sort(out.order.begin(), out.order.end(),
                         [&](size_t a, size_t b) { return corners[a].x < corners[b].x; });
    }
    return true;
}

// The field widths of a code and the colours it uses, in the order of the type table.
struct CodeLayout {
    int32_t firstX = 0;
    int32_t minY = 0;
    int coordBits = 0;
    int dxBits = 0;
    int dyBits = 0;
    int typeIndex[maxColourType + 1] = {};  // 1 and up for the colours used, in colour order
    int typeCount = 0;
    int typeBits = 0;
    int64_t end = 0;  // the type value that ends a column
};

CodeLayout Measure(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels,
                   const CornerOrder& order) {
    // With no corners, minY and maxY stay at their starting extremes and the widths come from
    // 32-bit wrap-around, as the stored codes of empty builds were made.
    CodeLayout layout;
    layout.firstX = corners.empty() ? 0 : corners[order.order[0]].x;
    int32_t minY = std::numeric_limits<int32_t>::max();
    int32_t maxY = std::numeric_limits<int32_t>::min();
    int64_t maxDx = 0;
    bool used[maxColourType + 1] = {};
    int64_t currentX = layout.firstX;
    for (size_t k = 0; k < order.order.size(); k++) {
        const SaveData::C& c = corners[order.order[k]];
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
        // Only a change of x stores a step. For x values 2, 2, 5 and 6 the steps are 3 and 1, so
        // dxBits becomes 2.
        if (k > 0 && c.x != currentX) {
            maxDx = std::max<int64_t>(maxDx, c.x - currentX);
            currentX = c.x;
        }
        for (int32_t j = 0; j < c.count; j++) {
            const SaveData::V& v = voxels[order.start[order.order[k]] + static_cast<size_t>(j)];
            if (v.h > 0 && v.t <= maxColourType) used[v.t] = true;
        }
    }
    layout.minY = minY;
    // Coordinates are made non-negative by adding half the field's range, so the width is taken
    // from twice the largest magnitude. With firstX = -5 and minY = 3 that is 10, giving 4 bits
    // and an offset of 8; the stored values are 3 and 11.
    int64_t biggestCoord = std::max(std::abs(int64_t(layout.firstX)), std::abs(int64_t(minY)));
    int32_t doubled = static_cast<int32_t>(static_cast<uint32_t>(biggestCoord) * 2u);
    int32_t yRange = static_cast<int32_t>(static_cast<uint32_t>(maxY) - static_cast<uint32_t>(minY));
    layout.coordBits = GetBitCount(doubled);
    layout.dxBits = GetBitCount(maxDx);
    layout.dyBits = GetBitCount(yRange);
    for (int t = 0; t <= maxColourType; t++) {
        if (used[t]) layout.typeIndex[t] = ++layout.typeCount;
    }
    // The values needed are 0 for a gap, 1 to typeCount for the colours and one more for end. Two
    // colours fit in 2 bits with end = 3; three need 3 bits with end = 7. As 2^typeBits is above
    // typeCount + 1, end cannot equal a colour's index.
    layout.typeBits = GetBitCount(layout.typeCount + 1);
    layout.end = (int64_t(1) << layout.typeBits) - 1;
    return layout;
}

// The field widths, the first corner and the type table.
void WriteHeader(const CodeLayout& layout, ValueList& values) {
    const int64_t offset = layout.coordBits > 0 ? int64_t(1) << (layout.coordBits - 1) : 0;
    // The three widths come first at a fixed 5 bits, since the reader needs them to split up what
    // follows.
    AddValue(values, layout.coordBits, 5);
    AddValue(values, layout.dxBits, 5);
    AddValue(values, layout.dyBits, 5);
    AddValue(values, layout.firstX + offset, layout.coordBits);
    AddValue(values, layout.minY + offset, layout.coordBits);
    AddValue(values, layout.typeCount, 4);
    // Listed in the order that numbered typeIndex, so the reader finds index n at place n - 1. If
    // types 3 and 7 are used, the table holds 3, 7 and the columns say 1 and 2.
    for (int t = 0; t <= maxColourType; t++) {
        if (layout.typeIndex[t] > 0) AddValue(values, t, 4);
    }
}

// Every corner as its step from the one before and its column of voxels from the ground up.
// Returns false when voxels of a type the code cannot hold were left out.
bool WriteCorners(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels,
                  const CornerOrder& order, const CodeLayout& layout, ValueList& values) {
    bool skipped = false;
    int64_t currentX = layout.firstX;
    for (size_t k = 0; k < order.order.size(); k++) {
        const SaveData::C& c = corners[order.order[k]];
        // The first corner has no step bit, because its x is already in the header; ReadCorners
        // leaves it out in the same place.
        if (k > 0) {
            if (c.x == currentX) {
                AddValue(values, 0, 1);
            } else {
                AddValue(values, 1, 1);
                AddValue(values, c.x - currentX, layout.dxBits);
                currentX = c.x;
            }
        }
        AddValue(values, int64_t(c.y) - layout.minY, layout.dyBits);
        // Handled apart because vs[0] below would not belong to this corner. The record is a 0 for
        // the ground and then the end marker.
        if (c.count == 0) {
            AddValue(values, 0, 1);
            AddValue(values, layout.end, layout.typeBits);
            continue;
        }
        const SaveData::V* vs = voxels.data() + order.start[order.order[k]];
        int32_t j = 0;
        if (vs[0].h == 0) {
            AddValue(values, 1, 1);
            j = 1;
        } else {
            AddValue(values, 0, 1);
        }
        // The level the next value stands for. Levels are written in turn without their height, so
        // a corner's voxels have to come from low to high.
        int expected = 1;
        for (; j < c.count && expected <= maxHeight; j++) {
            const SaveData::V& v = vs[j];
            if (v.t > maxColourType) {
                skipped = true;
                continue;
            }
            // Fills the gap below the voxel. Voxels at heights 1 and 4 become index, 0, 0, index,
            // end.
            for (int h = expected; h < v.h; h++) AddValue(values, 0, layout.typeBits);
            AddValue(values, layout.typeIndex[v.t], layout.typeBits);
            expected = std::max<int>(expected, v.h) + 1;
        }
        // The reader stops by itself after a voxel at 255, so an end marker there would be taken
        // for the next corner's bits.
        if (expected <= maxHeight) AddValue(values, layout.end, layout.typeBits);
    }
    return !skipped;
}

// The fields one after the other, cut into characters.
std::string ToCharacters(const ValueList& values, BitArray& bits) {
    int64_t bitCount = 0;
    for (const auto& [value, width] : values) bitCount += width;
    // Rounds up: 21 bits need four characters. If only the last two of the 21 are set, the result
    // is AAAG, as the last group holds 2 + 4 = 6.
    const int64_t characters = (bitCount + bitsPerCharacter - 1) / bitsPerCharacter;
    // Cleared up to the end of the last character, whose fill is 0 bits.
    Prepare(bits, characters * bitsPerCharacter);
    int64_t at = 0;
    for (const auto& [value, width] : values) {
        bits.Put(at, value, width);
        at += width;
    }
    std::string text(static_cast<size_t>(characters), 'A');
    for (size_t c = 0; c < text.size(); c++) {
        const int64_t value = bits.Bits(static_cast<int64_t>(c) * bitsPerCharacter, bitsPerCharacter);
        text[c] = TextSaveAlphabet::alphabet[static_cast<size_t>(value)];
    }
    return text;
}

// --- Reading -----------------------------------------------------------------------------------

// The code without the line breaks a paste may bring; false with the reason when it cannot hold a
// build.
bool TrimCode(std::string_view& text) {
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (text.empty()) {
        Log::Error("Character count is zero");
        return false;
    }
    if (text.size() > TextSaveSystem::maxCharacters) {
        Log::Error("Text is too long: " + std::to_string(text.size()) + " characters");
        return false;
    }
    // Characters, not bytes: a pasted non-ASCII character counts once.
    int64_t characters = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) characters++;
    }
    if (characters * bitsPerCharacter < 20) {
        Log::Error("Bit array has no room for bounds or voxels");
        return false;
    }
    return true;
}

// The characters' bits; effectiveEnd is just past the last bit set, since the fill after it is
// not part of the code.
bool FromCharacters(std::string_view text, BitArray& bits, int64_t& effectiveEnd) {
    Prepare(bits, static_cast<int64_t>(text.size()) * bitsPerCharacter);
    effectiveEnd = 0;
    for (size_t i = 0; i < text.size(); i++) {
        int v = TextSaveAlphabet::ValueOf(text[i]);
        if (v < 0) {
            Log::Error("Character not supported: " + CharacterAt(text, i));
            return false;
        }
        // The character for 0 has nothing to write, as Prepare cleared its bits, and must not move
        // effectiveEnd, as it may be fill.
        if (v != 0) {
            const int64_t at = static_cast<int64_t>(i) * bitsPerCharacter;
            bits.Put(at, v, bitsPerCharacter);
            // bit_width counts up to the highest set bit: an E at position 2 starts at bit 12 and
            // has the value 4, so effectiveEnd becomes 12 + 3 = 15.
            effectiveEnd = at + std::bit_width(static_cast<unsigned>(v));
        }
    }
    return true;
}

// The reader's counterpart of CodeLayout. typeBits and end are not in the code but worked out from
// typeCount. types has 15 entries, the largest count its 4-bit field can give.
struct ReadLayout {
    int dxBits = 0;
    int dyBits = 0;
    int64_t firstX = 0;
    int64_t minY = 0;
    uint8_t types[15] = {};
    int typeCount = 0;
    int typeBits = 0;
    int64_t end = 0;
};

bool ReadHeader(const BitArray& bits, int64_t& index, int64_t effectiveEnd, ReadLayout& layout) {
    const int coordBits = static_cast<int>(ReadValue(bits, index, 5));
    layout.dxBits = static_cast<int>(ReadValue(bits, index, 5));
    layout.dyBits = static_cast<int>(ReadValue(bits, index, 5));
    if (coordBits < 0 || layout.dxBits < 0 || layout.dyBits < 0) return false;
    // Room is measured up to the last set bit, not the padded length. The extra 1 asks for at
    // least one bit after the two coordinates.
    if (effectiveEnd - index < 2 * coordBits + 1) {
        Log::Error("Bit array has no room for voxels");
        return false;
    }
    const int64_t offset = coordBits > 0 ? int64_t(1) << (coordBits - 1) : 0;
    layout.firstX = ReadValue(bits, index, coordBits);
    layout.minY = ReadValue(bits, index, coordBits);
    if (layout.firstX < 0 || layout.minY < 0) return false;
    layout.firstX -= offset;
    layout.minY -= offset;
    if (effectiveEnd - index < 4) {
        Log::Error("Bit array has no room for types");
        return false;
    }
    layout.typeCount = static_cast<int>(ReadValue(bits, index, 4));
    if (layout.typeCount < 0) return false;
    if (effectiveEnd - index < 4 * layout.typeCount) {
        Log::Error("Bit array has no room for types");
        return false;
    }
    for (int i = 0; i < layout.typeCount; i++) {
        int64_t t = ReadValue(bits, index, 4);
        if (t < 0) return false;
        layout.types[i] = static_cast<uint8_t>(t);
    }
    // Must stay the same formula as in Measure, or the columns would be cut at the wrong bits.
    layout.typeBits = GetBitCount(layout.typeCount + 1);
    layout.end = (int64_t(1) << layout.typeBits) - 1;
    return true;
}

// Appends the corner records and their voxels; false, with the reason logged, at the first that
// is not sound.
bool ReadCorners(const BitArray& bits, int64_t& index, int64_t effectiveEnd, const ReadLayout& layout,
                 std::vector<SaveData::C>& cornersOut, std::vector<SaveData::V>& voxelsOut) {
    // x and y stay 64-bit while steps are added and are narrowed only after CornerInWorld has
    // accepted them.
    int64_t x = layout.firstX;
    bool first = true;
    // A written column closes with an end marker, which is all ones, or with a colour at height
    // 255, which is not 0. The final record therefore holds a set bit, and only fill follows once
    // index has reached effectiveEnd.
    while (index < effectiveEnd) {
        if (!first) {
            int64_t changed = ReadValue(bits, index, 1);
            if (changed < 0) return false;
            if (changed == 1) {
                int64_t step = ReadValue(bits, index, layout.dxBits);
                if (step < 0) return false;
                x += step;
            }
        }
        first = false;
        int64_t dy = ReadValue(bits, index, layout.dyBits);
        if (dy < 0) return false;
        int64_t y = layout.minY + dy;
        if (!CornerInWorld(x, y)) {
            Log::Error("Corner outside the world at " + Position(x, y));
            return false;
        }
        int32_t count = 0;
        int64_t ground = ReadValue(bits, index, 1);
        if (ground < 0) return false;
        if (ground == 1) {
            voxelsOut.push_back({groundType, 0});
            count++;
        }
        for (int h = 1;; h++) {
            int64_t v = ReadValue(bits, index, layout.typeBits);
            if (v < 0) return false;
            // Tested before the height limit, so a column with a gap at level 255 can still close
            // with its marker.
            if (v == layout.end) break;
            if (h > maxHeight) {
                // A byte cannot hold the level; as a byte it would wrap to the ground.
                Log::Error("Voxel above height " + std::to_string(maxHeight) + " at " + Position(x, y));
                return false;
            }
            if (v == 0) continue;
            if (v > layout.typeCount) {
                Log::Error("Invalid voxel value " + std::to_string(v - 1) + "/" + std::to_string(layout.typeCount) +
                           " at " + std::to_string(h) + " " + Position(x, y));
                return false;
            }
            voxelsOut.push_back({layout.types[v - 1], static_cast<uint8_t>(h)});
            count++;
            if (h == maxHeight) break;
        }
        // Added after its voxels, so the voxels lie in the output corner by corner, in the order
        // of the corner records.
        cornersOut.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), count});
    }
    return true;
}

}  // namespace

// Returns an empty string when OrderCorners refuses the corners. Voxels left out because of their
// type are only logged, and the rest of the build still gets its code.
std::string TextSaveSystem::SaveToString(const std::vector<SaveData::C>& corners,
                                         const std::vector<SaveData::V>& voxels) {
    CornerOrder order;
    if (!OrderCorners(corners, voxels, order)) return std::string();
    // An empty build is still encoded: dyBits = 1 gives the only set bit among 19, which makes
    // AQAA.
    if (corners.empty()) Log::Error("No voxels where there should be voxels");

    const CodeLayout layout = Measure(corners, voxels, order);
    ValueList& values = State().values;
    values.clear();
    WriteHeader(layout, values);
    if (!WriteCorners(corners, voxels, order, layout, values)) {
        Log::Error("Voxels of a type other than a colour above the ground were left out of the text");
    }
    return ToCharacters(values, State().bits);
}

bool TextSaveSystem::LoadFromString(std::string_view text, std::vector<SaveData::C>& cornersOut,
                                    std::vector<SaveData::V>& voxelsOut) {
    if (!TrimCode(text)) return false;
    BitArray& bits = State().bits;
    int64_t effectiveEnd = 0;
    if (!FromCharacters(text, bits, effectiveEnd)) return false;

    int64_t index = 0;
    ReadLayout layout;
    if (!ReadHeader(bits, index, effectiveEnd, layout)) return false;

    // Records go straight into the output; a failure takes back what this call appended.
    const size_t cornersBefore = cornersOut.size(), voxelsBefore = voxelsOut.size();
    if (!ReadCorners(bits, index, effectiveEnd, layout, cornersOut, voxelsOut)) {
        cornersOut.resize(cornersBefore);
        voxelsOut.resize(voxelsBefore);
        return false;
    }
    return true;
}

}  // namespace Kestrow
