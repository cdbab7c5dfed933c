// The standard audio objects of a new song: one strip per channel of the running family, named and
// numbered by kind, placed left to right with the gaps between the groups, and the first tracks
// prepared for the root folder.
#include "audio/files/pool_entry.h"
#include "audio/mixer/standard_objects.h"
#include "audio/mixer/windows/used_regions.h"
#include "insert_fixture.h"

#include <array>

namespace mizar::audio::inserttest {
namespace {

namespace eo = environment::envobj;

struct Made {
    std::string name;
    int32_t x, top, width, channel;
};

class StandardObjects : public InsertFixture {
protected:
    std::vector<Made> Objects() {
        std::vector<Made> out;
        for (int32_t n = 0; n < 4096; n += 4) {
            const song::Addr a = environment::EnvObjectOfSong(song, n);
            const uint8_t* o = a ? song->ptr(a) : nullptr;
            if (!o || o[eo::kType] != environment::kEnvTypeAudio) continue;
            const char* name = reinterpret_cast<const char*>(o + eo::kName);
            out.push_back({std::string(name, strnlen(name, 32)), int16_t(le16(o + eo::kX)),
                           int16_t(le16(o + eo::kY)), int16_t(le16(o + eo::kWidth)), int16_t(le16(o + 142))});
        }
        return out;
    }
    static const Made* Named(const std::vector<Made>& all, const std::string& name) {
        for (const Made& m : all)
            if (m.name == name) return &m;
        return nullptr;
    }
    void Family(int tracks, int aux, int busses, int pairs, bool master) {
        slot->counts[kListTrack] = int16_t(tracks);
        slot->counts[kListAux] = int16_t(aux);
        slot->counts[kListBus] = int16_t(busses);
        slot->counts[kListOutput] = int16_t(2 * pairs);
        slot->halves[4] = int16_t(pairs);
        AudioChannelStateListAlloc(slot, kListOutput, 2 * pairs, kRecordSizeOutput, config::kTypeOutput);
        for (AudioChannelState* c = slot->lists[kListOutput]; c; c = c->next)
            c->flags |= 0x2000;
        if (master) AudioChannelStateListAlloc(slot, kListMaster, 1, kRecordSizeMaster, config::kTypeMaster);
        song = song::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
    }
};

TEST_F(StandardObjects, TracksBussesOutputPairsAndTheMasterInTheirPlaces) {
    OpenDriver("unused.wav");
    Family(12, 0, 3, 7, true);
    const int made = AudioCreateStandardObjects(5);
    const std::vector<Made> all = Objects();
    EXPECT_EQ(made, 1 + 12 + 3 + 7 + 1);
    for (int i = 1; i <= 12; ++i)
        EXPECT_NE(Named(all, AppendObjectNumber(" Audio", i - 1)), nullptr) << i;
    const Made* first = Named(all, " Audio 1");
    const Made* second = Named(all, " Audio 2");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->x, 7);
    EXPECT_EQ(second->x, 67);
    EXPECT_EQ(first->width, 61);
    EXPECT_EQ(first->top, 24);
    EXPECT_EQ(first->channel, 1);
    ASSERT_NE(Named(all, " Audio10"), nullptr);
    for (const char* n : {" Bus 1", " Bus 2", " Bus 3", " Output 1-2", " Output 3-4", " Output 9-10",
                          " Out 11-12", " Out 13-14", " Master Volume"})
        EXPECT_NE(Named(all, n), nullptr) << n;
    EXPECT_EQ(Named(all, " Bus 1")->x, 7 + 12 * 60 + 18);
    EXPECT_EQ(Named(all, " Output 1-2")->x, 7 + 15 * 60 + 2 * 18);
    EXPECT_EQ(Named(all, " Master Volume")->x, 7 + 22 * 60 + 3 * 18);
    // Channel numbers are places in the family's numbering: busses after tracks, inputs and aux.
    EXPECT_EQ(Named(all, " Bus 1")->channel, AudioChannelFirstIndex(slot, kListBus) + 1);
    EXPECT_EQ(Named(all, " Out 13-14")->channel, AudioChannelFirstIndex(slot, 12) + 7);
    EXPECT_EQ(song::SongModel().prepared_audio.count, 8);
}

TEST_F(StandardObjects, TwentyTracksAndThreeAuxGiveTwoAuxAndEightDefaultTracks) {
    OpenDriver("unused.wav");
    Family(20, 3, 0, 1, false);
    AudioCreateStandardObjects(5);
    const std::vector<Made> all = Objects();
    int tracks = 0, aux = 0;
    for (const Made& m : all) {
        tracks += m.name.rfind(" Audio", 0) == 0 && m.name != " Audio";
        aux += m.name.rfind(" Aux", 0) == 0;
    }
    EXPECT_EQ(tracks, 20);
    EXPECT_EQ(aux, 2);
    EXPECT_EQ(song::SongModel().prepared_audio.count, 8);
    // The aux group is followed by one more strip's width.
    EXPECT_EQ(Named(all, " Aux 1")->x, 7 + 20 * 60 + 18);
    EXPECT_EQ(Named(all, " Output 1-2")->x, 7 + 23 * 60 + 2 * 18);
}

// A new audio object takes the channel after the highest of its layer's objects in their family,
// when that channel is a mono Track; past the tracks it is left off.
TEST_F(StandardObjects, ANewAudioObjectTakesTheNextMonoTrackOfItsLayer) {
    OpenDriver("unused.wav");
    slot->counts[kListTrack] = 3;
    AudioChannelStateListAlloc(slot, kListTrack, 3, kRecordSizeTrack, config::kTypeTrack);
    NewSong();
    auto track = [](int i) { return AudioConfigFind(Block(), nullptr, config::kTypeTrack, i); };
    ASSERT_TRUE(track(0) && track(2));
    auto on_layer = [&](int32_t n, int layer) {
        put_le16(song->ptr(environment::EnvObjectOfSong(song, n)) + eo::kLayer, uint16_t(layer));
        return n;
    };
    auto fresh = [&](int layer) {
        const song::Addr s = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = song->ptr(song::ReadU32(song, s));
        o[147] = 0, o[145] = 0;
        put_le16(o + 142, 0);
        return on_layer(int32_t(s - song::TableStart(song, song::kTableEnvironment)), layer);
    };
    auto object = [&](int32_t n) { return song->ptr(environment::EnvObjectOfSong(song, n)); };
    const int32_t first = AudioConfigSlotOf(Block(), track(0)) + 1;
    ASSERT_EQ(first, 1) << "tracks come first in the family's numbering";
    on_layer(AudioObjectOn(track(0)), 3);
    // The input's object stands on another layer and does not count.
    const int32_t made = fresh(3);
    EXPECT_EQ(AudioObjectNewChannel(made), first + 1);
    EXPECT_EQ(int16_t(le16(object(made) + 142)), AudioConfigSlotOf(Block(), track(1)) + 1);
    EXPECT_EQ(object(made)[147], kFamily);
    EXPECT_EQ(object(made)[145], 1) << "track index 1";
    on_layer(AudioObjectOn(track(2)), 3);
    const int32_t past = fresh(3);
    EXPECT_EQ(AudioObjectNewChannel(past), 0) << "the channel after the last track is none";
    EXPECT_EQ(le16(object(past) + 142), 0);
    // Alone on its layer, an object starts at channel 1 of the running family.
    const int32_t alone = fresh(8);
    EXPECT_EQ(AudioObjectNewChannel(alone), 1);
    EXPECT_EQ(object(alone)[147], kFamily);
    // Not an audio object: nothing changes.
    const song::Addr other = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    EXPECT_EQ(AudioObjectNewChannel(int32_t(other - song::TableStart(song, song::kTableEnvironment))), 0);
}

TEST(StandardObjectNames, NumbersAndFirstIndexes) {
    EXPECT_EQ(AppendObjectNumber(" Audio", 8), " Audio 9");
    EXPECT_EQ(AppendObjectNumber(" Audio", 9), " Audio10");
    EXPECT_EQ(AppendObjectNumber(" Out 1-", 1), " Out 1-2");
    EXPECT_EQ(AppendObjectNumber(" X(", 0), " X(1");
    AudioDriverSlot slot;
    slot.counts[kListTrack] = 12, slot.counts[kListInput] = 4, slot.counts[kListAux] = 3;
    slot.counts[kListInstrument] = 2, slot.counts[kListOutput] = 8, slot.counts[kListBus] = 5;
    slot.counts[kListMaster] = 1;
    slot.halves[0] = 6, slot.halves[2] = 1, slot.halves[4] = 4;
    EXPECT_EQ(AudioChannelFirstIndex(&slot, 0), 0);
    EXPECT_EQ(AudioChannelFirstIndex(&slot, 2), 16);
    EXPECT_EQ(AudioChannelFirstIndex(&slot, 3), 18); // aux counts 2
    EXPECT_EQ(AudioChannelFirstIndex(&slot, 6), 12 + 4 + 2 + 2 + 8 + 5);
    EXPECT_EQ(AudioChannelFirstIndex(&slot, 12), 12 + 4 + 2 + 2 + 8 + 5 + 1 + 6 + 1);
}

} // namespace
} // namespace mizar::audio::inserttest

