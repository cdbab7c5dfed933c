// The transport window: its size in each layout, the fields each message redraws, the options
// menu, the small display windows and its pictures under a virtual X server.
#include "midiwindows/transport_window.h"

#include "midiwindows/beat_mapping_window.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "editors/arrange_window.h"
#include "environment/env_objects.h"
#include "midiengine/input_sync.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/content_zoom.h"
#include "viewengine/editor_content.h"
#include "viewengine/key_commands.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/transport_panel.h"
#include "viewengine/typed_entry.h"
#include "windows_fixture.h"

#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;
using namespace mizar::midiwin;

namespace {

// Hands at most 50 queued messages to their windows, so a window that keeps posting to itself
// cannot hang a test, and then lets the window system's own events in. One dispatch can queue more
// work, which is why callers run it several times in a row.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// The arguments after the flags are the line height L, the digit width W and the line height of
// the legend's font. The expected sums are written out term by term, so a failure shows which
// section changed its width.
TEST(TransportSize, FollowsTheLayoutAndTheFont) {
    // L + 1, then 15W + 6 for tempo and signature and 10W + 15 for the MIDI activity.
    const TransportSize two = TransportWindowSize(kShowActivity | kShowTempo, 12, 7, 10);
    // With L = 12 and W = 7: 12 + 1 = 13, 15 * 7 + 6 = 111 and 10 * 7 + 15 = 85, together 209.
    EXPECT_EQ(two.width, 13 + 111 + 85);
    EXPECT_EQ(two.height, 28);
    EXPECT_EQ(TransportWindowSize(kShowActivity | kShowTempo, 9, 7, 10).height, 28) << "lines of at least 12";
    const TransportSize all = TransportWindowSize(kHorizontalBits, 12, 7, 10);
    // The 13, 111 and 85 of the first case come back here, with four more sections between them,
    // 722 in all.
    EXPECT_EQ(all.width, 13 + 153 + 152 + 104 + 104 + 111 + 85);
    const TransportSize plain = TransportWindowSize(0, 14, 8, 10);
    // A window without flags has the normal layout: 312 + 40 + 182 = 534 wide and 4 * 14 + 7 = 63
    // high.
    EXPECT_EQ(plain.width, 39 * 8 + 40 + 13 * 14);
    EXPECT_EQ(plain.height, 4 * 14 + 7);
    const TransportSize dressed = TransportWindowSize(kShowLegend | kShowSlider, 14, 8, 10);
    // Legend and slider together add 14 + 20 - 1 = 33 to the height, which makes 96, and leave the
    // width alone.
    EXPECT_EQ(dressed.height - plain.height, 14 + 2 * 10 - 1);
    EXPECT_EQ(dressed.width, plain.width);
    // A giant flag wins over a horizontal one. The position element by itself is enough for the
    // horizontal layout, while legend, slider and view offset stay within the normal one.
    EXPECT_EQ(LayoutModeOf(kGiantSmpte | kShowTempo), TransportLayoutMode::Giant);
    EXPECT_EQ(LayoutModeOf(kShowPosition), TransportLayoutMode::Horizontal);
    EXPECT_EQ(LayoutModeOf(kShowLegend | kShowSlider | kShowViewOffset), TransportLayoutMode::Normal);
}

// Compares the lists in order, so the same ranges in another sequence count as different.
bool SameRanges(const std::vector<HeaderRange>& a, const std::vector<HeaderRange>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].length != b[i].length) return false;
    return true;
}

// The function turns a message code into ranges of song header bytes, offset and length, that hold
// the entries of the fields to redraw. The second argument is the window's display flags, which
// can narrow the answer.
TEST(TransportRedraws, CodesChooseTheirFields) {
    // 612 to 616 is one run of five bytes. 616 is the entry of the Record switch, which the blink
    // test further down sets by hand.
    EXPECT_TRUE(SameRanges(TransportRedrawRanges(1025, 0), {{612, 5}, {688, 1}}));
    EXPECT_TRUE(SameRanges(TransportRedrawRanges(1153, 0), TransportRedrawRanges(1025, 0)))
        << "bit 7 is ignored";
    // Bit 8 (0x100) silences a code, also when bit 7 is set beside it. 563 and 1050 have that bit
    // clear and still name no field.
    for (uint16_t code : {uint16_t(1025 | 0x100), uint16_t(1046 | 0x100), uint16_t(1047 | 0x180),
                          uint16_t(563), uint16_t(1050)})
        EXPECT_TRUE(TransportRedrawRanges(code, 0).empty()) << code;
    // The eight bytes at 512 belong to the SMPTE time and those at 420 to the bar position. A
    // giant display shows one of the two, so the other range drops out.
    EXPECT_TRUE(SameRanges(TransportRedrawRanges(1046, 0), {{512, 8}, {420, 8}}));
    EXPECT_TRUE(SameRanges(TransportRedrawRanges(1046, kGiantBar), {{420, 8}}));
    EXPECT_TRUE(SameRanges(TransportRedrawRanges(1046, kGiantSmpte), {{512, 8}}));
    EXPECT_TRUE(SameRanges(TransportRedrawRanges(526, 0), {{620, 3}, {512, 8}, {420, 8}}));
    // 624 and 625 are the entries of Cycle and Drop. The sixteen bytes from 640 are four dwords:
    // left locator, right locator, drop in and drop out.
    EXPECT_TRUE(SameRanges(TransportRedrawRanges(1032, 0), {{624, 2}, {616, 1}, {640, 16}}));
}

// Shared ground for the window tests: it opens a transport window that has been painted and
// fitted, and reads the panel's draw counters as a bit mask.
class TransportWindowTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
        InstallTransportWindow();
    }
    // Returns the record of a transport window, or null when it did not open. The check inside is
    // an EXPECT because an ASSERT can only stand in a function returning void, so callers have to
    // ASSERT the result themselves.
    app::WindowRecord* Open() {
        OpenFrameAndSong();
        uint8_t* h = song::CurrentSong()->data();
        // The song position at 38 is copied to the bar position's entry at 420, so both agree
        // before the first paint.
        platform::put_le32(h + 420, platform::le32(h + 38));
        app::WindowRecord* r = OpenWindowOfType(0x000a, 4);
        EXPECT_NE(r, nullptr);
        if (r) {
            // The paint has to come before the delivery pass: until it has run, the window has no
            // font measures to be fitted to.
            gui::InvalidateRect(r->window, nullptr, false);
            for (int i = 0; i < 5; ++i)
                Pump();
            // The first delivery pass fits the window to the fonts its paint found.
            SwapAndDispatchMessages();
            // Fitting the window changes its size, and the messages this causes are worked off
            // before a test looks at it.
            for (int i = 0; i < 5; ++i)
                Pump();
        }
        return r;
    }
    // The pointer leads into the editor window itself, so options set through it act on the open
    // window.
    static uint8_t* Content(app::WindowRecord* r) { return EditorWindowOfRecord(r)->content(); }
    // Bit i stands for field i and is set when that field was drawn since the last
    // ResetTransportPanelDraws. The mask is 32 bits wide, so field numbers have to stay below 32.
    static uint32_t Drawn() {
        uint32_t bits = 0;
        for (int i = 0; i < kTransportFieldCount; ++i)
            if (TransportPanel().fields[i].draws) bits |= 1u << i;
        return bits;
    }
};

