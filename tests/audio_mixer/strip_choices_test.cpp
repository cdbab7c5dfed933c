// What the strip's choice fields offer on a family with its driver's capacities: input, output
// and send numbering with their names, the EQ types and the plug-ins of an insert slot, and the
// surface's choices over the same lists.
#include "audio/mixer/automation_channels.h"
#include "audio/mixer/strip_choices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/channel_menu.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/config_routing.h"
#include "audio/mixer/io_labels.h"
#include "audio/mixer/strip_surface.h"
#include "audio/mixer/windows/channel_menu_popup.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::config {
namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using Bytes = std::vector<uint8_t>;

// Plug-in list entries: the slot-shaped part and a menu name behind it.
constexpr int32_t kStride = 204;
// in and out are channel counts that the checks see again in the menu texts: 1 reads as m, 2 as s
// and 4 as itself. Of the flags, bit 26 marks the placeholder and bit 27 stands on the
// instruments.
struct Plug {
    const char* name;
    int in, out;
    uint32_t flags;
};
// Builds a plug-in list as one run of kStride-byte entries, numbered from 0 in the order given.
// The short name and the menu name differ by the word Deluxe, so a test can tell which of the two
// a text was made from. The menu name starts at byte 172 of 204, so with its 7 added characters
// the given name may have at most 24 bytes if a closing zero is to remain.
Bytes MakeList(std::initializer_list<Plug> plugs) {
    Bytes list;
    int n = 0;
    for (const Plug& p : plugs) {
        Bytes e(kStride, 0);
        AudioConfigRecordInit(nullptr, e.data(), kTypeInsert, 0);
        put_le16(e.data() + rec::kIndex, uint16_t(n++));
        std::memcpy(e.data() + ins::kName, p.name, std::min<size_t>(12, strlen(p.name)));
        std::string menu = std::string(p.name) + " Deluxe";
        std::memcpy(e.data() + 172, menu.data(), menu.size());
        e[ins::kInFormat] = uint8_t(p.in);
        e[ins::kOutFormat] = uint8_t(p.out);
        put_le32(e.data() + 148, p.flags);
        list.insert(list.end(), e.begin(), e.end());
    }
    return list;
}

// FakeSlot hands out pointers into these, so they must outlive the configuration that uses them
// and keep their size while a test runs; SetUp refills them before the driver is put in place.
Bytes g_mono, g_stereo, g_instruments;

// Answers the same capacities for any family, so differences between families in the tests come
// from the code under test. Types index the table from 64. The ranges checked below follow from
// these counts: a mono Track has 2 mono Inputs and 2 mono Busses to choose from, values 0 to 3.
bool FakeSlot(int family, AudioConfigSlotInfo* info) {
    info->present = info->has_driver = true;
    info->capacities[kTypeTrack - 64] = 2;
    info->capacities[kTypeTrack + kStereo - 64] = 1;
    info->capacities[kTypeInput - 64] = 2;
    info->capacities[kTypeInput + kStereo - 64] = 1;
    info->capacities[kTypeOutput - 64] = 2;
    info->capacities[kTypeOutput + kStereo - 64] = 2;
    info->capacities[kTypeBus - 64] = 2;
    info->capacities[kTypeBus + kStereo - 64] = 1;
    info->capacities[kTypeAux - 64] = 2;
    info->capacities[kTypeAux + kStereo - 64] = 1;
    info->capacities[kTypeInstrument - 64] = 2;
    info->max_sends = 4;
    info->max_inserts = 4;
    info->max_eq = 1;
    (void)family;
    info->mono = {g_mono.data(), int32_t(g_mono.size() / kStride), kStride};
    info->stereo = {g_stereo.data(), int32_t(g_stereo.size() / kStride), kStride};
    info->instruments = {g_instruments.data(), int32_t(g_instruments.size() / kStride), kStride};
    return true;
}

class ChoicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        ResetAudioConfig();
        AudioConfigInstall();
        AudioDriverSlotsReset();
        AudioStripServicesOf() = AudioStripServices{};
        AudioStripPendingChoice() = AudioStripPending{};
        StripWidthOverride() = 0;
        g_mono = MakeList({{"Gain", 1, 1, 0}, {"Widen", 1, 2, 0}, {"Wait", 1, 1, 1u << 26}});
        g_stereo = MakeList({{"Reverb", 2, 2, 0}, {"Split", 2, 4, 0}});
        g_instruments = MakeList({{"Synth", 0, 2, 1u << 27}, {"Drums", 0, 16, 1u << 27}});
        AudioConfig().driver.slot = FakeSlot;
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override { song::ResetSongModel(); }
    // Made once: making it again refills it from the driver.
    uint8_t* Block(int family) {
        uint8_t* b = AudioConfigBlockOfFamily(family);
        return b ? b : AudioConfigBlockGetOrCreate(family);
    }
    // Looks the record up afresh on each call. Tests call it again after a Put, a new object or a
    // stored choice instead of keeping the old pointer, since such changes can move records.
    uint8_t* Chan(int family, int type, int index) {
        return AudioConfigFind(Block(family), nullptr, type, index);
    }
    static void AddFlags(uint8_t* r, uint32_t bits) {
        put_le32(r + chn::kFlags, le32(r + chn::kFlags) | bits);
    }
    std::string Name(int family, int type, int index) {
        return AudioChannelDisplayName(Block(family), Chan(family, type, index), false);
    }
    // A channel's own items, such as inserts and sends, are put with that channel as owner. A
    // failed ASSERT here leaves Put and not the test, so callers that go on to write into the
    // record look it up and check it themselves.
    void Put(int family, uint8_t* owner, int type, int index) {
        Bytes r(size_t(AudioConfigRecordSizeOfType(type)), 0);
        AudioConfigRecordInit(Block(family), r.data(), type, index);
        ASSERT_NE(AudioConfigPutRecord(Block(family), owner, r.data()), nullptr);
    }
    // An audio object of a family on a channel; answers its object number.
    int32_t MakeObject(int family, int type, int index) {
        // Channel numbers in objects are slot + 1, which leaves 0 for an object that is on no
        // channel. EnvCreateObject gives the address of the object's table slot: reading it leads
        // to the object's bytes, and its distance from the table's start is the object number the
        // strip calls take.
        const int number = AudioConfigSlotOf(Block(family), Chan(family, type, index)) + 1;
        song::Addr a = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = s->ptr(song::ReadU32(s, a));
        o[147] = uint8_t(family);
        put_le16(o + 142, uint16_t(number));
        return int32_t(a - song::TableStart(s, song::kTableEnvironment));
    }
    uint8_t* Object(int32_t n) { return s->ptr(environment::EnvObjectOfSong(s, n)); }
    static std::string ConfiguredNameOf(const uint8_t* channel) {
        return reinterpret_cast<const char*>(channel + chn::kName + 1);
    }
    int ChannelNumber(int32_t n) { return int16_t(le16(Object(n) + 142)); }
    song::SongArena* s = nullptr;
};

TEST_F(ChoicesTest, InputsOutputsAndDestinationsNumberTheirChannelsKindAfterKind) {
    Block(0);
    uint8_t* track = Chan(0, kTypeTrack, 0);
    ASSERT_NE(track, nullptr);
    int32_t lo = 0, hi = 0;
    // Inputs of the track's width, then the family's busses.
    ASSERT_TRUE(AudioStripChoiceRange(kChoiceInput, Block(0), track, 0, &lo, &hi));
    // Two mono Inputs take 0 and 1 and two mono Busses 2 and 3; -1 below them is the choice of
    // none.
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 3);
    // A value past the first kind's count goes on into the next kind. A mono Track's outputs are
    // the stereo kinds here: 0 and 1 are the stereo Outputs, so 2 is stereo Bus 0. Its send
    // destinations are mono: 0 and 1 are Outputs, so 3 is Bus 3 - 2 = 1.
    struct Case {
        AudioStripChoice choice;
        int32_t value;
        int type, index;
    } cases[] = {
        {kChoiceInput, 1, kTypeInput, 1},
        {kChoiceInput, 2, kTypeBus, 0},
        {kChoiceOutput, 1, kTypeOutput + kStereo, 1},
        {kChoiceOutput, 2, kTypeBus + kStereo, 0},
        {kChoiceDestination, 1, kTypeOutput, 1},
        {kChoiceDestination, 3, kTypeBus, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const uint8_t* ch = Chan(0, kTypeTrack, 0);
        const std::string text = AudioStripChoiceText(c.choice, Block(0), ch, 0, c.value, false);
        ASSERT_NE(Chan(0, c.type, c.index), nullptr);
        EXPECT_EQ(text, Name(0, c.type, c.index));
    }
    EXPECT_EQ(AudioStripChoiceText(kChoiceInput, Block(0), track, 0, -1, false), "No Input");
    EXPECT_EQ(AudioStripChoiceText(kChoiceOutput, Block(0), track, 0, -1, false), "No Output");
    EXPECT_EQ(AudioStripChoiceText(kChoiceDestination, Block(0), track, 0, 4, false),
              "---"); // past the offer

    ASSERT_TRUE(AudioStripChoiceRange(kChoiceOutput, Block(0), track, 0, &lo, &hi));
    EXPECT_EQ(hi, 2);
    ASSERT_TRUE(AudioStripChoiceRange(kChoiceDestination, Block(0), track, 0, &lo, &hi));
    EXPECT_EQ(hi, 3);
    // Stereo destinations follow on a channel that may send to them.
    AddFlags(Chan(0, kTypeTrack, 0), 1u << 30);
    AudioStripChoiceRange(kChoiceDestination, Block(0), Chan(0, kTypeTrack, 0), 0, &lo, &hi);
    // The four mono destinations keep 0 to 3, the two stereo Outputs add 4 and 5 and the stereo
    // Bus adds 6.
    EXPECT_EQ(hi, 6);
    EXPECT_EQ(SendDestinationRecord(Block(0), Chan(0, kTypeTrack, 0), 6).type, kTypeBus + kStereo);
    // A destination is only chosen when it takes sends.
    EXPECT_FALSE(AudioStripChoiceAllows(kChoiceDestination, Block(0), Chan(0, kTypeTrack, 0), 0, 2));
    // Value 2 is mono Bus 0. It lies inside the range and is refused all the same until bit 6 is
    // set on the Bus itself, so a value in range may still be one that cannot be chosen.
    AddFlags(Chan(0, kTypeBus, 0), 1u << 6);
    EXPECT_TRUE(AudioStripChoiceAllows(kChoiceDestination, Block(0), Chan(0, kTypeTrack, 0), 0, 2));

    // Busses are no inputs where the family has its own; family 7 routes Aux channels to the
    // card's stereo tracks.
    put_le32(Block(0) + hdr::kFlags, le32(Block(0) + hdr::kFlags) | 1u << 11);
    AudioStripChoiceRange(kChoiceInput, Block(0), Chan(0, kTypeTrack, 0), 0, &lo, &hi);
    EXPECT_EQ(hi, 1);
    AudioStripChoiceRange(kChoiceOutput, Block(0), Chan(0, kTypeTrack, 0), 0, &lo, &hi);
    EXPECT_EQ(hi, 1);
    Block(7);
    uint8_t* aux = Chan(7, kTypeAux, 0);
    ASSERT_NE(aux, nullptr);
    const AudioChoiceTarget t = StripOutputTarget(Block(7), aux, 0);
    EXPECT_EQ(t.type, kTypeTrack + kStereo);
}

