#include <gtest/gtest.h>

#include <vector>

#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;
namespace mx = mizar::environment::mixer;

namespace {

// Audio objects name their configuration record type in byte 150 and channel in 151 here.
bool test_audio_record(const uint8_t* o, int* type, int* channel) {
    // A type byte of 0 means the object has no configuration record, and both outputs are then
    // left untouched.
    if (!o[150]) return false;
    *type = o[150];
    *channel = int8_t(o[151]);
    return true;
}

// The service lambdas capture nothing and read their answers from these two globals; SetUp()
// resets them so that no test inherits another's setting.
bool g_one_per_track = false;
int32_t g_automation_folder = 0;

class TrackMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        // Clearing the whole table first leaves just the three services assigned below, whatever
        // was installed before.
        TrackMixerServices() = {};
        TrackMixerServices().audio_record = test_audio_record;
        TrackMixerServices().one_strip_per_track = [] { return g_one_per_track; };
        TrackMixerServices().automation_folder = [] { return g_automation_folder; };
        g_one_per_track = false;
        g_automation_folder = 0;
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        song::ClearFolderTracks(root);
        // A table of under 8 bytes gets one instrument up front, so the tests start from a table
        // that already holds an object.
        if (song::TableByteSize(song::kTableEnvironment) < 8) EnvCreateObject(kEnvTypeInstrument, -1, -1, 0);
    }
    void TearDown() override {
        TrackMixerServices() = {};
        song::ResetSongModel();
    }
    int32_t Make(int type) {
        // Objects are numbered by the byte offset of their slot from the start of the environment
        // table; a slot address of 0 means that creation failed.
        const song::Addr slot = EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    int32_t Instrument(int channel, int port) {
        const int32_t n = Make(kEnvTypeInstrument);
        Obj(n)[envobj::kChannel] = uint8_t(channel);
        Obj(n)[envobj::kPort] = uint8_t(port);
        return n;
    }
    // A channel of -1 is stored as 255 and comes back as -1 through the int8_t cast in
    // test_audio_record().
    int32_t Audio(int config_type, int channel = 0) {
        const int32_t n = Make(kEnvTypeAudio);
        Obj(n)[150] = uint8_t(config_type);
        Obj(n)[151] = uint8_t(channel);
        return n;
    }
    // The fatal assertion needs a function returning void, and on failure it leaves this helper,
    // not the test that called it.
    void Tracks(std::initializer_list<int32_t> objects) {
        for (int32_t n : objects)
            ASSERT_GE(song::AppendFolderTracks(root, 1, n), 1);
    }
    uint8_t* Obj(int32_t n) { return s->ptr(EnvObjectOfSong(s, n)); }
    // Rebuilds the strip list before reading it, since tracks or settings may have changed since
    // the last call. Strips count from 0 and tracks from 1, so the result {3, 4} means that strip
    // 0 shows track 3 and strip 1 shows track 4.
    std::vector<int> Strips() {
        MixerRebuildStrips(1);
        std::vector<int> tracks;
        for (int i = 0; i < MixerStripListOp(0); ++i)
            tracks.push_back(MixerTrackOfStrip(i, 0));
        return tracks;
    }
    song::SongArena* s = nullptr;
    int32_t root = 0;
};

} // namespace

TEST_F(TrackMixerTest, TracksOnOneDestinationShareAStrip) {
    const int32_t a = Instrument(0, 1);
    Tracks({a, a, a});
    EXPECT_EQ(Strips(), (std::vector<int>{1})) << "one object: the first track's strip";
    EXPECT_EQ(MixerStripOfObject(a, 0), 0);

    song::ClearFolderTracks(root);
    // These are separate objects, but a, b and c all sit on channel 0 and port 1, so their run
    // ends at track 3; d is on channel 1 and starts a strip of its own at track 4.
    const int32_t b = Instrument(0, 1), c = Instrument(0, 1), d = Instrument(1, 1);
    Tracks({a, b, c, d});
    EXPECT_EQ(Strips(), (std::vector<int>{3, 4})) << "a run on one channel and port: its last track";
    g_one_per_track = true;
    EXPECT_EQ(Strips(), (std::vector<int>{1, 2, 3, 4}));
    // Object numbers that match no strip give -1, whereas a strip index past the end gives track 0
    // here; with a mask of hidden kinds the same lookup gives -1.
    EXPECT_EQ(MixerStripOfObject(0x20000, 0), -1);
    EXPECT_EQ(MixerStripOfObject(-4, 0), -1);
    EXPECT_EQ(MixerTrackOfStrip(9, 0), 0);
    EXPECT_EQ(MixerShownSequence(), root);
}

