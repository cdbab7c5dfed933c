// The arrange window: its template, row geometry, the corner box, folder fallback, the XOR
// crosshair, the view toggles, the message reactions and the pause around edits.
#include "arrange_fixture.h"

#include "app/menus.h"
#include "app/mouse_input.h"
#include "audio/engine/song_transport.h"
#include "editors/arrange_objects.h"
#include "editors/matrix_window.h"
#include "editors/time_grid.h"
#include "midiengine/engine_notices.h"
#include "midiengine/transport.h"
#include "platform/gui/paint.h"
#include "score/layout/signatures.h"
#include "score/layout/xmap.h"
#include "song/signature_grid.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/command_run.h"
#include "viewengine/plain_windows.h"
#include "viewengine/typed_entry.h"

#include <cstring>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

TEST_F(ArrangeTest, TheTemplateGivesTheWindowItsDefaults) {
    EXPECT_EQ(view::ContentType(content), kArrangeWindowType);
    EXPECT_EQ(view::ContentU16(content, arr::kTrackListWidth), 202);
    EXPECT_EQ(view::ContentU16(content, arr::kHeaderHeight), 44)
        << "the title strip above a ruler of locator strips, markers and bars";
    EXPECT_EQ(content[arr::kHZoom], 12);
    EXPECT_EQ(content[arr::kVZoom], 14);
    EXPECT_EQ(content[arr::kViewA], 4);
    EXPECT_EQ(content[arr::kViewB], 16);
    const uint16_t grid[4] = {256, 10, 32, 50};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view::ContentU16(content, arr::kGrid + 2 * size_t(i)), grid[i]);
    EXPECT_EQ(view::ContentU32(content, arr::kOptionWord), 3584u);
    EXPECT_EQ(folder, int32_t(song::HeaderU32(song, song::hdr::kRootFolder)));
    EXPECT_EQ(view::ContentU16(content, arr::kColumns), kDefaultTrackListColumns) << "set on first draw";
    EXPECT_NE(record->menus, nullptr);
}

// The bar ruler writes a signature after the bar's number; where a narrow bar leaves no room for
// the next bar's number behind it, that number is left out rather than drawn over the signature.
TEST_F(ArrangeTest, TheRulerLeavesOutABarNumberThatASignatureCovers) {
    const int32_t bar = 983040, bar1 = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    const int32_t x1 = score::EditorClockToX(content, bar1);
    const int32_t width = score::EditorClockToX(content, bar1 + bar) - x1;
    ASSERT_GE(width, 40) << "the default zoom gives a 4/4 bar room for its number and signature";
    struct Case {
        int numerator, denominator_code;
        int numbers; // of the 6 bars drawn: 1, 2 in 4/4, then 3 to 6 in the new signature
    } cases[] = {
        {3, 2, 6},  // "3/4" fits before bar 4's number
        {11, 4, 5}, // "11/16" on a bar of 11 sixteenths covers where bar 4's number would go
    };
    ASSERT_NE(song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0), 0u);
    for (const Case& c : cases) {
        ASSERT_NE(
            score::InsertSignatureEvent(0, bar1 + 2 * bar, c.numerator, c.denominator_code, 0, 0, false), 0u);
        ASSERT_EQ(song::SignatureGridAt(song, bar1 + 2 * bar).numerator, c.numerator)
            << "the signature replaced";
        const int32_t bar_of_new = bar * c.numerator / (1 << c.denominator_code);
        TimeGridPass pass;
        pass.content = content;
        DrawTimeGridLines(pass, x1, 0, 2 * width + 4 * (bar_of_new * width / bar) - 2, 16, 3);
        EXPECT_EQ(pass.bars, 6) << c.numerator;
        EXPECT_EQ(pass.numbers, c.numbers) << c.numerator;
    }
}

