/*
 * Switches scene objects according to a condition and keeps an interface rectangle fitted to the
 * screen's safe area. In SafeArea, data runs from the back end or a debug preset into
 * currentSafeArea, and Refresh turns that into anchors and raises onChange. Step decides when this
 * happens: on a timer, until the first accepted test key press hands control to the presets. Awake
 * has to run before the first Refresh, since it finds the canvas and the rectangle that Refresh
 * works with.
 */
#include "platform/components.h"

#include <SDL.h>

#include <cmath>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/interface_pass.h"
#include "engine/ui/rect_transform.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

// ---------------------------------------------------------------------------------------------
// ConditionalObjectActivation

void ConditionalObjectActivation::Trigger() {
    // Without a condition neither outcome applies, so no list is touched and satisfiedEvent stays
    // silent.
    if (!condition) {
        engine::Log::Warning("Condition is null!");
        return;
    }
    const bool satisfied = condition->IsSatisfied();
    const auto& toActivate = satisfied ? objectsToActiveIfSatisfied : objectsToActiveIfNotSatisfied;
    const auto& toDeactivate = satisfied ? objectsToDeactiveIfSatisfied : objectsToDeactiveIfNotSatisfied;
    for (engine::GameObject* o : toActivate) {
        if (o && !o->isDestroyed()) {
            o->SetActive(true);
        }
    }
    // Deactivation runs second, so an object listed in both lists of one outcome ends up inactive.
    for (engine::GameObject* o : toDeactivate) {
        if (o && !o->isDestroyed()) {
            o->SetActive(false);
        }
    }
    // Raised last, so listeners find the objects already switched.
    satisfiedEvent.Invoke(satisfied);
}

void ConditionalObjectActivation::Awake() {
    if (triggerOnCreate) {
        Trigger();
    }
}

void ConditionalObjectActivation::Start() {
    if (triggerOnStart) {
        Trigger();
    }
}

void ConditionalObjectActivation::Update() {
    if (triggerEveryUpdate) {
        Trigger();
    }
}