// Display flags and element flags share one rule with the giant displays: choosing an ordinary
// flag takes a giant display away, and one giant display replaces the other.
TEST_F(TransportWindowTest, MenuTogglesKeepTheGiantDisplaysApart) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* c = Content(r);
    SetTransportOptions(c, {});
    EXPECT_TRUE(TransportMenuCommand(c, kMenuDisplayFlag + 5)); // giant bar
    EXPECT_TRUE(TransportMenuCommand(c, kMenuDisplayFlag + 6)); // giant SMPTE
    EXPECT_EQ(TransportOptionsOf(c).display, kGiantSmpte);
    EXPECT_TRUE(TransportMenuCommand(c, kMenuDisplayFlag + 0)); // legend
    EXPECT_EQ(TransportOptionsOf(c).display, kShowLegend);
    // The giant bar does not erase the legend flag. When the control switches then push the giant
    // bar out, the legend is still there, so the result holds legend and controls.
    TransportMenuCommand(c, kMenuDisplayFlag + 5);
    EXPECT_TRUE(TransportMenuCommand(c, kMenuElementFlag + 2)); // control switches
    EXPECT_EQ(TransportOptionsOf(c).flags(), kShowLegend | kShowControls);
    EXPECT_TRUE(TransportMenuChecked(c, kMenuElementFlag + 2));
    EXPECT_FALSE(TransportMenuChecked(c, kMenuElementFlag + 1));
    TransportMenuCommand(c, kMenuAllHorizontal);
    // flags() packs the display flags into the low word and the element flags above bit 16: 0x18
    // and 0x0F give 0xF0018.
    EXPECT_EQ(TransportOptionsOf(c).flags(), 0x18u | 0x0Fu << 16);
    TransportMenuCommand(c, kMenuAllNormal);
    EXPECT_EQ(TransportOptionsOf(c).flags(), 0u);
    // The return value tells whether the options changed, so a second choice of the same layout
    // gives false.
    EXPECT_FALSE(TransportMenuCommand(c, kMenuAllNormal)) << "nothing changed";
}

// The View menu button's menu carries the options and their check marks.
TEST_F(TransportWindowTest, ViewMenuChangesTheOptions) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* c = Content(r);
    SetTransportOptions(c, {});
    // The button's click handler gets coordinates but no window, so the content it acts on has to
    // be made current first.
    SetCurrentContent(c);
    // The menu opens and closes inside the click, so its answer must be in place beforehand. A
    // command is the menu's base number plus the item.
    gui::ChoosePopupCommandForTest(kTransportMenuCommandBase + kMenuAllHorizontal);
    TransportViewButtonClick(10, 10);
    EXPECT_EQ(TransportOptionsOf(c).flags(), 0x18u | 0x0Fu << 16);
    gui::ChoosePopupCommandForTest(kTransportMenuCommandBase + kMenuDisplayFlag + 5);
    TransportViewButtonClick(10, 10);
    // The horizontal flags 0x18 stay stored beneath the giant bar instead of being cleared by it.
    EXPECT_EQ(TransportOptionsOf(c).display, 0x18 | kGiantBar);
    gui::ChoosePopupCommandForTest(0); // dismissed
    TransportViewButtonClick(10, 10);
    EXPECT_EQ(TransportOptionsOf(c).display, 0x18 | kGiantBar);
}

TEST_F(TransportWindowTest, SizeStepsAndTheWheel) {
    // The steps are not consecutive: 0, 1 and 2 are followed directly by 17, and both ends hold,
    // so smaller than 0 stays 0 and larger than 23 stays 23.
    struct Case {
        int from, smaller, larger;
    } cases[] = {{0, 0, 1}, {2, 1, 17}, {17, 2, 18}, {23, 22, 23}};
    for (const Case& k : cases) {
        EXPECT_EQ(TransportSizeSmaller(k.from), k.smaller) << k.from;
        EXPECT_EQ(TransportSizeLarger(k.from), k.larger) << k.from;
    }
    // Converts a place in the size list into a step. From the fourth place on it adds 14: 3 gives
    // 17 and 8 gives 22.
    EXPECT_EQ(TransportSizeStep(3), 17);
    EXPECT_EQ(TransportSizeStep(8), 22);
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* c = Content(r);
    TransportMenuCommand(c, kMenuSize0 + 2);
    EXPECT_TRUE(TransportMenuChecked(c, kMenuSize0 + 2));
    // 120 is one notch of the wheel. Turned up it crosses the gap from 2 to 17, and turned down it
    // comes back to 2.
    ZoomContentByWheel(c, 120);
    EXPECT_EQ(TransportOptionsOf(c).size_step, 17);
    ZoomContentByWheel(c, -120);
    EXPECT_EQ(TransportOptionsOf(c).size_step, 2);
}

// A key runs a transport command as its switch does: the built-in keys (keypad Enter plays,
// keypad 0 stops) and keys the user assigns alike; a second Stop returns to the song's start.
TEST_F(TransportWindowTest, KeysRunWhatTheSwitchesRun) {
    InstallCommandCatalogue();
    InstallTransportWindow();
    ASSERT_NE(Open(), nullptr);
    uint8_t* h = song::CurrentSong()->data();
    // Both helpers read the song header at the moment of the call, so they show what the last
    // command did.
    auto playing = [&] { return h[midi::transporthdr::kPlaying] != 0; };
    auto position = [&] { return int32_t(platform::le32(h + midi::transporthdr::kSongPosition)); };
    // A 4/4 bar is 0xF0000 long and bar 1 begins at 0x960000, so bar 3 begins at 0xB40000.
    constexpr int32_t kBar1 = 0x960000, kBar3 = kBar1 + 2 * 0xF0000;
    const KeyContext context{true, 0x000a, false};

    // The switches go first, as the measure for the keys: Play starts the song, and a first Stop
    // leaves the position where it was.
    platform::put_le32(h + midi::transporthdr::kSongPosition, uint32_t(kBar3));
    TransportPanel().switch_click(kFieldPlay);
    EXPECT_TRUE(playing());
    TransportPanel().switch_click(kFieldStop);
    EXPECT_FALSE(playing());
    EXPECT_EQ(position(), kBar3);

    // 3 is the command number of Play and 5 that of Stop. The same numbers index the key table
    // below.
    EXPECT_EQ(DefaultKeyOf(3).key, 0x0D);
    EXPECT_EQ(DefaultKeyOf(5).key, '0');
    struct Keys {
        const char* what;
        KeyCommandEntry play, stop;
    } cases[] = {
        {"built in", DefaultKeyOf(3), DefaultKeyOf(5)},
        {"assigned", KeyCommandEntry{'p', 0, 0, 0, 0, 0}, KeyCommandEntry{'s', 0, 0, 0, 0, 0}},
    };
    // Both rounds must give the same result, which shows that the command depends on the table
    // entry and not on which key it holds.
    for (const Keys& k : cases) {
        SCOPED_TRACE(k.what);
        KeyCommands().table[3] = k.play;
        KeyCommands().table[5] = k.stop;
        platform::put_le32(h + midi::transporthdr::kSongPosition, uint32_t(kBar3));
        // With kRun the lookup also carries the command out, and 0 reports that it did.
        EXPECT_EQ(FindKeyCommand(k.play, context, kRun), 0);
        EXPECT_TRUE(playing());
        midi::Transport().last_command_time = 0; // a later press, not a double one
        EXPECT_EQ(FindKeyCommand(k.stop, context, kRun), 0);
        EXPECT_FALSE(playing());
        EXPECT_EQ(position(), kBar3);
        // The time is cleared for this press too, so the jump to bar 1 comes from the song being
        // stopped already and not from two quick presses.
        midi::Transport().last_command_time = 0;
        EXPECT_EQ(FindKeyCommand(k.stop, context, kRun), 0);
        EXPECT_EQ(position(), kBar1) << "the second Stop goes back to the start of the song";
    }
    // The key table is shared by the whole program, so the assigned keys are taken out again
    // before the next test.
    KeyCommands().table[3] = KeyCommands().table[5] = KeyCommandEntry{};
}

