#pragma once
// WAV files: 16-bit PCM written (with a seeded triangular dither, so a file is the same on every
// run), 8/16/24/32-bit PCM and 32-bit float read. The clip tool writes the clip bank with it, the
// game reads it, and a recorder tap writes what the mixer plays.
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "engine/audio.h"

namespace engine {

// False, with the reason in `error`, when the file cannot be written.
bool WriteWav(const std::string& path, int frequency, int channels, std::span<const float> samples,
              std::string* error = nullptr);
// The clip named after the file's stem; nullptr, with the reason in `error`, for a file that is
// missing or not a WAV this reads.
std::shared_ptr<AudioClip> ReadWav(const std::string& path, std::string* error = nullptr);

// Appends blocks to a 16-bit WAV and fixes up its sizes when closed.
class WavRecorder {
public:
    WavRecorder() = default;
    ~WavRecorder();
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    bool Open(const std::string& path, int frequency, int channels, std::string* error = nullptr);
    void Append(std::span<const float> samples);
    void Close();
    bool isOpen() const { return file.is_open(); }
    int64_t framesWritten() const { return channels > 0 ? samplesWritten / channels : 0; }

private:
    std::ofstream file;
    int channels = 0;
    int64_t samplesWritten = 0;
    uint32_t dither = 0x9E3779B9u;
};

}  // namespace engine