TEST_F(ArrangeTest, RowsAreEighteenPixelsAtTheDefaultZoomAndFoundAgainByY) {
    EnsureTracks(4);
    EXPECT_EQ(TrackRowHeight(content, folder, 1), 18);
    const int32_t top = RowsTop(content);
    EXPECT_EQ(TrackRowTop(content, 1), top);
    EXPECT_EQ(TrackRowTop(content, 3), top + 36);
    // A row of its own height moves every row below it.
    Track(2)[kTrackZoom] = uint8_t(int8_t(4)); // index 18: 23 pixels
    EXPECT_EQ(TrackRowHeight(content, folder, 2), 23);
    EXPECT_EQ(TrackRowTop(content, 3), top + 18 + 23);
    int32_t row_top = 0, row_h = 0;
    EXPECT_EQ(TrackRowAtY(content, top + 18 + 22, &row_top, &row_h), 2);
    EXPECT_EQ(row_top, top + 18);
    EXPECT_EQ(row_h, 23);
    EXPECT_EQ(TrackRowAtY(content, top + 10000, nullptr, nullptr), 0) << "below the last track";
    // The index is clamped at both ends of the table.
    Track(1)[kTrackZoom] = uint8_t(int8_t(-50));
    EXPECT_EQ(TrackRowHeight(content, folder, 1), 4);
    Track(1)[kTrackZoom] = uint8_t(int8_t(50));
    EXPECT_EQ(TrackRowHeight(content, folder, 1), 255);
}

TEST_F(ArrangeTest, ScrollToTrackKeepsItsMarginsAbove_andBelow) {
    EnsureTracks(60);
    const int32_t view_h = view::ContentU16(content, view::content::kHeight) - RowsTop(content);
    ScrollToTrack(content, 50);
    const int32_t scroll = int32_t(view::ContentU32(content, view::content::kVPosition));
    EXPECT_EQ(scroll, 50 * 18 + 12 - view_h) << "12 pixels below it when scrolling down";
    ScrollToTrack(content, 3);
    EXPECT_EQ(view::ContentU32(content, view::content::kVPosition), uint32_t(2 * 18 - 2)) << "2 pixels above";
    const int scrolls = ArrangeWindowStats().scrolls;
    ScrollToTrack(content, 4);
    EXPECT_EQ(ArrangeWindowStats().scrolls, scrolls) << "a visible track needs no scroll";
}

TEST_F(ArrangeTest, TheCornerBoxKeepsBothSidesAtLeastEightAndSnapsNearFifty) {
    struct Case {
        int32_t w, h, dx, dy;
        bool score;
        int32_t want_w, want_h;
    } cases[] = {
        {202, 34, -1000, -1000, false, 8, 8}, {202, 34, -148, 0, false, 50, 34},
        {202, 34, -145, 0, false, 50, 34},    {202, 34, -151, 0, false, 50, 34},
        {202, 34, -144, 5, false, 58, 39},    {202, 34, -148, 0, true, 54, 34},
        {202, 34, -152, 0, false, 50, 34},
    };
    for (const Case& c : cases) {
        const CornerBoxSize s = CornerBoxResize(c.w, c.h, c.dx, c.dy, c.score);
        EXPECT_EQ(s.list_width, c.want_w) << c.dx << (c.score ? " score" : "");
        EXPECT_EQ(s.header_height, c.want_h) << c.dy;
    }
}

TEST_F(ArrangeTest, AWindowWhoseFolderIsDeletedShowsTheRootAfterTheNextRedraw) {
    const int32_t sub = song::CreateNamedSequence(" Sub Folder");
    ASSERT_GT(sub, 0);
    song::Addr h = song::SequenceByNumber(sub);
    song->ptr(h)[song::seq::kFolderByte] |= song::seq::kFolderBit;
    ASSERT_GE(song::AppendFolderTracks(sub, 3, -1), 1);
    ShowFolder(content, sub);
    EXPECT_EQ(view::ContentSubject(content), sub);
    Draw();
    EXPECT_EQ(view::ContentSubject(content), sub);
    ASSERT_EQ(song::DeleteSequence(sub), 0);
    Draw();
    EXPECT_EQ(view::ContentSubject(content), int16_t(song::HeaderU32(song, song::hdr::kRootFolder)));
}

