// The DS2416 card library binding and the card part objects, over the stand-in library that
// records its calls.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardware/ds2416/ds2416_api.h"
#include "hardware/ds2416/ds2416_parts.h"
#include "platform/modules/modules.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"
#include "ymix2416/ymix2416_observer.h"

#include "ds2416_recorder.h"

namespace {

using namespace mizar::hardware::ds2416;
using mizar::test::ds2416::Call;
using mizar::test::ds2416::Describe;
// Bound once to the recorder's own list, so clearing it here empties the same list that the
// observer fills.
std::vector<Call>& g_calls = mizar::test::ds2416::RecordedCalls();

class Ds2416Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Other observer fields, such as boards and connections, keep their last values; a test
        // that depends on them sets them itself.
        mizar_ymix2416_observer.answer_offset = 0;
        ASSERT_TRUE(BindDs2416Library(&Ds2416Table(), MIZAR_YMIX2416_CURRENT));
        // Cleared after the binding, so a test sees only its own calls.
        g_calls.clear();
    }
    void TearDown() override {
        // Switches the forced allocation failure off again, so that a count left by one test does
        // not reach the next.
        Ds2416FailAllocationAfter(-1);
        // Parts that are locals of the test body are gone by now; their Free calls needed the
        // table still bound.
        FreeDs2416Library(&Ds2416Table());
    }
};

TEST(Ds2416Binding, EverySlotIsBoundInOrderAndSlotZeroHoldsTheModule) {
    Ds2416Api* api = nullptr;
    ASSERT_TRUE(BindDs2416Library(&api, MIZAR_YMIX2416_CURRENT));
    EXPECT_EQ(Ds2416BindError(api, true), 0);
    ASSERT_NE(api->slots[kDs2416Module], nullptr);
    // Slot 0 holds the module handle and the functions start at slot 1. Looking each name up again
    // in that same module catches a pointer stored one slot off.
    for (int slot = 1; slot < kDs2416SlotCount; ++slot)
        EXPECT_EQ(api->slots[slot], mizar::platform::FindSymbol(api->slots[kDs2416Module], Ds2416FunctionName(slot)))
            << slot;
    EXPECT_STREQ(Ds2416FunctionName(1), "DS2416_Caps_Iniz");
    EXPECT_STREQ(Ds2416FunctionName(99), "DS2416_Fader_Create");
    EXPECT_STREQ(Ds2416FunctionName(187), "DS2416_Effect_GetEffDefault");
    FreeDs2416Library(&api);
    EXPECT_EQ(api, nullptr);
    FreeDs2416Library(&api); // twice, and on null: nothing
    // The stand-in exports the library's names and nothing else.
    auto nm = mizar::test::RunChild({"nm", "-D", "--defined-only", MIZAR_YMIX2416_CURRENT});
    ASSERT_EQ(nm.status, 0);
    std::vector<std::string> exported;
    for (size_t start = 0; start < nm.out.size();) {
        size_t end = nm.out.find('\n', start);
        // The last line may come without a newline, and then it ends with the output.
        if (end == std::string::npos) end = nm.out.size();
        std::string line = nm.out.substr(start, end - start);
        // nm prints the symbol's name last, so the text after the final space is the name. With no
        // space, npos + 1 wraps to 0 and the whole line is kept.
        size_t space = line.rfind(' ');
        if (!line.empty()) exported.push_back(line.substr(space + 1));
        start = end + 1;
    }
    // nm's order is not the slot order, so both lists are sorted; comparing them whole also shows
    // missing, extra and repeated names.
    std::sort(exported.begin(), exported.end());
    std::vector<std::string> want;
    for (int slot = 1; slot < kDs2416SlotCount; ++slot)
        want.push_back(Ds2416FunctionName(slot));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(exported, want);
    FreeDs2416Library(nullptr);
}

