/*
 * Keeps the players and the controller events in one shared state, built on first use. The free
 * functions hand out references and pointers into it, and GetPlayer extends the list when asked
 * for an id beyond its end. Each player carries its own controller maps, which are matched by
 * joystick, category and layout in a plain scan.
 */
#include "world/input_mapping.h"

#include <algorithm>

namespace Kestrow::input {

namespace {
struct State {
    // Held by pointer so that a Player keeps its address when the list grows and earlier GetPlayer
    // references stay valid.
    std::vector<std::unique_ptr<Player>> players;
    Player system;
    engine::Event<int> connected;
    engine::Event<int> disconnected;

    State() { Reset(); }
    void Reset() {
        players.clear();
        players.push_back(std::make_unique<Player>());
        system = Player();
        system.id = 9999999;
        system.isSystem = true;
        connected.Clear();
        disconnected.Clear();
    }
};

State& S() {
    static State state;
    return state;
}
}  // namespace

float Player::GetAxis(std::string_view name) const {
    const auto it = axes.find(name);
    return it == axes.end() ? 0.0f : it->second;
}

void Player::LoadDefaultMaps(const Joystick& joystick) {
    // Old maps go first, so loading the defaults twice still leaves one map.
    std::erase_if(joystickMaps, [&](const ControllerMap& m) { return m.joystickId == joystick.id; });
    joystickMaps.push_back({joystick.id, "Default", "Default", true});
}

void Player::LoadMap(const Joystick& joystick, std::string_view category, std::string_view layout, bool startEnabled) {
    for (ControllerMap& m : joystickMaps) {
        if (m.joystickId == joystick.id && m.category == category && m.layout == layout) {
            m.enabled = startEnabled;
            return;
        }
    }
    joystickMaps.push_back({joystick.id, std::string(category), std::string(layout), startEnabled});
}

void Player::SetMapsEnabled(bool enabled, std::string_view category) {
    for (ControllerMap& m : joystickMaps) {
        if (m.category == category) m.enabled = enabled;
    }
}

// Returns the first match, enabled or not; the pointer holds only until joystickMaps is next
// changed.
const ControllerMap* Player::FindMap(int joystickId, std::string_view category) const {
    for (const ControllerMap& m : joystickMaps) {
        if (m.joystickId == joystickId && m.category == category) return &m;
    }
    return nullptr;
}

std::vector<Player*> Players() {
    std::vector<Player*> out;
    for (auto& p : S().players) out.push_back(p.get());
    out.push_back(&S().system);
    return out;
}

// With one player, GetPlayer(3) adds ids 1, 2 and 3. A negative id gives player 0, which exists
// from Reset on.
Player& GetPlayer(int id) {
    State& s = S();
    while (static_cast<int>(s.players.size()) <= id) {
        s.players.push_back(std::make_unique<Player>());
        s.players.back()->id = static_cast<int>(s.players.size()) - 1;
    }
    return *s.players[static_cast<size_t>(std::max(id, 0))];
}

Player& SystemPlayer() { return S().system; }

engine::Event<int>& ControllerConnected() { return S().connected; }
engine::Event<int>& ControllerDisconnected() { return S().disconnected; }

void ResetForTests() { S().Reset(); }

}  // namespace Kestrow::input
