// The card mixer mirror and the family 7 driver object over the stand-in card library and the
// card's ASIO driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/plugin_registry.h"
#include "platform/audio/audio_device.h"
#include "ds2416_recorder.h"
#include "hardware/ds2416/ds2416_driver.h"
#include "hardware/ds2416/ds2416_routing.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar::hardware::ds2416;
using mizar::app::PreferencesBlock;
using mizar::test::ds2416::DescribeOnly;
using mizar::test::ds2416::RecordedCalls;

// Like Calls in the block tests, this empties the whole log. An empty prefix matches every call,
// which lets a test prove that nothing else was sent.
std::string Take(const std::string& prefix) {
    std::string s = DescribeOnly(RecordedCalls(), prefix);
    RecordedCalls().clear();
    return s;
}

class Ds2416MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BindDs2416Library(&Ds2416Table(), MIZAR_YMIX2416_CURRENT));
        // Making the parts goes through the bound library table, so the binding has to succeed
        // first. TearDown undoes the two in the opposite order.
        ASSERT_EQ(card.MakeParts(), 0);
        // Everything sent once, so a test sees only what it changes.
        mixer.dirty = 1;
        mixer.Update();
        RecordedCalls().clear();
    }
    void TearDown() override {
        card.DestroyParts();
        FreeDs2416Library(&Ds2416Table());
    }
    Ds2416Card card;
    // The mixer refers to the card, so the card must be declared before it: members are built in
    // order and destroyed in reverse.
    Ds2416Mixer mixer{card};
};

TEST_F(Ds2416MixerTest, DestinationsBuildTheAssignMask) {
    // -1 stands for no destination: the stereo bus and the four aux sends logged here are switched
    // off, and the channel's level is 127.
    mixer.SetDestinations(3, -1, -1);
    EXPECT_EQ(Take("Assign_"), "Assign_SetStr(0) Assign_SetAuxAssign(0,0) Assign_SetAuxAssign(1,0) "
                               "Assign_SetAuxAssign(4,0) Assign_SetAuxAssign(5,0) ");
    EXPECT_EQ(mixer.channels[3].level, 127);
    // Aux 1 and the sixth aux send (destination count + 1) with a send on destination 0.
    mixer.SetSendDestination(3, 0, 0);
    RecordedCalls().clear();
    // Destination 2 is the first aux send, index 0. Destination 5 equals count + 1 with a count of
    // 4 and becomes index 5. SetStr(1) comes from the send on destination 0, not from the two
    // destinations given here.
    mixer.SetDestinations(3, 2, 5);
    EXPECT_EQ(Take("Assign_"), "Assign_SetStr(1) Assign_SetAuxAssign(0,1) Assign_SetAuxAssign(1,0) "
                               "Assign_SetAuxAssign(4,0) Assign_SetAuxAssign(5,1) ");
    // With count 4, destinations 4 and 5 are aux sends 5 and 6.
    mixer.SetSendLevel(3, 4, 50);
    mixer.SetSendLevel(3, 5, 60);
    EXPECT_EQ(mixer.channels[3].aux[4], 50);
    EXPECT_EQ(mixer.channels[3].aux[5], 60);
    // The count changes what a destination number means. With 4, destination 4 falls past the
    // ordinary ones and is aux index 4; with 6 it is an ordinary one at 4 - 2 = index 2.
    mixer.count = 6;
    mixer.SetSendLevel(3, 4, 70);
    EXPECT_EQ(mixer.channels[3].aux[2], 70);
}

