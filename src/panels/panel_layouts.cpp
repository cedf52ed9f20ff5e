/*
 * Builds the object trees of the palette, the undo and redo pair and the save menu in code. Each
 * public Make function for a panel adds the panel's component, creates the children and stores
 * pointers to them in that component, which finds its parts through those pointers. Small local
 * builders supply the repeated pieces: anchor points, click areas, the card template, the slots
 * counter and the two focus layouts. The order of creation matters, because later siblings lie
 * over earlier ones and take the pointer first.
 */
#include "panels/panel_layouts.h"

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/loc/localization.h"
#include "engine/shader.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "panels/palette_menu.h"
#include "panels/save_menu.h"
#include "panels/undo_redo_buttons.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/interface_sprites.h"
#include "ui/navigation.h"
#include "ui/screen_services.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace Kestrow::Ui::Panels {

using Widgets::Anchored;
using Widgets::Stretched;

namespace {

// Only for objects that already have a RectTransform, since the result is dereferenced directly.
engine::ui::RectTransform& RectOf(engine::GameObject& o) { return *o.GetComponent<engine::ui::RectTransform>(); }

// A zero-sized point at an anchor of the parent, offset from it.
engine::ui::RectTransform& Point(engine::GameObject& parent, const char* name, glm::vec2 anchor, glm::vec2 offset) {
    // The size is zero because only the position counts: PaletteMenu reads the world position of
    // these points as the ends of its strip.
    return RectOf(Anchored(parent, name, anchor, glm::vec2(0.0f), offset));
}

// An invisible area that takes the pointer.
BaseButton& ClickArea(engine::GameObject& o, const glm::vec4& color = glm::vec4(0.0f)) {
    // The image gives the button a surface the pointer can hit, even when fully transparent; the
    // focus view's veil passes a visible colour instead.
    o.AddComponent<engine::ui::Image>().SetColor(color);
    return o.AddComponent<BaseButton>();
}

}  // namespace

// Built on the first call and then shared by all callers. Swatches differ by the uOffset each one
// carries, not by their material, so a change to this material shows on all of them.
std::shared_ptr<engine::Material> PaletteSwatchMaterial() {
    static const std::shared_ptr<engine::Material> material = [] {
        auto m = std::make_shared<engine::Material>("UI Palette Swatch", "interface");
        m->EnableKeyword("_DISTANCE_FIELD");
        m->EnableKeyword("_PALETTE");
        return m;
    }();
    return material;
}

// ---- Palette ----

PaletteMenu& MakePaletteMenu(engine::GameObject& object, std::shared_ptr<engine::AudioClip> note) {
    // A RectTransform the caller has already set up keeps its layout; only a new one is stretched
    // over the parent.
    if (!object.GetComponent<engine::ui::RectTransform>()) object.AddComponent<engine::ui::RectTransform>().Stretch();
    // PaletteMenu::OnSetup looks for this group to fade the strip with the dim; without it the
    // strip would not follow.
    object.AddComponent<engine::ui::CanvasGroup>();
    PaletteMenu& palette = object.AddComponent<PaletteMenu>();
    // One clip serves the whole row, because each picker's ModifyAudioData sets its own pitch.
    ButtonAudio_Clip& sound = object.AddComponent<ButtonAudio_Clip>();
    sound.soundType = ButtonAudio::SoundType::click;
    sound.clip = std::move(note);

    // The strip's ends: down the left edge below the undo and redo buttons on a wide screen,
    // along the bottom edge on a tall one.
    const float half = 0.5f * kPickerSize + 4.0f;
    // The strip's ends mark picker centres, so they stand in from the margin by half a picker and
    // 4 units more. A full-sized picker at an end therefore stays inside the margin.
    const float side = Style::margin + half;
    palette.verticalAnchor0 =
        &Point(object, "SideTop", {0.0f, 1.0f}, {side, -(Style::margin + kUndoRedoButton.y + Style::padding + half)});
    palette.verticalAnchor1 = &Point(object, "SideBottom", {0.0f, 0.0f}, {side, side});
    palette.horizontalAnchor0 = &Point(object, "BottomLeft", {0.0f, 0.0f}, {side, side});
    palette.horizontalAnchor1 = &Point(object, "BottomRight", {1.0f, 0.0f}, {-side, side});
    // The side pair is only the starting choice, so that OnStart has two ends to measure;
    // OnDimensionsChange picks the pair that fits the screen's shape.
    palette.t0 = palette.verticalAnchor0;
    palette.t1 = palette.verticalAnchor1;

    // One picker; the palette makes the other fourteen from it.
    engine::GameObject& pickers = Stretched(object, "Pickers");
    engine::GameObject& o = Anchored(pickers, "Picker", glm::vec2(0.5f), glm::vec2(kPickerSize));
    PalettePicker& picker = o.AddComponent<PalettePicker>();
    // Made before the swatch, so it lies behind it. When selected it grows to 1.2 while the swatch
    // shrinks to 0.8, which leaves a paper ring around the colour.
    engine::GameObject& bg = Stretched(o, "Selected");
    CornerImage& ring = Widgets::Rounded(bg, Style::paper, 12.0f, Style::shadow);
    ring.raycastTarget = false;
    picker.bg = &ring;
    engine::GameObject& fg = Stretched(o, "Swatch");
    // White on purpose: the colour comes from the palette material at the offset
    // PaletteMenu::OnStart gives each picker.
    CornerImage& swatch = Widgets::Rounded(fg, glm::vec4(1.0f), 10.0f, 0.6f);
    swatch.SetMaterial(PaletteSwatchMaterial());
    picker.fg = &swatch;
    picker.button = &o.AddComponent<BaseButton>();
    return palette;
}