TEST_F(ChoicesTest, EqTypesByFamily) {
    // The driver answers alike for these families, so the maximum and the names come from the
    // family: Parametric is type 2 on family 0 and type 1 on family 3. There -1 reads Thru, and 3,
    // beyond the maximum of 2, reads as dashes.
    struct Case {
        int family;
        bool offered;
        int32_t maximum;
        int type;
        bool short_name;
        const char* text;
    } cases[] = {
        {0, true, 4, 2, false, "Parametric"}, {0, true, 4, 4, true, "Low P."}, {2, true, 8, 6, true, "Pres."},
        {3, true, 2, 1, false, "Parametric"}, {3, true, 2, -1, false, "Thru"}, {3, true, 2, 3, false, "---"},
        {1, true, 0, 0, false, "---"},        {7, false, -1, 0, false, "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        uint8_t* header = Block(c.family);
        ASSERT_NE(header, nullptr);
        uint8_t* track = AudioConfigFind(header, nullptr, kTypeTrack, 0);
        int32_t lo = 0, hi = 0;
        // Both ends are written even when nothing is offered: family 7 answers false and still
        // turns the zeros into -1 and -1, an empty range. Family 1 shows the other mix, a range
        // that ends at 0 whose entry has no name.
        EXPECT_EQ(AudioStripChoiceRange(kChoiceEqType, header, track, 0, &lo, &hi), c.offered);
        EXPECT_EQ(lo, -1);
        EXPECT_EQ(hi, c.maximum);
        EXPECT_EQ(AudioStripChoiceText(kChoiceEqType, header, track, 0, c.type, c.short_name), c.text);
    }
}

TEST_F(ChoicesTest, PluginRangesFollowTheSlotsWidthAndTheFamily) {
    uint8_t* header = Block(1);
    int32_t lo = 0, hi = 0;
    // A mono Track on family 1: the placeholder at the list's end is not offered.
    uint8_t* track = Chan(1, kTypeTrack, 0);
    ASSERT_TRUE(AudioStripChoiceRange(kChoicePlugin, header, track, 0, &lo, &hi));
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 1);
    // Family 0 shows its placeholders; a mono Output only the leading one-output plug-ins.
    AudioStripChoiceRange(kChoicePlugin, Block(0), Chan(0, kTypeTrack, 0), 0, &lo, &hi);
    EXPECT_EQ(hi, 2);
    AudioStripChoiceRange(kChoicePlugin, Block(0), Chan(0, kTypeOutput, 0), 0, &lo, &hi);
    // Gain alone is left: Widen at 1 has two outputs and ends the leading run, so Wait behind it
    // is not reached although it has one output.
    EXPECT_EQ(hi, 0);

    // A mono-to-stereo plug-in in slot 0 makes slot 1 stereo.
    Put(1, Chan(1, kTypeTrack, 0), kTypeInsert, 0);
    uint8_t* slot = AudioConfigFind(Block(1), Chan(1, kTypeTrack, 0), kTypeInsert, 0);
    ASSERT_NE(slot, nullptr);
    put_le16(slot + ins::kPlugin, 1);
    slot[ins::kInFormat] = 1;
    slot[ins::kOutFormat] = 2;
    track = Chan(1, kTypeTrack, 0);
    EXPECT_FALSE(SlotInputIsStereo(Block(1), track, 0));
    EXPECT_TRUE(SlotInputIsStereo(Block(1), track, 1));
    // Entry numbers count within the list of the slot's width: 1 is Widen in the mono list for
    // slot 0 and Split in the stereo list for slot 1. The short form is the slot name; the long
    // form is the menu name with the channel counts behind it.
    EXPECT_EQ(AudioStripChoiceText(kChoicePlugin, Block(1), track, 0, 1, true), "Widen");
    EXPECT_EQ(AudioStripChoiceText(kChoicePlugin, Block(1), track, 0, 1, false), "Widen Deluxe (m/s)");
    EXPECT_EQ(AudioStripChoiceText(kChoicePlugin, Block(1), track, 1, 1, false), "Split Deluxe (s/4)");
    EXPECT_EQ(AudioStripChoiceText(kChoicePlugin, Block(1), track, 1, -1, false), "--");
    // The width override of an empty slot's menu.
    StripWidthOverride() = 1;
    EXPECT_TRUE(SlotInputIsStereo(Block(1), Chan(1, kTypeTrack, 1), 0));
    StripWidthOverride() = 0;

    // Slot 0 of a software instrument offers instruments and takes only them.
    uint8_t* inst = Chan(1, kTypeInstrument, 0);
    ASSERT_NE(inst, nullptr);
    // This driver value makes the channel a software instrument, and its slot 0 then reads the
    // instruments list: Synth is 0 and Drums 1. The 16 outputs of Drums show as M-Cha instead of a
    // pair of counts.
    put_le32(inst + chn::kDriverValue, 2u << 16);
    AudioStripChoiceRange(kChoicePlugin, Block(1), inst, 0, &lo, &hi);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(AudioStripChoiceText(kChoicePlugin, Block(1), inst, 0, 1, false), "Drums Deluxe M-Cha");
    EXPECT_TRUE(AudioStripChoiceAllows(kChoicePlugin, Block(1), inst, 0, 0));
    EXPECT_FALSE(AudioStripChoiceAllows(kChoicePlugin, Block(1), Chan(1, kTypeTrack, 1), 0, 7));
}