TEST_F(TrackMixerTest, KindsOfObjectsAndTheirNames) {
    struct Case {
        int32_t object;
        int kind;
        const char* name;
    };
    // The order matters, as the checks after the loop pick entries 0 and 10. Extra bit 8 still
    // leaves a track a track, while a channel of -1, a missing record and an unknown type 99 all
    // end up as kind 0, which is named "Global".
    const Case cases[] = {
        {Instrument(0, 1), mx::kKindMidi, "MIDI"},
        {Make(kEnvTypeMappedInstrument), mx::kKindMidi, "MIDI"},
        {Audio(mx::kConfigTrack), mx::kKindTrack, "Track"},
        {Audio(mx::kConfigTrack | 8), mx::kKindTrack, "Track"},
        {Audio(mx::kConfigInput), mx::kKindInput, "Input"},
        {Audio(mx::kConfigInstrument), mx::kKindInst, "Inst"},
        {Audio(mx::kConfigAux), mx::kKindAux, "Aux"},
        {Audio(mx::kConfigBus), mx::kKindBus, "Bus"},
        {Audio(mx::kConfigOutput), mx::kKindOutput, "Output"},
        {Audio(mx::kConfigMaster), mx::kKindMaster, "Master"},
        {Audio(mx::kConfigTrack, -1), mx::kKindNone, "Global"},
        {Audio(0), mx::kKindNone, "Global"},
        {Audio(99), mx::kKindNone, "Global"},
        {Make(kEnvTypeFader), mx::kKindOther, "???"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MixerStripKind(c.object), c.kind) << c.object;
        EXPECT_STREQ(MixerKindName(MixerStripKind(c.object)), c.name) << c.object;
    }
    // A set bit hides its kind, so the instrument disappears with the MIDI bit and stays with the
    // Track bit.
    EXPECT_FALSE(MixerStripVisible(cases[0].object, 1u << mx::kKindMidi));
    EXPECT_TRUE(MixerStripVisible(cases[0].object, 1u << mx::kKindTrack));
    EXPECT_FALSE(MixerStripVisible(cases[10].object, 0)) << "kind 0 is never shown";
}

TEST_F(TrackMixerTest, GlobalViewLookupsWalkTheVisibleTracksOfTheAutomationFolder) {
    // The tracks are 1 for MIDI, 2 for the bus and 3 for the audio track; with busses hidden,
    // strip 1 must skip to track 3.
    const int32_t midi = Instrument(0, 1), bus = Audio(mx::kConfigBus), track = Audio(mx::kConfigTrack);
    Tracks({midi, bus, track});
    EXPECT_EQ(MixerTrackOfStrip(0, 1u << 16), -1) << "no automation folder";
    g_automation_folder = root;
    const uint32_t hide_bus = 1u << mx::kKindBus;
    EXPECT_EQ(MixerTrackOfStrip(0, hide_bus), 1);
    EXPECT_EQ(MixerTrackOfStrip(1, hide_bus), 3);
    EXPECT_EQ(MixerTrackOfStrip(1, hide_bus), 3) << "asked again";
    EXPECT_EQ(MixerTrackOfStrip(2, hide_bus), -1);
    EXPECT_EQ(MixerStripOfObject(track, hide_bus), 1);
    EXPECT_EQ(MixerStripOfObject(bus, hide_bus), -1);
    EXPECT_EQ(MixerStripListOp(hide_bus), 2);
    // No track here is of the hidden kind, so all three are counted, although the previous call
    // used another mask.
    EXPECT_EQ(MixerStripListOp(1u << mx::kKindOther), 3);
}