uint32_t Pixel(gui::HWND w, int32_t x, int32_t y) {
    gui::BitmapObject* b = gui::GrabWindowToBitmap(w);
    const uint32_t p = gui::BitmapPixel(b, x, y);
    gui::DeleteBitmap(b);
    return p;
}

std::vector<uint32_t> Pixels(gui::HWND w) {
    gui::BitmapObject* b = gui::GrabWindowToBitmap(w);
    std::vector<uint32_t> all;
    for (int32_t y = 0; y < gui::BitmapHeight(b); ++y)
        for (int32_t x = 0; x < gui::BitmapWidth(b); ++x)
            all.push_back(gui::BitmapPixel(b, x, y));
    gui::DeleteBitmap(b);
    return all;
}

TEST_F(ArrangeTest, TheGridAtTheEndOfTheSongsTimeDrawsOnlyRealBars) {
    // At 32 ticks a pixel a bar is 120 pixels; the last bar that has a position is 2158.
    constexpr int32_t kBarPixels = 120;
    EnsureTracks(30);
    content[arr::kViewA] |= kViewGrid;
    content[score::xmap::kHorizontalZoom] = 9;
    view::SetContentU32(content, view::content::kHPosition, uint32_t(2154 * kBarPixels));
    Draw();
    gui::BitmapObject* b = gui::GrabWindowToBitmap(record->window);
    const int32_t y = gui::BitmapHeight(b) / 2;
    std::vector<int32_t> lines; // one pixel wide against the row's background on both sides
    for (int32_t x = ObjectAreaLeft(content) + 8; x + 1 < gui::BitmapWidth(b); ++x) {
        const uint32_t before = gui::BitmapPixel(b, x - 1, y), after = gui::BitmapPixel(b, x + 1, y);
        if (before == after && gui::BitmapPixel(b, x, y) != before) lines.push_back(x);
    }
    gui::DeleteBitmap(b);
    ASSERT_GE(lines.size(), 2u);
    // Bars and their beats a quarter of a bar apart, up to the last bar's second beat: its third
    // lies past the end of the song's time. None come from wrapped positions.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i] - lines[i - 1], kBarPixels / 4) << i;
    // The image holds the frame: the client's x lies by its origin's offset in it.
    gui::Point origin{0, 0};
    gui::ClientToScreen(record->window, &origin);
    const int32_t frame_x = origin.x - gui::GetWindowRect(record->window).left;
    const int32_t last_bar = ArrangePositionToX(content, song::ev::kBar1 + 2157 * 983040) + frame_x;
    EXPECT_EQ(lines.back(), last_bar + kBarPixels / 4);
}

TEST_F(ArrangeTest, ADragsCrosshairIsErasedAtEveryStepAndNeverLeftBehind) {
    EnsureTracks(8);
    Draw();
    const std::vector<uint32_t> before = Pixels(record->window);
    view::SetCurrentContent(content);
    DrawXorCrosshair(0, 0, 0);
    DrawXorCrosshair(300, 60, 1);
    EXPECT_TRUE(XorCrosshairShown());
    EXPECT_NE(Pixels(record->window), before) << "the crosshair shows";
    EXPECT_NE(Pixel(record->window, 300, 200),
              before[size_t(200 * gui::GetClientRect(record->window).width() + 300)]);
    DrawXorCrosshair(340, 90, 1);
    DrawXorCrosshair(0, 0, -1);
    EXPECT_FALSE(XorCrosshairShown());
    EXPECT_EQ(Pixels(record->window), before) << "the end of the drag restores every pixel";
    // A redraw in the middle of a drag replaces the pixels; the next step must not erase a
    // crosshair that is no longer there.
    DrawXorCrosshair(0, 0, 0x80); // a reset with bit 7: the full crosshair
    DrawXorCrosshair(320, 70, 1);
    const std::vector<uint32_t> full = Pixels(record->window);
    DrawXorCrosshair(0, 0, -1);
    DrawXorCrosshair(0, 0, 0);
    DrawXorCrosshair(320, 70, 1);
    EXPECT_NE(Pixels(record->window), full) << "mode 0 leaves the horizontal line out";
    Draw();
    DrawXorCrosshair(0, 0, -1);
    EXPECT_EQ(Pixels(record->window), before);
}

