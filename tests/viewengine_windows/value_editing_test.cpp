// Changing values on a test panel in an editor window: clicks, both buttons, digits, faders,
// scroll bars, the edit hook, bit masks and the force byte.
#include "app/mouse_input.h"
#include "platform/core/clock.h"
#include "platform/gui/messages.h"
#include "viewengine/event_fields.h"
#include "viewengine/hit_test.h"
#include "viewengine/mouse_tracking.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_popups.h"
#include "windows_fixture.h"

#include <deque>
#include <filesystem>

using namespace mizar;
using namespace mizar::view;

namespace {

// Builds an eight-bit number entry. Tests that need another kind or a wider value change the
// returned copy, as the fine mode test does for its range of 1000.
SpecEntry Field(int32_t minimum, int32_t maximum) {
    SpecEntry e;
    e.kind = kSpecNumber;
    e.minimum = minimum;
    e.maximum = maximum;
    e.bit_count_minus_one = 7;
    return e;
}

// The entry holds only a pointer to the child, so the child must outlive the cell. The offset goes
// into op2 and picks the byte of the record that the child shows and edits.
SpecEntry Cell(int16_t x, int16_t y, int16_t w, int16_t h, SpecEntry* child, int32_t offset) {
    SpecEntry e;
    e.kind = kSpecSingle;
    e.op1 = SpecOperand::Of(child);
    e.op2 = offset;
    e.x = x, e.y = y, e.width = w, e.height = h;
    return e;
}

// Three number fields (0-127, on/off, 0-2) side by side and a vertical scroll bar, over one record.
struct Panel {
    SpecEntry wide = Field(0, 127), on_off = Field(0, 1), three = Field(0, 2);
    SpecEntry bar;
    SpecEntry fader = Field(0, 127);
    SpecEntry cells[5];
    SpecEntry list;
    uint8_t record[8] = {};
    // The cells point at sibling members and the list points at the cells, so a Panel must stay
    // where it was built: a copy would still refer to the entries of the first one.
    Panel() {
        bar.kind = kSpecVSlider;
        bar.minimum = 0;
        bar.maximum = 200;
        bar.bit_count_minus_one = 7;
        bar.bar_length = 20;
        bar.track_flags = 0x40;
        cells[0] = Cell(10, 10, 40, 14, &wide, 0);
        cells[1] = Cell(60, 10, 40, 14, &on_off, 1);
        cells[2] = Cell(110, 10, 40, 14, &three, 2);
        cells[3] = Cell(200, 10, 16, 100, &bar, 3);
        fader.kind = kSpecBar;
        fader.track_flags = 0x40;
        fader.track_length = 100;
        cells[4] = Cell(250, 10, 20, 100, &fader, 4);
        list.kind = kSpecList;
        list.op1 = SpecOperand::Of(cells);
        list.count = 5;
    }
};

// Packs a mouse position as the window messages carry it: x in the low 16 bits, y above them.
gui::LPARAM At(int x, int y) {
    return gui::LPARAM((y << 16) | (x & 0xFFFF));
}

std::deque<std::pair<int, int>>& Script() {
    static std::deque<std::pair<int, int>> s;
    return s;
}
bool& ScriptAlt() {
    static bool alt = false;
    return alt;
}
// A drag along the scripted points with the primary button, released after the last one.
uint8_t ScriptedMouse(int32_t* x, int32_t* y) {
    // An empty script means the button is up, and x and y are left as they were, so the last
    // scripted point remains the final position of the drag.
    if (Script().empty()) return 0;
    *x = Script().front().first;
    *y = Script().front().second;
    Script().pop_front();
    // The modifier is written anew with every point, so a test sets ScriptAlt before the drag
    // starts, not modifierState itself.
    app::MainLoop().modifierState = ScriptAlt() ? app::kModAlt : 0;
    return 1;
}

int& RefusedPhase() {
    static int phase = 0;
    return phase;
}
// Refuses exactly one phase by returning 1 for it. The hook receives nothing but the phase, so the
// chosen one is kept in a static that outlives the test and has to be put back.
int32_t RefusingHook(int phase) {
    return phase == RefusedPhase() ? 1 : 0;
}

// Opens a real editor window and swaps its contents for the Panel, so clicks and keys travel
// through the normal message handling down to panel.record. Googletest builds a new fixture for
// each test, so each starts with a zeroed record, while the editing state behind ValueEditing() is
// shared and is reset on both sides.
class ValueEditingTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        ResetValueEditing();
        window = OpenWindowOfType(31, -1); // a small panel window without scroll bars
        ASSERT_NE(window, nullptr);
        // The root entry and the root data have to be replaced together, before the update cycles
        // run: the offsets in the cells only make sense against panel.record.
        EditorWindow* w = EditorWindowOfRecord(window);
        w->root.op1 = SpecOperand::Of(&panel.list);
        Walk().root_data = panel.record;
        RunUpdateCycle();
        RunUpdateCycle(); // the two cycles after the open
    }
    void TearDown() override {
        // The pointer leads into the fixture's own panel, which is destroyed after this, so it is
        // dropped before the window is torn down.
        Walk().root_data = nullptr;
        ResetValueEditing();
        app::MainLoop().modifierState = 0;
        WindowsTest::TearDown();
    }
    void Click(int x, int y, uint32_t buttons) {
        // With both buttons the left message is sent while the button bits still carry both: kLeft
        // | kRight is 3, and bit 1 selects WM_LBUTTONDOWN. The handler learns of the second button
        // from those bits.
        const uint32_t message = (buttons & 1) ? gui::WM_LBUTTONDOWN : gui::WM_RBUTTONDOWN;
        gui::SendMessage(window->window, message, buttons, At(x, y));
        gui::SendMessage(window->window, (buttons & 1) ? gui::WM_LBUTTONUP : gui::WM_RBUTTONUP, 0, At(x, y));
    }
    void Key(int key) { gui::SendMessage(window->window, gui::WM_KEYDOWN, gui::WPARAM(key), 0); }
    Panel panel;
    app::WindowRecord* window = nullptr;
};

