// Fades of audio region events in a 48 kHz song: the parameters, the ranges (shared lengths, a
// crossfade that can't reach both regions), the fade file's name, one fade region for two events
// with the same fade rendered as the source times the ramp, marking by range, and compaction.
#include "audio/files/fades.h"

#include <filesystem>

#include "audio/engine/tempo_map.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/region_events.h"
#include "sample_editor_fixture.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"

namespace pooltest {
namespace {

namespace fs = std::filesystem;
using mizar::platform::le16;
using mizar::platform::le32;
using mizar::platform::put_le16;
using mizar::song::Addr;

// Positions count in 1/256 of a tick, so the eight low bits lie below the tick. A beat is 960
// ticks, or 24,000 frames at this rate and tempo, and 960 * 4 * kTick is two seconds.
constexpr int32_t kTick = 256; // 25 frames at 48 kHz and 120 BPM

// The tick scale and the rate in FadeFiles() are separate shared settings that have to agree, so a
// test at another rate changes both. TearDown puts the scale back to 44,100, because it would
// otherwise carry over into the tests that run next.
class FadesTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::InstallFileLayerNameHook();
        mizar::audio::SampleTickScaleSetRate(48000);
        FadeFilesReset();
        FadeFiles().rate = 48000;
        // The callback holds this fixture's address, so it is valid only while the fixture lives.
        FadeFiles().song_path = [this] { return dir.file("Live Set.mzg"); };
        root = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kRootFolder));
        ASSERT_GT(root, 0);
        start = int32_t(mizar::song::HeaderU32(song, mizar::song::hdr::kSongStart));
    }
    void TearDown() override {
        FadeFilesReset();
        mizar::audio::SampleTickScaleSetRate(44100);
        SampleEditorTest::TearDown();
    }
    // An event of region `region` of the file at `position` on track `track`.
    Addr Event(int32_t id, int32_t region, int32_t position, int track = 1) {
        const Addr e = mizar::song::CreateLaunch(root, position, -96, track, false);
        EXPECT_NE(e, 0u);
        uint8_t* p = song->ptr(e);
        put_le16(p + rev::kFileId, uint16_t(id));
        put_le16(p + rev::kRegion, uint16_t(region));
        // The offset lies in the low 15 bits and is read after a shift left by one, so 0x8000
        // reads as no offset.
        put_le16(p + rev::kCrossOffset, 0x8000);
        // This clears bytes 24 to 35, so it has to come before the mark is written: byte 33 is one
        // of them.
        std::memset(p + 24, 0, 12);
        p[rev::kMark] = p[33] = rev::kFadeMark;
        return e;
    }
    // Collects the region events in the order of the track list, skipping other kinds, so that [0]
    // and [1] are the earlier and the later region. The tests ask again after adding an event
    // instead of keeping the first address.
    std::vector<Addr> Events() {
        std::vector<Addr> out;
        const Addr list = mizar::song::EventsOfObject(mizar::song::kTableSequences, root);
        for (Addr e = mizar::song::FirstEventAt(list); e && !mizar::song::EventListEndsAt(e);
             e = mizar::song::NextEvent(e))
            if (mizar::song::UnitStatus(e) == mizar::song::ev::kStatusRegionLaunch) out.push_back(e);
        return out;
    }
    // Looks up the 16-bit mono fade file afresh on each call and gives nullptr when there is none,
    // which is how the compaction test sees that it is gone.
    uint8_t* FadeFile() {
        const int32_t id = FadeFileFind({}, 16, 1);
        return id >= 0 ? AudioFileById(id) : nullptr;
    }
    int32_t root = 0, start = 0;
};