TEST_F(ArrangeTest, ViewTogglesAnswerTheirStateAndTheColumnSwitchesKeepANameColumn) {
    view::SetCurrentContent(content);
    EXPECT_EQ(ToggleGrid(0x200), 0);
    ToggleGrid(0);
    EXPECT_EQ(ToggleGrid(0x200), 1);
    EXPECT_TRUE(content[arr::kViewA] & kViewGrid);
    // The SMPTE ruler flips view flags B bit 5 and leaves bit 6 of A opposite to its old state.
    ToggleSmpteRuler(0);
    EXPECT_TRUE(content[arr::kViewB] & kViewSmpteRuler);
    EXPECT_TRUE(content[arr::kViewA] & kViewFollowsSmpte);
    EXPECT_EQ(ArrangeWindowStats().last_draw_mode, 516);
    ToggleSmpteRuler(0);
    EXPECT_FALSE(content[arr::kViewB] & kViewSmpteRuler);
    EXPECT_FALSE(content[arr::kViewA] & kViewFollowsSmpte);

    view::SetContentU16(content, arr::kColumns, kColInstrument | kColMute);
    ToggleTrackListColumn(4);
    EXPECT_EQ(view::ContentU16(content, arr::kColumns), kColName | kColMute) << "hiding the last name column";
    ToggleTrackListColumn(5);
    EXPECT_EQ(view::ContentU16(content, arr::kColumns), kColInstrument | kColMute);
    EXPECT_EQ(ArrangeWindowStats().last_draw_mode, 3329);
    EXPECT_EQ(ToggleTrackListColumn(0x100 | 7), 0) << "the shadow needs the icon column";
    ToggleTrackListColumn(3);
    EXPECT_EQ(ToggleTrackListColumn(0x100 | 7), 1);
    const uint16_t columns = view::ContentU16(content, arr::kColumns);
    EXPECT_EQ(ToggleTrackListColumn(40), 0) << "no column past the word's 16 bits";
    EXPECT_EQ(view::ContentU16(content, arr::kColumns), columns);

    // The View menu reaches the same toggles through its items.
    app::MenuItem* item = app::FindMenuItemByTitle(record, "  Delay in ms");
    ASSERT_NE(item, nullptr);
    item->handler(int16_t(item->parameter & 0xFF));
    EXPECT_TRUE(content[arr::kViewA] & kViewDelayMs);
}

const view::CommandRecord* FindCommand(int number) {
    for (const view::CommandGroup& g : view::g_catalogue_groups)
        for (int i = 0; i < g.count; ++i)
            if (g.commands[i].number == number && g.type == kArrangeWindowType) return &g.commands[i];
    return nullptr;
}

TEST_F(ArrangeTest, LaterCommandsOfTheGroupAreListedButGrey) {
    view::SetCurrentContent(content);
    EnsureTracks(4);
    MakeCurrent(2);
    for (int n : kArrangeCommandNumbers) {
        const view::CommandRecord* r = FindCommand(n);
        ASSERT_NE(r, nullptr) << n;
        ASSERT_NE(r->handler, nullptr) << n;
    }
    EXPECT_EQ(FindCommand(125)->handler(0x100), 0) << "Insert Instrument MIDI settings needs a selection";
    EXPECT_EQ(FindCommand(105)->handler(0x100), 0) << "Remove Overlaps is grey with nothing selected";
    for (int n : {84, 85, 92, 93, 94, 563})
        EXPECT_EQ(FindCommand(n)->handler(0x100), 1) << n << " is built";
    const view::CommandRecord* in = FindCommand(589);
    EXPECT_EQ(in->handler(0x100), 1);
    in->handler(in->parameter);
    EXPECT_EQ(int8_t(Track(2)[kTrackZoom]), 1);
}

