// A channel panned to surround: the strip's small panner and its drags, and the angle and
// diversity reaching the driver state and the running engine as whole sets of speaker gains,
// heard through the outputs of a "Wave File" device.
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/lane_mixing.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/surround.h"
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/surround_pan_window.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"

namespace mizar::audio::inserttest {
namespace {

// Drives the surround values of one input channel and checks the record's bytes, the driver
// state's speaker gains and, in the last test, the samples written to a wave file. The values
// arrive by three routes: controller events, presses and drags on the strip, and drags in the pan
// window. The fixtures build on each other, so each SetUp calls its base first: driver and song,
// then a 5.1 strip with its panner located, then the GUI and further surround strips. Angles run
// clockwise in 128 steps a circle from 0 at the front, and diversity runs from 0 at the centre to
// 127 at full reach.
class StripSurround : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        OpenDriver("surround.wav");
        ASSERT_EQ(driver->SetInputRoute(0, -1, -1), 0);
        NewSong();
    }
    // Takes the controller route, past strip and window: controller 25 carries the angle and 26
    // the diversity.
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
        // Running out of steps is the release, so an empty list is a press let go at once.
        if (d->at >= d->steps.size()) return false;
        *p = d->steps[d->at++];
        return true;
    }
};

class StripPanner : public StripSurround {
protected:
    // The record and the object are prepared before the layout is computed, because the panner has
    // a box only while the output is surround.
    void SetUp() override {
        StripSurround::SetUp();
        object = AudioObjectOn(Input());
        uint8_t* ch = Input();
        platform::put_le32(ch + chn::kFlags, le32(ch + chn::kFlags) | 0x2f000u); // the level part
        put_le16(song->ptr(song::EnvObjectByNumber(object)) + environment::envobj::kWidth, 61);
        // -2 is the surround output; the cast stores it as 0xFFFE, and readers cast back to
        // int16_t to see the sign.
        put_le16(ch + chn::kOutput, uint16_t(-2));
        ch[config::srd::kFormat] = 6; // 5.1
        for (const StripBox& b : StripComputeLayout(song->ptr(song::EnvObjectByNumber(object))).boxes)
            if (b.part == StripPart::kSurroundPan) box = b;
        // If no panner box was found the test stops here, and gtest does not run the test body, so
        // no press is aimed from an unset box.
        ASSERT_EQ(box.part, StripPart::kSurroundPan);
        cx = box.x + 17, cy = box.y + 17;
    }
    // A press at the panner's centre moved by (dx, dy), then the drag's further steps.
    StripClickResult Press(int dx, int dy, bool ctrl, bool alt, std::vector<StripPointer> steps) {
        // The drag lives in this call's frame and is reached through an untyped pointer, so the
        // callback may use it only while StripClick runs.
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
        // Eight reports at the press point stand for the hold. The points that follow are offsets
        // from the panner's centre, not from the press; with none, the drag still takes its value
        // from the press point.
        std::vector<StripPointer> v(8, StripPointer{cx + dx, cy + dy, false, false});
        for (StripPointer p : points) {
            p.x += cx, p.y += cy;
            v.push_back(p);
        }
        return v;
    }
    // Input() is asked for again at each read instead of keeping a pointer, since the song's
    // records can move when an object is created.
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
    // An ordinary output swaps the two controls. The flag is still false from the first loop, so
    // only a pan knob in the new layout can set it.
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
    // The pair keeps constant power: 0.5 squared plus 0.866 squared is 1. At 90 degrees the sound
    // lies between these two speakers, nearer the surround one.
    EXPECT_NEAR(InputState()->speaker_gains[config::kSpeakerFrontRight], 0.5, 1e-4);
    EXPECT_NEAR(InputState()->speaker_gains[config::kSpeakerSurroundRight], 0.866, 1e-3);
    // Dragged past the edge: the radius stops at 12. With Alt only the angle moves.
    Press(0, 15, false, false, Held({{0, 30, false, false}, {-6, 0, false, true}}, 0, 15));
    // The Alt step at (-6, 0) turns the angle to the left. Its radius of 6 would give diversity
    // 63, but the 127 from the step before, cut from 30 pixels to 12, stays.
    EXPECT_EQ(Angle(), 96); // left
    EXPECT_EQ(Diversity(), 127);
    Press(0, 6, false, false, Held({}, 0, 6));
    EXPECT_EQ(Angle(), 64);
    // Half the reach, cut to a whole number: 6 x 127 / 12 = 63.5, so 63. Screen y grows downwards,
    // which makes a point below the centre angle 64.
    EXPECT_EQ(Diversity(), 63);
    // Ctrl goes back to the centre at once, without the hold.
    EXPECT_EQ(Press(5, 5, true, false, {}), StripClickResult::kValueChanged);
    EXPECT_EQ(Angle(), 0);
    EXPECT_EQ(Diversity(), 0);
}

