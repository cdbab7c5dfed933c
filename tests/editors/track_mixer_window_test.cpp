// The track mixer window on a folder of MIDI instruments: its strips drawn, the filter bar, the
// menus' switches, and what its controls send on the Capture port.
#include "arrange_fixture.h"

#include <filesystem>

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/automation_folder.h"
#include "editors/editor_link.h"
#include "editors/gm_mixer_panel.h"
#include "editors/send_events.h"
#include "editors/track_mixer_window.h"
#include "environment/automation.h"
#include "environment/track_mixer.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;
namespace mx = mizar::environment::mixer;
using Bytes = std::vector<uint8_t>;

namespace {

// The three instruments get this port number so that what they send ends up where MidiCaptureTake
// can read it back.
constexpr int kCaptureOut = 2;

// Gives each test an open mixer on a folder of three instruments, on channels 0, 1 and 9 with
// programs 40, 41 and 0. Expected MIDI bytes in the tests follow from these: 0xB1 is a controller
// on the second instrument's channel, 0xC9 a program change on the third's.
class TrackMixerWindowTest : public ArrangeTest {
protected:
    // The order matters: the instruments go into the folder and the default layout is set before
    // the window opens on that folder, and the closing Pump lets the new window handle its
    // messages before a test measures or draws it.
    void SetUp() override {
        ArrangeTest::SetUp();
        app::AlertTestAnswers({});
        InstallTrackMixerWindow();
        // An environment table under 8 bytes gets one instrument first. It goes into neither the
        // folder nor the instruments list, so the strip counts in the tests don't include it.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        song::ClearFolderTracks(folder);
        for (int i = 0; i < 3; ++i) {
            const int32_t n = Make(env::kEnvTypeInstrument);
            uint8_t* o = Obj(n);
            o[env::envobj::kChannel] = uint8_t(i == 2 ? 9 : i);
            o[env::envobj::kPort] = kCaptureOut;
            o[env::objparam::kProgram] = uint8_t(i == 2 ? 0 : 40 + i);
            instruments.push_back(n);
            ASSERT_GE(song::AppendFolderTracks(folder, 1, n), 1);
        }
        env::SetMixerDefaultLayout();
        mixer_record = view::OpenWindowOfType(tmx::kTrackMixerType, folder);
        // A fatal assertion, since the content pointer on the next line and nearly every test
        // depend on this record.
        ASSERT_NE(mixer_record, nullptr);
        mixer = static_cast<uint8_t*>(mixer_record->content);
        Pump();
    }
    // Returns the object's byte offset in the environment table, which is the number the song's
    // folder tracks and the mixer functions take. Tests keep this number and turn it back into a
    // pointer with Obj when they need the bytes.
    int32_t Make(int type) {
        const song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        return int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    }
    // Looks the object up on each call, so the pointer is fresh even after further objects have
    // been made.
    uint8_t* Obj(int32_t n) { return song->ptr(song::EnvObjectByNumber(n)); }
    // Must run before the first value is sent in a test that reads the port. The feed is installed
    // just when no play job is hooked up yet, and the last call throws away what was captured so
    // far, so that Taken starts from an empty capture.
    void StartCapture() {
        song::SetEngineSongPointers(song);
        ResetSendEvents();
        midi::OpenMidiPorts();
        if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
        midi::ScheduledJobsDirectOn();
        platform::MidiCaptureTake();
    }
    // Runs the MIDI jobs by hand and gathers messages until at_least have come or one second has
    // passed. A timeout returns the short list, so the caller's comparison fails instead of
    // hanging. The whole batch is kept, so the result can also be longer than asked, and an
    // unexpected extra message in it shows up in the comparison.
    std::vector<Bytes> Taken(size_t at_least) {
        std::vector<Bytes> got;
        const uint64_t until = platform::MicrosecondsNow() + 1000000;
        do {
            midi::RunMultitaskJobs();
            for (auto& m : platform::MidiCaptureTake())
                got.push_back(m.bytes);
        } while (got.size() < at_least && platform::MicrosecondsNow() < until);
        return got;
    }
    std::vector<int32_t> instruments;
    app::WindowRecord* mixer_record = nullptr;
    uint8_t* mixer = nullptr;
};

TEST_F(TrackMixerWindowTest, WithLinkItFollowsTheFolderAnotherWindowShows) {
    const int32_t other = song::CreateNamedSequence(" Other Folder");
    ASSERT_GT(other, 0);
    // The folder bit decides whether the link may follow a sequence, so it is set on one new
    // sequence and cleared on the other rather than relying on how they were created.
    song->ptr(song::SequenceByNumber(other))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    const int32_t plain = song::CreateNamedSequence(" Plain");
    song->ptr(song::SequenceByNumber(plain))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    view::MessageQueue().skip_counter = 0;
    mixer[view::content::kLinks] = link::kLink;
    // A sequence is no folder to show strips of; the other window's folder is.
    view::PostMsgEx(563, content, plain, 0, 0, 0, 0);
    // Posting only queues the message; the subject can change no earlier than this update cycle,
    // so each check comes after one.
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(mixer), folder);
    view::PostMsgEx(564, content, other, 0, 0, 0, 0);
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(mixer), other);
    // Its own messages and, in Global View, anyone's leave it where it is.
    view::PostMsgEx(563, mixer, folder, 0, 0, 0, 0);
    view::RunUpdateCycle();
    // The message named the first folder, so following it would have shown as a change of subject.
    // The sender is the mixer's own content here, unlike in the two posts above.
    EXPECT_EQ(view::ContentSubject(mixer), other);
    // The link switch stays on from above, so it is Global View alone that keeps the next message
    // from moving the window.
    MixerToggleGlobalView(mixer, false);
    view::PostMsgEx(563, content, folder, 0, 0, 0, 0);
    view::RunUpdateCycle();
    EXPECT_EQ(view::ContentSubject(mixer), other);
}

