/*
 * Builds the interface's object trees in code: the sliding side menu with its sun pad, shading
 * modes and screenshot controls, the folder browser and credits overlays, and the loading logo.
 * Small helpers place a child by its upper-left corner, and larger builders add the behaviour
 * components, hand them pointers to their parts and connect the button clicks. MakeSidePanels
 * calls these builders while a running y walks down the scrolled content, so what a builder
 * occupies and what the caller adds to y have to agree. Parts that others point to are made first,
 * and the returned structures hold plain pointers to components that belong to the object tree.
 */
#include "panels/side_panel_layouts.h"

#include <algorithm>
#include <string>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/loc/localization.h"
#include "engine/mesh.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "panels/folder_browser.h"
#include "panels/loading_credits.h"
#include "panels/screenshot_panel.h"
#include "panels/side_menu.h"
#include "panels/sun_shading.h"
#include "presentation/audio/clip_bank.h"
#include "presentation/audio/clip_names.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/navigation.h"
#include "ui/screen_services.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace Kestrow::Ui::PanelLayouts {

namespace {

using engine::ui::TextAnchor;
using namespace Widgets;

constexpr float kPanelWidth = 380.0f;
// The width between the panel's paddings. The viewport built in MakeSidePanels comes out at
// exactly this width, so full-width rows use it directly.
constexpr float kInner = kPanelWidth - 2.0f * Style::padding;
// The menu's rows, small enough that the whole menu fits a 720-pixel-high window unscrolled.
constexpr float kRow = 44.0f;    // buttons
constexpr float kField = 40.0f;  // text fields, shading modes and presets
constexpr float kLabel = 24.0f;  // section titles
// The pad height and kStrip are used twice, by MakeSunPad to build the area and by MakeSidePanels
// to step past it. Keeping them here keeps both sums equal.
constexpr float kPadHeight = 72.0f;
constexpr float kSection = 12.0f;  // between the menu's sections
constexpr float kStrip = 24.0f;

// A child placed from the upper-left corner of its parent: x right, y down.
engine::GameObject& At(engine::GameObject& parent, const char* name, float x, float y, glm::vec2 size) {
    // Anchor and pivot both sit at the upper-left corner, where the anchored y axis points up. The
    // given y is therefore negated: a y of 40 becomes an anchored y of -40, 40 units below the
    // parent's top.
    engine::GameObject& o = engine::GameObject::Create(name, &parent.transform());
    engine::ui::RectTransform& rt = o.AddComponent<engine::ui::RectTransform>();
    rt.SetAnchors({0.0f, 1.0f}, {0.0f, 1.0f});
    rt.SetPivot({0.0f, 1.0f});
    rt.SetSizeDelta(size);
    rt.SetAnchoredPosition({x, -y});
    return o;
}

// Dereferences the lookup without a check, so it may be used only on objects that already carry a
// RectTransform.
engine::ui::RectTransform& RectOf(engine::GameObject& o) { return *o.GetComponent<engine::ui::RectTransform>(); }

// Takes up kLabel of height at y. The caller has to add kLabel itself before placing what the
// title belongs to.
engine::ui::Text& SectionLabel(engine::GameObject& parent, const char* name, float y, const char* term) {
    engine::GameObject& o = At(parent, name, 0.0f, y, {kInner, kLabel});
    return Label(o, "Text", term, Style::smallSize, Style::inkSoft, TextAnchor::MiddleLeft, true);
}

// MakeButton settles the button's looks and size; the anchors, pivot and position are then
// overwritten so that x and y mean the same as in At. Pass isTerm as false when the label is
// literal text and not a localization term.
Button PlaceButton(engine::GameObject& parent, const char* name, const char* term, const glm::vec4& color, float x,
                   float y, glm::vec2 size, bool isTerm = true) {
    Button b = MakeButton(parent, name, term, color, size, isTerm);
    engine::ui::RectTransform& rt = RectOf(*b.object);
    rt.SetAnchors({0.0f, 1.0f}, {0.0f, 1.0f});
    rt.SetPivot({0.0f, 1.0f});
    rt.SetAnchoredPosition({x, -y});
    return b;
}

// A button whose background shows only while its choice holds; its face (the first child) is
// what grows and shrinks with the choice.
BaseButton& ChoiceButton(engine::GameObject& parent, const char* name, float x, float y, glm::vec2 size,
                         engine::GameObject*& face) {
    // The background goes on the outer object and the content on the face, so scaling the face
    // leaves the background and the clickable area at full size. The face comes back through the
    // reference parameter for the caller to fill.
    engine::GameObject& o = At(parent, name, x, y, size);
    face = &Stretched(o, "Face");
    Rounded(o, Style::sea, Style::radiusSmall, 0.0f);
    BaseButton& button = o.AddComponent<BaseButton>();
    o.AddComponent<StandardButton>();
    return button;
}

// Builds a one-line field. The text ignores the pointer so that presses reach the rounded
// background, and because wrapping is off, the mask cuts text longer than the field at its edges.
// The component is returned with its text already linked; a placeholder is left to the caller.
engine::ui::InputField& MakeInput(engine::GameObject& parent, const char* name, float x, float y, glm::vec2 size,
                                  bool integer) {
    engine::GameObject& o = At(parent, name, x, y, size);
    Rounded(o, Style::paperShade, Style::radiusSmall, 0.0f);
    engine::GameObject& textObject = Stretched(o, "Text", {12.0f, 0.0f}, {12.0f, 0.0f});
    engine::ui::Text& text = textObject.AddComponent<engine::ui::Text>();
    text.SetFontSize(Style::smallSize);
    text.SetColor(Style::ink);
    text.SetAlignment(integer ? TextAnchor::MiddleCenter : TextAnchor::MiddleLeft);
    text.raycastTarget = false;
    text.SetWrap(false);
    o.AddComponent<engine::ui::RectMask2D>();
    engine::ui::InputField& input = o.AddComponent<engine::ui::InputField>();
    input.textComponent = &text;
    input.contentType =
        integer ? engine::ui::InputField::ContentType::IntegerNumber : engine::ui::InputField::ContentType::Standard;
    // Five characters allow sizes up to 99999, while the larger limit leaves room for long folder
    // paths.
    input.characterLimit = integer ? 5 : 1024;
    return input;
}

// A little picture of a frame's shape, for the presets.
void AspectGlyph(engine::GameObject& face, glm::vec2 aspect) {
    const float box = 20.0f;
    // The longer side takes the whole box and the other is scaled down: 16 by 9 gives 20 by 11.25,
    // and 9 by 16 gives 11.25 by 20. A square falls into the second case and gives 20 by 20. Both
    // parts of the aspect must be above zero.
    const glm::vec2 size =
        aspect.x > aspect.y ? glm::vec2(box, box * aspect.y / aspect.x) : glm::vec2(box * aspect.x / aspect.y, box);
    engine::GameObject& g = Anchored(face, "Glyph", glm::vec2(0.5f), size);
    Rounded(g, Style::ink, 3.0f, 0.0f).raycastTarget = false;
}

SimpleMessage& PanelToast(engine::GameObject& parent, const char* name) {
    return MakeToast(parent, name, glm::vec2(0.0f, Style::margin));
}

// ---- Sun ----

// The sky of the sun pad, from the evening at the bottom to noon at the top.
constexpr glm::vec4 kDuskSky{0.98f, 0.72f, 0.58f, 1.0f};
constexpr glm::vec4 kNoonSky{0.56f, 0.8f, 0.9f, 1.0f};

// Tints a graphic's vertices from `bottom` at its rectangle's bottom to `top` at its top.
class VerticalGradient : public engine::Component, public engine::ui::IMeshModifier {
public:
    VerticalGradient() = default;
    // Lists the fields by hand, so a field added to this class must be added here too or a copy
    // will start with its default.
    VerticalGradient(const VerticalGradient& other) : Component(other), bottom(other.bottom), top(other.top) {}
    glm::vec4 bottom{1.0f};
    glm::vec4 top{1.0f};

