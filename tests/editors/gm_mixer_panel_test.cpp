// The GM Mixer's cells send through the object: what leaves on the Capture port.
#include "arrange_fixture.h"

#include "editors/gm_mixer_panel.h"
#include "editors/send_events.h"
#include "environment/env_cables.h"
#include "environment/gm_mixer.h"
#include "midiengine/job_queue.h"
#include "midiengine/playback.h"
#include "midiengine/realtime_thread.h"
#include "platform/core/clock.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;
using Bytes = std::vector<uint8_t>;

namespace {

// Port value given to the instrument, which makes its output appear where MidiCaptureTake collects
// it.
constexpr int kCaptureOut = 2;

// Builds the path that the tests observe: a mixer object cabled into an instrument, whose output
// goes to the Capture port. Sends become engine jobs, so a test sees them only after Taken has run
// those jobs.
class GmMixerPanelTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        app::AlertTestAnswers({});
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        inst_ = Make(env::kEnvTypeInstrument);
        mixer_ = Make(env::kEnvTypeGmMixer);
        uint8_t* i = Obj(inst_);
        i[env::envobj::kChannel] = 0xFF; // keeps each message's channel
        i[env::envobj::kPort] = kCaptureOut;
        ASSERT_NE(env::EnvInsertCables(mixer_, 1, int16_t(inst_)), 0u);
        song::SetEngineSongPointers(song);
        midi::StopRealtimeTimer();
        ResetSendEvents();
        // The engine's thread takes the sends: each waits for it, as from the window.
        midi::OpenMidiPorts();
        // The feed is installed only if no play job is hooked up yet, so repeated set-ups do not
        // install it again.
        if (!midi::MultitaskJobHooks().play_job) midi::InstallPlaybackFeed();
        midi::ScheduledJobsDirectOn();
        // The reset has to come first, since it would wipe the pause hook set next. The empty hook
        // adds no delay between messages.
        GmMixerSending() = {};
        GmMixerSending().pause = [] {};
        // Discards whatever was captured during set-up, so the first Taken in a test returns only
        // that test's own messages.
        platform::MidiCaptureTake();
    }
    void TearDown() override {
        midi::ScheduledJobsDirectOff();
        GmMixerSending() = {};
        ArrangeTest::TearDown();
    }
    int32_t Make(int type) {
        const song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        return int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    }
    uint8_t* Obj(int32_t n) { return song->ptr(song::EnvObjectByNumber(n)); }
    // What reached the Capture port so far, waiting a little for the engine's jobs.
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
    int32_t inst_ = -1, mixer_ = -1;
};

} // namespace

TEST_F(GmMixerPanelTest, PortamentoTimeSwitchesPortamentoOnlyWhenItsStateChanges) {
    uint8_t* r = GmMixerRecordOf(mixer_);
    ASSERT_NE(r, nullptr);
    r[env::gm::RowNumberByte(2)] = 5; // row 3 on portamento time
    ASSERT_EQ(GmMixerSetChannelCell(mixer_, 0, 0xB0, 5, 0), 0);
    // Controller 65 switches portamento and controller 5 sets its time. Time 0 means off, so the
    // switch goes out as 0, ahead of the time.
    EXPECT_EQ(Taken(2), (std::vector<Bytes>{{0xB0, 65, 0}, {0xB0, 5, 0}}));
    ASSERT_EQ(GmMixerSetChannelCell(mixer_, 0, 0xB0, 5, 0), 0);
    // Portamento is still off, so only the time is sent. A value of 30 next turns it on and brings
    // the switch back as 127.
    EXPECT_EQ(Taken(1), (std::vector<Bytes>{{0xB0, 5, 0}}));
    ASSERT_EQ(GmMixerSetChannelCell(mixer_, 0, 0xB0, 5, 30), 0);
    EXPECT_EQ(Taken(2), (std::vector<Bytes>{{0xB0, 65, 127}, {0xB0, 5, 30}}));
    // Another controller in between forgets the switch.
    ASSERT_EQ(GmMixerSetChannelCell(mixer_, 0, 0xB0, 7, 90), 0);
    ASSERT_EQ(GmMixerSetChannelCell(mixer_, 0, 0xB0, 5, 40), 0);
    // Portamento was already on, yet the switch is repeated because the volume message came in
    // between.
    EXPECT_EQ(Taken(3), (std::vector<Bytes>{{0xB0, 7, 90}, {0xB0, 65, 127}, {0xB0, 5, 40}}));
    EXPECT_EQ(GmMixerRecordOf(mixer_)[env::gm::kVolume], 90);
}

