// The environment window: the grid, the New menu's places, fader value names, objects and cables
// drawn on the shown layer, and creation as one undo step.
#include "arrange_fixture.h"

#include "editors/gm_mixer_panel.h"
#include "environment/gm_mixer.h"

#include "app/menus.h"
#include "editors/environment_window.h"
#include "environment/env_cables.h"
#include "environment/env_faders.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "midiengine/transport.h"
#include "song/arena_check.h"
#include "song/file/engine_song.h"
#include "song/file/song_file.h"
#include "testsupport/gui_screen.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;
namespace obj = mizar::environment::envobj;

namespace {

constexpr uint16_t kEnvironmentWindow = 0x1010;

class EnvironmentWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        // Object 0 is the placeholder every song has.
        if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
        EnvironmentWindow() = EnvironmentWindowHooks{};
        InstallEnvironmentWindow();
        env_record = view::OpenWindowOfType(kEnvironmentWindow, -1);
        ASSERT_NE(env_record, nullptr);
        env_content = static_cast<uint8_t*>(env_record->content);
        gui::MoveWindow(env_record->window, 0, 0, 600, 400, true);
        Pump();
    }
    void TearDown() override {
        EnvironmentWindow() = EnvironmentWindowHooks{};
        ArrangeTest::TearDown();
    }
    uint8_t* Obj(int32_t n) { return song->ptr(song::EnvObjectByNumber(n)); }
    void DeselectAll() {
        for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
            if (env::EnvObjectSlotState(n) == 0) Obj(n)[obj::kState] = 0;
    }
    // Every object goes to layer 9, away from the layers a test shows, until it is placed.
    void ToLayerNine() {
        for (int32_t k = 0; env::EnvObjectSlotState(k) != 3; k += 4)
            if (env::EnvObjectSlotState(k) == 0) platform::put_le16(Obj(k) + obj::kLayer, 9);
    }
    void Place(int32_t n, int x, int y) {
        platform::put_le16(Obj(n) + obj::kX, uint16_t(x));
        platform::put_le16(Obj(n) + obj::kY, uint16_t(y));
        platform::put_le16(Obj(n) + obj::kLayer, 0);
    }
    std::vector<uint8_t> EnvironmentBytes() {
        const song::Addr t = song::TableStart(song, song::kTableEnvironment);
        std::vector<uint8_t> out;
        for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4) {
            if (env::EnvObjectSlotState(n) != 0) continue;
            const uint8_t* o = Obj(n);
            out.insert(out.end(), o, o + platform::le16(o));
        }
        (void)t;
        return out;
    }
    // The same for whichever song is current.
    static std::vector<uint8_t> EnvironmentBytesOfCurrentSong() {
        song::SongArena* s = song::CurrentSong();
        std::vector<uint8_t> out;
        for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4) {
            if (env::EnvObjectSlotState(n) != 0) continue;
            const uint8_t* o = s->ptr(song::EnvObjectByNumber(n));
            out.insert(out.end(), o, o + platform::le16(o));
        }
        return out;
    }
    app::WindowRecord* env_record = nullptr;
    uint8_t* env_content = nullptr;
};

TEST(EnvironmentGrid, CoordinatesSnapToTheGrid) {
    struct Case {
        int grid;
        int32_t v, snapped;
    };
    const Case cases[] = {{6, 2, 1}, {6, 3, 7}, {6, 0, 1}, {6, 9, 13}, {12, 5, 1}, {12, 6, 13}, {12, 18, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(EnvSnapToGrid(c.v, c.grid), c.snapped) << c.v << " on " << c.grid;
    EXPECT_TRUE(IsEnvironmentMessage(65));
    EXPECT_TRUE(IsEnvironmentMessage(523 | 0x100));
    EXPECT_FALSE(IsEnvironmentMessage(524));
}

TEST_F(EnvironmentWindowTest, NewObjectsStepBy56AndWrapAfter896) {
    // Every object out of the way first, so the places are the menu's own.
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0) platform::put_le16(Obj(n) + obj::kLayer, 50);
    platform::put_le16(env_content + view::content::kLayer, 0);
    auto place_of = [&](int32_t n) {
        return std::make_pair(int(int16_t(platform::le16(Obj(n) + obj::kX))),
                              int(int16_t(platform::le16(Obj(n) + obj::kY))));
    };
    // Faders have no name under them: the grid as it is. A new object past the window's edge is
    // scrolled into view; the search starts from the scroll origin, here put back each time.
    std::vector<std::pair<int, int>> places;
    bool scrolled = false;
    for (int i = 0; i < 18; ++i) {
        view::SetContentU32(env_content, view::content::kHPosition, 0);
        view::SetContentU32(env_content, view::content::kVPosition, 0);
        const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
        ASSERT_GE(n, 0);
        places.push_back(place_of(n));
        scrolled = scrolled || view::ContentU32(env_content, view::content::kHPosition) > 0;
    }
    EXPECT_TRUE(scrolled) << "the places past 600 pixels are brought into view";
    EXPECT_EQ(places[0], std::make_pair(10, 81));
    EXPECT_EQ(places[1], std::make_pair(66, 81));
    EXPECT_EQ(places[16], std::make_pair(10 + 16 * 56, 81));
    // The rows 36 and 72 lower still meet the 70-pixel faders of the first.
    EXPECT_EQ(places[17], std::make_pair(10, 81 + 3 * 36)) << "the next free row after 896 pixels";
    // Named objects keep their names clear of each other and of the window's left edge, on the
    // grid's places; scrolled, the search starts at the visible corner.
    int32_t last = -1;
    for (int i = 0; i < 12; ++i) {
        view::SetContentU32(env_content, view::content::kHPosition, 1000);
        view::SetContentU32(env_content, view::content::kVPosition, 400);
        const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
        ASSERT_GE(n, 0);
        const auto [x, y] = place_of(n);
        EXPECT_EQ((x - 1010) % 56, 0) << x;
        EXPECT_EQ((y - 481) % 36, 0) << y;
        EXPECT_LE(x, 1010 + 896);
        EXPECT_GE(env::EnvObjectArea(Obj(n)).x, 1000) << "its name inside the window";
        EXPECT_FALSE(env::EnvObjectOverlaps(n)) << "object " << n << " at " << x << ", " << y;
        last = n;
    }
    EXPECT_GT(place_of(last).second, 481) << "twelve names fill more than a row";
    // The last one made is the only one selected.
    int selected = 0;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        selected += env::EnvObjectSlotState(n) == 0 && Obj(n)[obj::kState] == 1;
    EXPECT_EQ(selected, 1);
}

TEST_F(EnvironmentWindowTest, ACreationIsOneUndoStepThatRestoresTheEnvironment) {
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    const int steps = view::UndoStepCount();
    const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 3);
    ASSERT_GE(n, 0);
    EXPECT_EQ(Obj(n)[154], 3) << "the style chosen";
    EXPECT_EQ(Obj(n)[142], 0xB0);
    EXPECT_EQ(Obj(n)[147], 7);
    EXPECT_EQ(int16_t(platform::le16(Obj(n) + 166)), 127);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before);
}

TEST_F(EnvironmentWindowTest, TextFadersNameTheirValues) {
    const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 9);
    ASSERT_GE(n, 0);
    uint8_t* o = Obj(n);
    o[158] = 0, o[159] = 127;
    EXPECT_EQ(env::EnvFormatObjectValue(o, 200), "+++");
    EXPECT_EQ(env::EnvFormatObjectValue(o, -1), "---");
    EXPECT_EQ(env::EnvFormatObjectValue(o, 5), "5") << "no stored names: the number";
    o[159] = 1;
    EXPECT_EQ(env::EnvFormatObjectValue(o, 1), "1");
    EXPECT_EQ(env::EnvFormatObjectValue(o, 2), "+++");
    o[158] = 5, o[159] = 3;
    EXPECT_EQ(env::EnvFormatObjectValue(o, 4), "---") << "an empty range holds no names";
}

TEST_F(EnvironmentWindowTest, ObjectsCablesAndOutletsOfTheLayerAreDrawnAndHit) {
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t f = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(f, 0);
    Place(a, 40, 40);
    Place(b, 200, 120);
    Place(f, 300, 40);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    platform::put_le16(env_content + view::content::kLayer, 0);
    gui::InvalidateRect(env_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(env_record->window, out + "environment_window.png"));
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(env_record->window);
    gui::Point origin{0, 0};
    gui::ClientToScreen(env_record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(env_record->window);
    const auto pixel = [&](int32_t x, int32_t y) {
        return gui::BitmapPixel(grab, x + origin.x - frame.left, y + origin.y - frame.top);
    };
    const uint32_t back = pixel(5, 380);
    EXPECT_NE(pixel(45, 45), back) << "the first instrument";
    EXPECT_NE(pixel(302, 100), back) << "the fader";
    // The cable leaves the outlet at (65, 43) and runs to the left of the second instrument.
    int cable = 0;
    for (int32_t x = 70; x < 180; ++x)
        cable += pixel(x, 43) != back;
    EXPECT_GT(cable, 20);
    gui::DeleteBitmap(grab);
    EXPECT_EQ(EnvObjectAtPoint(env_content, 45, 45), a);
    EXPECT_EQ(EnvObjectAtPoint(env_content, 210, 140), b) << "the name under it counts";
    EXPECT_EQ(EnvObjectAtPoint(env_content, 150, 300), -1);
    EXPECT_EQ(EnvOutletAtPoint(env_content, a, 62, 43), 0);
    EXPECT_EQ(EnvOutletAtPoint(env_content, a, 62, 49), 1) << "the next free outlet";
    EXPECT_EQ(EnvOutletAtPoint(env_content, a, 45, 43), -1) << "left of the strip";
    // Another layer hides them.
    platform::put_le16(Obj(b) + obj::kLayer, 7);
    platform::put_le16(env_content + view::content::kLayer, 3);
    EXPECT_EQ(EnvObjectAtPoint(env_content, 210, 140), -1);
}

// A cable to an object of another layer ends in a stub from the outlet to above the object's top,
// which the pointer finds as it finds any cable; with the destination on the shown layer the
// same cable runs all the way.
TEST_F(EnvironmentWindowTest, ACableToAnotherLayerEndsInAStubAboveItsOutlet) {
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ToLayerNine();
    Place(a, 40, 40);
    Place(b, 200, 120);
    platform::put_le16(Obj(a) + obj::kLayer, 3);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    platform::put_le16(env_content + view::content::kLayer, 3);
    DeselectAll();
    // The outlet of the 25-pixel box at (40, 40) is at (65, 43): the stub turns up 3 pixels right
    // of it and ends 5 pixels above the top.
    constexpr int32_t kStubX = 68, kTop = 40, kOutletY = 43;
    struct Look {
        int stub = 0, stub_top = 0, along = 0;
    };
    const auto look = [&](const char* file) {
        gui::InvalidateRect(env_record->window, nullptr, false);
        Pump();
        const std::string out = test::TestBinaryDir() + "/test-output/";
        std::filesystem::create_directories(out);
        EXPECT_TRUE(gui::GrabWindowToPng(env_record->window, out + file));
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(env_record->window);
        gui::Point origin{0, 0};
        gui::ClientToScreen(env_record->window, &origin);
        const gui::Rect frame = gui::GetWindowRect(env_record->window);
        const auto pixel = [&](int32_t x, int32_t y) {
            return gui::BitmapPixel(grab, x + kEnvInspectorWidth + origin.x - frame.left,
                                    y + origin.y - frame.top);
        };
        const uint32_t back = pixel(400, 300);
        Look l;
        for (int32_t y = kTop - 5; y <= kOutletY - 2; ++y)
            l.stub += pixel(kStubX, y) != back;
        l.stub_top = pixel(kStubX, kTop - 5) != back || pixel(kStubX, kTop - 4) != back;
        for (int32_t x = kStubX + 4; x < 150; ++x)
            l.along += pixel(x, kOutletY) != back;
        gui::DeleteBitmap(grab);
        return l;
    };

    platform::put_le16(Obj(b) + obj::kLayer, 4);
    Look l = look("environment_cable_stub.png");
    EXPECT_GE(l.stub, 3) << "the stub, dashed while the cable is not selected";
    EXPECT_TRUE(l.stub_top) << "it reaches above the object";
    EXPECT_EQ(l.along, 0) << "and goes no further";
    const EnvCableAt hit = EnvCableAtPoint(env_content, kStubX, kTop - 3);
    EXPECT_EQ(hit.object, a) << "the pointer finds the stub";
    EXPECT_EQ(EnvObjectAtPoint(env_content, 210, 125), -1) << "the destination is not shown";

    // Selected, the stub is drawn solid.
    uint8_t* o = Obj(a);
    o[platform::le16(o + obj::kCableOffset) + 2] |= env::cable::kSelected;
    l = look("environment_cable_stub_selected.png");
    EXPECT_GE(l.stub, kOutletY - 2 - (kTop - 5)) << "every pixel but the end's";

    // On the shown layer the destination takes the whole cable.
    platform::put_le16(Obj(b) + obj::kLayer, 3);
    l = look("environment_cable_whole.png");
    EXPECT_GT(l.along, 40);
    EXPECT_FALSE(l.stub_top);
}

TEST_F(EnvironmentWindowTest, AMultiInstrumentShowsItsSubchannelButtonsWhereItsClicksFindThem) {
    const int32_t m = EnvCreateObjectOfType(env_content, env::kEnvTypeMultiInstrument);
    ASSERT_GE(m, 0);
    Place(m, 40, 40);
    platform::put_le16(Obj(m) + env::kMultiChannelsUsed, 0x00FF); // channels 1 to 8 have objects
    platform::put_le16(env_content + view::content::kLayer, 0);
    gui::InvalidateRect(env_record->window, nullptr, false);
    Pump();
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(env_record->window);
    gui::Point origin{0, 0};
    gui::ClientToScreen(env_record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(env_record->window);
    const auto pixel = [&](int32_t x, int32_t y) {
        return gui::BitmapPixel(grab, x + origin.x - frame.left, y + origin.y - frame.top);
    };
    // Button k lies in the click area from 16 pixels below the top, 20 wide and 14 high each; the
    // objects' area starts right of the inspector.
    const auto corner = [](int k) {
        return gui::Point{kEnvInspectorWidth + 40 + 20 * (k % 4) + 2, 40 + 16 + 14 * (k / 4) + 2};
    };
    const gui::Point one = corner(0), nine = corner(8), sixteen = corner(15);
    EXPECT_EQ(pixel(one.x + 1, one.y + 1), 0xFFFFFFu) << "a button's face";
    EXPECT_EQ(pixel(one.x + 8, one.y - 1), 0u) << "its frame";
    EXPECT_EQ(pixel(sixteen.x + 15, sixteen.y + 10), 0u) << "the last button's corner";
    EXPECT_NE(pixel(nine.x + 2, nine.y + 8), pixel(one.x + 2, one.y + 8)) << "channel 9 is crossed out";
    gui::DeleteBitmap(grab);
}

} // namespace

namespace {

// Cables chosen by clicking on their routes, cleared exactly; a run of more than a hundred
// selected cables is cleared whole; one undo step brings them back.
TEST_F(EnvironmentWindowTest, ClearRemovesExactlyTheSelectedCables) {
    int32_t n[4];
    for (int i = 0; i < 4; ++i) {
        n[i] = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
        ASSERT_GE(n[i], 0);
    }
    Place(n[0], 40, 40);
    Place(n[1], 300, 30);
    Place(n[2], 300, 150);
    Place(n[3], 300, 270);
    for (int i = 1; i < 4; ++i)
        ASSERT_NE(env::EnvInsertCables(n[0], 1, int16_t(n[i])), 0u);
    platform::put_le16(env_content + view::content::kLayer, 0);
    for (int32_t k = 0; env::EnvObjectSlotState(k) != 3; k += 4)
        if (env::EnvObjectSlotState(k) == 0) Obj(k)[obj::kState] = 0;
    const auto cables_of = [&](int32_t object) {
        std::vector<int> to;
        const uint8_t* o = Obj(object);
        for (uint32_t off = platform::le16(o + obj::kCableOffset); off + 4 <= platform::le16(o); off += 4)
            to.push_back(int16_t(platform::le16(o + off)));
        return to;
    };
    // The first cable runs along the outlet's row, the third down the column left of its target.
    const EnvCableAt first = EnvCableAtPoint(env_content, 120, 43);
    ASSERT_EQ(first.object, n[0]);
    const EnvCableAt third = EnvCableAtPoint(env_content, 297 - 10, 265);
    ASSERT_EQ(third.object, n[0]);
    EXPECT_NE(first.offset, third.offset);
    EXPECT_EQ(EnvCableAtPoint(env_content, 150, 350).object, -1);
    Obj(n[0])[first.offset + 2] |= env::cable::kSelected;
    Obj(n[0])[third.offset + 2] |= env::cable::kSelected;
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    EXPECT_EQ(env::EnvClearCables(true), 2);
    view::UndoTrimForMemory();
    ASSERT_EQ(cables_of(n[0]).size(), 1u);
    EXPECT_TRUE(cables_of(n[0])[0] == n[1] || cables_of(n[0])[0] == n[2] || cables_of(n[0])[0] == n[3]);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before) << "one undo step brings them back";

    // 150 selected cables go in one Clear, however many a pass may remove.
    env::EnvFindCableAt(-1, env::kCableDeselectQuiet);
    for (int i = 0; i < 150; ++i)
        ASSERT_NE(env::EnvInsertCables(n[1], 1, int16_t(n[2])), 0u);
    uint8_t* o = Obj(n[1]);
    for (uint32_t off = platform::le16(o + obj::kCableOffset); off + 4 <= platform::le16(o); off += 4)
        o[off + 2] |= env::cable::kSelected;
    for (int32_t k = 0; env::EnvObjectSlotState(k) != 3; k += 4)
        if (env::EnvObjectSlotState(k) == 0) Obj(k)[obj::kState] = 0;
    EXPECT_EQ(env::EnvClearCables(false), 150);
    EXPECT_TRUE(cables_of(n[1]).empty());
}

} // namespace