// Checks the window's arithmetic without song, driver or GUI. The reach here is 48 pixels, against
// 12 on the strip's small panner.
TEST(SurroundPanArea, ARoundFollowsThePointerAltKeepsTheDiversityCtrlCentresTheRightButtonHoldsTheAxis) {
    struct {
        const char* what;
        int dx, dy;
        bool ctrl, alt, right;
        int start_diversity, angle;
        int diversity_after, angle_after;
    } cases[] = {
        {"right at full reach", 48, 0, false, false, false, 10, 0, 127, 32},
        {"beyond the reach the radius stops", 0, 60, false, false, false, 10, 0, 127, 64},
        {"alt: only the angle", -24, 0, false, true, false, 90, 5, 90, 96},
        {"ctrl alone: the centre", 30, 30, true, false, false, 90, 40, 0, 0},
        {"ctrl with alt is no centring", -24, 0, true, true, false, 90, 5, 90, 96},
        {"right button on the axis's side", 24, 0, false, false, true, 100, 32, 63, 32},
        {"right button across the centre", -30, 0, false, false, true, 100, 32, 79, 96},
    };
    // With the right button the distance along the axis sets the diversity: 24 x 127 / 48 = 63.5
    // gives 63, and 30 x 127 / 48 = 79.4 gives 79. Crossing the centre adds half a circle to the
    // angle, 32 + 64 = 96. The start values differ from the expected ones wherever a change is
    // due.
    for (const auto& k : cases) {
        const PanValues v =
            SurroundPanAreaRound(k.dx, k.dy, k.ctrl, k.alt, k.right, k.start_diversity, k.angle);
        EXPECT_EQ(v.diversity, k.diversity_after) << k.what;
        EXPECT_EQ(v.angle, k.angle_after) << k.what;
    }
    EXPECT_TRUE(SurroundPanAreaPressStarts(67, 0));
    EXPECT_FALSE(SurroundPanAreaPressStarts(68, 0));
    // Each coordinate is well under 67, yet the press is refused: the distance counts, and it is
    // about 67.9 here. A press may therefore start outside the 48-pixel reach, but not much
    // further out.
    EXPECT_FALSE(SurroundPanAreaPressStarts(-48, -48));
}