TEST_F(FadesTest, ParametersAreClampedAndTheTypesMapped) {
    const std::string path = Sox("Keys.wav", 16, 1);
    const int32_t id = AudioFileIdOfEntry(Show(path));
    Addr e = Event(id, 0, start);
    struct Case {
        int32_t parameter, value;
        uint32_t at;
        int32_t stored;
    };
    // Lengths stop at 0 and 9999, curves at -99 and 99. The types 1, 2 and 3 are stored as 4, 5
    // and 6, and a negative type as 0.
    for (const Case& c : {Case{98, 20000, rev::kFadeInLength, 9999}, Case{98, -5, rev::kFadeInLength, 0},
                          Case{99, -150, rev::kFadeInCurve, -99}, Case{100, 3, rev::kFadeOutFlags, 6},
                          Case{100, 2, rev::kFadeOutFlags, 5}, Case{100, 1, rev::kFadeOutFlags, 4},
                          Case{100, -1, rev::kFadeOutFlags, 0}, Case{101, 1500, rev::kFadeOutLength, 1500},
                          Case{102, 120, rev::kFadeOutCurve, 99}}) {
        FadeEventSetParam(root, e, c.value, c.parameter);
        const uint8_t* p = song->ptr(e);
        // The fields differ in width: lengths are 16-bit, curves are signed bytes, and the type is
        // the low three bits of a flags byte whose other bits must not enter the comparison.
        const int32_t stored = c.at == rev::kFadeInLength || c.at == rev::kFadeOutLength
                                   ? int16_t(le16(p + c.at))
                               : c.at == rev::kFadeOutFlags ? int32_t(p[c.at] & 7)
                                                            : int32_t(int8_t(p[c.at]));
        EXPECT_EQ(stored, c.stored) << c.parameter << " " << c.value;
    }
    // The loop left the fade-out length at 1500, since its last case touches the curve alone.
    // Setting it again changes nothing and returns 0.
    EXPECT_EQ(FadeEventSetParam(root, e, 1500, 101), 0) << "an unchanged value";
    song->ptr(e)[rev::kMark] = 0;
    // The fade-in length is 0 by now, so 10 would be a real change; the cleared mark is what makes
    // the call return 0.
    EXPECT_EQ(FadeEventSetParam(root, e, 10, 98), 0) << "no fades without the unit mark";
}

TEST_F(FadesTest, FadesShareTheRegionAndAGapTooWideMakesNoCrossfade) {
    const std::string path = Sox("Pad.wav", 16, 1, "3");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    AudioRegionSetSpan(id, 0, {0, 72000, 0}); // 1.5 s
    Addr e = Event(id, 0, start);
    // 500 and 1500 ms ask for 24,000 + 72,000 frames where the region has 72,000. Both shrink in
    // proportion: 72,000 * 500 / 2000 = 18,000 and 72,000 * 1500 / 2000 = 54,000. The return value
    // is their sum.
    put_le16(song->ptr(e) + rev::kFadeInLength, 500);
    put_le16(song->ptr(e) + rev::kFadeOutLength, 1500);
    FadeRanges r;
    EXPECT_EQ(FadeRangesOfEvent(&r, e, 0, root), 72000);
    EXPECT_EQ(r.fade_in, 18000);
    EXPECT_EQ(r.fade_out, 54000);

    // The next region starts 1000 frames after this one ends: a 500-frame crossfade stays in the gap.
    AudioRegionDuplicate(id, 0, false);
    // 73,000 is a multiple of 25, so the start falls on a whole tick and the gap is exactly 1000
    // frames.
    const int32_t next_at = start + (72000 + 1000) / 25 * kTick;
    Event(id, 1, next_at);
    e = Events()[0];
    put_le16(song->ptr(e) + rev::kFadeInLength, 0);
    FadeEventSetParam(root, e, 1, 100);
    // The division gives 10 and the added one makes 11 ms. Centred on the first region's end, the
    // crossfade reaches 264 frames past it, well short of the next region.
    put_le16(song->ptr(e) + rev::kFadeOutLength, 500 * 1000 / 48000 + 1); // 11 ms: 528 frames
    EXPECT_EQ(FadeRangesOfEvent(&r, e, 0, root), 0);
    EXPECT_EQ(r.cross, 0);
    EXPECT_EQ(song->ptr(Events()[1])[rev::kFadeOutFlags] & 0x80, 0);
    // Regions that touch cross over.
    put_le16(song->ptr(e) + rev::kFadeOutLength, 100);
    // The position shares its word with a low byte, so the mask keeps bits 8 to 30 and 0x24 fills
    // the rest. The event still lies behind the first one, so the list stays in order although it
    // is edited in place.
    mizar::platform::put_le32(song->ptr(Events()[1]),
                              (uint32_t(start + 72000 / 25 * kTick) & 0x7fffff00u) | 0x24);
    EXPECT_EQ(FadeRangesOfEvent(&r, Events()[0], 0, root), 4800);
    // 100 ms are 4800 frames, half on each side of the boundary. Each start counts from its own
    // region, so the one for the second region is negative: 2400 frames ahead of its first.
    EXPECT_EQ(r.cross_first, 72000 - 2400);
    EXPECT_EQ(r.cross_second, -2400);
    EXPECT_NE(song->ptr(Events()[1])[rev::kFadeOutFlags] & 0x80, 0) << "the next event is crossed into";
}

