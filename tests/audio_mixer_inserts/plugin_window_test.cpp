// The plug-in window of an insert slot: a double click on the field opens it at the size of its
// view, the Controls view of a plug-in without an editor moves the plug-in's parameters and is
// heard, the window shows the stored value again after the song was saved and reopened, and a
// removed insert or a stopped driver leaves the window holding nothing.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "audio/engine/insert_traffic.h"
#include "audio/engine/plugin_interface.h"
#include "audio/mixer/config_inserts.h"
#include "audio/mixer/controls_view.h"
#include "audio/mixer/plugin_header.h"
#include "audio/mixer/vst/settings_files.h"
#include "audio/mixer/windows/insert_field.h"
#include "audio/mixer/windows/plugin_window.h"
#include "environment/mixer_parameter.h"
#include "insert_fixture.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "viewengine/text_fields.h"

namespace mizar::audio::inserttest {
namespace {

constexpr int kPhase = 2;

// Parameters of given steps and flags, and an editor of a given rectangle.
class FakePlugin : public PluginInterface {
public:
    std::vector<int32_t> steps, flags;
    int32_t rect[4] = {0, 0, 0, 0};
    int opened = 0;
    int32_t programs = 0;
    int32_t tracks = 0; // the editor asks to hear the held mouse (526)
    int32_t CanDo(int32_t selector) override {
        return selector == 517 ? programs : selector == 526 ? tracks : 0;
    }
    int32_t CurrentProgram() override { return 1; }
    int32_t ParameterName(int16_t i, int16_t length, char* text) override {
        std::snprintf(text, size_t(length), "%s %d", i < 0 ? "Program" : "Parameter", i < 0 ? -i : i);
        return 0;
    }
    int32_t ParameterSteps(int16_t i) override {
        return i >= 1 && size_t(i) <= steps.size() ? steps[size_t(i - 1)] : 0;
    }
    int32_t ParameterFlags(int16_t i) override {
        return i >= 1 && size_t(i) <= flags.size() ? flags[size_t(i - 1)] : 0;
    }
    void EditorRect(void* r) override { std::memcpy(r, rect, sizeof rect); }
    int32_t OpenEditor(void*, int32_t) override { return ++opened, 0; }
    // Values the plug-in holds (set by the host or changed in its editor); 0 where none is kept.
    std::vector<int32_t> values;
    int32_t GetParameter(int16_t i) override {
        return i >= 1 && size_t(i) <= values.size() ? values[size_t(i - 1)] : 0;
    }
    int32_t SetParameter(int16_t i, int32_t v) override {
        if (i >= 1 && size_t(i) <= values.size()) values[size_t(i - 1)] = v;
        return 0;
    }
    std::vector<int32_t> mouse; // the kinds of the editor messages with a mouse position
    int32_t EditorMessage(void* m) override {
        const auto* words = static_cast<const int32_t*>(m);
        if (words[0] != 0) mouse.push_back(words[0]);
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
};

struct FakeInsert {
    FakePlugin plugin;
    InsertRecord record;
    explicit FakeInsert(int count, int32_t step = 10) {
        plugin.steps.assign(size_t(count), step);
        plugin.flags.assign(size_t(count), 0);
        record.instance = &plugin;
        record.param_count = count;
        record.params.resize(size_t(count));
    }
};

std::vector<int> ColumnRows(const ControlsLayout& l) {
    std::vector<int> rows;
    int32_t x = -1;
    for (const ControlsRow& r : l.rows) {
        if (r.x != x) rows.push_back(0), x = r.x;
        ++rows.back();
    }
    return rows;
}

TEST(ControlsView, ColumnsWidthsAndRowsFollowTheParameterCount) {
    struct Case {
        int count;
        std::vector<int> columns;
        int32_t width;
    };
    for (const Case& c : std::vector<Case>{{10, {10}, 270},
                                           {35, {35}, 270},
                                           {36, {18, 18}, 540},
                                           {69, {35, 34}, 540},
                                           {100, {35, 35, 30}, 810},
                                           {141, {35, 35, 35, 35}, 1350}}) {
        FakeInsert f(c.count);
        const ControlsLayout l = ControlsViewBuild(0, 0, &f.record, 270, false, false);
        EXPECT_EQ(ColumnRows(l), c.columns) << c.count;
        int32_t rect[4] = {};
        PluginViewRect(&f.record, rect);
        EXPECT_EQ(rect[2], c.width) << c.count;
        EXPECT_EQ(l.rows.front().x, 6);
        EXPECT_EQ(l.rows.front().y, 16);
        if (c.columns.size() > 1) {
            EXPECT_EQ(l.rows[size_t(c.columns[0])].x, 276) << c.count;
        }
        EXPECT_EQ(rect[3], 16 + c.columns[0] * 16 + 10 + 19) << c.count;
    }
}

TEST(ControlsView, ZeroStepsHaveNoRowUnlessTheyAreHeadingsAndAWideViewTakesTwoColumns) {
    FakeInsert f(4);
    f.plugin.steps[1] = 0;
    f.plugin.steps[2] = 0;
    f.plugin.flags[2] = kParamFlagHeading;
    f.plugin.flags[3] = kParamFlagPopup;
    ControlsLayout l = ControlsViewBuild(0, 0, &f.record, 270, false, false);
    ASSERT_EQ(l.rows.size(), 3u);
    EXPECT_EQ(l.rows[0].index, 1);
    EXPECT_TRUE(l.rows[0].slider);
    EXPECT_EQ(l.rows[1].index, 3);
    EXPECT_TRUE(l.rows[1].heading);
    EXPECT_FALSE(l.rows[1].slider);
    EXPECT_FALSE(l.rows[2].slider); // a popup field has no slider

    // A side chain and programs: a short list is shown in two columns, 540 wide.
    FakeInsert wide(10);
    wide.record.side_chain_cap = 1;
    wide.record.flags = 2;
    EXPECT_TRUE(ControlsViewIsWide(&wide.record));
    l = ControlsViewBuild(0, 0, &wide.record, 540, false, false);
    EXPECT_EQ(ColumnRows(l), (std::vector<int>{5, 5}));
    int32_t rect[4] = {};
    PluginViewRect(&wide.record, rect);
    EXPECT_EQ(rect[2], 540);
}

TEST(ControlsView, ViewNamesFrameStylesAndTypedThousandths) {
    FakeInsert f(2);
    EXPECT_EQ(PluginViewName(&f.record, -1), "Controls");
    EXPECT_EQ(PluginViewName(&f.record, 0), "Editor");
    f.record.instance = nullptr;
    EXPECT_EQ(PluginViewName(&f.record, -1), "");
    EXPECT_EQ(ControlsViewFrameStyle(173, kVendorBuiltin), 1);
    EXPECT_EQ(ControlsViewFrameStyle(192, kVendorBuiltin), 37);
    EXPECT_EQ(ControlsViewFrameStyle(133, kVendorVst), 0);
    EXPECT_EQ(ControlsViewFrameStyle(173, kVendorVst), 38);
    struct Case {
        const char* text;
        int32_t value;
    };
    for (const Case& c :
         {Case{"7,125", 7125}, Case{"-3.5", -3500}, Case{"1.2345", 1234}, Case{"12.5", 12500},
          Case{"-0,25", -250}, Case{"x4y", 4000}, Case{"", 0}, Case{"99999999999999", 2147483647}})
        EXPECT_EQ(ParseThousandths(c.text), c.value) << c.text;
    // Program names only for a plug-in of more than one program.
    f.record.instance = &f.plugin;
    for (int32_t programs : {0, 1}) {
        f.plugin.programs = programs;
        EXPECT_EQ(InsertProgramName(&f.record, 0), "") << programs;
    }
    f.plugin.programs = 3;
    EXPECT_EQ(InsertProgramName(&f.record, 2), "Program 2");
    EXPECT_EQ(InsertProgramName(&f.record, -1), "Program 1");
    EXPECT_EQ(ControlsSliderValue(100, 1, 100), 1u);
    EXPECT_EQ(ControlsSliderValue(-20, 1, 100), 0u);
    EXPECT_EQ(ControlsSliderPosition(5, 10, 100), 50);
}

std::string Texts(int32_t v, void* context) {
    const auto* texts = static_cast<const std::vector<std::string>*>(context);
    return (*texts)[size_t(v)];
}
std::string Tenths(int32_t v, void*) {
    return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

// Frames: one per started 274 pixels, as tall as the rows a frame holds plus 45; value boxes by
// place; the old style's knob inside its bar.
TEST(ControlsView, FramesValueBoxStylesAndTheOldStyleKnob) {
    struct Case {
        int32_t width, count;
        int style;
        size_t frames;
        int32_t height;
    };
    for (const Case& c : {Case{270, 10, 38, 1, 205}, Case{540, 36, 38, 2, 333}, Case{540, 70, 5, 2, 605},
                          Case{810, 100, 38, 3, 605}, Case{540, 50, 0, 2, 845}, Case{0, 10, 38, 0, 0},
                          Case{275, 0, 38, 2, 45}}) {
        const std::vector<ControlsFrame> f = ControlsViewFrames(3, 42, c.width, c.count, c.style);
        ASSERT_EQ(f.size(), c.frames) << c.width << " " << c.count;
        for (size_t i = 0; i < f.size(); ++i) {
            EXPECT_EQ(f[i].left, 3 + int32_t(i) * 274);
            EXPECT_EQ(f[i].right - f[i].left, 274);
            EXPECT_EQ(f[i].bottom - f[i].top, c.height) << c.count;
        }
    }
    EXPECT_EQ(ControlsValueBoxStyle(1, 5, false), 0);
    EXPECT_EQ(ControlsValueBoxStyle(3, 5, false), 1);
    EXPECT_EQ(ControlsValueBoxStyle(5, 5, false), 2);
    EXPECT_EQ(ControlsValueBoxStyle(1, 5, true), -1);
    struct Knob {
        int32_t width, position, left, knob;
        bool details;
    };
    for (const Knob& k :
         {Knob{100, 0, 3, 13, true}, Knob{100, 50, 44, 13, true}, Knob{100, 100, 84, 13, true},
          Knob{60, 60, 50, 8, true}, Knob{60, -5, 2, 8, true}, Knob{8, 4, 0, 0, false}}) {
        const LevelBarKnob got = LevelBarKnobAt(k.width, k.position);
        EXPECT_EQ(got.details, k.details) << k.width;
        EXPECT_EQ(got.width, k.knob) << k.width;
        EXPECT_EQ(got.left, k.left) << k.width << " at " << k.position;
    }
}

TEST(ControlsView, TypedNumbersPickTheNearestShownValue) {
    struct Case {
        const char* typed;
        std::vector<std::string> texts;
        int32_t value;
    };
    for (const Case& c : std::vector<Case>{{"2,6", {"2.0", "2.5", "3.0"}, 1},
                                           {"2,75", {"2.5", "3.0"}, 1},
                                           {"1,5", {"1.0", "1.4", "1.7"}, 1},
                                           {"1,55", {"1.4", "1.7"}, 1},
                                           {"9", {"1.0", "2.0"}, 1},
                                           {"-5", {"-3.0", "0.0"}, 0},
                                           {"0", {"off"}, 0}}) {
        std::vector<std::string> texts = c.texts;
        EXPECT_EQ(ValueFromTypedText(c.typed, 0, int32_t(texts.size()) - 1, Texts, &texts), c.value)
            << c.typed;
    }
    // A range of 2^31 steps is bisected: it answers without formatting every value.
    EXPECT_EQ(ValueFromTypedText("1000000.04", 0, INT32_MAX, Tenths, nullptr), 10000000);
    EXPECT_EQ(ValueFromTypedText("1000000.06", 0, INT32_MAX, Tenths, nullptr), 10000001);
}

class PluginWindowTest : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        StartGui();
        PluginWindowsInstall();
    }
    void TearDown() override {
        PluginWindowsCloseAll();
        InsertMenus().post_deferred = nullptr;
        InsertServicesOf().window_detach = nullptr;
        InsertTrafficHooksOf() = InsertTrafficHooks{};
        InsertFixture::TearDown();
    }
    static void StartGui() {
        static char arg0[] = "audio_mixer_insert_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    int Channel() { return AudioConfigSlotOf(Block(), Input()); }
    static gui::Rect Client(const PluginWindow* w) { return gui::GetClientRect(w->window); }
    void Screenshot(const PluginWindow* w, const std::string& name) {
        gui::ProcessPendingEvents();
        const char* out = std::getenv("MIZAR_SCREENSHOT_DIR");
        EXPECT_TRUE(
            gui::GrabWindowToPng(w->window, (out && *out ? std::string(out) + "/" : dir.file("")) + name));
    }
    // sox's own inversion of the input at the input level.
    std::vector<float> SoxInverted() {
        const std::string out = dir.file("sox.wav");
        char gain[32];
        std::snprintf(gain, sizeof gain, "%.9f", -GainFromRaw(kInputLevel));
        const std::string command = "sox -D '" + dir.file("in.wav") + "' -e floating-point -b 32 '" + out +
                                    "' vol " + gain + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {};
        platform::WaveData w;
        std::string error;
        if (!platform::WaveFileRead(out, &w, &error) || w.samples.empty()) return {};
        return w.samples[0];
    }
};

TEST_F(PluginWindowTest, AnEmptySlotGivesTheBareWindowAndModesBringToFrontOrClose) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Client(w).right, 230);
    EXPECT_EQ(Client(w).bottom, 40);
    Screenshot(w, "plugin_window_empty.png");
    EXPECT_EQ(OpenPluginWindow(kFamily, Channel(), 0, 0), w); // to front
    EXPECT_EQ(PluginWindows().size(), 1u);
    EXPECT_EQ(OpenPluginWindow(kFamily, Channel(), 0, 1), nullptr); // closed
    EXPECT_TRUE(PluginWindows().empty());
    EXPECT_EQ(OpenPluginWindow(kFamily, Channel(), 1, 1), nullptr); // mode 1 opens none
    ASSERT_NE(OpenPluginWindow(kFamily, Channel(), 1, 2), nullptr);
    EXPECT_EQ(OpenPluginWindow(kFamily, Channel(), 1, 2), nullptr);
    EXPECT_TRUE(PluginWindows().empty());
}

// The window of a plug-in without editor: its Controls view under the header, a slider moved by
// the mouse, heard as sox inverts the input, stored and shown again after the song is reopened.
TEST_F(PluginWindowTest, TheControlsViewMovesAParameterThatIsHeardSavedAndShownAgain) {
    OpenDriver("inverted.wav");
    NewSong();
    song::SetCurrentSong(song);
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    ASSERT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    // Choosing a plug-in opened its window.
    ASSERT_EQ(PluginWindows().size(), 1u);
    PluginWindow* w = PluginWindows()[0];
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(w->attached, insert);
    EXPECT_TRUE(w->controls);
    ASSERT_EQ(w->layout.rows.size(), 2u); // gain and phase
    EXPECT_EQ(w->layout.rows[1].name, "Phase");
    EXPECT_EQ(Client(w).right, 270);
    EXPECT_EQ(Client(w).bottom, 42 + ControlsViewHeight(insert));
    const std::string before = PluginWindowValueText(*w, w->layout.rows[1]);

    // The phase field has no slider: its values come as a menu.
    const ControlsRow phase = w->layout.rows[1];
    EXPECT_FALSE(phase.slider);
    gui::ChoosePopupCommandForTest(1 + 2);
    PluginWindowPress(*w, phase.x + kControlsValueLeft + 5, phase.y + 4, false);
    EXPECT_EQ(insert->params[kPhase - 1].value, 1u);
    const std::string after = PluginWindowValueText(*w, phase);
    EXPECT_NE(after, before);
    Screenshot(w, "plugin_window_controls.png");

    // Saved while it plays: the slot takes the running insert's settings.
    EXPECT_EQ(AudioConfigStoreInserts(), 1);
    const std::string path = dir.file("window.mzg");
    ASSERT_EQ(song::file::SongFileWrite(song, path), 0);

    const std::vector<float> heard = Record("inverted.wav", 30);
    EXPECT_GE(MatchedBlocks(heard, -GainFromRaw(kInputLevel)), 20);
    // The stopped driver freed the insert: the window holds none.
    EXPECT_EQ(w->attached, nullptr);
    const std::vector<float> sox = SoxInverted();
    ASSERT_FALSE(sox.empty());
    int compared = 0;
    for (size_t b = 0; (b + 1) * kBlock <= std::min(heard.size(), sox.size()); ++b) {
        if (heard[b * kBlock] == 0.0f && heard[b * kBlock + 1] == 0.0f) continue;
        for (size_t f = b * kBlock; f < (b + 1) * kBlock; ++f)
            ASSERT_NEAR(heard[f], sox[f], 2e-6f) << f;
        ++compared;
    }
    EXPECT_GE(compared, 20);

    // Reopened: a new window shows the value the field set.
    PluginWindowsCloseAll();
    song::ResetSongModel();
    int32_t error = 0;
    song = song::file::OpenSongFile(path, &error);
    ASSERT_NE(song, nullptr) << error;
    song::SetCurrentSong(song);
    OpenDriver("second.wav");
    AudioConfigCheckAfterLoad(true, "window.mzg");
    ASSERT_EQ(InsertFieldClick(Input(), 0, true, false, 10, 10, nullptr), InsertFieldAction::kWindowOpened);
    ASSERT_EQ(PluginWindows().size(), 1u);
    w = PluginWindows()[0];
    ASSERT_EQ(w->layout.rows.size(), 2u);
    EXPECT_EQ(PluginWindowValueText(*w, w->layout.rows[1]), after);
}

// A double click on a value box with a slider opens a field: Enter takes the value shown nearest
// the typed number (on equal distance the lower), text without a number changes nothing, and the
// text fields' Enter goes back to its other owner once the field is closed.
TEST_F(PluginWindowTest, AValueTypedIntoTheBoxTakesTheNearestShownValue) {
    OpenDriver("typed.wav");
    NewSong();
    song::SetCurrentSong(song);
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    ASSERT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    ASSERT_EQ(PluginWindows().size(), 1u);
    PluginWindow* w = PluginWindows()[0];
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(w->layout.rows.size(), 2u);
    const ControlsRow gain = w->layout.rows[0], phase = w->layout.rows[1];
    ASSERT_TRUE(gain.slider);
    EXPECT_FALSE(PluginWindowTypeValue(*w, phase.x + kControlsValueLeft + 5, phase.y + 4));
    static int others = 0;
    app::TextFields().on_enter = [](gui::HWND) { ++others; };
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"-6", "-6"}, {"-6,4", "-6"}, {"-6.5", "-6"}, {"-6,6", "-7"},
                 {"5", "5"},   {"dB", "5"},    {"99", "24"},   {"-200", "-96"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(PluginWindowTypeValue(*w, gain.x + kControlsValueLeft + 5, gain.y + 4)) << c.typed;
        ASSERT_NE(w->entry, nullptr);
        EXPECT_EQ(app::TextFieldGetText(w->entry), PluginWindowValueText(*w, gain));
        app::TextFieldSetText(w->entry, c.typed);
        app::TextFields().on_enter(w->entry);
        EXPECT_EQ(w->entry, nullptr);
        const std::string shown = PluginWindowValueText(*w, gain);
        EXPECT_EQ(ParseThousandths(shown), ParseThousandths(c.shown)) << c.typed << " shows " << shown;
    }
    EXPECT_EQ(insert->params[0].value, 0u);
    EXPECT_EQ(others, 0);
    app::TextFields().on_enter(nullptr);
    EXPECT_EQ(others, 1);
    // A click beside the open field takes what was typed.
    ASSERT_TRUE(PluginWindowTypeValue(*w, gain.x + kControlsValueLeft + 5, gain.y + 4));
    app::TextFieldSetText(w->entry, "-1");
    PluginWindowPress(*w, 5, kPluginHeaderHeight + 2, false);
    EXPECT_EQ(w->entry, nullptr);
    EXPECT_EQ(ParseThousandths(PluginWindowValueText(*w, gain)), -1000);
    // A press on the box and a drag: a step per pixel, up raises the value, inside the range.
    const int32_t bx = gain.x + kControlsValueLeft + 5, by = gain.y + 4;
    PluginWindowPress(*w, bx, by, false);
    PluginWindowDrag(*w, bx, by - 10);
    EXPECT_EQ(insert->params[0].value, 105u);
    PluginWindowDrag(*w, bx, by + 200);
    EXPECT_EQ(insert->params[0].value, 0u) << "dragged down past the lowest";
    PluginWindowRelease(*w, bx, by - 500);
    EXPECT_EQ(insert->params[0].value, 120u);
    EXPECT_FALSE(w->drag_box);
    EXPECT_EQ(w->drag_index, -1);
    // A field left open goes with the insert, taking nothing.
    ASSERT_TRUE(PluginWindowTypeValue(*w, gain.x + kControlsValueLeft + 5, gain.y + 4));
    app::TextFieldSetText(w->entry, "3");
    PluginWindowDetach(*w);
    EXPECT_EQ(w->entry, nullptr);
    EXPECT_EQ(insert->params[0].value, 120u);
    app::TextFields().on_enter = nullptr;
}