constexpr uint32_t kLeft = 1, kRight = 2;

TEST_F(ValueEditingTest, StepClicksClipManyValuesAndWrapTwo) {
    struct Case {
        int x;
        uint8_t start;
        uint32_t buttons;
        uint8_t expected;
        int offset;
    };
    // The x picks the cell and must agree with the offset: 20 lies in the cell at 10 to 50 (byte
    // 0), 70 in the one at 60 (byte 1), 120 in the one at 110 (byte 2).
    const Case cases[] = {
        {20, 127, kLeft, 127, 0}, // a left click at the maximum stays
        {20, 0, kRight, 0, 0},    // a right click at the minimum stays
        {20, 5, kLeft, 6, 0},     {20, 5, kRight, 4, 0}, {70, 1, kLeft, 0, 1}, // on/off wraps
        {70, 0, kRight, 1, 1},    {120, 2, kLeft, 2, 2},                       // 0-2 clips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " from " << int(c.start));
        panel.record[c.offset] = c.start;
        Click(c.x, 15, c.buttons);
        EXPECT_EQ(panel.record[c.offset], c.expected);
    }
}

TEST_F(ValueEditingTest, AHeldClickRepeatsFrom250Milliseconds) {
    panel.record[0] = 10;
    // Held for 400 ms over the field.
    ValueEditing().mouse = [](int32_t* x, int32_t* y) -> uint8_t {
        *x = 20, *y = 15;
        // The button counts as down until 400 ms after the recorded click time, which leaves about
        // 150 ms for repeats after the first 250. The checks are loose bounds because the number
        // of repeats depends on the clock.
        return platform::TicksSince(MouseTimes().click_time, platform::TickCount()) < 400 ? 1 : 0;
    };
    Click(20, 15, kLeft);
    EXPECT_GT(panel.record[0], 11) << "it repeated";
    EXPECT_LT(panel.record[0], 20);

    // A value of few values does not repeat.
    panel.record[1] = 0;
    // The same held mouse is still installed here, so a single step from 0 to 1 shows that the
    // two-value field ignores the holding time.
    Click(70, 15, kLeft);
    EXPECT_EQ(panel.record[1], 1);
}

TEST_F(ValueEditingTest, BothButtonsStepByTenInTheLastDirection) {
    panel.record[0] = 50;
    Click(20, 15, kRight); // 49, direction down
    // The step of ten takes its sign from the single click before it, so the order of the clicks
    // matters: 50, 49, 39, then 40, 50.
    Click(20, 15, kLeft | kRight);
    EXPECT_EQ(panel.record[0], 39);
    Click(20, 15, kLeft); // 40, direction up
    Click(20, 15, kLeft | kRight);
    EXPECT_EQ(panel.record[0], 50);
}