TEST_F(TrackMixerWindowTest, ADoubleClickOnAFolderTracksStripShowsItsFolder) {
    const int32_t inner = song::CreateNamedSequence(" Inner Folder");
    ASSERT_GT(inner, 0);
    song->ptr(song::SequenceByNumber(inner))[song::seq::kFolderByte] |= song::seq::kFolderBit;
    ASSERT_GE(song::AppendFolderTracks(folder, 1, 16), 4);
    // The appended track is the last one, so the count is also its number. It is at least 4, after
    // the three instruments' tracks.
    const int track = song::GetFolderTrackCount(folder);
    // The launch of the inner folder on this track is what makes it a folder's strip; the appended
    // track alone names no folder to open.
    ASSERT_NE(song::CreateLaunch(folder, song::ev::kBar1, inner, track, false), 0u);
    EXPECT_FALSE(MixerOpenFolderStrip(mixer, 1)) << "an instrument's strip";
    EXPECT_EQ(view::ContentSubject(mixer), folder);
    EXPECT_TRUE(MixerOpenFolderStrip(mixer, track));
    EXPECT_EQ(view::ContentSubject(mixer), inner);
    EXPECT_FALSE(MixerOpenFolderStrip(mixer, track)) << "the inner folder has no such track";
}

} // namespace

TEST_F(TrackMixerWindowTest, ItDrawsAStripPerInstrumentWithTheFilterBarAndGlobalColumn) {
    // The frame is sized before the mixer so that the 420 by 440 window fits inside it. Fixed
    // sizes also keep the pixel positions read below inside the picture.
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 520, true);
    gui::MoveWindow(mixer_record->window, 0, 0, 420, 440, true);
    Pump();
    const auto strips = MixerLayoutStrips(mixer);
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[0].track, 1);
    EXPECT_EQ(strips[0].x, mx::kGlobalColumnWidth);
    // Strips stand edge to edge: the second begins where the global column and the first strip's
    // width end.
    EXPECT_EQ(strips[1].x, mx::kGlobalColumnWidth + mx::kStripWidths[0]);
    EXPECT_EQ(MixerFilterBarLabels(),
              (std::vector<std::string>{"Global", "MIDI", "Input", "Track", "Inst", "Aux", "Bus", "Output"}));
    gui::InvalidateRect(mixer_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(mixer_record->window, out + "track_mixer_window.png"));
    gui::BitmapObject* img = gui::GrabWindowToBitmap(mixer_record->window);
    ASSERT_NE(img, nullptr);
    // The strips' faces differ from the window's background beside them.
    EXPECT_NE(gui::BitmapPixel(img, strips[0].x + 2, 40), gui::BitmapPixel(img, 400, 40));
    gui::DeleteBitmap(img);

    // A width index stored out of range reads as the first.
    mixer[tmx::kWidthIndex] = 7;
    gui::InvalidateRect(mixer_record->window, nullptr, false);
    Pump();
    // The paint writes the corrected index back into the window's content, which is why the byte
    // itself is checked after the Pump.
    EXPECT_EQ(mixer[tmx::kWidthIndex], 0);
}

// "  L-Shape" adds a meter column at the right of each MIDI strip: the channel's activity, lit at
// an event.
TEST_F(TrackMixerWindowTest, TheLShapeSwitchAddsAMeterColumnThatShowsTheChannelsActivity) {
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 520, true);
    gui::MoveWindow(mixer_record->window, 0, 0, 420, 440, true);
    // Measured before the switch is set, as the plain width that the 8 pixels of the meter column
    // are added to.
    const int32_t plain = MixerLayoutStrips(mixer)[0].width;
    env::MixerView v = MixerViewOf(mixer);
    v.filter |= mx::kFilterMeters;
    // MixerViewOf hands out a copy, so the changed filter has no effect until it is stored here.
    // The layout read next already uses it.
    SetMixerViewOf(mixer, v);
    const std::vector<MixerStripPlace> strips = MixerLayoutStrips(mixer);
    ASSERT_EQ(strips[0].width, plain + 8);
    EXPECT_EQ(strips[1].x, strips[0].x + plain + 8);
    uint8_t* rec = env::MixerEnsureChannelRecord(instruments[1]);
    ASSERT_NE(rec, nullptr);
    rec[env::chrec::kActivity] = uint8_t(-1); // an event just passed
    gui::InvalidateRect(mixer_record->window, nullptr, false);
    Pump();
    gui::BitmapObject* img = gui::GrabWindowToBitmap(mixer_record->window);
    ASSERT_NE(img, nullptr);
    // Lit green down the second strip's column, dark down the first's (the grab holds the frame).
    auto lit_in = [&](const MixerStripPlace& p) {
        // Counts meter-green pixels in a band 16 wide around the strip's right edge, twice the
        // column's width, because the window's frame in the grab shifts the picture by a few
        // pixels. The colour 0x20C020 has equal red and blue, so the bitmap's byte order makes no
        // difference.
        int lit = 0;
        for (int32_t y = 0; y < 470; ++y)
            for (int32_t x = p.x + p.width - 8; x < p.x + p.width + 8; ++x)
                lit += (gui::BitmapPixel(img, x, y) & 0xFFFFFF) == 0x20C020;
        return lit;
    };
    // The two limits lie well apart so that the result doesn't hang on exact meter geometry: a lit
    // column gives more than 100 green pixels, while a lamp stays under 40.
    EXPECT_GT(lit_in(strips[1]), 100);
    EXPECT_LT(lit_in(strips[0]), 40) << "only its lamp";
    gui::DeleteBitmap(img);
}

