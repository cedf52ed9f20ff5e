/*
 * Looks the names up one by one and stops at the first false bool, so an empty list gives true.
 */
#include "platform/debug/show_if.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

bool ShowIfAttribute::Validate(const IInspectable& o, const std::vector<std::string>& variables) {
    for (const std::string& name : variables) {
        std::optional<IInspectable::Member> member = o.Field(name);
        // A field that is not a bool still lets a bool property of that name count.
        if (!member || !member->isBool) {
            member = o.Property(name);
        }
        if (member && member->isBool && !member->value) {
            return false;
        }
    }
    return true;
}

}  // namespace CorvaneStudios::CorvaneSDK::Utils