TEST_F(ValueEditingTest, TypedDigitsMakeOneNumberUntilItOverflows) {
    // The click makes this field the tracked one, which is where the keys that follow go. It also
    // steps the value, but the first digit replaces that.
    Click(20, 15, kLeft);
    for (int k : {'1', '2', '7'})
        Key(k);
    EXPECT_EQ(panel.record[0], 127);
    // Clearing the count ends the number 127, so the digits below build 1, 12 and 128 from
    // scratch; 128 exceeds the maximum and is stored as 127.
    MessageQueue().typed_digits = 0; // a pause: the next digit starts a number
    for (int k : {'1', '2', '8'})
        Key(k);
    EXPECT_EQ(panel.record[0], 127) << "128 is clipped";
    Key('3');
    EXPECT_EQ(panel.record[0], 3) << "the next digit starts a new number";
    // Plus and minus step the tracked value.
    Key(0x6B);
    EXPECT_EQ(panel.record[0], 4);
    // These are the numeric keypad's plus (0x6B) and minus (0x6D) keys; two minuses take 4 down to
    // 2.
    Key(0x6D);
    Key(0x6D);
    EXPECT_EQ(panel.record[0], 2);
}

TEST_F(ValueEditingTest, TheCyclesBlinkStepRunsTheDigitTimerOut) {
    Click(20, 15, kLeft);
    Key('1');
    // Without this the 2 would join the 1 and the field would hold 12.
    MessageQueue().typed_digits = 0; // what the blink steps do after 800 ms
    Key('2');
    EXPECT_EQ(panel.record[0], 2);
}

TEST_F(ValueEditingTest, AClickInTheTopOfAVerticalScrollBarLowersItByEight) {
    panel.record[3] = 100;
    // The bar spans y 10 to 110 with a 16-pixel arrow at each end, so 15 falls in the top arrow
    // and 105 in the bottom one. Each click moves the value by eight: 100, 92, 100.
    Click(205, 15, kLeft); // the top arrow: 16 pixels
    EXPECT_EQ(panel.record[3], 92);
    Click(205, 105, kLeft); // the bottom arrow
    EXPECT_EQ(panel.record[3], 100);
}

TEST_F(ValueEditingTest, AFaderDraggedThroughTheWindowsMouseMessages) {
    ValueEditing().drag_values = true;
    panel.record[4] = 10;
    gui::SetKeyStateForTest(gui::VK_LBUTTON, true);
    // The moves and the release are queued before the press is sent, because the drag runs to its
    // end inside the handling of the press. Sent the other way round, the drag would find no moves
    // to read.
    for (int y : {80, 55, 30})
        gui::PostMessage(window->window, gui::WM_MOUSEMOVE, 1, At(255, y));
    gui::PostMessage(window->window, gui::WM_LBUTTONUP, 0, At(255, 30));
    gui::SendMessage(window->window, gui::WM_LBUTTONDOWN, 1, At(255, 80));
    gui::SetKeyStateForTest(gui::VK_LBUTTON, false);
    // From y 80 to y 30 is 50 pixels up: 50 * 127 / 100 is 63 after truncation, added to the
    // starting 10.
    EXPECT_EQ(panel.record[4], 73) << "50 pixels up a 100-pixel track over 127 values";
}

TEST_F(ValueEditingTest, FaderDragsScaleByTheTrackOrOnePerPixel) {
    EXPECT_EQ(FaderDragDelta(50, 127, 100, false), 63);
    EXPECT_EQ(FaderDragDelta(50, 127, 100, true), 50);
    // The product does not fit in 32 bits, so the result is held at the largest value instead of
    // wrapping round.
    EXPECT_EQ(MulDivClamp(INT32_MAX, 4, 1), INT32_MAX);
    EXPECT_EQ(MulDivClamp(-7, 3, 2), -10) << "truncated toward zero";

    SpecEntry fader = Field(0, 127);
    fader.kind = kSpecBar;
    fader.track_flags = 0x40; // vertical
    fader.track_length = 100;
    uint8_t record[1] = {10};
    ValueEditing().mouse = ScriptedMouse;
    for (bool alt : {false, true}) {
        record[0] = 10;
        ScriptAlt() = alt;
        Script() = {{5, 80}, {5, 55}, {5, 30}};
        // No window takes part here: the tracked entry, its data and the object's place are set in
        // Port() by hand, and the drag loop reads them from there.
        Port().tracked = &fader;
        Port().value_data = record;
        Port().object_x = 0, Port().object_y = 0, Port().cell_width = 10, Port().cell_height = 100;
        SpecTrackMouseOnValue();
        // With Alt each pixel is one value, 10 + 50 = 60; without it the track scales the drag, 10
        // + 63 = 73.
        EXPECT_EQ(record[0], alt ? 60 : 73) << "a 50-pixel drag up";
    }
    ScriptAlt() = false;
    // Jump to the click: the reference is the bottom of the track, whose value is the minimum.
    fader.track_flags = 0x40 | 0x20;
    fader.bar_length = 100;
    record[0] = 90;
    // A single point with no movement is enough: y 100 is the bottom of the 100-pixel object, so
    // the value goes from 90 straight to the minimum.
    Script() = {{5, 100}};
    SpecTrackMouseOnValue();
    EXPECT_EQ(record[0], 0);
}

