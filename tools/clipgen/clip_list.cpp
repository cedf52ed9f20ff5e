/*
 * Reads clip list text into ClipSpec records and keeps track of which parameters a recipe asks
 * for. LoadClipList takes in the whole file and hands it to ParseClipList, which turns a line
 * either into a clip or into error strings and then goes on, so one run reports problems from many
 * lines. Params wraps one spec while its recipe runs: lookups leave their keys in a shared set,
 * and Unread compares the spec against that set afterwards.
 */
#include "tools/clipgen/clip_list.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Kestrow::ClipGen {

float Params::Get(const std::string& key, float fallback) const {
    read.insert(key);
    const auto it = clipSpec.params.find(key);
    return it == clipSpec.params.end() ? fallback : it->second;
}

bool Params::Has(const std::string& key) const {
    read.insert(key);
    return clipSpec.params.count(key) != 0;
}

std::vector<std::string> Params::Unread() const {
    std::vector<std::string> out;
    for (const auto& [key, value] : clipSpec.params) {
        if (!read.count(key)) out.push_back(key);
    }
    return out;
}

namespace {
bool ValidName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        // The casts matter: passing a negative char to islower or isdigit is undefined, and bytes
        // above 127 are negative where char is signed.
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    }
    return true;
}

bool ParseNumber(const std::string& s, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtof stops at the first character it cannot use, so the text passes only if that is the
    // terminator: "1e3" gives 1000, "0.5x" fails.
    out = std::strtof(s.c_str(), &end);
    return end && *end == '\0';
}
}  // namespace

ClipList ParseClipList(const std::string& text) {
    ClipList list;
    std::set<std::string> names;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        lineNo++;
        // Cut before splitting, so a line that is all comment yields no name and is skipped;
        // lineNo has still counted it.
        if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
        std::istringstream words(raw);
        ClipSpec clipSpec;
        clipSpec.line = lineNo;
        if (!(words >> clipSpec.name)) continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (!(words >> clipSpec.recipe)) {
            list.errors.push_back(where + clipSpec.name + " names no recipe");
            continue;
        }
        if (!ValidName(clipSpec.name)) {
            list.errors.push_back(where + "\"" + clipSpec.name + "\" is not a clip name (a-z, 0-9, _)");
            continue;
        }
        bool ok = true, seeded = false;
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            float value = 0.0f;
            if (eq == std::string::npos || eq == 0 || !ParseNumber(word.substr(eq + 1), value)) {
                list.errors.push_back(where + "\"" + word + "\" is not key=number");
                ok = false;
                continue;
            }
            const std::string key = word.substr(0, eq);
            // The seed stays out of params, so Unread never reports it.
            if (key == "seed") {
                clipSpec.seed = static_cast<uint64_t>(value);
                seeded = true;
            } else if (!clipSpec.params.emplace(key, value).second) {
                list.errors.push_back(where + key + " given twice");
                ok = false;
            }
        }
        if (!seeded) {
            list.errors.push_back(where + clipSpec.name + " has no seed");
            ok = false;
        }
        // Checked even when the line has already failed, so its name still counts against a later
        // duplicate.
        if (!names.insert(clipSpec.name).second) {
            list.errors.push_back(where + clipSpec.name + " is listed twice");
            ok = false;
        }
        if (ok) list.clips.push_back(std::move(clipSpec));
    }
    return list;
}

ClipList LoadClipList(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ClipList list;
        list.errors.push_back("cannot read " + path);
        return list;
    }
    std::stringstream text;
    text << in.rdbuf();
    return ParseClipList(text.str());
}

}  // namespace Kestrow::ClipGen
