#pragma once
// The renderer's view of the GL device: whether one is up, its limits, and a generation number that
// changes whenever a device starts or stops, so GL names made under an earlier device are known to
// be stale and are made again instead of used.
#include <cstdint>

namespace engine::gpu {

bool Available();
uint32_t Generation();
int MaxSamples();      // 1 without a device
int MaxTextureSize();  // 0 without a device
int MaxRenderbufferSize();

// A sample count the device can make: 1 for anything below 2, at most MaxSamples(). Without a
// device the request is kept (clamped to 1..32), so logic tests see what was asked for.
int ClampSamples(int requested);

// Called by the GL render context when it takes over the current context and when it lets go.
void Start();
void Stop();

// Logs any pending GL errors with where they were noticed; true when there were none.
bool CheckErrors(const char* where);

}  // namespace engine::gpu