#include "editors/send_events.h"
#include "environment/env_mmc.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/clock.h"
#include "platform/midi/midi_ports.h"
#include "song/model_state.h"

namespace {

// A fader cabled to an instrument on the Capture port: a value set as its drag does leaves the
// port as the fader's control change.
TEST_F(EnvironmentWindowTest, AFaderValueGoesOutAsItsControlChange) {
    constexpr int kCaptureOut = 2;
    const int32_t inst = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t fader = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
    ASSERT_GE(inst, 0);
    ASSERT_GE(fader, 0);
    Obj(inst)[obj::kChannel] = 0;
    Obj(inst)[obj::kPort] = kCaptureOut;
    Obj(fader)[142] = 0xB0, Obj(fader)[147] = 74; // out: controller 74
    ASSERT_NE(env::EnvInsertCables(fader, 1, int16_t(inst)), 0u);
    song::SetEngineSongPointers(song);
    midi::StopRealtimeTimer();
    ResetSendEvents();
    SendEvents().drain = [] { midi::RunMultitaskJobs(); };
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer(); // opening started the engine thread: the test runs the jobs alone
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    platform::MidiCaptureTake();
    std::vector<std::vector<uint8_t>> got;
    const auto wait_for = [&](size_t count) {
        const uint64_t until = platform::MicrosecondsNow() + 2000000;
        while (got.size() < count && platform::MicrosecondsNow() < until) {
            midi::RunMultitaskJobs();
            for (const auto& m : platform::MidiCaptureTake())
                if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] == 74) got.push_back(m.bytes);
        }
    };
    EnvSetFaderValue(fader, 300, false);
    EXPECT_EQ(int16_t(platform::le16(Obj(fader) + 166)), 127) << "limited to the range";
    EnvSetFaderValue(fader, 90, true);
    wait_for(1);
    midi::ScheduledJobsDirectOff();
    SendEvents().drain = nullptr;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0xB0, 74, 90}));
    EXPECT_EQ(int16_t(platform::le16(Obj(fader) + 166)), 90);
}

// "Send All Current Fader Values" (V) sends every fader's value again; "Send Selected Fader
// Values" only the selected ones'.
TEST_F(EnvironmentWindowTest, TheResendCommandsSendTheFadersValuesAgain) {
    constexpr int kCaptureOut = 2;
    const int32_t inst = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(inst, 0);
    Obj(inst)[obj::kChannel] = 0;
    Obj(inst)[obj::kPort] = kCaptureOut;
    std::vector<int32_t> faders;
    for (uint8_t controller : {74, 75}) {
        const int32_t f = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
        ASSERT_GE(f, 0);
        Obj(f)[142] = 0xB0, Obj(f)[147] = controller;
        ASSERT_NE(env::EnvInsertCables(f, 1, int16_t(inst)), 0u);
        EnvSetFaderValue(f, controller - 30, false);
        faders.push_back(f);
    }
    song::SetEngineSongPointers(song);
    midi::StopRealtimeTimer();
    ResetSendEvents();
    SendEvents().drain = [] { midi::RunMultitaskJobs(); };
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer();
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    platform::MidiCaptureTake();
    const auto sent = [&](int command) {
        view::RunCommand(command, view::kCommandFromKey);
        std::vector<std::vector<uint8_t>> got;
        const uint64_t until = platform::MicrosecondsNow() + 500000;
        while (platform::MicrosecondsNow() < until) {
            midi::RunMultitaskJobs();
            for (const auto& m : platform::MidiCaptureTake())
                if (m.bytes.size() == 3 && m.bytes[0] == 0xB0) got.push_back(m.bytes);
        }
        return got;
    };
    view::InstallCommandCatalogue(); // the catalogue that holds the window's handlers
    EXPECT_EQ(sent(541), (std::vector<std::vector<uint8_t>>{{0xB0, 74, 44}, {0xB0, 75, 45}}));
    DeselectAll();
    Obj(faders[1])[obj::kState] = 1;
    EXPECT_EQ(sent(166), (std::vector<std::vector<uint8_t>>{{0xB0, 75, 45}}));
    EXPECT_EQ(EnvSendFaderValues(false, false), 2);
    Obj(faders[0])[142] = 0xF0; // a SysEx fader
    EXPECT_EQ(EnvSendFaderValues(false, true), 1) << "without SysEx";
    midi::ScheduledJobsDirectOff();
    SendEvents().drain = nullptr;
}

// Switch 3 of an MMC Control object cabled to an instrument on the Capture port: the click sends
// the Track Record Ready write there.
TEST_F(EnvironmentWindowTest, ClickingAnMmcSwitchSendsTheTrackRecordReadyField) {
    constexpr int kCaptureOut = 2;
    const int32_t inst = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t sw = EnvCreateObjectOfType(env_content, env::kEnvTypeMmcControl);
    ASSERT_GE(inst, 0);
    ASSERT_GE(sw, 0);
    Place(sw, 20, 20);
    Place(inst, 500, 20);
    Obj(inst)[obj::kChannel] = 0;
    Obj(inst)[obj::kPort] = kCaptureOut;
    Obj(sw)[env::mmc::kFlags] |= env::mmc::kExtras;
    Obj(sw)[env::mmc::kDevice] = 0x15;
    ASSERT_NE(env::EnvInsertCables(sw, 1, int16_t(inst)), 0u);
    // With Extras the grid starts V, TC, A1: switch 3 is the third button.
    EXPECT_EQ(EnvMmcSwitchAtPoint(env_content, sw, 20 + 2 + 64 + 5, 20 + 2 + 5), 3);
    EXPECT_EQ(EnvMmcSwitchAtPoint(env_content, sw, 20 + 2 + 32 + 5, 20 + 2 + 5), 2);
    song::SetEngineSongPointers(song);
    midi::StopRealtimeTimer();
    ResetSendEvents();
    // The engine's thread takes the send, which waits for it.
    midi::OpenMidiPorts();
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    platform::MidiCaptureTake();
    EXPECT_EQ(EnvClickMmcSwitch(sw, EnvMmcSwitchAtPoint(env_content, sw, 20 + 2 + 64 + 5, 20 + 2 + 5)), 1);
    std::vector<uint8_t> got;
    const uint64_t until = platform::MicrosecondsNow() + 2000000;
    while (got.empty() && platform::MicrosecondsNow() < until) {
        midi::RunMultitaskJobs();
        for (const auto& m : platform::MidiCaptureTake())
            if (!m.bytes.empty() && m.bytes[0] == 0xF0) got = m.bytes;
    }
    midi::ScheduledJobsDirectOff();
    const std::vector<uint8_t> want = {0xF0, 0x7F, 0x15, 0x06, 0x40, 0x0C, 0x4F, 0x0A, 0x08, 0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0xF7};
    EXPECT_EQ(got, want);
}

// A GM Mixer draws its sixteen channels and the global fields as a panel; its cells take clicks.
TEST_F(EnvironmentWindowTest, AGmMixerShowsItsPanelAndItsCellsTakeClicks) {
    const int32_t mixer = EnvCreateObjectOfType(env_content, env::kEnvTypeGmMixer);
    ASSERT_GE(mixer, 0);
    Place(mixer, 10, 10);
    const int32_t w = int16_t(platform::le16(Obj(mixer) + obj::kWidth)),
                  h = int16_t(platform::le16(Obj(mixer) + obj::kHeight));
    EXPECT_EQ(w, 689);
    EXPECT_EQ(h, 382);
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 900, 600, true);
    gui::MoveWindow(env_record->window, 0, 0, 880, 560, true);
    gui::InvalidateRect(env_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(env_record->window, out + "environment_gm_mixer.png"));

    struct Case {
        int32_t x, y;
        GmMixerCell::Kind kind;
        int channel, row;
    };
    const Case cases[] = {
        {60, 300, GmMixerCell::kVolume, 0, -1},
        {60 + 33 * 15 + 2, 300, GmMixerCell::kVolume, 15, -1},
        {60, 40, GmMixerCell::kKnob, 0, 0},
        {100, 40 + 28 * 3, GmMixerCell::kKnob, 1, 3},
        {60, 14, GmMixerCell::kProgram, 0, -1},
        {60, 25, GmMixerCell::kBank, 0, -1},
        {10, 300, GmMixerCell::kNone, -1, -1},
        {600, 14, GmMixerCell::kMode, -1, -1},
        {600, 14 + 26, GmMixerCell::kReverbType, -1, -1},
        {600, 370, GmMixerCell::kReset, -1, -1},
        {700, 10, GmMixerCell::kNone, -1, -1},
    };
    for (const Case& c : cases) {
        const GmMixerCell cell = GmMixerCellAt(w, h, c.x, c.y);
        EXPECT_EQ(cell.kind, c.kind) << c.x << "," << c.y;
        EXPECT_EQ(cell.channel, c.channel) << c.x << "," << c.y;
        EXPECT_EQ(cell.row, c.row) << c.x << "," << c.y;
    }
    // A click on the mode steps GS to XG; with Shift back again. The engine's thread takes the sends.
    song::SetEngineSongPointers(song);
    midi::OpenMidiPorts();
    uint8_t* r = GmMixerRecordOf(mixer);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(GmMixerOpen(mixer, w, h, 600, 14, false));
    EXPECT_EQ(GmMixerRecordOf(mixer)[env::gm::kMode], env::gm::kXg);
    EXPECT_TRUE(GmMixerOpen(mixer, w, h, 600, 14, true));
    EXPECT_EQ(GmMixerRecordOf(mixer)[env::gm::kMode], env::gm::kGs);
    EXPECT_FALSE(GmMixerOpen(mixer, w, h, 10, 300, false)) << "the label column takes no click";
}

} // namespace

#include "app/file_list_popup.h"
#include "app/platform/alert.h"
#include "testsupport/testsupport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

extern char** environ;