TEST(Ds2416Binding, FailedBindingsAreToldApartAndUnloaded) {
    // An older library lacks only the last function.
    Ds2416Api* api = nullptr;
    EXPECT_FALSE(BindDs2416Library(&api, MIZAR_YMIX2416_OLDER));
    // A failed binding leaves the table allocated, because Ds2416BindError reads the reason from
    // it; the caller still has to free it.
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(Ds2416BindError(api, false), kDs2416LibraryTooOld);
    EXPECT_NE(api->slots[186], nullptr);
    // Slot 186 is filled and 187 is null, which shows that binding went through the slots up to
    // the missing one.
    EXPECT_EQ(api->slots[187], nullptr);
    FreeDs2416Library(&api);
    EXPECT_EQ(api, nullptr);
    // With RTLD_NOLOAD, dlopen returns a handle only for a library already in the process, so null
    // proves that it was unloaded.
    EXPECT_EQ(dlopen(MIZAR_YMIX2416_OLDER, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";

    EXPECT_FALSE(BindDs2416Library(&api, "/nonexistent/ymix2416.dll"));
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(Ds2416BindError(api, false), kDs2416LibraryMissing);
    FreeDs2416Library(&api);
    EXPECT_EQ(api, nullptr);

    // A count of 0 lets no allocation succeed. Without a table there is nowhere to keep a reason,
    // so a null table itself means no memory.
    Ds2416FailAllocationAfter(0);
    EXPECT_FALSE(BindDs2416Library(&api, MIZAR_YMIX2416_CURRENT));
    EXPECT_EQ(api, nullptr);
    EXPECT_EQ(Ds2416BindError(api, false), kDs2416NoMemory);
}

TEST_F(Ds2416Test, SetUpRoutinesMakeTheirCallsInOrder) {
    std::unique_ptr<Ds2416Fader> fader;
    ASSERT_EQ(Ds2416SetupFader(fader, 0, 5), 0);
    // Describe drops the Create call and Record drops the handle, so the text holds just the
    // settings in the order they were sent. The channel and part come before the mode and value.
    EXPECT_EQ(Describe(g_calls), "Fader_SetChannel(5) Fader_SetPart(0) Fader_SetMode(1) Fader_SetValue(127) ");
    g_calls.clear();
    std::array<std::unique_ptr<Ds2416Equalizer>, 4> eq;
    ASSERT_EQ(Ds2416SetupEqualizer(eq, 0, 7), 0);
    std::string want;
    // The band is chosen first for each of the four parts, and the whole sequence is finished for
    // one band before the next begins.
    for (int b = 0; b < 4; ++b)
        want += "Equalizer_SetBand(" + std::to_string(b) +
                ") Equalizer_SetChannel(7) Equalizer_SetPart(0) Equalizer_SetBypass(1) Equalizer_SetTFGQ(0,5,0,0) ";
    EXPECT_EQ(Describe(g_calls), want);
    g_calls.clear();
    std::unique_ptr<Ds2416Assign> assign;
    ASSERT_EQ(Ds2416SetupAssign(assign, 0, 9), 0);
    EXPECT_EQ(Describe(g_calls), "Assign_SetChannel(9) Assign_SetPart(0) "
                                 "Assign_SetAll(2,0,2,0,2,0,2,0,2,0,2,0,2,0,2,0,2,0,2,0,2,0,2,0,2,0,2,0,1) ");
    g_calls.clear();
    std::unique_ptr<Ds2416Delay> delay;
    ASSERT_EQ(Ds2416SetupDelay(delay, 0), 0);
    EXPECT_EQ(Describe(g_calls), "Delay_SetPart(0) Delay_SetDelayOn(0) Delay_SetDelayTime(0) ");
    g_calls.clear();
    std::unique_ptr<Ds2416Attenuator> att;
    std::unique_ptr<Ds2416InPatch> in;
    std::unique_ptr<Ds2416ChOn> on;
    std::unique_ptr<Ds2416Dynamics> dyn;
    std::unique_ptr<Ds2416Meter> meter;
    std::unique_ptr<Ds2416ReductionMeter> red;
    // The six parts share one log, so the text below also checks that no set-up routine makes a
    // call in another's turn.
    Ds2416SetupAttenuator(att, 0, 1);
    Ds2416SetupInPatch(in, 0, 1);
    Ds2416SetupChOn(on, 0, 1);
    Ds2416SetupDynamics(dyn, 0, 1);
    Ds2416SetupMeter(meter, 0, 1);
    Ds2416SetupReductionMeter(red, 0, 1);
    EXPECT_EQ(Describe(g_calls),
              "Attenuator_SetChannel(1) Attenuator_SetPart(0) Attenuator_SetPhase(0) Attenuator_SetValue(96) "
              "InPatch_SetChannel(1) InPatch_SetPart(0) InPatch_SetValue(0) "
              "ChOn_SetChannel(1) ChOn_SetPart(0) ChOn_SetValue(1) "
              "Dynamics_SetChannel(1) Dynamics_SetPart(0) Dynamics_SetDynon(0) "
              "Meter_SetChannel(1) Meter_SetPart(0) Meter_SetSignal(1) "
              "ReductionMeter_SetChannel(1) ReductionMeter_SetPart(0) ");
    // The starting position depends on the channel: 38 starts at 16, the odd channel 3 at 32 and
    // the even channel 2 at 0.
    struct {
        int channel, pan;
    } pans[] = {{38, 16}, {3, 32}, {2, 0}};
    for (auto& p : pans) {
        // The pan of the previous pass was freed at the end of that pass, and clearing here
        // removes its Free call from the log.
        g_calls.clear();
        std::unique_ptr<Ds2416Pan> pan;
        Ds2416SetupPan(pan, 0, p.channel);
        EXPECT_EQ(Describe(g_calls), "Pan_SetChannel(" + std::to_string(p.channel) +
                                         ") Pan_SetPart(0) Pan_SetMode(1) Pan_SetValue(" + std::to_string(p.pan) +
                                         ") ");
    }
}

TEST_F(Ds2416Test, PartsOwnTheirHandlesAndHandBackTheLibrarysAnswers) {
    // Handles are counted against this starting number, so the test does not depend on the count
    // being zero.
    int before = mizar_ymix2416_observer.live_handles;
    {
        std::array<std::unique_ptr<Ds2416Equalizer>, 4> eq;
        Ds2416SetupEqualizer(eq, 0, 1);
        EXPECT_EQ(mizar_ymix2416_observer.live_handles, before + 4);
        // Cleared inside the block, so the first call logged afterwards comes from the
        // destructors.
        g_calls.clear();
    }
    EXPECT_EQ(mizar_ymix2416_observer.live_handles, before);
    // The first 15 characters are exactly the name and its bracket, whatever follows them.
    EXPECT_EQ(Describe(g_calls).substr(0, 15), "Equalizer_Free(");

    {
        Ds2416Caps a;
        Ds2416Caps b;
        mizar_ymix2416_observer.boards = 2;
        EXPECT_EQ(a.GetNumBoards(), 2);
    }
    int inits = 0;
    for (const Call& c : g_calls)
        inits += c.name == "Caps_Iniz";
    // The log has run on since the equalizers were freed; each of the two Caps objects must add
    // one Caps_Iniz to it.
    EXPECT_EQ(inits, 2);

    // The card may put another value into effect than asked for: the answer comes back as it is.
    mizar_ymix2416_observer.answer_offset = 3;
    Ds2416Attenuator att;
    EXPECT_EQ(att.SetValue(96), 99);
    Ds2416Dynamics dyn;
    EXPECT_EQ(dyn.SetThreshold(-20), -17);
    // Reading back gives the value in effect, -17, and not the -20 that was asked for.
    EXPECT_EQ(dyn.GetThreshold(), -17);
    Ds2416Effect fx;
    EXPECT_EQ(fx.SetEffPrm(1, 7, 4, 50), 53);
    EXPECT_EQ(fx.GetEffPrm(1, 4), 53);
    EXPECT_EQ(fx.GetEffPrmMax(7, 4), 104);
    EXPECT_STREQ(fx.GetEffPrmUnit(7, 0), "dB");
    // A parameter without a unit gives null and not an empty text, so callers must check before
    // they use it.
    EXPECT_EQ(fx.GetEffPrmUnit(7, 3), nullptr);
    EXPECT_STREQ(fx.GetEffPrmData(7, 4, 33), "33");
    const auto* defaults = static_cast<const int16_t*>(fx.GetEffDefault(7));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults[4], 704);
    mizar_ymix2416_observer.connections = -1;
    Ds2416Clock clock;
    // The negative answer must pass through unchanged and not be turned into a count or a flag.
    EXPECT_EQ(clock.GetConnectStatus(), -1);
}

TEST_F(Ds2416Test, AFailedAllocationInSetUpIsReportedAndLeavesNothingBehind) {
    int before = mizar_ymix2416_observer.live_handles;
    std::array<std::unique_ptr<Ds2416Equalizer>, 4> eq;
    // Two allocations succeed and the third fails, so the routine stops at band 2.
    Ds2416FailAllocationAfter(2);
    EXPECT_EQ(Ds2416SetupEqualizer(eq, 0, 1), kDs2416NoMemory);
    // Parts made before the failure stay in the caller's array, and the caller releases them.
    EXPECT_NE(eq[1], nullptr);
    EXPECT_EQ(eq[2], nullptr);
    for (auto& e : eq)
        e.reset();
    EXPECT_EQ(mizar_ymix2416_observer.live_handles, before);
    std::unique_ptr<Ds2416Fader> fader;
    Ds2416FailAllocationAfter(0);
    EXPECT_EQ(Ds2416SetupFader(fader, 0, 1), kDs2416NoMemory);
    // The only allocation fails here, so the pointer stays null and no handle is opened.
    EXPECT_EQ(fader, nullptr);
    EXPECT_EQ(mizar_ymix2416_observer.live_handles, before);
}

} // namespace