// Goes the whole way from a posted message to the draw counters, where the test of the ranges
// above looks at the table alone.
TEST_F(TransportWindowTest, MessagesRedrawOnlyTheirFields) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* c = Content(r);
    SetTransportOptions(c, {});
    ResizeTransportWindow(c); // as the options menu does
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    // Without this check a panel that draws nothing would pass the case that expects 0.
    ASSERT_NE(Drawn() & (1u << kFieldTempo), 0u) << "the paint draws the fields";
    struct Case {
        uint16_t code;
        uint32_t expected;
    } cases[] = {
        {1025,
         1u << kFieldPause | 1u << kFieldPlay | 1u << kFieldStop | 1u << kFieldRecord | 1u << kFieldClick},
        {1153,
         1u << kFieldPause | 1u << kFieldPlay | 1u << kFieldStop | 1u << kFieldRecord | 1u << kFieldClick},
        {1025 | 0x100, 0},
        {1047, 1u << kFieldTempo},
        {1046, 1u << kFieldSmpte | 1u << kFieldBarPosition},
    };
    for (const Case& k : cases) {
        // The counters add up until they are reset, so each case clears them to see just its own
        // message.
        ResetTransportPanelDraws();
        // Posting only queues the message. The swap that follows makes the queue current and
        // delivers it, and the drawing happens in that delivery.
        MsgQueuePostShort(k.code, nullptr, song::CurrentSong(), kNoSubject);
        SwapAndDispatchMessages();
        EXPECT_EQ(Drawn(), k.expected) << k.code;
    }
}

// A position message brings the signature entry to the signature in force and announces it.
TEST_F(TransportWindowTest, PositionMessageFollowsTheSignature) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* h = song::CurrentSong()->data();
    // Puts the numerator's entry out of step with the song, which is in 4/4, so the next position
    // message has something to correct.
    h[620] = 3;
    MsgQueuePostShort(1046, nullptr, song::CurrentSong(), kNoSubject);
    SwapAndDispatchMessages();
    EXPECT_EQ(h[620], 4);
    // The denominator is kept as a power of two: 2 stands for 4, as 3 stands for 8.
    EXPECT_EQ(h[621], 2);
    // The announcement, code 1039, is posted during the delivery, so it waits in the queue of the
    // next pass and can be counted there. The list ends at an entry with code 0.
    int announced = 0;
    for (const InternalMessage* m = PendingMessages(); m->code; ++m)
        announced += m->code == 1039;
    EXPECT_EQ(announced, 1);
    // Delivers the first announcement, so the count after the second position message starts from
    // a queue without it.
    SwapAndDispatchMessages();
    MsgQueuePostShort(1046, nullptr, song::CurrentSong(), kNoSubject);
    SwapAndDispatchMessages();
    announced = 0;
    for (const InternalMessage* m = PendingMessages(); m->code; ++m)
        announced += m->code == 1039;
    EXPECT_EQ(announced, 0) << "an unchanged signature is not announced";
}

// Another window's transport bar always shows the transport's elements and takes the messages.
TEST_F(TransportWindowTest, TransportBarInAnotherWindow) {
    OpenFrameAndSong();
    app::WindowRecord* r = OpenWindowOfType(0x2081, -1);
    ASSERT_NE(r, nullptr);
    // The frame is enlarged first to make room for a window 1100 wide. The geometry call then lets
    // the window take over its new size before anything is drawn.
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 1200, 800, true);
    gui::MoveWindow(r->window, 0, 0, 1100, 300, true);
    app::CallWindowHandler(r, app::kGeometry, 1);
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    ResetTransportPanelDraws();
    // The flags are 0 and the size step is 2. Play and the left locator appear all the same,
    // because a bar brings its elements without being asked, whereas the tempo needs its flag.
    ASSERT_TRUE(DrawIntoWindowNow(
        r, [](void*) { DrawTransportBar(0, 0, 900, 40, 0, 2); }, nullptr));
    EXPECT_GT(TransportPanel().fields[kFieldPlay].draws, 0u);
    EXPECT_GT(TransportPanel().fields[kFieldLeftLocator].draws, 0u);
    EXPECT_EQ(TransportPanel().fields[kFieldTempo].draws, 0u) << "tempo is a display flag of the window";
    // Dropping outside the punch range, the blink tick redraws the bar's Record switch alone.
    uint8_t* h = song::CurrentSong()->data();
    // 243 is Drop and 234 the record mode. The punch range runs from 0xA50000, bar 2, to 0xC30000,
    // bar 4, and the song stands at bar 1, outside it.
    h[243] = 1;
    h[234] = 1;
    platform::put_le32(h + 114, 0xA50000);
    platform::put_le32(h + 118, 0xC30000);
    platform::put_le32(h + 38, 0x960000);
    const TransportField& record = TransportPanel().fields[kFieldRecord];
    // Stage 13 is the blink tick and must redraw Record exactly once. Stage 3 is a cycle without a
    // tick and must leave it alone.
    for (const uint8_t stage : {uint8_t(13), uint8_t(3)}) {
        MessageQueue().blink_stage = stage;
        ResetTransportPanelDraws();
        ASSERT_TRUE(DrawIntoWindowNow(
            r, [](void*) { DeliverTransportBar(0, 0, 900, 40, 0, 2); }, nullptr));
        EXPECT_EQ(record.draws, stage == 13 ? 1u : 0u) << int(stage);
        EXPECT_EQ(TransportPanel().fields[kFieldPlay].draws, 0u);
    }
    // Drop and the record mode are switched off again, so the header does not keep the blinking
    // condition.
    h[243] = h[234] = 0;
}