// Pan runs from 0 to 32 with the centre at 16, and the side panned towards keeps the full level.
// At pan 24 and level 64 the first send gets 64 * (32 - 24) / 16 = 32 and the second 64. At pan 8
// and level 100 the second gets 100 * 8 / 16 = 50.
TEST_F(Ds2416MixerTest, PannedPlaybackLevelsSplitIntoSends) {
    struct Case {
        int pan, level, a_share, b_share;
    } cases[] = {{24, 64, 32, 64}, {8, 100, 100, 50}, {16, 90, 90, 90}};
    for (const Case& c : cases) {
        mixer.SetDestinations(4, 2, 3);
        mixer.SetPlaybackLevel(4, c.level, c.pan);
        EXPECT_EQ(mixer.channels[4].aux[0], c.a_share) << c.pan;
        EXPECT_EQ(mixer.channels[4].aux[1], c.b_share) << c.pan;
    }
    mixer.SetPlaybackLevel(4, 64, 24);
    // Settles the sends at 32 and 64. Moving the pan to the centre then makes them 64 and 64, so
    // only the first has changed and only aux 0 is sent.
    mixer.Update();
    RecordedCalls().clear();
    mixer.SetPlaybackLevel(4, 64, 16);
    mixer.Update();
    EXPECT_EQ(Take("Assign_SetAuxValue"),
              "Assign_SetAuxValue(0," + std::to_string(kDs2416LevelTable[64]) + ") ");
    // To the stereo bus: level and pan go to the channel's fader and pan.
    mixer.SetDestinations(5, 0, 1);
    mixer.SetPlaybackLevel(5, 100, 8);
    mixer.Update();
    EXPECT_EQ(Take("Fader_SetValue"), "Fader_SetValue(" + std::to_string(kDs2416LevelTable[100]) + ") ");
}

TEST_F(Ds2416MixerTest, OutputLevelsBecomeFaderAndBalanceAndOnlyChangesAreSent) {
    // The louder side sets the fader and the ratio of the two sets the pan. 60 against 90 gives 60
    // * 16 / 90 = 10 in whole numbers, and 32 - 10 = 22 leans to the louder second output. Both
    // levels are set before the Update, so the pair is sent once.
    mixer.SetOutputLevel(0, 60);
    mixer.SetOutputLevel(1, 90);
    mixer.Update();
    EXPECT_EQ(Take(""), "Fader_SetValue(113) Pan_SetValue(22) ");
    mixer.SetOutputLevel(0, 60);
    mixer.SetOutputLevel(1, 90);
    mixer.Update(); // nothing changed
    EXPECT_EQ(Take(""), "");
    mixer.SetOutputLevel(0, 100 << 8); // the 16-bit form
    // 50 against 100 gives 50 * 16 / 100 = 8, now leaning to the first output. The level on output
    // 3 sends a fader value and no pan.
    mixer.SetOutputLevel(1, 50);
    mixer.SetOutputLevel(3, 20);
    mixer.Update();
    EXPECT_EQ(Take(""), "Fader_SetValue(" + std::to_string(kDs2416LevelTable[100]) +
                            ") Pan_SetValue(8) Fader_SetValue(" + std::to_string(kDs2416LevelTable[20]) +
                            ") ");
}

TEST_F(Ds2416MixerTest, MetersScaleByTheKeptLevelOnAuxDestinations) {
    // The shift is done unsigned, and the result, 1 << 30, still fits a signed 32-bit value.
    const int32_t full = int32_t(uint32_t(0x10) << 26); // the stand-in's meters read 0x10
    EXPECT_EQ(mixer.Meter(1, 0, 0), full);
    mixer.SetDestinations(16, 2, 3);
    // Channel 16 is the card's input 0. Its level is kept as 63, so on aux destinations the meter
    // reads 0x10 * 63 / 127 = 7 in whole numbers before the shift. Before SetDestinations the same
    // meter read the full value.
    mixer.SetInputLevels(0, 127 / 2, 0);
    EXPECT_EQ(mixer.Meter(1, 0, 0), int32_t(uint32_t(0x10 * 63 / 127) << 26));
    EXPECT_EQ(mixer.Meter(4, 1, 0), full);
    EXPECT_EQ(mixer.Meter(5, 1, 1), full);
    // An index past the two that answer for kind 5, and a kind without meters, both read 0.
    EXPECT_EQ(mixer.Meter(5, 2, 0), 0);
    EXPECT_EQ(mixer.Meter(9, 0, 0), 0);
}