TEST_F(TrackMixerWindowTest, ThePlainMidiButtonLeavesOnlyMidiAndASecondClickShowsTheKindsAgain) {
    MixerKindButtonClick(mixer, mx::kKindMidi, false, false, false);
    env::MixerView v = MixerViewOf(mixer);
    // A set filter bit hides its kind, so after the plain click each button kind except MIDI has
    // its bit set.
    EXPECT_EQ(v.filter & mx::kButtonKinds, mx::kButtonKinds & ~mx::KindFilterBit(mx::kKindMidi));
    EXPECT_TRUE(v.filter & mx::kFilterFollowSurface);
    EXPECT_TRUE(v.filter & mx::kFilterNoGlobalColumn);
    EXPECT_EQ(MixerLayoutStrips(mixer).front().x, 0) << "the global column is hidden";
    MixerKindButtonClick(mixer, mx::kKindMidi, false, false, false);
    v = MixerViewOf(mixer);
    EXPECT_EQ(v.filter & mx::kButtonKinds, 0);
    // Comparing with the mask itself requires all four bits of 0x3810 to be set; a bare truth test
    // would pass with one.
    EXPECT_EQ(v.filter & 0x3810, 0x3810);
    // The Output button takes Master with it.
    MixerKindButtonClick(mixer, mx::kKindOutput, false, true, false);
    // The click started from a filter with no button kind hidden and had its second flag set, so
    // it changes its own kind instead of leaving that kind alone: the Output and Master bits are
    // now set and the other kinds stay shown.
    v = MixerViewOf(mixer);
    EXPECT_EQ(v.filter & mx::kButtonKinds,
              mx::KindFilterBit(mx::kKindOutput) | mx::KindFilterBit(mx::kKindMaster));
}

TEST_F(TrackMixerWindowTest, GoingToAKindThatIsMissingAlerts) {
    // The song holds no bus, so the call returns 1 and raises exactly one alert. The MIDI call at
    // the end finds a strip and returns 0.
    EXPECT_EQ(MixerGotoKind(mixer, mx::kKindBus), 1);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines,
              (std::vector<std::string>{"This song does not contain this type of object."}));
    EXPECT_EQ(MixerGotoKind(mixer, mx::kKindMidi), 0);
}

TEST_F(TrackMixerWindowTest, ControlsSendThroughTheirObjectsAndCtrlResets) {
    StartCapture();
    MixerSetSlotValue(instruments[0], 0, 90);
    MixerSetSlotValue(instruments[1], 1, 20);
    // Slot 0 goes out as controller 7 and slot 1 as controller 10. The status byte is 0xB0 plus
    // the object's channel, so the second instrument on channel 1 sends 0xB1.
    EXPECT_EQ(Taken(2), (std::vector<Bytes>{{0xB0, 7, 90}, {0xB1, 10, 20}}));
    EXPECT_EQ(Obj(instruments[0])[env::objparam::kVolume], 90) << "volume kept in the object";
    // A reset returns the value it has set and sends it as well, which the next Taken confirms:
    // 100 for volume, 64 for the middle of the pan, 0 for the knob.
    EXPECT_EQ(MixerResetControl(instruments[0], 0), 100);
    EXPECT_EQ(MixerResetControl(instruments[0], 1), 64);
    EXPECT_EQ(MixerResetControl(instruments[0], 2), 0) << "controller 91";
    EXPECT_EQ(Taken(3), (std::vector<Bytes>{{0xB0, 7, 100}, {0xB0, 10, 64}, {0xB0, 91, 0}}));
    // A slot on an extended parameter goes out as its series, never as controller 122.
    song->data()[env::mixer::kSongLayout + 3] = 122;
    MixerSetSlotValue(instruments[1], 3, 127);
    // One slot change becomes four messages, hence Taken(4). In MIDI, controllers 100 and 101
    // select a registered parameter and 38 and 6 carry its value; the selection has to come first
    // for the value to reach the right parameter.
    EXPECT_EQ(Taken(4),
              (std::vector<Bytes>{{0xB1, 100, 0}, {0xB1, 101, 0}, {0xB1, 38, 127}, {0xB1, 6, 127}}));
}

