// clipgen: synthesises every sound clip of the clip list into WAV files.
//
//   clipgen --list <clips.txt> --out <folder> [--quiet]
//
// Each clip comes from its recipe and seed alone: two runs write the same bytes. A list with a
// problem (an unknown recipe or parameter, a name twice, no seed) writes nothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio_wav.h"
#include "synth/synth.h"
#include "tools/clipgen/clip_list.h"
#include "tools/clipgen/recipes.h"

using namespace Kestrow::ClipGen;

// Works in two passes: synthesise the whole list in memory, then write. It returns 0 on success, 1
// for a list or write error and 2 for bad arguments.
int main(int argc, char** argv) {
    std::string listPath, outDir;
    bool quiet = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // A flag with no value after it fails the i + 1 test and falls through to the usage
        // message.
        if (arg == "--list" && i + 1 < argc) listPath = argv[++i];
        else if (arg == "--out" && i + 1 < argc) outDir = argv[++i];
        else if (arg == "--quiet") quiet = true;
        else {
            std::fprintf(stderr, "usage: clipgen --list <clips.txt> --out <folder> [--quiet]\n");
            return 2;
        }
    }
    if (listPath.empty() || outDir.empty()) {
        std::fprintf(stderr, "usage: clipgen --list <clips.txt> --out <folder> [--quiet]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const ClipList list = LoadClipList(listPath);
    std::vector<std::string> errors = list.errors;
    std::vector<Clip> clips(list.clips.size());
    // clips[i] belongs to list.clips[i] from here on. The loop runs even when parsing left errors,
    // and goes on after a failure, so both kinds are reported together.
    for (size_t i = 0; i < list.clips.size(); i++) {
        std::string error;
        if (!Synthesise(list.clips[i], clips[i], error))
            errors.push_back("line " + std::to_string(list.clips[i].line) + ": " + error);
    }
    if (!errors.empty()) {
        for (const std::string& e : errors) std::fprintf(stderr, "clipgen: %s: %s\n", listPath.c_str(), e.c_str());
        std::fprintf(stderr, "clipgen: %zu problems; nothing written\n", errors.size());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    double seconds = 0.0;
    for (size_t i = 0; i < clips.size(); i++) {
        const ClipSpec& clipSpec = list.clips[i];
        const Clip& clip = clips[i];
        const std::string path = (std::filesystem::path(outDir) / (clipSpec.name + ".wav")).string();
        std::string error;
        // A failed write ends the run at once; files already written stay in the folder.
        if (!engine::WriteWav(path, kRate, clip.channels, clip.samples, &error)) {
            std::fprintf(stderr, "clipgen: %s\n", error.c_str());
            return 1;
        }
        // The channels are interleaved, so the count is divided by channels as well: two channels
        // of kRate frames hold 2 * kRate values and last 1 s.
        const double len = static_cast<double>(clip.samples.size()) / clip.channels / kRate;
        seconds += len;
        if (!quiet) {
            // The 1e-9 floor keeps log10 away from zero, so a silent clip prints -180 dB; a peak
            // of 0.8 prints -1.9 dB.
            std::printf("%-22s %-8s %6.3f s  peak %5.1f dB  rms %5.1f dB\n", clipSpec.name.c_str(),
                        clipSpec.recipe.c_str(), len,
                        20.0 * std::log10(std::max(1e-9f, Kestrow::Synth::Peak(clip.samples))),
                        20.0 * std::log10(std::max(1e-9f, Kestrow::Synth::Rms(clip.samples))));
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("clipgen: %zu clips, %.1f s of sound, %.0f ms\n", clips.size(), seconds, ms);
    return 0;
}