namespace {

// Drags by a real pointer under the virtual X server.
class EnvironmentXDragTest : public EnvironmentWindowTest {
protected:
    void Xdotool(const std::string& args) {
        const std::string script = "xdotool " + args;
        pid_t pid = 0;
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        const uint64_t until = platform::MicrosecondsNow() + 15000000;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0 && platform::MicrosecondsNow() < until)
            Pump();
        for (int i = 0; i < 20; ++i)
            Pump();
        view::UndoTrimForMemory();
    }
    std::string At(int32_t x, int32_t y) {
        // Objects lie right of the inspector column.
        gui::Point p{x + kEnvInspectorWidth, y};
        gui::ClientToScreen(env_record->window, &p);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
};

TEST_F(EnvironmentXDragTest, ACtrlDragLeavesTheObjectAndMakesARenumberedCopy) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Place(a, 61, 61);
    Place(b, 301, 61);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    platform::put_le16(env_content + view::content::kLayer, 0);
    for (int32_t k = 0; env::EnvObjectSlotState(k) != 3; k += 4)
        if (env::EnvObjectSlotState(k) == 0) Obj(k)[obj::kState] = 0;
    Obj(a)[obj::kState] = 1; // as the press leaves it
    gui::InvalidateRect(env_record->window, nullptr, false);
    test::SettleScreen();
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    const int steps = view::UndoStepCount();
    Xdotool("mousemove " + At(70, 66) + " sleep 0.3 keydown ctrl mousedown 1 sleep 0.4 mousemove " +
            At(90, 90) + " sleep 0.2 mousemove " + At(110, 110) + " sleep 0.2 mousemove " + At(128, 127) +
            " sleep 0.4 mouseup 1 sleep 0.3 keyup ctrl sleep 0.3");
    EXPECT_EQ(int16_t(platform::le16(Obj(a) + obj::kX)), 61) << "the original stays";
    int32_t copy = -1;
    for (int32_t k = 4; env::EnvObjectSlotState(k) != 3; k += 4)
        if (env::EnvObjectSlotState(k) == 0 && k != a && k != b &&
            Obj(k)[obj::kType] == env::kEnvTypeInstrument && Obj(k)[obj::kState] == 1)
            copy = k;
    ASSERT_GT(copy, 0) << "a selected copy under a new number";
    EXPECT_EQ(int16_t(platform::le16(Obj(copy) + obj::kX)), EnvSnapToGrid(61 + 58, 6));
    EXPECT_EQ(int16_t(platform::le16(Obj(copy) + obj::kY)), EnvSnapToGrid(61 + 61, 6));
    const uint32_t cables = platform::le16(Obj(copy) + obj::kCableOffset);
    ASSERT_EQ(platform::le16(Obj(copy)), cables + 4) << "its cable came along";
    EXPECT_EQ(int16_t(platform::le16(Obj(copy) + cables)), b);
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before) << "one undo step";
}

// A negative value in the box follows the mouse from where it stands.
TEST_F(EnvironmentXDragTest, ANegativeTranspositionDraggedUpRisesFromItself) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    Obj(a)[145] = uint8_t(int8_t(-24));
    gui::InvalidateRect(env_record->window, nullptr, false);
    test::SettleScreen();
    ASSERT_EQ(EnvParameterBox(env_content).rows[6].label, "Transp");
    // The box's seventh row, below the two header lines; the drag goes up by five steps.
    gui::Point p{70, 16 + 2 + 25 + 6 * 12 + 6};
    gui::ClientToScreen(env_record->window, &p);
    const std::string x = std::to_string(p.x);
    Xdotool("mousemove " + x + " " + std::to_string(p.y) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove " + x +
            " " + std::to_string(p.y - 8) + " sleep 0.2 mousemove " + x + " " + std::to_string(p.y - 15) +
            " sleep 0.3 mouseup 1 sleep 0.3");
    EXPECT_EQ(int8_t(Obj(a)[145]), -19);
}

// An instrument's first cable beside its port asks whether the port goes: Remove clears it,
// Cancel takes the cable back and keeps the port.
TEST_F(EnvironmentXDragTest, AFirstCableBesideAPortAsksWhetherThePortGoes) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    platform::put_le16(env_content + view::content::kLayer, 0);
    struct Case {
        int answer;
        bool cable;
        int port;
    };
    for (const Case& c : {Case{3, true, 0}, Case{1, false, 2}, Case{2, true, 2}}) {
        const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
        const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ToLayerNine();
        Place(a, 61, 61);
        Place(b, 301, 61);
        Obj(a)[obj::kPort] = 2;
        gui::InvalidateRect(env_record->window, nullptr, false);
        test::SettleScreen();
        app::AlertTestReset();
        app::AlertTestAnswers({c.answer});
        Xdotool("mousemove " + At(83, 64) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove " + At(200, 66) +
                " sleep 0.2 mousemove " + At(310, 66) + " sleep 0.3 mouseup 1 sleep 0.3");
        ASSERT_EQ(app::AlertTestLog().size(), 1u) << c.answer;
        EXPECT_EQ(app::AlertTestLog().back().lines[0], "Cable and Channel Port is set!");
        const uint32_t cables = platform::le16(Obj(a) + obj::kCableOffset);
        EXPECT_EQ(platform::le16(Obj(a)) == cables + 4, c.cable) << c.answer;
        if (c.cable) {
            EXPECT_EQ(int16_t(platform::le16(Obj(a) + cables)), b) << c.answer;
        }
        EXPECT_EQ(Obj(a)[obj::kPort] & 0x7F, c.port) << c.answer;
        app::AlertTestEnd();
    }
}

// With Ctrl an outlet offers the objects' menu instead of the drag: the cable reaches an object
// on a layer the window does not show.
TEST_F(EnvironmentXDragTest, ACtrlClickOnAnOutletCablesToAnObjectOfAnotherLayer) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs under the virtual X server";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeKeyboard);
    const int32_t far = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    ASSERT_GE(far, 0);
    EnvSetObjectName(far, "Far Synth");
    ToLayerNine();
    Place(a, 61, 61);
    platform::put_le16(Obj(a) + obj::kLayer, 3);
    platform::put_le16(Obj(far) + obj::kLayer, 4);
    platform::put_le16(env_content + view::content::kLayer, 3);
    gui::InvalidateRect(env_record->window, nullptr, false);
    test::SettleScreen();
    app::FileListNode* marked = nullptr;
    auto menu = EnvObjectChooserMenu(-1, &marked);
    std::vector<app::FileListNode*> commands;
    gui::DestroyMenu(app::FileListBuildPopup(menu.get(), marked, nullptr, commands));
    uint32_t command = 0;
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i]->value == far) command = app::kFileListFirstCommand + uint32_t(i);
    ASSERT_NE(command, 0u) << "the other layer's instrument is offered";
    gui::ChoosePopupCommandForTest(command);
    const int16_t w = int16_t(platform::le16(Obj(a) + obj::kWidth));
    Xdotool("mousemove " + At(61 + w - 3, 64) +
            " sleep 0.3 keydown ctrl sleep 0.2 mousedown 1 sleep 0.3 mouseup 1 " +
            "sleep 0.3 keyup ctrl sleep 0.3");
    const uint32_t cables = platform::le16(Obj(a) + obj::kCableOffset);
    ASSERT_EQ(platform::le16(Obj(a)), cables + 4);
    EXPECT_EQ(int16_t(platform::le16(Obj(a) + cables)), far);
}

TEST(EnvironmentXDrags, DragsByARealPointerUnderTheVirtualXServer) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    EXPECT_EQ(test::RunSelfUnderXvfb("EnvironmentXDragTest.*"), 0) << "run it by hand to see why";
}

} // namespace

#include "environment/alias_switch.h"

namespace {

// The New menu's Alias of the current fader draws the fader's widget with its own value, and
// while selected a line to the fader.
TEST_F(EnvironmentWindowTest, ANewAliasDrawsItsFaderAndALineToIt) {
    const int32_t f = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
    ASSERT_GE(f, 0);
    Place(f, 40, 40);
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeAlias);
    ASSERT_GE(a, 0);
    EXPECT_EQ(env::AliasReferenceOf(a), f);
    Place(a, 240, 140);
    Obj(f)[obj::kState] = 0;
    Obj(a)[obj::kState] = 1;
    platform::put_le16(env_content + view::content::kLayer, 0);
    gui::InvalidateRect(env_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    ASSERT_TRUE(gui::GrabWindowToPng(env_record->window, out + "environment_alias.png"));
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(env_record->window);
    gui::Point origin{0, 0};
    gui::ClientToScreen(env_record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(env_record->window);
    const auto pixel = [&](int32_t x, int32_t y) {
        return gui::BitmapPixel(grab, x + origin.x - frame.left, y + origin.y - frame.top);
    };
    const uint32_t back = pixel(5, 380);
    EXPECT_NE(pixel(253, 175), back) << "the fader's track in the alias";
    // The line from the alias's middle to the fader's passes the point halfway.
    int line = 0;
    for (int32_t dy = -2; dy <= 2; ++dy)
        line += pixel((53 + 253) / 2, (75 + 175) / 2 + dy) != back;
    EXPECT_GT(line, 0);
    gui::DeleteBitmap(grab);
}

// A Monitor shows the events that reached it, newest at the bottom; the engine's redraw bit makes
// the window draw it again at its next delivery, and the bit is taken.
TEST_F(EnvironmentWindowTest, AMonitorShowsWhatReachedItWhenTheEngineMarksIt) {
    const int32_t m = EnvCreateObjectOfType(env_content, env::kEnvTypeMonitor);
    ASSERT_GE(m, 0);
    Place(m, 40, 40);
    Obj(m)[obj::kState] = 0;
    platform::put_le16(env_content + view::content::kLayer, 0);
    auto ink = [&](int32_t top, int32_t bottom) {
        gui::InvalidateRect(env_record->window, nullptr, false);
        Pump();
        gui::BitmapObject* grab = gui::GrabWindowToBitmap(env_record->window);
        gui::Point origin{0, 0};
        gui::ClientToScreen(env_record->window, &origin);
        const gui::Rect frame = gui::GetWindowRect(env_record->window);
        // The objects lie right of the inspector column.
        const int32_t left = kEnvInspectorWidth + origin.x - frame.left, down = origin.y - frame.top;
        const uint32_t back = gui::BitmapPixel(grab, left + 45, down + 41);
        int dark = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = 42; x < 110; ++x)
                dark += gui::BitmapPixel(grab, left + x, down + y) != back;
        gui::DeleteBitmap(grab);
        return dark;
    };
    const int empty_bottom = ink(88, 99), empty_top = ink(42, 76);
    // Two events in the ring as the engine leaves them: entry 1 a note, entry 2 (the newest) volume.
    uint8_t* o = Obj(m);
    const uint8_t note[6] = {0x90, 0, 0, 0, 100, 60}, volume[6] = {0xB0, 0, 0, 0, 90, 7};
    std::memcpy(o + 162 + 6, note, 6);
    std::memcpy(o + 162 + 12, volume, 6);
    o[160] = 2;
    o[161] |= 0x04;
    EnvWindowContent(env_content, 0, 0, 0, view::kProcDelivery);
    EXPECT_EQ(Obj(m)[161] & 0x04, 0) << "the redraw bit is taken";
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    const int shown_bottom = ink(88, 99), shown_top = ink(42, 76);
    ASSERT_TRUE(gui::GrabWindowToPng(env_record->window, out + "environment_monitor.png"));
    EXPECT_GT(shown_bottom, empty_bottom + 20) << "the newest line at the bottom";
    EXPECT_GT(ink(77, 88), 20) << "the note above it";
    EXPECT_EQ(shown_top, empty_top) << "nothing older above";
}

// The chooser a track's instrument is picked from: groups by kind, a Multi Instr. heading its own
// channels, the click and the placeholder after a line, the current object marked.
TEST_F(EnvironmentWindowTest, TheObjectChooserGroupsTheObjectsAndMarksTheCurrentOne) {
    const int32_t inst = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t arp = EnvCreateObjectOfType(env_content, env::kEnvTypeArpeggio);
    const int32_t multi = EnvCreateObjectOfType(env_content, env::kEnvTypeMultiInstrument);
    ASSERT_GE(inst, 0);
    ASSERT_GE(arp, 0);
    ASSERT_GE(multi, 0);
    ASSERT_TRUE(EnvSetObjectName(inst, "Lead"));
    // The Multi Instr.'s channel 3 as its hidden subchannel object.
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, multi, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t sub = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    Obj(sub)[obj::kState] = env::kSubchannelState;
    Obj(sub)[obj::kChannel] = 2;
    ASSERT_TRUE(env::IsSubchannelObject(Obj(sub), multi));
    app::FileListNode* marked = nullptr;
    const auto menu = EnvObjectChooserMenu(arp, &marked);
    ASSERT_NE(menu, nullptr);
    auto group_of = [&](int32_t n) -> std::string {
        for (const auto& g : menu->children)
            for (const auto& item : g->children)
                if (item->value == n) return g->title;
        return {};
    };
    auto top_level = [&](int32_t n) {
        for (const auto& item : menu->children)
            if (!item->is_folder() && item->value == n) return true;
        return false;
    };
    EXPECT_EQ(group_of(inst), "MIDI Instruments");
    EXPECT_EQ(group_of(arp), "MIDI Effects");
    const std::string multi_group = group_of(multi);
    EXPECT_FALSE(multi_group.empty());
    EXPECT_EQ(group_of(sub), multi_group) << "its subchannel in its group";
    EXPECT_FALSE(top_level(sub));
    for (const auto& g : menu->children)
        if (g->title == multi_group) {
            ASSERT_GE(g->children.size(), 2u);
            EXPECT_EQ(g->children[0]->title, "All MIDI Channels");
            EXPECT_EQ(g->children[0]->value, multi);
        }
    EXPECT_TRUE(top_level(0)) << "the placeholder after the line";
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->value, arp);
    int leads = 0;
    for (const auto& g : menu->children)
        for (const auto& item : g->children)
            leads += item->value == inst && item->title == "Lead";
    EXPECT_EQ(leads, 1) << "the instrument once, by its name";
}

} // namespace