// The arrange's bar keeps options of its own, chosen from its view button with the transport's
// menu: the display switches and sizes change the bar (its height with them), the element
// switches change nothing (a bar always shows the four), a dismissed menu nothing; a window that
// never chose shows the default bar.
TEST_F(TransportWindowTest, TheArrangeBarsViewButtonChoosesTheWindowsOwnBar) {
    OpenFrameAndSong();
    InstallTransportWindow();
    // A zeroed block stands in for an arrange window that never chose a bar. The hooks need
    // nothing but the content, so no window is opened.
    std::vector<uint8_t> content(view::kContentSize, 0);
    uint8_t* c = content.data();
    const editors::ArrangeHooks& hooks = editors::ArrangeWindowHooks();
    EXPECT_EQ(ArrangeBarOptions(c).flags(), kArrangeBarOptions);
    EXPECT_EQ(ArrangeBarOptions(c).size_step, kArrangeBarSizeStep);
    const int32_t normal = hooks.transport_bar_height(c);
    EXPECT_EQ(normal, TransportBarHeight(kArrangeBarOptions, kArrangeBarSizeStep));
    // Sets the menu's answer and clicks in a bar at y = 100, 1200 wide. x = 12 lies on the view
    // button at the left end. The height is asked for anew each time, since the choice before may
    // have changed it.
    auto choose = [&](uint32_t item, int32_t x = 12) {
        gui::ChoosePopupCommandForTest(kTransportMenuCommandBase + item);
        const int32_t h = hooks.transport_bar_height(c);
        return hooks.click_transport_bar(c, 0, 100, 1200, h, x, 100 + h / 2);
    };
    // The panel and its click handler are shared, so the original is kept and put back at the end.
    // The replacement counts the clicks that get through to a switch.
    const auto kept = TransportPanel().switch_click;
    static int s_switches = 0;
    TransportPanel().switch_click = [](int) { ++s_switches; };
    // A static keeps its value when the test runs again in the same process, so the count is set
    // back by hand.
    s_switches = 0;

    EXPECT_TRUE(choose(kMenuDisplayFlag + 3)) << "the view button takes the click";
    EXPECT_EQ(ArrangeBarOptions(c).display, kShowActivity) << "tempo and signature off";
    EXPECT_EQ(s_switches, 0);
    choose(kMenuElementFlag + 2);
    EXPECT_EQ(ArrangeBarOptions(c).flags(), kShowActivity);
    choose(kMenuLarger);
    EXPECT_EQ(ArrangeBarOptions(c).size_step, 17);
    EXPECT_EQ(hooks.transport_bar_height(c), TransportBarHeight(kShowActivity, 17)) << "the size step's font";
    choose(kMenuAllNormal);
    // Flags of 0 have to be stored as a choice. If 0 meant that nothing was chosen, switching
    // everything off would bring the default bar back.
    EXPECT_EQ(ArrangeBarOptions(c).flags(), 0u) << "chosen, not the default again";
    EXPECT_EQ(ArrangeBarOptions(c).size_step, 17);
    choose(kMenuSize0 + 2);
    choose(kMenuDisplayFlag + 5);
    EXPECT_EQ(ArrangeBarOptions(c).display, kGiantBar);
    EXPECT_EQ(hooks.transport_bar_height(c), TransportBarHeight(kGiantBar, 2));
    EXPECT_GT(hooks.transport_bar_height(c), normal) << "the giant display takes the normal window's height";
    // The giant display has its button at the bottom right.
    const int32_t h = hooks.transport_bar_height(c);
    gui::ChoosePopupCommandForTest(0);
    // The click lies 12 from the right edge and 12 from the bottom: x = 1188 and y = 100 + h - 12.
    EXPECT_TRUE(hooks.click_transport_bar(c, 0, 100, 1200, h, 1200 - 12, 100 + h - 12));
    EXPECT_EQ(ArrangeBarOptions(c).display, kGiantBar) << "dismissed";
    // h is still the height of the giant bar, as it must be: the click is aimed at the old layout,
    // and the choice makes the bar horizontal only afterwards.
    gui::ChoosePopupCommandForTest(kTransportMenuCommandBase + kMenuAllNormal);
    EXPECT_TRUE(hooks.click_transport_bar(c, 0, 100, 1200, h, 1200 - 12, 100 + h - 12));
    // Elsewhere on a horizontal bar the switch under the mouse takes the click, no menu opens.
    gui::ChoosePopupCommandForTest(kTransportMenuCommandBase + kMenuDisplayFlag + 4);
    const int32_t bar = hooks.transport_bar_height(c);
    EXPECT_TRUE(hooks.click_transport_bar(c, 0, 100, 1200, bar, 40, 100 + bar / 2));
    EXPECT_EQ(s_switches, 1);
    gui::ChoosePopupCommandForTest(0);
    EXPECT_EQ(ArrangeBarOptions(c).flags(), 0u);
    TransportPanel().switch_click = kept;
}

// A click on another window's bar reaches the switch under it, found by the bar's own layout:
// left to right the transport's controls, then its modes.
std::vector<int> g_bar_switches;
TEST_F(TransportWindowTest, AClickOnTheBarReachesTheSwitchUnderIt) {
    OpenFrameAndSong();
    InstallTransportWindow();
    const auto kept = TransportPanel().switch_click;
    // The handler notes the field numbers in a vector outside the test, so it needs no capture.
    TransportPanel().switch_click = [](int f) { g_bar_switches.push_back(f); };
    g_bar_switches.clear();
    const int32_t h = TransportBarHeight(kArrangeBarOptions, kArrangeBarSizeStep);
    std::vector<int> order;
    // Sweeps the middle of the bar from left to right in steps of 2. Several hits on one switch in
    // a row become one entry, while a switch met again later would appear twice and fail the
    // comparison.
    for (int32_t x = 0; x < 1200; x += 2) {
        const size_t before = g_bar_switches.size();
        const bool taken =
            ClickTransportBar(0, 100, 1200, h, kArrangeBarOptions, kArrangeBarSizeStep, x, 100 + h / 2);
        // A click that reached a switch must be reported as taken. The reverse is not required, so
        // places that take a click without a switch pass.
        if (g_bar_switches.size() > before) {
            EXPECT_TRUE(taken) << x;
        }
        if (g_bar_switches.size() > before && (order.empty() || order.back() != g_bar_switches.back()))
            order.push_back(g_bar_switches.back());
    }
    EXPECT_EQ(order, (std::vector<int>{kFieldRecord, kFieldPause, kFieldPlay, kFieldStop, kFieldRewind,
                                       kFieldForward, kFieldCycle, kFieldDrop, kFieldReplace, kFieldSolo,
                                       kFieldSync, kFieldClick}));
    const size_t all = g_bar_switches.size();
    EXPECT_FALSE(ClickTransportBar(0, 100, 1200, h, kArrangeBarOptions, kArrangeBarSizeStep, 40, 100 + h + 4))
        << "below the bar";
    // The same spot opens the menu when the click goes through the arrange's hook. Called
    // directly, the bar declines it, which leaves the menu to the window that owns the options.
    EXPECT_FALSE(ClickTransportBar(0, 100, 1200, h, kArrangeBarOptions, kArrangeBarSizeStep, 12, 100 + h / 2))
        << "the view button is the bar owner's";
    // Neither of the two refused clicks may have reached a switch on its way.
    EXPECT_EQ(g_bar_switches.size(), all);
    TransportPanel().switch_click = kept;
}

