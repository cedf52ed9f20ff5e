#pragma once
// A runtime for rigs whose world makes scene objects (the mesh pool's, the grid bits'), made only
// when the test has none alive already: one runtime may live at a time, and a test may hold two
// rigs at once. Declared first in a rig, so it outlives everything the rig made.
#include <memory>

#include "engine/clock.h"
#include "engine/runtime.h"

namespace kestrow_test {

struct RuntimeIfNone {
    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> runtime;
    RuntimeIfNone() {
        if (!engine::Runtime::TryCurrent()) runtime = std::make_unique<engine::Runtime>(clock);
    }
};

}  // namespace kestrow_test
