// The arrange's track activity: what the launch log's entries store per track, and how a cell
// steps through bars, icons and holds cycle by cycle.
#include "arrange_fixture.h"

#include "app/platform/gdi.h"
#include "editors/arrange_window.h"
#include "editors/track_activity.h"
#include "editors/track_list.h"
#include "platform/gui/paint.h"
#include "song/sequence.h"

#include <map>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

midi::LaunchLogEntry Entry(int32_t sequence, int track, uint8_t status, uint8_t data2) {
    midi::LaunchLogEntry e;
    e.sequence = sequence;
    e.track = track;
    e.status = status;
    e.data1 = 60;
    e.data2 = data2;
    return e;
}

// Steps a byte until its cell is cleared; answers the cycles that took, the first step included.
int CyclesUntilClear(int8_t b, int32_t cw = 7) {
    for (int n = 1; n < 1000; ++n)
        if (TrackActivityStep(b, -1, cw, 16).draw == ActivityDraw::Clear) return n;
    return -1;
}

TEST(TrackActivity, BarsIconsAndHolds) {
    struct Case {
        int8_t byte;
        int32_t character_width;
        ActivityDraw draw;
        int length;
    } cases[] = {
        {-64, 7, ActivityDraw::Bar, 21},  // velocity 127: as long as the area allows (w - 1)
        {-64, 11, ActivityDraw::Bar, 33}, //
        {-32, 7, ActivityDraw::Bar, 10},  // velocity 63, a narrow area: a third
        {-32, 11, ActivityDraw::Bar, 16}, // a wide area: half
        {-1, 7, ActivityDraw::Bar, 5},    // never below 5
        {20, 7, ActivityDraw::Bar, 19},   // a bar shrinks by one a cycle
        {1, 7, ActivityDraw::None, 0},    // then holds
        {65, 7, ActivityDraw::Clear, 0},  // and the hold's end clears the cell
        {-116, 7, ActivityDraw::Icon, 0},
    };
    for (const Case& c : cases) {
        int8_t b = c.byte;
        const ActivityStep s = TrackActivityStep(b, -1, c.character_width, 16);
        EXPECT_EQ(s.draw, c.draw) << int(c.byte);
        EXPECT_EQ(s.length, c.length) << int(c.byte);
    }
    // A program change's icon stays for 22 cycles, a controller's for 8; a low row shows none.
    EXPECT_EQ(CyclesUntilClear(-115), 23);
    EXPECT_EQ(CyclesUntilClear(-116), 9);
    int8_t low = -115;
    EXPECT_EQ(TrackActivityStep(low, -1, 7, 8).draw, ActivityDraw::None);
    EXPECT_EQ(low, 86);
    // A note runs from its bar down through the hold to a cleared cell.
    EXPECT_GT(CyclesUntilClear(-64), 60);
    // An audio level lights a track like a note, at least 6 long.
    int8_t idle = 0;
    EXPECT_EQ(TrackActivityStep(idle, int64_t(40) << 25, 7, 16).draw, ActivityDraw::Bar);
    EXPECT_EQ(TrackActivityStep(idle = 0, int64_t(3) << 25, 7, 16).length, 5);
    EXPECT_EQ(TrackActivityStep(idle = 0, int64_t(2) << 25, 7, 16).draw, ActivityDraw::None) << "too low";
}

class TrackActivityTest : public ArrangeTest {};

TEST_F(TrackActivityTest, EntriesLightTheirTracksInTheShownFolder) {
    EnsureTracks(380);
    const song::Addr l = song::CreateLaunch(folder, 0x960000, -1, 2, false);
    ASSERT_NE(l, 0u);
    const int32_t seq = song::ReadI16(song, l + 12);
    TrackActivityBytes bytes{};
    const midi::LaunchLogEntry entries[] = {
        Entry(seq, 1, 0x90, 127),        Entry(seq, 2, 0x90, 1), // the second repeats the sequence: skipped
        Entry(seq + 4, 3, 0x90, 0),      Entry(seq + 8, 4, 0xC0, 5),    Entry(seq + 12, 5, 0xB0, 5),
        Entry(seq + 16, 379, 0x90, 127), Entry(seq + 20, 0, 0x90, 127), Entry(0, 6, 0x90, 127),
    };
    // Sequences that do not exist yet have no parent folder: make them children of the folder.
    for (int k = 1; k <= 5; ++k)
        ASSERT_NE(song::CreateLaunch(folder, 0x960000, -1, 3, false), 0u);
    TrackActivityFeed(bytes, folder, entries, int(std::size(entries)));
    std::map<int, int> lit;
    for (int t = 0; t < kActivityTracks; ++t)
        if (bytes[size_t(t)]) lit[t + 1] = bytes[size_t(t)];
    std::map<int, int> expected = {{1, -64}};
    for (int k = 1; k <= 5; ++k)
        if (song::ParentFolderOf(seq + 4 * k) != folder) expected.clear();
    ASSERT_FALSE(expected.empty()) << "the fixture's sequences follow each other";
    expected[3] = 1;    // velocity 0 stores 1
    expected[4] = -115; // program change
    expected[5] = -116; // controller
    EXPECT_EQ(lit, expected);
}