TEST_F(TransportWindowTest, SmallDisplayWindowsOpenByTheirFlags) {
    OpenFrameAndSong();
    // The kinds in use here are 0, 1 and 2, and a kind of 3 gives null even with the open flag.
    EXPECT_EQ(OpenSmallDisplayWindow(3, kSmallOpen, 0, 0), nullptr);
    EXPECT_EQ(OpenSmallDisplayWindow(0, 0, 0, 0), nullptr) << "nothing opens without bit 2";
    auto* r = static_cast<app::WindowRecord*>(OpenSmallDisplayWindow(0, kSmallOpen, 20, 20));
    ASSERT_NE(r, nullptr);
    // The stored content width includes 8 beyond the display itself: 102 - 8 = 94.
    EXPECT_EQ(ContentU16(EditorWindowOfRecord(r)->content(), content::kWidth) - 8, 94);
    // With the front flag the window already open is returned, not a second one.
    EXPECT_EQ(OpenSmallDisplayWindow(0, kSmallFront, 0, 0), r);
    EXPECT_EQ(OpenSmallDisplayWindow(0, kSmallClose, 0, 0), nullptr);
    // Closing is finished through messages, so the queue is emptied before the search for a window
    // of type 31.
    for (int i = 0; i < 5; ++i)
        Pump();
    EXPECT_EQ(FindOpenWindowOfType(31, -1, 0), nullptr);
    auto* k = static_cast<app::WindowRecord*>(OpenSmallDisplayWindow(1, kSmallOpen, 20, 20));
    ASSERT_NE(k, nullptr);
    // Opening may have painted the keys already. The count starts again from 0, so the check rests
    // on the paint asked for here.
    SmallDisplays().draws[1] = 0;
    gui::InvalidateRect(k->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    EXPECT_GT(SmallDisplays().draws[1], 0u) << "the keyboard variant draws its keys";
    EXPECT_STREQ(SmallDisplayWindowSize(1)->title, "Keyboard");
    EXPECT_EQ(SmallDisplayWindowSize(2)->width, 120);
}

// Where a walk placed each field: its box in window coordinates.
struct Placed {
    // -1 marks a field that the walk did not reach, which a real position in these layouts cannot
    // be mistaken for.
    int32_t x = -1, y = -1, w = 0, h = 0;
};
Placed g_placed[kTransportFieldCount];

// Takes the place of the walk's leaf routine. A field is recognised by the address of its entry,
// and entries that are no panel field are passed over. The cell size is read during the call,
// because it belongs to the cell being walked at that moment.
void record_place(SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    for (int i = 0; i < kTransportFieldCount; ++i)
        if (&TransportPanel().fields[i].entry == e)
            g_placed[i] = {x, y, Port().cell_width, Port().cell_height};
}

// Runs the window's own drawing code as a measurement: the leaf routine records boxes, drawing is
// off, and culling is off so that fields outside the visible area are reached too. The walk and
// port settings are global, so all three are put back afterwards.
void PlaceFields(uint32_t options, int32_t line) {
    for (Placed& p : g_placed)
        p = {};
    WalkGlobals& w = Walk();
    const SpecCallback leaf = w.leaf;
    const int culling = w.no_culling;
    const uint8_t drawing = Port().drawing;
    w.leaf = record_place;
    w.no_culling = 1;
    Port().drawing = 0;
    DrawTransportWindow(0, 0, 900, 200, options, line);
    Port().drawing = drawing;
    w.no_culling = culling;
    w.leaf = leaf;
}

// The first x beyond the field, so two fields touch without overlapping when this equals the x of
// the next.
int32_t Right(int field) {
    return g_placed[field].x + g_placed[field].w;
}

// A window whose template was sized before the fonts existed fits its fields once it has been
// painted: the MIDI activity column ends inside it.
TEST_F(TransportWindowTest, TheOpenedWindowHoldsItsLastColumn) {
    uint8_t* t = TemplateOfId(0x000a);
    ASSERT_NE(t, nullptr);
    // The template must be changed before Open, because the window takes its first size from it.
    SetContentU16(t, content::kWidth, 300); // as made with a smaller font
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    const TransportOptions o = TransportOptionsOf(Content(r));
    // Measures the fonts as the window does: the digit width is the larger of the character width
    // and the width of a "0". The size in force before is kept from this first call, since the
    // second would return the window's own step.
    const int32_t previous = app::SetFontSize(o.size_step);
    const int32_t W = std::max<int32_t>(app::Gdi().char_width, app::TextWidth("0")),
                  L = app::Gdi().line_height;
    // Step 100 selects the font of the legend, whose line height is the last argument of the size
    // calculation.
    app::SetFontSize(100);
    const int32_t legend = app::Gdi().line_height;
    app::SetFontSize(previous);
    // The window may be wider than the calculation asks for, but not narrower, or its last column
    // would be cut off.
    EXPECT_GE(gui::GetClientRect(r->window).width(), TransportWindowSize(o.flags(), L, W, legend).width);
}

// Each value stands under its own heading and ends before the next section begins.
TEST_F(TransportWindowTest, ValuesSitInTheirColumns) {
    OpenFrameAndSong();
    const int32_t L = 14, W = std::max<int32_t>(app::Gdi().char_width, app::TextWidth("0"));
    PlaceFields(kShowLegend, L);
    // The columns are computed with the same L and W as the walk, so the recorded boxes can be
    // compared with them exactly.
    const TransportColumns c = NormalColumnsOf(4, L, W);
    EXPECT_LT(c.tempo, c.signature);
    EXPECT_LT(c.signature, c.activity);
    // A column of -1 leaves the left edge unchecked, as for Click, which does not begin its
    // section. The activity fields have no section after them, so 1 << 20 stands for no limit.
    struct Case {
        int field, column, next;
    } cases[] = {
        {kFieldSmpte, c.position, c.transport},     {kFieldBarPosition, c.position, c.transport},
        {kFieldRecord, c.transport, c.tempo},       {kFieldClick, -1, c.tempo},
        {kFieldTempo, c.tempo, c.signature},        {kFieldMemory, c.tempo, c.signature},
        {kFieldNumerator, c.signature, c.activity}, {kFieldFormat, c.signature, c.activity},
        {kFieldActivityIn, c.activity, 1 << 20},    {kFieldActivityOut, c.activity, 1 << 20},
    };
    for (const Case& k : cases) {
        if (k.column >= 0) {
            EXPECT_EQ(g_placed[k.field].x, k.column) << k.field;
        }
        EXPECT_LE(Right(k.field), k.next) << k.field;
    }
    EXPECT_EQ(g_placed[kFieldNumerator].y, g_placed[kFieldTempo].y) << "the signature beside the tempo";
    // The comparison is strict here, because a slash has to fit between the two numbers. Fields
    // without a sign between them may touch.
    EXPECT_GT(g_placed[kFieldDenominator].x, Right(kFieldNumerator)) << "room for the slash";
    EXPECT_LE(Right(kFieldDenominator), c.activity);
    EXPECT_EQ(g_placed[kFieldFormat].y, g_placed[kFieldMemory].y);
    EXPECT_GT(g_placed[kFieldFormat].y, g_placed[kFieldNumerator].y) << "the format under the signature";

    // Horizontal: tempo, numerator, slash and denominator in a row inside the section's 15W + 6.
    PlaceFields(kShowTempo, L);
    const int32_t start = g_placed[kFieldTempo].x;
    EXPECT_LE(Right(kFieldTempo), g_placed[kFieldNumerator].x);
    EXPECT_GT(g_placed[kFieldDenominator].x, Right(kFieldNumerator));
    // With W = 8 the section is 15 * 8 + 6 = 126 wide, counted from the left edge of the tempo.
    EXPECT_LE(Right(kFieldDenominator), start + 15 * W + 6);
    EXPECT_LE(Right(kFieldMemory), start + 15 * W + 6);
}

// A double click on the tempo opens the entry field with the tempo's text; what is typed becomes
// the song's tempo.
TEST_F(TransportWindowTest, DoubleClickTypesTheTempo) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* h = song::CurrentSong()->data();
    // The test calls the entry's routines itself: op2 is the step of the walk and op1 the click.
    // The walk has to come first, because the click relies on what it left behind.
    SpecEntry* tempo = &TransportPanel().fields[kFieldTempo].entry;
    // In a real walk the cell size is set on the way to the field. Here it is given by hand, and
    // the entry field must come out with the same height of 15.
    Port().cell_width = 80;
    Port().cell_height = 15;
    // The window walks its fields without the panel's labels; the click comes after the walk.
    const bool drawing = Port().drawing;
    Port().drawing = false;
    TransportPanel().show_labels = false;
    tempo->op2.routine()(tempo, 10, 20, nullptr);
    // The labels are switched on again before the click. The entry field must still open at y =
    // 20, so the place has to come from the walk and not from the setting at click time.
    TransportPanel().show_labels = true;
    Port().drawing = drawing;
    // clickKind counts the clicks: 1 must open nothing and 2 opens the entry. It goes back to 0 so
    // that no click is left over for later code.
    app::Mouse().clickKind = 1;
    tempo->op1.routine()(tempo, 10, 20, nullptr);
    EXPECT_FALSE(EntryField().open) << "a single click types nothing";
    app::Mouse().clickKind = 2;
    tempo->op1.routine()(tempo, 10, 20, nullptr);
    app::Mouse().clickKind = 0;
    ASSERT_TRUE(EntryField().open);
    EXPECT_EQ(EntryField().text, "120.0000");
    EXPECT_EQ(EntryField().x, 10);
    EXPECT_EQ(EntryField().y, 20) << "over the field, not a label's height below it";
    EXPECT_EQ(EntryField().height, 15);
    // The text is put in as if typed, and ending the entry is what applies it to the song.
    SpecEntrySetText("96.5");
    SpecEndTextEntry();
    EXPECT_FALSE(EntryField().open);
    // The tempo is stored in ten-thousandths, so 96.5 becomes 965000. 282 is the song's value and
    // 664 the entry that the field draws from.
    EXPECT_EQ(platform::le32(h + 282), 965000u);
    EXPECT_EQ(platform::le32(h + 664), 965000u) << "the field shows the new tempo at once";
    EXPECT_EQ(TransportFieldText(TransportPanel().fields[kFieldTempo]).find("96.5000") != std::string::npos,
              true);
}