// A 48 kHz file in a 44.1 kHz song: its regions and fades count at the song's rate, and a
// crossfade centred on the boundary of two touching regions starts between two of the file's
// frames, in both of them (101 ms: 4,454 frames from 63,923 song frames into the first region,
// which is 69,576 of the file's frames and 2,400 / 44,100 of one).
TEST_F(FadesTest, AFileOfAnotherRateCountsItsFadesAtTheSongsRate) {
    mizar::audio::SampleTickScaleSetRate(44100);
    // SetUp left both rates at 48,000; changing only one would have the ranges and the fade files
    // count in different frames.
    FadeFiles().rate = 44100;
    const std::string path = Sox("Pad.wav", 16, 1, "3");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    AudioRegionSetSpan(id, 0, {0, 72000, 0}); // 1.5 s: 66,150 frames at the song's rate
    Addr e = Event(id, 0, start);
    put_le16(song->ptr(e) + rev::kFadeInLength, 1000);
    put_le16(song->ptr(e) + rev::kFadeOutLength, 1000);
    FadeRanges r;
    EXPECT_EQ(FadeRangesOfEvent(&r, e, 0, root), 66150);
    EXPECT_EQ(r.fade_in, 33075) << "a second each, scaled into the region's 1.5 s at the song's rate";
    EXPECT_EQ(r.fade_out, 33075);

    AudioRegionDuplicate(id, 0, false);
    Event(id, 1, start + 3 * 960 * kTick); // three beats at 120 BPM: where the first region ends
    e = Events()[0];
    put_le16(song->ptr(e) + rev::kFadeInLength, 0);
    FadeEventSetParam(root, e, 1, 100);
    put_le16(song->ptr(e) + rev::kFadeOutLength, 101);
    EXPECT_EQ(FadeRangesOfEvent(&r, e, 0, root), 4454);
    // 101 ms are 4454 whole frames at 44,100, and half of them, 2227, lie ahead of the boundary:
    // 66,150 - 2227 = 63,923.
    EXPECT_EQ(r.cross_first_offset, 63923);
    EXPECT_EQ(r.cross_first, 69576);
    EXPECT_EQ(r.cross_first_phase, 2400);
    EXPECT_EQ(r.cross_second_offset, -2227);
    // -2227 song frames are about -2423.95 file frames. Rounding goes down, not towards zero, so
    // the phase stays positive and equals the first region's; both sides are then read at the same
    // point between two frames.
    EXPECT_EQ(r.cross_second, -2424);
    EXPECT_EQ(r.cross_second_phase, 2400);
}

// The song's extension is dropped, and m or s stands for one or two channels. The long name keeps
// 22 characters, its trailing space included, which with the 9 of "-f16s.wav" makes 31.
TEST(FadeNames, TheSongsNameDepthAndChannels) {
    EXPECT_EQ(FadeFileName("Live Set.mzg", 16, 1), "Live Set-f16m.wav");
    EXPECT_EQ(FadeFileName("Demo.mzg", 24, 2), "Demo-f24s.wav");
    EXPECT_EQ(FadeFileName("A very long song name indeed.mzg", 16, 2), "A very long song name -f16s.wav");
}

