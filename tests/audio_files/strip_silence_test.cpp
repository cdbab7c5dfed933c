// Strip Silence on overviews: the threshold's edge, the minimum silence that ends a part, the pre
// attack and its anchor, nothing found, a sox-made signal with a pause, and OK adding the parts
// to a split pair with the arrange's events replaced.
#include "audio/files/strip_silence.h"

#include "app/platform/preferences_block.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/region_events.h"
#include "audio/files/view_options.h"
#include "sample_editor_fixture.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

#include <map>

namespace pooltest {
namespace {

using mizar::platform::le16;
using mizar::platform::put_le16;
using mizar::song::Addr;

// At this rate one 256-frame overview pair lasts about 5.3 ms, and the frame counts in the
// comments below follow from it: 0.1 s is 4,800 frames, 12 ms is 576.
constexpr int32_t kRate = 48000;

// An overview image of `pairs` quiet pairs, the given ones set to (-high, high).
std::vector<uint8_t> Overview(int32_t pairs, const std::vector<std::pair<int32_t, int8_t>>& loud) {
    // Each pair takes two bytes after the header, the low extreme first and then the high one. The
    // zero fill leaves the header and the unlisted pairs silent.
    std::vector<uint8_t> image(size_t(kOverviewHeaderBytes + 2 * pairs), 0);
    for (auto [pair, high] : loud) {
        // The inner cast wraps the negated value into a signed byte before it is stored as
        // unsigned: a high of 100 gives a low of -100, held as 156.
        image[size_t(kOverviewHeaderBytes + 2 * pair)] = uint8_t(int8_t(-high));
        image[size_t(kOverviewHeaderBytes + 2 * pair + 1)] = uint8_t(high);
    }
    return image;
}

std::vector<FoundRegion> Find(const std::vector<uint8_t>& image, const StripSilenceParams& p) {
    // The pair count is worked back from the image size, so the region passed on spans exactly the
    // frames the image describes: 40 pairs make a region of 10,240 frames from frame 0.
    const int32_t pairs = int32_t(image.size() - kOverviewHeaderBytes) / 2;
    return StripSilenceFind(0, pairs * 256, image.data(), int32_t(image.size()), p, kRate);
}

TEST(StripSilenceDetect, ThresholdMinimumSilenceAndPreAttack) {
    StripSilenceParams p;
    // With no pre attack a part starts on the first frame of its loud pair, which keeps the
    // expected starts plain multiples of 256. The other parameters keep their defaults.
    p.pre_attack = 0;
    // 4 %: 5 x 100 = 500 stays below 4 x 127.
    EXPECT_TRUE(Find(Overview(40, {{10, 5}}), p).empty()) << "a region that never reaches it: no part";
    // 6 x 100 = 600 passes 4 x 127 = 508, so one step of the signed byte above the case before is
    // enough to make a part.
    EXPECT_EQ(Find(Overview(40, {{10, 6}}), p).size(), 1u);

    // 1000 (0.1 s) at 48 kHz is 4,800 frames: 18 quiet pairs keep the part going, 19 end it.
    const auto held = Find(Overview(60, {{10, 100}, {29, 100}}), p);
    // Pairs 11 to 28 are quiet, 18 x 256 = 4,608 frames, which is less than 4,800, so pair 29
    // continues the same part.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, 2560);
    const auto cut = Find(Overview(60, {{10, 100}, {30, 100}}), p);
    // Moving the second loud pair by one leaves pairs 11 to 29 quiet. These 19 pairs are 4,864
    // frames, which reaches the minimum and ends the first part.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], (FoundRegion{2560, 20 * 256, 0})) << "the 19 quiet pairs that end it belong to it";
    // The second part starts at its own loud pair. Pair 30 directly follows the 20 pairs of the
    // first part, so the two parts touch without overlapping.
    EXPECT_EQ(cut[1].start, 30 * 256);

    // Pre attack 120 (12 ms, 576 frames): back two whole pairs, the anchor on the attack.
    p.pre_attack = 120;
    // 576 frames hold 2.25 pairs and only the whole ones count, so the start moves from 2560 to
    // 2048. The anchor of 512 is relative to that start and points at 2560 again.
    EXPECT_EQ(Find(Overview(40, {{10, 100}}), p).at(0).start, 2560 - 512);
    EXPECT_EQ(Find(Overview(40, {{10, 100}}), p).at(0).anchor, 512);
    // Pair 1 starts at frame 256, so going back 512 frames would give -256. The start stops at 0
    // instead.
    EXPECT_EQ(Find(Overview(40, {{1, 100}}), p).at(0).start, 0) << "never before the region";
    // Post release adds quiet pairs, the end of the region bounding it.
    p.pre_attack = 0;
    p.post_release = 200; // 960 frames: 3 pairs
    // The length is the loud pair, the 19 quiet pairs that end the part and 3 pairs of release: 23
    // pairs, which from pair 10 still end inside the region's 40.
    EXPECT_EQ(Find(Overview(40, {{10, 100}}), p).at(0).length, (1 + 19 + 3) * 256);
    // Here only 15 pairs are left from pair 10 to the region's end, fewer than the 23 the part
    // would take, so the length is cut to what remains.
    EXPECT_EQ(Find(Overview(25, {{10, 100}}), p).at(0).length, 15 * 256);

    // A short image bounds every read; the room grows until all parts fit.
    std::vector<std::pair<int32_t, int8_t>> many;
    // Loud pairs 40 apart leave 39 quiet ones between them, well over the 19 needed, so each loud
    // pair becomes a part of its own.
    for (int32_t i = 0; i < 300; ++i)
        many.push_back({i * 40, 100});
    p.post_release = 0;
    EXPECT_EQ(Find(Overview(300 * 40, many), p).size(), 300u);
    std::vector<FoundRegion> some;
    const auto image = Overview(300 * 40, many);
    // Called directly with room for 99 parts, the detection reports -1 because 300 do not fit.
    // StripSilenceFind above returned the full 300 for the same image.
    EXPECT_EQ(StripSilenceDetect(0, 300 * 40 * 256, image.data(), int32_t(image.size()), p, kRate, 99, &some),
              -1);
    // The region claims 2^30 frames but the image is given as 9 bytes long, so the image size and
    // not the frame count has to limit the reading. The vector is the one used in the call before,
    // and it must come back empty.
    EXPECT_EQ(StripSilenceDetect(0, 1 << 30, image.data(), 9, p, kRate, 99, &some), 0);
    EXPECT_TRUE(some.empty());
}

TEST(StripSilenceDetect, ASplitPairsCombinedOverviewTakesBothSidesExtremes) {
    const auto a = Overview(4, {{0, 10}, {1, 50}}), b = Overview(4, {{0, 60}, {2, 5}});
    const auto both = StripSilenceCombinedOverview(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
    // Pair 0 is loud in both images and takes the wider 60, pair 1 comes from the first and pair 2
    // from the second. The comparison covers the header bytes as well.
    EXPECT_EQ(both, Overview(4, {{0, 60}, {1, 50}, {2, 5}}));
}

class StripSilenceTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        // The tick scale is state outside the fixture. It has to match the rate of the files made
        // here, because the event positions checked below are computed from sample counts.
        mizar::audio::SampleTickScaleSetRate(kRate);
        root = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kRootFolder));
        start = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kSongStart));
    }
    void TearDown() override {
        // Puts the scale back to 44100, so that tests running later in the same process do not
        // inherit 48 kHz.
        mizar::audio::SampleTickScaleSetRate(44100);
        SampleEditorTest::TearDown();
    }
    Addr Event(int32_t id, int32_t region, int32_t position, int track) {
        // The launch is made first and then turned into an event of the wanted region by writing
        // the file id and region number into its record. The address is checked with EXPECT
        // because gtest's ASSERT cannot be used in a function that returns a value.
        const Addr e = mizar::song::CreateLaunch(root, position, -96, track, false);
        EXPECT_NE(e, 0u);
        uint8_t* p = song->ptr(e);
        put_le16(p + rev::kFileId, uint16_t(id));
        put_le16(p + rev::kRegion, uint16_t(region));
        return e;
    }
    // (file, region, track, position) of every region event.
    std::vector<std::vector<int32_t>> Events() {
        std::vector<std::vector<int32_t>> out;
        const Addr list = mizar::song::EventsOfObject(mizar::song::kTableSequences, root);
        // The walk stops at a zero address or at the list's end mark. Events of another status are
        // skipped, so other content of the root folder does not disturb the counts.
        for (Addr e = mizar::song::FirstEventAt(list); e && !mizar::song::EventListEndsAt(e);
             e = mizar::song::NextEvent(e)) {
            if (mizar::song::UnitStatus(e) != mizar::song::ev::kStatusRegionLaunch) continue;
            const uint8_t* p = song->ptr(e);
            // The 16-bit fields are read as signed, so a negative id or track would show up as
            // negative. The order matters to the callers, which index these rows: 1 is the region,
            // 2 the track, 3 the position.
            out.push_back({int16_t(le16(p + rev::kFileId)), int16_t(le16(p + rev::kRegion)),
                           int16_t(le16(p + rev::kTrack)),
                           mizar::song::WordPosition(mizar::platform::le32(p))});
        }
        return out;
    }
    int32_t root = 0, start = 0;
};

