// The card blocks as plug-ins: their tables and texts, what they send to the card parts, the
// settings record, and taking and giving back card parts on a channel's free lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ds2416_recorder.h"
#include "hardware/ds2416/ds2416_blocks.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar::hardware::ds2416;
using mizar::test::ds2416::DescribeOnly;
using mizar::test::ds2416::RecordedCalls;

// The buffer starts zeroed, so a block that writes nothing for a parameter gives an empty string
// rather than leftover bytes. The 40 is the size passed to the block and stays below the buffer's
// 64.
std::string Text(mizar::audio::PluginInterface& b, int index, int value) {
    char t[64] = {};
    b.ParameterText(int16_t(index), value, 40, t);
    return t;
}
// The size decides which name comes back: the first test gets "Comp" at 10 and "Dyn: Compressor"
// at 40 from the same block.
std::string Name(mizar::audio::PluginInterface& b, int size = 40) {
    char t[64] = {};
    b.PluginName(int16_t(size), t);
    return t;
}

// One mono channel's parts (an input of the card) with its free lists.
class Ds2416BlockTest : public ::testing::Test {
protected:
    // The library is bound before the parts are set up, because setting them up goes through its
    // table. The lists come after the parts, since they are built from the parts' pointers. The
    // log is cleared last, so a test sees just the calls it causes.
    void SetUp() override {
        mizar_ymix2416_observer.answer_offset = 0;
        ASSERT_TRUE(BindDs2416Library(&Ds2416Table(), MIZAR_YMIX2416_CURRENT));
        ASSERT_EQ(Ds2416SetupEqualizer(eq, 0, 18), 0);
        ASSERT_EQ(Ds2416SetupDelay(delay, 0), 0);
        ASSERT_EQ(Ds2416SetupAttenuator(att, 0, 18), 0);
        ASSERT_EQ(Ds2416SetupDynamics(dyn, 0, 18), 0);
        // The null arguments are the second channel's places, which the pair in the last test
        // fills with parts. A channel taken alone passes true at the end, the pair false.
        lists.Build(&eq, nullptr, delay.get(), att.get(), nullptr, dyn.get(), nullptr, true);
        RecordedCalls().clear();
    }
    // The parts go while the library is still bound, so whatever their destruction calls can still
    // be reached. Blocks local to a test body are gone by now, which matters because destroying an
    // inserted block sends a bypass to its part.
    void TearDown() override {
        mizar_ymix2416_observer.answer_offset = 0;
        eq = {};
        delay.reset();
        att.reset();
        dyn.reset();
        FreeDs2416Library(&Ds2416Table());
    }
    // Clears the whole log and not just the calls that match the prefix. A second call with
    // another prefix therefore sees only what was recorded after the first.
    std::string Calls(const std::string& prefix) {
        std::string s = DescribeOnly(RecordedCalls(), prefix);
        RecordedCalls().clear();
        return s;
    }
    // The fixture owns the parts. The nodes handed out by the lists hold plain pointers to them,
    // as the band test shows by comparing node()->a with eq[i].get(), so the parts must outlive
    // each insertion.
    std::array<std::unique_ptr<Ds2416Equalizer>, 4> eq;
    std::unique_ptr<Ds2416Delay> delay;
    std::unique_ptr<Ds2416Attenuator> att;
    std::unique_ptr<Ds2416Dynamics> dyn;
    Ds2416ChannelLists lists;
};