TEST_F(ArrangeTest, MessagesRedrawScrollAndFollowTheCurrentTrack) {
    EnsureTracks(60);
    Draw();
    view::MessageQueue().skip_counter = 0; // an opening skips the next cycles
    MakeCurrent(55);
    view::PostMsgToWindowValue(531, nullptr, folder, 55);
    view::RunUpdateCycle();
    EXPECT_GT(view::ContentU32(content, view::content::kVPosition), 0u) << "the current track is scrolled to";
    view::PostMsgToWindow(69, nullptr, folder);
    view::RunUpdateCycle();
    EXPECT_EQ(ArrangeWindowStats().last_draw_mode, 8453);
    // With Auto Track Zoom the current track becomes the only marked row.
    content[arr::kOptionFlags] |= kOptionAutoZoom;
    Track(3)[kTrackZoom] = 5;
    MakeCurrent(7);
    view::PostMsgToWindowValue(531, nullptr, folder, 7);
    view::RunUpdateCycle();
    EXPECT_EQ(Track(3)[kTrackZoom], 0);
    EXPECT_EQ(Track(7)[kTrackZoom], 18);
}

TEST_F(ArrangeTest, CatchScrollsTheBarOfThePositionToTheLeftEdge) {
    content[arr::kViewB] |= kViewCatch;
    const int32_t bar = 983040;
    ArrangeCatch(content, song::ev::kBar1 + 40 * bar);
    const int32_t x = ArrangePositionToX(content, song::ev::kBar1 + 40 * bar);
    EXPECT_EQ(x, ObjectAreaLeft(content) + 10);
    // Inside the window nothing moves.
    const uint32_t scroll = view::ContentU32(content, view::content::kHPosition);
    ArrangeCatch(content, song::ev::kBar1 + 41 * bar);
    EXPECT_EQ(view::ContentU32(content, view::content::kHPosition), scroll);
    // Scroll in Play keeps the line in the middle.
    content[arr::kContentFlags] |= kContentScrollInPlay;
    ArrangeCatch(content, song::ev::kBar1 + 45 * bar);
    const int32_t width = view::ContentU16(content, view::content::kWidth) - ObjectAreaLeft(content);
    EXPECT_EQ(ArrangePositionToX(content, song::ev::kBar1 + 45 * bar),
              ObjectAreaLeft(content) + (width - 14) / 2);
}

TEST_F(ArrangeTest, APauseForEditIsUndoneByTheResume) {
    uint8_t* h = song->ptr(song->base);
    h[308] = 0x11;
    h[244] = 8;
    h[230] = 1;
    h[234] = 0;
    const int nesting = audio::SongTransport().pause_nesting;
    SongPauseForEdit(song::ev::kBar1 + 5000, 1);
    SongPauseForEdit(song::ev::kBar1 + 6000, 0); // nested: the outer state stays saved
    SongResumeAfterEdit();
    EXPECT_EQ(h[308], 0x13);
    EXPECT_EQ(h[244], 0) << "no sync source while editing";
    EXPECT_EQ(song::HeaderU32(song, song::hdr::kSongPosition), uint32_t(song::ev::kBar1 + 5000));
    EXPECT_EQ(audio::SongTransport().pause_nesting, nesting + 1);
    EXPECT_EQ(h[343], 1) << "scrubbing";
    SongResumeAfterEdit();
    EXPECT_EQ(h[308], 0x11);
    EXPECT_EQ(h[244], 8);
    EXPECT_EQ(h[230], 1);
    EXPECT_EQ(h[343], 0);
    EXPECT_EQ(audio::SongTransport().pause_nesting, nesting);
    SongPauseForEdit(song::ev::kBar1, 2);
    EXPECT_EQ(audio::SongTransport().pause_nesting, nesting) << "option 2 leaves the audio engine running";
    SongResumeAfterEdit();
}