// ---- Undo and redo ----

UndoRedoButtons& MakeUndoRedoButtons(engine::GameObject& parent) {
    // Room for two buttons and the gap between them, hung from the top left corner.
    const glm::vec2 size(2.0f * kUndoRedoButton.x + Style::gap, kUndoRedoButton.y);
    engine::GameObject& pair = Anchored(parent, "UndoRedo", {0.0f, 1.0f}, size, {Style::margin, -Style::margin});
    // Like the palette, the pair gives way to the menus.
    pair.AddComponent<engine::ui::CanvasGroup>();
    pair.AddComponent<DimFollower>();
    UndoRedoButtons& buttons = pair.AddComponent<UndoRedoButtons>();
    buttons.navigableButton = &pair.AddComponent<NavigableButton>();
    // Each row pairs a button's look and place with the addresses of the two fields that receive
    // it, so one loop builds both sides. The offsets run from the pair's middle: with a width of
    // 60 and a gap of 10 the centres would lie at -35 and 35, leaving 10 between the inner edges.
    const struct {
        const char* name;
        Icon icon;
        float x;
        BaseButton** button;
        engine::ui::Text** label;
    } sides[] = {
        {"Undo", Icon::Undo, -0.5f * (kUndoRedoButton.x + Style::gap), &buttons.undoButton, &buttons.undoSteps},
        {"Redo", Icon::Redo, 0.5f * (kUndoRedoButton.x + Style::gap), &buttons.redoButton, &buttons.redoSteps}};
    for (const auto& s : sides) {
        Widgets::Button b = Widgets::MakeIconButton(pair, s.name, s.icon, "-", Style::paper, kUndoRedoButton);
        RectOf(*b.object).SetAnchoredPosition({s.x, 0.0f});
        b.label->SetAlignment(engine::ui::TextAnchor::MiddleCenter);
        *s.button = b.base;
        *s.label = b.label;
    }
    return buttons;
}

// ---- Save menu ----