TEST_F(ValueEditingTest, TheFineModeAddsQuarterStepsOfTheHeldCursor) {
    SpecEntry fader = Field(0, 1000);
    fader.kind = kSpecBar;
    // A range up to 1000 needs 16 bits, so the record has two bytes, and the check below puts them
    // together with the low byte first.
    fader.bit_count_minus_one = 15;
    fader.track_flags = 0x40;
    fader.track_length = 100;
    uint8_t record[2] = {0, 0};
    ValueEditing().mouse = ScriptedMouse;
    ValueEditing().fine_mode = true;
    ValueEditing().fine_y = 2;
    // The script moves ten pixels up and fine_y adds its two, giving 12 * 1000 / 100 = 120. The
    // fine part takes away 2 * 250 / 100 = 5, which leaves 115.
    Script() = {{5, 80}, {5, 70}};
    Port().tracked = &fader;
    Port().value_data = record;
    SpecTrackMouseOnValue();
    // 12 coarse pixels over 100 of a span of 1000, less 2 fine pixels over the quarter track.
    EXPECT_EQ(record[0] | record[1] << 8, 120 - 5);
}

TEST_F(ValueEditingTest, ARefusedChangeKeepsTheOldValueWhileTheDragGoesOn) {
    SpecEntry fader = Field(0, 127);
    fader.kind = kSpecBar;
    fader.track_flags = 0x40;
    fader.track_length = 100;
    uint8_t record[1] = {10};
    ValueEditing().mouse = ScriptedMouse;
    ValueEditing().edit_hook = RefusingHook;
    RefusedPhase() = 3;
    Script() = {{5, 80}, {5, 60}, {5, 40}};
    Port().tracked = &fader;
    Port().value_data = record;
    SpecTrackMouseOnValue();
    EXPECT_EQ(record[0], 10);
    // The unchanged value alone would also fit a drag that stopped at the first refusal; the
    // used-up script shows that the loop kept reading until the release.
    EXPECT_TRUE(Script().empty()) << "the drag read every position";
    RefusedPhase() = 0;
}

TEST_F(ValueEditingTest, BitMasksToggleAndTheForceByteRepeatsAChange) {
    SpecEntry mask;
    mask.kind = kSpecBitSwitch;
    mask.mask = 0x04;
    uint8_t record[1] = {0x01};
    Port().tracked = &mask;
    Port().value_data = record;
    EXPECT_EQ(SpecNextValue(1, &mask, 4, 0), 4) << "amount 0 keeps it";
    EXPECT_EQ(SpecSetTrackedValue(1, 0), 0);
    // With 1 as first argument the second is an amount, and for a bit mask any nonzero amount
    // toggles, whatever its sign: 1 turns 0x01 into 0x05 and -3 turns it back. Bits outside the
    // mask stay as they are.
    EXPECT_EQ(SpecSetTrackedValue(1, 1), 1);
    EXPECT_EQ(record[0], 0x05);
    EXPECT_EQ(SpecSetTrackedValue(1, -3), 1);
    EXPECT_EQ(record[0], 0x01);

    SpecEntry wide = Field(0, 127);
    uint8_t value[1] = {9};
    Port().tracked = &wide;
    Port().value_data = value;
    const int changes = ValueEditing().changes;
    EXPECT_EQ(SpecSetTrackedValue(0, 9), 0) << "the same value changes nothing";
    EXPECT_EQ(ValueEditing().changes, changes);
    // With 0 as first argument the second is the value itself. A nonzero force makes storing an
    // equal value count as a change, once: it is back at 0 afterwards, so the next equal value
    // would be ignored again.
    ValueEditing().force = 255;
    EXPECT_EQ(SpecSetTrackedValue(0, 9), 1);
    EXPECT_EQ(ValueEditing().force, 0);
    EXPECT_EQ(ValueEditing().changes, changes + 1);
}