TEST_F(ChoicesTest, AuxInputsOfferTheOutputsOfMultiOutputInstruments) {
    Block(1);
    uint8_t* inst = Chan(1, kTypeInstrument, 1);
    ASSERT_NE(inst, nullptr);
    put_le32(inst + chn::kDriverValue, 2u << 16);
    Put(1, inst, kTypeInsert, 0);
    uint8_t* slot = AudioConfigFind(Block(1), Chan(1, kTypeInstrument, 1), kTypeInsert, 0);
    ASSERT_NE(slot, nullptr);
    put_le16(slot + ins::kPlugin, 1);
    slot[ins::kOutFormat] = 16;
    uint8_t* aux = Chan(1, kTypeAux, 0);
    ASSERT_NE(aux, nullptr);
    int32_t lo = 0, hi = 0;
    ASSERT_TRUE(AudioStripChoiceRange(kChoiceInput, Block(1), aux, 0, &lo, &hi));
    // Two inputs, two busses, then outputs 3..16 of the instrument.
    EXPECT_EQ(hi, 3 + 14);
    const std::string name = Name(1, kTypeInstrument, 1);
    EXPECT_EQ(AudioStripChoiceText(kChoiceInput, Block(1), aux, 0, 4, false), name + " 3");
    EXPECT_EQ(AudioStripChoiceText(kChoiceInput, Block(1), aux, 0, 17, false), name + " 16");
    // A stereo aux gets them in pairs after its stereo input and bus: 3-4 … 15-16.
    uint8_t* pair = Chan(1, kTypeAux + kStereo, 0);
    ASSERT_NE(pair, nullptr);
    ASSERT_TRUE(AudioStripChoiceRange(kChoiceInput, Block(1), pair, 0, &lo, &hi));
    // The stereo Input is 0 and the stereo Bus 1, then seven pairs take 2 to 8. Pair v starts at
    // output 2v - 1: 2 gives 3-4 and 8 gives 15-16.
    EXPECT_EQ(hi, 1 + 7);
    EXPECT_EQ(AudioStripChoiceText(kChoiceInput, Block(1), pair, 0, 2, false), name + " 3-4");
    EXPECT_EQ(AudioStripChoiceText(kChoiceInput, Block(1), pair, 0, 8, false), name + " 15-16");
    EXPECT_EQ(AudioStripChoiceText(kChoiceInput, Block(1), pair, 0, 9, false), "---");

    // Choosing an output keeps which output of which plug-in in the aux's kind-4 item; a plain
    // input puts the item back to zero and the input number names the source again.
    put_le32(slot + ins::kSource, 0x4e4f564b);
    put_le32(slot + ins::kId1, 0x53414d31);
    // output counts from 0 and names the pair's first half, so the choice shown as 3-4 is stored
    // as 2 and 15-16 as 14. The plain input has to come last, because it must be seen to clear an
    // item that the earlier steps filled.
    struct Step {
        int32_t value;
        int kind, output;
    };
    for (const Step& step : {Step{2, 1, 2}, Step{8, 1, 14}, Step{1, 0, 0}}) {
        ASSERT_TRUE(StripInputStoreSource(1, kTypeAux + kStereo, 0, step.value)) << step.value;
        pair = Chan(1, kTypeAux + kStereo, 0);
        const uint8_t* item = AudioConfigSubItem(pair, kTypeKind4, 0);
        ASSERT_NE(item, nullptr) << step.value;
        EXPECT_EQ(int16_t(le16(item + auxsrc::kKind)), step.kind) << step.value;
        EXPECT_EQ(int16_t(le16(item + auxsrc::kOutput)), step.output) << step.value;
        EXPECT_EQ(int16_t(le16(item + auxsrc::kChannelType)), step.kind ? kTypeInstrument : 0);
        EXPECT_EQ(int16_t(le16(item + auxsrc::kChannelIndex)), step.kind ? 1 : 0);
        // The slot's source and first id words travel with the choice and let a later lookup tell
        // whether the instrument still runs the same plug-in.
        EXPECT_EQ(le32(item + auxsrc::kWords), step.kind ? 0x4e4f564bu : 0u);
        EXPECT_EQ(le32(item + auxsrc::kWords + 4), step.kind ? 0x53414d31u : 0u);
    }
    // The lookup of the drivers' aux route: a plug-in output feeds only while the instrument runs
    // that plug-in; a plain input number names its channel.
    StripInputStoreSource(1, kTypeAux + kStereo, 0, 2);
    pair = Chan(1, kTypeAux + kStereo, 0);
    RoutingTarget target = AudioRoutingTargetOf(pair);
    AudioAuxSource source;
    EXPECT_FALSE(AudioAuxSourceLookup(1, &target, &source)) << "no driver runs the instrument";
    StripInputStoreSource(1, kTypeAux + kStereo, 0, 1);
    pair = Chan(1, kTypeAux + kStereo, 0);
    target = AudioRoutingTargetOf(pair);
    // After the plain choice the item is zero, so the lookup goes by the input number: 1 on a
    // stereo Aux is stereo Bus 0, past the one stereo Input. A channel as source leaves plugin
    // null.
    target.input = 1;
    ASSERT_TRUE(AudioAuxSourceLookup(1, &target, &source));
    const AudioChoiceTarget bus = StripInputTarget(Block(1), pair, 1);
    EXPECT_EQ(source.type, bus.type);
    EXPECT_EQ(source.index, bus.index);
    EXPECT_EQ(source.plugin, nullptr);
    // Other channels keep no item.
    EXPECT_TRUE(StripInputStoreSource(1, kTypeTrack, 1, 2));
    EXPECT_EQ(AudioConfigSubItem(Chan(1, kTypeTrack, 1), kTypeKind4, 0), nullptr);
}