TEST_F(PluginWindowTest, ARemovedInsertLeavesTheWindowBareAndTheHeaderBypassesTheSlot) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    ASSERT_NE(InsertSetPlugin(Input(), MonoNumber("Gainer"), 0, nullptr, true), nullptr);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 0, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->attached, nullptr);
    // The gain slider follows the mouse, inside its range.
    const ControlsRow gain = w->layout.rows[0];
    ASSERT_TRUE(gain.slider);
    const int32_t sx = gain.x + kControlsSliderLeft, sy = gain.y + 4;
    PluginWindowPress(*w, sx + 10, sy, false);
    EXPECT_EQ(w->attached->params[0].value, ControlsSliderValue(10, gain.steps, kControlsSliderWidth));
    PluginWindowDrag(*w, sx + 300, sy);
    EXPECT_EQ(w->attached->params[0].value, gain.steps);
    PluginWindowRelease(*w, sx + 25, sy);
    EXPECT_EQ(w->attached->params[0].value, ControlsSliderValue(25, gain.steps, kControlsSliderWidth));
    EXPECT_EQ(uint32_t(w->attached->instance->GetParameter(1)), w->attached->params[0].value);
    // "Bypass" in the header: the slot, the running insert and the engine follow.
    PluginWindowPress(*w, 40, 20, false);
    EXPECT_EQ(le16(AudioConfigSubItem(Input(), kTypeInsert, 0) + ins::kBypass), 1);
    EXPECT_EQ(w->attached->on_off, 1);
    PluginWindowPress(*w, 40, 20, false);
    EXPECT_EQ(w->attached->on_off, 0);

    ASSERT_EQ(InsertSetPlugin(Input(), -1, 0, nullptr, true), nullptr);
    EXPECT_EQ(w->attached, nullptr);
    PluginWindowContent(*w, kPluginWindowIdle);
    // The idle calls after the attaching countdown size it bare.
    for (int i = 0; i < 25; ++i)
        PluginWindowContent(*w, kPluginWindowIdle);
    EXPECT_EQ(Client(w).right, 230);
    EXPECT_EQ(Client(w).bottom, 40);
}

