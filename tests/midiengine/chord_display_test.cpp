// The chord held at the inputs, read from the monitor ring the engine fills: keys parsed from an
// input port or sent through the Loopback port, and the engine's playback reset.
#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "midiengine/chord_display.h"
#include "midiengine/playback.h"
#include "midifunctions/chord_recognizer.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

uint32_t g_ms = 0;
uint32_t fake_ms() {
    return g_ms;
}

class ChordDisplayTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        mizar::midifunctions::DestroyChordAnalyser();
        SetChordClock(fake_ms);
    }
    void TearDown() override {
        SetChordClock(nullptr);
        mizar::midifunctions::DestroyChordAnalyser();
        EngineTest::TearDown();
    }
    // Keys struck on the first input port at the fake time, drained as an engine tick would.
    std::string Strike(std::initializer_list<uint8_t> bytes, uint32_t at_ms) {
        for (uint8_t b : bytes)
            MidiInByte(b);
        DrainMidiInput();
        g_ms = at_ms;
        return RecognisedChordText();
    }
};

} // namespace

TEST_F(ChordDisplayTest, KeysFromAnInputPortAndTheEnginesReset) {
    EXPECT_STREQ(RecognisedChordText(), "");
    EXPECT_EQ(Strike({0x90, 60, 100}, 1000), "");
    EXPECT_EQ(Strike({0x90, 67, 100}, 1030), "C 5 ");
    EXPECT_EQ(Strike({0x80, 67, 0}, 1500), "");
    EXPECT_EQ(Strike({0x90, 67, 100}, 1700), "") << "struck 200 ms after the note before";
    EXPECT_EQ(Strike({0xB0, 64, 127, 0x90, 64, 100, 0x80, 64, 0}, 1710), "C  ");
    // The dialogs' reader of the monitor ring still sees every event.
    uint8_t unit[6];
    int first_reader = 0;
    while (InputMonitorTake(1, unit))
        ++first_reader;
    EXPECT_EQ(first_reader, 7);

    ResetPlayback(0);
    EXPECT_EQ(Strike({}, 1800), "");
    EXPECT_EQ(Strike({0x80, 60, 0}, 1810), "") << "the pedal went with the reset";
    EXPECT_EQ(Strike({0x90, 57, 100, 0x90, 60, 100, 0x90, 64, 100}, 1900), "A m ");
}

TEST_F(ChordDisplayTest, KeysSentThroughTheLoopbackPort) {
    SetChordClock(nullptr);
    OpenMidiPorts();
    ASSERT_TRUE(RealtimeTimerRunning());
    const uint8_t chord[] = {0x90, 57, 100, 0x90, 60, 100, 0x90, 64, 100};
    platform::MidiLoopbackInject(chord, sizeof chord);
    std::string text;
    for (int i = 0; i < 500 && text != "A m "; ++i) {
        text = RecognisedChordText();
        if (text != "A m ") std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(text, "A m ");
}