TEST_F(GmMixerPanelTest, BanksGoWithTheProgramAndExtendedRowsAsTheirSeries) {
    uint8_t* r = GmMixerRecordOf(mixer_);
    r[env::gm::kProgram + 3] = 19;
    // Banks take two bytes per channel: for channel 3 that is offset 6 for controller 0 and offset
    // 7, set here, for controller 32.
    r[env::gm::kBank + 2 * 3 + 1] = 2;
    ASSERT_EQ(GmMixerSetChannelCell(mixer_, 3, 0xB0, 0, 8), 0);
    // Changing one half of the bank sends both halves and then the program, since a bank select
    // takes effect with the program change after it.
    EXPECT_EQ(Taken(3), (std::vector<Bytes>{{0xB3, 0, 8}, {0xB3, 32, 2}, {0xC3, 19}}));
    r = GmMixerRecordOf(mixer_);
    r[env::gm::RowNumberByte(1)] = 125; // row 2 on vibrato depth
    ASSERT_EQ(GmMixerSetChannelCell(mixer_, 1, 0xB0, 125, 64), 0);
    // 125 is no controller to send as such. The parameter number goes out first on 98 and 99, then
    // the data on 38 and 6, with the cell's value 64 in the last message.
    EXPECT_EQ(Taken(4), (std::vector<Bytes>{{0xB1, 98, 9}, {0xB1, 99, 1}, {0xB1, 38, 0}, {0xB1, 6, 64}}));
}

TEST_F(GmMixerPanelTest, GlobalFieldsSendTheModesSysExAndNothingInGm) {
    ASSERT_EQ(GmMixerSendSysEx(mixer_, env::gm::kMode, env::gm::kGs), 0);
    // The byte before F7 is a checksum over address and data: 40 + 00 + 7F + 00 is BF, whose low
    // seven bits are 63, and 128 - 63 is 65, or 41 in hex.
    EXPECT_EQ(Taken(1),
              (std::vector<Bytes>{{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}}));
    // A status of 0xF0 marks a global field instead of a channel cell, so this takes the SysEx
    // route. The checksum follows the new data: 40 + 01 + 38 + 02 is 7B, which leaves 05.
    ASSERT_EQ(GmMixerValueChanged(mixer_, 0xF0, env::gm::kChorusType, 2), 0);
    EXPECT_EQ(Taken(1),
              (std::vector<Bytes>{{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 0x02, 0x05, 0xF7}}));
    ASSERT_EQ(GmMixerSendSysEx(mixer_, env::gm::kMode, env::gm::kXg), 0);
    // The XG messages have no checksum, and the reverb type below fills two data bytes.
    EXPECT_EQ(Taken(1), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}}));
    ASSERT_EQ(GmMixerSendSysEx(mixer_, env::gm::kReverbType, 2), 0);
    EXPECT_EQ(Taken(1), (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x01, 0xF7}}));
    // Switching to GM sends nothing itself either, so the check below covers all three calls.
    ASSERT_EQ(GmMixerSendSysEx(mixer_, env::gm::kMode, env::gm::kGm), 0);
    ASSERT_EQ(GmMixerSendSysEx(mixer_, env::gm::kReverbType, 3), 0);
    ASSERT_EQ(GmMixerSendSysEx(mixer_, env::gm::kChorusType, 1), 0);
    EXPECT_TRUE(Taken(0).empty());
    EXPECT_EQ(GmMixerRecordOf(mixer_)[env::gm::kReverbType], 3) << "the record keeps the choice";
}

TEST_F(GmMixerPanelTest, TheResetAsksAndCancelSendsNothing) {
    uint8_t* r = GmMixerRecordOf(mixer_);
    r[env::gm::kVolume + 5] = 20;
    // Answers count the buttons from 1, so 1 is Cancel and 2 is OK. Cancel must leave both the
    // port and the stored volume of 20 alone.
    app::AlertTestAnswers({1});
    EXPECT_EQ(GmMixerResetButton(mixer_), 1);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines, (std::vector<std::string>{"Reset Mixer?"}));
    EXPECT_EQ(app::AlertTestLog()[0].buttons, (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_TRUE(Taken(0).empty());
    EXPECT_EQ(GmMixerRecordOf(mixer_)[env::gm::kVolume + 5], 20);

    app::AlertTestAnswers({2});
    EXPECT_EQ(GmMixerResetButton(mixer_), 0);
    // Six messages for each of 16 channels plus one closing SysEx make 97.
    const auto got = Taken(16 * 6 + 1);
    ASSERT_EQ(got.size(), 16u * 6 + 1);
    EXPECT_EQ(got[0], (Bytes{0xB0, 10, 64}));
    EXPECT_EQ(got[1], (Bytes{0xB0, 7, 100}));
    EXPECT_EQ(got[2], (Bytes{0xC0, 0}));
    EXPECT_EQ(got[5], (Bytes{0xB0, 74, 64}));
    // Messages are grouped by channel, so index 91 is the second message of the last channel, its
    // volume.
    EXPECT_EQ(got[6 * 15 + 1], (Bytes{0xBF, 7, 100}));
    // The mode's SysEx follows all the channel messages, with the same bytes that choosing GS
    // sends.
    EXPECT_EQ(got.back(), (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
    EXPECT_EQ(GmMixerRecordOf(mixer_)[env::gm::kVolume + 5], 100);
}
