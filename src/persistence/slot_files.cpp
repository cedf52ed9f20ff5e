/*
 * Picks the binary or XML codec by a slot path's extension, checks that a record's corners and
 * voxels agree, makes candidate file names and reads the clock in ticks of 100 nanoseconds. A name
 * generator made from the clock is seeded with the local tick count, and each further name follows
 * from the 32-bit state that the one before left behind. Whether a name is already taken has to be
 * found out by the caller.
 */
#include <chrono>
#include <ctime>

#include "persistence/save_formats.h"

namespace Kestrow {

namespace {
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64_t unixEpochTicks = 621355968000000000;
}  // namespace

bool SaveFiles::IsBinary(std::string_view path) { return EndsWith(path, binaryExtension); }
bool SaveFiles::IsXml(std::string_view path) { return EndsWith(path, xmlExtension); }
bool SaveFiles::IsSlot(std::string_view path) { return IsBinary(path) || IsXml(path); }

// Stops at the first problem and writes error only then. The sum is 64-bit so that large counts
// cannot wrap round to a matching total; counts of 2, 0 and 3 need exactly 5 voxels.
bool ValidateSaveData(const SaveData& data, std::string& error) {
    int64_t total = 0;
    for (size_t i = 0; i < data.corners.size(); i++) {
        const SaveData::C& c = data.corners[i];
        if (c.count < 0) {
            error = "corner " + std::to_string(i) + " (" + c.ToString() + ") has a negative count";
            return false;
        }
        if (!CornerInWorld(c.x, c.y)) {
            error = "corner " + std::to_string(i) + " (" + c.ToString() + ") lies outside the world";
            return false;
        }
        total += c.count;
    }
    if (total != static_cast<int64_t>(data.voxels.size())) {
        error = "corner counts add up to " + std::to_string(total) + " but there are " +
                std::to_string(data.voxels.size()) + " voxels";
        return false;
    }
    if (data.bigJpg && data.bigJpg->size() > maxThumbnailBytes) {
        error = "bigJpg is larger than " + std::to_string(maxThumbnailBytes) + " bytes";
        return false;
    }
    return true;
}

// A path without the binary extension is decoded as XML, whatever its ending.
bool DecodeSave(std::string_view path, std::span<const uint8_t> bytes, SaveData& out, std::string& error) {
    return SaveFiles::IsBinary(path) ? DecodeSaveBinary(bytes, out, error) : DecodeSaveXml(bytes, out, error);
}

std::vector<uint8_t> EncodeSave(std::string_view path, const SaveData& data) {
    return SaveFiles::IsBinary(path) ? EncodeSaveBinary(data) : EncodeSaveXml(data);
}

// --- names --------------------------------------------------------------------------------------

SlotNameGenerator::SlotNameGenerator(uint32_t seed) : state(seed) {
    // Xorshift never leaves 0: every name would be the same and a taken name would never be
    // answered by a free one.
    if (state == 0) state = 0x9E3779B9u;
}

uint32_t SlotNameGenerator::SeedFromTicks(int64_t ticks) {
    uint64_t u = static_cast<uint64_t>(ticks);
    // Folding the halves together lets the high bits count too: ticks of 0x100000002 give 1 ^ 2 =
    // 3.
    return static_cast<uint32_t>(u) ^ static_cast<uint32_t>(u >> 32);
}

SlotNameGenerator SlotNameGenerator::FromClock() { return SlotNameGenerator(SeedFromTicks(LocalTicksNow())); }

std::string SlotNameGenerator::Next() {
    char chars[nameLength];
    for (int i = nameLength - 1; i >= 0; i--) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Multiply and shift scales the state to an index below the alphabet's size: with 32
        // characters, a state of 0x80000000 gives 16.
        uint32_t index = static_cast<uint32_t>((static_cast<uint64_t>(state) * alphabet.size()) >> 32);
        chars[i] = alphabet[index];
    }
    std::string name(SaveFiles::namePrefix);
    name.append(chars, nameLength);
    name += SaveFiles::binaryExtension;
    return name;
}

int64_t UtcTicksNow() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    return unixEpochTicks + micros * 10;
}

int64_t LocalTicksNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The offset is in seconds, so one hour ahead of UTC adds 36,000,000,000 ticks.
    return UtcTicksNow() + static_cast<int64_t>(local.tm_gmtoff) * 10000000;
}

}  // namespace Kestrow