TEST(MixerViewBits, GlobalViewKeepsItsOwnKindFilter) {
    MixerView v;
    // One kind bit and two unrelated switches: toggling the view swaps the kind bits and must
    // leave the switches alone.
    v.filter = mx::KindFilterBit(mx::kKindBus) | mx::kFilterMeters | mx::kFilterFollowSurface;
    MixerToggleGlobalViewBits(v, false);
    EXPECT_TRUE(v.global());
    EXPECT_EQ(v.filter & mx::KindFilterBit(mx::kKindBus), 0) << "Global View shows its own kinds";
    EXPECT_EQ(v.filter & (mx::kFilterMeters | mx::kFilterFollowSurface),
              mx::kFilterMeters | mx::kFilterFollowSurface);
    MixerToggleGlobalViewBits(v, false);
    EXPECT_FALSE(v.global());
    EXPECT_NE(v.filter & mx::KindFilterBit(mx::kKindBus), 0)
        << "back in track view the busses are hidden again";
    EXPECT_EQ(v.filter & (mx::kFilterMeters | mx::kFilterFollowSurface),
              mx::kFilterMeters | mx::kFilterFollowSurface);
    // With true as the argument, the bus bit survives the change of view instead of being
    // exchanged.
    MixerToggleGlobalViewBits(v, true);
    EXPECT_NE(v.filter & mx::KindFilterBit(mx::kKindBus), 0) << "kept as it was";

    MixerView w;
    w.width = 7;
    w.height = 4;
    w.Normalize();
    EXPECT_EQ(w.width, 0);
    EXPECT_EQ(w.height, 0);
}

TEST(MixerViewBits, KindButtonsAndSwitches) {
    MixerView v;
    // With false as the last argument the kind is shown alone: its own bit stays clear and the
    // other kinds are hidden.
    MixerSetKindFilterBits(v, mx::kKindMidi, false);
    const uint32_t mask = v.hidden_mask();
    EXPECT_FALSE(mask & (1u << mx::kKindMidi)) << "MIDI alone shown";
    for (int k : {mx::kKindMaster, mx::kKindOutput, mx::kKindBus, mx::kKindAux, mx::kKindInst, mx::kKindInput,
                  mx::kKindOther, mx::kKindFolder, mx::kKindTrack})
        EXPECT_TRUE(mask & (1u << k)) << k;
    // A new view's filter is 0, as the exact comparison on `o` below shows, so these two switches
    // were set by the call above.
    EXPECT_TRUE(v.filter & mx::kFilterFollowSurface);
    EXPECT_TRUE(v.filter & mx::kFilterNoGlobalColumn);
    MixerSetKindFilterBits(v, 0, false);
    EXPECT_EQ(v.filter & mx::kButtonKinds, 0) << "every button kind shown again";
    EXPECT_EQ(v.filter & 0x3810, 0x3810) << "follow, global column and other kinds stay";

    MixerView o;
    // With true as the argument, Output brings Master along, unlike menu item 22 below, which
    // changes one bit.
    MixerSetKindFilterBits(o, mx::kKindOutput, true);
    EXPECT_EQ(o.filter, mx::KindFilterBit(mx::kKindOutput) | mx::KindFilterBit(mx::kKindMaster));
    MixerView m;
    MixerViewSwitchBits(m, 22);
    EXPECT_EQ(m.filter, mx::KindFilterBit(mx::kKindOutput)) << "the menu item toggles Output alone";
    // Kind bits hide, so item 22 loses its check mark when its bit is set and item 21 has one
    // while its bit is clear.
    EXPECT_FALSE(MixerViewSwitchChecked(m, 22));
    EXPECT_TRUE(MixerViewSwitchChecked(m, 21));
    EXPECT_FALSE(MixerViewSwitchChecked(m, 20)) << "Follow Control Surface is checked when set";
    MixerViewSwitchBits(m, 39);
    EXPECT_EQ(m.options, mx::kOptionOneStripPerTrack);
    EXPECT_TRUE(MixerViewSwitchChecked(m, 39));
    MixerViewSwitchBits(m, 11);
    EXPECT_EQ(m.rows, mx::kRowProgram);
}

TEST(MixerViewBits, FollowingTheSurface) {
    MixerView v;
    EXPECT_FALSE(MixerFollowSurfaceBits(v, 1u << 31)) << "only with Follow Control Surface";
    v.filter = mx::kFilterFollowSurface | mx::kFilterMeters;
    // The surface mask has one bit per kind number; the view stores these at the filter's own
    // positions, given by KindFilterBit().
    const uint32_t surface = 1u << mx::kKindBus | 1u << mx::kKindMidi;
    EXPECT_TRUE(MixerFollowSurfaceBits(v, surface));
    EXPECT_TRUE(v.global());
    EXPECT_EQ(v.filter, mx::kFilterFollowSurface | mx::kFilterMeters | mx::KindFilterBit(mx::kKindBus) |
                            mx::KindFilterBit(mx::kKindMidi));
    // An empty mask leaves Global View and reports a change; a second one finds track view already
    // active and returns false.
    EXPECT_TRUE(MixerFollowSurfaceBits(v, 0));
    EXPECT_FALSE(v.global());
    EXPECT_FALSE(MixerFollowSurfaceBits(v, 0)) << "nothing to leave in track view";
}