// The window's Bypass goes out through the channel's audio object as parameter 56 + slot, and
// the strips redraw their insert fields also when two objects use the channel.
TEST_F(PluginWindowTest, TheWindowsBypassGoesThroughTheObjectAndRedrawsEveryStrip) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    const int32_t first = AudioObjectOn(Input()), second = AudioObjectOn(Input());
    ASSERT_NE(InsertSetPlugin(Input(), MonoNumber("Gainer"), 1, nullptr, true), nullptr);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 1, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->attached, nullptr);
    static std::vector<std::vector<int>> sent;
    sent.clear();
    const environment::MixerParameterHooks saved = environment::MixerParameters();
    environment::MixerParameters().send_now = [](int32_t object, int status, int parameter, int value, int) {
        sent.push_back({object, status, parameter, value});
    };
    environment::MixerParameters().mark_song_changed = nullptr;
    auto changes = [&](int32_t n) { return le16(song->ptr(song::EnvObjectByNumber(n)) + 148); };
    for (int bypass : {1, 0}) {
        SCOPED_TRACE(bypass);
        sent.clear();
        for (int32_t n : {first, second})
            put_le16(song->ptr(song::EnvObjectByNumber(n)) + 148, 0);
        Input()[chn::kUse] = 2;
        PluginWindowPress(*w, 40, 20, false);
        EXPECT_EQ(le16(AudioConfigSubItem(Input(), kTypeInsert, 1) + ins::kBypass), bypass);
        EXPECT_EQ(w->attached->on_off, bypass);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::vector<int>(sent[0].begin() + 1, sent[0].end()), (std::vector<int>{80, 57, bypass}));
        // One of the channel's objects (the song's own strip comes first).
        EXPECT_EQ(le16(song->ptr(song::EnvObjectByNumber(sent[0][0])) + 142), Channel() + 1);
        EXPECT_TRUE(changes(first) & 0x800);
        EXPECT_TRUE(changes(second) & 0x800);
    }
    environment::MixerParameters() = saved;
}