#include "app/platform/alert.h"
#include "app/window_record.h"
#include "environment/env_layers.h"
#include "environment/env_mmc.h"
#include "platform/gui/messages.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace mizar::editors {
void EnvOpenLayerMenu(uint8_t* content, int32_t x, int32_t y);
}

#include <string>

TEST_F(EnvironmentWindowTest, TheDeleteKeyClearsTheSelectedObjectsOfTheShownLayerOnly) {
    for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0) Obj(n)[obj::kState] = 0;
    const int32_t shown = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t other = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(shown, 0);
    ASSERT_GE(other, 0);
    platform::put_le16(Obj(shown) + obj::kLayer, 2);
    platform::put_le16(Obj(other) + obj::kLayer, 3);
    Obj(shown)[obj::kState] = 1;
    Obj(other)[obj::kState] = 1;
    platform::put_le16(env_content + view::content::kLayer, 2);
    app::ActivateWindowRecord(env_record, true);
    ASSERT_EQ(app::ActiveWindowRecord(), env_record);
    view::UndoTrimForMemory();
    EXPECT_EQ(app::CallWindowHandler(env_record, app::kKey, gui::VK_DELETE), 0);
    view::UndoTrimForMemory();
    EXPECT_NE(env::EnvObjectSlotState(shown), 0);
    EXPECT_EQ(env::EnvObjectSlotState(other), 0);
    // One undo step brings it back.
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(env::EnvObjectSlotState(shown), 0);
}

TEST_F(EnvironmentWindowTest, ALayerPastTheTableShowsAllObjectsWithItsAlert) {
    app::AlertTestReset();
    EXPECT_EQ(EnvShowLayer(env_content, 500), 0);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"Requested Layer does not", "exist. 'All Objects' layer is",
                                        "used instead."}));
    EXPECT_EQ(view::ContentI16(env_content, view::content::kLayer), 0);
    if (env::EnvLayerCount() > 2) {
        EXPECT_EQ(EnvShowLayer(env_content, 2), 2);
        EXPECT_EQ(EnvPreviousLayer(), 0);
    }
}

TEST_F(EnvironmentWindowTest, AFollowingLayerWordShowsAndSelectsTheSelectedTracksObject) {
    const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(n, 0);
    while (env::EnvLayerTable() && env::EnvLayerCount() < 4)
        env::EnvCreateLayer(-1);
    platform::put_le16(Obj(n) + obj::kLayer, 3);
    Obj(n)[obj::kState] = 0;
    EnsureTracks(2);
    platform::put_le16(Track(2) + song::trk::kObject, uint16_t(n));
    MakeCurrent(2);
    ASSERT_EQ(EnvSelectedTrackObject(), n);
    platform::put_le16(env_content + view::content::kLayer, 1000);
    EnvWindowContent(env_content, 0, 0, 0, 0);
    EXPECT_EQ(view::ContentI16(env_content, view::content::kLayer), 3);
    EXPECT_EQ(Obj(n)[obj::kState], 1);
    EXPECT_EQ(env::EnvObjects().current_instrument, n);
    // Revealing it from the window of every layer keeps that layer.
    platform::put_le16(env_content + view::content::kLayer, 0);
    Obj(n)[obj::kState] = 0;
    EXPECT_TRUE(EnvRevealObject(env_content, n));
    EXPECT_EQ(view::ContentI16(env_content, view::content::kLayer), 0);
    EXPECT_EQ(Obj(n)[obj::kState], 1);
}

TEST_F(EnvironmentWindowTest, AnOutletPastTheSplittersSixteenDoesNothingThenAlerts) {
    const int32_t split = EnvCreateObjectOfType(env_content, env::kEnvTypeChannelSplitter);
    ASSERT_GE(split, 0);
    app::AlertTestReset();
    EXPECT_TRUE(EnvOutletClickAllowed(split, 16));
    EXPECT_FALSE(EnvOutletClickAllowed(split, 20));
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_FALSE(EnvOutletClickAllowed(split, 20));
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"A cable at this place", "would never be used!"}));
}

// The parameter box: its head without and with a selection, and a row written into every
// selected object of the type at once, in one undo step, with the volume sent on the Capture port.
TEST_F(EnvironmentWindowTest, TheParameterBoxWritesItsRowsIntoTheSelection) {
    constexpr int kCaptureOut = 2;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0) Obj(n)[obj::kState] = 0;
    EXPECT_EQ(EnvParameterBox(env_content).head, " No Selection");
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EnvSetObjectName(b, "Piano");
    EnvParameterBoxView box = EnvParameterBox(env_content);
    EXPECT_EQ(box.object, b);
    EXPECT_EQ(box.head, " Piano");
    EXPECT_EQ(box.kind, "(Instrument) ");
    ASSERT_GE(box.rows.size(), 6u);
    EXPECT_EQ(box.rows[4].label, "Vol");
    Obj(a)[obj::kState] = 1;
    box = EnvParameterBox(env_content);
    EXPECT_EQ(box.head, " Multiple Sel.");
    EXPECT_FALSE(box.rows.empty()) << "one type: the first one's rows";

    Obj(a)[obj::kChannel] = 0, Obj(b)[obj::kChannel] = 0;
    Obj(a)[obj::kPort] = kCaptureOut, Obj(b)[obj::kPort] = kCaptureOut;
    song::SetEngineSongPointers(song);
    midi::StopRealtimeTimer();
    ResetSendEvents();
    SendEvents().drain = [] { midi::RunMultitaskJobs(); };
    midi::OpenMidiPorts();
    midi::StopRealtimeTimer(); // opening started the engine thread: the test runs the jobs alone
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    platform::MidiCaptureTake();
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    const int steps = view::UndoStepCount();
    ASSERT_TRUE(EnvChangeParameter(env_content, 4, 90));
    view::UndoTrimForMemory();
    EXPECT_EQ(Obj(a)[152], 90);
    EXPECT_EQ(Obj(b)[152], 90);
    std::vector<std::vector<uint8_t>> got;
    const uint64_t until = platform::MicrosecondsNow() + 2000000;
    while (got.size() < 2 && platform::MicrosecondsNow() < until) {
        midi::RunMultitaskJobs();
        for (const auto& m : platform::MidiCaptureTake())
            if (m.bytes.size() == 3 && m.bytes[0] == 0xB0 && m.bytes[1] == 7) got.push_back(m.bytes);
    }
    midi::ScheduledJobsDirectOff();
    SendEvents().drain = nullptr;
    ASSERT_EQ(got.size(), 2u) << "one volume per object";
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0xB0, 7, 90}));
    EXPECT_EQ(EnvParameterBox(env_content).rows[4].value, "90");
    // Off keeps the number behind the not-sent bit.
    ASSERT_TRUE(EnvChangeParameter(env_content, 4, -1));
    view::UndoTrimForMemory();
    EXPECT_EQ(Obj(a)[152], 0x80 | 90);
    EXPECT_EQ(EnvParameterBox(env_content).rows[4].value, "--");
    ASSERT_TRUE(EnvChangeParameter(env_content, 1, -1));
    EXPECT_EQ(int8_t(Obj(b)[obj::kChannel]), -1);
    EXPECT_EQ(EnvParameterBox(env_content).rows[1].value, "All");
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 3);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before);
}

// A delay line's box: "Thru Orig." is on while the original passes (its byte 0), and the delay
// between repeats is a row of its own, in ticks.
TEST_F(EnvironmentWindowTest, TheDelayLinesBoxShowsThruAsPlayedAndEditsItsDelay) {
    const int32_t d = EnvCreateObjectOfType(env_content, env::kEnvTypeDelayLine);
    ASSERT_GE(d, 0);
    EnvParameterBoxView box = EnvParameterBox(env_content);
    ASSERT_EQ(box.object, d);
    std::vector<std::string> labels;
    for (const EnvParameterRowText& r : box.rows)
        labels.push_back(r.label);
    ASSERT_EQ(labels,
              (std::vector<std::string>{"Icon", "Thru Orig.", "Repeats", "Delay", "Transp", "Velocity"}));
    EXPECT_EQ(Obj(d)[142], 0);
    EXPECT_EQ(box.rows[1].check, 1) << "a new delay line passes the original";
    EXPECT_EQ(box.rows[3].value, "480");
    ASSERT_TRUE(EnvChangeParameter(env_content, 1, 0));
    EXPECT_EQ(Obj(d)[142], 0x80);
    EXPECT_EQ(EnvParameterBox(env_content).rows[1].check, 0);
    ASSERT_TRUE(EnvChangeParameter(env_content, 1, 1));
    EXPECT_EQ(Obj(d)[142], 0);
    ASSERT_TRUE(EnvChangeParameter(env_content, 3, 240));
    EXPECT_EQ(platform::le32s(Obj(d) + 148), 61440);
    EXPECT_EQ(EnvParameterBox(env_content).rows[3].value, "240");
    ASSERT_TRUE(EnvChangeParameter(env_content, 3, 99999));
    EXPECT_EQ(platform::le32s(Obj(d) + 148), 30720 * 256) << "eight bars at most";
}

// The key range an arpeggio or a chord memorizer works on is set in its box.
TEST_F(EnvironmentWindowTest, TheArpeggioAndChordMemorizerBoxesSetTheirKeyLimits) {
    struct Case {
        int type;
        size_t row;
        uint16_t low;
        const char *shown_low, *shown_high;
    };
    for (const Case& c : {Case{env::kEnvTypeArpeggio, 4, 144, "55", "96"},
                          Case{env::kEnvTypeChordMemorizer, 1, 142, "48", "72"}}) {
        const int32_t n = EnvCreateObjectOfType(env_content, c.type);
        ASSERT_GE(n, 0);
        const EnvParameterBoxView box = EnvParameterBox(env_content);
        ASSERT_EQ(box.object, n);
        ASSERT_GT(box.rows.size(), c.row + 1);
        EXPECT_EQ(box.rows[c.row].label, "Lim") << c.type;
        EXPECT_EQ(box.rows[c.row].value, c.shown_low) << c.type;
        EXPECT_EQ(box.rows[c.row + 1].value, c.shown_high) << c.type;
        ASSERT_TRUE(EnvChangeParameter(env_content, int(c.row), 60));
        ASSERT_TRUE(EnvChangeParameter(env_content, int(c.row + 1), 64));
        EXPECT_EQ(Obj(n)[c.low], 60) << c.type;
        EXPECT_EQ(Obj(n)[c.low + 1], 64) << c.type;
        Obj(n)[obj::kState] = 0;
    }
}

// The arpeggio's crescendo and the chord memorizer's cable split and output channel have rows of
// their own, which write the bytes the engine reads; a fader's filter and unit show their names.
TEST_F(EnvironmentWindowTest, TheMidiObjectBoxesHoldTheirValuesAndShowTheirNames) {
    struct Case {
        int type;
        const char* label;
        int value;
        uint16_t offset;
        uint8_t stored;
        const char* shown;
    };
    for (const Case& c : {Case{env::kEnvTypeArpeggio, "Crescendo", -5, 143, 0xFB, "-5"},
                          Case{env::kEnvTypeChordMemorizer, "CableSplit", 1, 146, 0xFF, "[x]"},
                          Case{env::kEnvTypeChordMemorizer, "Cha", 4, 147, 4, "5"},
                          Case{env::kEnvTypeFader, "Filter", 5, 155, 5, "Shot"},
                          Case{env::kEnvTypeFader, "Filter", 9, 155, 6, "14Bit"},
                          Case{env::kEnvTypeFader, "Val as", 4, 162, 4, " dB"}}) {
        const int32_t n = EnvCreateObjectOfType(env_content, c.type);
        ASSERT_GE(n, 0);
        const EnvParameterBoxView box = EnvParameterBox(env_content);
        ASSERT_EQ(box.object, n);
        size_t row = 0;
        while (row < box.rows.size() && box.rows[row].label != c.label)
            ++row;
        ASSERT_LT(row, box.rows.size()) << c.label;
        ASSERT_TRUE(EnvChangeParameter(env_content, int(row), c.value)) << c.label;
        EXPECT_EQ(Obj(n)[c.offset], c.stored) << c.label;
        EXPECT_EQ(EnvParameterBox(env_content).rows[row].value, c.shown) << c.label;
        Obj(n)[obj::kState] = 0;
    }
}

TEST_F(EnvironmentWindowTest, ASelectionOfSeveralTypesOrAHiddenObjectRefusesTheChange) {
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t f = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(f, 0);
    Obj(a)[obj::kState] = 1;
    const EnvParameterBoxView box = EnvParameterBox(env_content);
    EXPECT_EQ(box.head, " Multiple Sel.");
    EXPECT_TRUE(box.rows.empty());
    const std::vector<uint8_t> before = EnvironmentBytes();
    app::AlertTestReset();
    EXPECT_FALSE(EnvChangeParameter(env_content, 1, 3));
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"Not all object types", "do match", "Please select only one type"}));
    Obj(f)[obj::kState] = 0;
    platform::put_le16(Obj(a) + obj::kWidth, 1), platform::put_le16(Obj(a) + obj::kHeight, 1);
    const std::vector<uint8_t> hidden = EnvironmentBytes();
    EXPECT_FALSE(EnvChangeParameter(env_content, 1, 3));
    EXPECT_EQ(app::AlertTestLog().back().lines, (std::vector<std::string>{"Can't change hidden object"}));
    EXPECT_EQ(EnvironmentBytes(), hidden);
    (void)before;
}

