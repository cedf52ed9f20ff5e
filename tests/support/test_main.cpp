// Every test binary runs without a display or a sound device, whatever the shell it was started
// from, so a test never opens a real window or plays through the speakers.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
#ifdef KESTROW_ASSET_DIR
    setenv("KESTROW_ASSET_DIR", KESTROW_ASSET_DIR, 0);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