int32_t& SecondSubject() {
    static int32_t s = 0;
    return s;
}
// The panel's change routine tells the windows of the record's sequence.
void PostChange(int32_t, int32_t, int32_t) {
    // This only posts a message. The other window redraws when an update cycle runs, which is why
    // the test runs one before it counts.
    PostMsgToWindowValue(73, nullptr, SecondSubject(), 0);
}

TEST_F(ValueEditingTest, APopupChoiceStoresItsValueAndRedrawsAnotherWindow) {
    app::WindowRecord* second = OpenWindowOfType(1, -1);
    ASSERT_NE(second, nullptr);
    SecondSubject() = ContentSubject(static_cast<uint8_t*>(second->content));
    // One cycle is run first so that redraws left over from opening the second window are not
    // counted as caused by the edit.
    MessageQueue().skip_counter = 0;
    RunUpdateCycle();
    const int redraws = editors::ContentRedrawCount(static_cast<uint8_t*>(second->content));

    // The direction field of the panel: a number with the names Auto, Up, Down, Hide.
    panel.wide.format = 449;
    panel.wide.maximum = 3;
    panel.wide.flags = 0x10;
    EXPECT_EQ(ValuePopupItems(&panel.wide), (std::vector<std::string>{"Auto", "Up", "Down", "Hide"}));
    ValueEditing().change_routine = PostChange;
    // Stands in for the user at the menu. It answers 2 only when it is told that entry 0 is
    // current, so the test also fails if the field's value does not reach the popup.
    SetPopupChooser([](const std::vector<std::string>&, int current) { return current == 0 ? 2 : -1; });
    // No release is sent: the chooser runs within the press, and the value is already stored when
    // SendMessage returns.
    gui::SendMessage(window->window, gui::WM_LBUTTONDOWN, kLeft, At(20, 15));
    SetPopupChooser(nullptr);
    EXPECT_EQ(panel.record[0], 2) << "Down";
    RunUpdateCycle();
    EXPECT_EQ(editors::ContentRedrawCount(static_cast<uint8_t*>(second->content)), redraws + 1);
}

TEST_F(ValueEditingTest, AScrubStepsEveryTwoPixelsOrEightWithCtrl) {
    SpecEntry wide = Field(0, 127);
    uint8_t record[1] = {50};
    Port().tracked = &wide;
    Port().value_data = record;
    ValueEditing().mouse = ScriptedMouse;
    ValueEditing().scrub = true;
    // The first point is only the reference. Going up 20 pixels raises 50 to 60, then 5 pixels
    // down make two whole steps to 58.
    Script() = {{5, 100}, {5, 90}, {5, 80}, {5, 85}};
    SpecScrubValue();
    EXPECT_EQ(record[0], 58) << "20 pixels up, then 5 down: +10, then -2 (the odd pixel waits)";
    EXPECT_EQ(ValueEditing().tracking_flags, 0);
}

TEST_F(ValueEditingTest, AHeldStepClickDraggedUpOrDownScrubsFromWhereItWas) {
    // Without the scrub preference a click steps; moved while held, the value follows the pointer
    // from its value before the press, two pixels a step, clipped at the ends.
    struct Case {
        uint8_t start;
        // Distance is counted from the first scripted point, y 16, not from the press at y 15: 16
        // to 6 is 10 pixels, or 5 steps, so 50 becomes 55. Counted from 15 it would be 9 pixels
        // and only 4 steps.
        std::deque<std::pair<int, int>> path;
        uint8_t expected;
    };
    const Case cases[] = {
        {50, {{20, 16}}, 51},                       // no move: the step
        {50, {{20, 16}, {20, 15}, {20, 6}}, 55},    // 10 pixels up
        {50, {{20, 16}, {20, 20}, {20, 22}}, 47},   // 6 pixels down
        {127, {{20, 16}, {20, 12}}, 127},           // up at the maximum stays
        {127, {{20, 16}, {20, 18}, {20, 26}}, 122}, // down from the maximum, not from a step back
    };
    ValueEditing().mouse = ScriptedMouse;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << int(c.start) << ", " << c.path.size() << " points");
        panel.record[0] = c.start;
        Script() = c.path;
        Click(20, 15, kLeft);
        EXPECT_EQ(panel.record[0], c.expected);
    }
    // A list's field has no repeat after it: a press held still and then moved scrubs as well.
    SpecEntry wide = Field(0, 127);
    uint8_t record[1] = {20};
    // The 300 equal points play a pointer held still. The last one is 10 pixels higher and gives 5
    // steps on the value before the press, 20 to 25, with no click step added.
    std::deque<std::pair<int, int>> path(300, {5, 40});
    path.push_back({5, 30});
    Script() = path;
    // This call takes the pointer and the button from shared state, not from a message, so both
    // are set first; (5, 40) lies inside the object at (0, 35), 40 by 12.
    Hits().mouse_x = 5, Hits().mouse_y = 40;
    app::Mouse().lastMouseKeys = 1;
    Port().object_x = 0, Port().object_y = 0;
    ASSERT_EQ(SpecClickValueAtDefault(0, 35, 40, 12, &wide, record), 1);
    EXPECT_EQ(record[0], 25);
}

