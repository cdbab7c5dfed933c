// Notes played by hand to the selected track's instrument: a note-on at the keyboard's velocity
// and its end with velocity 0, as the capture port receives them.
#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "midiengine/multitask.h"
#include "midiengine/note_play.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/routing.h"
#include "song/sequence.h"

using namespace enginetest;
using namespace mizar::midi;
namespace sg = mizar::song;

namespace {

constexpr int kCaptureOut = 2;

class NotePlayTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetMultitaskQueue();
        InstallPlaybackFeed();
    }
    void TearDown() override {
        ResetPlaybackFeed();
        ResetMultitaskQueue();
        EngineTest::TearDown();
    }
    // The notes of `key` the Capture port hears: other programs playing into the same ports under
    // a parallel run are left out.
    static std::vector<mizar::platform::CapturedMessage> Capture(size_t count, uint8_t key) {
        std::vector<mizar::platform::CapturedMessage> all;
        for (int i = 0; i < 500 && all.size() < count; ++i) {
            RunMultitaskJobs();
            for (auto& m : mizar::platform::MidiCaptureTake())
                if (m.bytes.size() == 3 && (m.bytes[0] & 0xE0) == 0x80 && m.bytes[1] == key) all.push_back(m);
            if (all.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return all;
    }
};

TEST_F(NotePlayTest, AKeyGoesToTheSelectedTracksInstrumentAndVelocityZeroEndsIt) {
    OpenMidiPorts();
    mizar::platform::MidiCaptureTake();
    const int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    const int32_t instrument = Make(mizar::environment::kEnvTypeInstrument);
    Obj(instrument)[142] = 0xFF; // the channel as played
    Obj(instrument)[143] = uint8_t(kCaptureOut);
    mizar::platform::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 1) + sg::trk::kObject),
                              uint16_t(instrument));
    sg::SetHeaderU16(s, sg::hdr::kCurrentFolder, uint16_t(root));
    sg::SetHeaderU16(s, sg::hdr::kCurrentTrack, 1);

    constexpr uint8_t kKey = 83; // a key the other tests of the Capture port do not play
    EXPECT_EQ(PlayNoteOnSelectedTrack(0, kKey, 127), 1);
    EXPECT_EQ(PlayNoteOnSelectedTrack(0, kKey, 0), 1);
    const auto got = Capture(2, kKey);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, kKey, 127}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x90, kKey, 0}));

    sg::SetHeaderU16(s, sg::hdr::kCurrentTrack, 0);
    EXPECT_LE(PlayNoteOnSelectedTrack(0, 60, 127), 0);
}

} // namespace