TEST_F(ChoicesTest, ASurfaceChoosesAnOutputFromTheListAndConfirmsIt) {
    Block(1);
    AudioDriverSlotReset(AudioDriverSlotByFamily(1), 1);
    uint8_t* track = Chan(1, kTypeTrack, 0);
    AddFlags(track, 1u << 5);
    const int32_t object = MakeObject(1, kTypeTrack, 0);
    AudioStripInfo info;
    ASSERT_TRUE(AudioStripParamInfo(kStripRange | kStripText | kStripValue, object, &info, 258));
    ASSERT_TRUE(info.available);
    EXPECT_EQ(info.maximum, 2);
    EXPECT_EQ(AudioStripParamSet(object, 3, 258), 0); // past the list
    // Setting 258 parks the choice and 270 confirms it. In between, the text already shows the
    // waiting Bus; the channel's output field is checked after the confirmation, where it holds 2,
    // the stereo Bus behind the two stereo Outputs.
    EXPECT_EQ(AudioStripParamSet(object, 2, 258), 1);
    AudioStripParamInfo(kStripText | kStripValue, object, &info, 258);
    EXPECT_EQ(info.text, Name(1, kTypeBus + kStereo, 0)); // the waiting choice's name
    EXPECT_EQ(AudioStripParamSet(object, 1, 270), 1);
    EXPECT_EQ(int16_t(le16(Chan(1, kTypeTrack, 0) + chn::kOutput)), 2);

    // 259 says whether the object is the song's current one.
    const int32_t other = MakeObject(1, kTypeTrack, 1);
    // The song header holds the current object by address, not by number, so the number is turned
    // into an address first; 259 then reads 1 for that object and 0 for the other.
    song::SetHeaderU32(s, song::hdr::kCachedInstrument, environment::EnvObjectOfSong(s, object));
    ASSERT_TRUE(AudioStripParamInfo(kStripValue, object, &info, 259));
    EXPECT_EQ(info.value, 1);
    AudioStripParamInfo(kStripValue, other, &info, 259);
    EXPECT_EQ(info.value, 0);

    // A plug-in confirmed into an insert slot takes its list entry as the slot's template.
    AddFlags(Chan(1, kTypeTrack, 0), 1u << 27);
    ASSERT_TRUE(AudioStripParamInfo(kStripRange, object, &info, 337));
    ASSERT_TRUE(info.available);
    // 337 chooses for insert 1 and 369, 32 higher, confirms. The 1 given to 337 is a list entry,
    // Widen; the 1 given to 369 merely says yes, as it does again below after -1 has been chosen.
    EXPECT_EQ(AudioStripParamSet(object, 1, 337), 1);
    EXPECT_EQ(AudioStripParamSet(object, 1, 369), 1);
    const uint8_t* slot = AudioConfigFind(Block(1), Chan(1, kTypeTrack, 0), kTypeInsert, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(slot + ins::kName), "Widen");
    EXPECT_EQ(slot[ins::kOutFormat], 2);
    AudioStripParamInfo(kStripText, object, &info, 337);
    EXPECT_EQ(info.text, "Widen Deluxe (m/s)");
    // "No plug-in" empties the slot.
    EXPECT_EQ(AudioStripParamSet(object, -1, 337), 1);
    EXPECT_EQ(AudioStripParamSet(object, 1, 369), 1);
    EXPECT_EQ(AudioConfigFind(Block(1), Chan(1, kTypeTrack, 0), kTypeInsert, 1), nullptr);
}

