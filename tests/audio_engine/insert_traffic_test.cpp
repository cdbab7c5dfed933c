// An insert's parameter traffic: deferred sends and their flush, values from strip controls,
// the touches of the plug-in's editor that become automation, and the read-back of values the
// plug-in changed itself.
#include "audio/engine/insert_traffic.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "audio/engine/driver_startup.h"
#include "audio/engine/plugin_interface.h"

namespace mizar::audio {
namespace {

class TrafficPlugin : public PluginInterface {
public:
    int32_t CanDo(int32_t selector) override { return selector == 531 ? named : 0; }
    int32_t ParameterFlags(int16_t i) override {
        return i >= 0 && size_t(i) < flags.size() ? flags[size_t(i)] : 0;
    }
    int32_t GetParameter(int16_t i) override {
        return i >= 0 && size_t(i) < values.size() ? values[size_t(i)] : 0;
    }
    int32_t SetParameter(int16_t i, int32_t v) override {
        if (i < 0 || size_t(i) >= values.size()) return -1;
        values[size_t(i)] = v;
        sent.emplace_back(i, v);
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    std::vector<int32_t> values = std::vector<int32_t>(4, 0), flags = std::vector<int32_t>(4, 0);
    std::vector<std::pair<int, int32_t>> sent;
    int32_t named = 0;
};

struct Recorded {
    int position;
    uint32_t value;
    int mode;
    bool operator==(const Recorded&) const = default;
};

class InsertTrafficTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDriverSlotsReset();
        AudioDriverSlotSetDriver(kFamilyAsio, &driver);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->counts[kListInput] = 1;
        AudioChannelStateListAlloc(slot, kListInput, 1, kRecordSizeInput, kTypeInput);
        InsertTouched() = nullptr;
        recorded().clear();
        refreshed().clear();
        ticks() = 1000;
        InsertTrafficHooksOf() = InsertTrafficHooks{};
        InsertTrafficHooksOf().song_open = [] { return true; };
        InsertTrafficHooksOf().record = [](InsertRecord*, int p, uint32_t v, int m) {
            recorded().push_back({p, v, m});
        };
        InsertTrafficHooksOf().refresh_field = [](InsertRecord*, int i) { refreshed().push_back(i); };
        InsertTrafficHooksOf().tick_count = [] { return ticks(); };
    }
    void TearDown() override {
        for (InsertRecord* r : made) {
            r->instance = nullptr;
            InsertRecordFree(r);
        }
        InsertTrafficHooksOf() = InsertTrafficHooks{};
        AudioDriverSlotsReset();
        AudioDriverChainRebuild();
    }
    // An insert with three parameters of `steps` steps on the input, its own editor shown.
    InsertRecord* Make(TrafficPlugin& plugin, int number = 0, uint32_t steps = 127) {
        auto* r = new InsertRecord;
        r->channel = AudioDriverChannelState(slot, kTypeInput, 0);
        r->number = int16_t(number);
        r->instance = &plugin;
        r->flags = kPluginOwnEditor;
        r->param_count = 3;
        r->params.resize(3);
        for (InsertParam& p : r->params)
            p.steps = steps;
        r->next = r->channel->insert_lists[0];
        r->channel->insert_lists[0] = r;
        made.push_back(r);
        return r;
    }
    static std::vector<Recorded>& recorded() {
        static std::vector<Recorded> r;
        return r;
    }
    static std::vector<int>& refreshed() {
        static std::vector<int> r;
        return r;
    }
    static uint32_t& ticks() {
        static uint32_t t = 0;
        return t;
    }
    using Sent = std::vector<std::pair<int, int32_t>>;
    AudioDriver driver;
    AudioDriverSlot* slot = nullptr;
    std::vector<InsertRecord*> made;
};

TEST_F(InsertTrafficTest, TheFlushSendsPendingValuesOnceUnlessAutomationKeepsThemComing) {
    TrafficPlugin plugin;
    InsertRecord* r = Make(plugin);
    r->params[0].value = 5;
    r->params[2].value = 7;
    r->params[0].flags = r->params[2].flags = kParamSendPending;
    r->on_off = 1;
    r->state = kInsertPending | kInsertOnOffPending;
    slot->flags16 |= 1;
    AudioSlotFlushParameters(slot);
    EXPECT_EQ(plugin.sent, (Sent{{0, 1}, {1, 5}, {3, 7}}));
    EXPECT_EQ(slot->flags16 & 1, 0);
    EXPECT_EQ(r->state, kInsertOnOffSent);
    EXPECT_EQ(r->params[0].flags & kParamSendPending, 0);
    EXPECT_TRUE(r->params[0].flags & kParamChanged); // for the displays
    plugin.sent.clear();
    AudioSlotFlushParameters(slot);
    EXPECT_TRUE(plugin.sent.empty());

    r->automation_active = 1;
    r->params[1].flags |= kParamSendPending;
    r->state |= kInsertPending;
    AudioSlotFlushParameters(slot);
    AudioSlotFlushParameters(slot);
    EXPECT_EQ(plugin.sent, (Sent{{2, 0}, {2, 0}}));
    EXPECT_TRUE(r->params[1].flags & kParamSendPending);
}

TEST_F(InsertTrafficTest, AControlValueIsScaledSentAtOnceOrDeferredAndAChangeIsTakenOnce) {
    TrafficPlugin plugin;
    InsertRecord* r = Make(plugin, 2, 1000);
    EXPECT_EQ(InsertParameterFromControl(slot, r, 0, 127, -1), 1);
    EXPECT_EQ(plugin.sent, (Sent{{1, 1000}}));
    EXPECT_EQ(r->params[0].value, 1000u);
    // The same value again is not sent.
    EXPECT_EQ(InsertParameterFromControl(slot, r, 0, 127, -1), 0);
    EXPECT_EQ(plugin.sent.size(), 1u);
    AudioChannelState* ch = r->channel;
    EXPECT_TRUE(InsertParameterTakeChanged(ch, 2, 0));
    EXPECT_FALSE(InsertParameterTakeChanged(ch, 2, 0));
    EXPECT_FALSE(InsertParameterTakeChanged(ch, 2, 3)); // past the count
    EXPECT_FALSE(InsertParameterTakeChanged(ch, 1, 0)); // no such insert

    // While a value is being set, and for a parameter that is not automatable: the next flush.
    r->state |= kInsertSetting;
    EXPECT_EQ(InsertParameterFromControl(slot, r, 1, 64, -1), 1);
    r->state &= uint16_t(~kInsertSetting);
    plugin.flags[3] = kParamFlagNotAutomatable;
    EXPECT_EQ(InsertParameterFromControl(slot, r, 2, 1, -1), 1);
    EXPECT_EQ(plugin.sent.size(), 1u);
    EXPECT_TRUE(slot->flags16 & 1);
    AudioSlotFlushParameters(slot);
    EXPECT_EQ(plugin.sent, (Sent{{1, 1000}, {2, 503}, {3, 7}}));

    // A parameter the editor's user holds is left alone; so are indexes past the count.
    r->params[0].flags |= kParamTouched;
    EXPECT_EQ(InsertParameterFromControl(slot, r, 0, 0, -1), 0);
    EXPECT_EQ(InsertParameterFromControl(slot, r, 3, 0, -1), 0);
    EXPECT_EQ(InsertParameterFromControl(slot, r, -1, 0, -1), 0);
}

TEST_F(InsertTrafficTest, EditorTouchesAreRecordedAndAnEndFromThePluginReleasesOnlyItsParameter) {
    TrafficPlugin plugin;
    InsertRecord* r = Make(plugin);
    plugin.values = {0, 10, 20, 30};
    EXPECT_EQ(InsertPluginReport(r, 1, kReportBegin), 1);
    EXPECT_EQ(InsertTouched(), r);
    InsertPluginReport(r, 2, kReportBegin);
    InsertPluginReport(r, 1, kReportChange); // the same value: nothing
    plugin.values[1] = 11;
    InsertPluginReport(r, 1, kReportChange);
    InsertPluginReport(r, 1, kReportEnd);
    EXPECT_EQ(recorded(),
              (std::vector<Recorded>{
                  {0, 10, kTouchBegin}, {1, 20, kTouchBegin}, {0, 11, kTouchChange}, {0, 11, kTouchEnd}}));
    EXPECT_FALSE(r->params[0].flags & kParamTouched);
    EXPECT_TRUE(r->params[1].flags & kParamTouched);
    EXPECT_EQ(InsertTouched(), r);

    // A field's end of touch releases every parameter of the insert.
    r->params[2].value = 99;
    EXPECT_EQ(InsertParameterSetFromView(r, 3, 2), 0);
    EXPECT_EQ(plugin.values[3], 99);
    EXPECT_EQ(recorded().back(), (Recorded{2, 99, kTouchEnd}));
    for (const InsertParam& p : r->params)
        EXPECT_FALSE(p.flags & kParamTouched);
    EXPECT_EQ(InsertTouched(), nullptr);
    EXPECT_TRUE(r->state & kInsertHostChanged);

    // Not recorded: without a song, for a parameter that is not automatable, from another view.
    recorded().clear();
    InsertTrafficHooksOf().song_open = [] { return false; };
    InsertPluginReport(r, 1, kReportBegin);
    InsertTrafficHooksOf().song_open = [] { return true; };
    plugin.flags[2] = kParamFlagNotAutomatable;
    InsertPluginReport(r, 2, kReportBegin);
    r->view = -1;
    EXPECT_EQ(InsertPluginReport(r, 3, kReportBegin), 0);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(InsertTrafficTest, AnotherInsertsTouchOrItsRemovalEndsTheFirstOnesAndHost3ChangesBeginThemselves) {
    TrafficPlugin a, b;
    InsertRecord* first = Make(a, 0);
    InsertRecord* second = Make(b, 1);
    b.values = {0, 4, 5, 6};
    second->vendor = 3;
    InsertPluginReport(first, 1, kReportBegin);
    InsertPluginReport(first, 2, kReportBegin);
    recorded().clear();
    InsertPluginReport(second, 1, kReportChange); // no begin came: one is made first
    EXPECT_EQ(InsertTouched(), second);
    EXPECT_FALSE(first->params[0].flags & kParamTouched);
    EXPECT_FALSE(first->params[1].flags & kParamTouched);
    EXPECT_EQ(recorded(), (std::vector<Recorded>{{0, 4, kTouchBegin}}));
    // The change repeats the value the begin took, so it is not recorded twice; and this vendor's
    // parameters are not held as touched.
    EXPECT_FALSE(second->params[0].flags & kParamTouched);
    EXPECT_TRUE(second->params[0].flags & kParamChanged);

    // A selection makes the insert the touched one; freeing it leaves none.
    InsertPluginReport(first, 3, kReportSelect);
    EXPECT_EQ(InsertTouched(), first);
    made.erase(made.begin());
    first->instance = nullptr;
    second->channel->insert_lists[0] = second;
    second->next = nullptr;
    first->next = nullptr;
    InsertLastNamed() = InsertNamedParameter{first, 1};
    InsertRecordFree(first);
    EXPECT_EQ(InsertTouched(), nullptr);
    EXPECT_EQ(InsertLastNamed().insert, nullptr) << "nor is it named any more";
}

TEST_F(InsertTrafficTest, TheEditorServiceReadsBackWhatThePluginChangedAtMostEverySixtyTicks) {
    TrafficPlugin plugin;
    InsertRecord* r = Make(plugin);
    r->view = -1; // the host's controls are shown
    plugin.values = {0, 0, 8, 0};
    InsertEditorIdle(r, false); // nothing asks for a read-back
    EXPECT_EQ(r->params[1].value, 0u);
    EXPECT_EQ(r->next_read_back, 1060);
    r->state |= kInsertHostChanged;
    ticks() = 1059;
    InsertEditorIdle(r, false);
    EXPECT_EQ(r->params[1].value, 0u);
    ticks() = 1060;
    InsertEditorIdle(r, false);
    EXPECT_EQ(r->params[1].value, 8u);
    EXPECT_TRUE(r->params[1].flags & kParamChanged);
    EXPECT_FALSE(r->params[1].flags & kParamReadBack); // its field was refreshed
    EXPECT_EQ(refreshed(), (std::vector<int>{2}));
    EXPECT_FALSE(r->state & (kInsertHostChanged | kInsertPending));

    // The parameter the plug-in names is refreshed even when its value is the cached one.
    refreshed().clear();
    plugin.named = 3;
    ticks() = 2000;
    InsertEditorIdle(r, false);
    EXPECT_EQ(refreshed(), (std::vector<int>{3}));
    EXPECT_EQ(InsertLastNamed().insert, r);
    EXPECT_EQ(InsertLastNamed().index, 3);
    // A name beyond the parameter count names nothing.
    refreshed().clear();
    plugin.named = 4;
    ticks() = 3000;
    InsertEditorIdle(r, false);
    EXPECT_TRUE(refreshed().empty());
    EXPECT_EQ(InsertLastNamed().index, 3);

    // InsertReadAllParameters takes every value and has them sent again by the flush.
    plugin.values = {0, 1, 2, 3};
    plugin.sent.clear();
    InsertReadAllParameters(r);
    AudioSlotFlushParameters(slot);
    EXPECT_EQ(plugin.sent, (Sent{{1, 1}, {2, 2}, {3, 3}}));
}

} // namespace
} // namespace mizar::audio