// A new plug-in's window opens from a deferred call, which looks its song and slot up again.
TEST_F(PluginWindowTest, AWindowOpenedLaterLooksItsSongUpAgain) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    static std::vector<std::pair<void (*)(intptr_t), intptr_t>> later;
    later.clear();
    InsertMenus().post_deferred = [](void (*routine)(intptr_t), intptr_t argument) {
        later.push_back({routine, argument});
    };
    const int gainer = MonoNumber("Gainer");
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    ASSERT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    const size_t first = later.size();
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    ASSERT_EQ(InsertFieldClick(Input(), 1, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    ASSERT_GT(first, 0u);
    ASSERT_GT(later.size(), first);
    EXPECT_TRUE(PluginWindows().empty());
    // Another song with a plug-in in that slot is current when the first click's calls run: they
    // open nothing.
    song::SongArena* first_song = song;
    NewSong();
    ASSERT_NE(InsertSetPlugin(Input(), gainer, 0, nullptr, true), nullptr);
    for (size_t i = 0; i < first; ++i)
        later[i].first(later[i].second);
    EXPECT_TRUE(PluginWindows().empty());
    song::SetCurrentSong(first_song);
    for (size_t i = first; i < later.size(); ++i)
        later[i].first(later[i].second);
    ASSERT_EQ(PluginWindows().size(), 1u);
    EXPECT_EQ(PluginWindows()[0]->slot, 1);
    InsertMenus().post_deferred = nullptr;
}

// The settings button: a setting saved into the plug-in's folder and chosen again from the menu
// brings its values back to the running insert.
TEST_F(PluginWindowTest, TheSettingsMenuSavesAndLoadsTheInsertsSettings) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    hosting::SettingsSetRoot(dir.file(""));
    static std::string saved;
    saved.clear();
    hosting::SettingsHooks hooks;
    hooks.askSave = [](const std::string&, const std::string&) {
        return saved = hosting::PluginSettingsFolder("Gainer") + "/Inverted.pst";
    };
    hosting::SettingsSetHooks(hooks);
    // The title: the song's name, the plug-in's and, once there is one, the settings file's.
    song::SetSequenceName(song::SequencePointerOrNull(int32_t(song::HeaderU32(song, song::hdr::kRootFolder))),
                          " Sunrise");
    ASSERT_NE(InsertSetPlugin(Input(), MonoNumber("Gainer"), 0, nullptr, true), nullptr);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 0, 0);
    ASSERT_NE(w, nullptr);
    InsertRecord* insert = w->attached;
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(gui::GetWindowText(w->window), "Sunrise : Gainer");
    const ControlsRow phase = w->layout.rows[1];
    // The engine runs: a value sent from the window reaches the plug-in at the next block.
    ASSERT_EQ(driver->Start(), 0);
    driver->Prepare();
    ASSERT_EQ(driver->Resume(1), 0);
    auto choose_phase = [&](uint32_t v) {
        gui::ChoosePopupCommandForTest(v + 2);
        PluginWindowPress(*w, phase.x + kControlsValueLeft + 5, phase.y + 4, false);
        EXPECT_TRUE(WaitFor([&] { return uint32_t(insert->instance->GetParameter(kPhase)) == v; }));
    };
    choose_phase(1);
    gui::ChoosePopupCommandForTest(hosting::kSettingsSaveAs + 1);
    PluginWindowPress(*w, 80, 20, false);
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(std::filesystem::exists(saved)) << saved;
    EXPECT_EQ(gui::GetWindowText(w->window), "Sunrise : Gainer : Inverted");
    choose_phase(0);
    EXPECT_EQ(insert->params[kPhase - 1].value, 0u);
    gui::ChoosePopupCommandForTest(hosting::kSettingsFileCommand);
    PluginWindowPress(*w, 80, 20, false);
    EXPECT_TRUE(WaitFor([&] { return uint32_t(insert->instance->GetParameter(kPhase)) == 1; }));
    EXPECT_EQ(insert->params[kPhase - 1].value, 1u);
    EXPECT_EQ(insert->on_off, 0);
    EXPECT_EQ(insert->texts[1], "Inverted"); // the insert's current setting
    hosting::SettingsSetHooks({});
    hosting::SettingsSetRoot("");
}