// A wave player's strip has a pan and a volume row: they drive the player through its object,
// keep their values in the object (shown again when the window reopens) and follow what the
// player is sent from elsewhere.
TEST_F(TrackMixerWindowTest, AWavePlayersStripHasPanAndVolumeRowsThatDriveThePlayer) {
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 520, true);
    gui::MoveWindow(mixer_record->window, 0, 0, 420, 440, true);
    const int32_t wave = Make(env::kEnvTypeWaveplayer);
    // The top bit of the byte is masked off because it can be set alongside the value: a start
    // volume can be stored as 228, which is 128 + 100.
    EXPECT_EQ(Obj(wave)[env::objparam::kVolume] & 127, 100) << "the player's own start values";
    EXPECT_EQ(Obj(wave)[env::objparam::kPan] & 127, 64);
    ASSERT_GE(song::AppendFolderTracks(folder, 1, wave), 4);
    const auto strips = MixerLayoutStrips(mixer);
    ASSERT_EQ(strips.size(), 4u);
    ASSERT_EQ(strips[3].object, wave);
    EXPECT_EQ(strips[3].width, strips[0].width) << "as wide as a MIDI strip";

    // Its rows lie where a MIDI strip's pan and volume do.
    auto part_at = [&](int32_t x, int32_t y) {
        // Turns the hit test's result and out values into one comparable pair. A point on no strip
        // gives kNone and -1, whatever the hit test left in part and row.
        tmx::Part part = tmx::kNone;
        int row = -1;
        return MixerHitTest(mixer, x, y, &part, &row) >= 0 ? std::make_pair(part, row)
                                                           : std::make_pair(tmx::kNone, -1);
    };
    const MixerRows rows = MixerStripRows(mixer);
    const int32_t x = strips[3].x + strips[3].width / 2;
    // The strip's middle is used for x and a few pixels below each row's top for y, so the points
    // lie inside the controls and not on their edges.
    EXPECT_EQ(part_at(x, rows.fader + 5), std::make_pair(tmx::kVolume, 0));
    EXPECT_EQ(part_at(x, rows.pan + 2), std::make_pair(tmx::kPan, 1));
    EXPECT_EQ(part_at(x, rows.knobs + 2).first, tmx::kBackground) << "no knob rows";

    // A static can be used by the hook's lambda without a capture. It outlives one run of the
    // test, so it is emptied before use.
    static std::vector<Bytes> played;
    played.clear();
    midi::WavePlayerServices().set_timing = [](uint8_t status, uint8_t key, uint8_t velocity, int32_t) {
        played.push_back({status, key, velocity});
    };
    StartCapture();
    MixerSetSlotValue(wave, 0, 30);
    MixerSetSlotValue(wave, 1, 100);
    // Here the hook collects the messages and not the capture port, so this loop stands in for
    // Taken, with the same limit of one second.
    const uint64_t until = platform::MicrosecondsNow() + 1000000;
    while (played.size() < 2 && platform::MicrosecondsNow() < until)
        midi::RunMultitaskJobs();
    // The hook is taken out before the reset and the later volume change, so those add nothing to
    // the list.
    midi::WavePlayerServices().set_timing = nullptr;
    EXPECT_EQ(played, (std::vector<Bytes>{{0xB0, 7, 30}, {0xB0, 10, 100}}));
    EXPECT_EQ(Obj(wave)[env::objparam::kVolume], 30);
    EXPECT_EQ(Obj(wave)[env::objparam::kPan], 100);
    // True means that something changed since the last look and the strip needs drawing again. The
    // same call clears the changed flag in the object, as the next line checks.
    EXPECT_TRUE(env::MixerResetChannelStates(true)) << "what the player was given redraws the strip";
    EXPECT_EQ(Obj(wave)[env::objparam::kWaveplayerChanges] & env::objparam::kWaveplayerChanged, 0);
    EXPECT_EQ(MixerResetControl(wave, 0), 100);
    // The reset has just put 100 in the object; the drawing checks below compare against a fader
    // at 30.
    MixerSetSlotValue(wave, 0, 30);

    // The fader's cap stands lower for 30 than for 127, and where it stood after a reopen.
    auto cap_y = [&]() {
        // Redraws, then looks from the top down for the first pixel of the cap's colour within 4
        // pixels of the strip's middle. The result is the cap's upper edge in the grabbed picture,
        // or -1 when there is none. A smaller y is a higher cap, so a louder volume.
        gui::InvalidateRect(mixer_record->window, nullptr, false);
        Pump();
        gui::BitmapObject* img = gui::GrabWindowToBitmap(mixer_record->window);
        int32_t found = -1;
        const MixerStripPlace p = MixerLayoutStrips(mixer)[3];
        for (int32_t y = 0; y < 470 && found < 0; ++y)
            for (int32_t dx = -4; dx <= 4 && found < 0; ++dx)
                if ((gui::BitmapPixel(img, p.x + p.width / 2 + dx, y) & 0xFFFFFF) == 0xF0F0F0) found = y;
        gui::DeleteBitmap(img);
        return found;
    };
    const int32_t at30 = cap_y();
    ASSERT_GT(at30, 0);
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(gui::GrabWindowToPng(mixer_record->window, out + "track_mixer_waveplayer.png"));
    // Written straight into the object without a send: the fader is drawn from the object's byte,
    // so a redraw is enough to move it.
    Obj(wave)[env::objparam::kVolume] = 127;
    EXPECT_LT(cap_y(), at30);
    Obj(wave)[env::objparam::kVolume] = 30;
    ASSERT_TRUE(app::RequestCloseWindowRecord(mixer_record));
    Pump();
    // The old record and content belong to the closed window, so both members are fetched again
    // before use. cap_y refers to the members and therefore measures the new window.
    mixer_record = view::OpenWindowOfType(tmx::kTrackMixerType, folder);
    ASSERT_NE(mixer_record, nullptr);
    mixer = static_cast<uint8_t*>(mixer_record->content);
    // The same size as before, since a fader's position is only comparable between windows of
    // equal height.
    gui::MoveWindow(mixer_record->window, 0, 0, 420, 440, true);
    EXPECT_EQ(cap_y(), at30);

    // A wave player from a song that kept no volume or pan gets the player's start values.
    Obj(wave)[env::objparam::kVolume] = 0;
    Obj(wave)[env::objparam::kPan] = 0;
    env::EnvObjectsApply(song, 1);
    // A stored 0 becomes the start value with the top bit set: 128 + 100 = 228 for the volume and
    // 128 + 64 = 192 for the pan.
    EXPECT_EQ(Obj(wave)[env::objparam::kVolume], 228);
    EXPECT_EQ(Obj(wave)[env::objparam::kPan], 192);
}

TEST_F(TrackMixerWindowTest, SendAllMixerDataSkipsHiddenRows) {
    StartCapture();
    env::MixerView v = MixerViewOf(mixer);
    // A set bit in rows hides that row. 0x7C has five bits set, one for each knob row, which
    // leaves bank, volume and pan to be sent.
    v.rows = mx::kRowProgram | 0x7C; // program and the five knob rows hidden
    SetMixerViewOf(mixer, v);
    MixerSendAllData(mixer);
    // Three strips with four messages each.
    const auto got = Taken(3 * 4);
    // From the last strip to the first, each: bank LSB, bank MSB, volume, pan; no program change.
    ASSERT_EQ(got.size(), 12u);
    for (const Bytes& m : got)
        EXPECT_NE(m[0] & 0xF0, 0xC0);
    // The third instrument is on channel 9, so its messages come first with status 0xB9. At four
    // messages a strip, the first instrument's begin at index 8.
    EXPECT_EQ(got[0], (Bytes{0xB9, 32, 0}));
    EXPECT_EQ(got[1], (Bytes{0xB9, 0, 0}));
    EXPECT_EQ(got[2][1], 7);
    EXPECT_EQ(got[3][1], 10);
    EXPECT_EQ(got[8], (Bytes{0xB0, 32, 0}));
    // 0x7F adds the volume and pan rows to the five knob rows, and the program bit is now clear.
    v.rows = mx::kRowBank | 0x7F; // only the program left
    SetMixerViewOf(mixer, v);
    MixerSendAllData(mixer);
    // A program change has one data byte, so these messages are two bytes long. The programs are
    // the ones given in SetUp, last strip first.
    EXPECT_EQ(Taken(3), (std::vector<Bytes>{{0xC9, 0}, {0xC1, 41}, {0xC0, 40}}));
}

