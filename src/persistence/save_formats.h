#pragma once
// File formats of save slots and settings: the binary slot file (.binplenq, the .NET binary
// serialisation stream), the older XML slot file (.plenq), the settings file and slot file names.
//
// Every file is outside input. A reader either gives back a whole record or fails with a message;
// it never hands out a partial record and leaves its output untouched on failure.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/save_data.h"
#include "persistence/settings_data.h"

namespace Kestrow {

namespace SaveFiles {
inline constexpr std::string_view container = "storage";
inline constexpr std::string_view settingsFile = "Sett.ings";
inline constexpr std::string_view namePrefix = "Hamlo";
inline constexpr std::string_view xmlExtension = ".plenq";
inline constexpr std::string_view binaryExtension = ".binplenq";
inline constexpr std::string_view noPath = "no path";

bool IsBinary(std::string_view path);
bool IsXml(std::string_view path);
bool IsSlot(std::string_view path);
}  // namespace SaveFiles

// Largest thumbnail a slot may carry; a 512 x 512 JPEG is far smaller.
inline constexpr size_t maxThumbnailBytes = 16u << 20;

// Counts non-negative and summing to the voxel count, corners in the world (CornerInWorld),
// thumbnail in size.
bool ValidateSaveData(const SaveData& data, std::string& error);

bool DecodeSaveBinary(std::span<const uint8_t> bytes, SaveData& out, std::string& error);
std::vector<uint8_t> EncodeSaveBinary(const SaveData& data);

bool DecodeSaveXml(std::span<const uint8_t> bytes, SaveData& out, std::string& error);
std::vector<uint8_t> EncodeSaveXml(const SaveData& data);

// The encoding the file name's extension names: binary for ".binplenq", XML otherwise.
bool DecodeSave(std::string_view path, std::span<const uint8_t> bytes, SaveData& out, std::string& error);
std::vector<uint8_t> EncodeSave(std::string_view path, const SaveData& data);

// Fails only when the bytes are not a settings document. A field whose value does not parse keeps
// the new record's value and is described in warnings.
bool DecodeSettingsXml(std::span<const uint8_t> bytes, SettingsData& out, std::string& error,
                       std::vector<std::string>* warnings = nullptr);
std::vector<uint8_t> EncodeSettingsXml(const SettingsData& data);

// What a freshly read settings record needs: "/" in lastSave becomes "\", and a version of 0 is
// raised to 1. Returns true when the record changed in a way that should be written back.
bool UpdateLoadedSettings(SettingsData& data);

// A settings file as the boot reads it: decoded and updated, or a new record (version 1) when the
// bytes are not a settings document.
struct SettingsLoad {
    SettingsData data;
    bool decoded = false;               // false: data is the new record
    bool changed = false;               // the record should be written again
    std::string error;                  // why decoding failed
    std::vector<std::string> warnings;  // fields that kept their new-record value
};
SettingsLoad LoadSettings(std::span<const uint8_t> bytes);

// New slot file names: "Hamlo" + 16 characters + ".binplenq", from a 32-bit xorshift generator.
// A name that is taken is answered by calling Next again on the same generator.
class SlotNameGenerator {
public:
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvxyzw0123456789";
    static constexpr int nameLength = 16;

    explicit SlotNameGenerator(uint32_t seed);
    // Seeded from the current local date and time.
    static SlotNameGenerator FromClock();
    // The 32-bit hash of a tick count: low 32 bits XOR high 32 bits.
    static uint32_t SeedFromTicks(int64_t ticks);

    std::string Next();
    uint32_t State() const { return state; }

private:
    uint32_t state;
};

// Ticks of 100 ns since 0001-01-01 of the current time, local and UTC.
int64_t LocalTicksNow();
int64_t UtcTicksNow();

}  // namespace Kestrow
