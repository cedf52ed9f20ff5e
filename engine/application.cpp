/*
 * Puts the process-wide screen, application and quality values back to their declared defaults
 * between tests, and changes the screen's size and safe area together.
 */
#include "engine/application.h"

namespace engine {

void Screen::SetSize(int w, int h) {
    width = w;
    height = h;
    safeArea = glm::vec4(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
}

void Screen::ResetForTests() {
    // Going through SetSize also restores the safe area.
    SetSize(1280, 720);
    dpi = 96.0f;
    fullScreen = false;
}

void Application::ResetForTests() {
    isFocused = true;
    platform = RuntimePlatform::LinuxPlayer;
    productName = "Kestrow";
    version = "0.1.0";
    persistentDataPath.clear();
    targetFrameRate = -1;
    quitRequested = false;
}

void QualitySettings::ResetForTests() {
    vSyncCount = 1;
    antiAliasing = 0;
}

}  // namespace engine