TEST_F(TrackMixerWindowTest, MenuSwitchesToggleTheirBitsAndFourAreGreyedInGlobalView) {
    app::MenuItem* bar = static_cast<app::MenuItem*>(TrackMixerMenuBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar[0].title, " Tracks ");
    EXPECT_STREQ(bar[1].title, " &View ");
    EXPECT_STREQ(bar[2].title, " &Options ");
    const app::MenuItem* tracks = bar[0].list;
    // Walks a menu list up to the entry whose kind is 0, which ends it. Some entries may have no
    // title, so that is tested first, and the title must match exactly, leading blanks included.
    auto find = [&](const app::MenuItem* list, const char* title) -> const app::MenuItem* {
        for (; list->kind; ++list)
            if (list->title && std::string(list->title) == title) return list;
        return nullptr;
    };
    const app::MenuItem* busses = find(tracks, "  Audio Busses");
    const app::MenuItem* folders = find(tracks, "  Folder Tracks");
    ASSERT_NE(busses, nullptr);
    ASSERT_NE(folders, nullptr);
    // The menu handlers get no window argument and act on the current content, so it has to be the
    // mixer before any of them is called.
    view::SetCurrentContent(mixer);
    // The low byte of the parameter names the item and the bits above it say what is asked: 0x200
    // whether it is checked, 0x100 whether it is enabled, and neither carries the switch out.
    EXPECT_EQ(busses->handler(int16_t((busses->parameter & 0xFF) | 0x200)), 1) << "checked: shown";
    busses->handler(int16_t(busses->parameter & 0xFF));
    EXPECT_EQ(busses->handler(int16_t((busses->parameter & 0xFF) | 0x200)), 0);
    // The check mark and the filter bit are opposites: the item is now unchecked because the bit
    // that hides busses is set.
    EXPECT_TRUE(MixerViewOf(mixer).filter & mx::KindFilterBit(mx::kKindBus));
    EXPECT_EQ(folders->handler(int16_t((folders->parameter & 0xFF) | 0x100)), 1);
    env::MixerView v = MixerViewOf(mixer);
    v.mode |= mx::kModeGlobalView;
    SetMixerViewOf(mixer, v);
    EXPECT_EQ(folders->handler(int16_t((folders->parameter & 0xFF) | 0x100)), 0) << "greyed in Global View";
    EXPECT_EQ(busses->handler(int16_t((busses->parameter & 0xFF) | 0x100)), 1) << "the kind items stay";
}

TEST_F(TrackMixerWindowTest, TheParametersItemShowsAnAreaThatPushesTheStripsRight) {
    gui::MoveWindow(mixer_record->window, 0, 0, 420, 440, true);
    Pump();
    app::MenuItem* view_menu = static_cast<app::MenuItem*>(TrackMixerMenuBar())[1].list;
    ASSERT_STREQ(view_menu[0].title, "  Parameters");
    ASSERT_NE(view_menu[0].handler, app::MenuNotBuilt);
    view::SetCurrentContent(mixer);
    // Calls the Parameters handler the way the menu does, with the question in the bits above the
    // item's low byte.
    const auto ask = [&](int bits) {
        return view_menu[0].handler(int16_t((view_menu[0].parameter & 0xFF) | bits));
    };
    EXPECT_EQ(ask(0x200), 0) << "hidden in a new window";
    const int32_t strip_x = MixerLayoutStrips(mixer)[0].x;
    tmx::Part part;
    int row = 0;
    // The hit test returns the strip's index in the layout, so 0 is the first strip and -1 is no
    // strip.
    EXPECT_EQ(MixerHitTest(mixer, strip_x + 2, 100, &part, &row), 0);

    view_menu[0].handler(int16_t(view_menu[0].parameter & 0xFF));
    EXPECT_EQ(ask(0x200), 1);
    EXPECT_EQ(MixerParameterWidth(mixer), 44);
    // The area takes clicks away from the strips, which now stand 44 pixels further right.
    EXPECT_EQ(MixerHitTest(mixer, 10, 100, &part, &row), -1);
    EXPECT_EQ(MixerHitTest(mixer, strip_x + 44 + 2, 100, &part, &row), 0);
    // Before the area opened, this x lay one pixel inside the second strip. With everything moved
    // 44 pixels right it falls in the first, so the hit test has to use the moved positions.
    EXPECT_EQ(MixerHitTest(mixer, strip_x + 2 + mx::kStripWidths[0] - 1, 100, &part, &row), 0)
        << "the first strip's right part is still the first strip";
    gui::InvalidateRect(mixer_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(mixer_record->window, out + "track_mixer_parameters.png"));

    view_menu[0].handler(int16_t(view_menu[0].parameter & 0xFF));
    EXPECT_EQ(MixerParameterWidth(mixer), 0);
    // A width below 12 stored with the window reads as hidden.
    mixer[tmx::kParameterWidth] = 11;
    // 11 is one below the smallest width that counts, so it tests the limit itself.
    EXPECT_EQ(MixerParameterWidth(mixer), 0);
}