TEST_F(StripSilenceTest, ASoxSignalWithAPauseGivesTwoPartsAndOkReplacesBothEvents) {
    // One second of tone, half a second of silence, one second of tone.
    const std::string path = dir.file("Take.wav");
    // The pad follows the tone and "repeat 1" plays the whole once more, so the file is two rounds
    // of 48,000 + 24,000 frames and ends in silence, too.
    ASSERT_EQ(mizar::test::RunChild({"sox", "-r", "48000", "-n", "-b", "16", "-c", "1", path, "synth", "1",
                                     "sine", "440", "pad", "0", "0.5", "repeat", "1"})
                  .status,
              0);
    uint8_t* e = Show(path);
    const int32_t id = AudioFileIdOfEntry(e);
    ASSERT_EQ(int32_t(mizar::platform::le32(e + afe::kFrames)), 144000);
    mizar::app::Handle h = OverviewCreate(e, false, 0);
    ASSERT_NE(h, nullptr);
    StripSilenceParams p;
    // The overview is taken from the real file and the parameters are the defaults. Part edges
    // fall on pair borders, and 72,000 / 256 = 281.25 is not one, hence the tolerances of one or
    // two pairs below.
    const auto found = StripSilenceFind(0, 144000, mizar::app::HandleData(h),
                                        int32_t(mizar::app::HandleGetSize(h)), p, kRate);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].start, 0);
    EXPECT_NEAR(found[0].length, 48000 + 4800, 512) << "the tone and the silence that ended it";
    EXPECT_NEAR(found[1].start, 72000 - 256, 256);
    // The second tone ends at 120,000. Of the 24,000 silent frames after it only about the minimum
    // silence belongs to the part.
    EXPECT_NEAR(found[1].start + found[1].length, 120000 + 4800, 512);

    // The region plays twice in the arrange; OK with Replace makes both parts for each.
    const int32_t bar = 4 * 960 << 8;
    // Both events play region 0, on different tracks and a bar apart, so a replacement that
    // handled only the first event, or mixed the two up, would show.
    Event(id, 0, start, 1);
    Event(id, 0, start + bar, 2);
    // The result counts the parts added to the file, not the events replaced. The entry is then
    // looked up again by its id instead of using the pointer from before the call.
    ASSERT_EQ(StripSilenceApply(id, 0, found, true), 2);
    e = AudioFileById(id);
    ASSERT_EQ(AudioEntryRegionCount(e), 3);
    // The new regions stand behind the original, which stays in the file as region 0, and they
    // take its name with a running number.
    EXPECT_EQ(AudioRegionName(RegionAt(e, 1)), AudioRegionName(RegionAt(e, 0)) + ".01");
    EXPECT_EQ(AudioRegionName(RegionAt(e, 2)), AudioRegionName(RegionAt(e, 0)) + ".02");
    const auto events = Events();
    ASSERT_EQ(events.size(), 4u);
    // Per track: the first part where the region's anchor was, the second where its anchor sounds.
    std::map<int32_t, std::map<int32_t, int32_t>> at; // track -> region -> position
    for (const auto& ev : events)
        at[ev[2]][ev[1]] = ev[3];
    ASSERT_EQ(at.size(), 2u) << "both events replaced";
    // The distance runs from the old region's start, where the first part also starts, to the
    // anchor of the second part. The comparison below allows 256, one whole tick.
    const int32_t ticks = mizar::audio::SongTicksForSamples(0x960000, found[1].start + found[1].anchor);
    for (auto& [track, parts] : at) {
        ASSERT_EQ(parts.size(), 2u) << track;
        // This has to be checked by lookup, since indexing the map with a missing region would
        // insert it at position 0.
        EXPECT_FALSE(parts.count(0)) << "no event of the old region is left";
        EXPECT_NEAR(parts[2] - parts[1], ticks, 256) << track;
    }
    // The first parts are sorted by position because the map is ordered by track, and the test
    // does not require which track holds the earlier event.
    std::vector<int32_t> firsts{at.begin()->second[1], std::next(at.begin())->second[1]};
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(firsts, (std::vector<int32_t>{start, start + bar})) << "the first parts where the events were";

    // Nothing found adds nothing.
    EXPECT_EQ(StripSilenceApply(id, 0, {}, true), 0);
    EXPECT_EQ(AudioEntryRegionCount(AudioFileById(id)), 3);
}