TEST_F(ChoicesTest, ChannelModeMovesAnObjectBetweenItsMonoAndStereoChannel) {
    Block(1);
    AudioDriverSlotReset(AudioDriverSlotByFamily(1), 1);
    const int32_t object = MakeObject(1, kTypeTrack, 1);
    // Two mono Tracks pair up as one stereo Track, so index 1 halves to stereo index 0, which the
    // single stereo capacity provides.
    ASSERT_NE(Chan(1, kTypeTrack + kStereo, 0), nullptr);
    AudioStripInfo info;
    ASSERT_TRUE(AudioStripParamInfo(kStripValue | kStripText | kStripRange, object, &info, 256));
    EXPECT_EQ(info.value, 0);
    EXPECT_EQ(info.text, "Mono");
    EXPECT_EQ(AudioStripParamSet(object, 0, 256), 0); // already mono
    ASSERT_EQ(AudioStripParamSet(object, 1, 256), 1);
    EXPECT_EQ(ChannelNumber(object), AudioConfigSlotOf(Block(1), Chan(1, kTypeTrack + kStereo, 0)) + 1);
    AudioStripParamInfo(kStripValue | kStripText, object, &info, 256);
    EXPECT_EQ(info.text, "Stereo");
    // Back to mono: the pair's left half, whichever half it came from.
    ASSERT_EQ(AudioStripParamSet(object, 0, 256), 1);
    EXPECT_EQ(ChannelNumber(object), AudioConfigSlotOf(Block(1), Chan(1, kTypeTrack, 0)) + 1);
}

TEST_F(ChoicesTest, TheChannelSelectorRefreshesTheSelectedObjectsAndApplies) {
    Block(1);
    const int32_t a = MakeObject(1, kTypeTrack, 0), b = MakeObject(1, kTypeTrack + kStereo, 0);
    Object(b)[80] = 1; // selected
    // A value that the refresh does not produce here, so the 0 expected later shows that the
    // selected object was really rewritten.
    Object(b)[145] = 9;
    static std::vector<int32_t> notices;
    notices.clear();
    auto apply = [](int32_t notice) { notices.push_back(notice); };
    const int track1 = AudioConfigSlotOf(Block(1), Chan(1, kTypeTrack, 1)) + 1;
    // Nothing changes hands while the transport is in transition.
    AudioApplyServicesOf().transport_state = [] { return int8_t(1); };
    // A refusal answers 0 and must leave the object on its old channel: the same call succeeds
    // once the transport hook is taken away, which it could not do if the number had already
    // changed.
    EXPECT_EQ(AudioChannelSelectorChange(Object(a), track1, apply, nullptr), 0);
    AudioApplyServicesOf().transport_state = nullptr;
    EXPECT_EQ(AudioChannelSelectorChange(Object(a), track1, apply, nullptr), 2);
    EXPECT_EQ(ChannelNumber(a), track1);
    EXPECT_EQ(Object(a)[145], 1);
    EXPECT_EQ(Object(b)[145], 0); // stereo channel 0 plays on MIDI channel 2 x 0
    EXPECT_TRUE(le16(Object(a) + 148) & 32);
    EXPECT_EQ(notices, (std::vector<int32_t>{32}));
    // The same channel, or one the family does not have, changes nothing.
    EXPECT_EQ(AudioChannelSelectorChange(Object(a), track1, apply, nullptr), 0);
    EXPECT_EQ(AudioChannelSelectorChange(Object(a), 999, apply, nullptr), 0);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(AudioChannelSelectorChange(Object(a), 0, apply, nullptr), 2); // off
    EXPECT_EQ(ChannelNumber(a), 0);
}

