#pragma once
// The scene object "PlatformSDK" that carries the platform layer through every scene change and
// gives it its per-frame calls.
namespace CorvaneStudios::CorvaneSDK::detail {

// Creates the host object (or, when reloading, finds the existing one). Without a running engine
// there is no scene to put it in; the owner then steps Platform::Update itself.
void EnsureHostObject(bool reload);
// Tests drop the facade's state; the host, if any, goes with its runtime.
void ForgetHostObject();

}  // namespace CorvaneStudios::CorvaneSDK::detail