TEST_F(ValueEditingTest, BoundsOfASpecTreeAndByteLengths) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    SpecObjectBounds(&x, &y, &w, &h, &panel.list);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    // The bounds enclose all five cells: from the first at x 10 to the right edge of the last at
    // 250 + 20 = 270, hence 260 wide.
    EXPECT_EQ(w, 260);
    EXPECT_EQ(h, 100);
    struct Case {
        uint8_t position, count_minus_one;
        int16_t bytes;
    };
    // The length follows the sum of both numbers: 1 + 7 = 8 still fits one byte, 2 + 7 = 9 needs
    // two, and 1 + 23 = 24 gives four, since lengths go 1, 2, 4.
    for (const Case c :
         {Case{0, 7, 1}, Case{1, 7, 1}, Case{2, 7, 2}, Case{1, 15, 2}, Case{1, 23, 4}, Case{1, 31, 4}}) {
        SpecEntry e;
        e.bit_position = c.position, e.bit_count_minus_one = c.count_minus_one;
        EXPECT_EQ(SpecValueByteLength(&e), c.bytes) << int(c.position) << " " << int(c.count_minus_one);
    }
}

TEST_F(ValueEditingTest, APictureOfThePanel) {
    panel.wide.format = 214; // a note name
    panel.three.format = 449;
    panel.record[0] = 60;
    panel.record[2] = 2;
    panel.record[3] = 100;
    gui::InvalidateRect(window->window, nullptr, false);
    gui::UpdateWindow(window->window);
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    // Only the writing of the file is checked; what the picture shows is for a person to look at.
    EXPECT_TRUE(gui::GrabWindowToPng(window->window, out + "/value-panel.png"));
}

TEST_F(ValueEditingTest, TheFocusFrameTogglesAndDragBoundsPullTheMouseBack) {
    Click(20, 15, kLeft);
    SpecFocusFrame(0);
    EXPECT_TRUE(ValueEditing().focus_shown);
    EXPECT_EQ(ValueEditing().focus_x, 10);
    SpecCancelFocusBlink();
    EXPECT_FALSE(ValueEditing().focus_shown) << "drawn again, which removes it";

    MouseSetDragBounds(-5, 10, 100, 50, 30, 30);
    // A left edge outside the window is pulled to 0.
    EXPECT_EQ(ValueEditing().drag_x, 0);
    int32_t x = 120, y = 5, dx = 0, dy = 0;
    // The overshoot is returned in dx and dy while the position is moved to the nearest edge: x
    // 120 becomes 99 with 21 over, y 5 becomes 10 with -5.
    MouseDragAutoScroll(&x, &y, &dx, &dy);
    EXPECT_EQ(dx, 21);
    EXPECT_EQ(dy, -5);
    EXPECT_EQ(x, 99);
    EXPECT_EQ(y, 10);
    EXPECT_EQ(DragOvershoot(400, 0, 100), 0) << "far beyond: no scroll";
}