    // Works on the vertices the graphic has already produced, so the blend between bottom and top
    // is as fine as the mesh: each vertex gets its own colour and the rest is interpolated across
    // the triangles.
    void ModifyMesh(engine::Mesh& mesh) override {
        const engine::ui::RectTransform* rt = GetComponent<engine::ui::RectTransform>();
        // Written as a negated comparison so that a height that is not a number is refused along
        // with zero and negative ones. The division by the height below relies on this.
        if (!rt || !(rt->height() > 0.0f)) return;
        const engine::ui::Rect r = rt->rect();
        // Missing colours are filled with white, the neutral value for the multiplication below.
        // Without this the loop could index past the end of the colours.
        if (mesh.colors.size() != mesh.vertices.size()) mesh.colors.resize(mesh.vertices.size(), glm::vec4(1.0f));
        for (size_t i = 0; i < mesh.vertices.size(); i++) {
            // With yMin at -72 and a height of 72, a vertex at y -36 gives 0.5. The clamp keeps
            // vertices outside the rectangle at the end colours instead of running beyond them.
            const float t = std::clamp((mesh.vertices[i].y - r.yMin()) / r.height, 0.0f, 1.0f);
            // Multiplies and does not assign, so the graphic's own tint and transparency are kept.
            mesh.colors[i] *= bottom + (top - bottom) * t;
        }
    }
};

// The pad fills the upper left, the azimuth strip runs below it and the elevation strip stands to
// its right, each a gap away, which leaves the lower right corner empty. The area is kPadHeight, a
// gap and kStrip high, the amount the caller steps down by. The gamepad component's
// sideMenuTransform is not set here, as the panel is known only to the caller.
SunButton& MakeSunPad(engine::GameObject& content, float y, Audio::ClipBank& clips) {
    const float strip = kStrip;
    const glm::vec2 pad(kInner - strip - Style::gap, kPadHeight);
    engine::GameObject& area = At(content, "SunPad", 0.0f, y, {kInner, pad.y + Style::gap + strip});
    SunButton& sun = area.AddComponent<SunButton>();
    // What the gamepad focus slides aside; centred on the area, so its rest is local x 0.
    engine::GameObject& slide = Stretched(area, "Slide");
    NavigableButton& navigable = area.AddComponent<NavigableButton>();
    area.AddComponent<SunButtonGamepad>();
    // The selection ring of the gamepad focus and of the navigator.
    CornerImage& ringImage = FocusRing(area, navigable, Style::radiusSmall);

    // Makes any of the three surfaces draggable for the same SunButton: each slider points back to
    // it and shares the same press and release sounds. The sun in turn tells them apart by its
    // sliderBoth, sliderX and sliderY fields.
    auto slider = [&](engine::GameObject& o) -> SunSlider& {
        SunSlider& s = o.AddComponent<SunSlider>();
        s.sunButton = &sun;
        s.buttonDownClip = clips.Get(Clips::uiSunDown);
        s.buttonUpClip = clips.Get(Clips::uiSunUp);
        return s;
    };

    // The pad: a sky from dusk at the bottom to noon at the top, clipped so the sun can wrap.
    engine::GameObject& both = At(slide, "Pad", 0.0f, 0.0f, pad);
    // White leaves the multiplied gradient colours exactly as given; any other tint here would
    // shift the whole sky.
    Rounded(both, glm::vec4(1.0f), Style::radiusSmall, 0.0f);
    VerticalGradient& sky = both.AddComponent<VerticalGradient>();
    sky.bottom = kDuskSky;
    sky.top = kNoonSky;
    both.AddComponent<engine::ui::RectMask2D>();
    sun.bothContainer = &RectOf(both);
    sun.sliderBoth = &slider(both);
    engine::GameObject& line = Anchored(both, "Horizon", {0.5f, 0.0f}, {pad.x, 2.0f});
    line.AddComponent<engine::ui::Image>().SetColor(glm::vec4(1.0f, 1.0f, 1.0f, 0.7f));
    line.GetComponent<engine::ui::Image>()->raycastTarget = false;
    sun.horizontalLine = &line.transform();
    // The handles are placed by their pivots, so each is centred on the point it stands for.
    auto centred = [](engine::GameObject& o) -> engine::GameObject& {
        RectOf(o).SetPivot(glm::vec2(0.5f));
        return o;
    };
    // Makes one disc with its halo and writes their transforms into the two pointers passed by
    // reference. Both are anchored at the pad's lower-left corner, so positions count from there.
    // Neither takes the pointer, so a press on the sun still lands on the pad's slider beneath.
    auto sunDisc = [&](const char* name, const char* haloName, engine::Transform*& disc, engine::Transform*& halo) {
        engine::GameObject& h = centred(Anchored(both, haloName, glm::vec2(0.0f), glm::vec2(44.0f)));
        h.AddComponent<engine::ui::CanvasGroup>().blocksRaycasts = false;
        Rounded(h, glm::vec4(1.0f, 0.97f, 0.85f, 0.45f), 22.0f, 0.0f).raycastTarget = false;
        engine::GameObject& d = centred(Anchored(both, name, glm::vec2(0.0f), glm::vec2(26.0f)));
        engine::GameObject& bulb = Stretched(d, "Bulb");
        Rounded(bulb, Style::sand, 13.0f, Style::shadow).raycastTarget = false;
        disc = &d.transform();
        halo = &h.transform();
    };
    sunDisc("Sun", "Halo", sun.handleBoth, sun.circle0);
    // The ghost pair has the same sizes and colours as the first, so one can stand in for the
    // other where the sun crosses a side of the clipped pad.
    sunDisc("Ghost", "GhostHalo", sun.handleBoth1, sun.circle1);

    // The azimuth strip below the pad and the elevation strip beside it.
    engine::GameObject& xs = At(slide, "Azimuth", 0.0f, pad.y + Style::gap, {pad.x, strip});
    Rounded(xs, Style::paperShade, strip * 0.5f, 0.0f);
    xs.AddComponent<engine::ui::RectMask2D>();
    sun.sliderX = &slider(xs);
    // Marks are anchored at the strip's left end, half way up, so their anchored x is the distance
    // along the strip. They ignore the pointer and leave dragging to the strip.
    auto knob = [&](engine::GameObject& parent, const char* name) -> engine::Transform& {
        engine::GameObject& k = centred(Anchored(parent, name, glm::vec2(0.0f, 0.5f), glm::vec2(18.0f)));
        Rounded(k, Style::seaDeep, 9.0f, 0.0f).raycastTarget = false;
        return k.transform();
    };
    sun.handleX = &knob(xs, "Mark");
    sun.handleX1 = &knob(xs, "GhostMark");
    // Unlike the azimuth strip, this one gets neither a ghost mark nor a clipping mask. Its mark
    // is anchored at the bottom, so the anchored y is the height along the strip.
    engine::GameObject& ys = At(slide, "Elevation", pad.x + Style::gap, 0.0f, {strip, pad.y});
    Rounded(ys, Style::paperShade, strip * 0.5f, 0.0f);
    sun.sliderY = &slider(ys);
    engine::GameObject& yMark = centred(Anchored(ys, "Mark", glm::vec2(0.5f, 0.0f), glm::vec2(18.0f)));
    Rounded(yMark, Style::seaDeep, 9.0f, 0.0f).raycastTarget = false;
    sun.handleY = &yMark.transform();

    // These lists copy the handle pointers, so they must be filled after the discs and marks
    // exist; earlier they would not hold the handles. The ghosts and halos are left out of them.
    sun.sliderBoth->handlesToScale = {sun.handleBoth};
    sun.sliderX->handlesToScale = {sun.handleX};
    sun.sliderY->handlesToScale = {sun.handleY};
    sun.bulbColor.keys = {
        {0.0f, {0.98f, 0.52f, 0.36f, 1.0f}}, {0.35f, {1.0f, 0.78f, 0.45f, 1.0f}}, {1.0f, {1.0f, 0.96f, 0.7f, 1.0f}}};

    SunButtonGamepad& pad2 = *area.GetComponent<SunButtonGamepad>();
    pad2.translateTransform = &slide.transform();
    pad2.openClip = clips.Get(Clips::uiToggleOn);
    pad2.closeClip = clips.Get(Clips::uiToggleOff);
    pad2.selector = &ringImage;
    return sun;
}

// ---- Shading ----

ShadingButtons& MakeShading(engine::GameObject& content, float y) {
    engine::GameObject& row = At(content, "Shading", 0.0f, y, {kInner, kField});
    ShadingButtons& shading = row.AddComponent<ShadingButtons>();
    NavigableButton& navigable = row.AddComponent<NavigableButton>();
    // The index ties everything together: the button titled by terms[i] stands i places from the
    // left and is stored in shading.buttons[i]. Reordering the terms alone would put a title on
    // another mode's button.
    const char* terms[4] = {"Menu/Shading/Texture", "Menu/Shading/Lit", "Menu/Shading/Light", "Menu/Shading/Stack"};
    // Four widths and three gaps fill the row: the last button starts at three times width plus
    // gap and ends at four widths and three gaps, which is kInner.
    const float w = (kInner - 3.0f * Style::gap) / 4.0f;
    for (int i = 0; i < 4; i++) {
        engine::GameObject* face = nullptr;
        BaseButton& b = ChoiceButton(row, "Mode", static_cast<float>(i) * (w + Style::gap), 0.0f, {w, kField}, face);
        // The inset of 4 is matched by a corner radius smaller by 4, which keeps the pill's
        // corners concentric with those of the background around it. As a child of the face, the
        // pill scales with it and takes the label along.
        engine::GameObject& pill = Stretched(*face, "Pill", glm::vec2(4.0f), glm::vec2(4.0f));
        Rounded(pill, Style::paperShade, Style::radiusSmall - 4.0f, 0.0f).raycastTarget = false;
        Label(pill, "Label", terms[i], Style::smallSize - 2.0f, Style::ink, TextAnchor::MiddleCenter, true);
        shading.buttons[i] = &b;
    }
    FocusRing(row, navigable, Style::radiusSmall);
    return shading;
}

// ---- Screenshot frame and panel ----

struct FrameParts {
    ScreenshotFrame* frame = nullptr;
    engine::ui::CanvasGroup* dims0 = nullptr;
    engine::ui::CanvasGroup* dims1 = nullptr;
    engine::ui::CanvasGroup* corners = nullptr;
};

// Builds the dimmed surroundings and the corner marks of the picture area, all transparent at
// first. The parts are split into groups so that the top and bottom bars, the side bars and the
// marks can be faded separately through their alpha.
FrameParts MakeFrame(engine::GameObject& parent) {
    FrameParts parts;
    engine::GameObject& o = Stretched(parent, "ScreenshotFrame");
    ScreenshotFrame& frame = o.AddComponent<ScreenshotFrame>();
    parts.frame = &frame;
    // The group starts at alpha 0 and lets the pointer through, so the frame can cover the view
    // without taking input from what lies under it.
    auto group = [&](const char* name) -> engine::GameObject& {
        engine::GameObject& g = Stretched(o, name);
        engine::ui::CanvasGroup& cg = g.AddComponent<engine::ui::CanvasGroup>();
        cg.blocksRaycasts = false;
        cg.alpha = 0.0f;
        return g;
    };
    engine::GameObject& dims0 = group("DimsTopBottom");
    engine::GameObject& dims1 = group("DimsSides");
    engine::GameObject& corners = group("Corners");
    parts.dims0 = dims0.GetComponent<engine::ui::CanvasGroup>();
    parts.dims1 = dims1.GetComponent<engine::ui::CanvasGroup>();
    parts.corners = corners.GetComponent<engine::ui::CanvasGroup>();
    // Only the looks of a bar are settled here. Its anchors and size are not set, and its
    // RectTransform goes to the ScreenshotFrame through the returned pointer.
    auto mask = [&](engine::GameObject& g, const char* name) {
        engine::GameObject& m = engine::GameObject::Create(name, &g.transform());
        m.AddComponent<engine::ui::RectTransform>();
        engine::ui::Image& image = m.AddComponent<engine::ui::Image>();
        image.SetColor(Style::dimColor);
        image.raycastTarget = false;
        return m.GetComponent<engine::ui::RectTransform>();
    };
    frame.top = mask(dims0, "Top");
    frame.bottom = mask(dims0, "Bottom");
    frame.left = mask(dims1, "Left");
    frame.right = mask(dims1, "Right");
    engine::GameObject& centre = engine::GameObject::Create("Centre", &corners.transform());
    frame.center = &centre.AddComponent<engine::ui::RectTransform>();
    // The negative insets make the ring reach 3 units beyond the centre rectangle on every side,
    // so the marks surround the picture area and do not eat into it. Resizing the centre carries
    // the ring along.
    engine::GameObject& ring = Stretched(centre, "Marks", glm::vec2(-3.0f), glm::vec2(-3.0f));
    CornerImage& marks = ring.AddComponent<CornerImage>();
    marks.SetSprite(InterfaceSprites::Get().ring);
    marks.innerSize = InterfaceSprites::InnerSizeForRadius(Style::radiusSmall);
    marks.SetColor(glm::vec4(Style::inkOnDark.r, Style::inkOnDark.g, Style::inkOnDark.b, 0.9f));
    marks.raycastTarget = false;
    ring.AddComponent<DistanceFieldSettings>().SetShadow(0.0f);
    return parts;
}

// Two rows of fields and the button that takes the picture.
constexpr float ScreenshotPanelHeight() { return 2.0f * (kField + Style::gap) + kRow; }

// ScreenshotButtons and ScreenshotSwitch sit on the same object and point at each other, and
// MakeSidePanels relies on that to reach the switch from the buttons. The frame, folder browser
// and message are stored as pointers, so they have to exist before this call and outlive the
// panel.
ScreenshotButtons& MakeScreenshotPanel(engine::GameObject& content, float y, const FrameParts& frame,
                                       FolderBrowser& folders, SimpleMessage& message) {
    engine::GameObject& o = At(content, "Screenshot", 0.0f, y, {kInner, ScreenshotPanelHeight()});
    ScreenshotButtons& shots = o.AddComponent<ScreenshotButtons>();
    ScreenshotSwitch& presets = o.AddComponent<ScreenshotSwitch>();
    // Both components work on the same frame and the same two dimming groups; the corner marks go
    // to the buttons alone.
    shots.frame = presets.frame = frame.frame;
    shots.frameCanvasGroup = presets.frameCanvasGroup = frame.dims0;
    shots.frameCanvasGroup1 = presets.frameCanvasGroup1 = frame.dims1;
    shots.cornersCanvasGroup = frame.corners;
    shots.folderBrowser = &folders;
    shots.message = &message;
    shots.presets = &presets;
    presets.buttons = &shots;

    // The first row starts with width from 0 to 96, the sign between from 96 to 116, and height
    // from 116 to 212. The presets are laid out from the other end of the row.
    const float field = 96.0f;
    shots.widthInput = &MakeInput(o, "Width", 0.0f, 0.0f, {field, kField}, true);
    engine::GameObject& by = At(o, "By", field, 0.0f, {20.0f, kField});
    Label(by, "Text", "\xC3\x97", Style::bodySize, Style::inkSoft, TextAnchor::MiddleCenter);
    shots.heightInput = &MakeInput(o, "Height", field + 20.0f, 0.0f, {field, kField}, true);
    const glm::vec2 aspects[3] = {{1, 1}, {16, 9}, {9, 16}};
    for (int i = 0; i < 3; i++) {
        engine::GameObject* face = nullptr;
        // Counts back from the right edge: for i = 2 the terms leave kInner minus kField, so the
        // last preset ends flush with the row. The first starts three fields and two gaps before
        // that edge.
        const float x = kInner - 3.0f * kField - 2.0f * Style::gap + static_cast<float>(i) * (kField + Style::gap);
        presets.frameButtons[i] = &ChoiceButton(o, "Preset", x, 0.0f, {kField, kField}, face);
        // The ratio is used for the picture alone and is not handed to the switch, so the order of
        // aspects has to agree with what the switch does for each index.
        AspectGlyph(*face, aspects[i]);
    }
    const float folderButton = 56.0f;
    const float pathY = kField + Style::gap;
    shots.pathInput = &MakeInput(o, "Folder", 0.0f, pathY, {kInner - folderButton - Style::gap, kField}, false);
    Button browse = PlaceButton(o, "Browse", "\xE2\x80\xA6", Style::paperShade, kInner - folderButton, pathY,
                                {folderButton, kField}, false);
    // Capturing by reference is sound here because shots is itself a reference: the lambda refers
    // to the component, not to a local variable that ends with this function. The button is a
    // child of the component's object.
    browse.base->onClick.Add([&shots] { shots.Button_SetPath(); });
    Button take =
        PlaceButton(o, "Take", "Menu/Screenshot/Take", Style::mint, 0.0f, 2.0f * (kField + Style::gap), {kInner, kRow});
    take.base->onClick.Add([&shots] { shots.Button_ScreenshotPNG(); });
    shots.navigable = take.navigable;
    presets.screenshotButton = take.base;
    return shots;
}

// ---- Folder browser ----

FolderBrowser& MakeFolderBrowser(engine::GameObject& overlays) {
    const glm::vec2 size(620.0f, 480.0f);
    engine::GameObject& window = Stretched(overlays, "FolderBrowser");
    // The window starts fully transparent, and its shade, card and toast all fade with this one
    // group because they are its children.
    window.AddComponent<engine::ui::CanvasGroup>().alpha = 0.0f;
    FolderBrowser& browser = window.AddComponent<FolderBrowser>();
    engine::GameObject& shade = Stretched(window, "Shade");
    shade.AddComponent<engine::ui::Image>().SetColor(Style::dimColor);
    engine::GameObject& card = Anchored(window, "Card", glm::vec2(0.5f), size);
    Rounded(card, Style::paper, Style::radiusLarge, Style::shadow);
    const float inner = size.x - 2.0f * Style::margin;
    engine::GameObject& body = Stretched(card, "Body", glm::vec2(Style::margin), glm::vec2(Style::margin));
    browser.titleText = &Label(At(body, "Title", 0.0f, 0.0f, {inner, 36.0f}), "Text", "", Style::titleSize, Style::ink,
                               TextAnchor::MiddleLeft);
    browser.pathText = &Label(At(body, "Path", 0.0f, 40.0f, {inner, 26.0f}), "Text", "", Style::smallSize,
                              Style::inkSoft, TextAnchor::MiddleLeft);

    const float listTop = 74.0f, listHeight = 220.0f;
    engine::GameObject& viewport = At(body, "List", 0.0f, listTop, {inner, listHeight});
    Rounded(viewport, Style::paperShade, Style::radiusSmall, 0.0f);
    viewport.AddComponent<engine::ui::RectMask2D>();
    engine::GameObject& content = Anchored(viewport, "Rows", {0.5f, 1.0f}, {inner, listHeight});
    // A fully transparent graphic gives the scroll area a surface of its own for the pointer, also
    // in the spaces between rows.
    content.AddComponent<engine::ui::Image>().SetColor(glm::vec4(0.0f));
    BetterScrollRect& scroll = content.AddComponent<BetterScrollRect>();
    engine::ui::VerticalLayoutGroup& layout = content.AddComponent<engine::ui::VerticalLayoutGroup>();
    layout.padding = {8.0f, 8.0f, 8.0f, 8.0f};
    layout.spacing = 4.0f;
    layout.childForceExpandHeight = false;
    layout.childControlWidth = true;
    // The content takes its height from the rows, so its initial height only holds until the first
    // layout. It hangs from the viewport's top, which makes a longer list grow downwards.
    engine::ui::ContentSizeFitter& fit = content.AddComponent<engine::ui::ContentSizeFitter>();
    fit.verticalFit = engine::ui::ContentSizeFitter::FitMode::PreferredSize;
    browser.rows = &content.transform();
    browser.scrollRect = &scroll;
    // The model row kept in rowTemplate. Its width leaves the layout's padding of 8 on both sides,
    // and its height is repeated in the layout element because the group is told not to stretch
    // children vertically.
    engine::GameObject& row = Anchored(content, "Row", {0.5f, 1.0f}, {inner - 16.0f, 40.0f});
    Rounded(row, Style::paper, 10.0f, 0.0f);
    Label(Stretched(row, "Name", {14.0f, 0.0f}, {14.0f, 0.0f}), "Text", "", Style::bodySize, Style::ink,
          TextAnchor::MiddleLeft);
    row.AddComponent<BaseButton>();
    row.AddComponent<StandardButton>();
    engine::ui::LayoutElement& element = row.AddComponent<engine::ui::LayoutElement>();
    element.preferredHeightValue = 40.0f;
    browser.rowTemplate = &row;

    const float y = listTop + listHeight + Style::padding;
    const float newWidth = 190.0f;
    browser.nameInput = &MakeInput(body, "Name", 0.0f, y, {inner - newWidth - Style::gap, 48.0f}, false);
    // Uses the same side insets of 12 and the same font size as the text made by MakeInput, so the
    // hint stands exactly where typing begins. It ignores the pointer so that a press on it still
    // reaches the field.
    engine::GameObject& hint = Stretched(browser.nameInput->gameObject(), "Hint", {12.0f, 0.0f}, {12.0f, 0.0f});
    engine::ui::Text& hintText =
        Label(hint, "Text", "Menu/Folders/NameHint", Style::smallSize, Style::inkSoft, TextAnchor::MiddleLeft, true);
    hintText.raycastTarget = false;
    browser.nameInput->placeholder = &hintText;
    Button make =
        PlaceButton(body, "NewFolder", "Menu/Folders/NewFolder", Style::lilac, inner - newWidth, y, {newWidth, 48.0f});
    make.base->onClick.Add([&browser] { browser.Button_NewFolder(); });
    const float by = y + 48.0f + Style::padding;
    // Three buttons and two gaps fill the inner width, so the last one, starting at twice width
    // plus gap, ends flush with the list above.
    const float bw = (inner - 2.0f * Style::gap) / 3.0f;
    Button up = PlaceButton(body, "Up", "Menu/Folders/Up", Style::paperShade, 0.0f, by, {bw, Style::buttonHeight});
    up.base->onClick.Add([&browser] { browser.Button_Up(); });
    Button cancel = PlaceButton(body, "Cancel", "Menu/Folders/Cancel", Style::paperShade, bw + Style::gap, by,
                                {bw, Style::buttonHeight});
    cancel.base->onClick.Add([&browser] { browser.Button_Cancel(); });
    Button choose = PlaceButton(body, "Choose", "Menu/Folders/Choose", Style::coral, 2.0f * (bw + Style::gap), by,
                                {bw, Style::buttonHeight});
    choose.base->onClick.Add([&browser] { browser.Button_Choose(); });
    browser.message = &PanelToast(window, "Message");
    return browser;
}

// ---- Credits ----

// A centred card never taller than its parent leaves room for, so a short window shows it whole.
class HeightCap : public engine::Component {
public:
    HeightCap() = default;
    // The connection is left out on purpose of copying: it is bound to the original's this. A copy
    // makes its own when it is enabled.
    HeightCap(const HeightCap& other) : Component(other), height(other.height), margin(other.margin) {}
    // The wanted height, and the space to keep free above and below. Both are read again on each
    // fit, so a change shows at the next one.
    float height = 0.0f;
    float margin = 0.0f;

protected:
    // Subscribes to the parent's size and then fits once at once, which also catches up with
    // changes that came while the component was disabled. Without a parent RectTransform there is
    // no subscription, only the single fit.
    void OnEnable() override {
        engine::Transform* parent = transform().parent();
        auto* parentRt = parent ? parent->gameObject().GetComponent<engine::ui::RectTransform>() : nullptr;
        if (parentRt) parentChanged = parentRt->onDimensionsChanged.AddScoped([this] { Fit(); });
        Fit();
    }
    void OnDisable() override { parentChanged.Disconnect(); }

private:
    // With a height of 540 and a margin of 24, a parent 720 high leaves 672 and the card keeps
    // 540; at 500 it shrinks to 452; at 30 the room is negative and the height stops at 0. The
    // size delta equals the real height only while the vertical anchors coincide, as they do for
    // the centred credits card.
    void Fit() {
        engine::ui::RectTransform* rt = GetComponent<engine::ui::RectTransform>();
        if (!rt) return;
        const float room = rt->ParentRect().height - 2.0f * margin;
        rt->SetSizeDelta({rt->sizeDelta().x, std::max(std::min(height, room), 0.0f)});
    }
    engine::ScopedConnection parentChanged;
};

// Only the list between title and Close button gives way when HeightCap shortens the card: the
// title hangs from the top, the button from the bottom, and the viewport stretches between them.
CreditsMenu& MakeCredits(engine::GameObject& overlays, SideMenu& sideMenu) {
    const glm::vec2 size(640.0f, 540.0f);
    engine::GameObject& o = Anchored(overlays, "Credits", glm::vec2(0.5f), size);
    HeightCap& cap = o.AddComponent<HeightCap>();
    cap.height = size.y;
    cap.margin = Style::margin;
    o.AddComponent<engine::ui::CanvasGroup>().alpha = 0.0f;
    CreditsMenu& credits = o.AddComponent<CreditsMenu>();
    credits.sideMenu = &sideMenu;
    Rounded(o, Style::paper, Style::radiusLarge, Style::shadow);
    Label(At(o, "Title", Style::margin, Style::margin, {size.x - 2.0f * Style::margin, 40.0f}), "Text",
          "Menu/Credits/Title", Style::titleSize, Style::ink, TextAnchor::MiddleCenter, true);
    // The lower inset clears the Close button and a gap. The upper one clears the title, 40 high,
    // and leaves 12 below it.
    engine::GameObject& viewport =
        Stretched(o, "List", {Style::margin, Style::margin + Style::buttonHeight + Style::gap},
                  {Style::margin, Style::margin + 52.0f});
    viewport.AddComponent<engine::ui::RectMask2D>();
    const float inner = size.x - 2.0f * Style::margin;
    engine::GameObject& content = Anchored(viewport, "Lines", {0.5f, 1.0f}, {inner, 400.0f});
    content.AddComponent<engine::ui::Image>().SetColor(glm::vec4(0.0f));
    credits.scrollRect = &content.AddComponent<BetterScrollRect>();
    engine::ui::VerticalLayoutGroup& layout = content.AddComponent<engine::ui::VerticalLayoutGroup>();
    layout.spacing = 6.0f;
    layout.padding = {0.0f, 0.0f, 8.0f, 8.0f};
    layout.childForceExpandHeight = false;
    layout.childControlWidth = true;
    // The content's height follows from its lines: the eight lines add up to 262, the seven
    // spacings of 6 to 42 and the paddings to 16, which gives 320 in place of the initial 400.
    engine::ui::ContentSizeFitter& fit = content.AddComponent<engine::ui::ContentSizeFitter>();
    fit.verticalFit = engine::ui::ContentSizeFitter::FitMode::PreferredSize;
    // Adds one line to the column, in call order, with a fixed height that does not follow the
    // text; longer text needs a larger height passed in. Terms go through Localize, other text is
    // set directly. The returned pointer matters for the lines that start empty and are filled
    // through the credits' fields.
    auto line = [&](const char* name, const std::string& text, float fontSize, const glm::vec4& color, bool term,
                    float height) {
        engine::GameObject& l = Anchored(content, name, {0.5f, 1.0f}, {inner, height});
        engine::ui::LayoutElement& e = l.AddComponent<engine::ui::LayoutElement>();
        e.preferredHeightValue = height;
        engine::ui::Text& t = l.AddComponent<engine::ui::Text>();
        t.SetFontSize(fontSize);
        t.SetColor(color);
        t.SetAlignment(TextAnchor::MiddleCenter);
        t.raycastTarget = false;
        if (term) l.AddComponent<engine::loc::Localize>().SetTerm(text);
        else t.SetText(text);
        return &t;
    };
    line("Heading", "Menu/Credits/Program", Style::bodySize, Style::seaDeep, true, 34.0f);
    credits.firstNamesText = line("Line", "", Style::smallSize, Style::ink, false, 48.0f);  // two lines
    line("Gap", "", Style::smallSize, Style::ink, false, 18.0f);
    line("Heading", "Menu/Credits/Libraries", Style::bodySize, Style::seaDeep, true, 34.0f);
    // The line under the libraries heading; specialThanksText below is the one under the font
    // heading.
    credits.corvaneText = line("Line", "", Style::smallSize, Style::ink, false, 28.0f);
    line("Gap", "", Style::smallSize, Style::ink, false, 18.0f);
    line("Heading", "Menu/Credits/Font", Style::bodySize, Style::seaDeep, true, 34.0f);
    credits.specialThanksText = line("Line", "", Style::smallSize, Style::ink, false, 48.0f);  // two lines
    Button close =
        MakeButton(o, "Close", "Menu/Credits/Close", Style::coral, {Style::buttonWidth, Style::buttonHeight}, true);
    // Placed by the bottom centre and not through PlaceButton, whose upper-left placing would push
    // the button out of a shortened card.
    RectOf(*close.object).SetAnchors({0.5f, 0.0f}, {0.5f, 0.0f});
    RectOf(*close.object).SetPivot({0.5f, 0.0f});
    RectOf(*close.object).SetAnchoredPosition({0.0f, Style::margin});
    close.base->onClick.Add([&credits] { credits.Close(); });
    return credits;
}

}  // namespace

