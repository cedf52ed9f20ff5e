#pragma once
// The clip list (assets/sound/clips.txt): one clip a line, "name recipe key=value ...", '#' to
// the end of a line is a comment. Names are lower case letters, digits and '_'; every clip has
// a seed (seed=N), so two runs make the same sound.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Kestrow::ClipGen {

struct ClipSpec {
    std::string name;
    std::string recipe;
    uint64_t seed = 0;
    std::map<std::string, float> params;
    int line = 0;
};

// The parameters a recipe reads; those it never asked for are reported, so a typo in the list
// does not pass unnoticed.
class Params {
public:
    explicit Params(const ClipSpec& clipSpec) : clipSpec(clipSpec) {}
    float Get(const std::string& key, float fallback) const;
    bool Has(const std::string& key) const;
    std::vector<std::string> Unread() const;

private:
    const ClipSpec& clipSpec;
    mutable std::set<std::string> read;
};

struct ClipList {
    std::vector<ClipSpec> clips;
    std::vector<std::string> errors;  // "line N: ..."
};

ClipList ParseClipList(const std::string& text);
ClipList LoadClipList(const std::string& path);

}  // namespace Kestrow::ClipGen
