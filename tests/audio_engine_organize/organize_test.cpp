// The organise pass over a real song: region launches in folders, loops, stereo pairs and the
// play lists the track channels get.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_service.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "fake_driver.h"
#include "midifunctions/event_tags.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::audio {
namespace {

using platform::le16;
using platform::put_le16;
using platform::put_le32;
namespace afe = files::afe;
namespace arg = files::arg;

constexpr int32_t kBeat = 960 << 8;

class Organize : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        app::AlertTestAnswers({});
        files::ResetAudioPool();
        files::AudioPoolInstall();
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        AudioOrganize() = OrganizeState{};
        AudioOrganizeServices() = OrganizeServices{};
        // Tracks by the object's channel number and family byte.
        AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
            *track = int16_t(platform::le16(o + 142)) - 1;
            *family = o[147];
            return *track >= 0;
        };
        AudioPlaybackSongLinkInstall();
        drivers = test::InstallFakes({kFamilyAsio}, nullptr);
        AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->slot_flags |= kSlotStereoFiles | kSlot16BitFiles;
        slot->counts[kListTrack] = 16;
        AudioChannelStateListAlloc(slot, kListTrack, 16, kRecordSizeTrack, kTypeTrack);
    }
    void TearDown() override {
        test::RemoveFakes();
        TempoMapSourceInstall(nullptr);
        PlaySegmentHooksOf() = PlaySegmentHooks{};
        song::ResetSongModel();
        app::AlertTestEnd();
    }
    // An audio object on channel `number` (from 1) of the ASIO family.
    int32_t Object(int number) {
        song::Addr slot = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = s->ptr(song::ReadU32(s, slot));
        o[147] = kFamilyAsio;
        put_le16(o + 142, uint16_t(number));
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    // A pool entry with one region of `length` frames from `start`.
    int32_t File(const std::string& name, int channels, int32_t start, int32_t length, int32_t rate = 44100) {
        app::FileSpec spec{0, "/tmp/organize/", name};
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        put_le16(rec.data() + afe::kChannels, uint16_t(channels));
        put_le16(rec.data() + afe::kBits, 16);
        put_le32(rec.data() + afe::kRate, uint32_t(rate));
        put_le32(rec.data() + afe::kFrames, uint32_t(start + length));
        put_le32(rec.data() + afe::kRegionCount, 1);
        uint8_t* r = files::RegionAt(rec.data(), 0);
        put_le32(r + arg::kStart, uint32_t(start));
        put_le32(r + arg::kLength, uint32_t(length));
        put_le32(r + arg::kAnchor, 0);
        r[arg::kState] = 0;
        return files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    // A region launch in `folder` at a position, on a folder track (from 1), for an object.
    song::Addr Region(int32_t folder, int32_t position, int track, int32_t object, int32_t file,
                      int32_t loop_length = 0) {
        // Event words sit the song start's distance from bar 1 away from song positions.
        const int32_t word = position + int32_t(song::HeaderU32(s, song::hdr::kSongStart)) - kBar1Position;
        song::Addr e = song::CreateLaunch(folder, word, -96, track, false);
        EXPECT_NE(e, 0u);
        uint8_t* p = s->ptr(e);
        put_le16(p + 12, uint16_t(file));
        put_le16(p + 16, uint16_t(object));
        put_le16(p + 18, 0);
        put_le16(p + 22, 0);
        p[4] = 0;
        if (loop_length) {
            p[5] |= 0x02;
            put_le32(p + 6, uint32_t(-loop_length));
        }
        return e;
    }
    const ChannelPlayList* List(int track) {
        return ChannelPlaylistOf(
            AudioDriverChannelState(AudioDriverSlotByFamily(kFamilyAsio), kTypeTrack, track));
    }
    song::SongArena* s = nullptr;
    int32_t root = 0;
    std::vector<test::FakeDriver*> drivers;
};

TEST_F(Organize, NoRegionsReleasesEveryList) {
    auto l = std::make_unique<ChannelPlayList>();
    l->entries.push_back(ChannelPlayEntry{});
    l->entries.front().start = kBar1Position;
    ChannelPlaylistPublish(AudioDriverChannelState(AudioDriverSlotByFamily(kFamilyAsio), kTypeTrack, 3),
                           std::move(l));
    ASSERT_NE(List(3), nullptr);
    EXPECT_EQ(AudioOrganizePlayback(), 0);
    EXPECT_EQ(List(3), nullptr);
}

TEST_F(Organize, RegionsReachTheirTracksSortedWithTheirFiles) {
    const int32_t a = File("a.wav", 1, 100, 30000), b = File("b.wav", 1, 0, 5000);
    const int32_t o1 = Object(1), o2 = Object(2);
    Region(root, kBar1Position + 4 * kBeat, 1, o1, a);
    Region(root, kBar1Position, 1, o1, b);
    Region(root, kBar1Position + kBeat, 2, o2, a);
    EXPECT_EQ(AudioOrganizePlayback(), 3);
    const ChannelPlayList* t0 = List(0);
    ASSERT_NE(t0, nullptr);
    ASSERT_EQ(t0->entries.size(), 3u); // two and the end record
    EXPECT_EQ(t0->entries[0].start, kBar1Position);
    EXPECT_EQ(t0->entries[0].file_id, b);
    EXPECT_EQ(t0->entries[1].start, kBar1Position + 4 * kBeat);
    EXPECT_EQ(t0->entries[1].region_start, 100);
    EXPECT_EQ(t0->entries[1].region_length, 30000);
    EXPECT_NE(t0->entries[1].file, nullptr);
    EXPECT_EQ(t0->entries[2].start, kPlayListEnd);
    ASSERT_NE(List(1), nullptr);
    EXPECT_EQ(List(1)->entries[0].start, kBar1Position + kBeat);
    EXPECT_EQ(List(2), nullptr);
}

TEST_F(Organize, LoopedRegionsRepeatFromTheShortestLengthUpToTheNextRegion) {
    const int32_t shorter = File("s.wav", 1, 0, kShortestLoopedRegion - 1);
    const int32_t exact = File("x.wav", 1, 0, kShortestLoopedRegion);
    const int32_t after = File("y.wav", 1, 0, 1000);
    const int32_t o1 = Object(1), o2 = Object(2);
    Region(root, kBar1Position, 1, o1, shorter, 0x7f000000);
    // Half a beat (11,025 samples) looped over 100 beats, stopped by a region at beat 10.
    Region(root, kBar1Position, 2, o2, exact, 100 * kBeat);
    Region(root, kBar1Position + 10 * kBeat, 2, o2, after);
    AudioOrganizePlayback();
    const auto& e = AudioOrganize().entries;
    ASSERT_EQ(e.size(), 3u);
    for (const PlaybackEntry& x : e) {
        if (x.file == shorter) {
            EXPECT_EQ(x.repeats, 0);
        }
        if (x.file == exact) {
            EXPECT_EQ(x.loop_length, 480 << 8);
            EXPECT_EQ(x.loop_end, kBar1Position + 10 * kBeat);
            EXPECT_EQ(x.repeats, 19); // 20 halves in 10 beats, the last would start on the next region
        }
    }
    ASSERT_NE(List(1), nullptr);
    EXPECT_EQ(List(1)->entries.size(), 20u + 1 + 1);
    EXPECT_EQ(List(1)->entries[19].start, kBar1Position + 19 * (480 << 8));
}

TEST_F(Organize, RepetitionsStopAt400) {
    const int32_t exact = File("x.wav", 1, 0, kShortestLoopedRegion);
    Region(root, kBar1Position, 1, Object(1), exact, 0x7f000000);
    AudioOrganizePlayback();
    ASSERT_EQ(AudioOrganize().entries.size(), 1u);
    EXPECT_EQ(AudioOrganize().entries[0].repeats, kMostRepeats);
}

// A stereo region fills its track and the next only where the two play as a pair (a stereo
// channel, whose lead carries the pair value): two mono channels each play their own regions,
// so a stereo file is heard once, through its own strip.
TEST_F(Organize, AStereoRegionFillsItsTrackAndTheNextOnlyOnAPair) {
    const int32_t st = File("st.wav", 2, 0, 8000);
    const int32_t o5 = Object(5), o6 = Object(6);
    Region(root, kBar1Position, 1, o5, st);         // track index 4
    Region(root, kBar1Position + kBeat, 2, o6, st); // track index 5
    auto starts_of = [&](int track) {
        std::vector<int32_t> starts;
        if (const ChannelPlayList* list = List(track))
            for (const ChannelPlayEntry& e : list->entries)
                if (e.start != kPlayListEnd) starts.push_back(e.start);
        return starts;
    };
    AudioOrganizePlayback();
    EXPECT_EQ(starts_of(4), (std::vector<int32_t>{kBar1Position}));
    EXPECT_EQ(starts_of(5), (std::vector<int32_t>{kBar1Position + kBeat}));
    // Paired, the odd track plays the even one's region and not its own.
    AudioDriverChannelState(AudioDriverSlotByFamily(kFamilyAsio), kTypeTrack, 4)->pair = 1;
    AudioOrganizePlayback();
    EXPECT_EQ(starts_of(4), (std::vector<int32_t>{kBar1Position}));
    EXPECT_EQ(starts_of(5), (std::vector<int32_t>{kBar1Position}));
    // In split-stereo mode the odd track plays its own.
    AudioOrganize().split_stereo = true;
    AudioOrganizePlayback();
    EXPECT_EQ(starts_of(5), (std::vector<int32_t>{kBar1Position + kBeat}));
}

// On a stereo channel (track index 4 is its left half) each half of a split pair plays on its
// own side, whichever arrange track holds it; a lone mono file plays on both sides. A mono
// channel keeps a mono file on its own track.
TEST_F(Organize, OnAStereoChannelSplitHalvesTakeTheirSidesAndAMonoFileBoth) {
    AudioOrganizeServices().object_stereo = [](const uint8_t* o) { return platform::le16(o + 142) == 5; };
    const int32_t l = File("pair.L.wav", 1, 0, 8000), r = File("pair.R.wav", 1, 0, 8000);
    const int32_t m = File("m.wav", 1, 0, 8000);
    put_le32(files::AudioFileById(l) + afe::kPartner, uint32_t(r + 4));
    put_le32(files::AudioFileById(r) + afe::kPartner, uint32_t(l + 4));
    files::AudioFileById(r)[afe::kSide] = 1;
    const int32_t stereo = Object(5), mono = Object(7);
    AudioDriverChannelState(AudioDriverSlotByFamily(kFamilyAsio), kTypeTrack, 4)->pair = 1; // as pushed
    Region(root, kBar1Position, 2, stereo, r); // the right half first, on the next arrange track
    Region(root, kBar1Position, 1, stereo, l);
    Region(root, kBar1Position + 8 * kBeat, 1, stereo, m);
    Region(root, kBar1Position, 3, mono, m);
    AudioOrganizePlayback();
    auto files_of = [&](int track) {
        std::vector<int32_t> ids;
        if (const ChannelPlayList* list = List(track))
            for (const ChannelPlayEntry& e : list->entries)
                if (e.start != kPlayListEnd) ids.push_back(e.file_id);
        return ids;
    };
    EXPECT_EQ(files_of(4), (std::vector<int32_t>{l, m}));
    EXPECT_EQ(files_of(5), (std::vector<int32_t>{r, m}));
    EXPECT_EQ(files_of(6), (std::vector<int32_t>{m}));
    EXPECT_TRUE(files_of(7).empty());
}

TEST_F(Organize, AFolderLaunchedTwiceAlertsOnceAndPlaysOnce) {
    const int32_t a = File("a.wav", 1, 0, 4000);
    const int32_t sub = song::CreateRootFolder(2, 1);
    ASSERT_GT(sub, 0);
    Region(sub, kBar1Position, 1, Object(1), a);
    const int32_t word = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    song::CreateLaunch(root, word, sub, 1, false);
    song::CreateLaunch(root, word + 8 * kBeat, sub, 1, false);
    app::AlertTestReset();
    app::AlertTestAnswers({});
    AudioOrganizePlayback();
    EXPECT_EQ(AudioOrganize().entries.size(), 1u);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
}

TEST_F(Organize, MoreThan200EntriesRunASecondAttemptSizedForThem) {
    const int32_t a = File("a.wav", 1, 0, 1000);
    const int32_t o = Object(1);
    for (int i = 0; i < 230; ++i)
        Region(root, kBar1Position + i * kBeat, 1, o, a);
    EXPECT_EQ(AudioOrganizePlayback(), 230);
    EXPECT_EQ(AudioOrganize().attempts, 2);
    EXPECT_EQ(AudioOrganize().chunk_bytes, (230 + 50) * kPlaybackEntryBytes);
    EXPECT_EQ(List(0)->entries.size(), 231u);
    EXPECT_EQ(le16(files::RegionAt(files::AudioFileById(a), 0) + arg::kUseCount), 230) << "counted once";
}

// Every pass counts the regions' uses afresh: a second pass finds the same counts, and a region
// whose launch went is unused. The fade files' regions are the fade update's to count.
TEST_F(Organize, EveryPassCountsTheRegionsUsesAfresh) {
    const int32_t a = File("a.wav", 1, 0, 1000), b = File("b.wav", 1, 0, 1000);
    const int32_t fade = File("fade.wav", 1, 0, 1000);
    files::AudioFileById(fade)[afe::kFadeFile] = 1;
    put_le16(files::RegionAt(files::AudioFileById(fade), 0) + arg::kUseCount, 3);
    put_le16(files::RegionAt(files::AudioFileById(a), 0) + arg::kUseCount, 7); // stale
    const int32_t o = Object(1);
    Region(root, kBar1Position, 1, o, a);
    Region(root, kBar1Position + kBeat, 1, o, a);
    const song::Addr last = Region(root, kBar1Position + 2 * kBeat, 1, o, b);
    auto uses = [](int32_t id) {
        return le16(files::RegionAt(files::AudioFileById(id), 0) + arg::kUseCount);
    };
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(AudioOrganizePlayback(), 3);
        EXPECT_EQ(uses(a), 2) << pass;
        EXPECT_EQ(uses(b), 1) << pass;
    }
    song::MarkEventDeleted(last);
    song::CompactEventList(song::kTableSequences, root, false);
    EXPECT_EQ(AudioOrganizePlayback(), 2);
    EXPECT_EQ(uses(b), 0);
    EXPECT_EQ(uses(fade), 3);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// A file of another rate plays converted: its region lasts its frames at the engine's rate (a
// 48 kHz half second as long as a 44.1 kHz one), and its play-list entry counts its length in
// engine samples while its first frame stays the file's own.
TEST_F(Organize, TheSongModelLearnsRegionLaunchLengthsAtTheirTempo) {
    const int32_t a = File("a.wav", 1, 0, 22050), b = File("b.wav", 1, 4800, 24000, 48000);
    ASSERT_NE(song::InsertTempoEvent(0, kBar1Position + 4 * kBeat, 0, 600000, 2, 0), 0u);
    Region(root, kBar1Position, 1, Object(1), a);
    Region(root, kBar1Position + kBeat, 1, Object(1), b);
    Region(root, kBar1Position + 4 * kBeat, 1, Object(1), a);
    ASSERT_NE(song::Services().region_length, nullptr);
    std::vector<int32_t> lengths;
    song::Addr list = song::EventsOfObject(song::kTableSequences, root);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusRegionLaunch)
            lengths.push_back(song::Services().region_length(s, e));
    // A beat at 120 BPM, half a beat at 60 BPM.
    EXPECT_EQ(lengths, (std::vector<int32_t>{kBeat, kBeat, kBeat / 2}));
    song::Services().region_length = nullptr;
    AudioOrganizePlayback();
    const ChannelPlayList* t0 = List(0);
    ASSERT_NE(t0, nullptr);
    ASSERT_EQ(t0->entries.size(), 4u);
    EXPECT_EQ(t0->entries[1].file_id, b);
    EXPECT_EQ(t0->entries[1].region_start, 4800);
    EXPECT_EQ(t0->entries[1].region_length, 22050);
}