namespace {

// The card the menu copies for every slot: the thumbnail on a paper frame.
SaveCard& MakeCardTemplate(engine::GameObject& parent) {
    // Pivot in the middle: the gamepad cursor sits at the card's origin.
    engine::GameObject& o = Anchored(parent, "CardTemplate", glm::vec2(0.5f), kCardCell);
    SaveCard& card = o.AddComponent<SaveCard>();
    // The frame is smaller than its cell by this much on each side, so the frames of neighbouring
    // cards stay at least twice the inset apart even where the cells touch.
    const float inset = Style::unit;
    engine::GameObject& frame = Stretched(o, "Frame", glm::vec2(inset), glm::vec2(inset));
    Widgets::Rounded(frame, Style::paper, 18.0f, Style::shadow);
    engine::GameObject& picture = Stretched(frame, "Picture", glm::vec2(10.0f), glm::vec2(10.0f));
    card.image = &picture.AddComponent<engine::ui::RawImage>();
    // The picture takes no pointer hits, which leaves them to the frame and the card's button.
    card.image->raycastTarget = false;
    picture.AddComponent<DistanceFieldSettings>();
    card.baseButton = &o.AddComponent<BaseButton>();
    return card;
}

// A label of the header over the dim, with the slots-used counter beside the title.
MaxSavesCounter& MakeCounter(engine::GameObject& header) {
    engine::GameObject& o = Anchored(header, "SlotsUsed", {0.0f, 0.5f}, {260.0f, 40.0f}, {360.0f, 0.0f});
    MaxSavesCounter& counter = o.AddComponent<MaxSavesCounter>();
    // A soft shade under the line, so it reads over any town.
    engine::GameObject& shade = Stretched(o, "Shade", {1.0f, -1.0f}, {-1.0f, 1.0f});
    // The shade has the size of the line above it but lies one unit right and one down, because
    // its opposite insets cancel out: 1 on the left against -1 on the right, and the same
    // vertically.
    engine::ui::Text& below = shade.AddComponent<engine::ui::Text>();
    below.SetFontSize(Style::bodySize);
    below.SetColor(glm::vec4(0.0f, 0.0f, 0.0f, 0.35f));
    below.SetAlignment(engine::ui::TextAnchor::MiddleLeft);
    below.raycastTarget = false;
    // Shade and line are separate texts, each with its own parameters and translation, so the
    // counter has to give the numbers to both or they drift apart.
    counter.localizationParamsManagerChild = &shade.AddComponent<engine::loc::LocalizationParamsManager>();
    counter.localizeChild = &shade.AddComponent<engine::loc::Localize>();
    engine::GameObject& line = Stretched(o, "Line");
    engine::ui::Text& top = line.AddComponent<engine::ui::Text>();
    top.SetFontSize(Style::bodySize);
    top.SetColor(Style::sand);
    top.SetAlignment(engine::ui::TextAnchor::MiddleLeft);
    top.raycastTarget = false;
    counter.localizationParamsManagerTop = &line.AddComponent<engine::loc::LocalizationParamsManager>();
    counter.localizeTop = &line.AddComponent<engine::loc::Localize>();
    // The counter starts hidden and shows nothing until it is activated.
    o.SetActive(false);
    return counter;
}

// A marker at one end of the focus view's selected button, pointing at it.
engine::ui::Graphic& FocusMarker(engine::GameObject& parent, const char* name, Icon icon) {
    engine::ui::Image& image = Widgets::IconImage(parent, name, icon, 28.0f, Style::seaDeep);
    // Relies on IconImage having given the image its DistanceFieldSettings; the pointer is used
    // unchecked.
    image.GetComponent<DistanceFieldSettings>()->SetShadow(0.5f);
    return image;
}

// One of the two focus layouts: the picture, and the room its buttons go into.
struct FocusLayout {
    engine::ui::RectTransform* frame = nullptr;
    engine::ui::RawImage* picture = nullptr;
    engine::ui::RectTransform* buttons = nullptr;
};

// Builds a paper frame with the picture in its top left corner. The room for the buttons lies
// below the picture in the tall form and to its right in the wide one.
FocusLayout MakeFocusLayout(engine::GameObject& parent, const char* name, bool tall) {
    FocusLayout layout;
    const glm::vec2 size = tall ? kTallFocus : kWideFocus;
    engine::GameObject& frame = Anchored(parent, name, glm::vec2(0.5f), size);
    Widgets::Rounded(frame, Style::paper, Style::radiusLarge, Style::shadow);
    layout.frame = &RectOf(frame);
    const float m = Style::margin;
    engine::GameObject& picture = Anchored(frame, "Picture", {0.0f, 1.0f}, glm::vec2(kThumbnail), {m, -m});
    // With the pivot on the same corner as the anchor, the offset below runs from corner to
    // corner: one margin in and one margin down.
    RectOf(picture).SetPivot({0.0f, 1.0f});
    RectOf(picture).SetAnchoredPosition({m, -m});
    layout.picture = &picture.AddComponent<engine::ui::RawImage>();
    layout.picture->raycastTarget = false;
    picture.AddComponent<FocusedSaveCard>().image = layout.picture;
    // The room begins past the picture. The tall form's top inset is the margin, the thumbnail and
    // a padding; the wide form's left inset is the thumbnail with a margin on either side.
    engine::GameObject& buttons = tall ? Stretched(frame, "Buttons", {m, m}, {m, m + kThumbnail + Style::padding})
                                       : Stretched(frame, "Buttons", {m + kThumbnail + m, m}, {m, m});
    layout.buttons = &RectOf(buttons);
    return layout;
}

}  // namespace