TEST_F(TrackMixerWindowTest, GlobalViewShowsTheAutomationFoldersStrips) {
    MixerToggleGlobalView(mixer, false);
    ASSERT_TRUE(MixerViewOf(mixer).global()) << "the automation folder is made for it";
    // In Global View the window's subject is the automation folder in place of the folder it was
    // opened on; switching back at the end brings that folder back.
    EXPECT_EQ(WindowSubjectForMixer(mixer), AutomationFolder());
    const auto strips = MixerLayoutStrips(mixer);
    ASSERT_EQ(strips.size(), 3u) << "one track per automated instrument";
    for (const MixerStripPlace& p : strips)
        EXPECT_NE(std::find(instruments.begin(), instruments.end(), p.object), instruments.end());
    gui::InvalidateRect(mixer_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    ASSERT_TRUE(gui::GrabWindowToPng(mixer_record->window, out + "track_mixer_global_view.png"));
    MixerToggleGlobalView(mixer, false);
    EXPECT_FALSE(MixerViewOf(mixer).global());
    EXPECT_EQ(WindowSubjectForMixer(mixer), folder);
}

TEST_F(TrackMixerWindowTest, TheAutomationModeFieldShowsTheModeAndAClickChoosesFromItsMenu) {
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 520, true);
    gui::MoveWindow(mixer_record->window, 0, 0, 420, 440, true);
    // Two instruments get a mode of their own and the third keeps that of a new object, Off. Three
    // different colours are therefore on screen, and Latch is left over to be the one that must
    // not appear.
    Obj(instruments[0])[env::kAutomationModeByte] = env::kAutomationTouch;
    Obj(instruments[1])[env::kAutomationModeByte] = env::kAutomationWrite;
    Pump();
    const auto strips = MixerLayoutStrips(mixer);
    ASSERT_EQ(strips.size(), 3u);
    // The field's row: the hit test finds it between the knobs and the pan.
    tmx::Part part = tmx::kNone;
    int row = 0, field_y = -1;
    // Goes down the first strip one pixel at a time from below the filter bar. The first hit is
    // the field's upper edge, and the same y serves the clicks on the other strips, whose rows
    // stand level.
    for (int32_t y = tmx::kFilterBarHeight; y < 440 && field_y < 0; ++y)
        if (MixerHitTest(mixer, strips[0].x + 4, y, &part, &row) == 0 && part == tmx::kAutomationMode)
            field_y = y;
    ASSERT_GE(field_y, 0);
    gui::InvalidateRect(mixer_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(mixer_record->window, out + "track_mixer_mode_field.png"));
    gui::BitmapObject* img = gui::GrabWindowToBitmap(mixer_record->window);
    ASSERT_NE(img, nullptr);
    // Each strip's field in its mode's colour; no strip is in Latch.
    const auto shown = [&](int mode) {
        const uint32_t rgb = env::AutomationModeColour(mode);
        // The same colour with red and blue exchanged. A pixel may match either order, so the
        // search doesn't depend on the bitmap's byte layout.
        const uint32_t bgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
        for (int32_t y = 0; y < 440; ++y)
            for (int32_t x = 0; x < 420; ++x)
                if (const uint32_t px = gui::BitmapPixel(img, x, y) & 0xFFFFFF; px == rgb || px == bgr)
                    return true;
        return false;
    };
    EXPECT_TRUE(shown(env::kAutomationTouch));
    EXPECT_TRUE(shown(env::kAutomationWrite));
    EXPECT_TRUE(shown(env::kAutomationOff)) << "a new instrument's mode";
    EXPECT_FALSE(shown(env::kAutomationLatch));
    gui::DeleteBitmap(img);

    // A click opens the menu; the choice goes to that strip's object alone and 524 is posted.
    gui::ChoosePopupCommandForTest(uint32_t(env::kAutomationLatch + 1));
    // Set beforehand so that finding it false afterwards can only come from the click. The menu
    // choice is also given in advance, because the menu opens inside the click's handler; its
    // command number is the mode plus one.
    AutomationFolders().changed = true;
    app::Mouse().lastMousePoint = gui::Point{int32_t(strips[2].x + 4), field_y};
    app::Mouse().clickKind = 1;
    app::MainLoop().modifierState = 0;
    app::CallWindowHandler(mixer_record, app::kClick, 1);
    EXPECT_EQ(env::AutomationModeOf(Obj(instruments[2])), env::kAutomationLatch);
    EXPECT_EQ(env::AutomationModeOf(Obj(instruments[0])), env::kAutomationTouch);
    EXPECT_FALSE(AutomationFolders().changed);
    // With Shift the strips of the shown folder in the clicked one's old mode follow.
    Obj(instruments[2])[env::kAutomationModeByte] = env::kAutomationTouch;
    // At this point the modes are Touch, Write and Touch. A Shift click on the first strip that
    // chooses Off must change the first and third and leave the second in Write.
    gui::ChoosePopupCommandForTest(uint32_t(env::kAutomationOff + 1));
    app::Mouse().lastMousePoint = gui::Point{int32_t(strips[0].x + 4), field_y};
    app::MainLoop().modifierState = kModShiftKey;
    app::CallWindowHandler(mixer_record, app::kClick, 1);
    // The modifier state is shared by the whole application, so Shift is released here and doesn't
    // carry over into later clicks.
    app::MainLoop().modifierState = 0;
    EXPECT_EQ(env::AutomationModeOf(Obj(instruments[0])), env::kAutomationOff);
    EXPECT_EQ(env::AutomationModeOf(Obj(instruments[1])), env::kAutomationWrite);
    EXPECT_EQ(env::AutomationModeOf(Obj(instruments[2])), env::kAutomationOff);
}

