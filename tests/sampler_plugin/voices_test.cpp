/*
 * Plays MIDI events through the sampler plugin and measures the rendered audio to find out which
 * voices sound, covering release-triggered groups, voice stealing, mono and legato playing, and
 * group selection. A test sets up groups, zones or parameters, then renders events whose times are
 * counted from position_, the running frame position. Voices are told apart by the level at one
 * frequency, so each competing key or group has a pitch of its own; the legato test instead reads
 * the source frame from the sample value. Tests that render several cases send controller 123 (all
 * notes off) between them so that no note carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render_fixture.h"

namespace {

using namespace sampler_test;

class SamplerVoicesTest : public SamplerRenderTest {
protected:
    // Each group gets index 0 here. Tests tell groups apart by the returned pointer, which they
    // hand on to AddZone.
    SamplerGroup* AddGroup(SamplerInstrument* in) {
        SamplerGroup* g = SamplerGroupConstruct(0, nullptr);
        SamplerInstrumentAddObject(in, g, false);
        return g;
    }
    // Equal temperament counted from key 60: key 72 gives twice kKey60, and key 67 gives 261.6 *
    // 2^(7/12), about 392 Hz.
    static double KeyHz(int key) { return kKey60 * std::pow(2.0, (key - 60) / 12.0); }
};

// A key's own voice (261.6 Hz) and a release-triggered group (392 Hz, 200 ms for 20 dB).
class SamplerReleaseGroupTest : public SamplerVoicesTest {
protected:
    // Key 60 reaches both zones: the first group sounds on the note-on, the second on the note-off
    // because its trigger byte is 1. The tones differ, so the level at 392 Hz shows the release
    // voice alone.
    void SetUp() override {
        SamplerVoicesTest::SetUp();
        SamplerInstrument* in = NewInstrument();
        AddZone(in, AddSample(in, Sine(kKey60, kRate * 2)), AddGroup(in));
        release_ = AddGroup(in);
        release_->set_u8(group::kTrigger, 1);
        release_->set_u32(group::kReleaseDecay, 200);
        AddZone(in, AddSample(in, Sine(392.0, kRate * 2)), release_);
        Use(in);
    }
    // The release sound's level just after a note held `held` frames, and before the note-off.
    std::pair<double, double> ReleaseLevel(int held) {
        Restart();
        const int32_t t = position_;
        const auto out = Render({{t, 0x90, 60, 127}, {t + held, 0x80, 60, 64}}, held / kBlock + 6);
        Render({{position_, 0xB0, 123, 0}}, 1);
        // The first window starts 256 frames after the note-off so that the release voice's
        // fade-in is left out of the level.
        const size_t off = size_t(held);
        return {Amplitude(out, off + 256, off + 256 + 2400, 392.0), Amplitude(out, 0, off, 392.0)};
    }
    SamplerGroup* release_ = nullptr;
};

TEST_F(SamplerReleaseGroupTest, NoteOffStartsTheReleaseSoundSofterTheLongerTheKeyWasHeld) {
    release_->set_u8(group::kGroupFlags, 1 | 0x40); // full level whatever the hold
    const double full = ReleaseLevel(4864).first;
    // Every later level is expressed in dB against this one, so it must be clearly above silence
    // before it can serve as a reference.
    ASSERT_GT(full, 0.01);
    EXPECT_NEAR(Db(ReleaseLevel(14464).first, full), 0.0, 0.2);
    release_->set_u8(group::kGroupFlags, 1);
    // Decaying from where the key's voice got to: 20 dB per 200 ms held.
    const auto [short_hold, before] = ReleaseLevel(4864);
    EXPECT_LT(before, 1e-2 * full) << "nothing of the release sound while the key is down";
    // 200 ms are 9,600 frames at 48 kHz, so a hold of 4,864 frames costs 20 * 4864 / 9600 = 10.1
    // dB, and one of 14,464 frames costs 30.1 dB.
    EXPECT_NEAR(Db(short_hold, full), -20.0 * 4864 / 9600, 0.3);
    EXPECT_NEAR(Db(ReleaseLevel(14464).first, full), -20.0 * 14464 / 9600, 0.3);
}

TEST_F(SamplerReleaseGroupTest, ReleaseSoundFadesInFromSilence) {
    Restart();
    const int32_t t = position_;
    const auto out = Render({{t, 0x90, 60, 127}, {t + 4864 + 40, 0x80, 60, 64}}, 8);
    // From the note-off the release voice ramps up from 0 (the key's own voice stops at once).
    const size_t off = 4864 + 40;
    // The note-off lies 40 frames past 4,864 (38 * 128). The output stays exactly zero for the 88
    // frames up to 4,992 (39 * 128), where the release voice comes in.
    for (size_t i = off; i < off + 88; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
    double peak_first = 0, peak_later = 0;
    // Twenty frames are about a sixth of a 392 Hz cycle, where a sine starting from zero at full
    // level would already reach some 0.86 of its peak. Staying under half therefore shows the
    // ramp. The later window of 256 frames spans two cycles, so it is sure to contain the peak.
    for (size_t i = 4992; i < 4992 + 20; ++i)
        peak_first = std::max(peak_first, double(std::fabs(out[i])));
    for (size_t i = 5120; i < 5120 + 256; ++i)
        peak_later = std::max(peak_later, double(std::fabs(out[i])));
    EXPECT_LT(peak_first, 0.5 * peak_later);
}

TEST_F(SamplerVoicesTest, StealingTakesTheSameKeyThenEndedThenOldest) {
    plugin_->SetParameterValue(kParEnv2Release, 100); // long releases: ended notes still sound
    // Times are relative to the start of the case. In the first case nothing is listed as stolen,
    // because key 60 goes on sounding in its new voice; what matters there is that the older key
    // 64 survives.
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<int> kept, stolen;
    } cases[] = {
        {"the same key first", {{0, 0x90, 64, 127}, {500, 0x90, 60, 127}, {1000, 0x90, 60, 100}}, {64}, {}},
        {"then a note already ended",
         {{0, 0x90, 64, 127}, {500, 0x90, 60, 127}, {700, 0x80, 60, 0}, {1000, 0x90, 67, 127}},
         {64, 67},
         {60}},
        {"then the oldest",
         {{0, 0x90, 64, 127}, {500, 0x90, 60, 127}, {1000, 0x90, 67, 127}},
         {60, 67},
         {64}},
    };
    // With two voices, the third note of each case has to take one. In the second case key 64 is
    // the older voice, yet key 60 goes because its note-off came at 700.
    plugin_->SetParameterValue(kParVoices, 2);
    for (const Case& c : cases) {
        Restart();
        std::vector<Event> ev = c.events;
        for (Event& e : ev)
            e.time += position_;
        const auto out = Render(ev, 16);
        Render({{position_, 0xB0, 123, 0}}, 1);
        // The window opens at 4,800, well after the last note-on at 1,000, so a voice that is
        // still being faded out by the steal does not count as kept.
        for (int key : c.kept)
            EXPECT_GT(Amplitude(out, 4800, 14400, KeyHz(key)), 0.01) << c.what << " keeps " << key;
        for (int key : c.stolen)
            EXPECT_LT(Amplitude(out, 4800, 14400, KeyHz(key)), 0.002) << c.what << " steals " << key;
    }
}

TEST_F(SamplerVoicesTest, GroupVoiceLimitStealsOnlyWithinTheGroup) {
    SamplerInstrument* in = NewInstrument();
    SamplerGroup* low = AddGroup(in);
    // The key ranges split at 63/64, so keys 40, 45 and 50 share the two voices of this group
    // while key 70 plays in the other group, which is given no limit here.
    low->set_u8(group::kVoices, 2);
    low->set_u8(group::kKeyHigh, 63);
    SamplerGroup* high = AddGroup(in);
    high->set_u8(group::kKeyLow, 64);
    SamplerSample* s = AddSample(in, Sine(kKey60, kRate * 2));
    AddZone(in, s, low);
    AddZone(in, s, high);
    Use(in);
    const int32_t t = position_;
    // Key 70 is the oldest voice, but the third note of the limited group takes that group's oldest.
    const auto out = Render(
        {{t, 0x90, 70, 127}, {t + 200, 0x90, 40, 127}, {t + 400, 0x90, 45, 127}, {t + 600, 0x90, 50, 127}},
        16);
    EXPECT_GT(Amplitude(out, 4800, 14400, KeyHz(70)), 0.01);
    EXPECT_LT(Amplitude(out, 4800, 14400, KeyHz(40)), 0.002);
    EXPECT_GT(Amplitude(out, 4800, 14400, KeyHz(45)), 0.01);
    EXPECT_GT(Amplitude(out, 4800, 14400, KeyHz(50)), 0.01);
}

} // namespace

namespace {

TEST_F(SamplerVoicesTest, MonoModeHandsBackToTheKeyStillHeld) {
    plugin_->SetParameterValue(kParMonoMode, 1);
    Restart();
    const int32_t t = position_;
    // 60 held, 67 played over it and let go: 60 sounds again from 67's note-off.
    const auto out = Render({{t, 0x90, 60, 127}, {t + 9600, 0x90, 67, 127}, {t + 19200, 0x80, 67, 0}}, 30);
    // Each window begins 2,400 frames after a change of note to skip the transition. Cents are
    // counted from key 60, so the seven semitones up to key 67 read as 700.
    EXPECT_NEAR(Cents(Frequency(out, 2400, 9600)), 0.0, 2.0);
    EXPECT_NEAR(Cents(Frequency(out, 12000, 19200)), 700.0, 2.0);
    EXPECT_LT(Amplitude(out, 12000, 19200, KeyHz(60)), 0.002) << "the held key is silent meanwhile";
    EXPECT_NEAR(Cents(Frequency(out, 21600, 30000)), 0.0, 2.0);
    EXPECT_GT(Rms(out, 21600, 30000), 0.5 * Rms(out, 2400, 9600));
    // Its own note-off ends it.
    Render({{position_, 0x80, 60, 0}}, 4);
    EXPECT_EQ(plugin_->active_voices(), 0);
}

} // namespace

namespace {

TEST_F(SamplerVoicesTest, LegatoGoesOnFromTheSourcePosition) {
    constexpr int kFrames = 96000;
    std::vector<float> ramp(kFrames);
    // The sample is a ramp whose value is its own frame number divided by kFrames, so an output
    // value can be turned back into the source position that produced it.
    for (int i = 0; i < kFrames; ++i)
        ramp[size_t(i)] = float(i) / kFrames;
    SamplerInstrument* in = NewInstrument();
    AddZone(in, AddSample(in, ramp));
    Use(in);
    auto switch_value = [&](int mode) {
        plugin_->SetParameterValue(kParMonoMode, mode);
        Restart();
        const int32_t t = position_;
        const auto out = Render({{t, 0x90, 60, 127}, {t + 20480, 0x90, 62, 127}}, 24);
        Render({{position_, 0xB0, 123, 0}}, 1);
        // Calibrates the level while key 60 plays at the original pitch: output frame 10,000
        // carries source frame 9,999. Both notes have velocity 127, so the same gain is applied to
        // the second one.
        const double gain = out[10000] / (9999.0 / kFrames);
        return out[20480 + 1024] / gain * kFrames; // the source frame playing then (the old voice gone)
    };
    // Mono Mode On restarts the sample; Legato goes on from frame 20,480.
    EXPECT_NEAR(switch_value(1), 1024 * std::pow(2.0, 2.0 / 12), 4.0);
    EXPECT_NEAR(switch_value(2), 20480 + 1024 * std::pow(2.0, 2.0 / 12), 4.0);
}

} // namespace

namespace {

// Groups chosen by select notes 24 and 26, and a third by the wheel's range 64..127.
TEST_F(SamplerVoicesTest, GroupsChosenByNoteControllerAndBend) {
    SamplerInstrument* in = NewInstrument();
    SamplerGroup* a = AddGroup(in);
    SamplerGroup* b = AddGroup(in);
    SamplerGroup* c = AddGroup(in);
    a->set_u8(group::kSelectBy1, group::kSelectNote_);
    a->set_u8(group::kSelectNote, 24);
    b->set_u8(group::kSelectBy1, group::kSelectNote_);
    b->set_u8(group::kSelectNote, 26);
    c->set_u8(group::kSelectBy1, group::kSelectCtrl);
    c->set_u8(group::kSelectController, 1);
    // Bytes 86 and 87 hold the low and high end of the controller range, both ends included as
    // 64..127.
    c->set_u8(86, 64);
    c->set_u8(87, 127);
    // Each group's sample has its own tone, and key 60 plays it unshifted, so the three
    // frequencies show directly which groups answered.
    const double tone[3] = {kKey60, 392.0, 523.25};
    SamplerGroup* groups[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        AddZone(in, AddSample(in, Sine(tone[i], kRate)), groups[i]);
    Use(in);
    plugin_->SetParameterValue(SamplerSlotIndex(2) + kSlotBypass, 1); // no vibrato from the wheel
    auto heard = [&](std::vector<Event> before) {
        Restart();
        for (Event& e : before)
            e.time += position_;
        // The played note comes 200 frames after the case's start, behind the selecting events at
        // 0 and 10, since the choice of group has to be settled before the note-on.
        before.push_back({position_ + 200, 0x90, 60, 127});
        const auto out = Render(before, 12);
        Render({{position_, 0xB0, 123, 0}}, 1);
        std::vector<bool> on;
        for (double hz : tone)
            on.push_back(Amplitude(out, 2400, 12000, hz) > 0.01);
        return on;
    };
    EXPECT_EQ(heard({}), (std::vector<bool>{true, false, false})) << "the first select note by default";
    EXPECT_EQ(heard({{0, 0x90, 26, 100}}), (std::vector<bool>{false, true, false})) << "select note 26";
    // Note and controller selection work side by side: note 24 picks the first group over the
    // second, while wheel value 100 lets the third sound as well.
    EXPECT_EQ(heard({{0, 0x90, 24, 100}, {10, 0xB0, 1, 100}}), (std::vector<bool>{true, false, true}))
        << "the wheel inside the third group's range";
}

} // namespace
