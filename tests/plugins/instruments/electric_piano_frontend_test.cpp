// "MUR61"'s front-end on the instrument test host: the slots, the factory defaults kept as the
// parameters' own, the pushes that only name a parameter, the steps of the set and the model menu,
// and the 'SAMP' settings chunk written, read back, byte-swapped, shortened and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/core/byteorder.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/electric_piano_plugin.h"
#include "plugins/instruments/host/instrument_host.h"

namespace mizar::plugins::instruments {
namespace {

using host::InstrumentHost;
using host::RecordingEngine;
using host::Signal;

// Checks the electric piano's parameters from both ends: what the host sees as values, steps and
// texts, and what the engine has taken over after a block. Pushes carry no value, so tests compare
// the plug-in's values and the engine's state and not the arguments of the calls. The fixture
// holds a host around a recording plug-in. Tests edit it, run a block to flush, and save chunks
// that are loaded into fresh instances or damaged and offered back to the same one.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 128;

class RecordingPianoPlugin : public ElectricPianoPlugin {
public:
    // Points at the engine in use and is null until MakeEngine runs during the host's set-up.
    RecordingEngine<ElectricPianoEngine>* recorder = nullptr;

protected:
    ElectricPianoEngine* MakeEngine() override {
        recorder = new RecordingEngine<ElectricPianoEngine>();
        return recorder;
    }
};

// Parameter n lands at index n - 1, and an empty slot would count as 0, so vectors from two
// instances line up.
std::vector<float> PianoValues(const BuiltinPlugin& p) {
    std::vector<float> v;
    for (int32_t i = 1; i < p.ParameterCount(); ++i)
        v.push_back(p.GetParameter(i) ? p.GetParameter(i)->GetValue() : 0.0f);
    return v;
}

// Gives the text of the step passed in, not of the current value. The buffer starts zeroed, so it
// reads as an empty string if nothing is written.
std::string PianoText(const BuiltinPlugin& p, int32_t index, int32_t step) {
    char text[64] = {};
    PluginParameterValueText(p, index, text, sizeof text, step);
    return text;
}

// Writes the float's bits as a little-endian word whatever the machine's own order. Value n starts
// 4 * n bytes after the head.
void PutPianoValue(std::vector<uint8_t>& chunk, int32_t n, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    platform::put_le32(chunk.data() + kChunkHeadSize + 4 * size_t(n), bits);
}

class PianoFrontEnd : public ::testing::Test {
protected:
    PianoFrontEnd() : made(new RecordingPianoPlugin()), host(kElectricPianoId, kRate, kBlock, 2, made) {}
    ElectricPianoPlugin& Plugin() { return *made; }
    // Runs one block, which is what carries waiting changes to the engine. Leave it out and a
    // check of the engine sees the old state.
    void Flush() { host.RunBlock(kBlock); }
    // Every parameter moved off its default.
    void EditPiano(InstrumentHost& h) {
        // The model is set by value because its engine numbers do not follow the menu's order; 12
        // is step 1.
        h.SetValue(kPianoModel, 12.0f, kSourceNormal);
        for (int32_t n = 2; n < kElectricPianoSlots; ++n) {
            PluginParameter* q = h.Plugin().GetParameter(n);
            const int32_t steps = q->StepCount();
            // Moves on by 1 + steps / 3 and wraps round. With 100 as the highest step that is 34,
            // so step 90 becomes 124 % 101 = 23. The shift stays below the number of positions, so
            // a parameter with two or more of them cannot land where it was.
            h.SetStep(n, (q->GetStep() + 1 + steps / 3) % (steps + 1), kSourceNormal);
        }
        h.RunBlock(kBlock);
    }
    // Must stay declared before the host: members are initialised in this order, and the host is
    // built with this pointer.
    RecordingPianoPlugin* made;
    InstrumentHost host;
};

TEST_F(PianoFrontEnd, SlotsDefaultsAndPushesThatOnlyNameTheParameter) {
    ASSERT_TRUE(host.Ready());
    ElectricPianoPlugin& p = Plugin();
    EXPECT_EQ(p.ParameterCount(), 30);
    EXPECT_EQ(p.identity_flags, 0x120u);
    int32_t held = 0;
    // Probes beyond both ends as well, so 29 filled slots means 1 to 29 and nothing outside them.
    for (int32_t i = -1; i <= 31; ++i)
        held += p.GetParameter(i) != nullptr;
    EXPECT_EQ(held, 29);
    EXPECT_EQ(p.GetParameter(0), nullptr);
    EXPECT_EQ(p.GetParameter(30), nullptr);
    EXPECT_EQ(p.factory_defaults, nullptr);
    Flush();
    // Every number reached the engine with 0.0 by the end of the first block.
    std::map<int32_t, int32_t> pushed;
    // The value is 0.0 even for parameters whose default is not, so the engine side has to fetch
    // the real value from the parameter.
    for (const host::ParameterCall& c : made->recorder->Calls()) {
        ++pushed[c.id];
        EXPECT_EQ(c.value, 0.0f) << c.id;
    }
    // At least one push is required, not exactly one, since a number may be named more than once.
    for (int32_t n = 1; n < 30; ++n)
        EXPECT_GT(pushed[n], 0) << n;
    EXPECT_EQ(p.applied_gain, 1.0f);

    // A reset to defaults gives the factory values although no list remains.
    EditPiano(host);
    p.ResetParameters(0);
    Flush();
    for (int32_t n = 1; n < 30; ++n) {
        // The default's nearest step.
        PluginParameter* q = p.GetParameter(n);
        int32_t step = -1;
        float nearest = 0;
        // A default may lie between two steps. The chorus rate's is 0.7, but its nearest step, 42,
        // gives 0.69: the value after a reset is 0.69 while the stored default stays 0.7.
        ASSERT_TRUE(q->ValueToStep(float(kElectricPianoDefaults[n]), step)) << n;
        q->StepToValue(step, nearest);
        EXPECT_EQ(host.Value(n), nearest) << n;
        EXPECT_EQ(q->GetDefaultValue(), float(kElectricPianoDefaults[n])) << n;
    }
    EXPECT_EQ(host.Value(kPianoVoices), 20.0f);
    EXPECT_EQ(host.Value(kPianoTremoloStereo), 180.0f);
    EXPECT_EQ(PianoText(p, kPianoElephant, p.GetParameter(kPianoElephant)->GetStep()), "UP");
    EXPECT_EQ(host.Value(kPianoBendUp), 7.0f);
    EXPECT_FLOAT_EQ(host.Value(kPianoTremoloRate), 1.8f);
    EXPECT_EQ(p.GetParameter(kPianoChorusRate)->GetStep(), 42);
    EXPECT_NEAR(host.Value(kPianoChorusRate), 0.69f, 1e-6f);
    EXPECT_EQ(p.GetParameter(kPianoChorusRate)->GetDefaultValue(), 0.7f);

    // Volume sets the output gain; a drive of 0 is off whatever its tone.
    host.SetValue(kPianoVolume, -20.0f, kSourceNormal);
    host.SetValue(kPianoDriveTone, 100.0f, kSourceNormal);
    host.SetValue(kPianoDriveGain, 0.0f, kSourceNormal);
    Flush();
    // -20 dB is 10^(-20/20) = 0.1.
    EXPECT_NEAR(p.outputGainA.load(), 0.1f, 1e-6f);
    // The tone is at 100 here, so the gain of 0 alone must switch the drive off. Raising the gain
    // to 10 switches it on again.
    EXPECT_FALSE(p.Engine()->drive->ProcessorIsEnabled());
    host.SetValue(kPianoDriveGain, 10.0f, kSourceNormal);
    Flush();
    EXPECT_TRUE(p.Engine()->drive->ProcessorIsEnabled());

    // "Model" takes only its entries' values; 12 is the second entry.
    host.SetValue(kPianoModel, 12.0f, kSourceNormal);
    Flush();
    EXPECT_EQ(p.GetParameter(kPianoModel)->GetStep(), 1);
    EXPECT_EQ(PianoText(p, kPianoModel, 1), "Classic V2");
    // One past the highest model number, one between two numbers and one below zero. Each is
    // refused and leaves 12 in place, with no rounding to a neighbour.
    for (float bad : {15.0f, 3.5f, -1.0f}) {
        host.SetValue(kPianoModel, bad, kSourceNormal);
        Flush();
        EXPECT_EQ(host.Value(kPianoModel), 12.0f) << bad;
    }
    EXPECT_TRUE(ParameterIsDeferred(*p.GetParameter(kPianoModel)));
    // The flags are compared whole, so an extra bit fails just as a missing one does.
    EXPECT_EQ(PluginParameterFlagsOf(p, kPianoModel), 0x7u);
    EXPECT_EQ(PluginParameterFlagsOf(p, kPianoElephant), 0x1u);
    for (int32_t n = 24; n <= 29; ++n)
        EXPECT_EQ(PluginParameterFlagsOf(p, n), 0x40u) << n;
}

TEST_F(PianoFrontEnd, TheElephantDoesNotReachTheSound) {
    auto play = [](float elephant) {
        InstrumentHost h(kElectricPianoId, kRate, kBlock, 2, new ElectricPianoPlugin());
        h.SetValue(kPianoElephant, elephant, kSourceNormal);
        // The setting is flushed before the first note, so a difference could not hide behind a
        // late push.
        h.RunBlock(kBlock);
        return h.Render({{h.Position(), 0x90, 60, 100, 0, 0}, {h.Position() + 300, 0x90, 64, 90, 0, 0}},
                        kRate / 4);
    };
    const Signal up = play(0.0f), down = play(1.0f);
    // Compares both channels sample for sample, without a tolerance.
    EXPECT_EQ(up, down);
    // Two silent renders would be equal too, so the sound has to carry some energy for the
    // comparison to mean anything.
    double energy = 0;
    for (float v : up[0])
        energy += double(v) * v;
    EXPECT_GT(energy, 1e-3);
}

TEST_F(PianoFrontEnd, StepsOfTheSet) {
    ElectricPianoPlugin& p = Plugin();
    Flush();
    struct Step {
        int32_t index, step;
        float value;
    };
    // Most rows test a scale near its ends and middle. Treble goes up by 0.5 from -18, so step 37
    // is 0.5. The bell volume bends: 50 steps reach 1.0, and 25 more reach 5.5, or 0.18 a step.
    for (const Step& s : {Step{kPianoVoices, 0, 1},
                          {kPianoVoices, 1, 2},
                          {kPianoVoices, 87, 88},
                          {kPianoTune, 0, -50},
                          {kPianoTune, 51, 1},
                          {kPianoTune, 100, 50},
                          {kPianoTreble, 1, -17.5f},
                          {kPianoTreble, 37, 0.5f},
                          {kPianoBass, 71, 17.5f},
                          {kPianoBellVolume, 25, 0.5f},
                          {kPianoBellVolume, 50, 1.0f},
                          {kPianoBellVolume, 75, 5.5f},
                          {kPianoDamperVolume, 100, 10.0f},
                          {kPianoPhaserStereo, 1, 10.0f},
                          {kPianoPhaserStereo, 18, 180.0f},
                          {kPianoTremoloStereo, 9, 90.0f},
                          {kPianoDecay, 100, 1000.0f},
                          {kPianoDriveTone, 0, 100.0f}}) {
        float v = 0;
        ASSERT_TRUE(p.GetParameter(s.index)->StepToValue(s.step, v));
        EXPECT_NEAR(v, s.value, 1e-3f) << s.index << " step " << s.step;
    }
    // StepCount is the highest step, not the number of positions: 0 to 180 in tens is 19 positions
    // and a count of 18.
    EXPECT_EQ(p.GetParameter(kPianoPhaserStereo)->StepCount() + 1, 19);
    EXPECT_EQ(PianoText(p, kPianoBellVolume, 0), "off");
    EXPECT_EQ(PianoText(p, kPianoStereo, 0), "mono");
    EXPECT_EQ(PianoText(p, kPianoDriveGain, 0), "off");
    auto* model = static_cast<SwitchParameter*>(p.GetParameter(kPianoModel));
    // Indexed by menu step, holding the engine's model number. The numbers 12, 13 and 14 sit among
    // the older sequence, so a step must not be used as a model number or the other way round.
    const float engineModels[15] = {0, 12, 13, 1, 2, 3, 4, 5, 6, 14, 7, 8, 9, 10, 11};
    for (int32_t j = 0; j < 15; ++j) {
        float v = -1;
        model->StepToValue(j, v);
        EXPECT_EQ(v, engineModels[j]) << j;
    }
}

TEST_F(PianoFrontEnd, AChunkRestoresEveryParameterInEitherByteOrderAndTagging) {
    ElectricPianoPlugin& p = Plugin();
    Flush();
    host.SetValue(kPianoModel, 1.0f, kSourceNormal); // the fourth entry, "TourMkI"
    Flush();
    std::vector<uint8_t> fourth = host.GetChunk();
    float stored = 0;
    // Value 1 is at byte 24 + 4 = 28. The chunk stores the engine's number 1.0 and not the menu
    // step 3, so the menu's order does not matter to saved settings.
    std::memcpy(&stored, fourth.data() + 28, 4);
    EXPECT_EQ(stored, 1.0f);

    EditPiano(host);
    host.SetValue(kPianoElephant, 1.0f, kSourceNormal);
    Flush();
    const std::vector<uint8_t> chunk = host.GetChunk();
    // The 24-byte head and 30 values of 4 bytes, with slot 0 counted.
    ASSERT_EQ(chunk.size(), 144u);
    EXPECT_EQ(p.GetSettingsChunk(nullptr), 144u);
    EXPECT_EQ(platform::le16(chunk.data() + 4), 1u);
    EXPECT_EQ(platform::le32(chunk.data() + 8), 30u);
    EXPECT_EQ(platform::le32(chunk.data() + 16), kChunkTagSamp);
    EXPECT_EQ(platform::le32(chunk.data() + 20), 213u);

    // The other byte order: every field of the head and every value reversed, the flag set.
    std::vector<uint8_t> swapped = chunk;
    auto reverse = [&](size_t at, size_t n) {
        std::reverse(swapped.begin() + long(at), swapped.begin() + long(at + n));
    };
    // Fields are reversed by their own widths: the size is four bytes and the version two. Bytes 6
    // and 7 are single-byte fields and stay where they are.
    reverse(0, 4);
    reverse(4, 2);
    for (size_t at = 8; at < 144; at += 4)
        reverse(at, 4);
    swapped[6] = 1;
    std::vector<uint8_t> ppst = chunk;
    platform::put_le32(ppst.data() + 16, kChunkTagPpst);

    const std::vector<float> edited = PianoValues(p);
    // Each form goes into a new instance at its defaults, so a value that failed to load would
    // differ from the edited ones.
    for (const std::vector<uint8_t>& bytes : {chunk, swapped, ppst}) {
        InstrumentHost b(kElectricPianoId, kRate, kBlock, 2, new ElectricPianoPlugin());
        ASSERT_EQ(b.SetChunk(bytes), 0);
        b.RunBlock(kBlock);
        EXPECT_EQ(PianoValues(b.Plugin()), edited);
        EXPECT_EQ(b.Value(kPianoElephant), 1.0f);
        // Read after a block, this shows that the loaded model reached the engine and not just the
        // parameter.
        EXPECT_EQ(static_cast<ElectricPianoPlugin&>(b.Plugin()).Engine()->model, 12);
    }
}

TEST_F(PianoFrontEnd, ShortLongForeignAndDamagedChunks) {
    ElectricPianoPlugin& p = Plugin();
    Flush();
    EditPiano(host);
    const std::vector<uint8_t> edited = host.GetChunk();
    const std::vector<float> editedValues = PianoValues(p);

    // Count 25 loads 1 to 24 and resets 25 to 29.
    {
        InstrumentHost b(kElectricPianoId, kRate, kBlock, 2, new ElectricPianoPlugin());
        b.RunBlock(kBlock);
        // Moves the parameters off their defaults first; otherwise the reset of 25 to 29 could not
        // be seen.
        EditPiano(b);
        std::vector<uint8_t> shorter = edited;
        // The size word at the front still says 144, and the chunk must load all the same: the
        // count and the buffer's length decide.
        platform::put_le32(shorter.data() + 8, 25);
        shorter.resize(kChunkHeadSize + 4 * 25);
        ASSERT_EQ(b.SetChunk(shorter), 0);
        b.RunBlock(kBlock);
        for (int32_t n = 1; n < 25; ++n)
            EXPECT_EQ(b.Value(n), editedValues[size_t(n - 1)]) << n;
        // Number 27 is missing from the list because its value settles on the step nearest to 0.7,
        // so its stored default is checked instead.
        for (auto [n, v] : {std::pair{25, 2.0f}, {26, 7.0f}, {28, 0.0f}, {29, 0.0f}})
            EXPECT_EQ(b.Value(n), v) << n;
        EXPECT_EQ(b.Plugin().GetParameter(27)->GetDefaultValue(), 0.7f);
    }
    // Count 40 loads 1 to 29 and ignores the rest.
    {
        InstrumentHost b(kElectricPianoId, kRate, kBlock, 2, new ElectricPianoPlugin());
        std::vector<uint8_t> longer = edited;
        platform::put_le32(longer.data() + 8, 40);
        // The added bytes of 0xFF read as NaN in every extra value, and none of them may affect
        // the 29 parameters.
        longer.resize(kChunkHeadSize + 4 * 40, 0xFF);
        ASSERT_EQ(b.SetChunk(longer), 0);
        b.RunBlock(kBlock);
        EXPECT_EQ(PianoValues(b.Plugin()), editedValues);
    }

    // Refused, nothing changed.
    p.ResetParameters(0);
    Flush();
    const std::vector<float> before = PianoValues(p);
    // `keep` is the length left, and `word` is written at offset `at`; an offset of 0 means that
    // no word is written.
    struct Damage {
        const char* what;
        size_t keep, at;
        uint32_t word;
    };
    // The word 0x01000001 puts 1 in the version's low byte and 1 in byte 7, the revision, so the
    // version stays valid and the revision alone is wrong. A length of 143 is one byte short of 30
    // values.
    for (const Damage& d : {Damage{"plug-in id 223", 144, 20, 223},
                            {"version 2", 144, 4, 2},
                            {"revision 1", 144, 4, 0x01000001},
                            {"maker", 144, 12, 0x41424344},
                            {"tag", 144, 16, 0x41424344},
                            {"shorter than its count", 143, 0, 0},
                            {"count beyond the buffer", 144, 8, 31},
                            {"head alone", 24, 0, 0},
                            {"less than a head", 20, 0, 0}}) {
        std::vector<uint8_t> bad = edited;
        if (d.at != 0) platform::put_le32(bad.data() + d.at, d.word);
        if (d.keep < bad.size()) bad.resize(d.keep);
        // A count of 31 over 144 bytes still reads 30 values: only a buffer short of them fails.
        if (d.word == 31) bad.resize(140);
        // Calls the plug-in directly, where refusal is false and not the host's -1. The flush that
        // follows would expose a change still waiting.
        EXPECT_FALSE(p.ApplySettingsChunk(bad.data(), bad.size(), 0, 0)) << d.what;
        Flush();
        EXPECT_EQ(PianoValues(p), before) << d.what;
    }
    // A value that is no number is skipped; the others load.
    std::vector<uint8_t> nan = edited;
    PutPianoValue(nan, kPianoTune, std::nanf(""));
    ASSERT_TRUE(p.ApplySettingsChunk(nan.data(), nan.size(), 0, 0));
    // Checked before the flush: applying the chunk must raise the request itself, without waiting
    // for a block.
    EXPECT_TRUE(p.declick_request.load());
    Flush();
    // The tune keeps what it had before the load, here its default, while its neighbours take the
    // edited values.
    for (int32_t n = 1; n < 30; ++n)
        EXPECT_EQ(host.Value(n), n == kPianoTune ? before[size_t(n - 1)] : editedValues[size_t(n - 1)]) << n;
}

} // namespace
} // namespace mizar::plugins::instruments