namespace {

// An audio strip as the mixer side would draw it: a box of one colour, so that anything drawn
// over it shows.
constexpr int32_t kFakeAudioWidth = 61, kFakeAudioHeight = 360;
// Red and blue are equal, so a bitmap pixel can be compared with this value in either byte order.
constexpr uint32_t kFakeAudioRgb = 0xFF00FF;

// Adds an audio strip to the mixer without a real audio side: the hooks give it a fixed size and
// draw it as a plain box, so layout tests can measure it by its pixels.
class TrackMixerLayoutTest : public TrackMixerWindowTest {
protected:
    void SetUp() override {
        TrackMixerWindowTest::SetUp();
        // The hooks are shared beyond this test, so both sets are copied before any of them is
        // replaced, and TearDown puts them back.
        saved_window = TrackMixerWindow();
        saved_services = env::TrackMixerServices();
        // Answers for any object as track channel 0, which is enough for the mixer to accept the
        // audio object as a strip.
        env::TrackMixerServices().audio_record = [](const uint8_t*, int* type, int* channel) {
            *type = mx::kConfigTrack, *channel = 0;
            return true;
        };
        TrackMixerWindow().audio_strip_size = [](const uint8_t*, int32_t* w, int32_t* h) {
            *w = kFakeAudioWidth, *h = kFakeAudioHeight;
        };
        TrackMixerWindow().draw_audio_strip = [](int32_t x, int32_t y, const uint8_t*, int32_t) {
            app::SetForeColorRef(0x02000000u | 0xFF00FF);
            app::FillBox(x, y, kFakeAudioWidth, kFakeAudioHeight);
            return kFakeAudioHeight;
        };
        audio = Make(env::kEnvTypeAudio);
        ASSERT_GE(song::AppendFolderTracks(folder, 1, audio), 1);
        // The object and its track were made after the window opened, so the strips are rebuilt
        // here to take them in.
        env::MixerRebuildStrips(1);
    }
    void TearDown() override {
        TrackMixerWindow() = saved_window;
        env::TrackMixerServices() = saved_services;
        TrackMixerWindowTest::TearDown();
    }
    // The frame is made larger than any mixer size used here, so it doesn't cut the window off.
    // The redraw at the end matters too: the tests read scroll values right after this call.
    void Size(int32_t w, int32_t h) {
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 900, 900, true);
        gui::MoveWindow(mixer_record->window, 0, 0, w, h, true);
        Redraw();
    }
    void Redraw() {
        gui::InvalidateRect(mixer_record->window, nullptr, false);
        Pump();
    }
    // Searches the current layout on each call, as positions change with the view and the window's
    // size. Without a match it records a failure and returns an empty place, so the test runs on
    // and reports its other results.
    MixerStripPlace AudioStrip() {
        for (const MixerStripPlace& p : MixerLayoutStrips(mixer))
            if (p.object == audio) return p;
        ADD_FAILURE() << "no audio strip";
        return {};
    }
    TrackMixerWindowHooks saved_window;
    env::TrackMixerHooks saved_services;
    int32_t audio = -1;
};

} // namespace

TEST_F(TrackMixerLayoutTest, NoRowOfAStripIsDrawnOverAnotherWhateverRowsShow) {
    const struct {
        uint16_t rows;
        const char* what;
    } cases[] = {{0, "every row"},
                 {mx::kRowTrackNumber | mx::kRowTrackName, "no number, no track name"},
                 {mx::kRowVolume | mx::kRowPan, "no fader, no pan"},
                 {0x7C | mx::kRowBank | mx::kRowProgram, "no knobs, bank or program"}};
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        env::MixerView v = MixerViewOf(mixer);
        v.rows = k.rows;
        SetMixerViewOf(mixer, v);
        // Comes after the view is stored, so that the redraw lays the window out with the rows of
        // this case.
        Size(520, 640);
        const MixerRows r = MixerStripRows(mixer);
        // With no scroll range the rows stand at their unscrolled places, and the pixel checks
        // below can expect the whole audio box.
        ASSERT_EQ(view::ContentU32(mixer, view::content::kVRange), 0u) << "all rows fit";
        const int32_t body_end = r.body + r.body_height;
        // The audio strip stands on the body's bottom, the names come below it.
        EXPECT_EQ(MixerAudioStripTop(r, AudioStrip()) + kFakeAudioHeight, body_end);
        // A MIDI strip's rows top to bottom, none overlapping the next, inside the strip's rows.
        std::vector<std::pair<int32_t, int32_t>> spans;
        // Hidden rows report kMixerNoRow instead of a position and are left out, so the overlap
        // check compares only rows that are shown.
        auto add = [&](int32_t top, int32_t h) {
            if (top != kMixerNoRow) spans.push_back({top, h});
        };
        add(r.number, 11);
        add(r.icon, 11);
        add(r.bank, 11);
        add(r.program, 11);
        // n counts the knob rows shown, not i, because hidden knobs leave no gap: a shown row's
        // top is knobs plus knob_height times the number of shown rows before it.
        for (int i = 0, n = 0; i < 5; ++i)
            if (!(k.rows & mx::RowAssign(i + 1))) add(r.knobs + r.knob_height * n++, r.knob_height);
        add(r.mode, 11);
        add(r.pan, r.knob_height);
        // The fader's span includes the 4 pixels and the 11-pixel row beneath it, which together
        // end on the body's bottom.
        add(r.fader, r.fader_height + 4 + 11);
        add(r.name, 11);
        add(r.instrument, 11);
        // Comparing neighbours is enough: if each row starts no higher than the end of the one
        // before, no two rows overlap. It relies on the rows being added from top to bottom.
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].first + spans[i - 1].second, spans[i].first) << "row " << i;
        if (r.fader != kMixerNoRow) {
            EXPECT_EQ(r.fader + r.fader_height + 4 + 11, body_end) << "on the bottom";
        }
        if (r.name != kMixerNoRow) {
            EXPECT_GE(r.name, body_end);
        }
        EXPECT_LE(spans.back().first + spans.back().second, r.bottom);

        // Nothing the window draws lands on the audio strip: its box shows whole (the grab
        // holds the window's frame too, so the box is looked for).
        gui::BitmapObject* img = gui::GrabWindowToBitmap(mixer_record->window);
        ASSERT_NE(img, nullptr);
        // The scanned area is larger than the 520 by 640 window to leave room for its frame. The
        // box's first and last lines and its number of pixels are gathered in one pass.
        int32_t top = INT32_MAX, bottom = -1, shown = 0;
        for (int32_t y = 0; y < 700; ++y)
            for (int32_t x = 0; x < 560; ++x)
                if ((gui::BitmapPixel(img, x, y) & 0xFFFFFF) == kFakeAudioRgb)
                    ++shown, top = std::min(top, y), bottom = std::max(bottom, y);
        gui::DeleteBitmap(img);
        EXPECT_EQ(bottom + 1 - top, kFakeAudioHeight);
        // The height alone would miss something drawn across the middle of the box. The full
        // count, 61 * 360 = 21960, drops with a single pixel painted over.
        EXPECT_EQ(shown, kFakeAudioWidth * kFakeAudioHeight);
        // A click inside the audio strip is on its controls; on its icon row, on the strip.
        const MixerStripPlace a = AudioStrip();
        tmx::Part part = tmx::kNone;
        int row = 0;
        const int32_t ax = a.x + 10;
        EXPECT_GE(MixerHitTest(mixer, ax, MixerAudioStripTop(r, a) + 5, &part, &row), 0);
        EXPECT_EQ(part, tmx::kAudioStrip);
        EXPECT_GE(MixerHitTest(mixer, ax, r.icon + 2, &part, &row), 0);
        EXPECT_EQ(part, tmx::kBackground);
    }
    ASSERT_TRUE(gui::GrabWindowToPng(mixer_record->window, out + "track_mixer_audio_layout.png"));
}

