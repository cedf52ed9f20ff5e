/*
 * Answers questions about folders, locales, the user and the screen by asking SDL, the C library
 * or the engine, with a fallback where one exists. Folder paths lose their trailing separator, so
 * callers add "/" and a name themselves. osMutex guards just the two identity names, which must be
 * set before a PersistentDataPath call that is to use them.
 */
#include "platform/os.h"

#include <SDL.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "engine/application.h"
#include "engine/log.h"

namespace CorvaneStudios::CorvaneSDK::Os {

namespace {

std::mutex osMutex;
std::string organisationName = "CorvaneStudios";
std::string applicationName = "Kestrow";

std::string WithoutTrailingSeparator(std::string path) {
    // The size test keeps a lone "/" as the root, while "/data//" becomes "/data".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

}  // namespace

void SetApplicationIdentity(const std::string& organisation, const std::string& application) {
    std::lock_guard<std::mutex> lock(osMutex);
    organisationName = organisation;
    applicationName = application;
}

std::string PersistentDataPath() {
    if (!engine::Application::persistentDataPath.empty()) {
        return WithoutTrailingSeparator(engine::Application::persistentDataPath);
    }
    std::string org, app;
    {
        // Both names are copied under one lock, so they come from the same SetApplicationIdentity
        // call, and the lock is released before SDL touches the disk.
        std::lock_guard<std::mutex> lock(osMutex);
        org = organisationName;
        app = applicationName;
    }
    char* path = SDL_GetPrefPath(org.c_str(), app.c_str());
    if (!path) {
        engine::Log::Error(std::string("No per-user data folder: ") + SDL_GetError());
        return std::string();
    }
    std::string result = WithoutTrailingSeparator(path);
    SDL_free(path);
    return result;
}

std::string DataPath() {
    char* path = SDL_GetBasePath();
    if (!path) {
        return std::string();
    }
    std::string result = WithoutTrailingSeparator(path);
    SDL_free(path);
    return result;
}

std::string StreamingAssetsPath() {
    if (const char* dir = std::getenv("KESTROW_ASSET_DIR"); dir && *dir) {
        return WithoutTrailingSeparator(dir);
    }
    const std::string base = DataPath();
    // Without a base folder the path is relative to the working directory.
    return base.empty() ? std::string("assets") : base + "/assets";
}

std::vector<std::string> PreferredLocales() {
    std::vector<std::string> locales;
    SDL_Locale* list = SDL_GetPreferredLocales();
    if (!list) {
        return locales;
    }
    // SDL ends the array with an entry whose language is null. The country may be null too: "en"
    // with "GB" gives "en_GB", while "hu" alone stays "hu".
    for (const SDL_Locale* l = list; l->language; l++) {
        std::string entry = l->language;
        if (l->country) {
            entry += "_";
            entry += l->country;
        }
        locales.push_back(entry);
    }
    SDL_free(list);
    return locales;
}

std::string LoginName() {
    char buffer[256];
    // getlogin_r can fail when the process has no controlling terminal, so the password database
    // and then USER are tried. An empty name counts as a failure at each step.
    if (getlogin_r(buffer, sizeof(buffer)) == 0 && buffer[0] != '\0') {
        return buffer;
    }
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && pw->pw_name[0] != '\0') {
        return pw->pw_name;
    }
    if (const char* user = std::getenv("USER"); user && *user) {
        return user;
    }
    return "player";
}

ScreenSize GetScreenSize() { return ScreenSize{engine::Screen::width, engine::Screen::height}; }

ScreenRect SafeArea() {
    const glm::vec4 area = engine::Screen::safeArea;
    return ScreenRect{area.x, area.y, area.z, area.w};
}

bool OpenUrl(const std::string& url) {
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    bool clean = true;
    // Bytes are read as unsigned char: as a signed char, a UTF-8 byte such as 0xC3 would be
    // negative, count as below 0x20 and get the link refused.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) {
            clean = false;
            break;
        }
    }
    if (!web || !clean) {
        engine::Log::Warning("Refused to open a link that is not a plain web address");
        return false;
    }
    if (SDL_OpenURL(url.c_str()) != 0) {
        engine::Log::Warning(std::string("Could not open the link: ") + SDL_GetError());
        return false;
    }
    return true;
}

void ResetForTests() {
    std::lock_guard<std::mutex> lock(osMutex);
    organisationName = "CorvaneStudios";
    applicationName = "Kestrow";
}

}  // namespace CorvaneStudios::CorvaneSDK::Os