// The driver opened on the card's ASIO driver.
class Ds2416DriverTest : public ::testing::Test {
protected:
    // The alerts, the card observer, the ASIO settings, the preferences and the patches are shared
    // by the whole process, so each test starts by resetting them. The driver name is written
    // after the preferences are zeroed, or it would be wiped again.
    void SetUp() override {
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        mizar_ymix2416_observer.boards = 1;
        mizar_ymix2416_observer.connections = 1;
        mizar::audio::AsioFamilySettings() = mizar::audio::AsioSettings{};
        std::memset(mizar::app::Preferences().bytes, 0, PreferencesBlock::kSize);
        Ds2416ResetPatches();
        SetName("SW+DS");
        RecordedCalls().clear();
    }
    void TearDown() override {
        // The driver goes first, while the alerts and engine workers it may use are still there.
        driver.reset();
        mizar_ymix2416_observer.boards = 1;
        mizar_ymix2416_observer.connections = 1;
        mizar::app::AlertTestEnd();
        mizar::audio::EngineWorkersStop();
    }
    void SetName(const std::string& name) {
        mizar::app::Preferences().SetText(PreferencesBlock::kAsioDriverName,
                                          PreferencesBlock::kAsioDriverNameLength, name);
    }
    // The library path is set before OpenDevice, which does the binding. The failure tests pass
    // other paths to reach its different errors.
    std::unique_ptr<Ds2416Driver> Make(const char* library = MIZAR_YMIX2416_CURRENT) {
        auto d = std::make_unique<Ds2416Driver>();
        d->library = library;
        return d;
    }
    // Declared before the driver, so it also outlives it if the driver is still there when the
    // fixture is destroyed.
    mizar::test::ScopedHome home;
    std::unique_ptr<Ds2416Driver> driver;
};

TEST_F(Ds2416DriverTest, OpensOnTheCardsAsioDriverAndClosesEverything) {
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    // The short name "SW+DS" from SetUp has been replaced in the preferences by the full name of
    // the driver that was found.
    EXPECT_EQ(mizar::app::Preferences().Text(PreferencesBlock::kAsioDriverName, 32), "ASIO SW+DS 16");
    EXPECT_EQ(driver->asio.driver_name, "ASIO SW+DS 16");
    EXPECT_EQ(driver->inputs, 8);
    EXPECT_EQ(driver->outputs, 16);
    EXPECT_EQ(mizar::app::Preferences().bytes[PreferencesBlock::kAsioDriverKnown], 16);
    // 6 is the answer with a connection present. The next test opens with none, on the Null
    // driver, and gets 4.
    EXPECT_EQ(driver->Query(3), 6);
    EXPECT_EQ(driver->family, 7);
    EXPECT_GT(mizar_ymix2416_observer.live_handles, 0);

    // The open's library calls in order: capabilities, clock, meter statistics, parts, patches,
    // the effect part and the effect processors switched off.
    std::string order;
    // Runs of calls from one group, the part of the name before the underscore, shrink to one
    // word. The 40 characters compared below therefore end in the middle of a word, at " Att".
    for (const auto& c : RecordedCalls()) {
        const std::string group = c.name.substr(0, c.name.find('_'));
        if (order.empty() || order.substr(order.rfind(' ') + 1) != group) order += " " + group;
    }
    EXPECT_EQ(order.substr(0, 40), " Caps Clock MeterStats Fader InPatch Att");
    EXPECT_NE(order.find("OutPatch InPatch OutPatch Effect ChOn"), std::string::npos) << order;
    EXPECT_EQ(DescribeOnly(RecordedCalls(), "Clock_"),
              "Clock_Create() Clock_SetPart(0) Clock_Set(1) Clock_SetVariFS(0) Clock_GetConnectStatus() ");

    // Closing must give back each handle and unbind the table. The exact text below also proves
    // that Caps_Deiniz is called once.
    EXPECT_EQ(driver->CloseDevice(), 0);
    EXPECT_EQ(mizar_ymix2416_observer.live_handles, 0);
    EXPECT_EQ(Ds2416Table(), nullptr);
    EXPECT_EQ(DescribeOnly(RecordedCalls(), "Caps_Deiniz"), "Caps_Deiniz() ");
}

