// "KVQ36 2" over a fake sampler interface of 156 parameters: names, steps and menus from the
// interface, the unit overrides, no chunk, the layouts, and changes in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/framework/host.h"
#include "plugins/framework/library.h"
#include "plugins/instrumentdsp/sampler_module.h"

namespace mizar::plugins {
namespace {

// Checks the sampler module against a fake sampler that keeps step counts and current values in
// two vectors and logs incoming edits in `sets`. FakeBridge joins the two: a value-change notice
// from the module becomes a Set on the fake, and SamplerChanged carries a change the other way
// with notices held back. The sampler must exist first and outlive the bridge, whose constructor
// builds and initializes the module from it. A value that a test wants mirrored at the start
// therefore has to be in `current` before the bridge is made.
class FakeSampler final : public SamplerModuleLink {
public:
    // Parameters 20 and 39 get counts of their own for the menu and unit tests; 39's 254 steps put
    // its middle at 127.
    FakeSampler() : steps(kSamplerModuleParameters, 10000), current(kSamplerModuleParameters, 0) {
        steps[20] = 12;
        steps[39] = 254;
    }
    int32_t Range(int32_t index) const override { return steps[size_t(index)]; }
    int32_t Default(int32_t index) const override { return index == 20 ? 4 : 0; }
    int32_t Get(int32_t index) const override { return current[size_t(index)]; }
    // Logs before storing, so `sets` also counts an edit that repeats the current value.
    // SamplerChanged writes `current` directly and leaves no entry here.
    int32_t Set(int32_t index, int32_t panel) override {
        sets.push_back({index, panel});
        current[size_t(index)] = panel;
        return 0;
    }
    // The text names both the index and the step, so a text fetched for the wrong parameter or
    // step shows up in a comparison. The tail makes it longer than a menu entry keeps.
    int32_t ValueText(int32_t index, char* text, int32_t max_length, int32_t panel) const override {
        const std::string t = "v" + std::to_string(index) + ":" + std::to_string(panel) + "-long-text";
        std::strncpy(text, t.c_str(), size_t(max_length));
        return 0;
    }
    int32_t Unit(int32_t, char* text, int32_t max_length) const override {
        std::strncpy(text, "Hz", size_t(max_length));
        return 0;
    }
    // The fixed part is 17 characters, and 100 + index stays at three digits for indexes 0 to 155:
    // index 7 gives "Sampler Param No 107".
    int32_t Name(int32_t index, char* text, int32_t max_length) const override {
        // Twenty characters each.
        const std::string t = "Sampler Param No " + std::to_string(100 + index).substr(0, 3);
        std::strncpy(text, t.c_str(), size_t(max_length));
        return 0;
    }
    int32_t Flags(int32_t index) const override { return index == 20 ? 2 : 0; }
    int32_t ShowMenu(int32_t, int32_t, int32_t) override { return 0; }
    int32_t VoicesInUse() const override { return 0; }
    void NotifyHost(int32_t, int32_t) const override {}