// A vector fader names its output and input rows for its two axes; a new range reshapes a text
// fader's name block.
TEST_F(EnvironmentWindowTest, FaderRowsFollowTheStyle) {
    const int32_t f = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, env::fader::kStyleText);
    ASSERT_GE(f, 0);
    const int32_t bytes = int16_t(platform::le16(Obj(f) + obj::kSize));
    ASSERT_TRUE(EnvChangeParameter(env_content, 6, 3)) << "range maximum 3";
    EXPECT_EQ(Obj(f)[159], 3);
    EXPECT_EQ(int16_t(platform::le16(Obj(f) + obj::kSize)), bytes - 124 * 24)
        << "names for 0..3 instead of 0..127";
    const int32_t v = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, env::fader::kStyleVector);
    ASSERT_GE(v, 0);
    const EnvParameterBoxView box = EnvParameterBox(env_content);
    EXPECT_EQ(box.rows[1].label, "Vert");
    EXPECT_EQ(box.rows[3].label, "Horz");
}

// Names: at most 30 characters, trailing blanks dropped, one undo step.
TEST_F(EnvironmentWindowTest, ANameEditIsOneUndoStepOfAtMostThirtyCharacters) {
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    ASSERT_TRUE(EnvSetObjectName(a, std::string(40, 'x').append("   ")));
    view::UndoTrimForMemory();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Obj(a) + obj::kName)),
              std::string(1, ' ').append(30, 'x'));
    ASSERT_TRUE(EnvSetObjectName(a, "Bass   "));
    view::UndoTrimForMemory();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Obj(a) + obj::kName)), " Bass");
    ASSERT_TRUE(view::UndoLastStep());
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before);
    EXPECT_TRUE(EnvBeginNameEdit(env_content, a, 10, 10, 60));
    EXPECT_EQ(EnvNameEditObject(), a);
}

// A selected object's name goes to the whole selection, an unselected one's to it alone; a
// subchannel is named through its Multi Instr., whose current channel becomes the subchannel's.
TEST_F(EnvironmentWindowTest, ANameGoesToTheSelectionOrThroughTheMultiInstrument) {
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t c = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t multi = EnvCreateObjectOfType(env_content, env::kEnvTypeMultiInstrument);
    const int32_t sub = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(std::min({a, b, c, multi, sub}), 0);
    auto name = [&](int32_t n) { return std::string(reinterpret_cast<const char*>(Obj(n) + obj::kName)); };
    DeselectAll();
    Obj(a)[obj::kState] = 1, Obj(b)[obj::kState] = 1;
    ASSERT_TRUE(EnvSetObjectName(a, "Strings"));
    EXPECT_EQ(name(a), " Strings");
    EXPECT_EQ(name(b), " Strings");
    EXPECT_NE(name(c), " Strings");
    ASSERT_TRUE(EnvSetObjectName(c, "Bass"));
    EXPECT_EQ(name(c), " Bass");
    EXPECT_EQ(name(a), " Strings") << "an unselected object's name stays its own";
    ASSERT_NE(env::EnvInsertCables(sub, 1, int16_t(multi)), 0u);
    Obj(sub)[obj::kState] = env::kSubchannelState;
    Obj(sub)[obj::kChannel] = 5;
    const std::string sub_name = name(sub);
    ASSERT_TRUE(EnvSetObjectName(sub, "Synth Pad"));
    EXPECT_EQ(name(multi), " Synth Pad");
    EXPECT_EQ(name(sub), sub_name);
    EXPECT_EQ(platform::le16(Obj(multi) + env::kMultiSelection), 1u << 5);
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_NE(name(multi), " Synth Pad");
}

// ---- Macros -------------------------------------------------------------------------------------

#include "environment/env_macro.h"
#include "song/file/object_conversion.h"

namespace {

class EnvironmentMacroTest : public EnvironmentWindowTest {
protected:
    uint32_t Inner(int32_t macro, int k) { return platform::le32(Obj(macro) + env::macro::kTable + 4 * k); }
    // The cable records of the object at byte `at` of `base`.
    std::vector<std::pair<int16_t, uint8_t>> Cables(const uint8_t* o) {
        std::vector<std::pair<int16_t, uint8_t>> out;
        for (int off = platform::le16(o + obj::kCableOffset); off + 4 <= int16_t(platform::le16(o)); off += 4)
            out.emplace_back(int16_t(platform::le16(o + off)), o[off + 2]);
        return out;
    }
};

// A and B with a cable A to B and one from B to C outside: A and B stay, B's outside cable is
// cleared with its alert, and the macro holds A, B and its router; a note sent into the macro
// passes A and B and leaves through the macro's cable to an instrument on the Capture port.
TEST_F(EnvironmentMacroTest, PackingKeepsTheGroupsCablesAndRoutesThroughIt) {
    constexpr int kCaptureOut = 2;
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeMonitor);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeMonitor);
    const int32_t c = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EnvSetObjectName(a, "A*");
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    ASSERT_NE(env::EnvInsertCables(b, 1, int16_t(c)), 0u);
    DeselectAll();
    Obj(a)[obj::kState] = 1, Obj(b)[obj::kState] = 1;
    app::AlertTestReset();
    const int32_t m = EnvCreateObjectOfType(env_content, env::kEnvTypeMacro);
    ASSERT_GE(m, 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(
        app::AlertTestLog().back().lines,
        (std::vector<std::string>{"One or more cables to objects outside of the Macro have been removed."}));
    EXPECT_EQ(env::EnvObjectSlotState(a), 0) << "the sources stay";
    EXPECT_EQ(Obj(a)[obj::kType], env::kEnvTypeMonitor);
    ASSERT_EQ(platform::le32(Obj(m) + env::macro::kInnerCount), 3u);
    EXPECT_EQ(Obj(m)[env::macro::kFlags], env::macro::kNewFlags);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Obj(m) + obj::kName)), " A - ");
    const uint32_t ia = Inner(m, 0), ib = Inner(m, 1), ir = Inner(m, 2);
    EXPECT_EQ(Obj(m)[ir + obj::kType], env::macro::kTypeRouter);
    EXPECT_EQ(platform::le32(Obj(m) + ir + env::macro::kRouterBack), ir);
    EXPECT_EQ(Cables(Obj(m) + ia), (std::vector<std::pair<int16_t, uint8_t>>{
                                       {int16_t((ib - ia) / 2), env::macro::kCableInternal}}));
    EXPECT_EQ(Cables(Obj(m) + ib), (std::vector<std::pair<int16_t, uint8_t>>{
                                       {0, 0}, {int16_t((ir - ib) / 2), env::macro::kCableInternal}}));
    EXPECT_EQ(int16_t(platform::le16(Obj(m) + ia + obj::kX)), 2) << "the group at (2, 2)";
    EXPECT_TRUE(env::MacroCheck(m));

    Obj(c)[obj::kChannel] = 0;
    Obj(c)[obj::kPort] = kCaptureOut;
    ASSERT_NE(env::EnvInsertCables(m, 1, int16_t(c)), 0u);
    song::SetEngineSongPointers(song);
    midi::StopRealtimeTimer();
    ResetSendEvents();
    SendEvents().drain = [] { midi::RunMultitaskJobs(); };
    midi::OpenMidiPorts();
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    platform::MidiCaptureTake();
    SendEventThroughObject(m, 0, 0, nullptr, 0x90, 61, 99, 0);
    std::vector<std::vector<uint8_t>> got;
    const uint64_t until = platform::MicrosecondsNow() + 2000000;
    while (got.empty() && platform::MicrosecondsNow() < until) {
        midi::RunMultitaskJobs();
        for (const auto& e : platform::MidiCaptureTake())
            if (e.bytes.size() == 3 && e.bytes[0] == 0x90 && e.bytes[2] == 99) got.push_back(e.bytes);
    }
    midi::ScheduledJobsDirectOff();
    SendEvents().drain = nullptr;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0x90, 61, 99}));
    EXPECT_NE(Obj(m)[ia + 160], 0xFF) << "A's ring took the note";
}

// Without cables to the outside the sources go and the macro takes their place; unpacking gives
// the same objects and cables back, and a protected macro or a damaged cable refuses.
TEST_F(EnvironmentMacroTest, UnpackingGivesTheObjectsAndCablesBack) {
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeMonitor);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeMonitor);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Place(a, 100, 200);
    Place(b, 220, 200);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    const std::vector<uint8_t> bytes_a(Obj(a) + 82, Obj(a) + 98), bytes_b(Obj(b) + 82, Obj(b) + 98);
    DeselectAll();
    Obj(a)[obj::kState] = 1, Obj(b)[obj::kState] = 1;
    app::AlertTestReset();
    const int32_t m = EnvCreateObjectOfType(env_content, env::kEnvTypeMacro);
    ASSERT_GE(m, 0);
    EXPECT_TRUE(app::AlertTestLog().empty());
    EXPECT_EQ(env::EnvObjectSlotState(a), 2) << "the sources went";
    EXPECT_EQ(env::EnvObjectSlotState(b), 2);
    EXPECT_EQ(int16_t(platform::le16(Obj(m) + obj::kX)), 98);
    EXPECT_EQ(int16_t(platform::le16(Obj(m) + obj::kY)), 198);

    Obj(m)[env::macro::kFlags] |= env::macro::kProtected;
    EXPECT_EQ(env::MacroUnpack(m, 98, 198, 0), -1);
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"This Macro is protected and cannot be unpacked."}));
    Obj(m)[env::macro::kFlags] &= uint8_t(~env::macro::kProtected);

    DeselectAll();
    ASSERT_EQ(env::MacroUnpack(m, 98, 198, 0), 2);
    std::vector<int32_t> copies;
    for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0 && Obj(n)[obj::kState] == 1) copies.push_back(n);
    ASSERT_EQ(copies.size(), 2u);
    const uint8_t* ca = Obj(copies[0]);
    const uint8_t* cb = Obj(copies[1]);
    EXPECT_EQ(std::vector<uint8_t>(ca + 82, ca + 98), bytes_a) << "place, size and layer";
    EXPECT_EQ(std::vector<uint8_t>(cb + 82, cb + 98), bytes_b);
    EXPECT_EQ(Cables(ca), (std::vector<std::pair<int16_t, uint8_t>>{{int16_t(copies[1]), 0}}));
    EXPECT_TRUE(Cables(cb).empty()) << "the cable to the router stays behind";

    // An internal cable that lands on no object's start is cleared and unpacking refuses.
    const uint32_t ia = Inner(m, 0);
    const uint32_t cable = platform::le16(Obj(m) + ia + obj::kCableOffset);
    platform::put_le16(Obj(m) + ia + cable, 3);
    EXPECT_EQ(env::MacroUnpack(m, 0, 0, 0), -1);
    EXPECT_EQ(app::AlertTestLog().back().lines, (std::vector<std::string>{"Illegal cable deleted."}));
    EXPECT_EQ(Obj(m)[ia + cable + 2] & env::macro::kCableInternal, 0);
}

TEST_F(EnvironmentMacroTest, AMacroOfNothingAlertsAndGoes) {
    DeselectAll();
    app::AlertTestReset();
    int32_t before = 0;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        before += env::EnvObjectSlotState(n) == 0;
    EXPECT_EQ(EnvCreateObjectOfType(env_content, env::kEnvTypeMacro), -1);
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"Please select objects as macro elements"}));
    int32_t after = 0;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        after += env::EnvObjectSlotState(n) == 0;
    EXPECT_EQ(after, before);
}

// A macro of one object and its router, shrunk to the 4.8 layout and grown back: three objects'
// growth each way, and a note sent into it still passes both inner objects to the instrument on
// the Capture port.
TEST_F(EnvironmentMacroTest, AMacroShrunkAndGrownAgainStillRoutes) {
    constexpr int kCaptureOut = 2;
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeMonitor);
    const int32_t c = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    ASSERT_GE(c, 0);
    DeselectAll();
    Obj(a)[obj::kState] = 1;
    const int32_t m = EnvCreateObjectOfType(env_content, env::kEnvTypeMacro);
    ASSERT_GE(m, 0);
    ASSERT_EQ(platform::le32(Obj(m) + env::macro::kInnerCount), 2u);
    Obj(c)[obj::kChannel] = 0;
    Obj(c)[obj::kPort] = kCaptureOut;
    ASSERT_NE(env::EnvInsertCables(m, 1, int16_t(c)), 0u);
    const int32_t size = int16_t(platform::le16(Obj(m)));
    namespace conv = song::file;
    conv::ConvertEnvObject(song::EnvObjectByNumber(m), conv::kMarkCurrent);
    ASSERT_EQ(conv::ConvertEnvObject(song::EnvObjectByNumber(m), conv::kShrinkToOld), 3 * conv::kEnvGrowth);
    EXPECT_EQ(int16_t(platform::le16(Obj(m))), size - 3 * conv::kEnvGrowth);
    ASSERT_EQ(conv::ConvertEnvObject(song::EnvObjectByNumber(m), conv::kGrowToCurrent), 3 * conv::kEnvGrowth);
    EXPECT_EQ(int16_t(platform::le16(Obj(m))), size);
    EXPECT_TRUE(env::MacroCheck(m));

    song::SetEngineSongPointers(song);
    midi::StopRealtimeTimer();
    ResetSendEvents();
    SendEvents().drain = [] { midi::RunMultitaskJobs(); };
    midi::OpenMidiPorts();
    if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
    midi::ScheduledJobsDirectOn();
    platform::MidiCaptureTake();
    SendEventThroughObject(m, 0, 0, nullptr, 0x90, 62, 98, 0);
    std::vector<std::vector<uint8_t>> got;
    const uint64_t until = platform::MicrosecondsNow() + 2000000;
    while (got.empty() && platform::MicrosecondsNow() < until) {
        midi::RunMultitaskJobs();
        for (const auto& e : platform::MidiCaptureTake())
            if (e.bytes.size() == 3 && e.bytes[0] == 0x90 && e.bytes[2] == 98) got.push_back(e.bytes);
    }
    midi::ScheduledJobsDirectOff();
    SendEvents().drain = nullptr;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<uint8_t>{0x90, 62, 98}));
}

} // namespace

// ---- Import Layer -------------------------------------------------------------------------------

#include "app/documents.h"
#include "environment/env_merge.h"