// Two audio strips whose fader ends stand at the same height but hold different rows below it
// (a bus without the format and record buttons ends a row earlier): their faders end on one line,
// and the deeper strip stands on the body's bottom.
const uint8_t* g_short_strip = nullptr;

TEST_F(TrackMixerLayoutTest, AudioStripsOfDifferentDepthsEndTheirFadersOnOneLine) {
    // The short strip is 340 high and the other 360, with both fader ends 300 below the top. Level
    // faders thus need level tops, and the short strip ends 20 pixels above the body's bottom.
    constexpr int32_t kFaderEnd = 300, kShortHeight = kFakeAudioHeight - 20;
    const int32_t other = Make(env::kEnvTypeAudio);
    // A channel of its own (the object's channel word), so it has a strip of its own.
    platform::put_le16(Obj(other) + 142, uint16_t(platform::le16(Obj(audio) + 142) + 1));
    ASSERT_GE(song::AppendFolderTracks(folder, 1, other), 1);
    env::MixerRebuildStrips(1);
    // The size hook's lambda captures nothing, so it learns which object is the short one through
    // this global. It has to be set before Size lays the window out.
    g_short_strip = Obj(other);
    TrackMixerWindow().audio_strip_size = [](const uint8_t* o, int32_t* w, int32_t* h) {
        *w = kFakeAudioWidth, *h = o == g_short_strip ? kShortHeight : kFakeAudioHeight;
    };
    TrackMixerWindow().audio_strip_fader_end = [](const uint8_t*) { return kFaderEnd; };
    Size(520, 640);
    const MixerRows r = MixerStripRows(mixer);
    std::vector<int32_t> ends;
    // A height above 0 marks the audio strips; the three instruments' strips have none, so two
    // ends remain.
    for (const MixerStripPlace& p : MixerLayoutStrips(mixer))
        if (p.height > 0) {
            ends.push_back(MixerAudioStripTop(r, p) + kFaderEnd);
            if (p.height == kFakeAudioHeight) {
                EXPECT_EQ(MixerAudioStripTop(r, p) + p.height, r.body + r.body_height);
            }
        }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], ends[1]);
    // The pointer leads into this test's song, so it is not kept past the test.
    g_short_strip = nullptr;
}

TEST_F(TrackMixerLayoutTest, AShortWindowScrollsItsRowsAndClicksFollowTheScroll) {
    Size(420, 640);
    // Taken while the window is tall enough to show everything, so these are the unscrolled
    // positions that the scrolled ones are compared with.
    const MixerRows whole = MixerStripRows(mixer);
    Size(420, 220);
    const int32_t height = view::ContentU16(mixer, view::content::kHeight);
    const uint32_t range = view::ContentU32(mixer, view::content::kVRange);
    // The range is the part of the rows that doesn't fit: their bottom less the height of the
    // window's content.
    ASSERT_EQ(range, uint32_t(whole.bottom - height)) << "as far as the last row needs";
    const int32_t x = MixerLayoutStrips(mixer)[0].x + 4;
    // Searches the visible part of the first strip from below the filter bar and returns the first
    // y that hits the fader, or -1 when it is scrolled out of sight.
    auto volume_at = [&] {
        tmx::Part part = tmx::kNone;
        int row = 0;
        for (int32_t y = tmx::kFilterBarHeight; y < height; ++y)
            if (MixerHitTest(mixer, x, y, &part, &row) == 0 && part == tmx::kVolume) return y;
        return -1;
    };
    EXPECT_EQ(volume_at(), -1) << "the fader lies below the window";
    // A stored scroll past the range is kept inside it when drawn.
    view::SetContentU32(mixer, view::content::kVPosition, range + 500);
    Redraw();
    ASSERT_EQ(view::ContentU32(mixer, view::content::kVPosition), range);
    // MixerStripRows gives positions with the scroll already taken off, so at the end of the range
    // the last row meets the window's lower edge.
    EXPECT_EQ(MixerStripRows(mixer).bottom, height);
    // The hit test has to take off the same scroll as the drawing, or a click would land on a row
    // other than the one seen there.
    EXPECT_EQ(volume_at(), whole.fader - int32_t(range));
    // A notch of the wheel up scrolls three lines of 16 pixels back.
    gui::SendMessage(mixer_record->window, gui::WM_MOUSEWHEEL, gui::WPARAM(uint32_t(120) << 16), 0);
    // The wheel message is sent and not posted, so the position is already changed here without a
    // Pump. One notch is 120 in the upper half of the parameter, and 3 * 16 gives the 48.
    EXPECT_EQ(view::ContentU32(mixer, view::content::kVPosition), range - 48);
}
