// The colour palette: choosing a picker (its note, the clicker's colour, the settings), stepping
// round the ends, a click on the chosen one, colours no picker has, the stored colour at start, and
// the strip's layout: centred when it fits, framed and piled up when it does not, along the bottom
// of a tall screen, and off under a dark dim.
#include <cmath>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/ui/rect_transform.h"
#include "panel_fixture.h"
#include "panels/palette_menu.h"
#include "panels/panel_layouts.h"
#include "ui/interface_graphics.h"

namespace Kestrow::Ui::Testing {
namespace {

class PaletteTest : public PanelTest {
protected:
    void Make(int width = 960, int height = 540) {
        engine::Screen::SetSize(width, height);
        engine::ui::Canvas::UpdateAll();
        engine::GameObject& object = Widgets::Stretched(*canvasObject, "Palette");
        note = std::make_shared<engine::AudioClip>("note", 44100, 1, std::vector<float>(64, 0.0f));
        palette = &Panels::MakePaletteMenu(object, note);
        StartPlay();
    }
    PalettePicker& Picker(int i) const { return *palette->palettePickers[static_cast<size_t>(i)]; }
    // Where picker i stands along the strip, from its first end.
    float Along(int i) const {
        const glm::vec3 p = Picker(i).transform().position();
        return glm::dot(glm::vec2(p.x, p.y) - palette->p0, palette->dir);
    }
    float Scale(int i) const { return Picker(i).transform().localScale().x; }
    int Selected() const { return palette->selectedPickerIndex; }

