// Where an insert's touched parameters go: the channel's audio object as automation, or, for a
// channel without one, control changes on the song's plug-in automation output.
#include "audio/engine/playback/insert_automation.h"

#include <vector>

#include "audio/engine/insert_traffic.h"
#include "environment/mixer_parameter.h"
#include "insert_fixture.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_message.h"
#include "platform/midi/midi_ports.h"
#include "song/arena.h"
#include "song/event_texts.h"

namespace mizar::audio::inserttest {
namespace {

// One call of the mixer's record hook without its object pointer. The defaulted equality lets a
// test compare the whole list at once, so order and count are checked along with the values.
struct MixerCall {
    int number, index;
    int32_t value;
    int kind, mode;
    bool operator==(const MixerCall&) const = default;
};
std::vector<MixerCall> g_calls;

class InsertAutomation : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        g_calls.clear();
        // The hook gets the object as its first argument and drops it; the rest lands in g_calls,
        // which has to be emptied for each test because it outlives the fixture.
        environment::MixerParameters().record = [](uint8_t*, int n, int i, int32_t v, int k, int m) {
            g_calls.push_back({n, i, v, k, m});
        };
        InsertAutomationOutputOf() = InsertAutomationOutput{};
        OpenDriver("out.wav");
        NewSong();
    }
    // The records go before the base fixture is torn down, because unhooking them still writes to
    // their channels. List head and next are cleared first, and release() gives up ownership so
    // that the unique_ptr does not delete the record a second time.
    void TearDown() override {
        for (auto& r : made) {
            r->channel->insert_lists[0] = nullptr;
            r->next = nullptr;
            InsertRecordFree(r.release());
        }
        environment::MixerParameters() = environment::MixerParameterHooks{};
        InsertAutomationOutputOf() = InsertAutomationOutput{};
        InsertFixture::TearDown();
    }
    // Builds a record by hand, with one parameter for each entry of steps, and puts it at the head
    // of the channel's first insert list in place of what was there. The returned pointer stays
    // good when made grows, since only the unique_ptrs move.
    InsertRecord* Make(AudioChannelState* channel, int number, std::vector<uint32_t> steps) {
        auto r = std::make_unique<InsertRecord>();
        r->channel = channel;
        r->number = int16_t(number);
        r->param_count = int32_t(steps.size());
        for (uint32_t s : steps)
            r->params.push_back(InsertParam{0, s, 0, 0});
        channel->insert_lists[0] = r.get();
        made.push_back(std::move(r));
        return made.back().get();
    }
    std::vector<std::unique_ptr<InsertRecord>> made;
};

TEST_F(InsertAutomation, AChannelWithAnAudioObjectRecordsThroughTheMixer) {
    InsertRecord* r = Make(InputState(), 2, {100, 1000});
    uint8_t* object = config::ChannelAudioObject(InputState());
    ASSERT_NE(object, nullptr);
    // Cleared so that the automation bit tested at the end can only come from the recording.
    object[138] = 0;
    InsertRecordAutomation(r, 0, 50, kTouchBegin);
    InsertRecordAutomation(r, 1, 500, kTouchChange);
    InsertRecordAutomation(r, 1, 500, kTouchEnd);
    // Up to 127 steps the 7-bit value is the top byte; above it a fraction of full scale.
    const int32_t fine = int32_t(500 * (0x7f000000 / 1000));
    // For 500 of 1000 steps the division comes first: 0x7f000000 / 1000 is 2130706, times 500
    // gives 1065353000.
    EXPECT_EQ(g_calls, (std::vector<MixerCall>{{83, 0, 50 << 24, 2, kTouchBegin},
                                               {83, 1, fine, 2, kTouchChange},
                                               {83, 1, fine, 2, kTouchEnd}}));
    EXPECT_TRUE(object[138] & environment::kObjectHasAutomation);
}

TEST_F(InsertAutomation, WithoutAnAudioObjectTouchesGoOutAsControlChangesBelow128) {
    // Input 2 has no audio object; the automation output is an instrument cabled to Input 1's.
    AudioChannelState* second = AudioDriverChannelState(slot, config::kTypeInput, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(config::ChannelAudioObject(second), nullptr);
    // Twelve parameters keep index 9 in range, so its refusal below comes from the controller
    // number. With 127 steps a value goes out unchanged, as 77 does.
    InsertRecord* r = Make(second, 0, std::vector<uint32_t>(12, 127));
    r->params[3].steps = 1000;
    // Parameter n uses controller 120 + n: 3 gives 123, 5 gives 125, and 9 gives 129, past the
    // 7-bit limit.
    r->controller1 = 120;
    const int32_t audio = song::EnvObjectIndexOf(song->addr(config::ChannelAudioObject(InputState())));
    ASSERT_GT(audio, 0);
    const song::Addr instrument = environment::EnvCreateObject(0, audio, -1, 0);
    ASSERT_NE(instrument, 0u);

    uint8_t cc[3];
    EXPECT_FALSE(InsertAutomationControlChange(r, 9, 5, cc)) << "controller 129";
    ASSERT_TRUE(InsertAutomationControlChange(r, 3, 500, cc));
    // 500 * 127 / 1000 is 63.5, cut to 63.
    EXPECT_EQ(std::vector<uint8_t>(cc, cc + 3), (std::vector<uint8_t>{0xB1, 123, 63})) << "500 of 1000 steps";

    midi::OpenMidiPorts();
    // Empties the capture so that earlier messages are not counted.
    platform::MidiCaptureTake();
    InsertAutomationOutputOf() = {song::ReadU32(song, instrument),
                                  midi::kTargetPort | 2 | midi::kTargetImmediate};
    // Sent ahead of the valid change, so a message for it would show up in the list compared
    // below.
    InsertRecordAutomation(r, 9, 5, kTouchChange);
    InsertRecordAutomation(r, 5, 77, kTouchChange);
    std::vector<std::vector<uint8_t>> got;
    // Delivery may lag behind the call, so this polls for about a second at most and stops at the
    // first control change.
    for (int i = 0; i < 500 && got.empty(); ++i) {
        for (auto& m : platform::MidiCaptureTake())
            if ((m.bytes[0] & 0xF0) == 0xB0) got.push_back(m.bytes);
        if (got.empty()) platform::SleepMilliseconds(2);
    }
    midi::CloseMidiPorts();
    EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{0xB1, 125, 77}}));
    EXPECT_TRUE(g_calls.empty());

    // Switched off, nothing goes out.
    InsertAutomationOutputOf() = InsertAutomationOutput{};
    InsertRecordAutomation(r, 5, 78, kTouchChange);
    EXPECT_TRUE(platform::MidiCaptureTake().empty());
}

} // namespace
} // namespace mizar::audio::inserttest
