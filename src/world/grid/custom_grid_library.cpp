/*
 * Turns the text form of the patch library into checked patches and index lists, and serves draws
 * from them. LoadFromFile reads the whole file and hands it to Parse, which lets LibraryReader
 * fill a fresh library token by token and then has RepairLists run ValidatePatch on every patch.
 * Syntax errors stop the parse, while content errors only turn list entries into 255. The repair
 * has to wait for the end of the text, because a list may name patches that come further down.
 * GetRandom returns pointers into allCustomPatches, so they hold only while that vector is
 * unchanged.
 */
#include "world/grid/custom_grid_library.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "engine/log.h"
#include "util/hex.h"

namespace Kestrow::Quads::GridGeneration {

const CustomGridPatch* CustomGridLibrary::GetRandom(const std::vector<uint8_t>& list, GridRandom& random) const {
    if (list.empty()) return nullptr;
    // The draw comes before the entry is looked at, so a 255 uses up a draw just as a real patch
    // does. With the list 0 255 255, a draw of 0 gives patch 0 and a draw of 1 or 2 gives nullptr.
    const uint32_t i = random.Draw(static_cast<uint32_t>(list.size()));
    const uint8_t entry = list[i];
    // The range test covers lists that did not go through RepairLists.
    if (entry == noPatch || entry >= allCustomPatches.size()) return nullptr;
    return &allCustomPatches[entry];
}

// Each check relies on the ones before it, so their order matters. On failure `why` holds a phrase
// that fits after "cannot be used:"; on success it is left as it was.
bool CustomGridLibrary::ValidatePatch(const CustomGridPatch& patch, std::string& why) {
    const size_t vertCount = patch.verts.size();
    if (vertCount == 0 || vertCount > 256) {
        why = "it has " + std::to_string(vertCount) + " vertices (1 to 256 allowed)";
        return false;
    }
    const size_t cutoff = patch.quadTriCutoff;
    // The size test must come first: the values are unsigned, so a cutoff past the end would wrap
    // the subtraction to a huge number. With 18 bytes and a cutoff of 6 there are two triangles
    // and 12 / 4 = 3 four-sided cells.
    if (cutoff > patch.quads.size() || cutoff % 3 != 0 || (patch.quads.size() - cutoff) % 4 != 0) {
        why = "its " + std::to_string(patch.quads.size()) + " cell bytes do not split into " + std::to_string(cutoff) +
              " triangle bytes and whole four-sided cells";
        return false;
    }
    if (cutoff > 0 && patch.subdivisions == 0) {
        why = "it has triangles but no subdivision to turn them into four-sided cells";
        return false;
    }
    // checkFace looks vertices up without a range test, so every index has to be proven here
    // first.
    for (const uint8_t index : patch.quads) {
        if (index >= vertCount) {
            why = "a cell uses vertex " + std::to_string(index) + " of " + std::to_string(vertCount);
            return false;
        }
    }

    // Two neighbours wound the same way run along their shared edge in opposite directions, as 1-2
    // and 2-1. Meeting one direction twice therefore means a flipped or overlapping cell. The
    // undirected set counts a shared edge once, as the subdivision estimate needs.
    std::set<std::pair<int, int>> directed;
    std::set<std::pair<int, int>> undirected;
    size_t triangles = 0;
    size_t cells = 0;
    // Checks one face of n corners and records its edges in both sets. It must run once per face,
    // since a second run would fail on the edges of the first.
    auto checkFace = [&](const uint8_t* face, int n) -> bool {
        float twiceArea = 0.0f;
        for (int i = 0; i < n; ++i) {
            const int a = face[i];
            const int b = face[(i + 1) % n];
            for (int j = i + 1; j < n; ++j) {
                if (face[j] == a) {
                    why = "a cell uses vertex " + std::to_string(a) + " twice";
                    return false;
                }
            }
            if (!directed.insert({a, b}).second) {
                why =
                    "the edge " + std::to_string(a) + "-" + std::to_string(b) + " is used twice in the same direction";
                return false;
            }
            undirected.insert({std::min(a, b), std::max(a, b)});
            const glm::vec2 pa = Veln::Hex::HexMath::HexToPlane(glm::vec2(patch.verts[a]));
            const glm::vec2 pb = Veln::Hex::HexMath::HexToPlane(glm::vec2(patch.verts[b]));
            // Shoelace sum, giving twice the signed area. The plane corners (0,0), (0,1), (1,0)
            // add up to 0 - 1 + 0 = -1, which is clockwise.
            twiceArea += pa.x * pb.y - pb.x * pa.y;
        }
        // The negated form also rejects a zero area and a NaN, which a plain "greater than zero"
        // test would let through.
        if (!(twiceArea < 0.0f)) {
            why = "a cell starting at vertex " + std::to_string(face[0]) + " is not wound clockwise";
            return false;
        }
        return true;
    };
    for (size_t i = 0; i < cutoff; i += 3, ++triangles) {
        if (!checkFace(&patch.quads[i], 3)) return false;
    }
    for (size_t i = cutoff; i < patch.quads.size(); i += 4, ++cells) {
        if (!checkFace(&patch.quads[i], 4)) return false;
    }

    // Each level adds one vertex per edge and one per face; shared midpoints can only lower this.
    uint64_t v = vertCount;
    uint64_t e = undirected.size();
    uint64_t t = triangles;
    uint64_t q = cells;
    // For a single triangle v = 3, e = 3, t = 1. Level one gives v = 3 + 3 + 1 = 7, e = 2 * 3 + 3
    // = 9 and q = 3; level two gives v = 7 + 9 + 3 = 19.
    for (int level = 0; level < patch.subdivisions; ++level) {
        v += e + t + q;
        if (v > 256) {
            why = "it would hold " + std::to_string(v) + " vertices after " + std::to_string(level + 1) +
                  " subdivision(s); one-byte indices allow 256";
            return false;
        }
        // A face splits into one four-sided cell per corner, with a spoke from its centre to each
        // edge midpoint, so the new spokes and the new cells are equal in number.
        const uint64_t spokes = 3 * t + 4 * q;
        e = 2 * e + spokes;
        q = spokes;
        t = 0;
    }
    return true;
}

namespace {

// The text is a view into the parsed string, which must outlive the tokens. The line starts at 1
// and serves the error messages.
struct Token {
    std::string_view text;
    int line;
};

std::vector<Token> Tokenise(std::string_view text) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            // Commas count as blanks, so "1, 2" and "1 2" read alike. '\r' is skipped because the
            // file is read in binary mode.
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else {
            // A word also ends at '#', so "12#x" gives the word 12 and a comment.
            const size_t start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n' &&
                   text[i] != ',' && text[i] != '#') {
                ++i;
            }
            tokens.push_back({text.substr(start, i - start), line});
        }
    }
    return tokens;
}