// The root gets the menu and two of the toasts, frameParent the screenshot frame, and overlays the
// folder browser and the credits. The root must not have a RectTransform yet, as one is added
// without a check. Everything returned points into these trees and is valid only as long as they
// are.
SidePanels MakeSidePanels(engine::GameObject& root, engine::GameObject& frameParent, engine::GameObject& overlays,
                          Audio::ClipBank& clips) {
    SidePanels panels;
    root.AddComponent<engine::ui::RectTransform>().Stretch();
    root.AddComponent<engine::ui::CanvasGroup>();
    SideMenu& menu = root.AddComponent<SideMenu>();
    panels.sideMenu = &menu;
    // Each plays on the move its field's name does not say.
    menu.closeClip = clips.Get(Clips::uiPanelOpen);
    menu.openClip = clips.Get(Clips::uiPanelClose);

    // The panel slides from beyond the right edge; its pivot is its right edge.
    engine::GameObject& side = engine::GameObject::Create("Side", &root.transform());
    engine::ui::RectTransform& sideRt = side.AddComponent<engine::ui::RectTransform>();
    // The panel hangs from the middle of the root's width and stretches over its height less the
    // margins. With a root 1280 wide, an x of 640 puts its right edge on the screen's edge, and
    // 1020 moves its 380 units just out of view.
    sideRt.SetAnchors({0.5f, 0.0f}, {0.5f, 1.0f});
    sideRt.SetPivot({1.0f, 0.5f});
    sideRt.SetSizeDelta({kPanelWidth, -2.0f * Style::margin});
    menu.sideTransform = &sideRt;

    // The tab, left of the panel's top: it stays on screen while the panel is away.
    const float tab = 64.0f;
    engine::GameObject& tabObject = At(side, "Tab", -tab - Style::gap, Style::padding, {tab, tab});
    // Centred, so the icons' rest is local y 0 and the gamepad mode slides them up from there.
    RectOf(tabObject).SetPivot(glm::vec2(0.5f));
    // Moving the pivot to the centre would shift the tab, so the position is given again for the
    // centre: half of 64 is 32, and the left edge stays at -64 minus the gap.
    RectOf(tabObject).SetAnchoredPosition({-tab * 0.5f - Style::gap, -tab * 0.5f - Style::padding});
    menu.tabCanvasGroup = &tabObject.AddComponent<engine::ui::CanvasGroup>();
    // The disc and its icons slide away together in gamepad mode, where Start opens the menu.
    engine::GameObject& trim = Anchored(tabObject, "Trim", glm::vec2(0.5f), glm::vec2(tab));
    menu.trimAndIconContainer = &trim.transform();
    engine::GameObject& notch = Stretched(trim, "Notch");
    engine::ui::RectTransform& notchRt = RectOf(notch);
    // Replaces the stretching by a fixed width measured from the left edge. With the pivot on that
    // edge, a change of width through iconNotch grows the shape to the right only. At the starting
    // width the radius of half the tab makes it a disc.
    notchRt.SetAnchors({0.0f, 0.0f}, {0.0f, 1.0f});
    notchRt.SetPivot({0.0f, 0.5f});
    notchRt.SetSizeDelta({tab, 0.0f});
    Rounded(notch, Style::paper, tab * 0.5f, Style::shadow);
    menu.iconNotch = &notchRt;
    BaseButton& tabButton = notch.AddComponent<BaseButton>();
    notch.AddComponent<StandardButton>();
    tabButton.onClick.Add([&menu] { menu.Button_SideButton(); });
    menu.sideButtonOpen = &IconImage(trim, "Close", Icon::Plus, Style::iconSize, Style::ink);
    menu.sideButtonClose = &IconImage(trim, "Open", Icon::Menu, Style::iconSize, Style::ink);

    // A drawer: its right side runs past the screen's edge, so only its left corners are round.
    engine::GameObject& contents = Stretched(side, "Contents", glm::vec2(0.0f), {-Style::radiusLarge, 0.0f});
    menu.sideCanvasGroup = &contents.AddComponent<engine::ui::CanvasGroup>();
    Rounded(contents, Style::paper, Style::radiusLarge, Style::shadow);
    // The right inset takes back the overhang of the drawer, so the visible padding is equal on
    // both sides and the width comes to kPanelWidth less two paddings, which is kInner.
    engine::GameObject& viewport = Stretched(contents, "Viewport", glm::vec2(Style::padding),
                                             {Style::padding + Style::radiusLarge, Style::padding});
    viewport.AddComponent<engine::ui::RectMask2D>();

    // What the menu holds, top down.
    float y = 0.0f;
    engine::GameObject& content = Anchored(viewport, "Content", {0.5f, 1.0f}, {kInner, 0.0f});
    content.AddComponent<engine::ui::Image>().SetColor(glm::vec4(0.0f));
    BetterScrollRect& scroll = content.AddComponent<BetterScrollRect>();
    // The top of the list is 1. Target and current value are set together, so the menu starts
    // there without gliding to it.
    scroll.normPosTarget.y = scroll.normPosCurrent.y = 1.0f;
    SideMenuNavigator& navigator = content.AddComponent<SideMenuNavigator>();
    navigator.scrollRect = &scroll;
    menu.navigator = &navigator;
    panels.navigator = &navigator;

    // The program's name, and the signed-in player's at the other end of the line.
    const float header = 36.0f;
    Label(At(content, "Title", 0.0f, y, {kInner, header}), "Text", "Kestrow", Style::titleSize, Style::ink,
          TextAnchor::MiddleLeft);
    Username& user = content.AddComponent<Username>();
    user.sideMenu = &menu;
    user.userNameText = &Label(At(content, "User", 0.0f, y, {kInner, header}), "Text", "", Style::smallSize,
                               Style::inkSoft, TextAnchor::MiddleRight);
    y += header + Style::gap;

    const float half = (kInner - Style::gap) / 2.0f;
    const glm::vec2 halfSize(half, kRow);
    TextSaveButtons& textSave = content.AddComponent<TextSaveButtons>();
    panels.textSave = &textSave;
    Button newBuild = PlaceButton(content, "New", "Menu/Side/New", Style::mint, 0.0f, y, halfSize);
    newBuild.base->onClick.Add([&menu] { menu.Button_New(); });
    Button load = PlaceButton(content, "Saves", "Menu/Side/Saves", Style::sand, half + Style::gap, y, halfSize);
    load.base->onClick.Add([&menu] { menu.Button_Load(); });
    y += kRow + Style::gap;
    Button copy = PlaceButton(content, "Copy", "Menu/Side/Copy", Style::paperShade, 0.0f, y, halfSize);
    copy.base->onClick.Add([&textSave] { textSave.Button_CopyToClipboard(); });
    Button paste = PlaceButton(content, "Paste", "Menu/Side/Paste", Style::paperShade, half + Style::gap, y, halfSize);
    // The Button structure is a local, so the lambda takes a copy of the pointer in it; a
    // reference to paste would dangle once this function returns.
    BaseButton* pasteBase = paste.base;
    paste.base->onClick.Add([&textSave, pasteBase] { textSave.Button_LoadFromClipboard(*pasteBase); });
    y += kRow + kSection;

    SectionLabel(content, "SunLabel", y, "Menu/Side/Sun");
    y += kLabel;
    SunButton& sun = MakeSunPad(content, y, clips);
    // The sun pad's gamepad mode also needs the panel itself, which MakeSunPad does not receive,
    // so the link is completed here.
    sun.GetComponent<SunButtonGamepad>()->sideMenuTransform = &side.transform();
    panels.sun = &sun;
    // The first three terms repeat the height of the area built by MakeSunPad, then comes the
    // space to the next section. A change to the arrangement there has to be made here too.
    y += kPadHeight + Style::gap + kStrip + kSection;

    SectionLabel(content, "ShadingLabel", y, "Menu/Side/Shading");
    y += kLabel;
    panels.shading = &MakeShading(content, y);
    y += kField + kSection;

    SectionLabel(content, "ScreenshotLabel", y, "Menu/Side/Screenshot");
    y += kLabel;
    // The frame, the folder browser and the toast come before the screenshot panel because it
    // stores pointers to all three. The toast is a child of the root and not of the content, so
    // the viewport neither clips nor scrolls it.
    const FrameParts frame = MakeFrame(frameParent);
    frame.frame->sideMenu = &menu;
    panels.folders = &MakeFolderBrowser(overlays);
    SimpleMessage& shotMessage = PanelToast(root, "ScreenshotMessage");
    panels.screenshots = &MakeScreenshotPanel(content, y, frame, *panels.folders, shotMessage);
    panels.screenshots->sideMenu = &menu;
    panels.screenshots->GetComponent<ScreenshotSwitch>()->sideMenu = &menu;
    y += ScreenshotPanelHeight() + kSection;

    // The other pages in a row of three smaller buttons; the export and hold to quit under them.
    panels.credits = &MakeCredits(overlays, menu);
    const float third = (kInner - 2.0f * Style::gap) / 3.0f;
    // Captures y by reference, so each call uses the depth of that moment: the first three share a
    // row, and the export button lands on the next one because y has been advanced in between.
    auto small = [&](const char* name, const char* term, float x, float height) {
        Button b = PlaceButton(content, name, term, Style::paperShade, x, y, {third, height});
        b.label->SetFontSize(Style::smallSize);
        return b;
    };
    small("Settings", "Menu/Side/Settings", 0.0f, kField).base->onClick.Add([&menu] { menu.Button_Settings(); });
    small("Controls", "Menu/Side/Controls", third + Style::gap, kField).base->onClick.Add([&menu] {
        menu.Button_Controls();
    });
    // A copy of the pointer for the lambda. Panels is returned by value, so a reference into this
    // local structure must not be kept by a callback.
    CreditsMenu* creditsMenu = panels.credits;
    small("Credits", "Menu/Side/Credits", 2.0f * (third + Style::gap), kField).base->onClick.Add([creditsMenu] {
        creditsMenu->Open();
    });
    y += kField + Style::gap;
    Button obj = small("ExportObj", "Menu/Side/ExportObj", 0.0f, kRow);
    obj.base->onClick.Add([&menu] { menu.Button_ExportObj(); });
    menu.exportButton = obj.object->GetComponent<DisableableButton>();
    Button quit = PlaceButton(content, "Quit", "Menu/Side/Quit", Style::coral, third + Style::gap, y,
                              {kInner - third - Style::gap, kRow});
    // Quitting is bound to the filled bar and not to the click, so a short press does not reach
    // Button_Quit_Full.
    ProgressBarButton& hold = quit.object->AddComponent<ProgressBarButton>();
    hold.holdTime = 1.5f;
    engine::GameObject& bar = Stretched(*quit.object, "Bar");
    hold.bar = &Rounded(bar, glm::vec4(1.0f, 1.0f, 1.0f, 0.45f), Style::radiusSmall, 0.0f);
    // The bar lies over the whole button and would otherwise take the very press it is measuring.
    hold.bar->raycastTarget = false;
    hold.baseButton = quit.base;
    BaseButton* quitBase = quit.base;
    hold.onFull.Add([&menu, quitBase] { menu.Button_Quit_Full(*quitBase); });
    y += kRow;

    // Known only now that every row is placed: the fixed heights come to 588, plus six gaps.
    // Without this the content would keep its height of 0 and the scroll view would have no extent
    // to work with. The last row adds no space after it.
    RectOf(content).SetSizeDelta({kInner, y});
    // The messages of the menu's buttons, over its lower part.
    textSave.copyMessage = textSave.loadMessage = menu.newSaveGameMessage = &PanelToast(root, "SideMessage");
    return panels;
}

