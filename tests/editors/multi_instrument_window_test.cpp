// The Multi Instr. window and the object's click: choosing a program for the current
// subchannel sends it, the arrow keys step it, the buttons make subchannel objects, and the
// window's picture with its grid and crossed-out buttons.
#include "arrange_fixture.h"

#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "editors/multi_instrument_window.h"
#include "editors/send_events.h"
#include "environment/env_subchannels.h"
#include "midiengine/job_queue.h"
#include "midifunctions/multi_instrument.h"
#include "midifunctions/program_names.h"
#include "platform/gui/paint.h"
#include "viewengine/spec_window.h"
#include "viewengine/value_popups.h"

#include <filesystem>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;
namespace mf = mizar::midifunctions;

namespace {

// One played event in reduced form: the object it was sent through, its status and its value.
struct Sent {
    int32_t object;
    uint8_t status, value;
};
std::vector<Sent> g_sent;

// The event behind a is read during the call and its bytes are copied, so g_sent holds no pointer
// into the queue's memory. Byte 0 is the status and byte 4 the value, which for a program change
// is the program; b carries the number of the sending object.
void record_job(int, intptr_t a, intptr_t b, intptr_t, intptr_t) {
    const auto* e = reinterpret_cast<const uint8_t*>(a);
    g_sent.push_back({int32_t(b), e[0], e[4]});
}

class MultiInstrumentWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        mf::InstallProgramNames();
        InstallMultiInstrumentWindow();
        // With drain set, a sender that drains the queue has its jobs played on the spot, through
        // record_job, without a running main loop.
        SendEvents().drain = [] { midi::RunMultitaskJobs(); };
        saved_ = midi::MultitaskJobHooks().play_job;
        midi::MultitaskJobHooks().play_job = record_job;
        g_sent.clear();
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeMultiInstrument, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        // EnvCreateObject returns the address of a slot in the environment table, 0 on failure.
        // The object's number is that address less the table's start, which is the form the
        // window's calls take.
        multi = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    }
    // These hooks are global and outlast the test. soundfont_is_device is cleared here because the
    // bank message test sets it and leaves it set, also on its way out through the skip.
    void TearDown() override {
        midi::MultitaskJobHooks().play_job = saved_;
        SendEvents().drain = nullptr;
        mf::ProgramNames().soundfont_is_device = nullptr;
        ArrangeTest::TearDown();
    }
    uint8_t* Obj(int32_t n) { return song->ptr(env::EnvObjectOfSong(song, n)); }
    int Program(int32_t n) { return Obj(n)[mf::names::kProgramWord] & 0x7F; }
    int32_t multi = -1;
    void (*saved_)(int, intptr_t, intptr_t, intptr_t, intptr_t) = nullptr;
};

TEST_F(MultiInstrumentWindowTest, AProgramChosenForTheCurrentSubchannelIsItsOwnAndIsSent) {
    const int32_t third = mf::SelectSubchannel(multi, 3);
    ASSERT_GE(third, 0);
    MultiInstrumentProgramClicked(multi, 5);
    midi::RunMultitaskJobs();
    EXPECT_EQ(Program(multi), 5);
    EXPECT_EQ(Program(third), 5) << "the subchannel's program word";
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].object, third) << "sent through the subchannel, which sets its channel";
    EXPECT_EQ(g_sent[0].status & 0xF0, 0xC0);
    EXPECT_EQ(g_sent[0].value, 5);
    MultiInstrumentProgramClicked(multi, 5);
    EXPECT_EQ(g_sent.size(), 1u) << "the same program again sends nothing";
}

TEST_F(MultiInstrumentWindowTest, ArrowKeysStepTheProgramWithinItsRange) {
    ASSERT_NE(OpenMultiInstrumentWindow(100, 100, multi), nullptr);
    mf::SelectSubchannel(multi, 0);
    MultiInstrumentProgramClicked(multi, 8);
    // Key 29 goes on by one column of 16 names, key 30 back by one name. NameWindowKey answers 0
    // for a key it takes but just notes the step; MultiInstrumentApplyPendingStep carries it out.
    // From 8 the steps give 8 + 16 = 24, then 24 - 1 = 23.
    EXPECT_EQ(NameWindowKey(29), 0);
    EXPECT_TRUE(MultiInstrumentApplyPendingStep(multi));
    EXPECT_EQ(Program(multi), 24);
    EXPECT_EQ(NameWindowKey(30), 0);
    EXPECT_TRUE(MultiInstrumentApplyPendingStep(multi));
    EXPECT_EQ(Program(multi), 23);
    MultiInstrumentProgramClicked(multi, 120);
    // 120 + 16 = 136 lies above 127, the last program: the key is still taken, but the step is
    // dropped whole and not cut to 127.
    EXPECT_EQ(NameWindowKey(29), 0);
    EXPECT_FALSE(MultiInstrumentApplyPendingStep(multi)) << "136 is no program";
    EXPECT_EQ(Program(multi), 120);
    EXPECT_EQ(NameWindowKey(65), 0xFFFE) << "other keys go on";
}