TEST_F(Ds2416DriverTest, OpenFailuresAndOtherDriverNames) {
    // Without a board the open fails after the library is bound, and the binding stays until
    // CloseDevice. The second close finds nothing left to free.
    mizar_ymix2416_observer.boards = 0;
    driver = Make();
    EXPECT_EQ(driver->OpenDevice(), kDs2416NoBoard);
    EXPECT_NE(Ds2416Table(), nullptr) << "bound until the close";
    driver->CloseDevice();
    EXPECT_EQ(Ds2416Table(), nullptr);
    driver->CloseDevice(); // freed once
    mizar_ymix2416_observer.boards = 1;

    // These drivers are temporaries and are destroyed at the end of their statement. The null
    // table checked after them covers the failed open and the destruction together.
    EXPECT_EQ(Make("/nonexistent/ymix2416.dll")->OpenDevice(), kDs2416LibraryMissing);
    EXPECT_EQ(Make(MIZAR_YMIX2416_OLDER)->OpenDevice(), kDs2416LibraryTooOld);
    EXPECT_EQ(Ds2416Table(), nullptr);

    // A part that cannot be made fails the open and closes what was made.
    driver = Make();
    // Lets the open get partway through making the parts before an allocation fails. Unlike the
    // open without a board, this one cleans up by itself: handles and table are gone with no
    // CloseDevice.
    Ds2416FailAllocationAfter(40);
    EXPECT_EQ(driver->OpenDevice(), kDs2416NoMemory);
    // Switches the forced failure off again. The setting is global and would otherwise reach the
    // opens that follow.
    Ds2416FailAllocationAfter(-1);
    EXPECT_EQ(mizar_ymix2416_observer.live_handles, 0);
    EXPECT_EQ(Ds2416Table(), nullptr);

    // A card driver offering more channels than the card's mixer has is cut to 8 and 16.
    mizar::platform::AudioDeviceRegisterCard("Wide Card", 12, 24);
    SetName("Wide Card");
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    EXPECT_EQ(driver->inputs, 8);
    EXPECT_EQ(driver->outputs, 16);
    driver->CloseDevice();

    mizar_ymix2416_observer.connections = 0;
    SetName("Null");
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    EXPECT_EQ(driver->Query(3), 4);
    EXPECT_EQ(mizar::app::Preferences().Text(PreferencesBlock::kAsioDriverName, 32), "Null");
    EXPECT_EQ(driver->asio.driver_name, "Null");
}

// The native list's first plug-in, for telling where the native list starts.
class Helper final : public mizar::audio::PluginInterface {
public:
    // Keeps the number the factory was called with, which shows how the driver translates its own
    // list index into a native one.
    explicit Helper(int32_t n) : n(n) {}
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    int32_t n;
};

