/*
 * Builds the settings panel and the three controls pages reached from it: the rebinding list, the
 * keyboard page and the legend. Small helpers assemble cards, rows and controls from Widgets
 * pieces, and each page maker adds the component that runs the page and hooks its buttons to it
 * with lambdas. WireSettingsPanels makes the panel first, then the pages, and adds the panel's
 * entry buttons last, because those need the finished pages to open. UiMaster receives pointers to
 * the parts it works with, such as the settings menu and the legend. Sizes are fixed numbers plus
 * Style spacings, so several offsets repeat the height of something placed above them.
 */
#include "game/settings_panels.h"

#include <string_view>

#include "engine/game_object.h"
#include "engine/loc/localization.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "platform/keys.h"
#include "platform/os.h"
#include "presentation/audio/clip_bank.h"
#include "presentation/audio/clip_names.h"
#include "ui/buttons.h"
#include "ui/control_binding.h"
#include "ui/controls_pages.h"
#include "ui/interface_graphics.h"
#include "ui/navigation.h"
#include "ui/settings_menu.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "world/hub/ui_master.h"

namespace Kestrow::Game {

namespace {

using namespace Ui;
using engine::GameObject;
using engine::ui::TextAnchor;

// The panel, its two columns and the entry buttons at its foot derive their widths from this, so a
// change here resizes them together.
constexpr float kRowWidth = 556.0f;
constexpr float kRowHeight = 56.0f;
constexpr float kControl = 40.0f;  // arrows, tick boxes, the sound switch
// The whole selector, arrows included: 250 less 44 on each side for an arrow and its gap leaves
// 162 for the value.
constexpr float kSelector = 250.0f;
// Must cover the switch and the slider together. The slider takes 164, the switch's right edge
// sits at 176 and its left edge at 216, so 220 leaves 4 spare before the label's own padding.
constexpr float kSoundControls = 220.0f;

// A card page over the dim: a canvas group that the page's open value fades, a rounded card and
// a title.
GameObject& Page(GameObject& parent, const char* name, glm::vec2 size, const char* titleTerm) {
    GameObject& page = Widgets::Stretched(parent, name);
    page.AddComponent<engine::ui::CanvasGroup>();
    GameObject& card = Widgets::Anchored(page, "Card", glm::vec2(0.5f), size);
    Widgets::Rounded(card, Style::paper, Style::radiusLarge, Style::shadow);
    // The title strip is 44 high and starts one padding below the card's top. The pages repeat
    // that 44 when they place what comes under the title, so the numbers must change together.
    GameObject& title =
        Widgets::Anchored(card, "Title", {0.5f, 1.0f}, {size.x - 2.0f * Style::margin, 44.0f}, {0.0f, -Style::padding});
    Widgets::Label(title, "Text", titleTerm, Style::titleSize, Style::ink, TextAnchor::MiddleCenter, true);
    return card;
}

// The row of buttons along a card's foot, centred, each at its own width.
GameObject& FootButtons(GameObject& card, float cardWidth) {
    // The strip takes the bottom of the card from one padding up to padding plus button height.
    // Pages with content above it keep another padding clear on top of that.
    GameObject& buttons = Widgets::Anchored(
        card, "Buttons", {0.5f, 0.0f}, {cardWidth - 2.0f * Style::margin, Style::buttonHeight}, {0.0f, Style::padding});
    engine::ui::HorizontalLayoutGroup& row = buttons.AddComponent<engine::ui::HorizontalLayoutGroup>();
    row.spacing = Style::padding;
    row.childAlignment = TextAnchor::MiddleCenter;
    // Without forced expansion the layout leaves the buttons at their own sizes and centres them
    // as a group, instead of spreading them over the strip.
    row.childForceExpandWidth = false;
    row.childForceExpandHeight = false;
    return buttons;
}

// Plain pointers to what MakeRow has just created, so that a caller can add its own component to
// the row and hook the row's click. It owns nothing.
struct Row {
    GameObject* object = nullptr;
    BaseButton* button = nullptr;
    NavigableButton* navigable = nullptr;
};

// A pressable row with its label on the left; the control goes on its right.
Row MakeRow(GameObject& parent, const char* name, const char* term, glm::vec2 position, float controlWidth = kControl) {
    // The position is measured from the parent's top left corner, and controlWidth must match the
    // control the caller puts on the right, since it decides where the label ends.
    Row r;
    GameObject& o = Widgets::Anchored(parent, name, {0.0f, 1.0f}, {kRowWidth, kRowHeight}, position);
    Widgets::Rounded(o, Style::paperShade, Style::radiusSmall, 0.0f);
    // The right inset is the control plus a padding on both sides of it. A 40 wide tick box leaves
    // 516 less three paddings for the label, a 250 wide selector 306 less three paddings.
    GameObject& label =
        Widgets::Stretched(o, "Label", {Style::padding, 0.0f}, {controlWidth + 2.0f * Style::padding, 0.0f});
    engine::ui::Text& text = label.AddComponent<engine::ui::Text>();
    text.SetFontSize(Style::bodySize);
    text.SetColor(Style::ink);
    text.SetAlignment(TextAnchor::MiddleLeft);
    // The text takes no pointer hits, so a press on the label counts for the row behind it.
    text.raycastTarget = false;
    label.AddComponent<engine::loc::Localize>().SetTerm(term);
    r.object = &o;
    r.button = &o.AddComponent<BaseButton>();
    r.navigable = &o.AddComponent<NavigableButton>();
    // The navigable part has to know the row's button, so it is linked here before the row is
    // handed out.
    r.navigable->baseButton = r.button;
    Widgets::FocusRing(o, *r.navigable, Style::radiusSmall);
    return r;
}

// A box on the row's right with a tick that its toggle fades in; returns the tick.
GameObject& TickBox(GameObject& row) {
    // The box and the mark take no pointer hits, which leaves the row itself as the thing to
    // press.
    GameObject& box = Widgets::Anchored(row, "Box", {1.0f, 0.5f}, glm::vec2(kControl), {-Style::padding, 0.0f});
    Widgets::Rounded(box, Style::paper, 10.0f, 0.0f).raycastTarget = false;
    GameObject& tick = Widgets::Stretched(box, "Tick");
    // The canvas group sits on the parent of the plate and the check icon, so one alpha value
    // fades both together while the empty box stays visible.
    tick.AddComponent<engine::ui::CanvasGroup>().blocksRaycasts = false;
    // Insets of 3 on each side make the mark 34 square inside the box of 40, leaving a rim of the
    // box around it.
    GameObject& mark = Widgets::Stretched(tick, "Mark", glm::vec2(3.0f), glm::vec2(3.0f));
    Widgets::Rounded(mark, Style::seaDeep, 8.0f, 0.0f).raycastTarget = false;
    Widgets::IconImage(mark, "Icon", Icon::Check, kControl * 0.6f, Style::inkOnDark);
    return tick;
}

// A corner radius of half the side, 20 of 40, turns the rounded square into a circle. The returned
// button has no click handler yet; the caller adds it.
BaseButton& RoundIconButton(GameObject& parent, const char* name, Icon icon, glm::vec2 anchor, glm::vec2 position) {
    GameObject& o = Widgets::Anchored(parent, name, anchor, glm::vec2(kControl), position);
    Widgets::Rounded(o, Style::paper, kControl * 0.5f, 0.3f);
    Widgets::IconImage(o, "Icon", icon, kControl * 0.55f, Style::ink);
    o.AddComponent<StandardButton>();
    return o.AddComponent<BaseButton>();
}

// Two arrows round a value label on the row's right.
ArrowPair Selector(GameObject& row, engine::ui::Text*& value) {
    // Hands the value label back through the reference parameter and the arrows as the result. No
    // clicks are wired and no text is set here, because the language and size rows treat both
    // differently.
    const float width = kSelector;
    GameObject& area =
        Widgets::Anchored(row, "Selector", {1.0f, 0.5f}, {width, kControl}, {-Style::padding + 0.0f, 0.0f});
    ArrowPair arrows;
    arrows.leftArrow = &RoundIconButton(area, "Left", Icon::ChevronLeft, {0.0f, 0.5f}, {0.0f, 0.0f});
    arrows.rightArrow = &RoundIconButton(area, "Right", Icon::ChevronRight, {1.0f, 0.5f}, {0.0f, 0.0f});
    // Each side gives up the arrow's 40 plus 4 of air, so a value that fits the label does not run
    // under an arrow.
    GameObject& label = Widgets::Stretched(area, "Value", {kControl + 4.0f, 0.0f}, {kControl + 4.0f, 0.0f});
    value = &label.AddComponent<engine::ui::Text>();
    value->SetFontSize(Style::smallSize);
    value->SetColor(Style::ink);
    value->SetAlignment(TextAnchor::MiddleCenter);
    value->raycastTarget = false;
    return arrows;
}

// One component type serves several settings: the function value tells the ToggleButton which one
// it stands for, and the rest of the row is the same for each.
ToggleButton& Toggle(GameObject& column, const char* name, const char* term, float y, ToggleButton::Function function,
                     Audio::ClipBank& clips) {
    Row row = MakeRow(column, name, term, {0.0f, y});
    ToggleButton& toggle = row.object->AddComponent<ToggleButton>();
    toggle.function = function;
    toggle.tick = &TickBox(*row.object);
    toggle.onClip = clips.Get(Clips::uiToggleOn);
    toggle.offClip = clips.Get(Clips::uiToggleOff);
    return toggle;
}

// Rows run downwards from the column's top, so the offsets are negative: row 0 is at 0, row 1 at
// -(56 + gap), row 4 at four times that.
float RowY(int i) { return -static_cast<float>(i) * (kRowHeight + Style::gap); }

// Sets the card pointer for the caller, which needs it later to add the entry buttons once the
// other pages exist. The grid button, the menu and its navigator are registered with the hub on
// the way.
SettingsMenu& MakeSettingsPanel(UiMaster& hub, const SettingsObjects& objects, Audio::ClipBank& clips,
                                engine::GameObject*& card) {
    // The width is padding, column, padding, column, padding. The height holds the five rows of
    // the longer column, 280 plus five gaps, and 190 for the title and the entry buttons; a sixth
    // row needs the 5 raised.
    const glm::vec2 size(2.0f * kRowWidth + 3.0f * Style::padding, 5.0f * (kRowHeight + Style::gap) + 190.0f);
    card = &Page(*objects.pages, "SettingsMenu", size, "Menu/Settings/Title");
    GameObject& page = card->transform().parent()->gameObject();
    SettingsMenu& menu = page.AddComponent<SettingsMenu>();

    // Negative because it goes down from the card's top: a padding, the title's 44 and another
    // padding.
    const float top = -Style::padding - 44.0f - Style::padding;
    // The columns have no height of their own. Their rows hang from the top left corner with fixed
    // sizes, so the column acts as an origin for RowY.
    GameObject& left = Widgets::Anchored(*card, "Left", {0.0f, 1.0f}, {kRowWidth, 0.0f}, {Style::padding, top});
    GameObject& right =
        Widgets::Anchored(*card, "Right", {0.0f, 1.0f}, {kRowWidth, 0.0f}, {2.0f * Style::padding + kRowWidth, top});

    // Language.
    Row language = MakeRow(left, "Language", "Menu/Settings/Language", {0.0f, RowY(0)}, kSelector);
    LanguageButtons& languages = language.object->AddComponent<LanguageButtons>();
    engine::ui::Text* languageValue = nullptr;
    languages.arrows = Selector(*language.object, languageValue);
    // The label shows a term and no code here writes the language's name into it; the text comes
    // from the translation tables through Localize.
    languageValue->gameObject().AddComponent<engine::loc::Localize>().SetTerm(LanguageButtons::nativeNameTerm);
    // Asked from the device once, while the panel is being built, and stored with the component.
    languages.systemLanguage = DeviceLanguageName();
    // The handlers keep a reference to the component, not a copy. The component sits on the same
    // row as the buttons that call it.
    languages.arrows.leftArrow->onClick.Add([&languages] { languages.Button_Left(); });
    languages.arrows.rightArrow->onClick.Add([&languages] { languages.Button_Right(); });
    // A press anywhere else on the row steps the same way as the right arrow, so the row is usable
    // without aiming at an arrow.
    language.button->onClick.Add([&languages] { languages.Button_Right(); });

    // Interface size.
    Row scale = MakeRow(left, "Scale", "Menu/Settings/InterfaceSize", {0.0f, RowY(1)}, kSelector);
    Ui::ScaleUiButtons& scales = scale.object->AddComponent<Ui::ScaleUiButtons>();
    engine::ui::Text* scaleValue = nullptr;
    scales.arrows = Selector(*scale.object, scaleValue);
    // Unlike the language row, no term is set here. ScaleUiButtons is given the label's Localize
    // and its parameter manager instead, both on the same object as the text.
    scales.localize = &scaleValue->gameObject().AddComponent<engine::loc::Localize>();
    scales.localizationParamsManager = &scaleValue->gameObject().AddComponent<engine::loc::LocalizationParamsManager>();
    scales.arrows.leftArrow->onClick.Add([&scales] { scales.Button_Left(); });
    scales.arrows.rightArrow->onClick.Add([&scales] { scales.Button_Right(); });

    // Sound: the switch and the slider share one stored byte.
    Row sound = MakeRow(left, "Sound", "Menu/Settings/Sound", {0.0f, RowY(2)}, kSoundControls);
    SoundButton& volume = sound.object->AddComponent<SoundButton>();
    // The offset of 176 from the padding passes the slider's 164 and leaves a gap of 12 between
    // slider and switch.
    GameObject& soundSwitch =
        Widgets::Anchored(*sound.object, "Switch", {1.0f, 0.5f}, glm::vec2(kControl), {-Style::padding - 176.0f, 0.0f});
    Widgets::Rounded(soundSwitch, Style::paper, kControl * 0.5f, 0.3f);
    // Both icons lie on the same spot in the switch. SoundButton gets the distance field settings
    // of each, number 0 for the muted icon and number 1 for the sounding one.
    volume.distanceField0 = Widgets::IconImage(soundSwitch, "Off", Icon::Muted, kControl * 0.85f, Style::inkSoft)
                                .GetComponent<DistanceFieldSettings>();
    volume.distanceField1 = Widgets::IconImage(soundSwitch, "On", Icon::Sound, kControl * 0.85f, Style::seaDeep)
                                .GetComponent<DistanceFieldSettings>();
    soundSwitch.AddComponent<StandardButton>();
    BaseButton& switchButton = soundSwitch.AddComponent<BaseButton>();
    switchButton.onClick.Add([&volume] { volume.Button_Toggle(); });
    Widgets::SliderParts slider = Widgets::MakeSlider(*sound.object, "Volume", {164.0f, 28.0f}, Style::sea);
    // The slider is moved to the row's right edge: with anchor and pivot both at the right middle,
    // the offset below measures from edge to edge.
    slider.slider->GetComponent<engine::ui::RectTransform>()->SetAnchors({1.0f, 0.5f}, {1.0f, 0.5f});
    slider.slider->GetComponent<engine::ui::RectTransform>()->SetPivot({1.0f, 0.5f});
    slider.slider->GetComponent<engine::ui::RectTransform>()->SetAnchoredPosition({-Style::padding, 0.0f});

    // The grid overlay.
    Row grid = MakeRow(left, "Grid", "Menu/Settings/Grid", {0.0f, RowY(3)});
    GridButtons& grids = grid.object->AddComponent<GridButtons>();
    grids.tick0 = &TickBox(*grid.object);
    grids.onClip = clips.Get(Clips::uiToggleOn);
    grids.offClip = clips.Get(Clips::uiToggleOff);
    grid.button->onClick.Add([&grids] { grids.Button_Toggle0(); });
    hub.gridButton = &grids;

    // Pinning the palette and the side tab.
    Row pin = MakeRow(left, "Pin", "Menu/Settings/PinPanels", {0.0f, RowY(4)});
    PinUiButton& pins = pin.object->AddComponent<PinUiButton>();
    pins.tick = &TickBox(*pin.object);
    // The palette and the side menu are built elsewhere and come in through SettingsObjects, so
    // the caller must have them ready before this panel is wired.
    pins.palettePinTarget = objects.palette;
    pins.sideMenuPinTarget = objects.sideMenu;
    pin.button->onClick.Add([&pins] { pins.Button_Toggle0(); });

    // These rows use the same RowY and the same column top as the left ones, so both columns line
    // up line by line.
    Toggle(right, "Fullscreen", "Menu/Settings/Fullscreen", RowY(0), ToggleButton::Function::Fullscreen, clips);
    Toggle(right, "VSync", "Menu/Settings/VSync", RowY(1), ToggleButton::Function::vSync, clips);
    Toggle(right, "InvertX", "Menu/Settings/InvertTurn", RowY(2), ToggleButton::Function::InvertRotationX, clips);
    Toggle(right, "InvertY", "Menu/Settings/InvertTilt", RowY(3), ToggleButton::Function::InvertRotationY, clips);

    GenericMenuNavigator& navigator = page.AddComponent<GenericMenuNavigator>();
    hub.settingsMenuNavigator = &navigator;
    hub.settingsMenu = &menu;
    return menu;
}

// The three entries to the controls pages along the panel's bottom.
void ControlsEntries(GameObject& card, ControlBinding& list, GenericControlsMenu& keyboard, ControlLegend& legend) {
    // This strip is as wide as the card less one padding on each side: 1112 plus three paddings,
    // minus two.
    GameObject& row =
        Widgets::Anchored(card, "Controls", {0.5f, 0.0f}, {2.0f * kRowWidth + Style::padding, Style::buttonHeight},
                          {0.0f, Style::padding});
    engine::ui::HorizontalLayoutGroup& layout = row.AddComponent<engine::ui::HorizontalLayoutGroup>();
    layout.spacing = Style::padding;
    layout.childAlignment = TextAnchor::MiddleCenter;
    layout.childForceExpandWidth = false;
    layout.childForceExpandHeight = false;
    // Three buttons and the two paddings between them fill the strip exactly: 3 * (1112 - padding)
    // / 3 + 2 * padding = 1112 + padding.
    const glm::vec2 size((2.0f * kRowWidth - Style::padding) / 3.0f, Style::buttonHeight);
    Widgets::Button rebind = Widgets::MakeButton(row, "Rebind", "Menu/Settings/Rebind", Style::sea, size, true);
    Widgets::Button keys = Widgets::MakeButton(row, "Keyboard", "Menu/Settings/Keyboard", Style::sea, size, true);
    Widgets::Button sheet = Widgets::MakeButton(row, "Legend", "Menu/Settings/Legend", Style::sand, size, true);
    rebind.base->onClick.Add([&list] { list.Open(); });
    keys.base->onClick.Add([&keyboard] { keyboard.Open(); });
    sheet.base->onClick.Add([&legend] { legend.Open(); });
}

// ---- The rebinding list ----

BindingRow& MakeBindingRow(GameObject& parent) {
    // Made without a position or a width, since the list's vertical layout sets both. The texts
    // stay empty here and are reached through the pointers in BindingRow.
    GameObject& o = engine::GameObject::Create("BindingRow", &parent.transform());
    o.AddComponent<engine::ui::RectTransform>();
    engine::ui::LayoutElement& size = o.AddComponent<engine::ui::LayoutElement>();
    // The vertical layout reads this as the row's height, and the list's total height is summed
    // from it.
    size.preferredHeightValue = 48.0f;
    Widgets::Rounded(o, Style::paperShade, Style::radiusSmall, 0.0f).raycastTarget = false;
    BindingRow& row = o.AddComponent<BindingRow>();
    // The 240 on the right clears the binding button, which takes 210 plus its offset of 5, and
    // leaves 25 between them.
    GameObject& label = Widgets::Stretched(o, "Action", {Style::padding, 0.0f}, {240.0f, 0.0f});
    row.actionText = &label.AddComponent<engine::ui::Text>();
    row.actionText->SetFontSize(Style::bodySize);
    row.actionText->SetColor(Style::ink);
    row.actionText->SetAlignment(TextAnchor::MiddleLeft);
    row.actionText->raycastTarget = false;
    row.actionTerm = &label.AddComponent<engine::loc::Localize>();
    // At 38 high in a row of 48 the button has 5 above and below, the same as its offset from the
    // right edge.
    Widgets::Button button = Widgets::MakeButton(o, "Binding", "", Style::paper, {210.0f, 38.0f});
    engine::ui::RectTransform* rt = button.object->GetComponent<engine::ui::RectTransform>();
    rt->SetAnchors({1.0f, 0.5f}, {1.0f, 0.5f});
    rt->SetPivot({1.0f, 0.5f});
    rt->SetAnchoredPosition({-5.0f, 0.0f});
    row.baseButton = button.base;
    row.buttonText = button.label;
    return row;
}

// From the top the card holds the title, the two group buttons, a status line and the scrolling
// rows, with the foot buttons below. The offsets add up in that order, so a new strip shifts the
// ones after it.
ControlBinding& MakeRebindingList(UiMaster& hub, GameObject& pages) {
    const glm::vec2 size(720.0f, 600.0f);
    GameObject& card = Page(pages, "ControlBinding", size, "Menu/Controls/RebindTitle");
    GameObject& page = card.transform().parent()->gameObject();
    ControlBinding& screen = page.AddComponent<ControlBinding>();

    // The two groups.
    GameObject& groups = Widgets::Anchored(card, "Groups", {0.5f, 1.0f}, {size.x - 2.0f * Style::margin, 44.0f},
                                           {0.0f, -Style::padding - 44.0f - Style::gap});
    engine::ui::HorizontalLayoutGroup& layout = groups.AddComponent<engine::ui::HorizontalLayoutGroup>();
    layout.spacing = Style::gap;
    layout.childAlignment = TextAnchor::MiddleCenter;
    layout.childForceExpandWidth = false;
    layout.childForceExpandHeight = false;
    // The starting colours show group 0, keyboard and mouse, as chosen. They are set by hand to
    // agree with what select(0) would paint.
    Widgets::Button keyboard = Widgets::MakeButton(groups, "KeyboardAndMouse", "Menu/Controls/KeyboardAndMouse",
                                                   Style::lilac, {300.0f, 44.0f}, true);
    Widgets::Button pad =
        Widgets::MakeButton(groups, "Gamepad", "Menu/Controls/Gamepad", Style::paperShade, {300.0f, 44.0f}, true);
    // The two looks are kept as pointers because the lambda below outlives the local Button
    // structs and must not refer to them.
    CornerImage* keyboardLook = keyboard.background;
    CornerImage* padLook = pad.background;
    // The screen learns of the new group first and SetRowButtons comes last, after the change. For
    // select(1) the gamepad button turns lilac and the keyboard one goes back to paper shade.
    auto select = [&screen, keyboardLook, padLook](int group) {
        screen.OnControllerSelected(group);
        keyboardLook->SetColor(group == 0 ? Style::lilac : Style::paperShade);
        padLook->SetColor(group == 1 ? Style::lilac : Style::paperShade);
        screen.SetRowButtons();
    };
    keyboard.base->onClick.Add([select] { select(0); });
    pad.base->onClick.Add([select] { select(1); });

    GameObject& status = Widgets::Anchored(card, "Status", {0.5f, 1.0f}, {size.x - 2.0f * Style::margin, 30.0f},
                                           {0.0f, -Style::padding - 44.0f - Style::gap - 44.0f - Style::gap});
    screen.statusText = &Widgets::Label(status, "Text", "", Style::smallSize, Style::seaDeep, TextAnchor::MiddleCenter);

    // The rows scroll in a viewport between the status line and the buttons.
    const float listTop = Style::padding + 44.0f + Style::gap + 44.0f + Style::gap + 30.0f + Style::gap;
    // The top inset is the padding, title 44, groups 44, status 30 and three gaps, so 118 plus
    // padding and gaps. The bottom inset is the foot strip with a padding on both sides.
    const float listBottom = Style::padding + Style::buttonHeight + Style::padding;
    GameObject& viewport = Widgets::Stretched(card, "Viewport", {Style::margin, listBottom}, {Style::margin, listTop});
    // Clips the rows to the viewport; without it a long list would be drawn over the status line
    // and the foot buttons.
    viewport.AddComponent<engine::ui::RectMask2D>();
    viewport.AddComponent<engine::ui::Image>().SetColor(glm::vec4(0.0f));  // takes the drags between rows
    GameObject& content = Widgets::Anchored(viewport, "Rows", {0.5f, 1.0f}, {size.x - 2.0f * Style::margin, 0.0f});
    // Replaces the fixed width given above: anchored to both top corners with no size delta, the
    // content is as wide as the viewport and grows downwards from its top edge.
    content.GetComponent<engine::ui::RectTransform>()->SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    content.GetComponent<engine::ui::RectTransform>()->SetSizeDelta({0.0f, 0.0f});
    engine::ui::VerticalLayoutGroup& rows = content.AddComponent<engine::ui::VerticalLayoutGroup>();
    rows.spacing = 6.0f;
    rows.childForceExpandHeight = false;
    // Lets the layout apply the rows' preferred height. Ten rows would come to 10 * 48 + 9 * 6 =
    // 534.
    rows.childControlHeight = true;
    rows.childControlWidth = true;
    // Gives the content that summed height, so the scrolling range follows the number of rows.
    content.AddComponent<engine::ui::ContentSizeFitter>().verticalFit =
        engine::ui::ContentSizeFitter::FitMode::PreferredSize;
    BetterScrollRect& scroll = content.AddComponent<BetterScrollRect>();
    // Target and current position start out equal, so the list has no distance to catch up on at
    // first.
    scroll.normPosTarget = scroll.normPosCurrent = glm::vec2(0.5f, 1.0f);
    screen.rowsLayout = &content;
    screen.rowsScroll = &scroll;
    // The screen creates its rows through this callback and needs no knowledge of their looks. The
    // written return type matters: without it the lambda would return a BindingRow by value, not
    // the one in the scene.
    screen.makeRow = [](GameObject& parent) -> BindingRow& { return MakeBindingRow(parent); };

    GameObject& buttons = FootButtons(card, size.x);
    const glm::vec2 bsize(200.0f, Style::buttonHeight);
    Widgets::Button reset =
        Widgets::MakeButton(buttons, "Reset", "Menu/Controls/Reset", Style::paperShade, bsize, true);
    Widgets::Button back = Widgets::MakeButton(buttons, "Back", "Menu/Controls/Back", Style::paperShade, bsize, true);
    Widgets::Button save = Widgets::MakeButton(buttons, "Save", "Menu/Controls/Save", Style::coral, bsize, true);
    // Reset loads the defaults and leaves the screen open, so Save or Back still has to follow.
    reset.base->onClick.Add([&screen] { screen.LoadDefaultControls(); });
    back.base->onClick.Add([&screen] { screen.Close(true); });
    // Ignored while buttonMapState is set, which keeps the screen open. Otherwise Confirm runs
    // before Close; Back closes without calling Confirm.
    save.base->onClick.Add([&screen] {
        if (screen.buttonMapState) return;
        screen.Confirm();
        screen.Close(true);
    });
    GenericMenuNavigator& nav = page.AddComponent<GenericMenuNavigator>();
    // The navigator gets the scroll view here because this page's rows can lie outside the
    // viewport; the settings panel has nothing that scrolls.
    nav.scrollRect = &scroll;
    (void)hub;
    return screen;
}

// ---- The keyboard page ----

struct KeySpec {
    const char* actionName;  // the side of the action the key drives, by its descriptive name
    // Columns run from 0 to 2 and rows from 0 to 3. Two entries with the same pair would lie on
    // top of each other.
    int column;
    int row;
};

// Two components share the page: the menu opens and closes it, the remap handles the keys. Reset
// therefore goes to the remap and Done to the menu.
GenericControlsMenu& MakeKeyboardPage(GameObject& pages) {
    const glm::vec2 size(760.0f, 470.0f);
    GameObject& card = Page(pages, "KeyboardControls", size, "Menu/Controls/KeyboardTitle");
    GameObject& page = card.transform().parent()->gameObject();
    GenericControlsMenu& menu = page.AddComponent<GenericControlsMenu>();
    menu.menuState = MenuState::ControlBinding;
    KeyboardAndMouseControlRemap& remap = page.AddComponent<KeyboardAndMouseControlRemap>();
    remap.controlsMenu = &menu;

    // The insets keep clear of the title above and the foot strip below. Four rows of keys need 3
    // * 72 + 64 = 280 of what is left.
    GameObject& keys =
        Widgets::Stretched(card, "Keys", {Style::margin, Style::padding + Style::buttonHeight + Style::padding},
                           {Style::margin, Style::padding + 44.0f + Style::padding});
    remap.keyParent = &keys;
    // The darkener: a ring over the key that listens, clicking it cancels.
    GameObject& dark = Widgets::Anchored(keys, "Darkener", {0.0f, 1.0f}, glm::vec2(64.0f));
    engine::ui::CanvasGroup& darkGroup = dark.AddComponent<engine::ui::CanvasGroup>();
    // Negative insets push the ring 6 beyond each side, 76 across around a key of 64.
    GameObject& ring = Widgets::Stretched(dark, "Ring", glm::vec2(-6.0f), glm::vec2(-6.0f));
    CornerImage& ringImage = ring.AddComponent<CornerImage>();
    ringImage.SetSprite(InterfaceSprites::Get().ring);
    ringImage.innerSize = InterfaceSprites::InnerSizeForRadius(16.0f);
    ringImage.SetColor(Style::coral);
    ring.AddComponent<DistanceFieldSettings>().SetShadow(0.0f);
    BaseButton& darkButton = dark.AddComponent<BaseButton>();
    darkButton.onClick.Add([&remap] { remap.DarkenerClicked(); });
    remap.darkener = &darkGroup;
    // Starts inactive, so it neither shows nor takes clicks until it is switched on.
    dark.SetActive(false);

    // Twelve keys in three columns: the key cap, then what it does.
    static constexpr KeySpec specs[] = {
        {"Move Forward", 0, 0}, {"Move Back", 0, 1}, {"Move Left", 0, 2},  {"Move Right", 0, 3},
        {"Move Up", 1, 0},      {"Move Down", 1, 1}, {"Zoom In", 1, 2},    {"Zoom Out", 1, 3},
        {"Undo", 2, 0},         {"Redo", 2, 1},      {"Next Color", 2, 2}, {"Previous Color", 2, 3},
    };
    const float columnWidth = (size.x - 2.0f * Style::margin) / 3.0f;
    for (const KeySpec& keyCap : specs) {
        // Rows are 72 apart, which leaves 8 between caps of 64. "Previous Color" in column 2, row
        // 3 lands at two column widths and -216.
        const glm::vec2 at(static_cast<float>(keyCap.column) * columnWidth, -static_cast<float>(keyCap.row) * 72.0f);
        GameObject& key = Widgets::Anchored(keys, keyCap.actionName, {0.0f, 1.0f}, glm::vec2(64.0f), at);
        Widgets::Rounded(key, Style::paperShade, 12.0f, Style::shadow * 0.5f);
        ControlBindingKey& binding = key.AddComponent<ControlBindingKey>();
        // The same string names the object, selects the action and ends the caption's term, so
        // renaming an entry also calls for a matching action and translation.
        binding.actionName = keyCap.actionName;
        binding.buttonText = &Widgets::Label(key, "Key", "", Style::bodySize, Style::ink, TextAnchor::MiddleCenter);
        key.AddComponent<StandardButton>();
        binding.baseButton = &key.AddComponent<BaseButton>();
        // The caption starts one gap after the cap and ends at the column's right edge, hence the
        // column width less 64 and the gap.
        GameObject& caption =
            Widgets::Anchored(keys, "Caption", {0.0f, 1.0f}, {columnWidth - 64.0f - Style::gap, 64.0f},
                              at + glm::vec2(64.0f + Style::gap, 0.0f));
        // The prefix is taken from BindingRow, so the captions here and the rows of the rebinding
        // list can share one set of terms.
        Widgets::Label(caption, "Text", std::string(BindingRow::kTermPrefix) + keyCap.actionName, Style::smallSize,
                       Style::ink, TextAnchor::MiddleLeft, true);
    }

    GameObject& buttons = FootButtons(card, size.x);
    const glm::vec2 bsize(220.0f, Style::buttonHeight);
    Widgets::Button reset =
        Widgets::MakeButton(buttons, "Reset", "Menu/Controls/Reset", Style::paperShade, bsize, true);
    Widgets::Button done = Widgets::MakeButton(buttons, "Done", "Menu/Controls/Done", Style::coral, bsize, true);
    reset.base->onClick.Add([&remap] { remap.ResetControlsButton(); });
    done.base->onClick.Add([&menu] { menu.Close(true); });
    return menu;
}

// ---- The control legend ----

struct LegendLine {
    const char* keys;  // as printed on the keys; a term when it starts with "Menu/"
    const char* what;  // a term
};

void LegendColumn(GameObject& parent, const char* name, const char* titleTerm, glm::vec2 position, float width,
                  std::initializer_list<LegendLine> lines) {
    GameObject& column = Widgets::Anchored(parent, name, {0.0f, 1.0f}, {width, 0.0f}, position);
    GameObject& title = Widgets::Anchored(column, "Title", {0.0f, 1.0f}, {width, 34.0f});
    Widgets::Label(title, "Text", titleTerm, Style::bodySize, Style::seaDeep, TextAnchor::MiddleLeft, true);
    // The title's 34 and a gap of 6; the lines then repeat that step of 40. The eleventh line
    // starts at -440 and ends at -474.
    float y = -40.0f;
    for (const LegendLine& line : lines) {
        const std::string_view keys = line.keys;
        GameObject& k = Widgets::Anchored(column, "Keys", {0.0f, 1.0f}, {width * 0.36f, 34.0f}, {0.0f, y});
        Widgets::Rounded(k, Style::paperShade, 10.0f, 0.0f).raycastTarget = false;
        // The last argument says whether the text is a term. "Menu/Legend/Keys/Drag" is looked up,
        // while "Q E" is shown as it stands.
        Widgets::Label(k, "Text", line.keys, Style::smallSize, Style::ink, TextAnchor::MiddleCenter,
                       keys.starts_with("Menu/"));
        // The key plate takes 36 % of the width and the description 60 % from the 40 % mark, which
        // leaves 4 % between them.
        GameObject& w = Widgets::Anchored(column, "What", {0.0f, 1.0f}, {width * 0.6f, 34.0f}, {width * 0.4f, y});
        Widgets::Label(w, "Text", line.what, Style::smallSize, Style::ink, TextAnchor::MiddleLeft, true);
        y -= 40.0f;
    }
}

ControlLegend& MakeLegend(GameObject& pages) {
    // The height has to hold eleven lines: 474 for a column, 44 for the title, 30 for the hint and
    // three paddings, 548 plus the paddings out of 620.
    const glm::vec2 size(1040.0f, 620.0f);
    GameObject& card = Page(pages, "ControlLegend", size, "Menu/Legend/Title");
    GameObject& page = card.transform().parent()->gameObject();
    ControlLegend& legend = page.AddComponent<ControlLegend>();
    // Two equal columns share what three margins leave: one at each edge and one in the middle.
    const float width = (size.x - 3.0f * Style::margin) * 0.5f;
    const float top = -Style::padding - 44.0f - Style::padding;
    // These lines are fixed text and are not read from the current bindings, so a change to the
    // default controls has to be entered here as well.
    LegendColumn(card, "KeyboardAndMouse", "Menu/Controls/KeyboardAndMouse", {Style::margin, top}, width,
                 {{"Menu/Legend/Keys/LeftClick", "Menu/Legend/Add"},
                  {"Menu/Legend/Keys/RightClick", "Menu/Legend/Remove"},
                  {"Menu/Legend/Keys/MiddleClick", "Menu/Legend/Pick"},
                  {"Menu/Legend/Keys/Drag", "Menu/Legend/Turn"},
                  {"Menu/Legend/Keys/Wheel", "Menu/Legend/Zoom"},
                  {"W A S D", "Menu/Legend/Move"},
                  {"Q E", "Menu/Legend/UpDown"},
                  {"Z Y", "Menu/Legend/UndoRedo"},
                  {"X C  1-0", "Menu/Legend/Colour"},
                  {"Tab", "Menu/Legend/Menu"},
                  {"F1", "Menu/Legend/Sheet"}});
    LegendColumn(card, "Gamepad", "Menu/Controls/Gamepad", {2.0f * Style::margin + width, top}, width,
                 {{"A", "Menu/Legend/Add"},
                  {"B", "Menu/Legend/Remove"},
                  {"Y", "Menu/Legend/Pick"},
                  {"Menu/Legend/Keys/LeftStick", "Menu/Legend/Cursor"},
                  {"Menu/Legend/Keys/RightStick", "Menu/Legend/Turn"},
                  {"LT RT", "Menu/Legend/Zoom"},
                  {"LB", "Menu/Legend/Pan"},
                  {"Menu/Legend/Keys/DPadSides", "Menu/Legend/UndoRedo"},
                  {"Menu/Legend/Keys/DPadUpDown", "Menu/Legend/Colour"},
                  {"Start", "Menu/Legend/Menu"},
                  {"Back", "Menu/Legend/Sheet"}});
    // The hint takes the place at the foot where the other pages have their buttons; this page has
    // none.
    GameObject& hint =
        Widgets::Anchored(card, "Hint", {0.5f, 0.0f}, {size.x - 2.0f * Style::margin, 30.0f}, {0.0f, Style::padding});
    Widgets::Label(hint, "Text", "Menu/Legend/Close", Style::smallSize, Style::inkSoft, TextAnchor::MiddleCenter, true);
    return legend;
}

}  // namespace

// Takes the first of the device's preferred locales and turns it into the SDK's language name. The
// result is a string of its own.
std::string DeviceLanguageName() {
    namespace sdk = CorvaneStudios::CorvaneSDK;
    const std::vector<std::string> locales = sdk::Os::PreferredLocales();
    // An empty list is tested before front() is called, which would be undefined on an empty
    // vector; it then gives the name for Unknown.
    return std::string(
        sdk::SystemLanguageName(locales.empty() ? sdk::Language::Unknown : sdk::LanguageFromLocale(locales.front())));
}

// The objects' pages parent must exist already, as all four pages are created under it.
void WireSettingsPanels(UiMaster& hub, const SettingsObjects& objects, const std::string& assetDir) {
    Audio::ClipBank clips(assetDir + "/sound");
    // Filled in by MakeSettingsPanel before it is dereferenced in the last call, so that order has
    // to stay.
    GameObject* card = nullptr;
    MakeSettingsPanel(hub, objects, clips, card);
    ControlBinding& list = MakeRebindingList(hub, *objects.pages);
    GenericControlsMenu& keyboard = MakeKeyboardPage(*objects.pages);
    ControlLegend& legend = MakeLegend(*objects.pages);
    hub.controlLegend = &legend;
    ControlsEntries(*card, list, keyboard, legend);
}

}  // namespace Kestrow::Game