// What each typed field takes, and the texts it refuses leave the song as it was.
TEST_F(TransportWindowTest, TypedValuesAndWhatTheyRefuse) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* h = song::CurrentSong()->data();
    // The cases run in order and build on each other, so a refused text must leave the value of
    // the last accepted one. Spaces around a number and a decimal comma are accepted: "87,25"
    // becomes 872500. A denominator is stored as its power of two, "8" as 3 and "1" as 0, so "6"
    // has no form at all.
    struct Case {
        int field;
        const char* text;
        bool taken;
        uint32_t at;    // the header byte (or dword, for the tempo) that shows it
        uint32_t value; // expected there afterwards
    } cases[] = {
        {kFieldTempo, " 140 ", true, 282, 1400000}, {kFieldTempo, "87,25", true, 282, 872500},
        {kFieldTempo, "abc", false, 282, 872500},   {kFieldTempo, "0", false, 282, 872500},
        {kFieldTempo, "1000", false, 282, 872500},  {kFieldTempo, "", false, 282, 872500},
        {kFieldNumerator, "3", true, 238, 3},       {kFieldNumerator, "0", false, 238, 3},
        {kFieldNumerator, "100", false, 238, 3},    {kFieldNumerator, "3x", false, 238, 3},
        {kFieldDenominator, "8", true, 239, 3},     {kFieldDenominator, "6", false, 239, 3},
        {kFieldDenominator, "128", false, 239, 3},  {kFieldDenominator, "1", true, 239, 0},
        {kFieldFormat, "8", true, 240, 8},          {kFieldFormat, "14", false, 240, 8},
        {kFieldSmpte, "abc", false, 240, 8},        {kFieldLeftLocator, "", false, 240, 8},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ApplyTypedTransportValue(k.field, k.text), k.taken) << k.field << " '" << k.text << "'";
        // The tempo is compared as a dword and the rest as single bytes. The refused time and
        // locator have no place of their own here, so they look at the format's byte as one that
        // must not move.
        const uint32_t shown = k.at == 282 ? platform::le32(h + 282) : h[k.at];
        EXPECT_EQ(shown, k.value) << k.field << " '" << k.text << "'";
    }
    EXPECT_EQ(h[238], 3);
    EXPECT_EQ(h[620], 3) << "the entry holds what was typed";

    // While the song plays a signature only brings the alert; the entry goes back.
    h[230] = 1;
    const size_t alerts = app::AlertTestLog().size();
    // The alert needs its answer ready before the call that raises it.
    app::AlertTestAnswers({1});
    EXPECT_FALSE(ApplyTypedTransportValue(kFieldNumerator, "7"));
    EXPECT_EQ(app::AlertTestLog().size(), alerts + 1);
    EXPECT_EQ(h[238], 3);
    // The entry at 620 must fall back to the song's 3. Otherwise the field would show a 7 that the
    // song never took.
    EXPECT_EQ(h[620], 3);
    h[230] = 0;
}

