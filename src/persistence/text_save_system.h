#pragma once
// The share code: a build's corner and voxel lists as a line of 6-bit characters that players
// copy and paste. It holds only the voxels (no camera, sun, thumbnail or time).
//
// Fields are written least significant bit first into one bit string, which is cut into 6-bit
// groups, each read least significant bit first and written as alphabet[value].
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/save_data.h"

namespace Kestrow {

struct TextSaveAlphabet {
    TextSaveAlphabet() = delete;
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvxyzw0123456789_-";
    // The 6-bit value of a character, or -1 for one outside the alphabet.
    static int ValueOf(char c);
};

class TextSaveSystem {
public:
    TextSaveSystem() = delete;

    static constexpr int bitsPerCharacter = 6;
    // Longest text LoadFromString takes; far above the code of the largest world that can be built.
    static constexpr size_t maxCharacters = size_t(1) << 23;

    // Bits of the code being read. Reads never go past length, whatever an earlier, longer code
    // left in the storage.
    struct BitArray {
        std::vector<uint64_t> words;
        int64_t length = 0;
        bool Get(int64_t i) const { return (words[static_cast<size_t>(i >> 6)] >> (i & 63)) & 1; }
        // The `width` bits (at most 63) from bit i up, least significant first; they must lie
        // within the words.
        int64_t Bits(int64_t i, int width) const;
        // Ors in the low `width` bits (at most 63) of value from bit i up.
        void Put(int64_t i, int64_t value, int width);
    };

    using ValueList = std::vector<std::pair<int64_t, int>>;  // (value, bit width)

    struct ITextSaver {
        virtual ~ITextSaver() = default;
        virtual void SaveToText(ValueList& values) = 0;
        virtual void LoadFromText(const BitArray& bitArray, int64_t& bitIndex) = 0;
    };

    // Corners whose x decreases are put in order of x first (keeping the order of equal x), so the
    // code always describes the same build.
    static std::string SaveToString(const std::vector<SaveData::C>& corners, const std::vector<SaveData::V>& voxels);
    // Appends the decoded build to the lists only when the whole code is sound; otherwise logs the
    // reason, returns false and leaves both lists as they were.
    static bool LoadFromString(std::string_view saveString, std::vector<SaveData::C>& corners,
                               std::vector<SaveData::V>& voxels);

    static int GetBitsPerCharacter() { return bitsPerCharacter; }
    // The smallest n with 2^n > v; 0 for v <= 0.
    static int GetBitCount(int64_t biggestValue);
    static void AddValue(ValueList& list, int64_t value, int bitCount) { list.emplace_back(value, bitCount); }
    // bitCount bits from index upward, least significant first. A read past the end logs
    // "Not enough bits ...", still advances and returns -1; a width of 0 or less returns 0.
    static int64_t ReadValue(const BitArray& bitArray, int64_t& index, int bitCount);
    static std::string GetSpacedString(std::string_view text);
    static void LogBitArray(int bitCount);

    static void ResetForTests();
};

}  // namespace Kestrow