SaveMenu& MakeSaveMenu(engine::GameObject& object) {
    if (!object.GetComponent<engine::ui::RectTransform>()) object.AddComponent<engine::ui::RectTransform>().Stretch();
    SaveMenu& menu = object.AddComponent<SaveMenu>();
    menu.canvasGroup = &object.AddComponent<engine::ui::CanvasGroup>();

    // Clicking around the sheet goes back to the side menu.
    engine::GameObject& back = Stretched(object, "SideCancel");
    // This area is the first child and covers the whole panel, so it only gets the clicks that the
    // header, the sheet and the focus view, made later, do not take.
    BaseButton& backButton = ClickArea(back);
    backButton.onClick.Add([&menu, &backButton] { menu.Button_SideCancel(backButton); });

    // Header and sheet both hang under this object, so one scale animates them together while the
    // cancel area and the focus view keep their size.
    engine::GameObject& scale = Stretched(object, "Scale");
    menu.scaleAnim = &scale.transform();

    // The header over the dim: the title and the counter on the left, a new build on the right
    // (the close symbol takes the corner).
    const float headerHeight = Style::buttonHeight;
    engine::GameObject& header = Stretched(scale, "Header", {Style::margin, 0.0f}, {Style::margin, 0.0f});
    engine::ui::RectTransform& headerRect = RectOf(header);
    // Turns the stretched rectangle into a bar along the top edge. Across, the size is relative to
    // the parent, so a margin of 20 in a parent 1000 wide gives 960; the height is absolute
    // because both anchors share the same y.
    headerRect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    headerRect.SetPivot({0.5f, 1.0f});
    headerRect.SetSizeDelta({-2.0f * Style::margin, headerHeight});
    headerRect.SetAnchoredPosition({0.0f, -Style::margin});
    engine::GameObject& title = Anchored(header, "Title", {0.0f, 0.5f}, {340.0f, headerHeight});
    Widgets::Label(title, "Text", "Menu/SaveMenu/Title", Style::titleSize, Style::inkOnDark,
                   engine::ui::TextAnchor::MiddleLeft, true);
    menu.maxSavesCounter = &MakeCounter(header);
    Widgets::Button fresh = Widgets::MakeIconButton(header, "New", Icon::Plus, "Menu/SaveMenu/New", Style::mint,
                                                    {Style::buttonWidth, Style::buttonHeight}, true);
    engine::ui::RectTransform& freshRect = RectOf(*fresh.object);
    freshRect.SetAnchors({1.0f, 0.5f}, {1.0f, 0.5f});
    freshRect.SetPivot({1.0f, 0.5f});
    // Leaves a square of the button's height and a padding free in the corner for the close
    // symbol.
    freshRect.SetAnchoredPosition({-(Style::buttonHeight + Style::padding), 0.0f});
    fresh.base->onClick.Add([&menu] { menu.NewButton(nullptr); });
    // The message hangs one gap below the header, with its right edge in line with that of the New
    // button.
    menu.newBuildMessage = &Widgets::MakeToast(header, "NewMessage", glm::vec2(0.0f));
    RectOf(menu.newBuildMessage->gameObject()).SetAnchors({1.0f, 0.0f}, {1.0f, 0.0f});
    RectOf(menu.newBuildMessage->gameObject()).SetPivot({1.0f, 1.0f});
    RectOf(menu.newBuildMessage->gameObject())
        .SetAnchoredPosition({-(Style::buttonHeight + Style::padding), -Style::gap});

    // The sheet of cards: a scrolled grid whose columns fill its width.
    const float top = Style::margin + headerHeight + Style::padding;
    // The first pair of insets is left and bottom, the second right and top; the top one clears
    // the header and a padding below it.
    engine::GameObject& sheet = Stretched(scale, "Sheet", {Style::margin, Style::margin}, {Style::margin, top});
    Widgets::Rounded(sheet, Style::paperShade, Style::radiusLarge, Style::shadow);
    engine::GameObject& viewport =
        Stretched(sheet, "Viewport", glm::vec2(Style::padding * 0.5f), glm::vec2(Style::padding * 0.5f));
    // Cuts off the cards that are scrolled beyond the sheet.
    viewport.AddComponent<engine::ui::RectMask2D>();
    engine::GameObject& content = Stretched(viewport, "Content");
    engine::ui::RectTransform& contentRect = RectOf(content);
    // The content spans the viewport's width and hangs from its top edge, so added height extends
    // downwards. Its own height is 0 at this point.
    contentRect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    contentRect.SetPivot({0.5f, 1.0f});
    contentRect.SetSizeDelta({0.0f, 0.0f});
    content.AddComponent<engine::ui::Image>().SetColor(glm::vec4(0.0f));  // drags between the cards
    BetterScrollRect& scroll = content.AddComponent<BetterScrollRect>();
    scroll.mode = BetterScrollRect::Mode::Vertical;
    scroll.unclampedAnchor = {0.5f, 1.0f};  // a grid shorter than the sheet starts at its top
    // Target and current position are set together, so the list starts at rest at its top instead
    // of scrolling there.
    scroll.normPosTarget = scroll.normPosCurrent = {0.5f, 1.0f};
    menu.cardsListScrollRect = &scroll;
    // The cards and the grid cursor share this parent, so they stay aligned with each other when
    // it is scaled or moved.
    engine::GameObject& scaling = Anchored(content, "GridScaling", {0.0f, 1.0f}, {kCardCell.x, 0.0f});
    menu.gridSizeScaling = &RectOf(scaling);
    engine::GameObject& cards = Anchored(scaling, "Cards", {0.0f, 1.0f}, glm::vec2(0.0f));
    RectOf(cards).SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    RectOf(cards).SetSizeDelta({0.0f, 0.0f});
    engine::ui::GridLayoutGroup& grid = cards.AddComponent<engine::ui::GridLayoutGroup>();
    grid.cellSize = kCardCell;
    grid.constraint = engine::ui::GridLayoutGroup::Constraint::FixedColumnCount;
    // One column is the starting value; the menu holds the grid and can change the count to suit
    // the sheet's width.
    grid.constraintCount = 1;
    menu.grid = &grid;
    menu.saveCardContainer = &cards.transform();

    // The grid cursor: a ring just outside a card's frame.
    engine::GameObject& cursor = Anchored(scaling, "GamepadCursor", glm::vec2(0.5f), kCardCell - glm::vec2(4.0f));
    menu.gamepadCursor = &cursor.AddComponent<engine::ui::CanvasGroup>();
    // The cursor lies over the cards, so it must let the pointer through to them.
    menu.gamepadCursor->blocksRaycasts = false;
    CornerImage& ring = cursor.AddComponent<CornerImage>();
    ring.SetSprite(InterfaceSprites::Get().ring);
    // The radius is wider than the frame's 18 because the ring runs outside the frame and its
    // corners have to clear the frame's corners.
    ring.innerSize = InterfaceSprites::InnerSizeForRadius(24.0f);
    ring.SetColor(Style::seaDeep);
    ring.raycastTarget = false;
    cursor.AddComponent<DistanceFieldSettings>().SetShadow(0.0f);
    cursor.SetActive(false);

    // The template is a child of the panel, not of the grid, which would otherwise give it a cell
    // of its own.
    menu.srcSaveCard = &MakeCardTemplate(object);

    // The focus view: one card large with its commands, over a veil that goes back to the grid.
    engine::GameObject& focus = Stretched(object, "Focus");
    // Made after the header and sheet, so it covers them, and as one group it can be faded and
    // blocked as a whole.
    menu.focusCanvasGroup = &focus.AddComponent<engine::ui::CanvasGroup>();
    engine::GameObject& veil = Stretched(focus, "Veil");
    // Takes the dim's colour at an alpha of 0.45, so the grid still shows through behind the
    // focused card.
    ClickArea(veil, glm::vec4(Style::dimColor.r, Style::dimColor.g, Style::dimColor.b, 0.45f)).onClick.Add([&menu] {
        menu.CancelFocusClicked();
    });
    engine::GameObject& room = Stretched(focus, "Room", glm::vec2(Style::margin), glm::vec2(Style::margin));
    menu.focusFrame = &RectOf(room);
    // Pop is scaled for the animation while Room around it keeps its size. Neither is given a
    // graphic here, so a click beside the card falls through to the veil.
    engine::GameObject& pop = Stretched(room, "Pop");
    menu.focusScaleAnim = &pop.transform();
    // Both shapes are built up front, each with its own picture and its own room for buttons, and
    // the menu keeps the parts of both.
    const FocusLayout tall = MakeFocusLayout(pop, "Tall", true);
    const FocusLayout wide = MakeFocusLayout(pop, "Wide", false);
    menu.tallFocusFrame = tall.frame;
    menu.tallFocusedImage = tall.picture;
    menu.tallFocusButtonContainer = tall.buttons;
    menu.wideFocusFrame = wide.frame;
    menu.wideFocusedImage = wide.picture;
    menu.wideFocusButtonContainer = wide.buttons;

    // There is a single column of commands, placed in the wide layout to begin with. The menu
    // holds the column and both rooms, so it can be moved between the shapes without building the
    // buttons and their handlers twice.
    engine::GameObject& column = Stretched(wide.buttons->gameObject(), "FocusButtons");
    menu.focusButtonContainer = &RectOf(column);
    engine::ui::VerticalLayoutGroup& list = column.AddComponent<engine::ui::VerticalLayoutGroup>();
    list.spacing = 10.0f;
    list.childAlignment = engine::ui::TextAnchor::MiddleCenter;
    // Without forced expansion the buttons keep the size of kFocusButton and stay together around
    // the middle, 10 units apart, instead of spreading over the room.
    list.childForceExpandWidth = false;
    list.childForceExpandHeight = false;
    Widgets::Button load =
        Widgets::MakeIconButton(column, "Load", Icon::Play, "Menu/SaveMenu/Load", Style::sea, kFocusButton, true);
    load.base->onClick.Add([&menu] { menu.Button_Focus_Load(); });
    Widgets::Button duplicate = Widgets::MakeIconButton(column, "Duplicate", Icon::Duplicate, "Menu/SaveMenu/Duplicate",
                                                        Style::paperShade, kFocusButton, true);
    duplicate.base->onClick.Add([&menu] { menu.Button_Focus_Duplicate(); });
    // A child of the focus view and not of the column, whose layout group would place it among the
    // buttons.
    menu.focusedCardDuplicateMessage = &Widgets::MakeToast(focus, "DuplicateMessage", glm::vec2(0.0f, Style::margin));
    Widgets::Button remove = Widgets::MakeHoldButton(column, "Delete", Icon::Trash, "Menu/SaveMenu/Delete",
                                                     Style::paperShade, Style::coral, kFocusButton, kDeleteHold, true);
    // Deleting hangs on the hold running full, not on a click, so a short press removes nothing.
    remove.hold->onFull.Add([&menu] { menu.Button_Focus_Delete_Full(); });
    Widgets::Button copy = Widgets::MakeIconButton(column, "Copy", Icon::Clipboard, "Menu/SaveMenu/Copy",
                                                   Style::paperShade, kFocusButton, true);
    copy.base->onClick.Add([&menu] { menu.Button_Focus_CopyToClipboard(); });
    // The whole object is kept, so this command can be hidden on its own and the layout group
    // closes the gap.
    menu.focusCopy = copy.object;
    Widgets::Button cancel = Widgets::MakeIconButton(column, "Back", Icon::ChevronLeft, "Menu/SaveMenu/Back",
                                                     Style::paperShade, kFocusButton, true);
    cancel.base->onClick.Add([&menu] { menu.CancelFocusClicked(); });

    // The gamepad's two markers, pointing in at the ends of the selected button.
    menu.focusGamepadCursor0 = &FocusMarker(focus, "FocusMarkerLeft", Icon::ChevronRight);
    menu.focusGamepadCursor1 = &FocusMarker(focus, "FocusMarkerRight", Icon::ChevronLeft);
    // Both markers start hidden. They belong to the focus view and not to Pop, so they lie over
    // the buttons and do not scale with the card.
    menu.focusGamepadCursor0->gameObject().SetActive(false);
    menu.focusGamepadCursor1->gameObject().SetActive(false);
    return menu;
}

}  // namespace Kestrow::Ui::Panels