// The song position, its time and the locators take typed positions: the song moves there, the
// cycle follows its locators, and a text without a number changes nothing.
TEST_F(TransportWindowTest, TypedPositionsMoveTheSongAndTheLocators) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* h = song::CurrentSong()->data();
    for (int f :
         {kFieldBarPosition, kFieldSmpte, kFieldLeftLocator, kFieldRightLocator, kFieldDropIn, kFieldDropOut})
        EXPECT_TRUE(TransportFieldTakesEntry(f)) << f;
    EXPECT_FALSE(TransportFieldTakesEntry(kFieldSongEnd));
    // The time as the SMPTE field shows bar 3, beat 3 (five seconds in at 120 beats a minute).
    const std::string time = FormatTime(PositionToTime(0xBB8000), 0);
    // Bar n begins at 0x960000 + (n - 1) * 0xF0000: bar 9 gives 0x10E0000 and bar 7 gives
    // 0xF00000. A beat adds 0x3C000, so "4 3 1 1" gives 0xC30000 + 0x78000 = 0xCA8000.
    struct Case {
        int field;
        const char* text;
        bool taken;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {kFieldBarPosition, "  9  1  1   1", true, 38, 0x10E0000},
        {kFieldBarPosition, "abc", false, 38, 0x10E0000},
        {kFieldSmpte, time.c_str(), true, 38, 0xBB8000},
        {kFieldLeftLocator, "3 1 1 1", true, 258, 0xB40000},
        {kFieldRightLocator, "7 1 1 1", true, 262, 0xF00000},
        {kFieldRightLocator, " ", false, 262, 0xF00000},
        {kFieldDropIn, "2 1 1 1", true, 652 - 4, 0xA50000},
        {kFieldDropOut, "4 3 1 1", true, 652, 0xC30000 + 2 * 0x3C000},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ApplyTypedTransportValue(k.field, k.text), k.taken) << k.field << " '" << k.text << "'";
        EXPECT_EQ(platform::le32(h + k.at), k.value) << k.field << " '" << k.text << "'";
    }
    // The case above checked the left locator in the song's cycle range at 258, and this checks
    // its entry at 640. The drop fields go the other way round: entries first, then the song's
    // range from 266.
    EXPECT_EQ(platform::le32(h + 640), 0xB40000u);
    EXPECT_EQ(platform::le32(h + 266), 0xA50000u) << "the drop range follows its entries";
}

// The Cycle switch arms the cycle jump that the playback follows, for locators set while it was
// off, and disarms it again; Drop switches the punch range on.
TEST_F(TransportWindowTest, TheCycleSwitchArmsTheJumpThePlaybackFollows) {
    ASSERT_NE(Open(), nullptr);
    uint8_t* h = song::CurrentSong()->data();
    // Looks through the events of the first global track for the one with status 0x10 and first
    // data byte 0, and takes its selection mark as armed. The walk stops at the end word, and a
    // track without such an event counts as not armed.
    auto jump_armed = [] {
        const song::Addr l = song::EventsOfObject(song::kTableGlobalTracks, 0);
        for (song::Addr e = song::FirstEventAt(l); !song::IsEndWord(song::UnitWord(e));
             e = song::NextEvent(e))
            if (song::UnitStatus(e) == 0x10 && song::UnitData1(e) == 0) return song::UnitSelected(e);
        return false;
    };
    ASSERT_EQ(h[242], 0);
    // Moving a locator while the cycle is off must not arm the jump by itself.
    ASSERT_TRUE(ApplyTypedTransportValue(kFieldRightLocator, "4 1 1 1"));
    EXPECT_FALSE(jump_armed());
    TransportPanel().switch_click(kFieldCycle);
    // The song's setting at 242 and the switch's entry at 624 have to change together, or the
    // light and the playback would disagree.
    EXPECT_EQ(h[242], 1);
    EXPECT_EQ(h[624], 1);
    EXPECT_TRUE(jump_armed()) << "the switch lit and the playback jumping alike";
    TransportPanel().switch_click(kFieldCycle);
    EXPECT_EQ(h[242], 0);
    EXPECT_FALSE(jump_armed());
    TransportPanel().switch_click(kFieldDrop);
    // Drop has the same pair, 243 in the song and 625 for the switch.
    EXPECT_EQ(h[243], 1);
    EXPECT_EQ(h[625], 1);
}

// With Drop and the record mode on, Record blinks with the update cycle's blink tick outside the
// punch range and shows its own state inside it.
TEST_F(TransportWindowTest, RecordBlinksOutsideThePunchRange) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    uint8_t* h = song::CurrentSong()->data();
    const TransportField& record = TransportPanel().fields[kFieldRecord];
    // Three conditions meet here: Drop at 243, the record mode at 234 and the Record entry at 616.
    // The song stands at bar 1, before the punch range from bar 2 to bar 4.
    h[243] = 1;
    h[234] = 1;
    h[616] = 1;
    platform::put_le32(h + 114, 0xA50000);
    platform::put_le32(h + 118, 0xC30000);
    platform::put_le32(h + 38, 0x960000);
    MessageQueueState& q = MessageQueue();
    q.skip_counter = 0; // an opening skips the next cycles
    // The tick is due: its last flip lies a whole second back on the cycle's clock.
    for (int flip = 0; flip < 2; ++flip) {
        const bool phase = q.blink_phase;
        q.blink_time = platform::TickCount() - 1000;
        ResetTransportPanelDraws();
        RunUpdateCycle();
        EXPECT_NE(q.blink_phase, phase);
        EXPECT_GT(record.draws, 0u) << "the tick redraws Record";
        EXPECT_EQ(TransportSwitchLit(record), q.blink_phase);
    }
    // Without a tick nothing is redrawn.
    q.blink_stage = 3;
    ResetTransportPanelDraws();
    // The delivery pass is called directly, because a full update cycle could set the stage
    // itself.
    TransportWindowContent(Content(r), 0, 0, 0, kProcDelivery);
    EXPECT_EQ(record.draws, 0u);
    // Inside the punch range Record shows its state whatever the phase.
    platform::put_le32(h + 38, 0xB40000);
    for (bool phase : {false, true}) {
        q.blink_phase = phase;
        EXPECT_TRUE(TransportSwitchLit(record));
    }
    // With Drop off there is no blinking.
    platform::put_le32(h + 38, 0x960000);
    h[243] = 0;
    h[616] = 0;
    q.blink_phase = true;
    EXPECT_FALSE(TransportSwitchLit(record));
    // Even a real tick redraws nothing now, since a switch that does not blink has no reason to
    // change with it.
    q.blink_stage = 13;
    ResetTransportPanelDraws();
    TransportWindowContent(Content(r), 0, 0, 0, kProcDelivery);
    q.blink_stage = 3;
    EXPECT_EQ(record.draws, 0u);
}