namespace {

// A layer table of `count` empty entries in the current song.
void MakeLayerTable(int count) {
    song::SongArena* s = song::CurrentSong();
    const int32_t size = int32_t(env::layer::kEntry) * count;
    song::Addr a = song::SongObjectGetOrCreate(song::kTableScoreObjects, env::layer::kRecord, size);
    ASSERT_NE(a, 0u);
    if (song::ObjectByteSize(s, a) < size) {
        song::ArenaShiftData(a + uint32_t(song::ObjectByteSize(s, a)), size - song::ObjectByteSize(s, a));
        a = song::SongTableLookupInSong(s, song::kTableScoreObjects, env::layer::kRecord);
    }
    std::memset(s->ptr(a), 0, size_t(size));
    platform::put_le16(s->ptr(a), uint16_t(size));
    ASSERT_EQ(env::EnvLayerCount(), count);
}

// The layer menu shows a name with an '&' as it is written, not with the '&' doubled.
TEST_F(EnvironmentWindowTest, TheLayerMenuShowsALayerNameWithItsAmpersandOnce) {
    MakeLayerTable(3);
    env::EnvSetLayerName(2, "Click & Ports");
    std::vector<std::string> shown;
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            shown.push_back(a->text().toStdString());
        menu->close();
    });
    EnvOpenLayerMenu(env_content, 10, 10);
    ASSERT_GT(shown.size(), 2u);
    EXPECT_EQ(shown[2], " Click && Ports") << "Qt shows '&&' as one '&'";
}

// A second song with two cabled objects on its layer 3 named " Drums" and one on layer 2: the
// import brings exactly the layer's two with their cable into a new layer of that name, once.
TEST_F(EnvironmentWindowTest, ALayerOfAnotherSongComesInOnce) {
    app::DocumentRecord* first = app::CurrentDocument();
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    song::SongArena* other = song::CurrentSong();
    ASSERT_NE(other, song);
    if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
    MakeLayerTable(4);
    env::EnvSetLayerName(3, "Drums");
    auto make = [&](int layer) {
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        const int32_t n = int32_t(slot - song::TableStart(other, song::kTableEnvironment));
        platform::put_le16(other->ptr(song::EnvObjectByNumber(n)) + obj::kLayer, uint16_t(layer));
        return n;
    };
    const int32_t a = make(3), b = make(3), c = make(2);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    (void)c;
    app::SetCurrentDocument(first);
    ASSERT_EQ(song::CurrentSong(), song);
    if (env::EnvLayerCount() < 3) MakeLayerTable(3);
    int before = 0;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        before += env::EnvObjectSlotState(n) == 0;
    const int layers = env::EnvLayerCount();
    uint32_t mask = 0;
    const int target = env::EnvImportLayer(other, 3, -1, mask);
    ASSERT_EQ(target, layers) << "a new layer at the end";
    EXPECT_EQ(env::EnvLayerName(target), " Drums");
    std::vector<int32_t> on;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0 && int16_t(platform::le16(Obj(n) + obj::kLayer)) == target)
            on.push_back(n);
    ASSERT_EQ(on.size(), 2u);
    const uint32_t cables = platform::le16(Obj(on[0]) + obj::kCableOffset);
    ASSERT_GE(platform::le16(Obj(on[0])), cables + 4);
    EXPECT_EQ(int16_t(platform::le16(Obj(on[0]) + cables)), on[1]) << "the cable follows the copies";
    app::AlertTestReset();
    EXPECT_EQ(env::EnvImportLayer(other, 3, target, mask), -1);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"This Layer has been", "already imported!",
                                        "Press 'Exit' to exit the", "Import Dialog."}));
    int after = 0;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        after += env::EnvObjectSlotState(n) == 0;
    EXPECT_EQ(after, before + 2);
}

} // namespace

#include "app/mouse_input.h"

// A strip click waits for a possible second press and lets the window run meanwhile, so a second
// press comes in nested: it must find the strips where the first one did.
namespace nested_strip_click {
struct Seen {
    app::WindowRecord* record = nullptr;
    std::vector<int32_t> at_scroll, click_scroll, click_x;
};
Seen g_seen;
int32_t ScrollWord(const uint8_t* c) {
    return int32_t(view::ContentU32(c, view::content::kHPosition));
}
int32_t ObjectAt(const uint8_t* c, int32_t, int32_t) {
    g_seen.at_scroll.push_back(ScrollWord(c));
    return 0;
}
void Click(uint8_t* c, int32_t x, int32_t, int kind) {
    g_seen.click_scroll.push_back(ScrollWord(c));
    g_seen.click_x.push_back(x);
    if (kind == 1) app::CallWindowHandler(g_seen.record, app::kClick, 2);
}
} // namespace nested_strip_click

TEST_F(EnvironmentWindowTest, ASecondPressDuringAStripClickFindsTheStripsAtTheSameOrigin) {
    namespace n = nested_strip_click;
    n::g_seen = n::Seen{};
    n::g_seen.record = env_record;
    view::SetContentU32(env_content, view::content::kHPosition, 40);
    EnvironmentWindow().audio_object_at = n::ObjectAt;
    EnvironmentWindow().audio_click = n::Click;
    app::Mouse().lastMousePoint = gui::Point{300, 60};
    app::CallWindowHandler(env_record, app::kClick, 1);
    ASSERT_EQ(n::g_seen.click_scroll.size(), 2u);
    EXPECT_EQ(n::g_seen.at_scroll[0], n::g_seen.at_scroll[1]);
    EXPECT_EQ(n::g_seen.click_scroll[0], n::g_seen.click_scroll[1]);
    EXPECT_EQ(n::g_seen.click_x[0], n::g_seen.click_x[1]);
    // The strips see the inspector column taken off the scroll, and the word comes back whole.
    EXPECT_LT(n::g_seen.click_scroll[0], 40);
    EXPECT_EQ(view::ContentU32(env_content, view::content::kHPosition), 40u);
}

namespace {

// The arrange's " Create New Instrument", twice: each new instrument plays on the current track
// and lands on a place of its own, clear of the other and of everything its layer shows.
TEST_F(ArrangeTest, NewInstrumentsOfTheTrackMenuLandApart) {
    EnsureTracks(2);
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 1);
    app::MenuItem* item = app::FindMenuItemByTitle(record, " Create New Instrument");
    ASSERT_NE(item, nullptr);
    std::vector<int32_t> made;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(item->handler(int16_t(item->parameter & 0xFF)), 1);
        made.push_back(int32_t(platform::le16(Track(1) + song::trk::kObject)));
    }
    ASSERT_NE(made[0], made[1]);
    const auto at = [&](int32_t n) {
        const uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
        return std::make_pair(platform::le16(o + obj::kX), platform::le16(o + obj::kY));
    };
    EXPECT_NE(at(made[0]), at(made[1]));
    for (int32_t n : made)
        EXPECT_FALSE(env::EnvObjectOverlaps(n)) << "object " << n;
}

// New objects that carry a MIDI channel play to the program's default output at once (from the
// environment's New menu here, from the track list's " Create New Instrument" below); other types
// keep their own byte at the port's place.
TEST_F(EnvironmentWindowTest, NewChannelObjectsPlayToTheDefaultPort) {
    EnvironmentWindow().new_object_port = [] { return 2; };
    const int32_t inst = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t multi = EnvCreateObjectOfType(env_content, env::kEnvTypeMultiInstrument);
    const int32_t transformer = EnvCreateObjectOfType(env_content, env::kEnvTypeTransformer);
    ASSERT_GE(inst, 0);
    ASSERT_GE(multi, 0);
    ASSERT_GE(transformer, 0);
    EXPECT_EQ(Obj(inst)[obj::kPort] & 0x7F, 2);
    EXPECT_EQ(Obj(multi)[obj::kPort] & 0x7F, 2);
    uint8_t plain[256] = {};
    env::EnvInitObject(plain, env::kEnvTypeTransformer, 0, "");
    EXPECT_EQ(Obj(transformer)[obj::kPort], plain[obj::kPort]) << "a transformer's own setting";
}

TEST_F(ArrangeTest, TheTrackMenusNewInstrumentPlaysToTheDefaultPort) {
    EnvironmentWindow().new_object_port = [] { return 2; };
    EnsureTracks(1);
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 1);
    app::MenuItem* item = app::FindMenuItemByTitle(record, " Create New Instrument");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->handler(int16_t(item->parameter & 0xFF)), 1);
    const int32_t made = int32_t(platform::le16(Track(1) + song::trk::kObject));
    EnvironmentWindow().new_object_port = nullptr;
    EXPECT_EQ(song->ptr(song::EnvObjectByNumber(made))[obj::kPort] & 0x7F, 2);
}

} // namespace

#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"

namespace {

std::vector<int32_t> g_audio_channel_calls;

// "New Audio Object" (142) from the arrange: each new audio object plays on the current track,
// got its channel through the mixer's hook and stands apart; without a track nothing is made.
TEST_F(ArrangeTest, NewAudioObjectsOfTheTrackLandApartWithTheirChannel) {
    EnvironmentWindow() = EnvironmentWindowHooks{};
    InstallEnvironmentWindow();
    g_audio_channel_calls.clear();
    EnvironmentWindow().new_audio_channel = [](int32_t n) {
        g_audio_channel_calls.push_back(n);
        platform::put_le16(song::CurrentSong()->ptr(song::EnvObjectByNumber(n)) + 142, 7);
        return int32_t(7);
    };
    view::InstallCommandCatalogue();
    InstallEnvironmentWindow();
    const view::CommandRecord* command = view::FindCommandEntry(142);
    ASSERT_TRUE(command && command->handler);
    EnsureTracks(2);
    song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, 2);
    EXPECT_EQ(command->handler(0x100), 1) << "enabled";
    std::vector<int32_t> made;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(command->handler(int16_t(command->parameter)), 1);
        made.push_back(int32_t(platform::le16(Track(2) + song::trk::kObject)));
    }
    ASSERT_NE(made[0], made[1]);
    EXPECT_EQ(g_audio_channel_calls, made);
    const auto at = [&](int32_t n) {
        const uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
        EXPECT_EQ(o[obj::kType], env::kEnvTypeAudio);
        EXPECT_EQ(platform::le16(o + 142), 7);
        return std::make_pair(platform::le16(o + obj::kX), platform::le16(o + obj::kY));
    };
    EXPECT_NE(at(made[0]), at(made[1]));
    for (int32_t n : made)
        EXPECT_FALSE(env::EnvObjectOverlaps(n)) << "object " << n;

    const int32_t count = env::EnvObjectCount();
    app::AlertTestAnswers({1});
    song::SetHeaderU16(song, song::hdr::kCurrentTrack, uint16_t(song::GetFolderTrackCount(folder) + 1));
    EXPECT_EQ(command->handler(int16_t(command->parameter)), 0);
    EXPECT_EQ(env::EnvObjectCount(), count) << "no track, no object";
    EXPECT_EQ(g_audio_channel_calls.size(), 2u);
    EnvironmentWindow() = EnvironmentWindowHooks{};
}

// In front, the environment window takes the new audio object onto its shown layer's free place.
TEST_F(EnvironmentWindowTest, NewAudioObjectGoesToTheFrontWindowsLayer) {
    g_audio_channel_calls.clear();
    EnvironmentWindow().new_audio_channel = [](int32_t n) {
        g_audio_channel_calls.push_back(n);
        return int32_t(0);
    };
    app::ActivateWindowRecord(env_record, true);
    ASSERT_EQ(app::ActiveWindowRecord(), env_record);
    const int32_t n = EnvNewAudioObjectCommand();
    ASSERT_GT(n, 0);
    EXPECT_EQ(g_audio_channel_calls, std::vector<int32_t>{n});
    EXPECT_EQ(Obj(n)[obj::kType], env::kEnvTypeAudio);
    EXPECT_EQ(Obj(n)[obj::kState], 1) << "selected";
    EXPECT_FALSE(env::EnvObjectOverlaps(n));
}

} // namespace

#include "viewengine/value_editing.h"

namespace {

// A scripted release for the check cells' tracking: down once, then up at the point given.
int32_t g_release_x = 0, g_release_y = 0;
int g_mouse_reads = 0;
uint8_t release_at(int32_t* x, int32_t* y) {
    *x = g_release_x, *y = g_release_y;
    return g_mouse_reads++ == 0 ? 1 : 0;
}

// The parameter box draws its check rows as cells, and a press on a row toggles its bit when it
// is let go on the row.
TEST_F(EnvironmentWindowTest, CheckRowsOfTheParameterBoxAreCellsTheirRowsToggle) {
    const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(n, 0);
    constexpr int kNoSeqTrp = 13;
    constexpr int32_t kRowsTop = 16 + 2 + 25, kRowHeight = 12;
    EnvParameterBoxView box = EnvParameterBox(env_content);
    ASSERT_EQ(box.object, n);
    ASSERT_GT(box.rows.size(), size_t(kNoSeqTrp));
    ASSERT_EQ(box.rows[kNoSeqTrp].label, "No Seq Trp");
    EXPECT_EQ(box.rows[kNoSeqTrp].check, 0);
    EXPECT_EQ(box.rows[1].check, -1) << "the channel shows its value";
    view::ValueEditing().mouse = release_at;
    const int32_t y = kRowsTop + kNoSeqTrp * kRowHeight + 5;
    const struct {
        int32_t release_x, release_y;
        int check;
    } kPresses[] = {{90, y, 1}, {10, y + 1, 0}, {200, y, 0}, {90, y + kRowHeight, 0}};
    for (const auto& p : kPresses) {
        g_release_x = p.release_x, g_release_y = p.release_y, g_mouse_reads = 0;
        EnvInspectorClick(env_content, 70, y, 0);
        EXPECT_EQ(EnvParameterBox(env_content).rows[kNoSeqTrp].check, p.check)
            << p.release_x << "," << p.release_y;
        EXPECT_EQ(Obj(n)[136] & 1, p.check);
    }
    view::ValueEditing().mouse = nullptr;
    Pump(); // and the box draws its cells
}

} // namespace

