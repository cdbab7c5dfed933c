/*
 * Checks the sampler plugin's parameters without rendering sound: their table and texts, limits
 * between linked values, derived tables, conversion of old ids, saved chunks and settings kept in
 * an instrument. The fixture resets the shared sampler state and scripts the answers to alerts
 * before it creates the plugin. Parameter 3 acts as a command: setting it runs an action, such as
 * loading defaults or saving settings, and it then reads 0 again. The last test goes through the
 * plugin registry instead and puts the shared factory table back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/plugin_registry.h"
#include "sampler/instrument.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;

namespace {

class SamplerParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SamplerStateReset();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        plugin.reset(SamplerPluginCreate(0));
    }
    void TearDown() override {
        // The plugin goes first, while the alert script and the sampler state are still in place.
        plugin.reset();
        mizar::app::AlertTestEnd();
        SamplerStateReset();
    }
    std::string Text(int32_t index, int32_t value, int16_t max = 32) {
        char b[64] = {};
        // ParameterText counts from the parameter's minimum, so the plain value is shifted here.
        // max has to stay within the 64 bytes of b.
        plugin->ParameterText(int16_t(index), value - SamplerParameter(index).minimum, max, b);
        return b;
    }
    std::unique_ptr<SamplerPlugin> plugin;
};

TEST(SamplerTables, TableHoldsEveryParameterWithItsRangeAndTexts) {
    EXPECT_EQ(SamplerParameter(4).name, "Output Volume");
    EXPECT_EQ(SamplerParameter(4).def, -6);
    EXPECT_EQ(SamplerParameter(33).partner(), 34);
    EXPECT_EQ(SamplerParameter(64).name, "Destination 1");
    // Slots lie 9 indexes apart from 64 on, so slot 10 begins at 64 + 9 * 9 = 145, and its via
    // amount, offset 4, is at 149.
    EXPECT_EQ(SamplerParameter(145).name, "Destination10");
    EXPECT_EQ(SamplerParameter(145).short_name, "Dest. 10");
    EXPECT_EQ(SamplerParameter(145).id, 173 + 54);
    EXPECT_EQ(SamplerParameter(68).short_name, "Amt.1 Via");
    EXPECT_EQ(SamplerParameter(149).short_name, "Amt.10 Via");
    EXPECT_EQ(SamplerParameter(70).short_name, "Invert 1v");
    EXPECT_EQ(SamplerParameter(67).partner(), 68);
    EXPECT_EQ(SamplerParameter(152).id, 244 + 9);
    EXPECT_EQ(SamplerParameter(72).flags, 0x18);
    EXPECT_EQ(SamplerParameter(155).name, "Next. Inst.");
    EXPECT_EQ(SamplerParameter(0).name, "");
}

TEST(SamplerTables, LfoPeriods) {
    // At 90 beats a minute a beat lasts 32000 frames, so this setting, shown as "1", lasts four
    // beats.
    EXPECT_EQ(SamplerLfoPeriod(18, 48000, 90.0), 128000);
    EXPECT_EQ(SamplerLfoPeriod(71, 48000, 120.0), 48000);
    EXPECT_EQ(SamplerLfoPeriod(98, 44100, 120.0), 9187);
    EXPECT_EQ(SamplerLfoPeriod(12, 44100, 120.0), 22050);
    // This setting is shown as "DC"; a period of 0 stands for an LFO that does not move.
    EXPECT_EQ(SamplerLfoPeriod(34, 44100, 120.0), 0);
    EXPECT_EQ(SamplerLfoPanelValue(17), 63);
    EXPECT_EQ(SamplerLfoPanelValue(80), 189);
}

TEST(SamplerTables, FadeShapesAndEnvelopeTimes) {
    EXPECT_NEAR(SamplerFadeShape(0.5, 10), 1.0 / 3, 1e-12);
    EXPECT_NEAR(SamplerFadeShape(0.5, -10), 2.0 / 3, 1e-12);
    // With x = 0.5 this is 24 * x / (10 + 14 * x) = 12 / 17. The shapes 10 and -10 mirror each
    // other, so at the midpoint they add up to 1.
    EXPECT_NEAR(SamplerFadeShape(0.5, -14), 12.0 / 17, 1e-12);
    EXPECT_EQ(SamplerEnvelopeMs(64), 644);
    EXPECT_EQ(SamplerEnvelopeMs(127), 10000);
}

TEST_F(SamplerParamsTest, ValueTexts) {
    // Some integers are scaled for display: -60 in parameter 33 counts halves and shows as -30.0,
    // 1000 in parameter 26 counts tenths and shows as 100.0. A value of -1 can be a special state,
    // such as OFF or Linked.
    struct Case {
        int32_t index, value;
        const char* text;
    } cases[] = {{39, 116, "13.75"},   {39, 35, "0.125"},        {42, 34, "DC"},
                 {39, 18, "1"},        {61, 72, "C  4"},         {61, 60, "C  3"},
                 {61, -1, "OFF"},      {33, -60, "-30.0"},       {22, 4, "BP"},
                 {7, -1, "Linked"},    {7, 24, "24(2)"},         {4, -6, "-6"},
                 {12, 5, "+5"},        {26, 1000, "100.0"},      {56, 7, "+/-7"},
                 {8, 2, "Legato"},     {16, 0, "Porta"},         {3, 17, "SoundFont Convert"},
                 {65, -3, "Velocity"}, {64, 2, "Sample Select"}, {69, 1, "On"},
                 {38, -10, "-9990"}};
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.index, c.value), c.text) << "index " << c.index << " value " << c.value;
    // "Sample Select" has 13 characters, so a limit of 12 brings the short form.
    EXPECT_EQ(Text(64, 2, 12), "S.Select");
    EXPECT_EQ(Text(65, -13, 12), "Env2");
}

TEST_F(SamplerParamsTest, RangePartnersAndRefusedValues) {
    // A value out of range is refused, not clamped, so the default of -6 stays.
    EXPECT_EQ(plugin->SetParameterValue(4, 1), kSamplerErrParam);
    EXPECT_EQ(plugin->ParameterValue(4), -6);
    // Amount 1 above Amount 1 Via raises the via amount; the via amount below lowers Amount 1.
    plugin->SetParameterValue(67, 0);
    plugin->SetParameterValue(68, 100);
    // 500 passes the via amount of 100 and pulls it up; -200 then falls below Amount 1 and pulls
    // that down. The value set last wins and its partner follows.
    plugin->SetParameterValue(67, 500);
    EXPECT_EQ(plugin->ParameterValue(68), 500);
    plugin->SetParameterValue(68, -200);
    EXPECT_EQ(plugin->ParameterValue(67), -200);
    // Sources that cannot be set keep the old value and ask for a full refresh.
    for (int32_t refused : {-15, -9, -6, -2, 0}) {
        // A valid source goes in before each try, so one round cannot affect the next.
        plugin->SetParameterValue(65, -4);
        plugin->SetParameterValue(65, refused);
        EXPECT_EQ(plugin->ParameterValue(65), -4) << refused;
    }
    for (int32_t refused : {1, 3, 14, 19, 27}) {
        plugin->SetParameterValue(64, 8);
        plugin->SetParameterValue(64, refused);
        EXPECT_EQ(plugin->ParameterValue(64), 8) << refused;
    }
    EXPECT_NE(plugin->dirty_mask() & (1u << 31), 0u);
}

TEST_F(SamplerParamsTest, DerivedTablesAndDefaults) {
    // Current defaults: slot 1 velocity to sample select, slot 2 LFO 1 to pitch through the wheel.
    EXPECT_EQ(plugin->ParameterValue(64), 2);
    EXPECT_EQ(plugin->ParameterValue(65), -3);
    EXPECT_EQ(plugin->ParameterValue(67), 1000);
    EXPECT_EQ(plugin->ParameterValue(73), 6);
    EXPECT_EQ(plugin->ParameterValue(77), 343);
    plugin->SetParameterValue(59, 1);
    plugin->SetParameterValue(8, 1);
    plugin->SetParameterValue(9, 3);
    const SamplerDerived& d = plugin->derived();
    ASSERT_EQ(d.unison_count, 3);
    EXPECT_FLOAT_EQ(d.unison[0], -1.f);
    EXPECT_FLOAT_EQ(d.unison[1], 0.f);
    EXPECT_FLOAT_EQ(d.unison[2], 1.f);
    // Parameter 9 stays at 3, yet with parameter 8 at 0 the table has two entries, at +/-0.75
    // instead of the full width.
    plugin->SetParameterValue(8, 0);
    ASSERT_EQ(plugin->derived().unison_count, 2);
    EXPECT_FLOAT_EQ(plugin->derived().unison[0], -0.75f);
    EXPECT_FLOAT_EQ(plugin->derived().unison[1], 0.75f);
    // mk I defaults change slots 3 to 7; the current defaults put them back.
    plugin->SetParameter(3, 12);
    EXPECT_EQ(plugin->ParameterValue(SamplerSlotIndex(7)), 11);
    EXPECT_EQ(plugin->ParameterValue(3), 0);
    plugin->SetParameter(3, 1);
    EXPECT_EQ(plugin->ParameterValue(SamplerSlotIndex(7)), 0);
}

TEST_F(SamplerParamsTest, OptionsNoticesAndMaximum) {
    // The answer has to be queued before the command that may show an alert.
    mizar::app::AlertTestAnswers({1});
    plugin->SetParameter(3, 17);
    EXPECT_EQ(plugin->ParameterValue(3), 0);
    ASSERT_TRUE(plugin->OpenPlugin(1024, 48000, 1024) == 0);
    EXPECT_EQ(plugin->ParameterSteps(3), 22); // without a sample-memory manager
    EXPECT_EQ(plugin->SetParameter(3, 23), kSamplerErrParam);
}

TEST_F(SamplerParamsTest, OldIdsAreTranslated) {
    int32_t values[kSamplerParamCount] = {};
    SamplerOldParamState st;
    SamplerParamWrite w[8];
    int32_t id = 28, value = 3;
    // id and value are rewritten in place, extra parameters go to w, and the result counts them.
    // Here the old value 3 splits into 2 under the new id and the fat switch set to 1.
    ASSERT_EQ(SamplerConvertOldParameter(st, values, id, value, w, 8), 1);
    EXPECT_EQ(id, 243);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(w[0].index, kParFilterFat);
    EXPECT_EQ(w[0].value, 1);
    id = 43;
    value = 40;
    SamplerConvertOldParameter(st, values, id, value, w, 8);
    EXPECT_EQ(id, 92);
    EXPECT_EQ(value, 10);
    // Damaged values far out of range saturate instead of wrapping round.
    struct Step {
        int32_t id, value;
    };
    // st carries earlier old parameters into later calls, so the order of the steps counts. Only
    // the last step's id, value, writes and count are left for the checks.
    auto convert = [&](std::initializer_list<Step> steps) {
        st = {};
        int32_t n = 0;
        for (const Step& s : steps) {
            id = s.id;
            value = s.value;
            n = SamplerConvertOldParameter(st, values, id, value, w, 8);
        }
        return n;
    };
    // This fits an int32_t, but twice as much, 2483051520, does not.
    constexpr int32_t kHuge = 1241525760;
    ASSERT_EQ(convert({{55, kHuge}, {54, kHuge}}), 4);
    EXPECT_EQ(id, 207);
    EXPECT_EQ(value, INT32_MAX);
    EXPECT_EQ(w[3].value, INT32_MAX);
    // INT32_MIN has no positive counterpart in 32 bits, so a change of sign has to saturate as
    // well.
    ASSERT_EQ(convert({{59, 5}, {49, 1}, {58, INT32_MIN}}), 4);
    EXPECT_EQ(id, 213);
    EXPECT_EQ(value, INT32_MAX);
    EXPECT_EQ(w[1].value, INT32_MAX);
    ASSERT_EQ(convert({{70, -kHuge}, {47, 0}, {71, kHuge}}), 2);
    EXPECT_EQ(value, INT32_MAX);
    EXPECT_EQ(w[1].value, INT32_MIN);
}

TEST_F(SamplerParamsTest, ParamsSetValueSnapsTimes) {
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    // Times are stored as envelope steps. 10500 lies above the last step, 127 at 10000 ms, so that
    // step is stored and the 500 left over is returned.
    EXPECT_EQ(SamplerParamsSetValue(in, 50, 10500), 500);
    auto* ps = static_cast<SamplerParams*>(in->heads[kKindParams]);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->data[params::kIds], 82);
    EXPECT_EQ(ps->data[params::kValues], 127);
    EXPECT_EQ(SamplerParamsSetValue(in, 54, 644), 0); // step 64 exactly
    EXPECT_EQ(ps->data[params::kIds + 1], 85);
    // An entry takes one byte for its id and two for its value, so the second entry's value starts
    // at +2.
    EXPECT_EQ(ps->data[params::kValues + 2], 64);
    EXPECT_EQ(SamplerParamsSetValue(in, 200, 7), 7);
}

TEST_F(SamplerParamsTest, ChunkRoundTripsInBothByteOrders) {
    plugin->SetParameterValue(4, -12);
    plugin->SetParameterValue(13, -3);
    plugin->SetParameterValue(22, 4);
    plugin->SetParameterValue(SamplerSlotIndex(5), 8);
    plugin->SetParameterValue(SamplerSlotIndex(5) + kSlotSource, -11);
    void* data = nullptr;
    ASSERT_EQ(plugin->GetChunk(&data), kSamplerChunkSize);
    std::vector<uint8_t> little(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + kSamplerChunkSize);
    // The tag is a 32-bit number stored low byte first, so it reads backwards. Byte 6 tells the
    // order: 1 for little-endian, 0 for big-endian. The name takes 64 bytes from 24 on, and the
    // pairs of 32-bit numbers start at 88.
    EXPECT_EQ(std::memcmp(little.data() + 16, "PMAS", 4), 0);
    EXPECT_EQ(little[6], 1);

    // The same chunk in big-endian order: every multi-byte field swapped, the name as it is.
    std::vector<uint8_t> big = little;
    auto swap32 = [&](size_t at) { std::reverse(big.begin() + long(at), big.begin() + long(at) + 4); };
    for (size_t at : {0, 8, 12, 16, 20})
        swap32(at);
    std::swap(big[4], big[5]);
    big[6] = 0;
    // The lowest byte is enough while there are fewer than 256 pairs. It comes from `little`
    // because the count in `big` is already swapped.
    const uint32_t pairs = little[8];
    for (uint32_t i = 0; i < pairs; ++i) {
        swap32(88 + 8 * i);
        swap32(92 + 8 * i);
    }
    for (const auto* chunk : {&little, &big}) {
        std::unique_ptr<SamplerPlugin> fresh(SamplerPluginCreate(0));
        ASSERT_EQ(fresh->SetChunk(chunk->data(), kSamplerChunkSize), 0);
        for (int32_t i = 2; i < kSamplerParamCount; ++i)
            EXPECT_EQ(fresh->ParameterValue(i), plugin->ParameterValue(i)) << "index " << i;
        EXPECT_EQ(fresh->display_name(), "");
    }
}

TEST_F(SamplerParamsTest, BadChunksChangeNothing) {
    void* data = nullptr;
    plugin->GetChunk(&data);
    std::vector<uint8_t> good(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + kSamplerChunkSize);
    // Changed after the chunk was taken, so a bad chunk that was loaded even in part could show as
    // parameter 4 going back to -6.
    plugin->SetParameterValue(4, -20);
    auto bad_creator = good;
    bad_creator[12] ^= 1;
    auto bad_id = good;
    bad_id[20] ^= 1;
    auto bad_version = good;
    bad_version[4] = 3;
    for (const auto* c : {&bad_creator, &bad_id, &bad_version})
        EXPECT_EQ(plugin->SetChunk(c->data(), kSamplerChunkSize), kSamplerErrParam);
    // 40 bytes end inside the name field, before the first pair.
    EXPECT_EQ(plugin->SetChunk(good.data(), 40), kSamplerErrParam);
    EXPECT_EQ(plugin->ParameterValue(4), -20);

    // A count far beyond the bytes given and a name that fills its field are bounded.
    auto wild = good;
    wild[8] = 0xFF;
    wild[9] = 0xFF;
    std::memset(wild.data() + 24, 'x', 64);
    // 120 bytes hold the 88 bytes before the pairs and four pairs of 8, whatever the count claims.
    // The name fills its 64 bytes without a terminator, so 63 characters are kept.
    ASSERT_EQ(plugin->SetChunk(wild.data(), 120), 0);
    EXPECT_EQ(plugin->display_name(), "MISSING: " + std::string(63, 'x'));
}

TEST_F(SamplerParamsTest, MissingInstrumentKeepsItsName) {
    void* data = nullptr;
    plugin->GetChunk(&data);
    std::vector<uint8_t> c(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + kSamplerChunkSize);
    std::memcpy(c.data() + 24, "Strings.kvq", 11);
    ASSERT_EQ(plugin->SetChunk(c.data(), kSamplerChunkSize), 0);
    EXPECT_EQ(plugin->display_name(), "MISSING: Strings.kvq");
    char name[64] = {};
    // The parameter text drops the extension that display_name keeps.
    plugin->ParameterText(1, 0, 63, name);
    EXPECT_STREQ(name, "MISSING: Strings");
}

} // namespace

namespace {

TEST_F(SamplerParamsTest, SettingsKeptInTheInstrument) {
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    in->open_count = 1;
    plugin->SetInstrument(in);
    plugin->SetParameterValue(4, -18);
    plugin->SetParameterValue(54, 90);
    ASSERT_EQ(plugin->instrument(), in);
    ASSERT_EQ(plugin->SetParameter(3, 4), 0); // the first save asks nothing
    EXPECT_EQ(plugin->ParameterValue(3), 0);
    ASSERT_NE(in->heads[kKindParams], nullptr);
    auto* ps = static_cast<SamplerParams*>(in->heads[kKindParams]);
    // Parameter 4 is stored under id 7, and its entry is searched for rather than expected at a
    // fixed place. The value is a signed byte, so -18 is held as 238 and needs the int8_t cast.
    bool found = false;
    for (int e = 0; e < params::kEntries; ++e)
        if (ps->data[params::kIds + e] == 7) found = int8_t(ps->data[params::kValues + 2 * e]) == -18;
    EXPECT_TRUE(found);

    // Overwriting asks; "Cancel" leaves the stored settings as they were.
    plugin->SetParameterValue(4, -30);
    mizar::app::AlertTestAnswers({1});
    plugin->SetParameter(3, 4);
    // Command 3 loads the stored settings. Had the cancelled save gone through, -30 would come
    // back instead of -18.
    plugin->SetParameter(3, 3);
    EXPECT_EQ(plugin->ParameterValue(4), -18);
    EXPECT_EQ(plugin->ParameterValue(54), 90);
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());

    // Deleting asks too; "Yes" removes them.
    mizar::app::AlertTestAnswers({2});
    plugin->SetParameter(3, 5);
    EXPECT_EQ(in->heads[kKindParams], nullptr);
    // Detach the instrument before TearDown destroys the plugin.
    plugin->SetInstrument(nullptr);
}

TEST_F(SamplerParamsTest, RegistryEntryFourIsTheSampler) {
    using namespace mizar::audio;
    // This has to be a copy: the install below changes the shared table, and a reference would
    // change with it.
    const PluginFamilies saved = PluginFamilyFactories();
    SamplerPluginInstall();
    auto driver = std::make_unique<NativeAudioDriver>();
    std::unique_ptr<PluginInterface> made(PluginCreateByIndex(*driver, kSamplerIndex));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(uint32_t(made->CanDo(mizar::audio::hosting::kCanDoId)), mizar::audio::hosting::FourCc("SAM1"));
    EXPECT_EQ(uint32_t(made->CanDo(mizar::audio::hosting::kCanDoCreator)),
              mizar::audio::hosting::FourCc("NOVK"));
    EXPECT_EQ(made->CanDo(mizar::audio::hosting::kCanDoParameterCount), 156);
    char name[16] = {};
    made->PluginName(16, name);
    EXPECT_STREQ(name, "KVQ36");
    // Two outputs without inputs are accepted; a third output or a pair of inputs is refused.
    EXPECT_EQ(made->AcceptsChannels(0, 2), 1);
    EXPECT_EQ(made->AcceptsChannels(0, 3), 0);
    EXPECT_EQ(made->AcceptsChannels(2, 2), 0);
    // The plugin is destroyed while the driver it was created with still exists.
    made.reset();
    PluginFamilyFactories() = saved;
}

} // namespace
