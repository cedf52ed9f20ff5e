#pragma once
// Process-wide platform state. The SDL adapter fills it in; headless it keeps these defaults.
#include <string>

#include <glm/glm.hpp>

namespace engine {

struct Screen {
    static inline int width = 1280;
    static inline int height = 720;
    static inline float dpi = 96.0f;
    static inline bool fullScreen = false;
    static inline glm::vec4 safeArea{0.0f, 0.0f, 1280.0f, 720.0f};  // x, y, width, height in pixels

    // Also resets the safe area to the whole screen.
    static void SetSize(int w, int h);
    static void ResetForTests();
};

enum class RuntimePlatform { LinuxPlayer, WindowsPlayer, OSXPlayer, Android, IPhonePlayer };

struct Application {
    static inline bool isFocused = true;
    static inline RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    static inline std::string productName = "Kestrow";
    static inline std::string version = "0.1.0";
    static inline std::string persistentDataPath;  // set by the program at start-up
    static inline int targetFrameRate = -1;

    // Asks the program's loop to end after the current frame.
    static void Quit() { quitRequested = true; }
    static inline bool quitRequested = false;

    static void ResetForTests();
};

struct QualitySettings {
    static inline int vSyncCount = 1;
    static inline int antiAliasing = 0;  // samples per pixel: 0, 2, 4 or 8

    static void ResetForTests();
};

}  // namespace engine