#include "environment/automation.h"
#include "midiengine/object_processors.h"

namespace {

// Taking a fader's widget touches the parameter it sends on the instrument its cables lead to
// (directly or through an object that passes events on): while the instrument writes automation
// that parameter is the engine's learn target until the fader is let go.
TEST_F(EnvironmentWindowTest, AHeldFaderMakesTheParameterItSendsTheLearnTarget) {
    const int32_t inst = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t monitor = EnvCreateObjectOfType(env_content, env::kEnvTypeMonitor);
    const int32_t direct = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
    const int32_t through = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
    ASSERT_GE(inst, 0);
    ASSERT_GE(monitor, 0);
    ASSERT_NE(env::EnvInsertCables(direct, 1, int16_t(inst)), 0u);
    ASSERT_NE(env::EnvInsertCables(through, 1, int16_t(monitor)), 0u);
    ASSERT_NE(env::EnvInsertCables(monitor, 1, int16_t(inst)), 0u);
    Obj(direct)[142] = 0xB0, Obj(direct)[147] = 74;
    Obj(through)[142] = 0xB0, Obj(through)[147] = 10;
    song::SetEngineSongPointers(song);
    ResetSendEvents();
    SendEvents().drain = [] { midi::RunMultitaskJobs(); }; // the test runs the engine's jobs
    const midi::AutomationCaptureState& c = midi::AutomationCapture();
    const uint8_t* target = midi::EngineObjectNumber(inst);
    ASSERT_NE(target, nullptr);
    struct Case {
        int32_t fader;
        int mode;
        uint8_t out;
        int parameter; // -1: no learn target
    } cases[] = {
        {direct, env::kAutomationTouch, 0xB0, 74},  {direct, env::kAutomationLatch, 0xB0, 74},
        {through, env::kAutomationWrite, 0xB0, 10}, {direct, env::kAutomationRead, 0xB0, -1},
        {direct, env::kAutomationOff, 0xB0, -1},    {direct, env::kAutomationTouch, 0x90, -1}, // notes
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fader << " mode " << k.mode);
        Obj(inst)[env::kAutomationModeByte] = uint8_t(k.mode);
        const uint8_t out = Obj(k.fader)[142];
        Obj(k.fader)[142] = k.out;
        EnvFaderTouch(k.fader, true);
        EXPECT_EQ(c.learn_target.load(), k.parameter >= 0 ? target : nullptr);
        EXPECT_EQ(c.learn_parameter.load(), k.parameter);
        EnvFaderTouch(k.fader, false);
        EXPECT_EQ(c.learn_target.load(), nullptr) << "let go";
        Obj(k.fader)[142] = out;
    }
    midi::ClearAutomationLearnTarget(nullptr);
    SendEvents().drain = nullptr;
}

} // namespace

#include "viewengine/clipboard.h"
#include "viewengine/default_setup.h"

namespace {

// Edit > Copy and Paste (as the key commands run them and as the Edit menu asks them) on the
// selection of the shown layer: copies under new numbers with the cable between them, in one
// undo step; Cut takes the objects away in one step too.
TEST_F(EnvironmentWindowTest, CopyPasteAndCutOfTheShownLayersSelectionAreOneUndoStepEach) {
    DeselectAll();
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t elsewhere = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(elsewhere, 0);
    Place(a, 40, 40);
    Place(b, 200, 40);
    Place(elsewhere, 40, 200);
    platform::put_le16(Obj(a) + obj::kLayer, 2);
    platform::put_le16(Obj(b) + obj::kLayer, 2);
    platform::put_le16(Obj(elsewhere) + obj::kLayer, 3);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    Obj(a)[obj::kPort] = 2;
    Obj(a)[obj::kChannel] = 5;
    platform::put_le16(env_content + view::content::kLayer, 2);
    app::ActivateWindowRecord(env_record, true);
    view::SetCurrentContent(nullptr);
    view::InstallCommandCatalogue();
    view::ClipboardClear();
    // The Edit menu's items by their low byte; the menu adds the ask bit when it asks.
    constexpr int kAsk = 0x100, kCut = 1, kCopy = 2, kPaste = 3;
    EXPECT_EQ(view::EditMenuCommand(kCopy | kAsk), 0) << "nothing selected";
    EXPECT_EQ(view::EditMenuCommand(kPaste | kAsk), 0) << "nothing on the clipboard";
    // Select All takes what the layer shows; the object of layer 3 is selected as well for what
    // follows, as a selection left from another layer.
    DeselectAll();
    view::EditMenuCommand(5);
    EXPECT_EQ(Obj(a)[obj::kState], 1);
    EXPECT_EQ(Obj(b)[obj::kState], 1);
    EXPECT_EQ(Obj(elsewhere)[obj::kState], 0) << "not shown";
    Obj(elsewhere)[obj::kState] = 1;
    EXPECT_EQ(view::EditMenuCommand(kCopy | kAsk), 1);
    view::RunCommand(763, view::kCommandFromKey);
    EXPECT_EQ(view::EditMenuCommand(kPaste | kAsk), 1);
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    const int steps = view::UndoStepCount();
    view::RunCommand(764, view::kCommandFromKey);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    std::vector<int32_t> pasted;
    for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0 && Obj(n)[obj::kState] == 1) pasted.push_back(n);
    ASSERT_EQ(pasted.size(), 2u) << "the object of layer 3 stays behind, the originals are deselected";
    const int32_t new_a = pasted[0], new_b = pasted[1];
    EXPECT_GT(new_a, elsewhere);
    EXPECT_EQ(Obj(new_a)[obj::kPort], 2) << "an instrument keeps its port and channel";
    EXPECT_EQ(Obj(new_a)[obj::kChannel], 5);
    const uint32_t cables = platform::le16(Obj(new_a) + obj::kCableOffset);
    ASSERT_EQ(platform::le16(Obj(new_a)), cables + 4);
    EXPECT_EQ(int16_t(platform::le16(Obj(new_a) + cables)), new_b) << "the cable between them follows";
    EXPECT_EQ(int16_t(platform::le16(Obj(new_a) + obj::kLayer)), 2);
    EXPECT_NE(int16_t(platform::le16(Obj(new_a) + obj::kX)), 40) << "clear of the original";
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before) << "one undo step";

    // Cut: the selection goes in one step, and a paste brings it back.
    view::UndoTrimForMemory();
    const std::vector<uint8_t> uncut = EnvironmentBytes();
    EXPECT_EQ(view::EditMenuCommand(kCut | kAsk), 1);
    EXPECT_EQ(view::EditMenuCommand(kCut), 0);
    EXPECT_NE(view::EditMenuItemText(0).find("Cut"), std::string::npos) << view::EditMenuItemText(0);
    view::UndoTrimForMemory();
    EXPECT_NE(env::EnvObjectSlotState(a), 0);
    EXPECT_NE(env::EnvObjectSlotState(b), 0);
    EXPECT_EQ(env::EnvObjectSlotState(elsewhere), 0);
    EXPECT_EQ(view::EditMenuCommand(kCopy | kAsk), 0);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), uncut);
    view::ClipboardClear();
}

} // namespace

namespace {

// "Apply Buffer Template to Size" gives the selection the size of the copied object of its type,
// in one undo step; with nothing copied it says so.
TEST_F(EnvironmentWindowTest, ACopiedObjectIsTheTemplateOfTheSelectionsSize) {
    DeselectAll();
    const int32_t model = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t other = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(other, 0);
    Place(model, 40, 40);
    Place(other, 200, 40);
    platform::put_le16(Obj(model) + obj::kWidth, 60);
    platform::put_le16(Obj(model) + obj::kHeight, 30);
    platform::put_le16(env_content + view::content::kLayer, 0);
    app::ActivateWindowRecord(env_record, true);
    view::SetCurrentContent(nullptr);
    view::InstallCommandCatalogue();
    view::ClipboardClear();
    DeselectAll();
    Obj(other)[obj::kState] = 1;
    app::AlertTestReset();
    view::RunCommand(185, view::kCommandFromKey);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines.front(), "No Prototype Objects in");
    DeselectAll();
    Obj(model)[obj::kState] = 1;
    view::RunCommand(763, view::kCommandFromKey);
    DeselectAll();
    Obj(other)[obj::kState] = 1;
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    view::RunCommand(185, view::kCommandFromKey);
    view::UndoTrimForMemory();
    EXPECT_EQ(int16_t(platform::le16(Obj(other) + obj::kWidth)), 60);
    EXPECT_EQ(int16_t(platform::le16(Obj(other) + obj::kHeight)), 30);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before);
    view::ClipboardClear();
}

} // namespace

#include "editors/editor_edit_menu.h"
#include "midiengine/engine_notices.h"

namespace {

// Environment objects pasted in the arrange become the instruments of the tracks from the
// current one on, in one undo step: this song's equal objects are taken, one the song no longer
// has is copied when asked, and a track past the last is made when asked.
TEST_F(EnvironmentWindowTest, ObjectsPastedInTheArrangeBecomeTheTracksInstruments) {
    DeselectAll();
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(b, 0);
    std::strcpy(reinterpret_cast<char*>(Obj(b) + obj::kName + 1), "Strings Copy");
    platform::put_le16(env_content + view::content::kLayer, 0);
    app::ActivateWindowRecord(env_record, true);
    view::SetCurrentContent(nullptr);
    view::InstallCommandCatalogue();
    view::ClipboardClear();
    DeselectAll();
    Obj(a)[obj::kState] = 1;
    Obj(b)[obj::kState] = 1;
    view::RunCommand(763, view::kCommandFromKey);
    ASSERT_NE(view::ClipboardSongOfKind(view::kClipEnvironment), nullptr);
    EnsureTracks(3);
    const int tracks = song::GetFolderTrackCount(folder);
    MakeCurrent(tracks);
    // b goes; a is still here.
    DeselectAll();
    Obj(b)[obj::kState] = 1;
    ASSERT_GT(env::EnvClearCables(false), 0);
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const std::vector<uint8_t> before = EnvironmentBytes();
    app::AlertTestReset();
    app::AlertTestAnswers({3, 2}); // Copy, Create
    app::ActivateWindowRecord(record, true);
    view::SetCurrentContent(content);
    EXPECT_EQ(EditorClipboardMenuItem(int16_t(2 | app::kMenuAsksEnabled)), 1) << "Paste is offered";
    EXPECT_EQ(EditorPaste(content, false), 0);
    view::SetCurrentContent(nullptr);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    ASSERT_EQ(app::AlertTestLog().size(), 2u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.front(), "Do you want to copy");
    EXPECT_EQ(app::AlertTestLog()[1].lines.front(), "Create new tracks for");
    ASSERT_EQ(song::GetFolderTrackCount(folder), tracks + 1);
    EXPECT_EQ(midi::TrackObjectOf(tracks, folder), a) << "the equal object here";
    const int32_t copy = midi::TrackObjectOf(tracks + 1, folder);
    ASSERT_GT(copy, 0);
    ASSERT_EQ(env::EnvObjectSlotState(copy), 0) << "a copy, in the place b left free";
    EXPECT_STREQ(reinterpret_cast<const char*>(Obj(copy) + obj::kName + 1), "Strings Copy");
    // Undo takes the copy out of the environment with the track; Redo brings both back.
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before);
    EXPECT_EQ(song::GetFolderTrackCount(folder), tracks);
    ASSERT_TRUE(view::RedoNextStep());
    ASSERT_EQ(env::EnvObjectSlotState(copy), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(Obj(copy) + obj::kName + 1), "Strings Copy");
    EXPECT_EQ(midi::TrackObjectOf(tracks + 1, folder), copy);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before) << "the redo step carries the environment as well";
    view::ClipboardClear();
}

} // namespace

namespace {

// The objects of the current song named `name`, in number order.
std::vector<int32_t> NamedObjects(const char* name) {
    std::vector<int32_t> out;
    song::SongArena* s = song::CurrentSong();
    for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0 &&
            std::strcmp(reinterpret_cast<const char*>(s->ptr(song::EnvObjectByNumber(n)) + obj::kName + 1),
                        name) == 0)
            out.push_back(n);
    return out;
}