TEST_F(FadesTest, TwoEventsWithOneFadeShareItsRenderedRegion) {
    const std::string path = Sox("Lead.wav", 16, 1, "0.5");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    // The events are two seconds apart and the file lasts half a second, so they don't touch.
    // File, region and fade length are the same for both, which is what lets them share one
    // rendered region.
    for (int32_t at : {start, start + 960 * 4 * kTick}) {
        const Addr e = Event(id, 0, at);
        put_le16(song->ptr(e) + rev::kFadeInLength, 100); // 4800 frames
    }
    EXPECT_EQ(FadeFilesUpdate(), 0);
    ASSERT_TRUE(fs::exists(dir.file("Live Set-f16m.wav")));
    uint8_t* f = FadeFile();
    ASSERT_NE(f, nullptr);
    // Region 0 is there even when no fade is, so rendered fades count from 1.
    ASSERT_EQ(AudioEntryRegionCount(f), 2);
    const uint8_t* r = RegionAt(f, 1);
    EXPECT_EQ(le16(r + arg::kUseCount), 2);
    // 256 frames of silence come before the first fade and 256 after it: 256 + 4800 + 256 = 5312
    // frames in all.
    EXPECT_EQ(int32_t(le32(r + arg::kStart)), 256);
    EXPECT_EQ(int32_t(le32(r + arg::kLength)), 4800);
    EXPECT_EQ(r[fade::kType], fade::kIn);
    // The fade is the source times the linear ramp, within one step; silence follows it.
    const std::vector<int32_t> src = ReadInts(path), fades = ReadInts(dir.file("Live Set-f16m.wav"));
    ASSERT_EQ(fades.size(), size_t(256 + 4800 + 256));
    int32_t worst = 0;
    for (int32_t i = 0; i < 4800; ++i) {
        // ReadInts returns a 16-bit sample in the upper half of the integer, hence the shift. The
        // ramp starts at exactly 0 and ends at 4799 / 4800, so full level is first reached by the
        // frame after the fade.
        const double want = double(src[size_t(i)] >> 16) * i / 4800.0;
        worst = std::max(worst, int32_t(std::abs(double(fades[size_t(256 + i)] >> 16) - want)));
    }
    EXPECT_LE(worst, 1);
    for (size_t i = 256 + 4800; i < fades.size(); ++i)
        ASSERT_EQ(fades[i], 0);
    // A second update finds what is there.
    EXPECT_EQ(FadeFilesUpdate(), 0);
    EXPECT_EQ(AudioEntryRegionCount(FadeFile()), 2);
}

TEST_F(FadesTest, AFadeThatCannotBeRenderedLeavesNoRegion) {
    const std::string path = Sox("Gone.wav", 16, 1, "0.5");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    put_le16(song->ptr(Event(id, 0, start)) + rev::kFadeInLength, 100);
    // The file has to exist until its entry and event are made; removing it only now makes the
    // rendering fail and not the lookup.
    fs::remove(path); // the source went after it was found
    EXPECT_GT(FadeFilesUpdate(), 0);
    EXPECT_FALSE(mizar::app::AlertTestLog().empty()) << "the failure is shown";
    uint8_t* f = FadeFile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(AudioEntryRegionCount(f), 1) << "no half-rendered fade";
    // The entry's frame count and the file on disk must agree after the failure: both are back to
    // the 256 frames of silence at the start.
    EXPECT_EQ(int32_t(le32(f + afe::kFrames)), 256);
    EXPECT_EQ(ReadInts(dir.file("Live Set-f16m.wav")).size(), 256u);
}

TEST_F(FadesTest, EditingARangeMarksTheFadesOverIt) {
    const std::string path = Sox("Bass.wav", 16, 1, "1");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    const Addr e = Event(id, 0, start);
    put_le16(song->ptr(e) + rev::kFadeInLength, 100);  // frames 0 .. 4800
    put_le16(song->ptr(e) + rev::kFadeOutLength, 100); // 43200 .. 48000
    FadeFilesUpdate();
    uint8_t* f = FadeFile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(AudioEntryRegionCount(f), 3);
    // The range is a start and a length, and its end is not part of it: 4800 + 38,400 stops at
    // 43,200, where the fade-out begins. The result is the number of fades marked.
    EXPECT_EQ(FadeFilesMarkChanged(id, 4800, 38400), 0) << "between the fades";
    EXPECT_EQ(FadeFilesMarkChanged(id, 40000, 3200), 0) << "up to the fade-out's first frame";
    // One frame more takes in frame 43,200, so the fade-out alone is marked and the fade-in keeps
    // its rendering.
    EXPECT_EQ(FadeFilesMarkChanged(id, 40000, 3201), 1);
    f = FadeFile();
    EXPECT_EQ(RegionAt(f, 1)[arg::kRenderAgain], 0);
    EXPECT_EQ(RegionAt(f, 2)[arg::kRenderAgain], 1);
    EXPECT_EQ(FadeFilesMarkChanged(id + 4, 0, 48000), 0) << "another file";
    FadeFilesUpdate();
    EXPECT_EQ(RegionAt(FadeFile(), 2)[arg::kRenderAgain], 0) << "rendered again";
}