TEST_F(ChoicesTest, TheChannelMenuListsOffThenEveryChannelByKind) {
    Block(1);
    const int32_t object = MakeObject(1, kTypeTrack, 1);
    // The check mark follows the channel's use count and the current mark follows the object's own
    // number, so Track 0 is checked, while Track 1, whose count is still 0, is current and
    // unchecked.
    Chan(1, kTypeTrack, 0)[chn::kUse] = 1;
    const auto entries = AudioObjectChannelMenuEntries(Object(object));
    ASSERT_GT(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "Off");
    EXPECT_TRUE(entries[1].separator_before);
    // Entries carry the channel number, slot + 1, so they are found by it and not by their text.
    // The result points into entries, and null means the menu lacks the channel.
    auto find = [&](int type, int index) -> const ChannelMenuEntry* {
        const int number = AudioConfigSlotOf(Block(1), Chan(1, type, index)) + 1;
        for (const ChannelMenuEntry& e : entries)
            if (e.value == number) return &e;
        return nullptr;
    };
    const ChannelMenuEntry* t0 = find(kTypeTrack, 0);
    const ChannelMenuEntry* t1 = find(kTypeTrack, 1);
    const ChannelMenuEntry* st = find(kTypeTrack + kStereo, 0);
    const ChannelMenuEntry* bus = find(kTypeBus + kStereo, 0);
    ASSERT_TRUE(t0 && t1 && st && bus);
    EXPECT_EQ(t0->folder, "Track ");
    EXPECT_TRUE(t0->checked) << "used by an audio object";
    EXPECT_FALSE(t1->checked);
    EXPECT_TRUE(t1->current);
    EXPECT_EQ(st->folder, "Track Stereo");
    EXPECT_EQ(bus->folder, "Bus Stereo");
    EXPECT_EQ(t0->text, ConfiguredNameOf(Chan(1, kTypeTrack, 0)));
    // Exactly one separator opens the stereo folders.
    int stereo_separators = 0;
    for (const ChannelMenuEntry& e : entries)
        stereo_separators += e.separator_before && e.folder.find("Stereo") != std::string::npos;
    EXPECT_EQ(stereo_separators, 1);

    // Off, chosen from the menu, takes the object off its channel through the selector.
    static char arg0[] = "audio_mixer_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    static int applied = 0;
    applied = 0;
    // The choice is set before the menu opens, as the menu would otherwise wait for a user.
    // Command 1 is the first entry, Off, and taking it leaves the object with channel number 0.
    gui::ChoosePopupCommandForTest(1);
    EXPECT_EQ(AudioObjectChannelMenu(
                  0, 0, Object(object), [](int32_t) { ++applied; }, nullptr, nullptr),
              0);
    EXPECT_EQ(ChannelNumber(object), 0);
    EXPECT_EQ(applied, 1);
}

TEST_F(ChoicesTest, TrackAutomationKeysAnAudioObjectByItsChannelAndNamesItsSlotsPlugIns) {
    Block(1);
    AudioDriverSlotReset(AudioDriverSlotByFamily(1), 1);
    uint8_t* track = Chan(1, kTypeTrack, 1);
    ASSERT_NE(track, nullptr);
    const int32_t object = MakeObject(1, kTypeTrack, 1);
    int kind = -1, index = -1;
    track = Chan(1, kTypeTrack, 1);
    // MakeObject puts the object on the channel without counting it, so the use count is set by
    // hand; 0 there hides the channel although the object names it.
    track[chn::kUse] = 0;
    EXPECT_FALSE(AutomationAudioChannel(s, object, Object(object), &kind, &index)) << "not in use";
    track[chn::kUse] = 1;
    ASSERT_TRUE(AutomationAudioChannel(s, object, Object(object), &kind, &index));
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(index, 1);
    uint8_t* output = Chan(1, kTypeOutput, 0);
    ASSERT_NE(output, nullptr);
    // An object without a channel record has no key.
    put_le16(Object(object) + 142, 0);
    EXPECT_FALSE(AutomationAudioChannel(s, object, Object(object), &kind, &index));
    put_le16(Object(object) + 142, uint16_t(AudioConfigSlotOf(Block(1), Chan(1, kTypeTrack, 1)) + 1));
    // The plug-in in insert 1 names lane slot 2; an empty slot names nothing.
    AddFlags(Chan(1, kTypeTrack, 1), 1u << 27);
    ASSERT_EQ(AudioStripParamSet(object, 1, 337), 1);
    ASSERT_EQ(AudioStripParamSet(object, 1, 369), 1);
    ASSERT_NE(AudioConfigFind(Block(1), Chan(1, kTypeTrack, 1), kTypeInsert, 1), nullptr);
    // Lane slots run one ahead of the inserts: insert 1 is lane slot 2, lane slot 1 is the empty
    // insert 0, and 0 belongs to no insert.
    EXPECT_EQ(AutomationSlotPluginName(object, 2), "Widen");
    EXPECT_EQ(AutomationSlotPluginName(object, 1), "");
    EXPECT_EQ(AutomationSlotPluginName(object, 0), "");
}