TEST_F(MultiInstrumentWindowTest, ButtonSixteenOfTheObjectChoosesSubchannel15AndMakesItsObject) {
    EXPECT_LT(env::MultiInstrChannelTracks(multi, 15 | env::kScanOnlyFirst | env::kScanEvery), 0);
    // The buttons stand four to a row, 14 pixels apart in height, below an offset of 16. y = 16 +
    // 3 * 14 + 2 = 60 falls in the fourth row and x = 65 in the fourth column, so the index is 3 *
    // 4 + 3 = 15, button 16.
    EXPECT_TRUE(MultiInstrumentClicked(multi, 65, 16 + 3 * 14 + 2, false));
    EXPECT_EQ(platform::le16(Obj(multi) + env::kMultiSelection), 1u << 15);
    const int32_t made = env::MultiInstrChannelTracks(multi, 15 | env::kScanOnlyFirst);
    ASSERT_GE(made, 0);
    EXPECT_EQ(Obj(made)[env::envobj::kChannel], 15);
    // A click beside the buttons clears the choice.
    EXPECT_FALSE(MultiInstrumentClicked(multi, 90, 4, false));
    EXPECT_EQ(platform::le16(Obj(multi) + env::kMultiSelection), 0u);
}

TEST_F(MultiInstrumentWindowTest, TheWindowShowsTheGridAndCrossesOutChannelsWithoutObjects) {
    // This mask counts channels from its top bit down, the other way round from the selection
    // word, where subchannel 15 is bit 15.
    mf::CreateSubchannelObjects(multi, 0xFF00, 1); // channels 1 to 8
    const int32_t third = mf::SelectSubchannel(multi, 2);
    ASSERT_GE(third, 0);
    constexpr int kColour = 5;
    Obj(third)[env::envobj::kColor] = kColour;
    app::WindowRecord* r = OpenMultiInstrumentWindow(120, 120, multi);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(MultiInstrumentWindowObject(), multi);
    // The first paint finds the rows' height and grows the window to hold the grid.
    for (int i = 0; i < 3; ++i) {
        // Work that painting puts off is done when the deferred calls are run, and no main loop
        // does that here. Each round paints, handles the window's events and runs four such calls,
        // so that the next round paints at the new size.
        gui::InvalidateRect(r->window, nullptr, true);
        gui::UpdateWindow(r->window);
        Pump();
        for (int k = 0; k < 4; ++k)
            app::RunDeferredCall();
    }
    gui::InvalidateRect(r->window, nullptr, true);
    gui::UpdateWindow(r->window);
    const gui::Rect client = gui::GetClientRect(r->window);
    EXPECT_GE(client.bottom - client.top, MultiInstrumentNameCell(15).y + 2 * 13) << "the grid fits";
    gui::BitmapObject* shot = gui::GrabWindowToBitmap(r->window);
    ASSERT_NE(shot, nullptr);
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    gui::SaveBitmapToPng(shot, out + "/multi-instrument-window.png");
    // The image holds the window's frame: cells are placed from the client area's corner.
    gui::Point corner;
    // The corner starts as the client point 0,0 and becomes a screen point. With the client area
    // at 104,130 on the screen and the window at 100,100, a cell lies 4,30 further into the image
    // than its own coordinates say.
    gui::ClientToScreen(r->window, &corner);
    const gui::Rect outer = gui::GetWindowRect(r->window);
    const auto pixel = [&](const MultiWindowCell& c, int dx, int dy) {
        return gui::BitmapPixel(shot, corner.x - outer.left + c.x + dx, corner.y - outer.top + c.y + dy);
    };
    // Button 9 (no object) has its diagonal where button 1 (an object) shows its background.
    const MultiWindowCell nine = MultiInstrumentButtonCell(8), one = MultiInstrumentButtonCell(0);
    EXPECT_NE(pixel(nine, 2, 8), pixel(one, 2, 8));
    // The labels leave the frames whole; the pressed button takes its object's colour around a
    // label of another.
    EXPECT_EQ(pixel(one, 8, 10), 0u) << "bottom edge under label 1";
    // With four buttons to a row, button 5 stands straight above button 9, so dy -1 falls on the
    // edge between the two cells.
    EXPECT_EQ(pixel(nine, 8, -1), 0u) << "top edge under button 5";
    const MultiWindowCell three = MultiInstrumentButtonCell(2);
    const uint32_t fill = app::ProgramPalette()[kColour];
    int filled = 0;
    // The inside of the button is 14 by 8 = 112 pixels. More than 56 must have the palette colour,
    // and fewer than 112, because the label covers some.
    for (int dx = 1; dx < 15; ++dx)
        for (int dy = 1; dy < 9; ++dy)
            filled += pixel(three, dx, dy) == fill;
    EXPECT_GT(filled, 14 * 8 / 2);
    EXPECT_LT(filled, 14 * 8);
    gui::DeleteBitmap(shot);
    // The grid's cells: 16 names a column, eight columns.
    EXPECT_EQ(MultiInstrumentNameCell(16).y, MultiInstrumentNameCell(0).y);
    EXPECT_GT(MultiInstrumentNameCell(16).x, MultiInstrumentNameCell(0).x);
    EXPECT_EQ(MultiInstrumentNameCell(127).x, MultiInstrumentNameCell(112).x);
}

} // namespace