// The channel selector offers the channels with plug-ins; a channel whose only plug-in is in slot
// 3 moves the window there, and another window showing that slot lets go and closes.
TEST_F(PluginWindowTest, AChosenChannelMovesTheWindowToItsOccupiedSlot) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    uint8_t* aux = AudioConfigFind(Block(), nullptr, config::kTypeAux, 0);
    ASSERT_NE(aux, nullptr);
    const int aux_place = AudioConfigSlotOf(Block(), aux);
    AudioObjectOn(aux);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    ASSERT_NE(InsertSetPlugin(Input(), MonoNumber("Gainer"), 0, nullptr, true), nullptr);
    aux = AudioConfigFind(Block(), nullptr, config::kTypeAux, 0);
    ASSERT_NE(InsertSetPlugin(aux, MonoNumber("Gainer"), 3, nullptr, true), nullptr);
    PluginWindow* other = OpenPluginWindow(kFamily, aux_place, 3, 0);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->attached, nullptr);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 0, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(PluginWindows().size(), 2u);

    // The released window closes in a deferred call, as in the program: until then it is there
    // to be looked at.
    static std::vector<std::pair<void (*)(intptr_t), intptr_t>> later;
    later.clear();
    InsertMenus().post_deferred = [](void (*routine)(intptr_t), intptr_t argument) {
        later.push_back({routine, argument});
    };
    gui::ChoosePopupCommandForTest(uint32_t(aux_place + 2));
    PluginWindowPress(*w, 100, 8, false);
    EXPECT_EQ(w->channel, aux_place);
    EXPECT_EQ(w->slot, 3);
    EXPECT_NE(w->attached, nullptr);
    EXPECT_EQ(other->slot, -1);
    EXPECT_EQ(other->attached, nullptr);
    ASSERT_EQ(later.size(), 1u);
    later[0].first(later[0].second);
    gui::ProcessPendingEvents();
    EXPECT_EQ(PluginWindows().size(), 1u); // the released one closed
    // The slot selector: an empty slot gives the bare window.
    gui::ChoosePopupCommandForTest(1 + 2);
    PluginWindowPress(*w, 100, 28, false);
    EXPECT_EQ(w->slot, 1);
    EXPECT_EQ(w->attached, nullptr);
}