// The copied lists still point at the source's objects. Each pointer is replaced in place through
// the map, so the clone switches the objects the map gives for them. A list added to the class
// must be added here too.
void ConditionalObjectActivation::OnCloned(const engine::CloneMap& map) {
    for (auto* list : {&objectsToActiveIfSatisfied, &objectsToDeactiveIfSatisfied, &objectsToActiveIfNotSatisfied,
                       &objectsToDeactiveIfNotSatisfied}) {
        for (engine::GameObject*& o : *list) {
            o = map.Remap(o);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// SafeArea

SafeArea::SafeArea(const SafeArea& other)
    : engine::Component(other), testing(other.testing), testKey(other.testKey), drawSafeArea(other.drawSafeArea) {}

ScreenRect SafeArea::PlatformSafeArea() {
    if (IPlatformSDK* sdk = Platform::SDK()) {
        return sdk->SafeArea();
    }
    const ScreenSize screen = Os::GetScreenSize();
    return ScreenRect{0.0f, 0.0f, static_cast<float>(screen.width), static_cast<float>(screen.height)};
}

// Indices 1 to 4 are presets; any other index, including 0, gives the real area. The integer maths
// multiplies before dividing, because 5 / 100 alone would be 0. On a 1920 by 1080 screen, index 2
// gives x 96, y 54, width 1728 and height 972.
ScreenRect SafeArea::GetDebugSafeArea(int index, ScreenSize screen) {
    const int w = screen.width;
    const int h = screen.height;
    auto rectOf = [](int x, int y, int width, int height) {
        return ScreenRect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                          static_cast<float>(height)};
    };
    switch (index) {
    case 1: return rectOf(0, 0, w, h);
    case 2: return rectOf(w * 5 / 100, h * 5 / 100, w * 90 / 100, h * 90 / 100);
    case 3: return rectOf(w / 4, h / 4, w / 2, h / 2);
    case 4: return rectOf(w * 25 / 100, 0, w * 75 / 100, h * 50 / 100);
    default: return PlatformSafeArea();
    }
}

std::vector<SafeArea::DebugQuad> SafeArea::DebugQuads(const ScreenRect& area, ScreenSize screen) {
    std::vector<DebugQuad> quads;
    if (screen.width <= 0 || screen.height <= 0) {
        return quads;
    }
    const float x = area.x / static_cast<float>(screen.width);
    const float y = area.y / static_cast<float>(screen.height);
    const float w = area.width / static_cast<float>(screen.width);
    const float h = area.height / static_cast<float>(screen.height);
    // The bands are laid like a pinwheel: each starts in one screen corner and stops where the
    // next begins, so the translucent colour is not laid twice over a corner. For an area from
    // 0.05 to 0.95 on both axes, left covers x 0 to 0.05 and y 0 to 0.95, and top covers x 0 to
    // 0.95 and y 0.95 to 1.
    const DebugQuad bands[] = {
        {{0.0f, 0.0f}, {x, y + h}},      // left
        {{0.0f, 1.0f}, {x + w, y + h}},  // top
        {{1.0f, 1.0f}, {x + w, y}},      // right
        {{1.0f, 0.0f}, {x, y}},          // bottom
    };
    for (const DebugQuad& q : bands) {
        // An area touching a screen edge leaves a band without thickness there; a full-screen area
        // therefore yields no quads.
        if (std::abs(q.to.x - q.from.x) < 0.001f || std::abs(q.to.y - q.from.y) < 0.001f) {
            continue;
        }
        quads.push_back(q);
    }
    return quads;
}

// Refresh uses this only to notice that the canvas changed; the anchors are worked out from the
// screen size. Without a parent canvas the whole screen stands in.
ScreenRect SafeArea::ReadCanvasRect() const {
    if (parentCanvas) {
        const engine::RectInt r = parentCanvas->pixelRect();
        return ScreenRect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                          static_cast<float>(r.height)};
    }
    const ScreenSize screen = Os::GetScreenSize();
    return ScreenRect{0.0f, 0.0f, static_cast<float>(screen.width), static_cast<float>(screen.height)};
}

// The copy constructor carries over only the settings, so a clone arrives here with null pointers
// and looks up its own canvas and rectangle. Both anchors sit at the centre until the first
// Refresh spreads them.
void SafeArea::Awake() {
    parentCanvas = gameObject().GetComponentInParent<engine::ui::Canvas>(true);
    rectTransform = GetComponent<engine::ui::RectTransform>();
    if (!rectTransform) rectTransform = &gameObject().AddComponent<engine::ui::RectTransform>();
    rectTransform->SetAnchors(glm::vec2(0.5f, 0.5f), glm::vec2(0.5f, 0.5f));
}

void SafeArea::DrawDebugAreas() const {
    const ScreenSize screen = Os::GetScreenSize();
    const glm::vec2 size(static_cast<float>(screen.width), static_cast<float>(screen.height));
    for (const DebugQuad& q : DebugQuads(currentSafeArea, screen)) {
        // A quad's from corner may be the larger one, as in the right band, so the corners are
        // sorted before scaling to pixels.
        const glm::vec2 lo = glm::min(q.from, q.to) * size, hi = glm::max(q.from, q.to) * size;
        engine::ui::InterfacePass::DrawOverlayQuad(engine::ui::Rect::MinMax(lo, hi), kDebugColour);
    }
}

void SafeArea::Update() {
    const uint8_t* keys = SDL_GetKeyboardState(nullptr);
    // The range check guards the array index, as testKey is a public field that can hold any
    // number. Scancode 0 is SDL's unknown key and never counts as pressed.
    const bool down = keys && testKey > 0 && testKey < SDL_NUM_SCANCODES && keys[testKey] != 0;
    // Only the change from up to down counts, so holding the key advances one preset rather than
    // one per frame.
    const bool wentDown = down && !testKeyWasDown;
    testKeyWasDown = down;
    Step(RealClock::Seconds(), wentDown);
    if (drawSafeArea) DrawDebugAreas();
}

void SafeArea::Step(double realNow, bool testKeyWentDown) {
    // lastRefreshTime starts at 0, so the first refresh waits until the clock has passed one
    // second. Nothing here clears useDebugSafeArea, so after the first test key press this branch
    // no longer runs.
    if (!useDebugSafeArea && realNow - lastRefreshTime > REFRESH_FREQUENCY) {
        lastRefreshTime = realNow;
        currentSafeArea = PlatformSafeArea();
        Refresh();
    }
    if (testing && testKeyWentDown) {
        useDebugSafeArea = true;
        // The first press moves from 0 to 1, the full-screen preset. The fifth wraps back to 0,
        // which reads the real area once, at that press.
        debugAreaIndex = (debugAreaIndex + 1) % DEBUG_AREAS_COUNT;
        currentSafeArea = GetDebugSafeArea(debugAreaIndex, Os::GetScreenSize());
        Refresh();
    }
}

bool SafeArea::Refresh() {
    const ScreenRect canvas = ReadCanvasRect();
    if (currentSafeArea == previousSafeArea && canvas == previousCanvasScreenRect) {
        return false;
    }
    const ScreenSize screen = Os::GetScreenSize();
    if (screen.width <= 0 || screen.height <= 0) {
        // No screen yet (a window being created or minimised): nothing to divide by.
        return false;
    }
    // Stored only after the screen size check. Remembering the values earlier would make the next
    // call see no change and leave the rectangle unfitted once the screen gets a size.
    previousSafeArea = currentSafeArea;
    previousCanvasScreenRect = canvas;
    const float W = static_cast<float>(screen.width);
    const float H = static_cast<float>(screen.height);
    if (rectTransform) {
        rectTransform->SetPivot(glm::vec2(0.5f, 0.5f));
        // Anchors are fractions of the screen: an area at 96, 54 sized 1728 by 972 on 1920 by 1080
        // gives 0.05, 0.05 to 0.95, 0.95. The zero offsets that follow keep the edges on the
        // anchors.
        rectTransform->SetAnchors(glm::vec2(currentSafeArea.x / W, currentSafeArea.y / H),
                                  glm::vec2((currentSafeArea.x + currentSafeArea.width) / W,
                                            (currentSafeArea.y + currentSafeArea.height) / H));
        rectTransform->SetOffsetMin(glm::vec2(0.0f, 0.0f));
        rectTransform->SetOffsetMax(glm::vec2(0.0f, 0.0f));
    }
    onChange.Invoke();
    return true;
}

}  // namespace CorvaneStudios::CorvaneSDK::Utils