TEST_F(StripSilenceTest, SnapMovesTheStartBackAndTheEndOnToRisingZeroCrossings) {
    // 100 Hz at 48 kHz: a crossing every 480 frames, well inside the 1023-frame search.
    const std::string path = dir.file("Tone.wav");
    // "-D" turns off sox's dither, so the samples around each crossing come from the sine alone
    // and the crossings are unambiguous.
    ASSERT_EQ(mizar::test::RunChild({"sox", "-D", "-r", "48000", "-n", "-b", "16", "-c", "1", path, "synth",
                                     "0.5", "sine", "100"})
                  .status,
              0);
    uint8_t* e = Show(path);
    std::vector<int16_t> s(24000);
    ASSERT_EQ(AudioFileOpen(e), 0);
    // The samples are read separately as a reference, so the checks below look at the actual
    // signal and not at what the snap reports.
    ASSERT_EQ(AudioFileReadFrames(e, s.data(), 0, 24000, 16, 0), 0);
    AudioFileClose(e);
    int64_t start = 5000, length = 10000, anchor = 100;
    // The 3 asks for both ends and the result says both moved. The span 5000 to 15000 grows
    // outwards, to crossings near 4800 and 15360.
    ASSERT_EQ(SpanSnapToZeroCrossings(e, &start, &length, &anchor, 3), 3);
    EXPECT_TRUE(s[size_t(start)] > 0 && s[size_t(start - 1)] <= 0) << start;
    EXPECT_GT(start, 5000 - 480);
    const int64_t end = start + length;
    EXPECT_TRUE(end > 15000 && end < 15000 + 480) << end;
    EXPECT_TRUE(s[size_t(end - 1)] <= 0 && s[size_t(end)] >= 0) << end;
    // The anchor is relative to the start, so it must grow by as much as the start moves back:
    // about 200 frames here, which makes it about 300.
    EXPECT_EQ(anchor, 100 + (5000 - start)) << "the anchor stays on the same sample";
    // Already on crossings: nothing moves; a zero anchor stays on the start.
    int64_t again_start = start, again_length = length, zero = 0;
    // A second run on the snapped span reports 0, so repeating the snap does not let a region
    // creep outwards.
    EXPECT_EQ(SpanSnapToZeroCrossings(e, &again_start, &again_length, &zero, 3), 0);
    EXPECT_EQ(again_start, start);
    EXPECT_EQ(again_length, length);
    // Only the end: the start is left alone.
    int64_t s2 = 5000, l2 = 10000, a2 = 0;
    // Asking with 1 moves the end alone and is answered with 2, so the bits of the request and of
    // the result do not stand for the same ends.
    EXPECT_EQ(SpanSnapToZeroCrossings(e, &s2, &l2, &a2, 1), 2);
    EXPECT_EQ(s2, 5000);
    // The end lands on the same crossing as before, although the length differs because the start
    // stayed at 5000.
    EXPECT_EQ(s2 + l2, end);
}

