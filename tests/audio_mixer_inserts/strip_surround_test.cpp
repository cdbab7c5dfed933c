// A channel panned to surround: the strip's small panner and its drags, and the angle and
// diversity reaching the driver state and the running engine as whole sets of speaker gains,
// heard through the outputs of a "Wave File" device.
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/lane_mixing.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/surround.h"
#include "audio/mixer/windows/channel_strip.h"
#include "insert_fixture.h"

namespace mizar::audio::inserttest {
namespace {

class StripSurround : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        OpenDriver("surround.wav");
        ASSERT_EQ(driver->SetInputRoute(0, -1, -1), 0);
        NewSong();
    }
    static void Set(int controller, int value) {
        AudioFaderEventApply(AudioDriverSlotByFamily(kFamily), Block(), Input(), controller, value);
    }
};

// A drag as the environment would report it: the pointer positions in turn, then the release.
struct Drag {
    std::vector<StripPointer> steps;
    size_t at = 0;
    static bool Next(void* context, StripPointer* p) {
        auto* d = static_cast<Drag*>(context);
        if (d->at >= d->steps.size()) return false;
        *p = d->steps[d->at++];
        return true;
    }
};

class StripPanner : public StripSurround {
protected:
    void SetUp() override {
        StripSurround::SetUp();
        object = AudioObjectOn(Input());
        uint8_t* ch = Input();
        platform::put_le32(ch + chn::kFlags, le32(ch + chn::kFlags) | 0x2f000u); // the level part
        put_le16(song->ptr(song::EnvObjectByNumber(object)) + environment::envobj::kWidth, 61);
        put_le16(ch + chn::kOutput, uint16_t(-2));
        ch[config::srd::kFormat] = 6; // 5.1
        for (const StripBox& b : StripComputeLayout(song->ptr(song::EnvObjectByNumber(object))).boxes)
            if (b.part == StripPart::kSurroundPan) box = b;
        ASSERT_EQ(box.part, StripPart::kSurroundPan);
        cx = box.x + 17, cy = box.y + 17;
    }
    // A press at the panner's centre moved by (dx, dy), then the drag's further steps.
    StripClickResult Press(int dx, int dy, bool ctrl, bool alt, std::vector<StripPointer> steps) {
        Drag drag;
        drag.steps = std::move(steps);
        StripClickInput in;
        in.x = cx + dx, in.y = cy + dy;
        in.ctrl = ctrl, in.alt = alt;
        in.track_pointer = Drag::Next;
        in.track_context = &drag;
        return StripClick(object, in);
    }
    // Held in place long enough to start a drag, then at each of `points`.
    std::vector<StripPointer> Held(std::vector<StripPointer> points, int dx, int dy) const {
        std::vector<StripPointer> v(8, StripPointer{cx + dx, cy + dy, false, false});
        for (StripPointer p : points) {
            p.x += cx, p.y += cy;
            v.push_back(p);
        }
        return v;
    }
    static int Angle() { return Input()[config::srd::kAngle]; }
    static int Diversity() { return Input()[config::srd::kDiversity]; }
    int32_t object = -1;
    StripBox box;
    int cx = 0, cy = 0;
};

TEST_F(StripPanner, TheStripShowsThePannerInsteadOfThePanKnobWhileTheOutputIsSurround) {
    const uint8_t* o = song->ptr(song::EnvObjectByNumber(object));
    bool knob = false;
    for (const StripBox& b : StripComputeLayout(o).boxes)
        knob = knob || b.part == StripPart::kPan;
    EXPECT_FALSE(knob);
    put_le16(Input() + chn::kOutput, 0);
    for (const StripBox& b : StripComputeLayout(o).boxes) {
        EXPECT_NE(b.part, StripPart::kSurroundPan);
        knob = knob || b.part == StripPart::kPan;
    }
    EXPECT_TRUE(knob);
}

TEST_F(StripPanner, AHeldDragSetsAngleAndDiversityAltKeepsTheDiversityCtrlCentres) {
    // A short press changes nothing.
    EXPECT_EQ(Press(12, 0, false, false, {}), StripClickResult::kNothing);
    EXPECT_EQ(Angle(), 0);
    EXPECT_EQ(Diversity(), 0);
    // Held at 12 pixels right: full diversity, angle 32 (90 degrees); the gains follow.
    EXPECT_EQ(Press(12, 0, false, false, Held({}, 12, 0)), StripClickResult::kValueChanged);
    EXPECT_EQ(Angle(), 32);
    EXPECT_EQ(Diversity(), 127);
    EXPECT_NEAR(InputState()->speaker_gains[config::kSpeakerFrontRight], 0.5, 1e-4);
    EXPECT_NEAR(InputState()->speaker_gains[config::kSpeakerSurroundRight], 0.866, 1e-3);
    // Dragged past the edge: the radius stops at 12. With Alt only the angle moves.
    Press(0, 15, false, false, Held({{0, 30, false, false}, {-6, 0, false, true}}, 0, 15));
    EXPECT_EQ(Angle(), 96); // left
    EXPECT_EQ(Diversity(), 127);
    Press(0, 6, false, false, Held({}, 0, 6));
    EXPECT_EQ(Angle(), 64);
    EXPECT_EQ(Diversity(), 63);
    // Ctrl goes back to the centre at once, without the hold.
    EXPECT_EQ(Press(5, 5, true, false, {}), StripClickResult::kValueChanged);
    EXPECT_EQ(Angle(), 0);
    EXPECT_EQ(Diversity(), 0);
}

TEST_F(StripSurround, AngleAndDiversityChangesRecomputeTheGainsHeardAtTheOutputs) {
    MixChannel* c = driver->mix.Input(0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(driver->SetChannelMode(kKindInput, 0, 1), 0);
    Input()[config::srd::kFormat] = 0; // Stereo
    Set(26, 127);
    Set(25, 5);
    const float* g = InputState()->speaker_gains;
    EXPECT_NEAR(g[0], 0.4067, 1e-4);
    EXPECT_NEAR(g[1], 0.9135, 1e-4);
    ASSERT_NE(c->panner.load(), nullptr);
    EXPECT_EQ(c->panner.load()->gain[1], g[1]);
    // The Input's level at 0 dB.
    InputState()->update = AudioInputLevelUpdate;
    Input()[chn::kVolume] = 90;
    AudioConfigPushFamily(kFamily, true);
    // Outputs ignore the surround values.
    uint8_t* output = AudioConfigFind(Block(), nullptr, config::kTypeOutput, 0);
    ASSERT_NE(output, nullptr);
    output[config::srd::kAngle] = 3;
    EXPECT_EQ(config::AudioFaderApplyToRecord(Block(), output, 25, 40, 0), 0u);
    EXPECT_EQ(output[config::srd::kAngle], 3);
    const double left = g[0], right = g[1];

    AsioDriver& d = *driver;
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    const int64_t until = d.blocks_run.load() + 30;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    CloseDriver();
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(dir.file("surround.wav"), &w, &error)) << error;
    ASSERT_EQ(w.samples.size(), 2u);
    EXPECT_GE(MatchedBlocks(w.samples[0], GainFromRaw(90) * left), 20);
    EXPECT_GE(MatchedBlocks(w.samples[1], GainFromRaw(90) * right), 20);
}

} // namespace
} // namespace mizar::audio::inserttest
