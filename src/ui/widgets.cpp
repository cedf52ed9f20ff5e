/*
 * Builds the interface's widgets as small trees of game objects and wires their components to each
 * other through raw pointers. Stretched and Anchored create a child with its rectangle, Rounded,
 * Label and IconImage put graphics on such objects, and the larger builders combine these. The
 * buttons form a chain: MakeHoldButton extends the result of MakeIconButton, which extends that of
 * MakeButton, so a change in MakeButton reaches the others and the dialog's two buttons. No state
 * is kept here. Creation order matters, because later siblings lie over earlier ones, and parts
 * that are only decoration give up raycasts so that the pointer reaches the control below.
 */
#include "ui/widgets.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/loc/localization.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/navigation.h"
#include "ui/screen_services.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"

namespace Kestrow::Ui::Widgets {

// Both insets count inward, so the maximum one is negated before it becomes a corner offset:
// insets of 10 and 10 pass 10 and -10. Negative insets let the child grow past its parent, which
// FocusRing relies on.
engine::GameObject& Stretched(engine::GameObject& parent, const char* name, glm::vec2 insetMin, glm::vec2 insetMax) {
    engine::GameObject& o = engine::GameObject::Create(name, &parent.transform());
    o.AddComponent<engine::ui::RectTransform>().Stretch(insetMin, -insetMax);
    return o;
}

engine::GameObject& Anchored(engine::GameObject& parent, const char* name, glm::vec2 anchor, glm::vec2 size,
                             glm::vec2 position) {
    engine::GameObject& o = engine::GameObject::Create(name, &parent.transform());
    engine::ui::RectTransform& rt = o.AddComponent<engine::ui::RectTransform>();
    // Both anchors coincide, so the size delta is the full size and does not follow the parent's.
    // The pivot takes the same fraction, so position is measured between matching points: with
    // anchor (0.5, 1) and position (0, -20) the child's top edge lies 20 below the parent's top
    // edge.
    rt.SetAnchors(anchor, anchor);
    rt.SetPivot(anchor);
    rt.SetSizeDelta(size);
    rt.SetAnchoredPosition(position);
    return o;
}

// Adds its components to an object that already exists, so call it once per object. The image's
// raycast setting is left alone; callers that use the shape as decoration switch it off on the
// returned image.
CornerImage& Rounded(engine::GameObject& object, const glm::vec4& color, float radius, float shadow) {
    CornerImage& image = object.AddComponent<CornerImage>();
    image.SetSprite(InterfaceSprites::Get().corner);
    // The radius is not stored as such: it is converted to the inner size that the corner sprite
    // needs, so a later change of radius has to go through the same conversion.
    image.innerSize = InterfaceSprites::InnerSizeForRadius(radius);
    image.SetColor(color);
    DistanceFieldSettings& df = object.AddComponent<DistanceFieldSettings>();
    df.SetShadow(shadow);
    return image;
}

// The text sits on a child stretched over the parent, so the alignment works within the parent's
// whole box and the parent can carry its own graphic.
engine::ui::Text& Label(engine::GameObject& parent, const char* name, const std::string& text, float size,
                        const glm::vec4& color, engine::ui::TextAnchor alignment, bool isTerm) {
    engine::GameObject& o = Stretched(parent, name);
    engine::ui::Text& label = o.AddComponent<engine::ui::Text>();
    label.SetFontSize(size);
    label.SetColor(color);
    label.SetAlignment(alignment);
    // The label lies over its button or card; as a raycast target it would take the pointer in
    // their place.
    label.raycastTarget = false;
    // A term goes to the Localize component alone and the label's own text is not set here; a
    // literal is written once and has no Localize to replace it.
    if (isTerm) o.AddComponent<engine::loc::Localize>().SetTerm(text);
    else label.SetText(text);
    return label;
}

// Always centred in the parent at first; MakeIconButton and MakeNotice move it afterwards through
// its rectangle.
engine::ui::Image& IconImage(engine::GameObject& parent, const char* name, Icon icon, float size,
                             const glm::vec4& color) {
    engine::GameObject& o = Anchored(parent, name, glm::vec2(0.5f), glm::vec2(size));
    engine::ui::Image& image = o.AddComponent<engine::ui::Image>();
    image.SetSprite(InterfaceSprites::Get().icon(icon));
    // This is a plain Image, not a CornerImage, so the distance-field material that goes with the
    // settings added below is assigned by hand.
    image.SetMaterial(engine::ui::Graphic::DistanceFieldMaterial());
    image.SetColor(color);
    image.raycastTarget = false;
    o.AddComponent<DistanceFieldSettings>().SetShadow(0.0f);
    return image;
}

CornerImage& FocusRing(engine::GameObject& button, NavigableButton& navigable, float radius) {
    // Just outside the button's edge, over it: the selection reads at a glance on any colour.
    const float out = 5.0f;
    // Negative insets push the ring out by 5 on each side: a 200 by 60 button gets a 210 by 70
    // ring.
    engine::GameObject& o = Stretched(button, "Focus", glm::vec2(-out), glm::vec2(-out));
    CornerImage& ring = o.AddComponent<CornerImage>();
    ring.SetSprite(InterfaceSprites::Get().ring);
    // The radius grows by the same amount as the rectangle, which keeps the ring's corners
    // concentric with the button's. With a button radius of 12 the ring uses 17.
    ring.innerSize = InterfaceSprites::InnerSizeForRadius(radius + out);
    ring.SetColor(Style::seaDeep);
    ring.raycastTarget = false;
    o.AddComponent<DistanceFieldSettings>().SetShadow(0.0f);
    // The highlight component sits on the button and only points at the ring, since the ring's own
    // object is switched off below.
    SelectionHighlight& highlight = button.AddComponent<SelectionHighlight>();
    highlight.button = &navigable;
    highlight.graphic = &ring;
    o.SetActive(false);  // until the hub's set-up binds it
    return ring;
}

// Puts background, behaviour components and label on one centred object and returns pointers to
// them. The icon and hold fields stay null here; MakeIconButton and MakeHoldButton fill them in.
Button MakeButton(engine::GameObject& parent, const char* name, const std::string& text, const glm::vec4& color,
                  glm::vec2 size, bool isTerm) {
    Button b;
    engine::GameObject& o = Anchored(parent, name, glm::vec2(0.5f), size);
    b.object = &o;
    b.background = &Rounded(o, color, Style::radiusSmall, Style::shadow);
    b.label = &Label(o, "Label", text, Style::buttonSize, Style::ink, engine::ui::TextAnchor::MiddleCenter, isTerm);
    b.base = &o.AddComponent<BaseButton>();
    o.AddComponent<StandardButton>();
    // The disabled look needs to know which graphics to grey. Only background and label exist at
    // this point, so MakeIconButton adds its icon to the same component later.
    DisableableButton& greys = o.AddComponent<DisableableButton>();
    greys.background = b.background;
    greys.text = b.label;
    b.navigable = &o.AddComponent<NavigableButton>();
    // The gamepad side refers to the same BaseButton as the pointer side, so set this before the
    // navigable is handed to the focus ring or a menu navigator.
    b.navigable->baseButton = b.base;
    FocusRing(o, *b.navigable, Style::radiusSmall);
    return b;
}

Button MakeIconButton(engine::GameObject& parent, const char* name, Icon icon, const std::string& text,
                      const glm::vec4& color, glm::vec2 size, bool isTerm) {
    // Starts from the finished pill and rearranges it: the icon is added at the left edge and the
    // centred label becomes a left-aligned one beside it.
    Button b = MakeButton(parent, name, text, color, size, isTerm);
    const float inset = Style::padding;
    b.icon = &IconImage(*b.object, "Icon", icon, Style::iconSize, Style::ink);
    engine::ui::RectTransform& iconRect = b.icon->rectTransform();
    // Only the anchors move to the left edge; the pivot stays at the icon's centre, as Anchored
    // set it. The x position below therefore includes half the icon: with a padding of 12 and an
    // icon of 32 the centre is at 28 and the icon covers 12 to 44.
    iconRect.SetAnchors({0.0f, 0.5f}, {0.0f, 0.5f});
    iconRect.SetAnchoredPosition({inset + 0.5f * Style::iconSize, 0.0f});
    // Replaces the full stretch from Label. The left offset is the icon's right edge plus the gap
    // and 4 more, so a long text starts clear of the icon; the right side keeps the plain padding.
    b.label->rectTransform().Stretch({inset + Style::iconSize + Style::gap + 4.0f, 0.0f}, {-inset, 0.0f});
    b.label->SetAlignment(engine::ui::TextAnchor::MiddleLeft);
    // Button has no field for this component, so it is looked up on the object. It takes the
    // icon's distance-field settings, not its image.
    if (DisableableButton* greys = b.object->GetComponent<DisableableButton>()) {
        greys->icon = b.icon->GetComponent<DistanceFieldSettings>();
    }
    return b;
}

Button MakeHoldButton(engine::GameObject& parent, const char* name, Icon icon, const std::string& text,
                      const glm::vec4& color, const glm::vec4& accent, glm::vec2 size, float holdTime, bool isTerm) {
    Button b = MakeIconButton(parent, name, icon, text, color, size, isTerm);
    // The bar fills the pill from the left, under the icon and the label.
    engine::GameObject& fill = Stretched(*b.object, "Hold");
    // The fill is created after label, focus ring and icon and would cover them; moving it to the
    // first place among the siblings puts it beneath.
    fill.transform().SetSiblingIndex(0);
    // Same radius as the button's background, so the full bar matches the pill's outline. It has
    // no shadow of its own.
    CornerImage& bar = Rounded(fill, accent, Style::radiusSmall, 0.0f);
    bar.raycastTarget = false;
    // The bar starts empty; ProgressBarButton gets it through the pointer set below, together with
    // the hold time, which is passed on unchecked.
    bar.SetProgress(0.0f);
    ProgressBarButton& hold = b.object->AddComponent<ProgressBarButton>();
    hold.bar = &bar;
    hold.holdTime = holdTime;
    b.hold = &hold;
    return b;
}

SliderParts MakeSlider(engine::GameObject& parent, const char* name, glm::vec2 size, const glm::vec4& accent) {
    SliderParts parts;
    engine::GameObject& o = Anchored(parent, name, glm::vec2(0.5f), size);
    // A transparent body over the whole height takes the pointer; the track is a thin pill in it.
    o.AddComponent<engine::ui::Image>().SetColor(glm::vec4(0.0f));
    // The track takes 40% of the height but at most 16. A height of 30 gives a thickness of 12 and
    // a radius of 6; a height of 60 would give 24 and is cut to 16, radius 8. The equal insets
    // below centre it: (30 - 12) / 2 = 9 above and below.
    const float thickness = std::min(size.y * 0.4f, 16.0f), radius = thickness * 0.5f;
    engine::GameObject& track = Stretched(o, "Track", glm::vec2(0.0f, (size.y - thickness) * 0.5f),
                                          glm::vec2(0.0f, (size.y - thickness) * 0.5f));
    Slider& slider = o.AddComponent<Slider>();
    // The track, not the taller body, is the container, so the anchor fractions of both halves and
    // the handle refer to the track's width.
    slider.sliderContainer = track.GetComponent<engine::ui::RectTransform>();
    engine::GameObject& left = Stretched(track, "Filled");
    parts.filled = &Rounded(left, accent, radius, 0.0f);
    parts.filled->raycastTarget = false;
    engine::GameObject& right = Stretched(track, "Rest");
    // The rest of the track is not part of SliderParts; the slider reaches it only through
    // sliderBackground1.
    Rounded(right, Style::paperShade, radius, 0.0f).raycastTarget = false;
    slider.sliderBackground0 = left.GetComponent<engine::ui::RectTransform>();
    slider.sliderBackground1 = right.GetComponent<engine::ui::RectTransform>();
    // The halves meet under the handle's middle: each runs from its end to the anchor fraction.
    slider.sliderBackground0->SetAnchors({0.0f, 0.0f}, {0.5f, 1.0f});
    slider.sliderBackground1->SetAnchors({0.5f, 0.0f}, {1.0f, 1.0f});
    // A square as high as the whole slider, so it stands out over the thin track that is its
    // parent. Half the side as corner radius makes it a circle.
    engine::GameObject& handle = Anchored(track, "Handle", glm::vec2(0.5f), glm::vec2(size.y));
    parts.handle = &Rounded(handle, Style::paper, size.y * 0.5f, Style::shadow);
    // Handle and halves ignore the pointer, so a press on them still lands on the body, where the
    // Slider component is.
    parts.handle->raycastTarget = false;
    slider.sliderHandle = handle.GetComponent<engine::ui::RectTransform>();
    parts.slider = &slider;
    return parts;
}

DialogWindow& MakeDialogTemplate(engine::GameObject& parent) {
    engine::GameObject& window = Stretched(parent, "DialogWindow");
    window.AddComponent<engine::ui::CanvasGroup>();
    DialogWindow& dialog = window.AddComponent<DialogWindow>();

    // Clicking beside the card cancels; the area itself is invisible.
    engine::GameObject& cancel = Stretched(window, "Cancel");
    cancel.AddComponent<engine::ui::Image>().SetColor(glm::vec4(0.0f));
    // Created before the card, so the card and its buttons lie above this area.
    dialog.cancelClicker = &cancel.AddComponent<BaseButton>();

    // The rows below are placed by hand, so the height must hold them: margin + 48 + gap + 72 from
    // the top, and margin + button height from the bottom.
    const float width = 600.0f, height = 264.0f;
    engine::GameObject& card = Anchored(window, "Card", glm::vec2(0.5f), glm::vec2(width, height));
    Rounded(card, Style::paper, Style::radiusLarge, Style::shadow);
    engine::GameObject& title = Anchored(card, "Title", glm::vec2(0.5f, 1.0f),
                                         glm::vec2(width - 2 * Style::margin, 48.0f), glm::vec2(0.0f, -Style::margin));
    dialog.titleText = &Label(title, "Text", "", Style::titleSize, Style::ink, engine::ui::TextAnchor::MiddleCenter);
    // The offset repeats the title's height of 48, so both numbers have to change together.
    engine::GameObject& description =
        Anchored(card, "Description", glm::vec2(0.5f, 1.0f), glm::vec2(width - 2 * Style::margin, 72.0f),
                 glm::vec2(0.0f, -Style::margin - 48.0f - Style::gap));
    dialog.descriptionText =
        &Label(description, "Text", "", Style::bodySize, Style::inkSoft, engine::ui::TextAnchor::UpperCenter);

    engine::GameObject& row =
        Anchored(card, "Buttons", glm::vec2(0.5f, 0.0f), glm::vec2(width - 2 * Style::margin, Style::buttonHeight),
                 glm::vec2(0.0f, Style::margin));
    dialog.buttonsGO = &row;
    engine::ui::HorizontalLayoutGroup& layout = row.AddComponent<engine::ui::HorizontalLayoutGroup>();
    layout.spacing = Style::padding;
    layout.childAlignment = engine::ui::TextAnchor::MiddleCenter;
    // Without forced expansion the buttons keep their own size and stay together in the centre,
    // separated by the spacing.
    layout.childForceExpandWidth = false;
    layout.childForceExpandHeight = false;
    const glm::vec2 buttonSize(Style::buttonWidth, Style::buttonHeight);
    Button no = MakeButton(row, "Negative", "", Style::paperShade, buttonSize);
    Button yes = MakeButton(row, "Affirmative", "", Style::coral, buttonSize);
    dialog.negativeButton = no.base;
    dialog.negativeButtonText = no.label;
    dialog.affirmativeButton = yes.base;
    dialog.affirmativeButtonText = yes.label;

    // With a gamepad the two buttons are a row to move along; cancel closes the window.
    GenericMenuNavigator& nav = window.AddComponent<GenericMenuNavigator>();
    nav.mode = GenericMenuNavigator::Mode::Horizontal;
    // The same order as in the row, negative first, so that moving sideways with the gamepad
    // matches what is seen.
    nav.navigableButtons = {no.navigable, yes.navigable};
    return dialog;
}

// The position is an offset from the middle of the parent's bottom edge, so a positive y raises
// the toast.
SimpleMessage& MakeToast(engine::GameObject& parent, const char* name, glm::vec2 position) {
    engine::GameObject& o = Anchored(parent, name, glm::vec2(0.5f, 0.0f), glm::vec2(520.0f, 52.0f), position);
    // Set on the group, so the whole toast lets the pointer through to what it covers.
    o.AddComponent<engine::ui::CanvasGroup>().blocksRaycasts = false;
    SimpleMessage& message = o.AddComponent<SimpleMessage>();
    // Radius 26 is half the height of 52, which rounds the ends fully; change both together.
    CornerImage& background = Rounded(o, Style::messageInfo, 26.0f, Style::shadow);
    background.raycastTarget = false;
    message.backgrounds.push_back(&background);
    message.text = &Label(o, "Text", "", Style::bodySize, Style::ink, engine::ui::TextAnchor::MiddleCenter);
    return message;
}

Dim& MakeDim(engine::GameObject& parent) {
    engine::GameObject& o = Stretched(parent, "Dim");
    o.AddComponent<engine::ui::CanvasGroup>();
    // Until the hub sets it up the layer already shows what it starts as: opaque dark.
    o.AddComponent<engine::ui::Image>().SetColor(Style::darkColor);
    Dim& dim = o.AddComponent<Dim>();
    dim.dimColor = Style::dimColor;
    dim.darkColor = Style::darkColor;
    return dim;
}

// Both terms become std::string on the way into Label, so neither may be null.
GamepadXboxDialog& MakeNotice(engine::GameObject& parent, const char* name, Icon icon, const char* titleTerm,
                              const char* descriptionTerm, bool closeable) {
    engine::GameObject& o = Anchored(parent, name, glm::vec2(0.5f), glm::vec2(560.0f, 260.0f));
    o.AddComponent<engine::ui::CanvasGroup>();
    Rounded(o, Style::paper, Style::radiusLarge, Style::shadow);
    // The parts are placed around the panel's centre, whose edges are at 130 and -130: the icon
    // covers 100 to 28, the title 18 to -26 and the description -35 to -105, so they do not
    // overlap.
    IconImage(o, "Icon", icon, 72.0f, Style::seaDeep).rectTransform().SetAnchoredPosition({0.0f, 64.0f});
    engine::GameObject& title = Anchored(o, "Title", glm::vec2(0.5f), glm::vec2(500.0f, 44.0f), glm::vec2(0.0f, -4.0f));
    Label(title, "Text", titleTerm, Style::titleSize, Style::ink, engine::ui::TextAnchor::MiddleCenter, true);
    engine::GameObject& text =
        Anchored(o, "Description", glm::vec2(0.5f), glm::vec2(500.0f, 70.0f), glm::vec2(0.0f, -70.0f));
    Label(text, "Text", descriptionTerm, Style::bodySize, Style::inkSoft, engine::ui::TextAnchor::UpperCenter, true);
    GamepadXboxDialog& notice = o.AddComponent<GamepadXboxDialog>();
    notice.isCloseable = closeable;
    return notice;
}

}  // namespace Kestrow::Ui::Widgets