// Effects start at index 20 and their class ids count up from the first one: index 59 is effect
// 39, hence the id 'dEff' + 39. A plain TEST is enough because no library is bound for these
// answers.
TEST(Ds2416Blocks, TheSixtyBlocksAnswerTheirClassVendorAndCounts) {
    struct Case {
        int index;
        Ds2416BlockKind kind;
        uint32_t class_id;
        int count;
        const char* short_name;
        const char* long_name;
    } cases[] = {
        {0, kDs2416KindEq, Ds2416FourCc('d', 'E', 'Q', '1'), 4, "Peaking", "EQ: Peaking"},
        {1, kDs2416KindEq, Ds2416FourCc('d', 'E', 'Q', '2'), 4, "BP/El.", "EQ: Band Pass/Eliminate"},
        {2, kDs2416KindEq, Ds2416FourCc('d', 'E', 'Q', '3'), 3, "Low S.", "EQ: Low Shelving"},
        {12, kDs2416KindDelay, Ds2416FourCc('d', 'D', 'l', 'y'), 2, "Ch. Delay", "Channel Delay"},
        {13, kDs2416KindAtt, Ds2416FourCc('d', 'A', 't', 't'), 3, "Ch. Att/G", "Channel Attenuation/Gain"},
        {14, kDs2416KindDyn, Ds2416FourCc('d', 'D', 'y', '1'), 7, "Comp", "Dyn: Compressor"},
        {15, kDs2416KindDyn, Ds2416FourCc('d', 'D', 'y', '2'), 6, "Gate", "Dyn: Noise Gate"},
        {16, kDs2416KindDyn, Ds2416FourCc('d', 'D', 'y', '3'), 6, "Ducking", "Dyn: Ducking"},
        {20, kDs2416KindEffect, Ds2416FourCc('d', 'E', 'f', 'f'), 15, "Reverb H", "Eff: Reverb Hall"},
        {59, kDs2416KindEffect, Ds2416FourCc('d', 'E', 'f', 'f') + 39, 12, "Dist.->D", "Eff: Dist.->Delay"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Ds2416Block> b(Ds2416CreateBlock(c.index));
        ASSERT_NE(b, nullptr) << c.index;
        EXPECT_EQ(uint32_t(b->CanDo(kDs2416CanDoVendor)), kDs2416Vendor);
        EXPECT_EQ(uint32_t(b->CanDo(kDs2416CanDoClassId)), c.class_id) << c.index;
        EXPECT_EQ(b->CanDo(kDs2416CanDoParameterCount), c.count) << c.index;
        EXPECT_EQ(b->CanDo(kDs2416CanDoKind), c.kind) << c.index;
        // Among these rows the answer is 1 just for equalizers with four parameters. Low Shelving
        // is an equalizer too, but has three and answers 0.
        EXPECT_EQ(b->CanDo(kDs2416CanDoEqQ), c.kind == kDs2416KindEq && c.count == 4 ? 1 : 0);
        // The two sizes show where the short names are cut. "Reverb H" and "Dist.->D" are the
        // first eight characters of the effect's name, while "Ch. Delay" needs nine and is asked
        // for with 10.
        EXPECT_EQ(Name(*b, c.kind == kDs2416KindEffect ? 8 : 10), c.short_name) << c.index;
        EXPECT_EQ(Name(*b, 40), c.long_name) << c.index;
        EXPECT_EQ(b->AcceptsChannels(1, 1), 1);
        EXPECT_EQ(b->AcceptsChannels(2, 2), 0);
        uint32_t id = 0;
        // The id is written as raw bytes and the return value is the number of bytes. Reading it
        // back through a uint32_t means the bytes are in the machine's own order.
        EXPECT_EQ(b->ClassId(reinterpret_cast<uint8_t*>(&id), 4), 4);
        EXPECT_EQ(id, c.class_id);
        // Not inserted: every set fails.
        EXPECT_EQ(b->SetParameter(1, 1), -1);
    }
    // Valid indexes run from 0 to 59, and one step outside on either side gives null instead of a
    // block.
    EXPECT_EQ(Ds2416CreateBlock(60), nullptr);
    EXPECT_EQ(Ds2416CreateBlock(-1), nullptr);
}

// Gain moves in half decibels around step 36: 41 gives (41 - 36) / 2 = +2.5. Step 35 is -0.5,
// where the sign must survive although the whole part is 0, and 36 itself has no sign. Frequency
// has twelve steps to the octave around 1000 at step 67, so 55 is 500 and 91 is 4000.
TEST(Ds2416Blocks, EqualizerTexts) {
    Ds2416EqBlock peaking(0), bandpass(1), shelving(2), lowpass(4);
    struct Case {
        Ds2416EqBlock* b;
        int index, value;
        const char* text;
    } cases[] = {
        {&shelving, 3, 0, "0.10"},   {&shelving, 3, 20, "1.0"}, {&shelving, 3, 23, "1.40"},
        {&peaking, 3, 40, "10.0"},   {&peaking, 2, 55, "500"},  {&peaking, 2, 91, "4000"},
        {&peaking, 2, 0, "21"},      {&peaking, 2, 19, "63"},   {&peaking, 2, 67, "1000"},
        {&peaking, 2, 119, "20159"}, {&peaking, 1, 41, "+2.5"}, {&peaking, 1, 0, "-18.0"},
        {&peaking, 1, 35, "-0.5"},   {&peaking, 1, 36, "0.0"},  {&peaking, 1, 37, "+0.5"},
        {&peaking, 1, 33, "-1.5"},   {&bandpass, 1, 1, "Pass"}, {&bandpass, 1, 0, "Elim"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(*c.b, c.index, c.value), c.text) << c.index << " " << c.value;
    // Parameter 1 means different things by block: a two-way choice on the band pass block,
    // flagged 1, and a gain with steps 0 to 72 on the peaking block. The block made with 4 answers
    // 0 steps for it.
    EXPECT_EQ(bandpass.ParameterFlags(1), 1);
    EXPECT_EQ(peaking.ParameterFlags(1), 0);
    EXPECT_EQ(peaking.ParameterSteps(1), 72);
    EXPECT_EQ(lowpass.ParameterSteps(1), 0);
    // Defaults are kept as steps and not as units. Step 79 lies twelve above 67, which is 2000 on
    // the peaking block's frequency scale, and 1 is the "Pass" choice.
    EXPECT_EQ(shelving.GetParameter(2), 79);
    EXPECT_EQ(bandpass.GetParameter(1), 1);
}

// Texts are found by parameter index even past the reported count: the gate counts 6 parameters
// and still has a text for 9, and the compressor counts 7 and has texts for 7 to 9. The same step
// can also change sign by block, as value 3 of parameter 4 is "1.5" on one and "-1.5" on the
// other, while 0 stays "0.0" without a sign.
TEST(Ds2416Blocks, DynamicsAndAttenuationTexts) {
    Ds2416DynBlock comp(0), gate(1), compander(4);
    Ds2416AttBlock att;
    struct Case {
        mizar::audio::PluginInterface* b;
        int index, value;
        const char* text;
    } cases[] = {
        {&gate, 4, 215, "2140"}, {&gate, 5, 159, "46100"},   {&gate, 1, 0, "-54"},
        {&gate, 2, 70, "0"},     {&gate, 9, 0, "Off"},       {&gate, 9, 1, "On"},
        {&comp, 9, 1, "On"},     {&comp, 2, 15, "Inf:1"},    {&comp, 3, 1, "Soft1"},
        {&comp, 4, 3, "1.5"},    {&compander, 4, 3, "-1.5"}, {&compander, 4, 0, "0.0"},
        {&compander, 3, 0, "1"}, {&comp, 8, 5, "L.Pre"},     {&comp, 7, 2, "Right"},
        {&att, 1, 108, "+12.0"}, {&att, 1, 96, "0.0"},       {&att, 1, 0, "-96.0"},
        {&att, 2, 1, "Rev."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(*c.b, c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_EQ(gate.CanDo(kDs2416CanDoParameterCount), 6);
    EXPECT_EQ(comp.CanDo(kDs2416CanDoParameterCount), 7);
    // These starting steps are neutral in the texts above: 70 reads "0" for the gate's parameter
    // 2, and 96 reads "0.0" for the attenuation.
    EXPECT_EQ(gate.GetParameter(1), 54);
    EXPECT_EQ(gate.GetParameter(2), 70);
    EXPECT_EQ(comp.GetParameter(2), 0);
    EXPECT_EQ(att.GetParameter(1), 96);
}

// Needs the fixture, because an effect block reads its names, units and texts from the bound
// library. The number given to the block is the effect's own, so 39 here is index 59 of the block
// list.
TEST_F(Ds2416BlockTest, EffectTextsComeFromTheLibraryCutAfterTheNumber) {
    Ds2416EffectBlock e(39);
    char t[64] = {};
    e.ParameterName(1, 40, t);
    EXPECT_STREQ(t, "Distortion Type");
    EXPECT_EQ(e.ParameterFlags(1), 1);
    EXPECT_EQ(e.ParameterFlags(2), 0);
    // This effect counts 12 parameters including number 0, so 11 is the last and 12 must give an
    // empty name.
    e.ParameterName(12, 40, t);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(e.ParameterSteps(2), 101); // the stand-in's largest value for its parameter 1
    e.ParameterUnit(1, 40, t);
    EXPECT_STREQ(t, "dB");
    EXPECT_EQ(Text(e, 3, 12), "12");
    EXPECT_EQ(Text(e, 0, 12), "");
    // The kept values come from the library's default record after its first two bytes.
    EXPECT_EQ(e.GetParameter(1), 39 * 100 + 1);
    EXPECT_EQ(e.GetParameter(0), 0);
}

// The part gets shifted values. Frequency is sent as step + 5, so 50 becomes 55, and Q as step +
// 20, so 10 becomes 30. The Pass/Elim choice is sent as value - 1, giving 0 for Pass and -1 for
// Elim.
TEST_F(Ds2416BlockTest, EqualizerSendsItsValuesToItsBand) {
    Ds2416EqBlock bandpass(1);
    ASSERT_EQ(Ds2416InsertOnChannel(&bandpass, lists), 0);
    EXPECT_EQ(Calls("Equalizer_Set"),
              "Equalizer_SetType(1) Equalizer_SetGain(0) Equalizer_SetFrequency(84) Equalizer_SetQ(20) "
              "Equalizer_SetBypass(0) ");
    // The value is already 1, yet SetGain(0) appears in the log below: a set is sent without
    // comparing it with the kept value.
    EXPECT_EQ(bandpass.SetParameter(1, 1), 0);
    EXPECT_EQ(bandpass.SetParameter(1, 0), 0);
    EXPECT_EQ(bandpass.SetParameter(2, 50), 0);
    EXPECT_EQ(bandpass.SetParameter(3, 10), 0);
    EXPECT_EQ(Calls("Equalizer_Set"),
              "Equalizer_SetGain(0) Equalizer_SetGain(-1) Equalizer_SetFrequency(55) Equalizer_SetQ(30) ");
    EXPECT_EQ(bandpass.GetParameter(1), 0);
    EXPECT_EQ(bandpass.GetParameter(2), 50);
    EXPECT_EQ(bandpass.GetParameter(3), 10);
    // A card that puts another value into effect is reported.
    mizar_ymix2416_observer.answer_offset = 1;
    // -2 means the call was made but the card answered with another value, whereas -1 is also what
    // a block that is not inserted returns. The delay block below answers -1 under the same
    // offset, so the two kinds cannot be told apart by one code.
    EXPECT_EQ(bandpass.SetParameter(2, 50), -2);
    Ds2416DelayBlock d;
    ASSERT_EQ(Ds2416InsertOnChannel(&d, lists), 0);
    EXPECT_EQ(d.SetParameter(1, 100), -1);
}

// Inserting first writes zeros over the part's settings, leaving just the second argument at 1,
// then sends type, threshold and range. Dynon comes last, so the part is switched on only after
// its values are in place.
TEST_F(Ds2416BlockTest, DynamicsAndAttenuationInitialiseTheirParts) {
    Ds2416DynBlock gate(1);
    ASSERT_EQ(Ds2416InsertOnChannel(&gate, lists), 0);
    EXPECT_EQ(Calls("Dynamics_Set"), "Dynamics_SetAll(0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0) Dynamics_SetType(1) "
                                     "Dynamics_SetThreshold(54) Dynamics_SetRange(70) Dynamics_SetDynon(1) ");
    EXPECT_EQ(gate.SetParameter(4, 100), 0);
    EXPECT_EQ(gate.GetParameter(4), 100);
    EXPECT_EQ(gate.SetParameter(0, 1), 0);
    EXPECT_EQ(gate.GetParameter(0), 1);
    Ds2416AttBlock att;
    ASSERT_EQ(Ds2416InsertOnChannel(&att, lists), 0);
    RecordedCalls().clear();
    // A set of any of these attenuator parameters sends both value and phase, so three sets make
    // six calls. The bypass sends step 96, which is 0.0 dB, while GetParameter still answers 100.
    att.SetParameter(1, 100);
    att.SetParameter(2, 1);
    att.SetParameter(0, 1); // bypassed: unity and normal phase, but the values are kept
    EXPECT_EQ(Calls("Attenuator_Set"),
              "Attenuator_SetValue(100) Attenuator_SetPhase(0) Attenuator_SetValue(100) "
              "Attenuator_SetPhase(1) Attenuator_SetValue(96) Attenuator_SetPhase(0) ");
    EXPECT_EQ(att.GetParameter(1), 100);
    // The gate was already bypassed by parameter 0, and giving the part back still sends Dynon(0).
    gate.Remove();
    EXPECT_EQ(Calls("Dynamics_Set"), "Dynamics_SetDynon(0) ");
}

TEST_F(Ds2416BlockTest, RestoringARecordTakesOnlyWhatTheBlockAndTheRecordHold) {
    Ds2416EqBlock peaking(0);
    ASSERT_EQ(Ds2416InsertOnChannel(&peaking, lists), 0);
    RecordedCalls().clear();
    // The record is three header words (class id, vendor, count) followed by the values from
    // parameter 0 on. Here the bypass is 1, gain 40 is sent as 40 - 36 = 4, frequency 60 as 65 and
    // Q 10 as 30.
    int32_t record[3 + 4] = {int32_t(peaking.class_id()), int32_t(kDs2416Vendor), 4, 1, 40, 60, 10};
    EXPECT_EQ(peaking.SetChunk(record, sizeof record), 0);
    // From the last parameter down to 1; the bypass is left alone.
    EXPECT_EQ(Calls("Equalizer_Set"), "Equalizer_SetQ(30) Equalizer_SetFrequency(65) Equalizer_SetGain(4) ");
    // A count far past the record's end and the block's parameters.
    record[2] = 1000000;
    // The size covers the header and two values, for parameters 0 and 1. The claimed count is
    // limited by that, and with the bypass skipped only the gain is sent. With the full size next,
    // four values fit and three are sent.
    EXPECT_EQ(peaking.SetChunk(record, 3 * 4 + 2 * 4), 0);
    EXPECT_EQ(Calls("Equalizer_Set"), "Equalizer_SetGain(4) ");
    EXPECT_EQ(peaking.SetChunk(record, sizeof record), 0);
    EXPECT_EQ(Calls("Equalizer_Set"), "Equalizer_SetQ(30) Equalizer_SetFrequency(65) Equalizer_SetGain(4) ");
    // Another block's record.
    Ds2416EqBlock shelving(2);
    // With the count back at 4, the refusal below rests on the class id, which belongs to the
    // peaking block.
    record[2] = 4;
    EXPECT_EQ(shelving.SetChunk(record, sizeof record), -1);
    record[0] = int32_t(peaking.class_id());
    record[1] = 0;
    EXPECT_EQ(peaking.SetChunk(record, sizeof record), -1);
    EXPECT_EQ(peaking.SetChunk(record, 8), -1);
    // A refused record is turned down before the first value is sent, so the band keeps its
    // settings.
    EXPECT_EQ(Calls("Equalizer_Set"), "");
}

// Bands are taken from the front of the free list, and the fifth block finds none. After band 1
// comes back it is the only free one, so the waiting block must get exactly that band.
TEST_F(Ds2416BlockTest, EqualizerBandsAreTakenInOrderAndGivenBack) {
    std::unique_ptr<Ds2416EqBlock> blocks[5];
    for (int i = 0; i < 4; ++i) {
        blocks[i] = std::make_unique<Ds2416EqBlock>(0);
        ASSERT_EQ(Ds2416InsertOnChannel(blocks[i].get(), lists), 0);
        EXPECT_EQ(blocks[i]->node()->a, eq[size_t(i)].get()) << i;
    }
    blocks[4] = std::make_unique<Ds2416EqBlock>(0);
    EXPECT_EQ(Ds2416InsertOnChannel(blocks[4].get(), lists), kDs2416NoMoreInserts);
    // A failed insertion leaves the block without a node, so it can be tried again later, as
    // happens below.
    EXPECT_EQ(blocks[4]->node(), nullptr);
    RecordedCalls().clear();
    blocks[1].reset(); // the destructor gives the band back
    EXPECT_EQ(Calls("Equalizer_SetBypass"), "Equalizer_SetBypass(1) ");
    ASSERT_EQ(Ds2416InsertOnChannel(blocks[4].get(), lists), 0);
    EXPECT_EQ(blocks[4]->node()->a, eq[1].get());

    // The two errors differ: NoMoreInserts means the channel has such a part but it is taken,
    // InsertImpossible that this channel offers no part of that kind.
    Ds2416AttBlock first, second;
    EXPECT_EQ(Ds2416InsertOnChannel(&first, lists), 0);
    EXPECT_EQ(Ds2416InsertOnChannel(&second, lists), kDs2416NoMoreInserts);
    Ds2416EffectBlock effect(0);
    EXPECT_EQ(Ds2416InsertOnChannel(&effect, lists), kDs2416InsertImpossible);
    // A channel pair without a delay part refuses delay blocks.
    Ds2416ChannelLists pair;
    pair.Build(&eq, &eq, nullptr, att.get(), att.get(), dyn.get(), dyn.get(), false);
    Ds2416DelayBlock delay_block;
    EXPECT_EQ(Ds2416InsertOnChannel(&delay_block, pair), kDs2416InsertImpossible);
}

} // namespace
