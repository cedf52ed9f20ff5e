#pragma once
// What the platform layer needs from the operating system: folders, locales, the screen, links.
#include <string>
#include <vector>

namespace CorvaneStudios::CorvaneSDK {

// A rectangle in screen pixels, origin at the bottom left.
struct ScreenRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

namespace Os {

// The organisation and application names that place the per-user data folder.
void SetApplicationIdentity(const std::string& organisation, const std::string& application);

// The per-user data folder without its trailing separator: the application's persistent data path
// when the program has set one, else SDL's preference path (which follows XDG_DATA_HOME), created
// if missing. Empty when the system gives none.
std::string PersistentDataPath();
// The folder the program was started from, without a trailing separator.
std::string DataPath();
// The folder of raw files shipped with the program (KESTROW_ASSET_DIR when set).
std::string StreamingAssetsPath();

// The user's preferred locales, most preferred first ("en_GB", "hu").
std::vector<std::string> PreferredLocales();

// The login name of the user running the program; "player" when the system names none.
std::string LoginName();

// The size of the game's screen in pixels, as the engine last saw its window.
ScreenSize GetScreenSize();

// The part of the screen that is not covered by notches or rounded corners, as the engine reports
// it (on the desktop the whole screen).
ScreenRect SafeArea();

// Opens a web link in the user's browser. Only http and https links without control characters
// are passed on; anything else is refused and logged.
bool OpenUrl(const std::string& url);

void ResetForTests();

}  // namespace Os

}  // namespace CorvaneStudios::CorvaneSDK