// An own editor narrower than the header is centred under it; the plug-in's rectangle is bounded.
TEST_F(PluginWindowTest, AnOwnEditorIsCentredUnderTheHeaderAndItsRectangleBounded) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 0, 0);
    ASSERT_NE(w, nullptr);
    FakeInsert f(3);
    f.record.flags = kPluginOwnEditor;
    f.plugin.rect[2] = 200, f.plugin.rect[3] = 100;
    w->attached = &f.record;
    ASSERT_TRUE(PluginSlotAttachEditor(*w, &f.record));
    EXPECT_EQ(f.plugin.opened, 1);
    EXPECT_EQ(f.record.shown, 1) << "the insert is marked shown";
    EXPECT_EQ(w->inset_left, 35);
    EXPECT_EQ(w->inset_right, 235);
    EXPECT_EQ(Client(w).right, 270);
    EXPECT_EQ(Client(w).bottom, 142);
    ASSERT_NE(w->view, nullptr);
    EXPECT_EQ(gui::GetClientRect(w->view).right, 200);

    f.plugin.rect[0] = -1000000, f.plugin.rect[1] = 5, f.plugin.rect[2] = 2000000000, f.plugin.rect[3] = -7;
    ASSERT_FALSE(PluginSlotAttachEditor(*w, &f.record) && w->own_editor);
    EXPECT_TRUE(w->controls); // no height: the Controls view stands in
    f.plugin.rect[0] = 0, f.plugin.rect[1] = 0, f.plugin.rect[3] = 300;
    ASSERT_TRUE(PluginSlotAttachEditor(*w, &f.record));
    EXPECT_EQ(Client(w).right, kPluginEditorMaxSide);
    PluginWindowDetach(*w);
}

