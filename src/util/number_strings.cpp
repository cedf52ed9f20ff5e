#include "util/number_strings.h"

#include <unordered_map>

namespace Veln::Utils {

namespace {

// Nodes of an unordered_map do not move when it grows, so handed-out references stay valid.
std::unordered_map<int, std::string>& Table() {
    static std::unordered_map<int, std::string>* const dict = new std::unordered_map<int, std::string>();
    return *dict;
}

}  // namespace

const std::string& NumberStrings::Get(int number) {
    std::unordered_map<int, std::string>& dict = Table();
    const auto found = dict.find(number);
    if (found != dict.end()) {
        return found->second;
    }
    return dict.emplace(number, std::to_string(number)).first->second;
}

void NumberStrings::ResetForTests() { Table().clear(); }

}  // namespace Veln::Utils