    std::vector<int32_t> steps, current;
    std::vector<std::pair<int32_t, int32_t>> sets;
};

// What a bridge does: hands edits to the sampler, and mirrors the sampler's own changes with host
// notices held back.
struct FakeBridge final : PluginHostCallback {
    // The host is set before initialization, so a notice sent while initializing would already
    // arrive here. The last-but-one test relies on no edit reaching the sampler from it.
    explicit FakeBridge(FakeSampler& s) : sampler(s), module(SamplerModulePluginConstruct(&s)) {
        PluginSetHost(*module, this);
        EXPECT_EQ(PluginInitialize(*module), 0);
    }
    // The notice carries an index and a kind but no value, so the new step is read back from the
    // module. Other kinds are counted and go no further.
    void ParameterNotice(int32_t index, int32_t kind) override {
        ++notices;
        if (kind == kNoticeValueChanged) sampler.Set(index, PluginGetParameterStep(*module, index));
    }
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return {}; }
    // The flag has to be up before the step is set: otherwise ParameterNotice would send the
    // sampler's own change back to it. The atomic or/and touch this one bit and leave the rest of
    // `state_word` as it was.
    void SamplerChanged(int32_t index, int32_t step) {
        sampler.current[size_t(index)] = step;
        module->state_word.fetch_or(kStateNoHostNotice, std::memory_order_acq_rel);
        PluginSetParameterStep(*module, index, step, kSourceNormal);
        module->state_word.fetch_and(~kStateNoHostNotice, std::memory_order_acq_rel);
    }
    FakeSampler& sampler;
    std::unique_ptr<SamplerModulePlugin> module;
    int notices = 0;
};

TEST(SamplerModule, ParametersComeFromTheSamplerInterface) {
    FakeSampler sampler;
    FakeBridge bridge(sampler);
    SamplerModulePlugin& m = *bridge.module;
    EXPECT_STREQ(m.long_name, "KVQ36 2");
    EXPECT_EQ(PluginGetId(m), 234);
    EXPECT_EQ(PluginGetVersion(m), 10);
    // Valid indexes run from 0 to 155, so 156 is the first that gives null.
    EXPECT_EQ(m.ParameterCount(), 156);
    EXPECT_EQ(m.GetParameter(156), nullptr);
    // A 20-character name: the long name whole, the short one cut to 8.
    EXPECT_EQ(std::string(m.GetParameter(7)->LongName()).size(), 20u);
    char short_name[32] = {};
    m.GetParameter(7)->ShortName(short_name, int(sizeof short_name));
    EXPECT_LE(std::strlen(short_name), 8u);
    EXPECT_EQ(std::string(m.GetParameter(7)->LongName()).substr(0, std::strlen(short_name)), short_name);
    // Parameter 1 has 30000 steps whatever the sampler says.
    EXPECT_EQ(m.GetParameter(1)->StepCount(), 30000);
    EXPECT_EQ(m.GetParameter(8)->StepCount(), 10000);

    // A plain parameter: step 7 reads 7.0, the value 7.9 selects step 7; its texts are the sampler's.
    PluginParameter* plain = m.GetParameter(8);
    plain->SetStep(7, kSourceNormal);
    EXPECT_EQ(plain->GetValue(), 7.0f);
    // Rounding would select step 8, so 7.9 tells truncation from rounding.
    plain->SetValue(7.9f, kSourceNormal);
    EXPECT_EQ(plain->GetStep(), 7);
    char text[64] = {};
    ASSERT_TRUE(plain->ValueText(text, int(sizeof text), 7));
    EXPECT_STREQ(text, "v8:7-long-text");

    // Flags 2 with 12 steps: a menu of 13 entries, the default's marked "-+-", texts by value.
    auto* menu = dynamic_cast<SamplerModuleMenuParameter*>(m.GetParameter(20));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->EntryCount(), 13);
    EXPECT_EQ(dynamic_cast<SamplerModuleMenuParameter*>(m.GetParameter(21)), nullptr);
    // An entry keeps ten characters of the sampler's text: "v20:3-long-text" becomes "v20:3-long".
    const std::string three = menu->EntryText(3), five = menu->EntryText(5);
    EXPECT_EQ(three, "v20:3-long");
    EXPECT_EQ(five, "v20:5-long"); // the first text is still its own
    EXPECT_EQ(three, "v20:3-long");
    char entry[32] = {};
    // The qualified name bypasses virtual dispatch and asks the base class for its own text. Entry
    // 4 is the fake's Default for parameter 20, hence the mark.
    menu->SwitchParameter::ValueText(entry, int(sizeof entry), 4);
    EXPECT_STREQ(entry, "-+-");
    menu->SetStep(9, kSourceNormal);
    EXPECT_EQ(menu->GetValue(), 9.0f);
}