TEST_F(ValueEditingTest, AValueClickOutsideAnyPanel) {
    SpecEntry field = Field(0, 127);
    SpecEntry cell = Cell(0, 0, 30, 12, &field, 1);
    uint8_t record[2] = {0, 40};
    // With no panel being drawn, the port has no window, rectangle or clip of its own, so the test
    // supplies them before the click.
    PortLayer().window_current = true;
    PortSetPanelRect(RectRecord{0, 0, 300, 160});
    PortResetClip();
    Hits().mouse_x = 205, Hits().mouse_y = 55;
    app::Mouse().lastMouseKeys = 1;
    // The cell is placed at (200, 50) and is 30 by 12, so (205, 55) hits it, and its offset of 1
    // leads to the second byte. The later x of 150 lies left of it, so nothing is stored.
    EXPECT_EQ(SpecRunValueClick(&cell, 200, 50, record, nullptr), 1);
    EXPECT_EQ(record[1], 41);
    Hits().mouse_x = 150;
    EXPECT_EQ(SpecRunValueClick(&cell, 200, 50, record, nullptr), 0) << "beside the object";
    EXPECT_EQ(record[1], 41);
}

int& ButtonPresses() {
    static int n = 0;
    return n;
}

TEST_F(ValueEditingTest, ButtonsActAndMenuItemsAreChosen) {
    SpecEntry button;
    button.kind = kSpecButton;
    // The action cannot capture anything, so it counts its calls in a static and reaches the
    // record through the data pointer it is given.
    button.op1 = SpecOperand::Of([](SpecEntry*, int32_t, int32_t, uint8_t* data) {
        ++ButtonPresses();
        if (data) data[0] = 99;
    });
    uint8_t record[1] = {0};
    Port().tracked = &button;
    Port().value_data = record;
    ValueEditing().mouse = [](int32_t* x, int32_t* y) -> uint8_t {
        *x = Port().object_x + 1, *y = Port().object_y + 1;
        return 0; // released inside
    };
    Port().cell_width = 20, Port().cell_height = 10;
    // The button acts although the result is 0; the result is 1 for the menu item below, which is
    // chosen.
    EXPECT_EQ(SpecClickValue(), 0);
    EXPECT_EQ(ButtonPresses(), 1);
    EXPECT_EQ(record[0], 99);

    SpecEntry item;
    item.kind = kSpecMenuItem;
    Port().tracked = &item;
    EXPECT_EQ(SpecClickValue(), 1);
    EXPECT_EQ(ValueEditing().chosen_item, &item);
    item.item_param = kItemDisabled;
    // Cleared so that the pointer left by the first choice cannot pass for a new one.
    ValueEditing().chosen_item = nullptr;
    EXPECT_EQ(SpecClickValue(), 0);
    EXPECT_EQ(ValueEditing().chosen_item, nullptr) << "a disabled item does nothing";
}

TEST(ValueGrid, SnapsToTheObjectGrid) {
    SetObjectGrid(1);
    // Results are a multiple of the grid plus one: 2 * 6 + 1 = 13 here and 2 * 8 + 1 = 17 for the
    // grid of 8. A grid of 0 leaves the number alone.
    EXPECT_EQ(SnapToObjectGrid(10), 13) << "a grid of 1 stores 6";
    SetObjectGrid(0);
    EXPECT_EQ(SnapToObjectGrid(10), 10);
    SetObjectGrid(8);
    EXPECT_EQ(SnapToObjectGrid(13), 17);
    ResetValueEditing();
}

TEST(ValueTiming, IntervalsAndHolds) {
    uint32_t deadline = platform::TickCount() - 10;
    const uint32_t before = platform::TickCount();
    // A deadline already passed returns false and is moved 500 ms ahead, so the second call finds
    // it pending.
    EXPECT_FALSE(TickIntervalPending(500, &deadline));
    EXPECT_GE(deadline, before + 500);
    EXPECT_TRUE(TickIntervalPending(500, &deadline));

    ValueEditing().mouse = [](int32_t*, int32_t*) -> uint8_t { return 0; };
    EXPECT_FALSE(WaitMouseHold()) << "released at once";
    ValueEditing().mouse = [](int32_t*, int32_t*) -> uint8_t {
        return platform::TicksSince(MouseTimes().click_time, platform::TickCount()) < 300 ? 1 : 0;
    };
    // The scripted button is held for 300 ms from this time, so it must be set just before the
    // wait; an old click time would look like a button already released.
    MouseTimes().click_time = platform::TickCount();
    EXPECT_TRUE(WaitMouseHold()) << "held past 250 ms";
    EXPECT_GE(platform::TicksSince(MouseTimes().click_time, platform::TickCount()), 250u);
    ResetValueEditing();
}

} // namespace
