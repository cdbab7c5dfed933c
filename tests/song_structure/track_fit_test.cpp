// Fitting a folder's launches to its tracks.
#include "song/track_fit.h"
#include "song_fixture.h"

namespace songtest {
namespace {

using mizar::platform::le16;
using mizar::platform::put_le16;
// Every position here is `kStart` plus a whole number of bars: bar 2 lies at 0x960000 + 2 * 0xf000
// = 0x97E000.
constexpr int32_t kStart = 0x960000, kBar = 0xf000;

// Each test starts from a folder with tracks 1 and 2, both playing for object 64. Launches are
// then written with track numbers or objects that don't match those tracks, and
// `CheckFolderTrackCount` has to reconcile the two.
class TrackFitTest : public SongTest {
protected:
    // The fit state is program-wide and would carry an answer from one test into the next, so it
    // is reset along with the song. Both records go in at 0; their order doesn't matter because
    // they are alike.
    void SetUp() override {
        SongTest::SetUp();
        TrackFit() = TrackFitState{};
        folder = CreateNamedSequence(" Folder");
        for (int t = 0; t < 2; ++t)
            InsertTrackRecord(folder, 0, 64);
    }
    // A launch at bar `bar` on `track` (which need not exist) playing for `object`.
    void Launch(int bar, int track, int32_t object, bool selected = false) {
        // The launch is made on track 1, which exists, and its fields are overwritten afterwards,
        // so that it can name a missing track. The track is stored negated in 16 bits: track 5
        // becomes 0xFFFB at offset 14.
        Addr e = CreateLaunch(folder, kStart + bar * kBar, -1, 1, selected);
        ASSERT_NE(e, 0u);
        put_le16(song->ptr(e + 14), uint16_t(-track));
        put_le16(song->ptr(e + 16), uint16_t(object));
    }
    // The defaulted comparison lets whole vectors of launches be checked with one EXPECT_EQ.
    struct Placed {
        int track;
        int32_t object;
        bool operator==(const Placed&) const = default;
    };
    // Walks the folder's events in stored order up to the end word. The cast to int16_t undoes the
    // negation: 0xFFFB reads as -5 and comes out as track 5.
    std::vector<Placed> Launches() {
        std::vector<Placed> out;
        for (Addr e = FirstEventAt(EventsOfObject(kTableSequences, folder)); !IsEndWord(UnitWord(e));
             e = NextEvent(e))
            out.push_back({-int16_t(le16(song->ptr(e + 14))), le16(song->ptr(e + 16))});
        return out;
    }
    int32_t TrackObject(int t) { return le16(song->ptr(FolderTrackRecordOf(folder, t) + 6)); }
    int32_t folder = -1;
};

TEST_F(TrackFitTest, LaunchesBeyondTheTracksGetATrackOfTheirObject) {
    Launch(0, 5, 68);
    Launch(1, 4, 64);
    Launch(2, 5, 68);
    Launch(3, 7, 72);
    // The result counts the launches that were changed, four here, and not the two tracks that
    // were added.
    EXPECT_EQ(CheckFolderTrackCount(folder, 1, -1), 4);
    // 64 goes to its nearest track; 68 and 72 get one new track each, shared by equal launches.
    ASSERT_EQ(GetFolderTrackCount(folder), 4);
    EXPECT_EQ(TrackObject(3), 68);
    EXPECT_EQ(TrackObject(4), 72);
    // Tracks 1 and 2 both play 64, and 2 is the nearer one to the launch's old track 4.
    EXPECT_EQ(Launches(), (std::vector<Placed>{{3, 68}, {2, 64}, {3, 68}, {4, 72}}));
    EXPECT_EQ(SongModel().edit.cached_track_count, 4);
    EXPECT_EQ(AlertCount(), 0u);
    Sound();
    // Everything fits now: a second check changes nothing.
    EXPECT_EQ(CheckFolderTrackCount(folder, 1, -1), 0);
}

// Mode 2 repairs just the selected launch. The other one stays on track 6 although the folder has
// 3 tracks by then.
TEST_F(TrackFitTest, OnlyMarkedLaunchesBeyondTheTracksMove) {
    Launch(0, 5, 68, true);
    Launch(1, 6, 68, false);
    EXPECT_EQ(CheckFolderTrackCount(folder, 2, -1), 1);
    EXPECT_EQ(Launches(), (std::vector<Placed>{{3, 68}, {6, 68}}));
    // Mode 0 leaves even a launch beyond the last track alone.
    EXPECT_EQ(CheckFolderTrackCount(folder, 0, -1), 0);
    EXPECT_EQ(Launches(), (std::vector<Placed>{{3, 68}, {6, 68}}));
}

// The question is asked once per pass; its answer holds for every later mismatch.
TEST_F(TrackFitTest, MismatchedInstrumentFollowsTheAnswer) {
    // Both launches sit on existing tracks but play for another object than the track. Button 1
    // gives the launches the track's object, 64; button 2 keeps their objects and moves them to
    // new tracks 3 and 4.
    struct Case {
        int button;
        std::vector<Placed> launches;
        int tracks;
    };
    for (const Case& c : {Case{1, {{1, 64}, {2, 64}}, 2}, Case{2, {{3, 68}, {4, 72}}, 4}}) {
        SCOPED_TRACE(c.button);
        // Each round needs its own song, so the fixture is set up and torn down by hand inside the
        // loop, in addition to the calls GoogleTest makes around the whole body.
        SetUp();
        // One answer is queued for two mismatches; the single alert counted below shows that the
        // second launch reused it.
        mizar::app::AlertTestAnswers({c.button});
        Launch(0, 1, 68);
        Launch(1, 2, 72);
        EXPECT_EQ(CheckFolderTrackCount(folder, 1, -1), 2);
        EXPECT_EQ(AlertCount(), 1u);
        EXPECT_EQ(Launches(), c.launches);
        EXPECT_EQ(GetFolderTrackCount(folder), c.tracks);
        Sound();
        TearDown();
    }
}

// The third argument names a folder to copy from; the other tests pass -1 for none. The launch's
// old track number, 5, picks the source record, while the new track in `folder` becomes number 3.
TEST_F(TrackFitTest, NewTrackTakesTheSourceTracksWord) {
    int32_t source = CreateNamedSequence(" Source");
    for (int t = 0; t < 5; ++t)
        InsertTrackRecord(source, 0, 64);
    // The marked word sits on track 5 alone, so finding it in the new record proves which source
    // track was read.
    put_le16(song->ptr(FolderTrackRecordOf(source, 5) + 4), 0x1234);
    Launch(0, 5, 68);
    EXPECT_EQ(CheckFolderTrackCount(folder, 1, source), 1);
    EXPECT_EQ(le16(song->ptr(FolderTrackRecordOf(folder, 3) + 4)), 0x1234);
}

TEST_F(TrackFitTest, DamagedTrackAreaIsRefused) {
    // A negative value in the sequence's own record makes the check answer -1 with one alert, even
    // though the folder has no launches.
    put_le16(song->ptr(SequenceByNumber(folder) + 34), uint16_t(-20));
    EXPECT_EQ(CheckFolderTrackCount(folder, 1, -1), -1);
    ASSERT_EQ(AlertCount(), 1u);
}

} // namespace
} // namespace songtest