TEST_F(ArrangeTest, TheMaskStepperWalksTheSetBits) {
    int seen = 0;
    for (int i = 0; i < 3; ++i)
        seen |= MaskStepper(0x24);
    EXPECT_EQ(seen, 0x24);
    EXPECT_EQ(MaskStepper(0), 0);
}

} // namespace

namespace {

TEST_F(ArrangeTest, ClicksReachTheTrackListAndTheCornerBox) {
    EnsureTracks(6);
    Draw();
    const int32_t y = TrackRowTop(content, 3) + 5;
    ArrangeWindowHandler(content, 8, y, 0, 1); // the number column
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 3);
    ArrangeWindowHandler(content, 8, TrackRowTop(content, 6) + 5, 0, 1);
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 6);
    // A click in the corner box without a drag changes nothing and tells the others.
    const int32_t list = view::ContentU16(content, arr::kTrackListWidth);
    const int32_t header = view::ContentU16(content, arr::kHeaderHeight);
    ArrangeWindowHandler(content, list - 3, header - 3, 0, 1);
    EXPECT_EQ(view::ContentU16(content, arr::kTrackListWidth), list);
    EXPECT_EQ(view::ContentU16(content, arr::kHeaderHeight), header);
    bool posted = false;
    for (const view::InternalMessage* m = view::PendingMessages(); m->code; ++m)
        posted |= m->code == 1046;
    EXPECT_TRUE(posted);
}

} // namespace

namespace {

// The list's one name column shows the instrument of a track without a name: a double click on its
// left half opens the track's object, on its right half it edits the track name.
TEST_F(ArrangeTest, TheSharedNameColumnHasAnInstrumentSideAndANameSide) {
    EnsureTracks(3);
    ASSERT_FALSE(TrackListColumns(content) & kColInstrument) << "the default list";
    Draw();
    static int32_t opened = -1;
    opened = -1;
    ArrangeWindowHooks().open_environment = [](int32_t object) { opened = object; };
    const int32_t list = view::ContentU16(content, arr::kTrackListWidth);
    const int32_t top = TrackRowTop(content, 2), height = TrackRowHeight(content, folder, 2);
    const TrackRowLayout L = LayoutTrackRow(content, folder, 2, 0, list, height, 13);
    ASSERT_GT(L.name.w, 20);
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t object = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    platform::put_le16(song->ptr(song::FolderTrackRecordOf(folder, 2)) + song::trk::kObject,
                       uint16_t(object));
    TrackNameEdit() = NameEditState{};
    app::Mouse().clickKind = 2;
    ArrangeWindowHandler(content, L.name.x + 4, top + height / 2, 0, 1);
    EXPECT_EQ(opened, object) << "the instrument side";
    EXPECT_FALSE(TrackNameEdit().active);
    opened = -1;
    ArrangeWindowHandler(content, L.name.x + L.name.w - 4, top + height / 2, 0, 1);
    app::Mouse().clickKind = 0;
    EXPECT_EQ(opened, -1);
    EXPECT_TRUE(TrackNameEdit().active) << "the name side";
    view::SpecEndTextEntry();
    ArrangeWindowHooks().open_environment = nullptr;
}

TEST_F(ArrangeTest, ADragDeltaEndsWithoutItsCrosshair) {
    Draw();
    view::SetCurrentContent(content);
    const DragDelta d = TrackMouseDragDelta(300, 80); // the button is up: the drag ends at once
    EXPECT_EQ(d.dx, 0);
    EXPECT_EQ(d.dy, 0);
    EXPECT_FALSE(XorCrosshairShown());
    EXPECT_STREQ(ArrangeUndoText(ArrangeUndo::Renaming), "Renaming");
    EXPECT_STREQ(ArrangeUndoText(ArrangeUndo::Create), "Create");
    content[arr::kLineShown] = 1;
    HideSongPositionLine();
    EXPECT_EQ(content[arr::kLineShown], 0);
}

} // namespace