// A position `frames` after the song start.
int32_t At(int32_t start, int32_t frames) {
    // The division comes first and drops a remainder, so only multiples of 25 frames land exactly:
    // 24,000 gives 960 ticks.
    return start + frames / 25 * kTick;
}

TEST_F(FadesTest, TheFadeToolSetsFadesFromTheDraggedSpan) {
    const std::string path = Sox("Drums.wav", 16, 1, "3");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    AudioRegionSetSpan(id, 0, {0, 48000, 0}); // 1 s, the next region right behind it
    AudioRegionDuplicate(id, 0, false);
    AudioRegionSetSpan(id, 1, {48000, 48000, 0});
    Event(id, 0, start);
    Event(id, 1, At(start, 48000));
    const Addr first = Events()[0], second = Events()[1];
    // The shift drops the top bit and turns bit 14 into the sign. The field therefore holds half
    // the offset: 25 reads as 50, and 0x7FE7 as -50.
    auto offset_ms = [&](Addr e) {
        return int32_t(int16_t(uint16_t(le16(song->ptr(e) + rev::kCrossOffset) << 1)));
    };
    // The span is in frames from the song start and `kind` is the expected result. A negative
    // crossfade was dragged from the later event, yet `changed` is the earlier one, whose fade-out
    // fields hold it.
    struct Case {
        const char* what;
        Addr event;
        int32_t from, to, kind;
        Addr changed;
        uint32_t field;
        int32_t ms, offset;
    };
    // A crossfade's length is the whole span and its offset the distance from the boundary at
    // 48,000 to the span's centre. From 43,200 to 57,600 is 14,400 frames, or 300 ms, centred at
    // 50,400, 50 ms late. From 48,000 back to 43,200 is 100 ms, centred 50 ms early.
    const Case cases[] = {
        {"from the start: a fade-in", first, 0, 24000, fade::kIn, first, rev::kFadeInLength, 500, 0},
        {"to the end: a fade-out", first, 38400, 48000, fade::kOut, first, rev::kFadeOutLength, 200, 0},
        {"backwards to the end", first, 48000, 38400, fade::kOut, first, rev::kFadeOutLength, 200, 0},
        {"into the next region", first, 43200, 57600, fade::kCross, first, rev::kFadeOutLength, 300, 50},
        {"from the start back into the previous", second, 48000, 43200, -fade::kCross, first,
         rev::kFadeOutLength, 100, -50},
        {"inside: nothing", first, 12000, 24000, 0, first, rev::kFadeInLength, 0, 0},
    };
    for (const Case& c : cases) {
        FadeToolState st = FadeToolBegin(root, c.event, At(start, c.from), 480);
        EXPECT_EQ(FadeToolSetByPosition(st, At(start, c.from), At(start, c.to), 480), c.kind) << c.what;
        EXPECT_EQ(int16_t(le16(song->ptr(c.changed) + c.field)), c.ms) << c.what;
        if (c.kind == fade::kCross || c.kind == -fade::kCross) {
            EXPECT_EQ(song->ptr(first)[rev::kFadeOutFlags] & fade::kTypeMask, fade::kCross) << c.what;
            EXPECT_EQ(offset_ms(first), c.offset) << c.what;
        }
        // The cases share both events, so each drag has to be undone before the next one begins.
        FadeToolRestore(st);
        EXPECT_EQ(le16(song->ptr(first) + rev::kFadeInLength) + le16(song->ptr(first) + rev::kFadeOutLength),
                  0)
            << "the fields from before the drag come back";
    }

    // A balanced crossfade stays balanced when it is dragged anew, and the next event is crossed into.
    FadeEventSetParam(root, first, 2, 100);
    FadeToolState st = FadeToolBegin(root, first, At(start, 45600), 480);
    // The tool reports a plain crossfade for either type; the balanced type shows only in the
    // event's flags.
    EXPECT_EQ(FadeToolSetByPosition(st, At(start, 45600), At(start, 50400), 480), fade::kCross);
    FadeToolFinish(st);
    EXPECT_EQ(song->ptr(first)[rev::kFadeOutFlags] & fade::kTypeMask, fade::kCrossBalanced);
    EXPECT_NE(song->ptr(second)[rev::kFadeOutFlags] & fade::kCrossedFrom, 0);
    EXPECT_TRUE(FadeFiles().update_needed);

    // A reset at the second event's start clears the crossfade into it, not its own fade-out.
    put_le16(song->ptr(second) + rev::kFadeOutLength, 250);
    st = FadeToolBegin(root, second, At(start, 48000), 480);
    EXPECT_TRUE(st.grab_in);
    EXPECT_FALSE(st.grab_out);
    EXPECT_EQ(FadeToolReset(st), 1);
    EXPECT_EQ(le16(song->ptr(first) + rev::kFadeOutLength), 0);
    EXPECT_EQ(song->ptr(first)[rev::kFadeOutFlags] & fade::kTypeMask, 0);
    EXPECT_EQ(song->ptr(second)[rev::kFadeOutFlags] & fade::kCrossedFrom, 0);
    EXPECT_EQ(le16(song->ptr(second) + rev::kFadeOutLength), 250);

    // The curve moves from its value before the drag, within its range.
    st = FadeToolBegin(root, second, At(start, 96000), 480);
    EXPECT_TRUE(st.grab_out);
    EXPECT_EQ(FadeToolCurve(st, 30), 1);
    // The same drag state is used again, and a move of 300 stops at 99, the limit that
    // FadeEventSetParam keeps too.
    EXPECT_EQ(FadeToolCurve(st, 300), 1);
    EXPECT_EQ(int8_t(song->ptr(second)[rev::kFadeOutCurve]), 99);
}