// Builds the logo in a row of tiles and the two sound sources of the loading screen. An object
// that already has a RectTransform keeps it as it is; otherwise it is stretched over its parent.
// The pointer passes through all of it.
LoadingUi& MakeLoadingUi(engine::GameObject& o, Audio::ClipBank& clips, bool animate) {
    if (!o.GetComponent<engine::ui::RectTransform>()) o.AddComponent<engine::ui::RectTransform>().Stretch();
    o.AddComponent<engine::ui::CanvasGroup>().blocksRaycasts = false;
    LoadingUi& loading = o.AddComponent<LoadingUi>();
    loading.animate = animate;
    engine::AudioSource& blip = o.AddComponent<engine::AudioSource>();
    blip.clip = clips.Get(Clips::uiLoadingBlip);
    blip.bus = engine::AudioBus::Interface;
    // The second sound source gets an object of its own, so that each object carries a single
    // AudioSource and the two can have different clips and volumes.
    engine::GameObject& juice = engine::GameObject::Create("Juice", &o.transform());
    engine::AudioSource& sparkle = juice.AddComponent<engine::AudioSource>();
    sparkle.clip = clips.Get(Clips::uiLoadingSparkle);
    sparkle.bus = engine::AudioBus::Interface;
    sparkle.volume = 0.5f;
    loading.audioSource = &blip;
    loading.audioJuiceSource = &sparkle;

    static constexpr const char* kLetters = "KESTROW";
    const float tile = 76.0f, gap = 10.0f, end = 24.0f;
    // Must equal the number of letters in kLetters: a smaller value drops letters, and a larger
    // one reads beyond the string's end.
    const int n = 7;
    // Two ends of 24, seven tiles of 76 and six gaps of 10 make 640.
    const float width = 2.0f * end + n * tile + (n - 1) * gap;
    engine::GameObject& row = Anchored(o, "Logo", glm::vec2(0.5f), {width, tile});
    loading.logoContainer = &row.transform();
    // Placed from the row's middle: the row is widened to the screen and the logo stays centred.
    auto part = [&](const char* name, float x, float w) -> engine::GameObject& {
        return Anchored(row, name, glm::vec2(0.5f), {w, tile}, {x + 0.5f * w - 0.5f * width, 0.0f});
    };
    // An empty part that takes up the margin before the first tile, as End does after the last.
    // Creation order makes them the first and last children of the row.
    part("Start", 0.0f, end);
    for (int i = 0; i < n; i++) {
        engine::GameObject& t = part("Tile", end + static_cast<float>(i) * (tile + gap), tile);
        // A tile starts opaque: its grey level is set to invisibleValue, while alpha stays at 1.
        Rounded(t, glm::vec4(LoadingUi::invisibleValue, LoadingUi::invisibleValue, LoadingUi::invisibleValue, 1.0f),
                18.0f, 0.0f)
            .raycastTarget = false;
        Label(t, "Letter", std::string(1, kLetters[i]), 40.0f,
              glm::vec4(Style::inkOnDark.r, Style::inkOnDark.g, Style::inkOnDark.b, 0.92f), TextAnchor::MiddleCenter);
    }
    part("End", width - end, end);
    return loading;
}

}  // namespace Kestrow::Ui::PanelLayouts
