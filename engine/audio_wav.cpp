/*
 * Turns float samples into 16-bit PCM WAV files and reads WAV files back into an AudioClip of
 * floats. WriteWav knows the length up front, so it writes a final header and then the samples.
 * WavRecorder doesn't: Open writes a header with an empty data size, Append adds blocks, and Close
 * goes back to patch the sizes. Both writers share Header and WriteSamples, and the dither state
 * passes by reference from sample to sample. ReadWav loads the whole file, walks its chunks and
 * converts only after the walk.
 */
#include "engine/audio_wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace engine {

namespace {
void Put16(std::ostream& o, uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    o.write(b, 2);
}
void Put32(std::ostream& o, uint32_t v) {
    for (int i = 0; i < 4; i++) o.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint32_t Get32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Writes exactly 44 bytes, with the RIFF size at offset 4 and the data size at offset 40;
// WavRecorder::Close seeks to those offsets, so the layout must not shift. The 36 counts the
// header bytes after the first 8. Stereo at 48000 gives a byte rate of 192000 and a frame size of
// 4.
void Header(std::ostream& o, int frequency, int channels, uint32_t dataBytes) {
    o.write("RIFF", 4);
    Put32(o, 36 + dataBytes);
    o.write("WAVEfmt ", 8);
    Put32(o, 16);
    Put16(o, 1);  // PCM
    Put16(o, static_cast<uint16_t>(channels));
    Put32(o, static_cast<uint32_t>(frequency));
    Put32(o, static_cast<uint32_t>(frequency * channels * 2));
    Put16(o, static_cast<uint16_t>(channels * 2));
    Put16(o, 16);
    o.write("data", 4);
    Put32(o, dataBytes);
}

// Triangular dither of one LSB from a small xorshift: the same bytes on every run.
int16_t ToPcm16(float s, uint32_t& state) {
    // The state must never be zero, since xorshift would then return zero forever. The top 24 bits
    // fit a float exactly, giving values from 0 up to but not including 1.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    };
    const float d = next() - next();
    // Clamped again after the dither: full scale plus 0.9 is 32767.9, which rounds to 32768 and no
    // longer fits an int16_t.
    const float v = std::clamp(s, -1.0f, 1.0f) * 32767.0f + d;
    return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
}

void WriteSamples(std::ostream& o, std::span<const float> samples, uint32_t& state) {
    std::vector<char> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        const uint16_t v = static_cast<uint16_t>(ToPcm16(samples[i], state));
        bytes[2 * i] = static_cast<char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}
}  // namespace

bool WriteWav(const std::string& path, int frequency, int channels, std::span<const float> samples,
              std::string* error) {
    if (frequency <= 0 || channels <= 0) return Fail(error, "bad format for " + path);
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    if (!o) return Fail(error, "cannot write " + path);
    // Drops a trailing partial frame: 7 stereo samples are written as 6.
    const size_t count = samples.size() - samples.size() % static_cast<size_t>(channels);
    Header(o, frequency, channels, static_cast<uint32_t>(count * 2));
    uint32_t state = 0x9E3779B9u;
    WriteSamples(o, samples.first(count), state);
    if (!o) return Fail(error, "cannot write " + path);
    return true;
}

std::shared_ptr<AudioClip> ReadWav(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(error, "cannot open " + path);
        return nullptr;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        Fail(error, path + " is not a WAV file");
        return nullptr;
    }
    int format = 0, channels = 0, frequency = 0, bits = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Get32(&bytes[at + 4]);
        const size_t body = at + 8;
        // A chunk that claims more bytes than the file holds is cut to what is there, so a
        // truncated recording still loads.
        const size_t avail = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && avail >= 16) {
            format = Get16(&bytes[body]);
            channels = Get16(&bytes[body + 2]);
            frequency = static_cast<int>(Get32(&bytes[body + 4]));
            bits = Get16(&bytes[body + 14]);
            // The extensible form keeps the real format code at the start of its sub-format field,
            // 24 bytes into the chunk.
            if (format == 0xFFFE && avail >= 26) format = Get16(&bytes[body + 24]);  // extensible
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[body];
            dataSize = avail;
        }
        // Chunks are padded to even length: a size of 5 advances 14 bytes, header included.
        at = body + size + (size & 1u);
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!data || channels <= 0 || frequency <= 0 || (!pcm && !flt)) {
        Fail(error,
             path + ": unsupported WAV (format " + std::to_string(format) + ", " + std::to_string(bits) + " bits)");
        return nullptr;
    }
    const size_t width = static_cast<size_t>(bits / 8);
    // Rounds down to whole frames: 10 bytes of 16-bit stereo hold 5 samples, of which 4 are kept.
    const size_t count = dataSize / width / static_cast<size_t>(channels) * static_cast<size_t>(channels);
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; i++) {
        const unsigned char* p = data + i * width;
        float v = 0.0f;
        if (flt) {
            std::memcpy(&v, p, 4);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned around 128, unlike the wider formats, so 0 becomes
            // -1.
            v = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<float>(static_cast<int16_t>(Get16(p))) / 32768.0f;
        } else if (bits == 24) {
            // Places the 24 bits at the top of the word so the shift back down extends the sign:
            // FF FF FF becomes -1.
            const int32_t x =
                static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) >> 8;
            v = static_cast<float>(x) / 8388608.0f;
        } else {
            v = static_cast<float>(static_cast<int32_t>(Get32(p))) / 2147483648.0f;
        }
        samples[i] = v;
    }
    return std::make_shared<AudioClip>(std::filesystem::path(path).stem().string(), frequency, channels,
                                       std::move(samples));
}

WavRecorder::~WavRecorder() { Close(); }

bool WavRecorder::Open(const std::string& path, int frequency, int ch, std::string* error) {
    // Finishes any recording still open, so its sizes are patched before the stream is reused.
    Close();
    if (frequency <= 0 || ch <= 0) return Fail(error, "bad format for " + path);
    file.open(path, std::ios::binary | std::ios::trunc);
    if (!file) return Fail(error, "cannot write " + path);
    channels = ch;
    samplesWritten = 0;
    Header(file, frequency, channels, 0);  // sizes filled in by Close
    return true;
}

void WavRecorder::Append(std::span<const float> samples) {
    // Blocks that arrive while no file is open are dropped without an error.
    if (!file.is_open()) return;
    WriteSamples(file, samples, dither);
    samplesWritten += static_cast<int64_t>(samples.size());
}

void WavRecorder::Close() {
    // Makes repeated calls harmless, including the destructor's after an explicit Close.
    if (!file.is_open()) return;
    const uint32_t dataBytes = static_cast<uint32_t>(std::min<int64_t>(samplesWritten * 2, 0xFFFFFFF0));
    file.seekp(4);
    Put32(file, 36 + dataBytes);
    file.seekp(40);
    Put32(file, dataBytes);
    file.close();
}

}  // namespace engine