namespace {

TEST_F(ArrangeTest, AClickInTheRulerSetsTheSongPositionAtTheBarWhereTheObjectsStand) {
    Draw();
    constexpr int32_t bar = 983040;
    // A song whose start lies a bar before bar 1: a launch two bars after the start plays at bar 3.
    const int32_t start = song::ev::kBar1 - bar;
    song::SetHeaderU32(song, song::hdr::kSongStart, uint32_t(start));
    ArrangeView v;
    v.content = content;
    const int32_t x3 = ArrangeXOfPosition(v, start + 2 * bar);
    ASSERT_EQ(x3, ArrangePositionToX(content, song::ev::kBar1 + 2 * bar));
    // The bar grid below the locator strips.
    const int32_t ruler_y = RowsTop(content) - 4;
    // On the bar line, and a little into the bar, the position is bar 3 itself.
    for (int32_t dx : {0, 3}) {
        song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 7 * bar));
        ArrangeWindowHandler(content, x3 + dx, ruler_y, 0, 1);
        EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), song::ev::kBar1 + 2 * bar)
            << "dx " << dx;
    }
    // The next pass of the main loop brings the song-position line to the same x.
    auto& post = midi::TransportHooks().post_message;
    const auto saved = post;
    post = [](int message, int32_t subject, int32_t value) {
        view::PostMsgEx(uint16_t(message), nullptr, subject, 0, value, 0, 0);
    };
    midi::HandleEngineNotices();
    post = saved;
    view::MessageQueue().skip_counter = 0; // an opening skips the next cycles
    view::RunUpdateCycle();
    EXPECT_EQ(int16_t(view::ContentU16(content, arr::kLineX)), x3);
    // Left of the object area nothing moves.
    ArrangeWindowHandler(content, ObjectAreaLeft(content) - 2, ruler_y, 0, 1);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kSongPosition)), song::ev::kBar1 + 2 * bar);
}

} // namespace

namespace {

// What the window hands its transport bar and parameter box while the hooks stand in for them.
struct BarCalls {
    int draws = 0, clicks = 0, boxes = 0;
    int32_t draw_y = -1, click_y = -1;
};
BarCalls g_bar;

} // namespace

