// A song made from a MIDI file plays to an output: each instrument the import makes gets the
// default output port, a real port before the virtual Capture, never the Loopback; so does the
// metronome's click object.
#include "engine_fixture.h"

#include <unistd.h>

#include <fstream>

#include "midifunctions/smf_import.h"
#include "song/file/tempo.h"
#include "song/services.h"

using namespace enginetest;
using namespace mizar::midi;
namespace eo = mizar::environment::envobj;

namespace {

// Opens the real device list (Loopback, Capture and whatever ALSA offers) or the given fakes.
void open_ports(std::vector<platform::FakeMidiDevice> outputs) {
    platform::SetFakeMidiDevices({}, std::move(outputs));
    OpenMidiPorts();
}

} // namespace

TEST_F(EngineTest, TheDefaultOutputIsARealPortBeforeTheCaptureAndNeverTheLoopback) {
    open_ports({{"Loopback"}, {"Capture"}, {"Synth"}});
    EXPECT_EQ(DefaultMidiOutputPort(), 3);
    CloseMidiPorts();
    open_ports({{"Loopback"}, {"Capture"}});
    EXPECT_EQ(DefaultMidiOutputPort(), 2);
    CloseMidiPorts();
    open_ports({{"Loopback"}});
    EXPECT_EQ(DefaultMidiOutputPort(), 0) << "no output that would not come back as input";
    CloseMidiPorts();
    EXPECT_EQ(DefaultMidiOutputPort(), 0);
}

TEST_F(EngineTest, AnImportedFilesInstrumentsPlayToTheDefaultOutput) {
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (mizar::test::RunChild({python, "-c", "import mido"}).status != 0)
        GTEST_SKIP() << "python3-mido is missing";
    mizar::test::TempDir dir;
    const std::string path = dir.file("four.mid");
    const char* script = R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
for ch, name in enumerate(["Piano", "Bass", "Drums", "Strings"]):
    t = mido.MidiTrack(); f.tracks.append(t)
    t.append(mido.MetaMessage('track_name', name=name))
    t.append(mido.Message('note_on', channel=ch, note=60 + ch, velocity=90, time=0))
    t.append(mido.Message('note_off', channel=ch, note=60 + ch, velocity=0, time=480))
f.save(sys.argv[1])
)";
    ASSERT_EQ(mizar::test::RunChild({python, "-c", script, path}).status, 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    open_ports({{"Loopback"}, {"Capture"}});
    // The services this test installs are put back for the tests after it.
    struct Restore {
        song::SongServices saved = song::Services();
        ~Restore() { song::Services() = saved; }
    } restore;
    song::InstallTempoServices();
    auto& hook = midifunctions::SmfImportServices().new_instrument_port;
    hook = DefaultMidiOutputPort;
    song::SongArena* made = nullptr;
    ASSERT_EQ(midifunctions::ImportSongFile(&made, bytes.data(), bytes.size(), 1), 0);
    hook = nullptr;
    int instruments = 0;
    for (int channel = 0; channel < 4; ++channel) {
        song::Addr o = environment::EnvObjectOfSong(made, 64 + 4 * channel);
        ASSERT_NE(o, 0u) << channel;
        const uint8_t* p = made->ptr(o);
        EXPECT_EQ(p[eo::kType], environment::kEnvTypeInstrument);
        EXPECT_EQ(p[eo::kChannel], channel);
        EXPECT_EQ(p[eo::kPort] & 0x7F, 2) << "the Capture output, where no real port exists";
        ++instruments;
    }
    EXPECT_EQ(instruments, 4);
    // The metronome too: the click object, on the same port.
    song::Addr click = environment::EnvObjectOfSong(made, environment::kObjMidiClick);
    ASSERT_NE(click, 0u);
    EXPECT_EQ(made->ptr(click)[eo::kType], environment::kEnvTypeMidiClick);
    EXPECT_EQ(made->ptr(click)[eo::kPort] & 0x7F, 2);
}