TEST_F(TrackMixerTest, AnOlderInstrumentGrowsItsChannelRecord) {
    const int32_t fresh = Instrument(0, 1);
    EXPECT_NE(EnvObjectChannelRecord(fresh), nullptr);
    EXPECT_EQ(EnvObjectChannelRecord(Make(kEnvTypeFader)), nullptr);
    // An instrument stored before the record existed: its cable list word says 82.
    const int32_t old = 200;
    ASSERT_NE(EnvCreateObject(kEnvTypeInstrument, -1, old, 168), 0u);
    uint8_t* o = Obj(old);
    o[envobj::kType] = kEnvTypeInstrument;
    // With the cable list at 82, the object counts as having no channel record, which the lookup
    // below confirms.
    platform::put_le16(o + envobj::kCableOffset, 82);
    o[objparam::kVolume] = 90;
    o[objparam::kPan] = 20;
    // The high bit is not part of the program number: the new record must hold 5.
    o[objparam::kProgram] = 0x80 | 5;
    EXPECT_EQ(EnvObjectChannelRecord(old), nullptr);
    const uint16_t size = platform::le16(o);
    uint8_t* r = MixerEnsureChannelRecord(old);
    ASSERT_NE(r, nullptr);
    // The pointer is fetched again after growing, because the object may then lie elsewhere; the
    // offsets below are measured from the new address.
    o = Obj(old);
    EXPECT_EQ(platform::le16(o), size + 128);
    EXPECT_EQ(platform::le16(o + envobj::kCableOffset), 82 + 128);
    EXPECT_EQ(r, o + chrec::kInInstrument);
    EXPECT_EQ(r[chrec::kProgram], 5);
    // Old one-byte values move into the high byte of a 16-bit slot, so a volume of 90 becomes
    // 23040 and a pan of 20 becomes 5120.
    EXPECT_EQ(platform::le16(r + chrec::kSlots), 90 << 8);
    EXPECT_EQ(platform::le16(r + chrec::kSlots + 2), 20 << 8);
    EXPECT_EQ(platform::le16(r + chrec::kSlots + 8), 16384);
}

TEST_F(TrackMixerTest, ActivityDecays) {
    const int32_t n = Instrument(0, 1);
    uint8_t* r = EnvObjectChannelRecord(n);
    ASSERT_NE(r, nullptr);
    // Stored as 255. Together with the event bit, the first call turns it into a count of 4 and
    // asks for a redraw; the calls after it take one off at a time.
    r[chrec::kActivity] = uint8_t(-1);
    platform::put_le32(r + chrec::kChangeBits, chrec::kEventPassed);
    EXPECT_TRUE(MixerResetChannelStates(false));
    EXPECT_EQ(r[chrec::kActivity], 4);
    EXPECT_TRUE(platform::le32(r + chrec::kChangeBits) & chrec::kLampRedraw);
    for (int i = 0; i < 3; ++i)
        MixerResetChannelStates(true);
    EXPECT_EQ(r[chrec::kActivity], 1);
    EXPECT_FALSE(platform::le32(r + chrec::kChangeBits) & chrec::kLampOff);
    // The step from 1 to 0 is the one that raises kLampOff; at 1 the bit was still clear.
    MixerResetChannelStates(true);
    EXPECT_EQ(r[chrec::kActivity], 0);
    EXPECT_TRUE(platform::le32(r + chrec::kChangeBits) & chrec::kLampOff);
}

TEST_F(TrackMixerTest, TheDefaultLayoutFillsAnEmptyOne) {
    SetMixerDefaultLayout();
    std::vector<int> slots;
    for (int k = 0; k < mx::kSlots; ++k)
        slots.push_back(MixerSlotController(k));
    // The comparison covers order and length. Slots 0 and 1 hold controllers 7 and 10, volume and
    // pan in the MIDI standard, matching the first two record slots filled in the growth test.
    EXPECT_EQ(slots, (std::vector<int>{7, 10, 91, 93, 74, 5, 71}));
}