// Each plug-in the window takes sizes it: smaller, larger, and the size the window had before it
// was sized elsewhere, its editor or its Controls view never cut off.
TEST_F(PluginWindowTest, EveryNewPlugInSizesTheWindowEvenWhenItWasSizedElsewhere) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 0, 0);
    ASSERT_NE(w, nullptr);
    FakeInsert small(3), vj(3), plain(3);
    small.record.flags = vj.record.flags = kPluginOwnEditor;
    small.plugin.rect[2] = 500, small.plugin.rect[3] = 400;
    vj.plugin.rect[2] = 718, vj.plugin.rect[3] = 449;
    int32_t controls[4] = {};
    PluginViewRect(&plain.record, controls);
    const struct {
        FakeInsert* insert;
        int32_t width, height;
    } steps[] = {
        {&small, 500, 442}, {&vj, 718, 491}, {&plain, controls[2], 42 + controls[3]}, {&vj, 718, 491}};
    for (const auto& step : steps) {
        PluginWindowDetach(*w);
        w->attached = &step.insert->record;
        ASSERT_TRUE(PluginSlotAttachEditor(*w, &step.insert->record));
        EXPECT_EQ(Client(w).right, step.width);
        EXPECT_EQ(Client(w).bottom, step.height);
    }
    // Sized by hand to something else, the next plug-in of the last size still sizes it.
    const gui::Rect at = gui::GetWindowRect(w->window);
    gui::MoveWindow(w->window, at.left, at.top, 300, 200, true);
    PluginWindowDetach(*w);
    w->attached = &vj.record;
    ASSERT_TRUE(PluginSlotAttachEditor(*w, &vj.record));
    EXPECT_EQ(Client(w).right, 718);
    EXPECT_EQ(Client(w).bottom, 491);
    PluginWindowDetach(*w);
}

// The parameters an own editor leaves out (flag 0x40) show as a level strip under it when the
// window asks for it: rows as the Controls view's, one column below 540 pixels and two from there,
// the window as much taller as the strip.
TEST_F(PluginWindowTest, TheLevelStripTakesTheRowsAnOwnEditorLeavesOut) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    PluginWindow* w = OpenPluginWindow(kFamily, Channel(), 0, 0);
    ASSERT_NE(w, nullptr);
    const struct {
        int32_t editor_width;
        int hidden;
        bool wanted;
        int32_t height;
        std::vector<int> columns;
    } cases[] = {
        {300, 7, true, 242 + 124, {7}},   // 7 rows of 16 and the margin
        {600, 7, true, 242 + 76, {4, 3}}, // two to a line from 540 pixels
        {200, 1, true, 242 + 28, {1}},    // the header's width counts, not the editor's
        {300, 7, false, 242, {}},         // not asked for
        {300, 0, true, 242, {}},          // nothing left out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.editor_width << " wide, " << c.hidden << " left out");
        FakeInsert f(9);
        f.record.flags = kPluginOwnEditor;
        f.plugin.rect[2] = c.editor_width, f.plugin.rect[3] = 200;
        for (int i = 0; i < c.hidden; ++i)
            f.plugin.flags[size_t(i + 2)] = kParamFlagGroup;
        f.record.flag40_count = int16_t(c.hidden);
        w->flags = c.wanted ? kPluginWindowLevelStrip : 0;
        w->attached = &f.record;
        ASSERT_TRUE(PluginSlotAttachEditor(*w, &f.record));
        EXPECT_EQ(Client(w).bottom, c.height);
        EXPECT_EQ(ColumnRows(w->strip), c.columns);
        if (!c.columns.empty()) {
            EXPECT_EQ(w->strip_top, 242);
            EXPECT_EQ(w->strip.rows[0].index, 3);
            EXPECT_EQ(w->strip.rows[0].name, "* Parameter 3");
            EXPECT_LE(w->strip.rows.back().y + kControlsRowHeight, c.height) << "the last row fits";
        }
        PluginWindowDetach(*w);
        EXPECT_TRUE(w->strip.rows.empty());
    }
}

