// An effect put on a channel is heard, stored with the song and heard again after the song was
// saved and opened: the slot, its plug-in and the plug-in's parameters come back.
#include "audio/engine/insert_traffic.h"
#include "audio/mixer/config_inserts.h"
#include "audio/mixer/strip_choices.h"
#include "insert_fixture.h"

namespace mizar::audio::inserttest {
namespace {

constexpr int kPhase = 2; // the gainer's phase parameter: 1 inverts

class InsertRoundTrip : public InsertFixture {};

TEST_F(InsertRoundTrip, AnInvertingGainerIsHeardAgainAfterSaveAndOpen) {
    OpenDriver("first.wav");
    NewSong();
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    uint8_t* slot0 = InsertSetPlugin(Input(), gainer, 0, nullptr, true);
    ASSERT_NE(slot0, nullptr);
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(insert->instance, nullptr);
    EXPECT_EQ(insert->param_count, 2); // gain and phase behind the on/off
    InsertSendParameter(slot, insert, kPhase, 1, false, -1);
    const std::vector<float> first = Record("first.wav", 30);
    EXPECT_GE(MatchedBlocks(first, -GainFromRaw(kInputLevel)), 20);

    // Saved while its driver runs: the settings go into the slot first.
    OpenDriver("unused.wav");
    song::SetCurrentSong(song);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    ASSERT_NE(ChannelInsert(InputState(), 0, false), nullptr);
    InsertSendParameter(slot, ChannelInsert(InputState(), 0, false), kPhase, 1, false, -1);
    EXPECT_EQ(AudioConfigStoreInserts(), 1);
    const std::string path = dir.file("inverted.mzg");
    ASSERT_EQ(song::file::SongFileWrite(song, path), 0);
    CloseDriver();
    song::ResetSongModel();

    int32_t error = 0;
    song = song::file::OpenSongFile(path, &error);
    ASSERT_NE(song, nullptr) << error;
    song::SetCurrentSong(song);
    OpenDriver("second.wav");
    AudioConfigCheckAfterLoad(true, "inverted.mzg");
    insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->params[kPhase - 1].value, 1u);
    const std::vector<float> second = Record("second.wav", 30);
    EXPECT_GE(MatchedBlocks(second, -GainFromRaw(kInputLevel)), 20);
}

} // namespace
} // namespace mizar::audio::inserttest

namespace mizar::audio::inserttest {
namespace {

// Bypass reaches the engine: the output is the dry input sample for sample, and the slot's bypass
// byte and strip parameter 56 + slot follow each other.
TEST_F(InsertRoundTrip, ABypassedGainerPassesTheDrySignalAndParameter56TurnsItBackOn) {
    OpenDriver("bypassed.wav");
    NewSong();
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    ASSERT_NE(InsertSetPlugin(Input(), gainer, 0, nullptr, true), nullptr);
    InsertSendParameter(slot, ChannelInsert(InputState(), 0, false), kPhase, 1, false, -1);
    EXPECT_EQ(AudioConfigStoreInserts(), 1); // the inverted phase is the slot's now
    EXPECT_EQ(InsertToggleBypass(Input(), 0), 1);
    EXPECT_EQ(le16(AudioConfigSubItem(Input(), kTypeInsert, 0) + ins::kBypass), 1);
    EXPECT_EQ(ChannelInsert(InputState(), 0, false)->on_off, 1);
    const std::vector<float> dry = Record("bypassed.wav", 30);
    EXPECT_GE(MatchedBlocks(dry, GainFromRaw(kInputLevel)), 20);

    // A driver started again takes the bypass from the slot; parameter 56 switches it off.
    OpenDriver("active.wav");
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->on_off, 1);
    EXPECT_NE(AudioFaderEventApply(slot, Block(), Input(), 56, 0), 0u);
    EXPECT_EQ(le16(AudioConfigSubItem(Input(), kTypeInsert, 0) + ins::kBypass), 0);
    EXPECT_EQ(insert->on_off, 0);
    const std::vector<float> wet = Record("active.wav", 30);
    EXPECT_GE(MatchedBlocks(wet, -GainFromRaw(kInputLevel)), 20);
}

} // namespace
} // namespace mizar::audio::inserttest

namespace mizar::audio::inserttest {
namespace {

// An Aux channel's instrument in slot 0 names the track's setting; a three-letter extension goes.
TEST_F(InsertRoundTrip, TheInstrumentSettingNameComesFromSlotZero) {
    OpenDriver("unused.wav");
    NewSong();
    uint8_t* aux = AudioConfigFind(Block(), nullptr, config::kTypeAux, 0);
    ASSERT_NE(aux, nullptr);
    const int32_t number = AudioObjectOn(aux);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    auto object = [&] { return song->ptr(song::EnvObjectByNumber(number)); };
    aux = AudioConfigFind(Block(), nullptr, config::kTypeAux, 0);
    ASSERT_NE(InsertSetPlugin(aux, MonoNumber("Gainer"), 1, nullptr, true), nullptr);
    EXPECT_EQ(InstrumentSettingName(object()), ""); // nothing in slot 0
    aux = AudioConfigFind(Block(), nullptr, config::kTypeAux, 0);
    ASSERT_NE(InsertSetPlugin(aux, MonoNumber("Gainer"), 0, nullptr, true), nullptr);
    InsertRecord* insert = ChannelInsert(AudioDriverChannelState(slot, config::kTypeAux, 0), 0, false);
    ASSERT_NE(insert, nullptr);
    insert->texts[1] = "Grand Piano.kvq";
    EXPECT_EQ(InstrumentSettingName(object()), "Grand Piano");
    // A value menu names the channel's entries with the setting, in the channel's folder.
    ChoiceMenuNode root;
    root.folder = true;
    ChoiceMenuNode node;
    node.text = "Aux 1 3";
    StripChoicePlaceNode(root, Block(), AudioChoiceTarget{config::kTypeAux, 0}, node);
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].text, "Aux 1 3   (Grand Piano)");
    insert->texts[1] = "A name much longer than thirty-one characters";
    EXPECT_EQ(InstrumentSettingName(object()).size(), 31u);
}

} // namespace
} // namespace mizar::audio::inserttest

namespace mizar::audio::inserttest {
namespace {

// The control surfaces find a channel's audio object and take each parameter change once.
TEST_F(InsertRoundTrip, AChannelsAudioObjectTakesEachParameterChangeOnce) {
    OpenDriver("unused.wav");
    NewSong();
    ASSERT_NE(InsertSetPlugin(Input(), MonoNumber("Gainer"), 0, nullptr, true), nullptr);
    uint8_t* object = ChannelAudioObject(InputState());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(AudioConfigRecordOfObject(object), Input());
    EXPECT_EQ(AudioObjectChannelState(object), InputState());
    EXPECT_EQ(ChannelAudioObject(AudioDriverChannelState(slot, config::kTypeAux, 0)), nullptr);
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    for (InsertParam& p : insert->params)
        p.flags &= uint16_t(~kParamChanged);
    InsertSendParameter(slot, insert, kPhase, 1, false, -1);
    EXPECT_TRUE(InsertParameterTakeChangedOfObject(object, 0, kPhase - 1));
    EXPECT_FALSE(InsertParameterTakeChangedOfObject(object, 0, kPhase - 1));
    EXPECT_FALSE(InsertParameterTakeChangedOfObject(object, 1, kPhase - 1)); // no insert there
    EXPECT_FALSE(InsertParameterTakeChangedOfObject(nullptr, 0, 0));
}

} // namespace
} // namespace mizar::audio::inserttest