TEST_F(TrackActivityTest, ASequenceTwoFoldersDownLightsTheOuterFoldersTrack) {
    EnsureTracks(3);
    auto make_folder = [&](int32_t n) {
        uint8_t* b = song->ptr(song::SequenceByNumber(n) + song::seq::kFolderByte);
        *b |= song::seq::kFolderBit;
    };
    const int32_t outer = song::ReadI16(song, song::CreateLaunch(folder, 0x960000, -1, 2, false) + 12);
    make_folder(outer);
    const int32_t inner = song::ReadI16(song, song::CreateLaunch(outer, 0x960000, -1, 1, false) + 12);
    make_folder(inner);
    const int32_t played = song::ReadI16(song, song::CreateLaunch(inner, 0x960000, -1, 1, false) + 12);
    ASSERT_EQ(song::ParentFolderOf(played), inner);
    ASSERT_EQ(song::ParentFolderOf(inner), outer);
    TrackActivityBytes bytes{};
    const midi::LaunchLogEntry e = Entry(played, 1, 0x90, 100);
    TrackActivityFeed(bytes, folder, &e, 1);
    EXPECT_EQ(bytes[1], -50);
    EXPECT_EQ(bytes[0], 0);
}

} // namespace

namespace {

TEST_F(TrackActivityTest, ARepaintedRowKeepsOnlyAShrinkingBar) {
    EXPECT_FALSE(DrawTrackActivityCell(content, 1, 0, 0, 18)) << "no bytes yet";
    TrackActivityBytes& b = TrackActivityOf(content);
    b[0] = 10;  // a bar
    b[1] = -40; // a note not yet stepped
    b[2] = 70;  // the hold
    EXPECT_TRUE(DrawTrackActivityCell(content, 1, 0, 0, 18));
    EXPECT_FALSE(DrawTrackActivityCell(content, 2, 0, 0, 18));
    EXPECT_FALSE(DrawTrackActivityCell(content, 3, 0, 0, 18));
    EXPECT_FALSE(DrawTrackActivityCell(content, 379, 0, 0, 18));
    EXPECT_EQ(b[0], 10) << "nothing is stepped";
    ForgetTrackActivity(content);
}

} // namespace

namespace {

// The level each track's channel shows: track 2 loud, track 3 soft, the others no audio track.
int64_t g_levels[4] = {-1, -1, -1, -1};
int64_t FakeLevel(int32_t, int track) {
    return track >= 1 && track <= 3 ? g_levels[track] : -1;
}

TEST_F(TrackActivityTest, AnAudioTracksLevelLightsItsCellWhileTheOthersStayIdle) {
    EnsureTracks(3);
    TrackActivityBytes& b = TrackActivityOf(content);
    b.fill(0);
    TrackActivityLevelSource(FakeLevel);
    g_levels[2] = int64_t(60) << 25;
    g_levels[3] = int64_t(2) << 25; // below what lights a cell
    Draw();
    TrackActivityPass(content);
    EXPECT_EQ(b[0], 0);
    EXPECT_GT(b[1], 0) << "a bar, shrinking from here";
    EXPECT_EQ(b[2], 0);
    // The bar is drawn in the track's row.
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    ASSERT_NE(img, nullptr);
    // The grab holds the window's frame: the client area sits at its bottom, centred.
    const gui::Rect client = gui::GetClientRect(record->window);
    const int32_t side = std::max(0, (gui::BitmapWidth(img) - client.width()) / 2);
    const int32_t above = std::max(0, gui::BitmapHeight(img) - client.height() - side);
    auto bar_pixels = [&](int track) {
        int n = 0;
        const int32_t top = above + TrackRowTop(content, track);
        for (int32_t y = top; y < top + TrackRowHeight(content, folder, track); ++y)
            for (int32_t x = side; x < side + 60; ++x)
                n += gui::BitmapPixel(img, x, y) == 0x30A030u;
        return n;
    };
    EXPECT_GT(bar_pixels(2), 10);
    EXPECT_EQ(bar_pixels(1), 0);
    EXPECT_EQ(bar_pixels(3), 0);
    gui::DeleteBitmap(img);
    // Silence: the bar shrinks a pixel a cycle; once short, the level lights it again at once.
    const int8_t lit = b[1];
    g_levels[2] = 0;
    TrackActivityPass(content);
    EXPECT_EQ(b[1], lit - 1);
    b[1] = 5;
    g_levels[2] = int64_t(60) << 25;
    TrackActivityPass(content);
    EXPECT_EQ(b[1], lit);
    TrackActivityLevelSource(nullptr);
    ForgetTrackActivity(content);
}

// A row the activity clears is drawn again as the arrange's own paint draws it, whatever font the
// last drawing left selected.
TEST_F(TrackActivityTest, AClearedRowLooksAsTheArrangeDrawsIt) {
    EnsureTracks(3);
    Draw();
    const gui::Rect client = gui::GetClientRect(record->window);
    auto row_pixels = [&] {
        gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
        const int32_t side = std::max(0, (gui::BitmapWidth(img) - client.width()) / 2);
        const int32_t above = std::max(0, gui::BitmapHeight(img) - client.height() - side);
        std::vector<uint32_t> px;
        const int32_t top = above + TrackRowTop(content, 2);
        for (int32_t y = top; y < top + TrackRowHeight(content, folder, 2); ++y)
            for (int32_t x = side; x < side + view::ContentU16(content, arr::kTrackListWidth); ++x)
                px.push_back(gui::BitmapPixel(img, x, y));
        gui::DeleteBitmap(img);
        return px;
    };
    const std::vector<uint32_t> drawn = row_pixels();
    TrackActivityBytes& b = TrackActivityOf(content);
    b.fill(0);
    b[1] = 65; // the hold's last step: the row is cleared
    app::SetFontSize(100);
    TrackActivityPass(content);
    Pump();
    EXPECT_EQ(b[1], 0);
    EXPECT_TRUE(row_pixels() == drawn) << "the row's texts in the list's font";
    ForgetTrackActivity(content);
}

} // namespace