TEST_F(StripSilenceTest, SnapInSilenceFindsNoCrossingAndLeavesTheSpan) {
    const std::string path = dir.file("Quiet.wav");
    ASSERT_EQ(mizar::test::RunChild(
                  {"sox", "-D", "-r", "48000", "-n", "-b", "16", "-c", "1", path, "trim", "0", "0.2"})
                  .status,
              0);
    uint8_t* e = Show(path);
    int64_t start = 3000, length = 2000, anchor = 7;
    // The 9,600 frames hold no rising edge, so the search runs out on both sides. Zero is returned
    // and start, length and anchor must all keep their values.
    EXPECT_EQ(SpanSnapToZeroCrossings(e, &start, &length, &anchor, 3), 0);
    EXPECT_EQ(start, 3000);
    EXPECT_EQ(length, 2000);
    EXPECT_EQ(anchor, 7);
}

TEST_F(StripSilenceTest, AfterAStretchTheMarkedRegionsSnapWithTheirPartnerWhenThePreferenceIsOn) {
    const std::string path = dir.file("Tone.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-D", "-r", "48000", "-n", "-b", "16", "-c", "1", path, "synth",
                                     "0.5", "sine", "100"})
                  .status,
              0);
    uint8_t* e = Show(path);
    const int32_t id = AudioFileIdOfEntry(e);
    const int32_t other = AddEntry("Right.wav");
    // The first entry is looked up again after the second one has been added, and both pointers
    // are fetched once more after the snap.
    e = AudioFileById(id);
    uint8_t* p = AudioFileById(other);
    // The partner field holds the other file's id plus 4. The link is set in both directions and
    // the sides are told apart by 0 and 1, which makes the two files a split pair.
    mizar::platform::put_le32(e + afe::kPartner, uint32_t(other + 4));
    mizar::platform::put_le32(p + afe::kPartner, uint32_t(id + 4));
    e[afe::kSide] = 0, p[afe::kSide] = 1;
    for (uint8_t* x : {e, p}) {
        mizar::platform::put_le32(RegionAt(x, 0) + arg::kStart, 5000);
        mizar::platform::put_le32(RegionAt(x, 0) + arg::kLength, 10000);
        // This value in the tempo cache field is the mark that AudioRegionsSnapMarked looks for.
        // Both halves get it, along with the same span.
        mizar::platform::put_le32(RegionAt(x, 0) + arg::kTempoCache, 0xFFFFFFFFu);
    }
    uint8_t& pref = mizar::app::Preferences().bytes[kPrefAudioViewOptions];
    // The preference byte is shared by the whole process. Only EXPECTs stand between here and the
    // last line, so it is restored even when a check fails.
    const uint8_t kept = pref;
    pref = uint8_t(kept & ~kViewSnapAfterStretch);
    EXPECT_EQ(AudioRegionsSnapMarked(3), 0) << "the preference off";
    EXPECT_EQ(mizar::platform::le32(RegionAt(AudioFileById(id), 0) + arg::kStart), 5000u);
    pref = uint8_t(kept | kViewSnapAfterStretch);
    // One is returned although two regions change: a split pair counts once.
    EXPECT_EQ(AudioRegionsSnapMarked(3), 1);
    e = AudioFileById(id), p = AudioFileById(other);
    EXPECT_LT(mizar::platform::le32(RegionAt(e, 0) + arg::kStart), 5000u);
    // The partner must end up with the same start, length and anchor, or the two sides would no
    // longer play in step.
    for (uint32_t f : {arg::kStart, arg::kLength, arg::kAnchor})
        EXPECT_EQ(mizar::platform::le32(RegionAt(p, 0) + f), mizar::platform::le32(RegionAt(e, 0) + f)) << f;
    EXPECT_EQ(mizar::platform::le32(RegionAt(e, 0) + arg::kTempoCache), 0u);
    EXPECT_EQ(mizar::platform::le32(RegionAt(p, 0) + arg::kTempoCache), 0u);
    // The snap has cleared both marks to 0, so a second call finds no work, with the preference
    // still on.
    EXPECT_EQ(AudioRegionsSnapMarked(3), 0) << "nothing marked any more";
    pref = kept;
}

} // namespace
} // namespace pooltest