    std::shared_ptr<engine::AudioClip> note;
    PaletteMenu* palette = nullptr;
};

TEST_F(PaletteTest, FifteenPickersEachWithItsColourColumnAndItsPitch) {
    Make();
    ASSERT_EQ(palette->palettePickers.size(), 15u);
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(Picker(i).index, i);
        EXPECT_EQ(Picker(i).fg->uOffset, i);
        EXPECT_FLOAT_EQ(Picker(i).pitch, std::pow(1.1f, 7.5f - static_cast<float>(i)));
    }
    EXPECT_NEAR(Picker(0).pitch, 2.04f, 0.01f);
    EXPECT_NEAR(Picker(14).pitch, 0.54f, 0.01f);
    // Drawn from the ends in: the pickers before the middle in colour order, then those after it
    // from the last one back, so the one nearest the middle from either side is on top.
    palette->SelectPicker(7);
    Seconds(1.0f);
    std::vector<int> drawn;
    const engine::Transform& row = *Picker(0).transform().parent();
    for (int i = 0; i < row.childCount(); i++)
        drawn.push_back(row.GetChild(i).gameObject().GetComponent<PalettePicker>()->index);
    int middle = 0;
    while (middle < 15 && palette->pickerSize * static_cast<float>(middle) - palette->currentScroll < 0.0f) middle++;
    std::vector<int> expected;
    for (int i = 0; i < middle; i++) expected.push_back(i);
    for (int i = 14; i >= middle; i--) expected.push_back(i);
    EXPECT_EQ(drawn, expected);
}

TEST_F(PaletteTest, ChoosingAPickerPlaysItsNoteAndGivesTheClickerAndTheSettingsItsColour) {
    Make();
    world->log.Clear();
    sounds->played.clear();
    palette->SelectPicker(9);
    EXPECT_EQ(Selected(), 9);
    EXPECT_EQ(clicker->currentVoxelType, static_cast<VoxelType>(9));
    EXPECT_EQ(slots.settings.currentColor, 9);
    EXPECT_EQ(world->log.Count("SaveSystem.SetSettingsDirty"), 1);
    ASSERT_EQ(sounds->played.size(), 1u);
    EXPECT_EQ(sounds->played[0], note);
    EXPECT_FLOAT_EQ(sounds->source->pitch, Picker(9).pitch);
    Seconds(1.0f);
    EXPECT_EQ(Picker(9).selectedState.current(), 1.0f);
    // The next choice takes the selection away from it; choosing the colour the settings hold
    // already leaves them clean.
    palette->SelectPicker(2);
    EXPECT_EQ(Picker(9).selectedState.target(), 0.0f);
    EXPECT_EQ(Picker(2).selectedState.target(), 1.0f);
    world->log.Clear();
    palette->SelectPicker(2);
    EXPECT_EQ(world->log.Count("SaveSystem.SetSettingsDirty"), 0);
}

TEST_F(PaletteTest, AClickOnThePickerReachesItThroughTheEventSystem) {
    Make();
    palette->SelectPicker(0);
    Seconds(0.5f);
    ClickAt(CentreOf(Picker(5).fg->rectTransform()));
    EXPECT_EQ(Selected(), 5);
    EXPECT_EQ(clicker->currentVoxelType, static_cast<VoxelType>(5));
}

TEST_F(PaletteTest, ClickingTheChosenPickerAgainReplaysItsSelectionAndItsNote) {
    Make();
    palette->SelectPicker(6);
    Seconds(1.0f);
    ASSERT_EQ(Picker(6).selectedState.current(), 1.0f);
    sounds->played.clear();
    palette->SelectPicker(6);
    EXPECT_EQ(Selected(), 6);
    EXPECT_FLOAT_EQ(Picker(6).selectedState.current(), 0.3f);
    EXPECT_EQ(Picker(6).selectedState.target(), 1.0f);
    EXPECT_EQ(sounds->played.size(), 1u);
    // Still on its way in, a click lets it go on from where it is.
    palette->SelectPicker(6);
    EXPECT_LE(Picker(6).selectedState.current(), 0.3f);
}

TEST_F(PaletteTest, SteppingWrapsRoundTheEndsAndStartsAtTheFirstColour) {
    Make();
    const struct {
        int from;  // -1: none selected
        int delta;
        int to;
    } cases[] = {{14, 1, 0}, {0, -1, 14}, {-1, 1, 0}, {5, 1, 6}, {5, -1, 4}};
    for (const auto& c : cases) {
        if (c.from < 0) palette->ResetPickers();
        else palette->SelectPicker(c.from);
        palette->SelectNextPicker(c.delta);
        EXPECT_EQ(Selected(), c.to) << c.from << " " << c.delta;
    }
}

TEST_F(PaletteTest, ColoursNoPickerHasChangeNothing) {
    Make();
    palette->SelectPicker(3);
    sounds->played.clear();
    for (int index : {15, 16, 18, -1, 255}) {
        palette->SelectPicker(index);
        EXPECT_EQ(Selected(), 3) << index;
        EXPECT_EQ(clicker->currentVoxelType, static_cast<VoxelType>(3)) << index;
    }
    EXPECT_TRUE(sounds->played.empty());
}

TEST_F(PaletteTest, TheStoredColourIsShownAtOnceAndOneNoPickerHasFallsBackToTheFirst) {
    Make();
    const struct {
        uint8_t stored;
        int shown;
    } cases[] = {{7, 7}, {14, 14}, {15, 0}, {200, 0}};
    for (const auto& c : cases) {
        slots.settings.currentColor = c.stored;
        hub->onSettingsLoaded.Invoke();
        EXPECT_EQ(Selected(), c.shown) << int(c.stored);
        EXPECT_EQ(clicker->currentVoxelType, static_cast<VoxelType>(c.shown)) << int(c.stored);
        EXPECT_EQ(Picker(c.shown).selectedState.current(), 1.0f) << "no fade in after a load";
        Seconds(0.5f);
    }
    // A user change clears the selection and every picker's look.
    palette->ResetPickers();
    EXPECT_EQ(Selected(), -1);
    for (int i = 0; i < 15; i++) EXPECT_EQ(Picker(i).selectedState.current(), 0.0f) << i;
}

TEST_F(PaletteTest, AStripLongEnoughForTheRowCentresItAndDoesNotScroll) {
    Make(960, 800);
    palette->SelectPicker(0);
    Seconds(1.0f);
    const float total = palette->pickerSize * 14.0f;
    ASSERT_GE(2.0f * palette->dist, total);
    EXPECT_FLOAT_EQ(palette->targetScroll, total * 0.5f);
    EXPECT_NEAR(Along(7), palette->dist, 0.01f);
    for (int i = 0; i < 15; i++) EXPECT_FLOAT_EQ(Scale(i), 1.0f) << i;
    // A drag moves it, and letting go brings it back to the middle.
    engine::ui::PointerEventData drag;
    drag.delta = palette->dir * 100.0f;
    palette->OnDrag(drag);
    EXPECT_FLOAT_EQ(palette->targetScroll, total * 0.5f - 100.0f);
    palette->OnEndDrag(drag);
    EXPECT_FLOAT_EQ(palette->targetScroll, total * 0.5f);
}

TEST_F(PaletteTest, AShortStripKeepsTheChosenPickersNeighboursInAndPilesTheRestAtItsEnds) {
    Make(960, 540);
    ASSERT_LT(2.0f * palette->dist, palette->pickerSize * 14.0f);
    palette->SelectPicker(0);
    Seconds(1.0f);
    // Far beyond the lower end: 15 units past it at four fifths of its size.
    EXPECT_NEAR(Along(14), 2.0f * palette->dist + 15.0f * palette->lossyScale, 0.01f);
    EXPECT_FLOAT_EQ(Scale(14), 0.8f);
    EXPECT_NEAR(Along(0), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(Scale(0), 1.0f);
    for (int chosen : {10, 13, 4}) {
        palette->SelectPicker(chosen);
        Seconds(1.0f);
        for (int i = std::max(chosen - 1, 0); i <= std::min(chosen + 1, 14); i++) {
            EXPECT_GE(Along(i), -0.01f) << chosen << ": " << i;
            EXPECT_LE(Along(i), 2.0f * palette->dist + 0.01f) << chosen << ": " << i;
            EXPECT_FLOAT_EQ(Scale(i), 1.0f) << chosen << ": " << i;
        }
    }
    // Along the strip the pickers never change places, however they pile up.
    for (int i = 1; i < 15; i++) EXPECT_GT(Along(i), Along(i - 1)) << i;
}

TEST_F(PaletteTest, TurningTheScreenMovesTheStripToTheBottomWithTheChoiceStillFramed) {
    Make(960, 540);
    palette->SelectPicker(12);
    Seconds(1.0f);
    EXPECT_EQ(palette->t0, palette->verticalAnchor0);
    engine::Screen::SetSize(540, 960);
    Seconds(1.0f);
    EXPECT_EQ(palette->t0, palette->horizontalAnchor0);
    EXPECT_EQ(palette->t1, palette->horizontalAnchor1);
    EXPECT_GT(std::abs(palette->dir.x), 0.99f) << "along the bottom";
    for (int i = 11; i <= 13; i++) {
        EXPECT_GE(Along(i), -0.01f) << i;
        EXPECT_LE(Along(i), 2.0f * palette->dist + 0.01f) << i;
    }
    const glm::vec3 p = Picker(12).transform().position();
    EXPECT_LT(p.y, 100.0f);
}

TEST_F(PaletteTest, UnderADarkDimThePaletteIsOffAndDoesNotLayOut) {
    Make();
    palette->SelectPicker(0);
    Seconds(1.0f);
    dim->SetState(IDim::State::Dark);
    Seconds(1.0f);
    EXPECT_FALSE(palette->gameObject().activeSelf());
    const glm::vec3 before = Picker(14).transform().position();
    palette->SetNewTargetScroll(palette->targetScroll + 200.0f);
    Seconds(0.5f);
    EXPECT_EQ(Picker(14).transform().position(), before);
    dim->SetState(IDim::State::Clear);
    Seconds(1.0f);
    EXPECT_TRUE(palette->gameObject().activeSelf());
    EXPECT_NE(Picker(14).transform().position(), before);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