// A running insert whose own editor leaves two parameters out: the header's toggle adds the strip
// (and takes it away again), a slider in the strip sets the plug-in's value, and what the plug-in
// changes itself reaches the strip's row from the idle calls.
TEST_F(PluginWindowTest, TheLevelStripToggleSliderAndIdleReadBack) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    ASSERT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    ASSERT_EQ(PluginWindows().size(), 1u);
    PluginWindow* w = PluginWindows()[0];
    InsertRecord* r = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->param_count, 2);
    // The insert's plug-in stands in for one with an editor of its own (given back before the
    // driver frees it).
    FakePlugin editor;
    editor.steps = {100, 100};
    editor.flags = {kParamFlagGroup, kParamFlagGroup};
    editor.values = {10, 20};
    editor.rect[2] = 320, editor.rect[3] = 150;
    PluginInterface* const real = r->instance;
    const uint32_t real_flags = r->flags;
    struct Restore {
        InsertRecord* r;
        PluginInterface* instance;
        uint32_t flags;
        ~Restore() { r->instance = instance, r->flags = flags, r->flag40_count = 0; }
    } restore{r, real, real_flags};
    PluginWindowDetach(*w);
    r->instance = &editor;
    r->flags |= kPluginOwnEditor;
    r->view = 0;
    r->flag40_count = 2;
    InsertReadAllParameters(r);
    PluginWindowContent(*w, kPluginWindowIdle);
    ASSERT_TRUE(w->own_editor);
    EXPECT_EQ(Client(w).bottom, 42 + 150);
    EXPECT_TRUE(w->strip.rows.empty());

    PluginWindowPress(*w, 35, 18, false); // the level-strip toggle beside the link toggle
    EXPECT_TRUE(w->flags & kPluginWindowLevelStrip);
    ASSERT_TRUE(w->own_editor);
    EXPECT_EQ(editor.opened, 2) << "the window was rebuilt";
    EXPECT_EQ(Client(w).bottom, 42 + 150 + LevelStripHeight(320, 2));
    ASSERT_EQ(w->strip.rows.size(), 2u);

    // The strip's slider at three quarters sets the plug-in's value.
    const ControlsRow second = w->strip.rows[1];
    const int32_t sx = second.x + kControlsSliderLeft;
    PluginWindowPress(*w, sx + kControlsSliderWidth * 3 / 4, second.y + 4, false);
    PluginWindowRelease(*w, sx + kControlsSliderWidth * 3 / 4, second.y + 4);
    EXPECT_EQ(r->params[1].value, 75u);
    EXPECT_EQ(editor.values[1], 75);

    // The plug-in moves its first value: the idle calls read it back into the strip's row.
    editor.values[0] = 64;
    r->next_read_back = int32_t(platform::TickCount());
    for (int i = 0; i < 24 && r->params[0].value != 64; ++i)
        PluginWindowContent(*w, kPluginWindowIdle);
    EXPECT_EQ(r->params[0].value, 64u);
    EXPECT_NE(PluginWindowValueText(*w, w->strip.rows[0]), "");
    Screenshot(w, "plugin_window_level_strip.png");

    PluginWindowPress(*w, 35, 18, false);
    EXPECT_FALSE(w->flags & kPluginWindowLevelStrip);
    EXPECT_EQ(Client(w).bottom, 42 + 150);
    EXPECT_TRUE(w->strip.rows.empty());
    PluginWindowDetach(*w);
}

int g_song_changes = 0;

// A press in an own editor, told to the view as the window layer's watch tells it: a VST editor
// hears it with its place and, when it asks, every move while the button is held and the release;
// a built-in panel (which takes the mouse itself) hears nothing twice but is followed all the
// same. When the press ends the song counts as changed and the insert's touch is released.
TEST_F(PluginWindowTest, APressInAnOwnEditorIsFollowedToItsRelease) {
    OpenDriver("unused.wav");
    NewSong();
    song::SetCurrentSong(song);
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    ASSERT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    ASSERT_EQ(PluginWindows().size(), 1u);
    PluginWindow* w = PluginWindows()[0];
    InsertRecord* r = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(r, nullptr);
    FakePlugin editor;
    editor.steps = {100, 100};
    editor.values = {0, 0};
    editor.rect[2] = 300, editor.rect[3] = 120;
    struct Restore {
        InsertRecord* r;
        PluginInterface* instance;
        uint32_t flags, vendor;
        ~Restore() { r->instance = instance, r->flags = flags, r->vendor = vendor; }
    } restore{r, r->instance, r->flags, r->vendor};
    InsertTrafficHooksOf().mark_song_changed = [] { ++g_song_changes; };
    const struct {
        uint32_t vendor;
        int32_t tracks;
        std::vector<int32_t> at_press; // the messages the press gave
        bool followed;
    } cases[] = {
        {kVendorVst, 1, {1}, true},
        {kVendorVst, 0, {1}, false}, // not asked for: the press ends at once
        {kVendorBuiltin, 0, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "vendor " << c.vendor << ", tracks " << c.tracks);
        PluginWindowDetach(*w);
        r->instance = &editor;
        r->flags |= kPluginOwnEditor;
        r->view = 0;
        r->vendor = c.vendor;
        editor.tracks = c.tracks;
        editor.mouse.clear();
        PluginWindowContent(*w, kPluginWindowIdle);
        ASSERT_TRUE(w->own_editor);
        ASSERT_NE(w->view, nullptr);
        g_song_changes = 0;
        InsertTouchSet(r);
        gui::SetKeyStateForTest(gui::VK_LBUTTON, true);
        gui::SendMessage(w->view, gui::WM_PARENTNOTIFY, gui::WM_LBUTTONDOWN, gui::MakeLParam(40, 30));
        EXPECT_EQ(editor.mouse, c.at_press);
        EXPECT_EQ(w->tracking, c.followed);
        if (c.followed) {
            EXPECT_EQ(g_song_changes, 0) << "the press is still held";
            EXPECT_EQ(InsertTouched(), r);
            // Held in one place: after the first step (the pointer is not where the press was
            // given) nothing more is said.
            PluginWindowEditorTrack(*w);
            const size_t held = editor.mouse.size();
            PluginWindowEditorTrack(*w);
            EXPECT_EQ(editor.mouse.size(), held);
            gui::SetKeyStateForTest(gui::VK_LBUTTON, false);
            PluginWindowEditorTrack(*w);
            if (c.vendor == kVendorVst) {
                EXPECT_EQ(editor.mouse.back(), 2) << "the release";
            }
        }
        EXPECT_FALSE(w->tracking);
        EXPECT_EQ(g_song_changes, 1);
        EXPECT_EQ(InsertTouched(), nullptr);
        gui::SetKeyStateForTest(gui::VK_LBUTTON, false);
    }
    PluginWindowDetach(*w);
}

} // namespace
} // namespace mizar::audio::inserttest