class PanWindow : public StripPanner {
protected:
    void SetUp() override {
        StripPanner::SetUp();
        // The arguments are static so that they outlast SetUp should the GUI library keep the
        // pointers.
        static char arg0[] = "audio_mixer_insert_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    // Undoes the set-up in reverse: the window first, then the song and driver beneath it.
    void TearDown() override {
        SurroundOpenPanWindow(-1);
        StripPanner::TearDown();
    }
    // An audio object on the `nth` channel record after the Input's that can be panned,
    // panned to surround in `format`.
    int32_t SurroundObject(int nth, int format) {
        for (int k = 0; k < 64; ++k) {
            const uint8_t* r = AudioConfigRecordAtSlot(Block(), k);
            if (!r || r == Input()) continue;
            // The stereo bit is masked off, so mono and stereo channels of the three types both
            // qualify.
            const int type = int16_t(le16(r + config::rec::kType)) & ~config::kStereo;
            if (type != config::kTypeTrack && type != config::kTypeInput && type != config::kTypeAux)
                continue;
            // Counts down over the qualifying channels only: nth 0 takes the first and nth 1
            // passes over one, so two calls with different nth give two strips.
            if (nth-- > 0) continue;
            // A new object moves the song's records: each is found again through its object.
            song::Addr s = environment::EnvCreateObject(17, -1, -1, 0);
            uint8_t* o = song->ptr(song::ReadU32(song, s));
            o[147] = kFamily;
            put_le16(o + 142, uint16_t(k + 1));
            // An object's number is its distance from the start of the environment table. Unlike a
            // pointer it stays usable after later creations, which is why the tests hold numbers.
            const int32_t n = int32_t(s - song::TableStart(song, song::kTableEnvironment));
            put_le16(RecordOf(n) + chn::kOutput, uint16_t(-2));
            RecordOf(n)[config::srd::kFormat] = uint8_t(format);
            return n;
        }
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and -1 handed to the caller.
        ADD_FAILURE() << "no channel to pan";
        return -1;
    }
    uint8_t* RecordOf(int32_t n) const {
        return AudioConfigRecordOfObject(song->ptr(song::EnvObjectByNumber(n)));
    }
    int FormatOf(int32_t n) const { return RecordOf(n)[config::srd::kFormat]; }
    void Select(int32_t n) { song->ptr(song::EnvObjectByNumber(n))[environment::envobj::kState] = 1; }
};

TEST_F(PanWindow, OpensTitledWithTheChannelAndItsDragsSetAngleAndDiversity) {
    SurroundOpenPanWindow(object);
    ASSERT_TRUE(SurroundPanWindowIsOpen());
    // rfind with start 0 can match only at the very beginning, so this is a prefix test; the size
    // check below then demands some text after it.
    EXPECT_EQ(SurroundPanWindowTitle().rfind("Pan ", 0), 0u) << SurroundPanWindowTitle();
    EXPECT_GT(SurroundPanWindowTitle().size(), 4u);
    const int cx = kPanCentreX, cy = kPanAreaTop + kPanCentreY;
    // Out at the right: diversity 127, angle 32; then Alt moves only the angle.
    SurroundPanWindowDrag(cx + 24, cy, false, false, false, nullptr, 0);
    const PanPoint far_right{cx + 60, cy};
    // The flags of this call are right button, Ctrl, Alt, in that order; SurroundPanAreaRound
    // takes Ctrl, Alt, right button.
    SurroundPanWindowDrag(cx + 24, cy, false, false, false, &far_right, 1);
    EXPECT_EQ(Angle(), 32);
    EXPECT_EQ(Diversity(), 127);
    const PanPoint down{cx, cy + 10};
    // Ten pixels would give diversity 26 without Alt, so the 127 below shows that the old value
    // was kept.
    SurroundPanWindowDrag(cx + 10, cy, false, false, true, &down, 1);
    EXPECT_EQ(Angle(), 64);
    EXPECT_EQ(Diversity(), 127);
    // A right-button drag across the centre turns the angle by half a circle.
    const PanPoint up{cx, cy - 24};
    // The axis is the angle 64 left by the drag before. Ending 24 pixels on the other side gives
    // 64 + 64 = 128, which wraps to 0, and 24 x 127 / 48 gives 63.
    SurroundPanWindowDrag(cx, cy + 24, true, false, false, &up, 1);
    EXPECT_EQ(Angle(), 0);
    EXPECT_EQ(Diversity(), 63);
    // A press 68 pixels out changes nothing, whatever the drag does after it.
    const PanPoint centre{cx, cy};
    // The drag ends on the centre, so had the press counted the diversity would have dropped from
    // 63 to 0.
    SurroundPanWindowDrag(cx - 68, cy, false, false, false, &centre, 1);
    EXPECT_EQ(Angle(), 0);
    EXPECT_EQ(Diversity(), 63);
    // Ctrl goes back to the centre; the gains followed every step.
    SurroundPanWindowDrag(cx + 20, cy + 20, false, true, false, nullptr, 0);
    EXPECT_EQ(Angle(), 0);
    EXPECT_EQ(Diversity(), 0);
    EXPECT_NEAR(InputState()->speaker_gains[config::kSpeakerCentre], 0.5, 1e-4);
    // The LFE level has its own value in the record; 127 gives a gain of exactly 1, independent of
    // the panner being at the centre.
    SurroundLfeChanged(object, 127);
    EXPECT_EQ(Input()[config::srd::kLfe], 127);
    EXPECT_EQ(InputState()->speaker_gains[config::kSpeakerLfe], 1.0f);
    // The picture is written only when the environment variable names a folder; no expectation
    // depends on it.
    if (const char* shots = getenv("MIZAR_SHOTS"))
        SurroundPanWindowSavePicture(std::string(shots) + "/pan-window.png");
}

TEST_F(PanWindow, AnUnknownFormatIsResetWhenTheWindowOpens) {
    Input()[config::srd::kFormat] = 40;
    // A non-zero angle is set first so that its reset along with the format can be seen.
    Input()[config::srd::kAngle] = 20;
    SurroundOpenPanWindow(object);
    EXPECT_EQ(Input()[config::srd::kFormat], 0);
    EXPECT_EQ(Input()[config::srd::kAngle], 0);
}

TEST_F(PanWindow, ATypeChangeAsksBeforeChangingTheOtherSelectedSurroundStrips) {
    const int32_t a = SurroundObject(0, 3), b = SurroundObject(1, 8);
    ASSERT_TRUE(a >= 0 && b >= 0);
    for (int32_t n : {object, a, b})
        Select(n);
    Input()[config::srd::kFormat] = 10;
    // With false this only counts the other selected strips whose format differs. The two keep 3
    // and 8 until the question is answered, and the alert's 3 includes the strip itself.
    EXPECT_EQ(SurroundPropagateFormat(object, false), 2);
    // Answers are queued before the call that asks, because the alert is answered inside it.
    // Answer 1 is No and 2 is Yes.
    app::AlertTestAnswers({1}); // No
    SurroundTypeChanged(object, false);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    ASSERT_FALSE(app::AlertTestLog()[0].lines.empty());
    EXPECT_NE(app::AlertTestLog()[0].lines[0].find("all selected 3 audio objects?"), std::string::npos);
    EXPECT_EQ(FormatOf(a), 3);
    EXPECT_EQ(FormatOf(b), 8);
    // Yes copies the format; an unselected strip keeps its own.
    song->ptr(song::EnvObjectByNumber(b))[environment::envobj::kState] = 0;
    app::AlertTestAnswers({2});
    SurroundTypeChanged(object, false);
    EXPECT_EQ(FormatOf(a), 10);
    EXPECT_EQ(FormatOf(b), 8);
    // Ctrl alone copies without asking.
    Select(b);
    // The log keeps the earlier alerts, so the proof that nothing was asked is an unchanged size,
    // not an empty log.
    const size_t asked = app::AlertTestLog().size();
    SurroundTypeChanged(object, true);
    EXPECT_EQ(FormatOf(b), 10);
    EXPECT_EQ(app::AlertTestLog().size(), asked);
}

TEST_F(PanWindow, ACtrlChangedOutputGoesToEverySelectedStripOfTheFamily) {
    const int32_t a = SurroundObject(0, 3), b = SurroundObject(1, 8);
    for (int32_t n : {a, b})
        platform::put_le32(RecordOf(n) + chn::kFlags, le32(RecordOf(n) + chn::kFlags) | (1u << 5));
    // Not selected: nothing spreads.
    EXPECT_EQ(StripPropagateToSelected(object, StripPart::kOutput, -1), 0);
    Select(object);
    Select(a);
    // The result counts strips actually changed: one now, and none on the repeat below, when the
    // selected strip already has output -1.
    EXPECT_EQ(StripPropagateToSelected(object, StripPart::kOutput, -1), 1);
    EXPECT_EQ(int16_t(le16(RecordOf(a) + chn::kOutput)), -1);
    EXPECT_EQ(int16_t(le16(RecordOf(b) + chn::kOutput)), -2) << "an unselected strip keeps its output";
    EXPECT_EQ(StripPropagateToSelected(object, StripPart::kOutput, -1), 0) << "already that output";
}

TEST_F(StripSurround, AngleAndDiversityChangesRecomputeTheGainsHeardAtTheOutputs) {
    MixChannel* c = driver->mix.Input(0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(driver->SetChannelMode(kKindInput, 0, 1), 0);
    Input()[config::srd::kFormat] = 0; // Stereo
    Set(26, 127);
    Set(25, 5);
    const float* g = InputState()->speaker_gains;
    // The two gains are the sine and cosine of 24 degrees, so their squares add up to 1.
    EXPECT_NEAR(g[0], 0.4067, 1e-4);
    EXPECT_NEAR(g[1], 0.9135, 1e-4);
    ASSERT_NE(c->panner.load(), nullptr);
    // The engine reads its gains through an atomic pointer to a set, so a change reaches it as one
    // exchange. The values are the same floats, hence the exact comparison.
    EXPECT_EQ(c->panner.load()->gain[1], g[1]);
    // The Input's level at 0 dB.
    InputState()->update = AudioInputLevelUpdate;
    // The record is only the stored value; the push below brings it into the driver state through
    // the update function set just before.
    Input()[chn::kVolume] = 90;
    AudioConfigPushFamily(kFamily, true);
    // Outputs ignore the surround values.
    uint8_t* output = AudioConfigFind(Block(), nullptr, config::kTypeOutput, 0);
    ASSERT_NE(output, nullptr);
    output[config::srd::kAngle] = 3;
    // The answer 0 and the untouched 3 together show that the event was refused, not applied with
    // the same result.
    EXPECT_EQ(config::AudioFaderApplyToRecord(Block(), output, 25, 40, 0), 0u);
    EXPECT_EQ(output[config::srd::kAngle], 3);
    // g points into the driver state, so the values are copied before CloseDriver.
    const double left = g[0], right = g[1];

    AsioDriver& d = *driver;
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    // Thirty further blocks are awaited and only twenty must match, which leaves room for blocks
    // at the start and end that differ.
    const int64_t until = d.blocks_run.load() + 30;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    // The file is read only after the driver is closed, when it is no longer being written.
    CloseDriver();
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(dir.file("surround.wav"), &w, &error)) << error;
    ASSERT_EQ(w.samples.size(), 2u);
    // Each side must carry the product of the channel level and its own speaker gain, so swapped
    // or missing surround gains would not match.
    EXPECT_GE(MatchedBlocks(w.samples[0], GainFromRaw(90) * left), 20);
    EXPECT_GE(MatchedBlocks(w.samples[1], GainFromRaw(90) * right), 20);
}

} // namespace
} // namespace mizar::audio::inserttest