// Selected objects let go over another song's environment window are copied there, as Paste
// brings them: on that window's layer, where they were let go (on the grid, or exactly with Alt),
// with the cable between them but not the one to an object that song lacks, in one undo step of
// that song; the song they came from keeps its objects and its history.
TEST_F(EnvironmentWindowTest, ObjectsLetGoInAnotherSongsWindowAreCopiedThereInOneStep) {
    DeselectAll();
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeDelayLine);
    const int32_t c = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(c, 0);
    std::strcpy(reinterpret_cast<char*>(Obj(a) + obj::kName + 1), "Dragged Lead");
    std::strcpy(reinterpret_cast<char*>(Obj(b) + obj::kName + 1), "Dragged Echo");
    std::strcpy(reinterpret_cast<char*>(Obj(c) + obj::kName + 1), "Left Behind");
    Place(a, 40, 40);
    Place(b, 200, 40);
    Place(c, 40, 200);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(c)), 0u);
    Obj(a)[obj::kChannel] = 5;
    platform::put_le16(env_content + view::content::kLayer, 0);
    DeselectAll();
    Obj(a)[obj::kState] = 1;
    Obj(b)[obj::kState] = 1;
    view::ClipboardClear();
    view::UndoTrimForMemory();

    app::DocumentRecord* first = app::CurrentDocument();
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    song::SongArena* other = song::CurrentSong();
    ASSERT_NE(other, song);
    if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
    MakeLayerTable(4);
    app::WindowRecord* there = view::OpenWindowOfType(kEnvironmentWindow, -1);
    ASSERT_NE(there, nullptr);
    uint8_t* target = static_cast<uint8_t*>(there->content);
    platform::put_le16(target + view::content::kLayer, 3);
    view::UndoTrimForMemory();
    const int other_steps = view::UndoStepCount();
    const std::vector<uint8_t> other_before = EnvironmentBytesOfCurrentSong();

    app::SetCurrentDocument(first);
    ASSERT_EQ(song::CurrentSong(), song);
    const std::vector<uint8_t> before = EnvironmentBytes();
    const int steps = view::UndoStepCount();
    EXPECT_EQ(EnvCopyObjectsIntoWindow(target, env_content, 10, 10, false), -1)
        << "only from the current song";
    ASSERT_EQ(EnvCopyObjectsIntoWindow(env_content, target, 100, 58, false), 2);
    EXPECT_EQ(song::CurrentSong(), song) << "the song it came from stays current";
    EXPECT_EQ(EnvironmentBytes(), before);
    EXPECT_EQ(view::UndoStepCount(), steps) << "no step here";

    app::SetCurrentDocument(second);
    EXPECT_EQ(view::UndoStepCount(), other_steps + 1);
    EXPECT_EQ(view::UndoStepText(view::UndoCurrentStep()), "Copy and Move");
    const std::vector<int32_t> leads = NamedObjects("Dragged Lead"), echoes = NamedObjects("Dragged Echo");
    ASSERT_EQ(leads.size(), 1u);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_TRUE(NamedObjects("Left Behind").empty());
    const uint8_t* lead = other->ptr(song::EnvObjectByNumber(leads[0]));
    EXPECT_EQ(lead[obj::kState], 1) << "selected there";
    EXPECT_EQ(lead[obj::kChannel], 5);
    EXPECT_EQ(int16_t(platform::le16(lead + obj::kLayer)), 3) << "on the layer the window shows";
    EXPECT_EQ(int16_t(platform::le16(lead + obj::kX)), EnvSnapToGrid(140, 6));
    EXPECT_EQ(int16_t(platform::le16(lead + obj::kY)), EnvSnapToGrid(98, 6));
    const uint32_t cables = platform::le16(lead + obj::kCableOffset);
    ASSERT_EQ(platform::le16(lead), cables + 4) << "the cable to the object left behind went";
    EXPECT_EQ(int16_t(platform::le16(lead + cables)), echoes[0]);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytesOfCurrentSong(), other_before) << "one undo step";

    // With Alt they land exactly where they were let go.
    app::SetCurrentDocument(first);
    ASSERT_EQ(EnvCopyObjectsIntoWindow(env_content, target, 101, 59, true), 2);
    app::SetCurrentDocument(second);
    const std::vector<int32_t> free_leads = NamedObjects("Dragged Lead");
    ASSERT_EQ(free_leads.size(), 1u);
    EXPECT_EQ(int16_t(platform::le16(other->ptr(song::EnvObjectByNumber(free_leads[0])) + obj::kX)), 141);
    app::SetCurrentDocument(first);
    view::ClipboardClear();
}

} // namespace

namespace {

// Let go over another environment window of the same song, the selected objects of the shown
// layer move onto that window's layer, where they were let go, in one undo step; an object
// selected on another layer stays where it is.
TEST_F(EnvironmentWindowTest, ObjectsLetGoInAnotherWindowOfTheSongMoveToItsLayer) {
    MakeLayerTable(5);
    DeselectAll();
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t hidden_there = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(hidden_there, 0);
    Place(a, 40, 40);
    Place(hidden_there, 200, 40);
    platform::put_le16(Obj(a) + obj::kLayer, 2);
    platform::put_le16(Obj(hidden_there) + obj::kLayer, 3);
    platform::put_le16(env_content + view::content::kLayer, 2);
    DeselectAll();
    Obj(a)[obj::kState] = 1;
    Obj(hidden_there)[obj::kState] = 1;
    app::WindowRecord* second =
        view::CreateEditorWindow(view::TemplateOfId(16), "Environment", kEnvironmentWindow, 620, 0, 0, -1);
    ASSERT_NE(second, nullptr);
    uint8_t* target = static_cast<uint8_t*>(second->content);
    ASSERT_NE(target, env_content);
    platform::put_le16(target + view::content::kLayer, 4);
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    const int steps = view::UndoStepCount();
    EXPECT_EQ(EnvMoveObjectsIntoWindow(env_content, env_content, 10, 10, false), -1);
    ASSERT_EQ(EnvMoveObjectsIntoWindow(env_content, target, 100, 58, false), 1);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(int16_t(platform::le16(Obj(a) + obj::kLayer)), 4);
    EXPECT_EQ(int16_t(platform::le16(Obj(a) + obj::kX)), EnvSnapToGrid(140, 6));
    EXPECT_EQ(int16_t(platform::le16(Obj(a) + obj::kY)), EnvSnapToGrid(98, 6));
    EXPECT_EQ(int16_t(platform::le16(Obj(hidden_there) + obj::kLayer)), 3);
    EXPECT_EQ(int16_t(platform::le16(Obj(hidden_there) + obj::kX)), 200);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before);
}

} // namespace

namespace {

int32_t TrackObject(int32_t folder, int t) {
    return midi::TrackObjectOf(t, folder);
}

// Selected objects let go on an arrange row become the instruments of that track and the ones
// below it, in number order: only those the window shows (its layer and layer 1); past the last
// track it asks once before making tracks; below the rows the last track takes the first; each
// drop is one undo step.
TEST_F(EnvironmentWindowTest, ObjectsLetGoOnAnArrangeRowBecomeItsTracksInstruments) {
    MakeLayerTable(4);
    DeselectAll();
    EnsureTracks(4);
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t c = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(c, 0);
    platform::put_le16(Obj(a) + obj::kLayer, 2);
    platform::put_le16(Obj(b) + obj::kLayer, 1);
    platform::put_le16(Obj(c) + obj::kLayer, 3);
    platform::put_le16(env_content + view::content::kLayer, 2);
    DeselectAll();
    for (int32_t n : {a, b, c})
        Obj(n)[obj::kState] = 1;
    // The last three tracks: n - 2, n - 1 and n.
    const int n = song::GetFolderTrackCount(folder);
    Draw();
    const auto row_y = [&](int t) { return TrackRowTop(content, t) + 2; };
    const int32_t below = TrackRowTop(content, n) + TrackRowHeight(content, folder, n) + 10;
    ASSERT_EQ(TrackRowAtY(content, below, nullptr, nullptr), 0);
    const int32_t was[] = {TrackObject(folder, n - 2), TrackObject(folder, n - 1), TrackObject(folder, n)};
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();

    ASSERT_EQ(EnvDropObjectsOnArrange(env_content, content, row_y(n - 2)), 2);
    EXPECT_EQ(TrackObject(folder, n - 2), a);
    EXPECT_EQ(TrackObject(folder, n - 1), b);
    EXPECT_EQ(TrackObject(folder, n), was[2]) << "the object on another layer is not dragged";
    EXPECT_TRUE(app::AlertTestLog().empty());
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::Undo().last_text, "Change Track Instrument");
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(TrackObject(folder, n - 2), was[0]);
    EXPECT_EQ(TrackObject(folder, n - 1), was[1]);

    struct Case {
        const char* what;
        int32_t y;
        int answer;              // to "Create new tracks"
        int tracks_after;        // the folder's track count
        int32_t on_last, on_new; // the objects of tracks n and n + 1 (-2: no such track)
    };
    const Case cases[] = {
        {"on the last row, Abort", row_y(n), 1, n, a, -2},
        {"on the last row, Create", row_y(n), 2, n + 1, a, b},
        {"below the rows, Create", below, 2, n + 1, a, b},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        app::AlertTestReset();
        app::AlertTestAnswers({k.answer});
        EnvDropObjectsOnArrange(env_content, content, k.y);
        ASSERT_EQ(app::AlertTestLog().size(), 1u) << "asked once";
        EXPECT_EQ(song::GetFolderTrackCount(folder), k.tracks_after);
        EXPECT_EQ(TrackObject(folder, n), k.on_last);
        if (k.on_new != -2) {
            EXPECT_EQ(TrackObject(folder, n + 1), k.on_new);
        }
        view::UndoTrimForMemory();
        ASSERT_TRUE(view::UndoLastStep());
        EXPECT_EQ(song::GetFolderTrackCount(folder), n) << "the made track goes with the undo";
        EXPECT_EQ(TrackObject(folder, n), was[2]);
    }
}

// Let go on another song's arrange, the objects are copied into that song when the user says so
// and play its tracks there; the song they came from keeps its tracks and its history.
TEST_F(EnvironmentWindowTest, ObjectsLetGoOnAnotherSongsArrangeAreCopiedForItsTracks) {
    DeselectAll();
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    ASSERT_GE(a, 0);
    std::strcpy(reinterpret_cast<char*>(Obj(a) + obj::kName + 1), "Dragged Lead");
    Obj(a)[obj::kChannel] = 7;
    platform::put_le16(env_content + view::content::kLayer, 0);
    DeselectAll();
    Obj(a)[obj::kState] = 1;
    view::ClipboardClear();
    view::UndoTrimForMemory();
    const int steps = view::UndoStepCount();
    const int32_t own_track1 = TrackObject(folder, 1);

    app::DocumentRecord* first = app::CurrentDocument();
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    Pump();
    if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
    uint8_t* there = nullptr;
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        if (r->document == second && r->content && IsArrangeContent(static_cast<uint8_t*>(r->content)))
            there = static_cast<uint8_t*>(r->content);
    ASSERT_NE(there, nullptr);
    const int32_t there_folder = ArrangeFolder(there);
    view::UndoTrimForMemory();
    const int there_steps = view::UndoStepCount();
    app::SetCurrentDocument(first);

    app::AlertTestAnswers({3}); // Copy
    ASSERT_EQ(EnvDropObjectsOnArrange(env_content, there, TrackRowTop(there, 1) + 2), 1);
    EXPECT_EQ(song::CurrentSong(), song) << "the song it came from stays current";
    EXPECT_EQ(TrackObject(folder, 1), own_track1);
    EXPECT_EQ(view::UndoStepCount(), steps) << "no step here";

    app::SetCurrentDocument(second);
    const std::vector<int32_t> copies = NamedObjects("Dragged Lead");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(TrackObject(there_folder, 1), copies[0]);
    EXPECT_EQ(song::CurrentSong()->ptr(song::EnvObjectByNumber(copies[0]))[obj::kChannel], 7);
    EXPECT_EQ(view::UndoStepCount(), there_steps + 1);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_TRUE(NamedObjects("Dragged Lead").empty()) << "the copy goes with the undo";
    app::SetCurrentDocument(first);
    view::ClipboardClear();
}

} // namespace

namespace {

// Rounds of objects of many kinds, one to four at a time, dropped from one song's environment
// window into another's while that song plays: after each drop that song is whole (the copies
// land directly below its record sequence, whose header they must leave alone), and it saves
// and clears its record sequence without a word of damage.
TEST_F(EnvironmentWindowTest, DropsIntoAPlayingSongLeaveItWholeThroughTheSave) {
    test::TempDir dir;
    app::DocumentRecord* first = app::CurrentDocument();
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    song::SongArena* other = song::CurrentSong();
    ASSERT_NE(other, song);
    if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
    app::WindowRecord* there = view::OpenWindowOfType(kEnvironmentWindow, -1);
    ASSERT_NE(there, nullptr);
    uint8_t* target = static_cast<uint8_t*>(there->content);
    // The song let go into plays, as a song opened last does.
    song::file::SetEngineSong(other);
    midi::OpenMidiPorts();
    if (!midi::RealtimeTimerRunning()) midi::StartRealtimeTimer();
    midi::RunTransportCommand(3);
    app::SetCurrentDocument(first);

    // A bare Delay Line is smaller than the Instrument a copy is first made as.
    const int kinds[] = {
        env::kEnvTypeDelayLine,       env::kEnvTypeInstrument,  env::kEnvTypeFader,
        env::kEnvTypeMultiInstrument, env::kEnvTypeAlias,       env::kEnvTypeMappedInstrument,
        env::kEnvTypeChannelSplitter, env::kEnvTypeGmMixer,     env::kEnvTypeMonitor,
        env::kEnvTypeKeyboard,        env::kEnvTypeTouchTracks, env::kEnvTypeAudio};
    for (int round = 0; round < 24; ++round) {
        const int count = 1 + round % 4;
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " objects");
        for (int k = 0; k < count; ++k) {
            const int32_t n =
                EnvCreateObjectOfType(env_content, kinds[size_t(round + 5 * k) % std::size(kinds)]);
            ASSERT_GE(n, 0);
            Place(n, 40 + 60 * k, 40);
        }
        // Only the objects just made go; those of earlier rounds stand lower.
        for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4)
            if (env::EnvObjectSlotState(n) == 0)
                Obj(n)[obj::kState] = int16_t(platform::le16(Obj(n) + obj::kY)) == 40 ? 1 : 0;
        ASSERT_GT(EnvCopyObjectsIntoWindow(env_content, target, 10 * round, 12 * round, false), 0);
        ASSERT_EQ(song::VerifySongArena(other), "");
        for (int32_t n = 4; env::EnvObjectSlotState(n) != 3; n += 4)
            if (env::EnvObjectSlotState(n) == 0) platform::put_le16(Obj(n) + obj::kY, 300);
        Pump();
    }
    app::SetCurrentDocument(second);
    ASSERT_TRUE(midi::TransportPlaying()) << "the drops happened while the song played";
    midi::RunTransportCommand(5);
    midi::StopRealtimeTimer();
    app::AlertTestReset();
    ASSERT_EQ(song::file::SongFileWrite(other, dir.file("Dropped.MZG")), 0);
    song::ClearRecordSequence();
    EXPECT_EQ(song::VerifySongArena(other), "");
    for (const app::ParsedAlert& a : app::AlertTestLog())
        ADD_FAILURE() << (a.lines.empty() ? std::string() : a.lines.front()) << " "
                      << (a.lines.size() > 1 ? a.lines[1] : std::string());
    app::SetCurrentDocument(first);
    view::ClipboardClear();
}

} // namespace
