#pragma once
// The input-mapping layer as the hub and the sign-in prompt see it: players with their joysticks,
// named axes and controller maps by category and layout. The platform input adapter fills the live
// values each frame; headless, tests set them.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/event.h"

namespace Kestrow::input {

struct Joystick {
    int id = 0;
    std::string name;
};

struct ControllerMap {
    int joystickId = 0;
    std::string category;
    std::string layout;
    bool enabled = true;
};

class Player {
public:
    int id = 0;
    bool isSystem = false;
    std::vector<Joystick> joysticks;
    std::vector<ControllerMap> joystickMaps;
    std::map<std::string, float, std::less<>> axes;  // live values by action name
    bool anyButtonDown = false;                       // some button went down this frame

    float GetAxis(std::string_view name) const;
    bool GetAnyButtonDown() const { return anyButtonDown; }

    // Replaces the joystick's maps by its default one ("Default" category, "Default" layout).
    void LoadDefaultMaps(const Joystick& joystick);
    // Adds (or replaces) the joystick's map of that category and layout.
    void LoadMap(const Joystick& joystick, std::string_view category, std::string_view layout, bool startEnabled);
    void SetMapsEnabled(bool enabled, std::string_view category);
    const ControllerMap* FindMap(int joystickId, std::string_view category) const;
};

// Every player, the system player included; player 0 is the first non-system one.
std::vector<Player*> Players();
Player& GetPlayer(int id);
Player& SystemPlayer();

// Raised with the joystick's id when a controller comes or goes.
engine::Event<int>& ControllerConnected();
engine::Event<int>& ControllerDisconnected();

// One player and the system player, no joysticks, every value at rest.
void ResetForTests();

}  // namespace Kestrow::input
