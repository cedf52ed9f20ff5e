#pragma once
// The sound device: the runtime's mixer renders every frame on the main thread and this adapter
// queues what it rendered on the SDL device, so no engine state is touched from the audio thread.
// The queue is kept a short lead ahead of the device: topped up with silence when it runs low
// (at the start, after a stall) and not fed when frames come faster than the device plays.
#include <cstdint>
#include <span>

namespace engine {
class Runtime;
}

namespace engine::sdl {

class AudioOutput {
public:
    static constexpr double kLeadSeconds = 0.06;
    static constexpr double kMaxQueuedSeconds = 0.25;

    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool Open();  // false (logged) when there is no device; the game goes on silently
    void Close();
    bool isOpen() const { return device != 0; }
    int frequency() const { return rate; }
    // Feeds the device from this runtime's mixer, at the device's rate.
    void Attach(Runtime& runtime);

private:
    void Queue(std::span<const float> stereo);
    void Detach();

    uint32_t device = 0;
    int rate = 48000;
    Runtime* attached = nullptr;
    int tap = 0;
};

}  // namespace engine::sdl