namespace mizar::audio::inserttest {
namespace {

namespace arg = files::arg;

// An audio file entry with regions at (start, length, use count); the third field -2 marks a
// region stored as deleted.
std::vector<uint8_t> EntryWithRegions(const std::vector<std::array<int32_t, 3>>& regions) {
    std::vector<uint8_t> e(files::afe::kHeadSize + arg::kSize * regions.size(), 0);
    platform::put_le32(e.data() + files::afe::kRegionCount, uint32_t(regions.size()));
    for (size_t i = 0; i < regions.size(); ++i) {
        uint8_t* r = files::RegionAt(e.data(), int32_t(i));
        platform::put_le32(r + arg::kStart, uint32_t(regions[i][0]));
        platform::put_le32(r + arg::kLength, uint32_t(regions[i][1]));
        if (regions[i][2] == arg::kDeleted)
            r[arg::kState] = uint8_t(arg::kDeleted), platform::put_le16(r + arg::kUseCount, 1);
        else
            platform::put_le16(r + arg::kUseCount, uint16_t(regions[i][2]));
    }
    return e;
}

TEST(UsedRegions, OneUsedRegionAsksInTheSingularThreeInThePluralAndCancelAnswersTheCount) {
    song::ResetSongModel();
    // Used regions at 0..99, 100..199 and 150..249; an unused one and a deleted one inside the range.
    std::vector<uint8_t> e =
        EntryWithRegions({{0, 100, 1}, {100, 100, 2}, {150, 100, 1}, {120, 10, 0}, {120, 10, arg::kDeleted}});
    struct Case {
        int32_t first, end;
        std::vector<int> answers;
        int16_t result;
        const char* line; // the alert's second line, null when nothing is asked
    };
    const Case cases[] = {
        {50, 50, {}, 0, nullptr},                   // empty range
        {50, 51, {}, 0, nullptr},                   // one frame: first >= end - 1
        {400, 900, {}, 0, nullptr},                 // no region there
        {40, 60, {1}, 1, "There is 1 used Region"}, // inside the first: Cancel answers the count
        {99, 151, {1}, 3, "There are 3 used Regions"},
        {99, 151, {2}, 0, "There are 3 used Regions"},    // "Delete" answers 0
        {200, 201 + 1, {1}, 1, "There is 1 used Region"}, // the last frame of the third region
    };
    for (const Case& c : cases) {
        app::AlertTestReset();
        app::AlertTestAnswers(c.answers);
        EXPECT_EQ(config::ConfirmDeleteUsedRegions(e.data(), c.first, c.end), c.result)
            << c.first << ".." << c.end;
        if (!c.line) {
            EXPECT_TRUE(app::AlertTestLog().empty()) << c.first << ".." << c.end;
            continue;
        }
        ASSERT_EQ(app::AlertTestLog().size(), 1u) << c.first << ".." << c.end;
        ASSERT_GE(app::AlertTestLog()[0].lines.size(), 2u);
        EXPECT_EQ(app::AlertTestLog()[0].lines[1], c.line);
    }
    app::AlertTestEnd();
}

} // namespace
} // namespace mizar::audio::inserttest