// The length drag of an audio region launch sets its region's length at the launch's tempo, never
// beyond the file's end; a region that another launch plays too keeps its length.
TEST_F(Organize, ALaunchLengthChangeSetsItsRegionWithinTheFile) {
    const int32_t a = File("a.wav", 1, 0, 22050);            // a beat at 120 BPM
    put_le32(files::AudioFileById(a) + afe::kFrames, 88200); // the file holds four
    const song::Addr e = Region(root, kBar1Position, 1, Object(1), a);
    auto region_length = [&] {
        return platform::le32(files::RegionAt(files::AudioFileById(a), 0) + arg::kLength);
    };
    struct Case {
        int32_t length;
        int result;
        uint32_t frames;
    };
    for (const Case& c : {Case{2 * kBeat, 1, 44100}, Case{kBeat / 2, 1, 11025}, Case{8 * kBeat, 1, 88200},
                          Case{8 * kBeat, 0, 88200}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(song::SetEventLength(e, c.length), c.result);
        EXPECT_EQ(region_length(), c.frames);
    }
    EXPECT_EQ(song::GetEventLength(e), 4 * kBeat);
    // The editors' length change goes the same way.
    EXPECT_EQ(song::ChangeOneEventValue(e, -2 * kBeat / 256, 6), 1);
    EXPECT_EQ(region_length(), 44100u);
    Region(root, kBar1Position + 8 * kBeat, 2, Object(2), a);
    song::Addr first = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, root));
    while (song::UnitStatus(first) != song::ev::kStatusRegionLaunch)
        first = song::NextEvent(first);
    EXPECT_EQ(song::SetEventLength(first, kBeat), 0);
    EXPECT_EQ(region_length(), 44100u);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST_F(Organize, ATempoChangeAsksForAPassOnlyWhenLoopsRepeat) {
    const int32_t a = File("a.wav", 1, 0, 1000), x = File("x.wav", 1, 0, kShortestLoopedRegion);
    Region(root, kBar1Position, 1, Object(1), a);
    AudioOrganizePlayback();
    AudioTempoListChanged();
    EXPECT_EQ(AudioOrganizeRequest().load(), 0);
    Region(root, kBar1Position + kBeat, 2, Object(2), x, 8 * kBeat);
    AudioOrganizePlayback();
    AudioTempoListChanged();
    EXPECT_EQ(AudioOrganizeRequest().load(), 1);
    AudioOrganizePlayback();
    EXPECT_EQ(AudioOrganizeRequest().load(), 0);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST_F(Organize, AStereoObjectGetsItsPartnerOnTheNextTrack) {
    static int32_t left = 0, right = 0;
    static std::vector<int> messages;
    messages.clear();
    left = Object(1);
    right = Object(2);
    const int32_t other = Object(3);
    AudioOrganizeServices().partner_for = [](int32_t object, int32_t next) -> int32_t {
        if (object != left) return -1;
        return next == right ? 0 : right;
    };
    AudioOrganizeServices().post_message = [](int code) { messages.push_back(code); };
    auto set_object = [&](int t, int32_t o) {
        platform::put_le16(s->ptr(song::FolderTrackRecordOf(root, t) + song::trk::kObject), uint16_t(o));
    };
    set_object(1, left);
    set_object(2, other); // another audio object: a track is inserted for the partner
    const int before = song::GetFolderTrackCount(root);
    const int32_t a = File("a.wav", 1, 0, 1000);
    Region(root, kBar1Position, 2, other, a);
    AudioOrganizePlayback();
    EXPECT_EQ(song::GetFolderTrackCount(root), before + 1);
    EXPECT_EQ(platform::le16(s->ptr(song::FolderTrackRecordOf(root, 2) + song::trk::kObject)), right);
    EXPECT_EQ(platform::le16(s->ptr(song::FolderTrackRecordOf(root, 3) + song::trk::kObject)), other);
    // The region moved down with its track and still plays.
    EXPECT_EQ(AudioOrganize().entries.size(), 1u);
    EXPECT_EQ(messages, (std::vector<int>{69, 517}));
    // Complete already: nothing changes.
    messages.clear();
    AudioOrganizePlayback();
    EXPECT_EQ(song::GetFolderTrackCount(root), before + 1);
    EXPECT_EQ(messages, (std::vector<int>{517}));
}

// Edits only set request bits; the idle service and every driver start honour them, and a song
// nobody organised yet gets its pass too.
TEST_F(Organize, RequestsAndNewSongsAreOrganisedBeforeThePlay) {
    static int passes;
    passes = 0;
    AudioOrganizeServices().post_message = [](int code) { passes += code == 517; };
    const int32_t a = File("a.wav", 1, 0, 30000);
    Region(root, kBar1Position, 1, Object(1), a);
    AudioDriversServiceReset();
    AudioDriversService(0);
    EXPECT_EQ(passes, 1);
    ASSERT_NE(List(0), nullptr);
    AudioDriversService(100);
    EXPECT_EQ(passes, 1);
    Region(root, kBar1Position + kBeat, 2, Object(2), a);
    AudioOrganizeRequest().store(1);
    AudioDriversStart();
    EXPECT_EQ(passes, 2);
    EXPECT_NE(List(1), nullptr);
    EXPECT_EQ(AudioOrganizeRequest().load(), 0);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// The main walk writes where each sequence sits into its header and marks the tracks that hold
// launches; the trash is walked for its marks only.
TEST_F(Organize, TheWalkPlacesSequencesMarksTracksAndPlaysNothingFromTheTrash) {
    const int32_t a = File("a.wav", 1, 0, 4000);
    const int32_t sub = song::CreateRootFolder(2, 1);
    Region(sub, kBar1Position, 1, Object(1), a);
    const int32_t word = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    song::Addr launch = song::CreateLaunch(root, word + 2 * kBeat, sub, 1, false);
    ASSERT_NE(launch, 0u);
    const uint16_t track_value = platform::le16(s->ptr(launch + 14));
    song::Addr h = song::SequencePointerOrNull(sub);
    put_le32(s->ptr(h + song::seq::kOffset), 0x1234500); // a stale placement
    s->ptr(song::FolderTrackRecordOf(root, 5) + song::trk::kFlags3)[0] |= 0x10;
    ASSERT_TRUE(song::IsSequenceFolder(0));
    Region(0, kBar1Position, 1, Object(2), a);
    AudioOrganizePlayback();
    h = song::SequencePointerOrNull(sub);
    EXPECT_EQ(int32_t(song::ReadU32(s, h + song::seq::kOffset)) & ~255,
              int32_t(song::ReadU32(s, song::SequencePointerOrNull(root) + song::seq::kOffset) & ~255) +
                  2 * kBeat);
    EXPECT_EQ(int32_t(song::ReadU32(s, h + song::seq::kParent)), root);
    EXPECT_EQ(platform::le16(s->ptr(h + song::seq::kTrackNumber)), track_value);
    EXPECT_EQ(s->ptr(h + song::seq::kFlags)[0] & 0x02, 0); // moved: the placed mark is gone
    EXPECT_EQ(s->ptr(song::FolderTrackRecordOf(root, 1) + song::trk::kFlags3)[0] & 0x14, 0x10);
    EXPECT_EQ(s->ptr(song::FolderTrackRecordOf(root, 5) + song::trk::kFlags3)[0] & 0x10, 0);
    EXPECT_EQ(s->ptr(song::FolderTrackRecordOf(0, 1) + song::trk::kFlags3)[0] & 0x10, 0x10);
    ASSERT_EQ(AudioOrganize().entries.size(), 1u);
    EXPECT_EQ(AudioOrganize().entries[0].track, 0);
}

// HyperDraw data belongs to one region: a second region carrying the same data loses it, with one
// alert, and both regions still play.
TEST_F(Organize, HyperDrawDataReferencedTwiceIsRemovedFromTheSecondRegion) {
    static std::vector<int> messages;
    messages.clear();
    AudioOrganizeServices().post_message = [](int code) { messages.push_back(code); };
    const int32_t a = File("a.wav", 1, 0, 4000);
    const int32_t o = Object(1);
    const int32_t drawn = song::CreateNamedSequence("draw");
    ASSERT_GT(drawn, 0);
    auto carry = [&](song::Addr e) {
        const uint32_t off = e - song::EventsOfObject(song::kTableSequences, root);
        song::SongChange lock;
        const song::Addr at = song::NextEvent(e);
        ASSERT_EQ(song::ArenaShiftData(at, int32_t(song::ev::kUnit)), 0u);
        const song::Addr e2 = song::EventsOfObject(song::kTableSequences, root) + off;
        const song::Addr unit = song::NextEvent(e2) - song::ev::kUnit;
        put_le32(s->ptr(unit), 189u << 24);
        put_le16(s->ptr(unit + 4), uint16_t(drawn));
    };
    carry(Region(root, kBar1Position, 1, o, a));
    carry(Region(root, kBar1Position + 4 * kBeat, 1, o, a));
    auto carried = [&] {
        int n = 0;
        const song::Addr list = song::EventsOfObject(song::kTableSequences, root);
        for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
            for (int u = 4; u < song::EventUnitCount(e); ++u)
                n += s->ptr(e + 6 * uint32_t(u))[3] == 189;
        return n;
    };
    ASSERT_EQ(carried(), 2);
    app::AlertTestReset();
    app::AlertTestAnswers({});
    AudioOrganizePlayback();
    EXPECT_EQ(carried(), 1);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(1), "the same HyperDraw data");
    EXPECT_EQ(messages, (std::vector<int>{72, 517}));
    EXPECT_EQ(AudioOrganize().entries.size(), 2u);
    AudioOrganizePlayback(); // nothing left to remove
    EXPECT_EQ(carried(), 1);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

TEST_F(Organize, ASongRateChangeMovesTheConversionsAndTellsTheWindows) {
    static std::vector<int> posted;
    posted.clear();
    auto saved = song::Services().post_message;
    song::Services().post_message = [](int code, int32_t, song::Addr) { posted.push_back(code); };
    EXPECT_EQ(SongSampleRateSet(AudioDrivers().sample_rate), AudioDrivers().sample_rate);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(SongSampleRateSet(48000), 0);
    EXPECT_EQ(SampleTickScale(), 625 * 48000);
    EXPECT_EQ(posted, (std::vector<int>{515}));
    EXPECT_EQ(SongSampleRateSet(48000), 48000);
    SongSampleRateSet(kDefaultSampleRate);
    song::Services().post_message = saved;
}

// Regions count their lengths at the engine's rate: a rate change asks for a new pass, which
// gives a 48 kHz file's half second its 24,000 samples at 48 kHz (22,050 at 44.1 kHz).
TEST_F(Organize, ASongRateChangeRecountsTheRegionsOfFilesAtTheirOwnRate) {
    const int32_t b = File("b.wav", 1, 0, 24000, 48000);
    Region(root, kBar1Position, 1, Object(1), b);
    AudioOrganizePlayback();
    ASSERT_NE(List(0), nullptr);
    EXPECT_EQ(List(0)->entries[0].region_length, 22050);
    AudioOrganizeRequest().store(0);
    SongSampleRateSet(48000);
    EXPECT_NE(AudioOrganizeRequest().load() & 1, 0);
    AudioOrganizePlayback();
    EXPECT_EQ(List(0)->entries[0].region_length, 24000);
    SongSampleRateSet(kDefaultSampleRate);
    AudioOrganizeRequest().store(0);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// A file the driver cannot open from its drive is named once per run unless "No Message".
TEST_F(Organize, AFileOnADriveTheDriverCannotUseIsAlertedUntilNoMessage) {
    AudioDriverSlotByFamily(kFamilyAsio)->slot_flags &= ~kSlotStereoFiles; // no handle for a stereo file
    AudioOrganizeServices().drive_usable = [](int, const uint8_t*) { return false; };
    const int32_t st = File("far.wav", 2, 0, 8000);
    Region(root, kBar1Position, 1, Object(5), st);
    app::AlertTestReset();
    app::AlertTestAnswers({2});
    AudioOrganizePlayback();
    // "No Message" to the first: the pair's second track asks no more.
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "\"far.wav\"");
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(2), "on Track 5");
    EXPECT_TRUE(AudioOrganize().no_drive_warning);
    AudioOrganizePlayback();
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(List(4), nullptr);
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// A sequence whose events keep their time: the organise pass after a tempo change moves them to
// the positions their kept times give, and the root folder carries the mark.
TEST_F(Organize, TimeLockedEventsFollowATempoChangeOnTheNextPass) {
    const int32_t word = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    song::Addr launch = song::CreateLaunch(root, word, -1, 1, false);
    ASSERT_NE(launch, 0u);
    const int32_t n = int16_t(platform::le16(s->ptr(launch + 12)));
    uint8_t note[12] = {};
    const int32_t at = kBar1Position + 4 * kBeat;
    put_le32(note, uint32_t(at | 0x90));
    note[4] = 100;
    note[5] = 60;
    put_le32(note + 6, uint32_t(-kBeat) | 64);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, at | 0x90, note, 2, 0), 0u);
    ASSERT_GT(midifunctions::EventTagPass(n, 1, midifunctions::kTagPassSmpte), 0);
    const int32_t offset = song::TakeSequenceOffset(n);
    const uint32_t time = song::TimeFromPosition(at + offset, s);
    // Twice the tempo.
    song::Addr tempo = song::FirstEventAt(song::EventsOfObject(song::kTableTempo, 0));
    const uint32_t value = song::UnitWord(tempo + 12) & 0x7fffffffu;
    put_le32(s->ptr(tempo + 12), (value * 2) | 0x80000000u);
    AudioOrganizePlayback();
    const song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, n));
    const int32_t moved = song::WordPosition(song::UnitWord(e));
    EXPECT_GT(moved, at);
    EXPECT_NEAR(double(song::TimeFromPosition(moved + song::TakeSequenceOffset(n), s)), double(time), 2.0);
    EXPECT_TRUE(s->ptr(song::SequencePointerOrNull(root) + song::seq::kFlags)[0] & 0x08);
}

} // namespace
} // namespace mizar::audio