TEST_F(Ds2416DriverTest, PluginListPutsTheCardBlocksFirst) {
    auto& families = mizar::audio::PluginFamilyFactories();
    // The factories are shared by the process, so the previous one is kept and put back once the
    // native plug-in has been checked.
    const auto saved = families.helper;
    families.helper = [](int32_t n) -> mizar::audio::PluginInterface* { return new Helper(n); };
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    // The 60 card blocks come before the native plug-ins. Index 59 is thus the last card block,
    // and index 60 must reach the native factory as 60 - 60 = 0.
    EXPECT_EQ(driver->Query(15), driver->AsioDriver::Query(15) + 60);
    std::unique_ptr<mizar::audio::PluginInterface> effect(driver->CreatePlugin(59));
    ASSERT_NE(effect, nullptr);
    char name[40] = {};
    effect->PluginName(30, name);
    EXPECT_STREQ(name, "Eff: Dist.->Delay");
    mizar::audio::PluginInterface* native = driver->CreatePlugin(60);
    ASSERT_NE(dynamic_cast<Helper*>(native), nullptr);
    EXPECT_EQ(static_cast<Helper*>(native)->n, 0);
    driver->DeletePlugin(native);
    families.helper = saved;
    mizar::audio::PluginInterface* instance = nullptr;
    // Card blocks accept one channel in and one out, as AcceptsChannels answers in the block
    // tests. A refused request leaves the pointer null.
    EXPECT_EQ(driver->CreatePluginInstance(&instance, 3, 2, 2), -1);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(driver->CreatePluginInstance(&instance, 3, 1, 1), 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(driver->ReleasePluginInstance(instance), 0);
}

TEST_F(Ds2416DriverTest, InsertsFollowTheCardsParts) {
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    std::unique_ptr<Ds2416Block> eqs[5];
    for (int i = 0; i < 5; ++i)
        eqs[i].reset(Ds2416CreateBlock(0));
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(driver->AttachToChannel(eqs[i].get(), mizar::audio::kKindInput, 2, 0), 0);
        // Inputs follow the 16 playback channels on the card, so input 2 is channel 16 + 2 = 18.
        EXPECT_EQ(eqs[i]->node()->a, driver->card.channels[18].eq[size_t(i)].get());
    }
    EXPECT_EQ(driver->AttachToChannel(eqs[4].get(), mizar::audio::kKindInput, 2, 0), kDs2416NoMoreInserts);
    // Detaching frees band 1 while 0, 2 and 3 stay taken, so the fifth block must land on band 1.
    EXPECT_EQ(driver->DetachFromChannel(eqs[1].get(), mizar::audio::kKindInput, 2), 0);
    ASSERT_EQ(driver->AttachToChannel(eqs[4].get(), mizar::audio::kKindInput, 2, 0), 0);
    EXPECT_EQ(eqs[4]->node()->a, driver->card.channels[18].eq[1].get());

    std::unique_ptr<Ds2416Block> delay(Ds2416CreateBlock(12)), effect(Ds2416CreateBlock(20)),
        pitch(Ds2416CreateBlock(20 + kDs2416HqPitch)), att(Ds2416CreateBlock(13));
    EXPECT_EQ(driver->AttachToBus(delay.get(), 0, 0), kDs2416InsertImpossible);
    EXPECT_EQ(driver->AttachToChannel(effect.get(), mizar::audio::kKindInput, 0, 0), kDs2416InsertImpossible);
    // Where a block may go depends on the effect and the bus: the pitch effect is refused on bus 0
    // and taken on bus 1, while the plain effect below is taken on bus 0.
    EXPECT_EQ(driver->AttachToBus(pitch.get(), 0, 0), kDs2416InsertImpossible);
    EXPECT_EQ(driver->AttachToBus(pitch.get(), 1, 0), 0);
    EXPECT_EQ(driver->AttachToBus(att.get(), 2, 0), kDs2416InsertImpossible);
    EXPECT_EQ(driver->AttachToBus(att.get(), 1, 0), 0);
    // A bus works on a pair of card channels. The node's b is the second channel's part, which for
    // bus 1 is channel 23.
    EXPECT_EQ(att->node()->b, driver->card.channels[23].att.get());
    // The effect processor is switched on while the block is not bypassed.
    RecordedCalls().clear();
    EXPECT_EQ(driver->AttachToBus(effect.get(), 0, 0), 0);
    EXPECT_EQ(DescribeOnly(RecordedCalls(), "ChOn_"), "ChOn_SetValue(1) ");
    EXPECT_EQ(driver->AttachToChannel(att.get(), mizar::audio::kKindOutput, 1, 0), 0);
    EXPECT_EQ(driver->AttachToChannel(att.get(), mizar::audio::kKindOutput, 2, 0), kDs2416InsertImpossible);
    // Blocks let go of their parts before the card closes.
    for (auto& b : eqs)
        b.reset();
    driver->CloseDevice();
    // Blocks still inserted at the close reach no freed part.
    EXPECT_EQ(effect->SetParameter(1, 5), -1);
    EXPECT_EQ(att->SetParameter(1, 5), -1);
}

TEST_F(Ds2416DriverTest, PatchesAreSentWhenTheyChange) {
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    struct Case {
        int channel, source, sent;
    } cases[] = {{1, 1, 3}, {21, 2, 3}, {9, 2, 2}, {16, 1, 1}};
    uint8_t* in = mizar::app::Preferences().bytes + PreferencesBlock::kCardInPatches;
    for (const Case& c : cases) {
        // The byte for channel 16 carries an extra 4 beside the source, and the value sent is
        // still 1, so that bit must not leak into what the card gets.
        in[c.channel] = uint8_t(c.source | (c.channel == 16 ? 4 : 0));
        // This only notes the change. The log is cleared after it and the card call still turns
        // up, because UpdateMeters does the sending.
        Ds2416ApplyPatchChange(c.channel);
        RecordedCalls().clear();
        driver->UpdateMeters(0);
        EXPECT_EQ(DescribeOnly(RecordedCalls(), "InPatch_"),
                  "InPatch_SetValue(" + std::to_string(c.sent) + ") ")
            << c.channel;
    }
    mizar::app::Preferences().bytes[PreferencesBlock::kCardOutPatches + 5] = 6;
    // -1 is passed after an output patch is edited. Of the output patches only the changed entry
    // goes out, destination 5 with source 6.
    Ds2416ApplyPatchChange(-1);
    RecordedCalls().clear();
    driver->UpdateMeters(0);
    EXPECT_EQ(DescribeOnly(RecordedCalls(), "OutPatch_"), "OutPatch_SetDst(5) OutPatch_SetSrc(6) ");
}

