/*
 * Converts one binding to and from its XML element, using names for the action, element and range
 * so the file does not depend on numeric ids. Reading checks each name and hands back either a
 * complete binding or a reason; writing spells out all five attributes, including those that may
 * be left out.
 */
#include "engine/input/detail/binding_xml.h"

#include <string_view>

namespace engine::input::detail {

// Sets why only when it returns nothing. The controller type is needed because element names are
// looked up per controller.
std::optional<Binding> ReadBinding(const pugi::xml_node& node, ControllerType controller, const Configuration& config,
                                   std::string& why) {
    const std::string_view actionName = node.attribute("action").as_string();
    const InputAction* action = config.FindAction(actionName);
    if (!action) {
        why = "unknown action \"" + std::string(actionName) + "\"";
        return std::nullopt;
    }
    const std::string_view elementName = node.attribute("element").as_string();
    const std::optional<ElementRef> element = ElementFromName(controller, elementName);
    if (!element) {
        why =
            "unknown " + std::string(ControllerTypeName(controller)) + " element \"" + std::string(elementName) + "\"";
        return std::nullopt;
    }
    Binding b;
    b.actionId = action->id;
    b.element = *element;
    // A missing attribute keeps the value a new Binding has, while one that is present but unknown
    // rejects the whole binding. The contribution below follows the same rule.
    if (const pugi::xml_attribute a = node.attribute("range")) {
        const std::optional<AxisRange> range = AxisRangeFromName(a.as_string());
        if (!range) {
            why = "unknown range \"" + std::string(a.as_string()) + "\"";
            return std::nullopt;
        }
        b.range = *range;
    }
    if (const pugi::xml_attribute a = node.attribute("contribution")) {
        const std::string_view c = a.as_string();
        if (c == "Positive") b.contribution = Pole::Positive;
        else if (c == "Negative") b.contribution = Pole::Negative;
        else {
            why = "unknown contribution \"" + std::string(c) + "\"";
            return std::nullopt;
        }
    }
    // Unlike range and contribution, this cannot reject the binding: text pugixml does not take as
    // true counts as false.
    b.invert = node.attribute("invert").as_bool(false);
    return b;
}

void WriteBinding(pugi::xml_node& parent, const Binding& binding, const Configuration& config) {
    // A binding whose action is not in the configuration is left out, since ReadBinding looks
    // actions up by name and there is none to write.
    const InputAction* action = config.GetAction(binding.actionId);
    if (!action) return;
    pugi::xml_node node = parent.append_child("binding");
    node.append_attribute("action") = action->name.c_str();
    node.append_attribute("element") = ElementName(binding.element).c_str();
    node.append_attribute("range") = std::string(AxisRangeName(binding.range)).c_str();
    node.append_attribute("contribution") = binding.contribution == Pole::Positive ? "Positive" : "Negative";
    node.append_attribute("invert") = binding.invert ? "true" : "false";
}

}  // namespace engine::input::detail
