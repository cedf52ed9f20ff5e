#pragma once
// Whether the asset editor shows a field: it names bool members of the edited object, and the
// field is shown only while none of them is false.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CorvaneStudios::CorvaneSDK::Utils {

// What the editor can see of an object's members by name.
class IInspectable {
public:
    struct Member {
        bool isBool = false;
        bool value = false;
    };
    virtual ~IInspectable() = default;
    virtual std::optional<Member> Field(std::string_view name) const = 0;
    virtual std::optional<Member> Property(std::string_view name) const = 0;
};

struct ShowIfAttribute {
    std::vector<std::string> Variables;

    // For each name in order, the bool field of that name, or else the bool property; names that
    // match neither, or match a member of another type, are ignored. False as soon as one found
    // value is false.
    static bool Validate(const IInspectable& o, const std::vector<std::string>& variables);
};

struct HideIfAttribute {
    std::vector<std::string> Variables;

    static bool Validate(const IInspectable& o, const std::vector<std::string>& variables) {
        return !ShowIfAttribute::Validate(o, variables);
    }
};

}  // namespace CorvaneStudios::CorvaneSDK::Utils