TEST_F(Ds2416DriverTest, ValuesBySelectorAndTheKeptSampleRate) {
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    struct Case {
        int16_t selector;
        int32_t value;
    } cases[] = {{3, 6}, {4, 2}, {8, 4}, {10, 6}, {11, 1}, {46, 1}, {20, 0}, {58, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(driver->Query(c.selector), c.value) << c.selector;
    // Just upper limits are checked for these three selectors, not exact values.
    EXPECT_LE(driver->Query(1), 16);
    EXPECT_LE(driver->Query(2), 4);
    EXPECT_LE(driver->Query(16), 11);
    driver->SetSampleRate(48000);
    EXPECT_EQ(driver->SampleRate(), 48000);
    // Only kind 0 of the route reaches the native operation.
    EXPECT_EQ(driver->SetChannelSource(2, 1, 1), 0);
}

TEST_F(Ds2416DriverTest, PlaybackChannelObjectsDriveTheCardMixer) {
    driver = Make();
    ASSERT_EQ(driver->OpenDevice(), 0);
    auto* object = dynamic_cast<Ds2416ChannelObject*>(driver->CreateTrackChannel(3));
    ASSERT_NE(object, nullptr);
    // A new channel starts at the far end of the pan range. Raw 127 counts as 32 although 127 / 4
    // is less, so the top raw value reaches the full range.
    EXPECT_EQ(object->pan(), 32);
    EXPECT_EQ(object->raw_pan(), 127);
    object->SetOutputRoute(2, 3);
    // 96 / 4 = 24, past the centre at 16. At level 64 the first send therefore gets 64 * (32 - 24)
    // / 16 = 32 and the second the full 64.
    object->SetPan(96); // 24 of 32
    EXPECT_EQ(object->pan(), 24);
    object->SetLevel(64, 0);
    EXPECT_EQ(driver->mixer.channels[3].aux[0], 32);
    EXPECT_EQ(driver->mixer.channels[3].aux[1], 64);

    // Playing from the host it may monitor; patched to a hardware input it records that input.
    EXPECT_EQ(object->Ability(0x106), 1);
    Ds2416SetInputPatch(3, 1);
    EXPECT_EQ(object->Ability(0x106), 0);
    EXPECT_EQ(object->Ability(0x101), 1);
    RecordedCalls().clear();
    // Arming opens the channel's own recording bus: bus 3 is assigned and set to 127. The pair is
    // searched for inside the log, because other Assign calls may stand around it.
    object->RecordArm(1);
    EXPECT_EQ(object->input_index(), 3);
    EXPECT_NE(
        DescribeOnly(RecordedCalls(), "Assign_").find("Assign_SetBusAssign(3,1) Assign_SetBusValue(3,127) "),
        std::string::npos);
    object->RecordArm(0);

    std::unique_ptr<Ds2416Block> eq(Ds2416CreateBlock(0)), effect(Ds2416CreateBlock(21));
    // Playback channels have equalizer bands of their own, so the block gets band 0 of channel 3.
    // An effect has no part there and is refused.
    EXPECT_EQ(object->InsertPlugin(eq.get(), 0), 0);
    EXPECT_EQ(eq->node()->a, driver->card.channels[3].eq[0].get());
    EXPECT_EQ(object->InsertPlugin(effect.get(), 0), kDs2416InsertImpossible);
    EXPECT_EQ(object->RemovePlugin(eq.get()), 0);
    EXPECT_EQ(eq->node(), nullptr);
    // The driver made the object and takes it back here, so the plain pointer must not be used
    // afterwards.
    EXPECT_EQ(driver->DeleteTrackChannel(object), 0);
}

// The driver is made but not opened, so no library is bound here. The factory hands over a plain
// pointer that the caller owns.
TEST_F(Ds2416DriverTest, FamilySevenStartsThroughItsFactory) {
    mizar::audio::AudioDriverSlotsReset();
    Ds2416FamilyInstall();
    EXPECT_TRUE(mizar::audio::AudioDriverFactoryPresent(7));
    std::unique_ptr<mizar::audio::AudioDriver> made(mizar::audio::AudioDriverFactory(7));
    EXPECT_NE(dynamic_cast<Ds2416Driver*>(made.get()), nullptr);
    // Empties the slot again, so that later tests do not find this family's factory in it.
    mizar::audio::AudioDriverFactoryInstall(7, nullptr);
}

} // namespace