// Judges the shape only and leaves the size to ToInt. A lone sign or "3x" is no number, so Numbers
// stops there and ReadAll reports an unknown word.
bool IsNumber(std::string_view s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

bool ToInt(std::string_view s, int64_t& value) {
    // std::from_chars takes a minus sign but no plus sign. It also reports overflow, which makes
    // this function return false.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

constexpr int listCount = 4;
constexpr const char* listNames[listCount] = {"genericPatches", "straightPatches", "centroidPatches",
                                              "centroidCurvePatches"};

// The order must match listNames, because the same k indexes both, and seenList as well.
std::vector<uint8_t>* ListOf(CustomGridLibrary& library, int k) {
    std::vector<uint8_t>* lists[listCount] = {&library.genericPatches, &library.straightPatches,
                                              &library.centroidPatches, &library.centroidCurvePatches};
    return lists[k];
}

// Reads the text keyword by keyword into a library: the four lists, and patches with their fields.
class LibraryReader {
public:
    LibraryReader(std::string_view text, CustomGridLibrary& library, std::string& error)
        : tokens(Tokenise(text)), library(library), error(error) {}

    // False with the error set at the first word that does not fit.
    bool ReadAll() {
        while (i < tokens.size()) {
            const Token keyword = tokens[i++];
            int listIndex = -1;
            for (int k = 0; k < listCount; ++k) {
                if (keyword.text == listNames[k]) listIndex = k;
            }
            if (listIndex >= 0) {
                if (!ReadList(keyword, listIndex)) return false;
            } else if (keyword.text == "patch") {
                // The 255th patch gets index 254, the last one that a list entry can name.
                if (library.allCustomPatches.size() >= 255) {
                    return Fail(keyword.line, "more than 255 patches (255 is reserved for the procedural patch)");
                }
                library.allCustomPatches.emplace_back();
                // Taken anew for each patch, because emplace_back may move the elements and leave
                // the old pointer dangling.
                patch = &library.allCustomPatches.back();
            } else if (keyword.text == "subdivisions" || keyword.text == "quadTriCutoff" || keyword.text == "verts" ||
                       keyword.text == "quads") {
                if (!patch) return Fail(keyword.line, std::string(keyword.text) + " before the first patch");
                if (!ReadPatchField(keyword, *patch)) return false;
            } else {
                return Fail(keyword.line, "unknown word \"" + std::string(keyword.text) + "\"");
            }
        }
        return true;
    }

    // Whether the text gave list k at all.
    bool seen(int k) const { return seenList[k]; }

private:
    bool Fail(int line, const std::string& what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    // Reads the numbers that follow a keyword, each within [lo, hi].
    bool Numbers(int64_t lo, int64_t hi) {
        values.clear();
        while (i < tokens.size() && IsNumber(tokens[i].text)) {
            int64_t value = 0;
            if (!ToInt(tokens[i].text, value) || value < lo || value > hi) {
                error = "line " + std::to_string(tokens[i].line) + ": " + std::string(tokens[i].text) + " is outside " +
                        std::to_string(lo) + " to " + std::to_string(hi);
                return false;
            }
            values.push_back(value);
            ++i;
        }
        return true;
    }

    bool ReadList(const Token& keyword, int k) {
        if (seenList[k]) return Fail(keyword.line, std::string(keyword.text) + " is given twice");
        seenList[k] = true;
        if (!Numbers(0, 255)) return false;
        std::vector<uint8_t>& list = *ListOf(library, k);
        // Drops the default 255, so a keyword without numbers leaves an empty list for RepairLists
        // to notice.
        list.clear();
        for (const int64_t v : values) list.push_back(static_cast<uint8_t>(v));
        return true;
    }

    // A field given again replaces the earlier one. Fields may come in any order, since they are
    // compared with each other only in ValidatePatch.
    bool ReadPatchField(const Token& keyword, CustomGridPatch& patch) {
        // This is 1048576, within the whole numbers a float holds exactly, so ValidatePatch loses
        // nothing when it converts coordinates.
        constexpr int64_t coordinateLimit = 1 << 20;
        if (keyword.text == "subdivisions") {
            if (!Numbers(0, 8)) return false;
            if (values.size() != 1) return Fail(keyword.line, "subdivisions takes one number");
            patch.subdivisions = static_cast<uint8_t>(values[0]);
        } else if (keyword.text == "quadTriCutoff") {
            if (!Numbers(0, 65535)) return false;
            if (values.size() != 1) return Fail(keyword.line, "quadTriCutoff takes one number");
            patch.quadTriCutoff = static_cast<uint16_t>(values[0]);
        } else if (keyword.text == "verts") {
            if (!Numbers(-coordinateLimit, coordinateLimit)) return false;
            if (values.size() % 2 != 0) return Fail(keyword.line, "verts needs pairs of numbers");
            patch.verts.clear();
            for (size_t k = 0; k < values.size(); k += 2) {
                patch.verts.push_back(glm::ivec2(static_cast<int>(values[k]), static_cast<int>(values[k + 1])));
            }
        } else {
            if (!Numbers(0, 255)) return false;
            patch.quads.clear();
            for (const int64_t v : values) patch.quads.push_back(static_cast<uint8_t>(v));
        }
        return true;
    }

    const std::vector<Token> tokens;
    CustomGridLibrary& library;
    std::string& error;
    // Next token to read, shared by ReadAll and Numbers.
    size_t i = 0;
    CustomGridPatch* patch = nullptr;
    bool seenList[listCount] = {false, false, false, false};
    // Result of the latest Numbers call, overwritten by the next one.
    std::vector<int64_t> values;
};

// Content repairs: never drop an entry (the list lengths decide the draws), turn it into 255.
void RepairLists(CustomGridLibrary& library, const LibraryReader& reader) {
    // Bad patches are marked, not erased, since erasing would shift the later indexes that the
    // lists name.
    std::vector<bool> usable(library.allCustomPatches.size(), true);
    for (size_t p = 0; p < library.allCustomPatches.size(); ++p) {
        std::string why;
        if (!CustomGridLibrary::ValidatePatch(library.allCustomPatches[p], why)) {
            usable[p] = false;
            engine::Log::Error("Custom grid patch " + std::to_string(p) + " cannot be used: " + why +
                               "; the procedural patch is made instead");
        }
    }
    for (int k = 0; k < listCount; ++k) {
        std::vector<uint8_t>& list = *ListOf(library, k);
        if (!reader.seen(k)) {
            engine::Log::Warning(std::string("Custom grid library has no ") + listNames[k] + "; using 255");
            list.assign(1, CustomGridLibrary::noPatch);
        } else if (list.empty()) {
            engine::Log::Warning(std::string("Custom grid library list ") + listNames[k] + " is empty; using 255");
            list.assign(1, CustomGridLibrary::noPatch);
        }
        // With two patches of which patch 1 is unusable, the list 0 3 1 becomes 0 255 255 and
        // keeps its length of three.
        for (uint8_t& entry : list) {
            if (entry == CustomGridLibrary::noPatch) continue;
            if (entry >= library.allCustomPatches.size()) {
                engine::Log::Error(std::string("Custom grid library list ") + listNames[k] + " names patch " +
                                   std::to_string(entry) + " of " + std::to_string(library.allCustomPatches.size()) +
                                   "; using 255");
                entry = CustomGridLibrary::noPatch;
            } else if (!usable[entry]) {
                entry = CustomGridLibrary::noPatch;
            }
        }
    }
}

}  // namespace

bool CustomGridLibrary::Parse(std::string_view text, CustomGridLibrary& out, std::string& error) {
    // Filled apart from `out`, so that a failed read cannot leave a half-filled library there.
    CustomGridLibrary library;
    LibraryReader reader(text, library, error);
    if (!reader.ReadAll()) return false;
    RepairLists(library, reader);
    out = std::move(library);
    return true;
}

CustomGridLibrary CustomGridLibrary::LoadFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        engine::Log::Error("Custom grid library not found at " + path + "; the grid is made procedurally");
        return Empty();
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    CustomGridLibrary library;
    std::string error;
    // The temporary string lives until this call returns, which is as long as the tokens need it.
    // An empty file is no error: it has no tokens, and the repair gives four lists of 255.
    if (!Parse(contents.str(), library, error)) {
        engine::Log::Error("Custom grid library " + path + " could not be read (" + error +
                           "); the grid is made procedurally");
        return Empty();
    }
    return library;
}

}  // namespace Kestrow::Quads::GridGeneration
