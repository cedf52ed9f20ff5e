#pragma once
// The <binding> element shared by the action table's default maps and the user's bindings file:
//   <binding action="Horizontal" element="D" range="Full" contribution="Positive" invert="false"/>
// range, contribution and invert may be left out (Full, Positive, false).
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "engine/input/input.h"

namespace engine::input::detail {

// The binding without an id, or nothing with the reason.
std::optional<Binding> ReadBinding(const pugi::xml_node& node, ControllerType controller, const Configuration& config,
                                   std::string& why);
void WriteBinding(pugi::xml_node& parent, const Binding& binding, const Configuration& config);

}  // namespace engine::input::detail