TEST_F(ArrangeTest, TheViewMenuShowsTheTransportBarAtTheFootAndHidesTheParameterBox) {
    const ArrangeHooks kept = ArrangeWindowHooks();
    ArrangeHooks& h = ArrangeWindowHooks();
    h.transport_bar_height = [](const uint8_t*) { return int32_t(40); };
    h.draw_transport_bar = [](uint8_t*, int32_t, int32_t y, int32_t, int32_t) {
        ++g_bar.draws, g_bar.draw_y = y;
    };
    h.click_transport_bar = [](uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t my) {
        ++g_bar.clicks, g_bar.click_y = my;
        return true;
    };
    h.draw_parameter_box = [](uint8_t*, int32_t, int32_t, int32_t, int32_t) { ++g_bar.boxes; };
    g_bar = {};
    EnsureTracks(80);
    view::SetCurrentContent(content);
    app::MenuItem* transport = app::FindMenuItemByTitle(record, "  Transport");
    app::MenuItem* parameters = app::FindMenuItemByTitle(record, "  Parameters");
    ASSERT_NE(transport, nullptr);
    ASSERT_NE(parameters, nullptr);
    auto checked = [](app::MenuItem* i) { return i->handler(int16_t((i->parameter & 0xFF) | 0x200)); };
    auto choose = [](app::MenuItem* i) {
        ASSERT_EQ(i->handler(int16_t((i->parameter & 0xFF) | 0x100)), 1);
        i->handler(int16_t(i->parameter & 0xFF));
    };
    const int32_t height = view::ContentU16(content, view::content::kHeight);
    EXPECT_EQ(checked(transport), 0);
    EXPECT_EQ(checked(parameters), 1);
    EXPECT_EQ(RowsBottom(content), height) << "no bar: the rows reach the foot";
    Draw();
    EXPECT_EQ(g_bar.draws, 0);
    EXPECT_GT(g_bar.boxes, 0);

    choose(transport);
    EXPECT_EQ(checked(transport), 1);
    EXPECT_TRUE(content[arr::kOptionFlags] & kOptionTransport) << "kept with the view the screensets store";
    EXPECT_EQ(RowsBottom(content), height - 40);
    int32_t lowest = 0;
    ForEachVisibleTrackRow(
        content, [](void* l, const TrackRowInfo& r) { *static_cast<int32_t*>(l) = r.top; }, &lowest);
    EXPECT_LT(lowest, RowsBottom(content)) << "no row starts under the bar";
    Draw();
    EXPECT_EQ(g_bar.draws, 1);
    EXPECT_EQ(g_bar.draw_y, height - 40 + 1) << "below the frame line over the bar";
    // A click on the bar is the bar's; one on the rows above it is not.
    ArrangeWindowHandler(content, ObjectAreaLeft(content) + 20, height - 10, 0, 1);
    EXPECT_EQ(g_bar.clicks, 1);
    EXPECT_EQ(g_bar.click_y, height - 10);
    ArrangeWindowHandler(content, 10, height - 50, 0, 1);
    EXPECT_EQ(g_bar.clicks, 1);

    g_bar.boxes = 0;
    choose(parameters);
    EXPECT_EQ(checked(parameters), 0);
    Draw();
    EXPECT_EQ(g_bar.boxes, 0) << "the hidden parameter box is not drawn";
    choose(parameters);
    choose(transport);
    EXPECT_EQ(RowsBottom(content), height);
    EXPECT_EQ(content[arr::kOptionFlags] & (kOptionTransport | kOptionHideParameters), 0);
    ArrangeWindowHooks() = kept;
}

TEST_F(ArrangeTest, ScrollToSelectionAndObjectColorsRunTheirCommands) {
    // The shared scroll command is the matrix's; the palette command stands in for the view
    // engine's, which would bring its key hooks along.
    view::InstallCommandCatalogue();
    InstallMatrixWindow();
    view::SetCommandHandler(
        483,
        [](int p) {
            if (p & 0x300) return 1;
            view::OpenColorPalette();
            return 0;
        },
        0);
    EnsureTracks(80);
    view::SetCurrentContent(content);
    app::MenuItem* scroll = app::FindMenuItemByTitle(record, " Scroll To Selection");
    app::MenuItem* colours = app::FindMenuItemByTitle(record, " Ob&ject Colors...");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(colours, nullptr);
    ASSERT_NE(song::CreateLaunch(folder, int32_t(song::HeaderU32(song, song::hdr::kSongStart)), -1, 70, true),
              0u);
    EXPECT_EQ(scroll->handler(int16_t(0x100)), 1);
    scroll->handler(0);
    const int32_t top = TrackRowTop(content, 70);
    EXPECT_GE(top, RowsTop(content));
    EXPECT_LE(top + 18, RowsBottom(content)) << "track 70 scrolled into view";

    EXPECT_EQ(colours->handler(int16_t(0x100)), 1);
    colours->handler(0);
    test::TempDir picture;
    EXPECT_TRUE(view::SavePlainWindowPicture("palette", (picture.path() + "palette.png").c_str()))
        << "the palette is open";
    view::ClosePlainWindows();
    view::SetCommandHandler(364, nullptr, 0);
    view::SetCommandHandler(483, nullptr, 0);
}
