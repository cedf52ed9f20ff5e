#pragma once
// The program's settings, stored as XML in "Sett.ings".
#include <cstdint>
#include <optional>
#include <string>

namespace Kestrow {

struct SettingsData {
    struct Axis {
        bool rotationXInverted = false;
        bool rotationYInverted = false;
        bool operator==(const Axis&) const = default;
    };
    struct Screenshot {
        std::string path;
        int32_t x = 2048;
        int32_t y = 2048;
        bool operator==(const Screenshot&) const = default;
    };
    struct ObjExport {
        std::string path;
        bool operator==(const ObjExport&) const = default;
    };

    int32_t version = 0;
    std::optional<std::string> lastSave;  // slot loaded last; absent until one is
    uint8_t currentColor = 0;
    uint8_t audioVolume = 255;
    bool antiAliasing = true;
    Axis axis;
    bool vSync = false;
    bool fullscreen = true;
    std::string language;  // empty: follow the system language
    Screenshot screenshot;
    ObjExport objExport;
    uint8_t uiSizePercentage = 100;
    std::string lastRunVersion = "1.0.0";

    // The record made when no settings file exists.
    static SettingsData NewForFirstRun() {
        SettingsData s;
        s.version = 1;
        return s;
    }

    bool operator==(const SettingsData&) const = default;
};

}  // namespace Kestrow