TEST(SamplerModule, UnitsGiveWayToTheValuesThatSayThem) {
    FakeSampler sampler;
    FakeBridge bridge(sampler);
    SamplerModulePlugin& m = *bridge.module;
    struct Case {
        int32_t number, step;
        const char* unit;
    };
    // The pairs sit on both sides of a limit: 38 loses its unit at 9999 but not at 9998, 39 has
    // none at 127 and has one at 128, and 56 has none just at 0. Parameter 9 shows that step 0
    // alone does not remove a unit.
    for (const Case& c : {Case{5, 3, ""}, Case{61, 3, ""}, Case{38, 9999, ""}, Case{38, 9998, "Hz"},
                          Case{39, 127, ""}, Case{39, 0, ""}, Case{39, 128, "Hz"}, Case{42, 100, ""},
                          Case{60, 200, "Hz"}, Case{56, 0, ""}, Case{56, 1, "Hz"}, Case{9, 0, "Hz"}}) {
        m.GetParameter(c.number)->SetStep(c.step, kSourceSilent);
        // Filled beforehand, so an empty unit has to be written by UnitText, which returns true
        // for it as well.
        char unit[16] = "junk";
        EXPECT_TRUE(m.GetParameter(c.number)->UnitText(unit, int(sizeof unit)));
        EXPECT_STREQ(unit, c.unit) << c.number << " at " << c.step;
    }
}

TEST(SamplerModule, NoChunkAndStereoOutOnly) {
    FakeSampler sampler;
    FakeBridge bridge(sampler);
    SamplerModulePlugin& m = *bridge.module;
    // With option 1 clear a plug-in may report no chunk for that reason alone, so it is set here
    // to show that this module has none anyway.
    PluginOptionSet(1);
    EXPECT_EQ(m.GetSettingsChunk(nullptr), 0u);
    std::vector<uint8_t> buffer(1024, 0xAB);
    EXPECT_EQ(m.GetSettingsChunk(buffer.data()), 0u);
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_FALSE(m.ApplySettingsChunk(buffer.data(), buffer.size(), 0, 0));
    EXPECT_FALSE(m.ApplySettingsChunk(nullptr, 0, 0, 0));
    PluginOptionClear(1);
    // The output has to be stereo, while one or two inputs are both accepted.
    for (auto [in, out, ok] : {std::tuple{1, 2, true}, std::tuple{2, 2, true}, std::tuple{1, 1, false},
                               std::tuple{2, 1, false}, std::tuple{1, 3, false}})
        EXPECT_EQ(m.SupportsChannelLayout(in, out), ok) << in << " " << out;
    EXPECT_TRUE(m.Reset(0));
}

TEST(SamplerModule, EditsReachTheSamplerOnceAndTheSamplersChangesDoNotEcho) {
    FakeSampler sampler;
    // Differs from the fake's Default of 0, so the test can tell a mirrored value from a default
    // one.
    sampler.current[30] = 17;
    FakeBridge bridge(sampler);
    SamplerModulePlugin& m = *bridge.module;
    EXPECT_EQ(m.GetParameter(30)->GetStep(), 17) << "the sampler's value is mirrored at the start";
    EXPECT_TRUE(sampler.sets.empty());
    m.GetParameter(30)->SetStep(40, kSourcePanel);
    ASSERT_EQ(sampler.sets.size(), 1u);
    EXPECT_EQ(sampler.sets[0], (std::pair<int32_t, int32_t>{30, 40}));
    // Taken after the panel edit, so the later comparison covers the sampler's change alone.
    const int notices = bridge.notices;
    bridge.SamplerChanged(31, 55);
    EXPECT_EQ(m.GetParameter(31)->GetStep(), 55);
    EXPECT_EQ(bridge.notices, notices) << "the sampler's change came back";
    EXPECT_EQ(sampler.sets.size(), 1u);
}

TEST(SamplerModule, WithoutAnInterfaceThereIsNoModule) {
    EXPECT_EQ(SamplerModulePluginConstruct(nullptr), nullptr);
    // The class itself can be built without an interface: it initializes with result 0 but has no
    // parameters to hand out.
    SamplerModulePlugin bare(nullptr);
    EXPECT_EQ(PluginInitialize(bare), 0);
    EXPECT_EQ(bare.GetParameter(5), nullptr);
}

} // namespace
} // namespace mizar::plugins