// An audio object's automation events read as its channel strip names them: the strip's own
// numbers by their strip names with dB for levels, a plug-in event by the plug-in in its slot; the
// event list's lines of an audio track carry the same names.
TEST_F(ChoicesTest, AnAudioObjectsAutomationEventsTakeTheStripsNamesRangesAndValueTexts) {
    Block(1);
    AudioDriverSlotReset(AudioDriverSlotByFamily(1), 1);
    const int32_t object = MakeObject(1, kTypeTrack, 1);
    AddFlags(Chan(1, kTypeTrack, 1), (1u << 15) | (1u << 25) | (1u << 27));
    Put(1, Chan(1, kTypeTrack, 1), kTypeSend, 0);
    ASSERT_EQ(AudioStripParamSet(object, 1, 337), 1);
    ASSERT_EQ(AudioStripParamSet(object, 1, 369), 1);
    uint8_t* track = Chan(1, kTypeTrack, 1);
    track[chn::kVolume] = 64;
    track[chn::kMute] = 1;
    // This fills a hook shared by the whole process; the test's last line empties it again so that
    // later tests format events without the strip.
    AutomationAudioTextsInstall();
    const song::Addr o = environment::EnvObjectOfSong(s, object);
    // number goes to byte 5 of the event and value to byte 4. Levels read 0.0 dB at 90, +6.0 at
    // 127, -6.0 at 64 and -oo at 0; Pan counts from its centre, 70 - 64 = +6. A plug-in parameter
    // is shown one higher than stored, 2 as #3. Where name is empty the text is not compared, and
    // a maximum of 0 skips the range check.
    struct Case {
        uint8_t status, number, value;
        const char *name, *text;
        int32_t maximum, zero;
    } cases[] = {
        {0x50, 7, 90, " Volume       ", "0.0", 127, 0},
        {0xB0, 7, 127, " Volume       ", "+6.0", 127, 0},
        {0x50, 7, 0, " Volume       ", "-oo", 127, 0},
        {0x50, 10, 70, " Pan          ", "+6", 127, 64},
        {0x50, 9, 1, " Mute         ", "Muted", 1, 0},
        {0x50, 3, 0, " Solo         ", "--", 1, 0},
        {0x50, 28, 64, " Send 1       ", "-6.0", 127, 0},
        {0x50, 29, 64, "", "", 0, 0},                  // no second send on the strip
        {0x52, 2, 100, " Widen#3      ", "100", 0, 0}, // insert 2's plug-in; no driver runs it
        {0x53, 2, 100, "", "", 0, 0},                  // an empty slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.status) << " " << int(c.number));
        const uint8_t e[6] = {c.status, 0, 0, 0, c.value, c.number};
        song::EventTextRecord r;
        song::EventTextRecordInit(&r);
        song::FormatEventFields(song::kEventFieldName | song::kEventFieldRange | song::kEventFieldValue |
                                    song::kEventFieldText,
                                o, e, &r, s);
        EXPECT_EQ(std::string(r.name), c.name);
        if (*c.name) {
            EXPECT_EQ(std::string(r.text), c.text);
        }
        if (c.maximum) {
            EXPECT_EQ(r.maximum, c.maximum);
            EXPECT_EQ(r.zero_point, c.zero);
        }
    }
    // The channel's own values, and the 24-bit form of a level.
    const uint8_t volume[6] = {0x50, 0, 0, 0, 0, 7}, mute[6] = {0x50, 0, 0, 0, 0, 9};
    song::EventTextRecord r;
    song::EventTextRecordInit(&r);
    song::FormatEventFields(song::kEventFieldObjectState | song::kEventFieldText, o, volume, &r, s);
    // The event's own value byte is 0, so the 64 can only have come from the channel's volume set
    // above.
    EXPECT_EQ(r.value, 64);
    EXPECT_EQ(std::string(r.text), "-6.0");
    song::FormatEventFields(song::kEventFieldObjectState | song::kEventField24Bit | song::kEventFieldRange |
                                song::kEventFieldText,
                            o, volume, &r, s);
    // The wide form keeps the level in the top byte: 64 << 24 is 1073741824, and 127 << 24 =
    // 2130706432 still fits a signed 32-bit value. The text does not change with the scale.
    EXPECT_EQ(r.value, 64 << 24);
    EXPECT_EQ(r.maximum, 127 << 24);
    EXPECT_EQ(r.default_value, 90 << 24);
    EXPECT_EQ(std::string(r.text), "-6.0");
    song::FormatEventFields(song::kEventFieldObjectState, o, mute, &r, s);
    EXPECT_EQ(r.value, 1);
    // Event lines of the object's track.
    const int32_t n = song::CreateNamedSequence(" *Automation");
    ASSERT_GT(n, 0);
    uint8_t unit[6] = {0x50, 0, 0, 0, 1, 9};
    // Overwrites the first four bytes, 50 00 96 00 in hex: the status stays in the lowest byte and
    // the position goes above it, matching the position passed to the insertion. The value 1 and
    // number 9 behind them are untouched.
    put_le32(unit, 0x960000u | 0x50);
    const song::Addr at = song::InsertEventSorted(song::kTableSequences, n, 0x960000, unit, 1, 0);
    ASSERT_NE(at, 0u);
    song::EventLineOptions lines;
    lines.object = environment::EnvObjectOfSong(s, object); // the new sequence moved the objects
    const std::string line = song::EventLineBody(at, at, lines);
    // The name closes the line and is padded to 14 characters; a line shorter than that would make
    // substr throw.
    EXPECT_EQ(line.substr(line.size() - 14), " Mute         ") << line;
    lines.object = 0;
    EXPECT_EQ(song::EventLineBody(at, at, lines).find("Mute"), std::string::npos) << "no object, no strip";
    song::EventTexts().audio_parameter = nullptr;
}

} // namespace
} // namespace mizar::audio::config
