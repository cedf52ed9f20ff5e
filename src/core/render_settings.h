#pragma once
// How the world view is drawn: chosen by the boot and the anti-aliasing setting, read by the render
// pipeline.
#include <cstdint>

namespace Kestrow {

struct RenderSettings {
    // Samples per pixel of the target of cameras that draw to the screen. The boot and the setting
    // write the platform's default into it; a count of 0 or less lets the pipeline take the
    // engine's quality setting when it is made.
    static inline int32_t msaaCount = 1;

    static void ResetForTests() { msaaCount = 1; }
};

}  // namespace Kestrow