namespace {

// The chooser captures nothing and talks to the test through these two: it returns g_choice, where
// -1 means nothing chosen, and leaves the offered texts in g_offered.
int g_choice = -1;
std::vector<std::string> g_offered;

TEST_F(MultiInstrumentWindowTest, TheBankMessageMenuSetsTheTypeAndASoundFontDeviceHasNone) {
    for (int item = 0; item < 17; ++item)
        EXPECT_EQ(BankMessageMenuItem(BankMessageTypeOfItem(item)), item);
    EXPECT_EQ(BankMessageTypeOfItem(0), 255) << "the custom messages first";
    EXPECT_EQ(BankMessageMenuItem(200), 1) << "an unknown type shows as Control 32";

    view::SetPopupChooser([](const std::vector<std::string>& items, int) {
        g_offered = items;
        return g_choice;
    });
    g_choice = 5;
    ASSERT_TRUE(MultiInstrumentBankMessageClicked(multi));
    EXPECT_EQ(Obj(multi)[175], 4);
    ASSERT_EQ(g_offered.size(), 17u);
    EXPECT_EQ(g_offered[0], " * Custom Bank Messages *");
    EXPECT_EQ(g_offered[5], "Ensoniq VFX, SD-1: 2xPrg");
    g_choice = -1;
    EXPECT_FALSE(MultiInstrumentBankMessageClicked(multi)) << "nothing chosen";
    EXPECT_EQ(Obj(multi)[175], 4);

    // On a SoundFont device the window sets the type to 1 and offers no menu.
    mf::ProgramNameServices& sv = mf::ProgramNames();
    const auto saved_port_name = sv.out_port_name;
    sv.out_port_name = [](char* text, size_t size, int) {
        std::snprintf(text, size, "SoundFont Synth");
        return true;
    };
    sv.soundfont_is_device = [](const char*) { return true; };
    if (mf::SoundFontDeviceOf(multi).empty()) {
        sv.out_port_name = saved_port_name;
        view::SetPopupChooser(nullptr);
        GTEST_SKIP() << "the new Multi Instr. has no port to name";
    }
    app::WindowRecord* r = OpenMultiInstrumentWindow(120, 120, multi);
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, true);
    gui::UpdateWindow(r->window);
    Pump();
    EXPECT_EQ(Obj(multi)[175], 1);
    // The chooser would now answer item 3, so the false and the unchanged type show that no choice
    // is taken for such a device.
    g_choice = 3;
    EXPECT_FALSE(MultiInstrumentBankMessageClicked(multi));
    EXPECT_EQ(Obj(multi)[175], 1);
    sv.out_port_name = saved_port_name;
    view::SetPopupChooser(nullptr);
}

} // namespace