// Time code received between two blink ticks shows as a square in the Sync switch's corner, and
// goes at the first tick without any; the switch is redrawn only when the square changed.
TEST_F(TransportWindowTest, TimeCodeReceivedShowsAsASquareAtTheSyncSwitch) {
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    const TransportField& sync = TransportPanel().fields[kFieldSync];
    MessageQueueState& q = MessageQueue();
    // Taking the flags clears them, so time code left over from earlier tests cannot light the
    // square at the first tick.
    midi::TakeMtcReceptionFlags();
    // Each row gives the quarter frames received before a tick, the square expected after it and
    // whether the switch is redrawn. Two messages are enough to show the square. Eight more leave
    // it as it is without a redraw, and the first silent tick removes it.
    const struct {
        int quarter_frames;
        int32_t square;
        bool redrawn;
    } ticks[] = {{2, 1, true}, {8, 1, false}, {0, 0, true}, {0, 0, false}, {1, 1, true}};
    for (const auto& t : ticks) {
        SCOPED_TRACE(&t - ticks);
        // A quarter-frame byte carries its piece number in the high nibble and data in the low
        // one. The pieces run from 0 upward with data 0, which is enough to count as reception.
        for (int p = 0; p < t.quarter_frames; ++p)
            midi::MtcQuarterFrameIn(uint8_t(p << 4));
        // Each round gets a tick time of its own, so it is not taken for the tick of the round
        // before.
        q.blink_time += 1;
        q.blink_stage = 13;
        ResetTransportPanelDraws();
        TransportWindowContent(Content(r), 0, 0, 0, kProcDelivery);
        q.blink_stage = 3;
        EXPECT_EQ(TransportPanel().reception_square, t.square);
        EXPECT_EQ(sync.draws > 0, t.redrawn);
    }
    // The square is state of the shared panel and goes back to off for the tests that follow.
    TransportPanel().reception_square = 0;
}

// The beat mapping window lists the program's beats: a beat given at the song position maps
// there the quarter after the start beat, one at the same place is refused, Clear empties it.
TEST_F(TransportWindowTest, BeatMappingListsTheBeatsGivenAtTheSongPosition) {
    ASSERT_NE(Open(), nullptr);
    // The list belongs to the program and not to the song or the window, so beats from elsewhere
    // are removed first.
    BeatMappingClear();
    ASSERT_NE(OpenBeatMappingWindow(), nullptr);
    EXPECT_TRUE(BeatMappingRows().empty());
    uint8_t* h = song::CurrentSong()->data();
    // Two quarters of 245760 past bar 1, which is beat 3.
    platform::put_le32(h + 38, 0x960000 + 2 * 245760);
    app::AlertTestAnswers({1});
    EXPECT_EQ(BeatMappingTapAtSongPosition(), 0);
    std::vector<std::vector<std::string>> rows = BeatMappingRows();
    ASSERT_EQ(rows.size(), 2u) << "the start beat at bar 1 and the new one";
    // The first column holds where a beat was given and the second where it is mapped to. The new
    // beat was given two quarters after the start and is mapped to one.
    EXPECT_EQ(rows[0][0], FormatPositionText(0x960000));
    EXPECT_EQ(rows[1][1], FormatPositionText(0x960000 + 245760)) << "a quarter after the start";
    EXPECT_NE(rows[0][2], "-") << "the tempo that makes it so";
    EXPECT_EQ(rows[1][2], "-") << "the last beat has none";
    std::filesystem::create_directories(test::TestBinaryDir() + "/test-output");
    EXPECT_TRUE(SaveBeatMappingPicture(test::TestBinaryDir() + "/test-output/beat-mapping.png"));
    // This is the place the second beat was mapped to, not the one where it was given, and it
    // already counts as occupied.
    platform::put_le32(h + 38, 0x960000 + 245760);
    const size_t alerts = app::AlertTestLog().size();
    EXPECT_NE(BeatMappingTapAtSongPosition(), 0) << "a beat where one is";
    EXPECT_EQ(app::AlertTestLog().size(), alerts + 1);
    // The refused beat must leave the list at two rows as well as bring the alert.
    EXPECT_EQ(BeatMappingRows().size(), 2u);
    BeatMappingClear();
    EXPECT_TRUE(BeatMappingRows().empty());
    CloseBeatMappingWindow();
    platform::put_le32(h + 38, 0x960000);
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

// The drawing runs in a second process: this binary starts itself again under a virtual X server
// with just the layout test selected. Without xvfb-run the test is skipped and does not fail.
TEST(TransportWindowScreenshot, ThreeLayoutsUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    // Old pictures are removed first, so one that exists afterwards must come from this run.
    for (const char* name : {"normal", "horizontal", "giant"})
        std::filesystem::remove(ShotDir() + "/transport-" + name + ".png");
    EXPECT_EQ(test::RunSelfUnderXvfb("TransportWindowTest.LayoutsUnderXvfb"), 0);
    for (const char* name : {"normal", "horizontal", "giant"})
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/transport-" + name + ".png")) << name;
}

TEST_F(TransportWindowTest, LayoutsUnderXvfb) {
    // In an ordinary run the variable is missing and the test steps aside, since grabbing a window
    // needs a real display.
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    app::WindowRecord* r = Open();
    ASSERT_NE(r, nullptr);
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    uint8_t* c = Content(r);
    struct Shot {
        const char* name;
        uint16_t display, elements;
    } shots[] = {{"normal", uint16_t(kShowLegend | kShowSlider), 0},
                 {"horizontal", 0x18, 0x0F},
                 {"giant", uint16_t(kGiantBar), 0}};
    for (const Shot& s : shots) {
        TransportOptions o = TransportOptionsOf(c);
        o.display = s.display;
        o.elements = s.elements;
        SetTransportOptions(c, o);
        ResizeTransportWindow(c);
        gui::InvalidateRect(r->window, nullptr, false);
        // Painting goes through the X server and takes time, so messages are handled in 20 rounds
        // with 20 ms between them, about 0.4 seconds for each layout.
        for (int i = 0; i < 20; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotDir() + "/transport-" + s.name + ".png"));
        // The switches show their symbols: the red record circle and the green play triangle (a
        // giant display is one large position and has no switches).
        if (s.display & kGiantBar) continue;
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(r->window);
        ASSERT_NE(grab, nullptr);
        // Pixels are counted and not compared with a stored picture, so fonts and edges may differ
        // from machine to machine.
        int red = 0, green = 0;
        for (int32_t y = 0; y < gui::BitmapHeight(grab); ++y)
            for (int32_t x = 0; x < gui::BitmapWidth(grab); ++x) {
                const uint32_t p = gui::BitmapPixel(grab, x, y);
                // Red sits in the lowest byte of a pixel, green in the next and blue above them,
                // so 0x0000FF is pure red and counts as part of the record circle.
                const int cr = int(p & 0xFF), cg = int(p >> 8 & 0xFF), cb = int(p >> 16 & 0xFF);
                red += cr > 160 && cg < 90 && cb < 90;
                green += cg > 100 && cr < 90 && cb < 90;
            }
        // The grabbed bitmap belongs to the caller. It is released before the checks, which need
        // nothing but the two counts.
        gui::DeleteBitmap(grab);
        // More than 12 pixels are asked for, so a few stray ones at the edge of some other element
        // do not pass for a symbol.
        EXPECT_GT(red, 12) << s.name;
        EXPECT_GT(green, 12) << s.name;
    }
}

} // namespace