TEST_F(FadesTest, ARenderedFadeInFollowsSoxsLinearFade) {
    const std::string path = Sox("Tone.wav", 16, 1, "1");
    const std::string faded = SoxEffect(path, "Faded.wav", {"fade", "t", "0.5"});
    const int32_t id = AudioFileIdOfEntry(Show(path));
    const Addr e = Event(id, 0, start);
    FadeToolState st = FadeToolBegin(root, e, start, 480);
    ASSERT_EQ(FadeToolSetByPosition(st, start, At(start, 24000), 480), fade::kIn);
    FadeToolFinish(st);
    EXPECT_EQ(FadeFilesUpdate(), 0);
    const std::vector<int32_t> want = ReadInts(faded), got = ReadInts(dir.file("Live Set-f16m.wav"));
    ASSERT_GE(got.size(), size_t(256 + 24000));
    int32_t worst = 0;
    // The rendered fade starts behind 256 frames of silence, sox's at frame 0. Both are 16-bit
    // results already, unlike the exact product in the test above, and may differ by two steps.
    for (size_t i = 0; i < 24000; ++i)
        worst = std::max(worst, std::abs((got[256 + i] >> 16) - (want[i] >> 16)));
    EXPECT_LE(worst, 2);
}

TEST_F(FadesTest, CompactionRemovesUnusedFadesAndAnEmptyFadeFile) {
    const std::string path = Sox("Drum.wav", 16, 1, "1");
    const int32_t id = AudioFileIdOfEntry(Show(path));
    const Addr e = Event(id, 0, start);
    put_le16(song->ptr(e) + rev::kFadeInLength, 100);
    put_le16(song->ptr(e) + rev::kFadeOutLength, 50);
    FadeFilesUpdate();
    ASSERT_EQ(AudioEntryRegionCount(FadeFile()), 3);
    // Only the fade-out stays in use: it moves down to the file's start.
    put_le16(song->ptr(Events()[0]) + rev::kFadeInLength, 0);
    // The update comes before the compaction so that the use counts follow the edited event; the
    // fade-in's region then has no user left.
    FadeFilesUpdate();
    FadeFilesOptimize();
    uint8_t* f = FadeFile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(AudioEntryRegionCount(f), 2);
    EXPECT_EQ(int32_t(le32(RegionAt(f, 1) + arg::kStart)), 256);
    // 50 ms are 2400 frames, again with 256 of silence on either side. The entry's count and the
    // shortened file have to agree.
    EXPECT_EQ(int32_t(le32(f + afe::kFrames)), 256 + 2400 + 256);
    EXPECT_EQ(ReadInts(dir.file("Live Set-f16m.wav")).size(), size_t(256 + 2400 + 256));
    // No fade left: the file goes.
    put_le16(song->ptr(Events()[0]) + rev::kFadeOutLength, 0);
    FadeFilesUpdate();
    FadeFilesOptimize();
    EXPECT_EQ(FadeFile(), nullptr);
    EXPECT_FALSE(fs::exists(dir.file("Live Set-f16m.wav")));
}

} // namespace
} // namespace pooltest
