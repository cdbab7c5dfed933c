/*
 * Draws arrange rows into an off-screen surface and checks single pixels, pixel counts, labels and
 * spans against a small song built in memory. The fixture prepares a new song, a root folder and a
 * view at a fixed zoom; its helpers add sequences, notes and audio regions and then draw one
 * track's row at a chosen height. The tests mostly set state by writing flag bytes straight into
 * the song records, so they depend on the record offsets used here. Drawing reads state shared
 * across calls: the current song, the preferences, the port, and the options and counters behind
 * ArrangeObjects(). SetUp therefore resets the model before a test adds anything.
 */
#include "draw_fixture.h"

#include "app/platform/handles.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "editors/arrange_hyper_draw.h"
#include "editors/arrange_objects.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/layout/xmap.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "viewengine/editor_content.h"
#include "viewengine/preferences.h"

#include <array>
#include <cstring>
#include <filesystem>

using namespace mizar::editors;
namespace song = mizar::song;
using song::Addr;

namespace {

// Positions count 256 units to a tick and 960 ticks to a quarter note, so a bar is 4 * 960 * 256 =
// 0xF0000 and kStart is ten bars. The low byte of both is zero, which leaves it free for the
// status byte that events pack into the same word.
constexpr int32_t kStart = 0x960000, kBar = 0xF0000;
// At this zoom a pixel is 0xF0000 / 120 = 8192 position units, or 32 ticks. The pixel numbers in
// the tests follow from that and from kStart being drawn at x 10.
constexpr int kZoom32TicksPerPixel = 9; // a quarter note is 30 pixels, a bar 120
constexpr int kColourIndex = 40;

class ObjectDrawTest : public DrawTest {
protected:
    // The order matters: the song must exist before its root folder can be read from the header,
    // and the root must be known before a helper creates a launch. A fatal failure here makes the
    // test framework skip the test body.
    void SetUp() override {
        DrawTest::SetUp();
        // The colour table of the built-in preferences.
        mizar::view::ResetPreferences();
        mizar::view::CheckPreferences();
        // Clears the options and the contents_drawn and objects_drawn counters, so a test can
        // compare absolute counts and leave its options set when it ends.
        ResetArrangeObjects();
        mizar::score::ResetPositionMap();
        song::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        ASSERT_NE(song::CreateNewSong(256 * 1024), nullptr);
        root = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder));
        // The song starts at bar 1, so folder positions and the display agree.
        song::SetHeaderU32(song::CurrentSong(), song::hdr::kSongStart, kStart);
        content.fill(0);
        content[mizar::score::xmap::kHorizontalZoom] = kZoom32TicksPerPixel;
        // The view only borrows this buffer. A test can still change a field of content, such as
        // the scroll position, and the next draw sees it.
        view.content = content.data();
        view.visible_left = 0;
        view.visible_right = kWidth;
    }
    void TearDown() override {
        song::ResetSongModel();
        DrawTest::TearDown();
    }
    // Turns an address in the current song into a byte pointer. The tests call it afresh for each
    // access and keep addresses or sequence numbers instead of pointers.
    uint8_t* S(Addr a) { return song::CurrentSong()->ptr(a); }
    // Finds the launch by sequence number at each call, so tests hold on to the number rather than
    // to a launch address while they add or delete other objects.
    Addr launch_of(int32_t n) {
        return song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, root), n);
    }
    // A new sequence launched on a track of the root, `bars` long, coloured and named.
    int32_t add(int track, int32_t position, int32_t length, const char* name, int colour = kColourIndex) {
        Addr l = song::CreateLaunch(root, position, -1, track, false);
        EXPECT_NE(l, 0u);
        const int32_t n = mizar::platform::le16(S(l + 12));
        Addr h = song::SequenceByNumber(n);
        song::SetSequenceName(h, name);
        // The colour index is the high byte of the flags word: 40 is stored as 0x2800. This writes
        // the whole word, so the low byte becomes zero.
        mizar::platform::put_le16(S(h + song::seq::kFlags), uint16_t(colour << 8));
        song::SetSequenceLength(n, length, 256);
        // Launches carry extents that depend on the sequence lengths and on their neighbours, so
        // they are brought up to date after the length changes. Tests that set a loop bit
        // afterwards call this again.
        song::UpdateLaunchLengths(root);
        return n;
    }
    // A note takes two 6-byte units. The first holds position and status 0x90 in one word, then
    // velocity 100 and the pitch; the position must have a zero low byte or the OR would damage
    // it. A failed insertion ends only this helper, and the calling test goes on.
    void add_note(int32_t n, int32_t position, uint8_t pitch) {
        uint8_t model[12];
        mizar::platform::put_le32(model, uint32_t(position) | 0x90);
        model[4] = 100, model[5] = pitch;
        // The second unit stores the note's length negated: 480 ticks are 0x1E000 units, giving
        // 0xFFFE2000 | 0x80. That is half a quarter note, 15 pixels wide at the test zoom.
        mizar::platform::put_le32(model + 6, uint32_t(-(480 * 256)) | 0x80);
        model[10] = 0, model[11] = 0;
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, position, model, 2, 0), 0u);
        song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, n));
    }
    // An audio file of one region named "Take", launched on a track; the launch.
    Addr add_region(int track, int32_t position, int colour_index) {
        namespace files = mizar::audio::files;
        // Room for the file head and exactly one region, zeroed, to match the region count of 1
        // written below.
        std::vector<uint8_t> rec(files::afe::kHeadSize + files::arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), mizar::app::FileSpec{0, "/tmp/audio/", "Take.wav"},
                                  files::kTypeWave);
        mizar::platform::put_le32(rec.data() + files::afe::kRegionCount, 1);
        mizar::platform::put_le16(files::RegionAt(rec.data(), 0) + files::arg::kColour,
                                  uint16_t(colour_index << 8));
        const int32_t id = files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
        EXPECT_GE(id, 0);
        Addr l = song::CreateLaunch(root, position, -96, track, false);
        EXPECT_NE(l, 0u);
        // The launch is created first and then pointed at the audio file: the word at offset 12
        // now holds the file's id, where a sequence launch holds its sequence number. The file
        // must already be added, because the id comes from that step.
        mizar::platform::put_le16(S(l + 12), uint16_t(id));
        mizar::platform::put_le16(S(l + 22), 0);
        // Region launches have no sequence number to search by, so the launch is found by its
        // track, passed negated. With several launches on one track this lookup could not tell
        // them apart by region.
        return song::FindLaunchOnTrack(song::EventsOfObject(song::kTableSequences, root), -track);
    }
    // Returns what the row drawing answers: the right edge of the drawn objects, or 0 when the
    // height leaves no room for them.
    int32_t draw_row(int track, int32_t y, int32_t height) {
        return DrawArrangeRow(view, ArrangeRowPlace{root, track, y, height});
    }
    ColorRecord colour(int index = kColourIndex) const { return ObjectPaletteColour(index); }
    int32_t x_of(int32_t position) const { return ArrangeXOfPosition(view, position); }

    int32_t root = 0;
    std::array<uint8_t, mizar::view::kContentSize> content{};
    ArrangeView view;
};

} // namespace

TEST_F(ObjectDrawTest, ShortSequenceIsOneQuarterNoteWideButKeepsItsEnd) {
    // Ten ticks are 2560 units, under a third of a pixel. The drawn box is widened to a quarter
    // note, 30 pixels, while the span's end stays at the real position so that the widening does
    // not alter the musical length.
    const int32_t n = add(1, kStart, 10 * 256, " "); // no label over the fill
    const ObjectSpan s = ArrangeObjectSpan(view, launch_of(n));
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.width, 30);
    EXPECT_EQ(s.end, kStart + 10 * 256);
    draw_row(1, 20, 18);
    const uint32_t fill = rgb(colour());
    EXPECT_EQ(px(s.x + 15, 30), fill);
    // The box covers x 10 to 39, so x 41 lies just past it and x 25 in its middle.
    EXPECT_NE(px(s.x + 31, 30), fill);
    // A longer object spans from its start to its end.
    const int32_t m = add(2, kStart + kBar, kBar, " Long");
    EXPECT_EQ(ArrangeObjectSpan(view, launch_of(m)).width, 120);
}

TEST_F(ObjectDrawTest, ALengthPastTheLastPositionStillReachesTheRightEdge) {
    // A damaged or foreign song may give a late sequence a length no position can reach.
    const int32_t late = kStart + 2000 * kBar;
    const int32_t n = add(1, late, kBar, " Late");
    // Written straight into the header, past SetSequenceLength. The start is 2010 bars,
    // 0x75C60000; adding 0x7E000000 gives 0xF3C60000, which is negative as a signed 32-bit number.
    // The end must therefore be limited, or it would fall before the start.
    mizar::platform::put_le32(S(song::SequenceByNumber(n) + song::seq::kLength), 0x7E000000u);
    // Scrolls by 2000 bars of 120 pixels, which brings the late object to the left of the window,
    // where kStart is drawn in the other tests.
    mizar::platform::put_le32(content.data() + mizar::score::xmap::kScroll, 2000 * 120);
    const ObjectSpan s = ArrangeObjectSpan(view, launch_of(n));
    EXPECT_GT(s.end, s.start);
    EXPECT_GE(s.x + s.width, kWidth);
    S(launch_of(n) + 5)[0] |= 0x02; // a loop of it must not wrap either
    draw_row(1, 20, 18);
    EXPECT_EQ(px(kWidth - 3, 30), rgb(colour()));
}

// The counter adds up over the draws and is not cleared in between, so each expected value is the
// previous one plus the objects whose contents that draw showed.
TEST_F(ObjectDrawTest, AtSignNamesShowTheirContentsInLowRows) {
    const int32_t drums = add(1, kStart, kBar, " @Drums");
    const int32_t bass = add(2, kStart, kBar, " Bass");
    add_note(drums, kStart, 60);
    add_note(bass, kStart, 60);
    draw_row(2, 40, 18);
    EXPECT_EQ(ArrangeObjects().contents_drawn, 0);
    draw_row(1, 20, 18);
    EXPECT_EQ(ArrangeObjects().contents_drawn, 1);
    ArrangeObjects().options.contents_in_low_rows = true;
    draw_row(2, 40, 18);
    EXPECT_EQ(ArrangeObjects().contents_drawn, 2);
    // Tall rows show the contents below the name bar anyway, unless hidden.
    ArrangeObjects().options.contents_in_low_rows = false;
    draw_row(2, 100, 40);
    EXPECT_EQ(ArrangeObjects().contents_drawn, 3);
    ArrangeObjects().options.hide_tall_contents = true;
    draw_row(2, 150, 40);
    EXPECT_EQ(ArrangeObjects().contents_drawn, 3);
}

TEST_F(ObjectDrawTest, MuteMarksFollowTheLaunchAndColoursFollowTheTrackToo) {
    const int32_t own = add(1, kStart, kBar, " Own");
    const int32_t on_track = add(2, kStart, kBar, " Quiet");
    // Bit 0 of launch byte 4 mutes one object, while bit 0 of the track's kFlags3 mutes the whole
    // track. The label reports only the first, but the colours follow either.
    S(launch_of(own) + 4)[0] |= 1;
    Addr track = song::FolderTrackRecordOf(root, 2);
    S(track + song::trk::kFlags3)[0] |= 1;
    EXPECT_EQ(ObjectLabel(launch_of(own)), "*Own");
    EXPECT_EQ(ObjectLabel(launch_of(on_track)), " Quiet");

    draw_row(1, 20, 18);
    draw_row(2, 40, 18);
    const uint32_t muted = rgb(ShadeColor(colour(), 50));
    EXPECT_EQ(px(60, 30), muted);
    EXPECT_EQ(px(60, 50), muted) << "a muted track mutes the colours of its objects";
    EXPECT_EQ(px(10, 50), rgb(kGrey80)) << "the mute frame";

    // Textured: the unmuted colours, hatched instead.
    ArrangeObjects().options.textured_mutes = true;
    draw_row(2, 80, 18);
    const uint32_t hatch = rgb(ObjectColourIsDark(colour()) ? kGreyC0 : kGrey18);
    // The box is 120 by 18 pixels at (10, 80). Counting from (11, 81) over 118 by 16 leaves out
    // its one-pixel frame, so only the hatched inside is judged.
    EXPECT_GT(count(11, 81, 118, 16, rgb(colour())), 0);
    EXPECT_GT(count(11, 81, 118, 16, hatch), 0);
}

// Objects are drawn in the preferences' colour table, which the colour palette edits.
TEST_F(ObjectDrawTest, ObjectsTakeThePreferencesColours) {
    for (int index : {1, 23, 95}) {
        uint16_t c[3];
        mizar::view::PreferenceColour(index, c);
        EXPECT_EQ(rgb(ObjectColoursFor(index, false, false, false).back), rgb(ColorRecord{c[0], c[1], c[2]}))
            << index;
    }
    EXPECT_EQ(rgb(ObjectColoursFor(0, false, false, false).back), rgb(kGreyC0)) << "index 0 stays the grey";
    // An edited entry draws the objects of its index.
    const ColorRecord edited{0x2000, 0x9000, 0x4000};
    const uint16_t components[3] = {edited.red, edited.green, edited.blue};
    // The preferences are shared by the whole process. SetUp resets them, so this edit does not
    // reach the next test.
    mizar::view::SetPreferenceColour(kColourIndex, components);
    add(1, kStart, 4 * kQuarterNoteLength, " ");
    draw_row(1, 80, 18);
    EXPECT_GT(count(11, 81, 100, 16, rgb(edited)), 0);
}

TEST_F(ObjectDrawTest, ColourRulesByDarknessSelectionAndMute) {
    const uint16_t dark[3] = {0x1000, 0x1000, 0x4000}, light[3] = {0xFF00, 0xF000, 0xA000};
    mizar::view::SetPreferenceColour(1, dark);
    mizar::view::SetPreferenceColour(2, light);
    // One expected result of ObjectColoursFor: the text colour and whether selection is shown by
    // inversion. In the cases below, a selected object is inverted only while unmuted; when it is
    // also muted it gets grey text instead.
    struct Case {
        int index;
        bool muted, selected;
        ColorRecord fore;
        bool invert;
    };
    const ColorRecord black{0, 0, 0};
    for (const Case c : {Case{1, false, false, kGreyWhite, false}, Case{1, true, false, kGreyD8, false},
                         Case{1, true, true, kGrey60, false}, Case{1, false, true, kGreyWhite, true},
                         Case{2, false, false, black, false}, Case{2, true, false, kGrey80, false},
                         Case{2, true, true, kGrey60, false}, Case{0, true, false, black, false}}) {
        const ObjectColours oc = ObjectColoursFor(c.index, c.muted, c.selected, false);
        EXPECT_EQ(rgb(oc.fore), rgb(c.fore)) << c.index << c.muted << c.selected;
        EXPECT_EQ(oc.invert, c.invert) << c.index << c.muted << c.selected;
    }
    EXPECT_EQ(rgb(ObjectColoursFor(1, true, true, false).back), rgb(kGreyD8));
    EXPECT_EQ(rgb(ObjectColoursFor(0, false, false, false).back), rgb(kGreyC0));
    // The contents area blends the text colour into the palette colour on the light grey.
    ArrangeObjects().options.more_colorful = false;
    const ObjectColours area = ObjectColoursFor(1, false, true, true);
    EXPECT_EQ(rgb(area.back), rgb(kGreyD8));
    // The palette entry's blue is 0x4000, and a quarter of it, 0x1000, is left in the contents
    // colour.
    EXPECT_EQ(area.fore.blue, 0x4000 / 4);
}

TEST_F(ObjectDrawTest, AliasLabelsNameTheOriginalOrTheOrphan) {
    const int32_t original = add(1, kStart, kBar, " Bass");
    // The alias has a name of its own, but its label is taken from the original for as long as
    // that exists.
    const int32_t alias = add(2, kStart + kBar, kBar, " \xA0");
    song::MakeSequenceAlias(alias, original, false);
    EXPECT_EQ(ObjectLabel(launch_of(alias)), " Bass");
    const std::string description = AliasDescription(alias);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix and leaves the rest of the description open.
    EXPECT_EQ(description.rfind("-> Bass, Track 1, Bar 1", 0), 0u) << description;
    EXPECT_EQ(AliasDescription(original), "");
    // A muted alias keeps its own mark in front of the original's name.
    S(launch_of(alias) + 4)[0] |= 1;
    EXPECT_EQ(ObjectLabel(launch_of(alias)), "*Bass");
    S(launch_of(alias) + 4)[0] &= ~1;

    // The alias itself stays in the song. Its launch is still found by number, and only the
    // reference to the original is broken.
    song::DeleteSequence(original);
    EXPECT_EQ(ObjectLabel(launch_of(alias)), kOrphanAliasLabel);
    EXPECT_EQ(AliasDescription(alias), "*Orphan Alias!");
}

TEST_F(ObjectDrawTest, NamesAreReadInsideTheirFieldWithoutATerminator) {
    const int32_t n = add(1, kStart, kBar, " x");
    Addr h = song::SequenceByNumber(n);
    // Fills the name field to its last byte, so no terminator is left. A reader that looked for
    // one would run on into the 'X' behind the field and return a label that is too long.
    std::memset(S(h + song::seq::kName), 'N', song::seq::kNameSize);
    S(h + song::seq::kName + song::seq::kNameSize)[0] = 'X'; // the next field's byte
    const std::string label = ObjectLabel(launch_of(n));
    EXPECT_EQ(label.size(), size_t(song::seq::kNameSize));
    EXPECT_EQ(label.find('X'), std::string::npos);
    draw_row(1, 20, 18); // draws without reading past the field
}

TEST_F(ObjectDrawTest, LoopRepeatsReachExactlyToTheNextObject) {
    const int32_t looped = add(1, kStart, kBar, " Loop");
    add(1, kStart + 3 * kBar, kBar, " Next", 80);
    // Bit 1 of launch byte 5 turns the loop on. The object covers x 10 to 130 and the next one
    // starts at 370, so two repeats fit, with a dividing line at 250.
    S(launch_of(looped) + 5)[0] |= 0x02;
    song::UpdateLaunchLengths(root);
    draw_row(1, 20, 18);
    const int32_t next_x = x_of(kStart + 3 * kBar);
    const uint32_t repeat = rgb(kGreyC0);
    EXPECT_EQ(px(x_of(kStart + kBar) + 40, 36), repeat);
    EXPECT_EQ(px(next_x - 5, 36), repeat);
    EXPECT_EQ(px(next_x + 5, 35), rgb(colour(80))) << "the repeats stop at the next object";
    EXPECT_EQ(px(x_of(kStart + 2 * kBar), 35), rgb(kGrey60)) << "a line at every object length";

    // Without a next object, a loop runs to the visible edge; without the loop bit, no repeats.
    const int32_t alone = add(3, kStart, kBar, " Alone");
    S(launch_of(alone) + 5)[0] |= 0x02;
    song::UpdateLaunchLengths(root);
    draw_row(3, 60, 18);
    EXPECT_EQ(px(kWidth - 3, 76), repeat);
    add(4, kStart, kBar, " Plain");
    // The same spot one bar after the start, but without the loop bit: the row stays white there.
    draw_row(4, 90, 18);
    EXPECT_EQ(px(x_of(kStart + kBar) + 40, 100), kWhite);
}

TEST_F(ObjectDrawTest, OverlapsAreDrawnOverFromTheNextObjectsStart) {
    add(1, kStart, 3 * kBar, " Long");
    const int32_t next = add(1, kStart + kBar, kBar / 4, " Short", 80);
    (void)next;
    // Draw the first object only, so its overlapping part is not covered by the second.
    ObjectDrawContext ctx;
    // These steps stand in for the row drawing, which draw_row would otherwise go through: the
    // context tells where the next object starts, and the port's cell carries the width and height
    // of the box.
    ctx.view = view;
    ctx.next_start = kStart + kBar;
    Addr first = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, root));
    // Steps over units that are not sequence launches (status 0x20) and over the launch of the
    // second object. The walk relies on the long object's launch being in the list.
    while (song::UnitStatus(first) != 0x20 || mizar::platform::le16(S(first + 12)) == uint16_t(next))
        first = song::NextEvent(first);
    const ObjectSpan s = ArrangeObjectSpan(view, first);
    mizar::view::Port().cell_width = int16_t(s.width);
    mizar::view::Port().cell_height = 18;
    DrawArrangeObjects(first, s.x, 20, ctx);
    const uint32_t fill = rgb(colour());
    // The long object spans x 10 to 370 and the next starts at 130. The fill is expected at 110,
    // and must be gone at 190 and 310, even though the short object itself was never drawn and
    // ends at 160.
    EXPECT_EQ(px(x_of(kStart + kBar) - 20, 30), fill);
    EXPECT_NE(px(x_of(kStart + kBar) + 60, 30), fill) << "the two overlapping bars are drawn over";
    EXPECT_NE(px(x_of(kStart + 2 * kBar) + 60, 30), fill);
}

TEST_F(ObjectDrawTest, SoloFramesUnmutedObjectsInYellow) {
    add(1, kStart, kBar, " Solo");
    // This byte of the song turns solo on. The launch is not muted, so it is framed at its left
    // edge, x 10.
    S(song::CurrentSong()->base + 236)[0] = 1;
    draw_row(1, 20, 18);
    EXPECT_EQ(px(10, 25), rgb(kSoloYellow));
}

TEST_F(ObjectDrawTest, ContentsShowNotesByPitchAndStopAtTheBoxEdge) {
    const int32_t n = add(1, kStart, kBar, " Notes");
    add_note(n, kStart, 84);            // the top of the box
    add_note(n, kStart + kBar * 2, 60); // beyond the box
    // DrawObjectContents takes its box from the port's cell, here x 10 to 70 and y 100 to 116. The
    // second note would land at x 250, inside the region counted as empty below, so drawing past
    // the box would be noticed.
    mizar::view::Port().cell_width = 60;
    mizar::view::Port().cell_height = 16;
    mizar::app::SetForeColorRGB(ColorRecord{0, 0, 0});
    DrawObjectContents(10, 100, song::EventsOfObject(song::kTableSequences, n), 0, 0, view);
    ASSERT_EQ(x_of(kStart), 10);
    EXPECT_GT(count(10, 100, 8, 4, kBlack), 0);
    EXPECT_EQ(count(70, 90, 200, 40, kBlack), 0);

    // Controllers are bars from the bottom, value x height / 127 high.
    const int32_t c = add(2, kStart, kBar, " Controls");
    for (const auto& [step, value] : {std::pair{1, 127}, std::pair{2, 64}}) {
        // A controller event needs a single unit: position and status 0xB0, then the value in byte
        // 4 and the controller number in byte 5. The count of 1 passed to the insertion has to
        // agree with these 6 bytes.
        uint8_t unit[6];
        const int32_t p = kStart + step * kBar / 4;
        mizar::platform::put_le32(unit, uint32_t(p) | 0xB0);
        unit[4] = uint8_t(value), unit[5] = 7;
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, c, p, unit, 1, 0), 0u);
    }
    mizar::app::EraseBox(0, 0, kWidth, kHeight);
    mizar::view::Port().cell_width = 200, mizar::view::Port().cell_height = 40;
    DrawObjectContents(10, 150, song::EventsOfObject(song::kTableSequences, c), 0, 0, view);
    const int32_t full_x = x_of(kStart + kBar / 4), half_x = x_of(kStart + kBar / 2);
    EXPECT_EQ(count(full_x, 150, 1, 40, kBlack), 40);
    // Value 64 gives 64 * 40 / 127 = 20 pixels in integer arithmetic. The bar stands on the bottom
    // of the box, so the column's top pixel at y 150 stays white.
    EXPECT_EQ(count(half_x, 150, 1, 40, kBlack), 64 * 40 / 127);
    EXPECT_EQ(px(half_x, 150), kWhite);
}

// Collects the object states in one picture for a person to look at: alias, orphan, loop, mutes,
// selection, contents and audio region. The assertions cover only the saving of the file and the
// orphan's label.
TEST_F(ObjectDrawTest, ArrangeObjectsPictureForInspection) {
    mizar::view::Port().cell_height = 18;
    const int32_t original = add(1, kStart, kBar, " Bass", 40);
    const int32_t alias = add(2, kStart, kBar, " \xA0", 72);
    song::MakeSequenceAlias(alias, original, false);
    const int32_t orphan_source = add(3, kStart + 2 * kBar, kBar, " Gone", 24);
    const int32_t orphan = add(3, kStart, kBar, " \xA0", 24);
    song::MakeSequenceAlias(orphan, orphan_source, false);
    const int32_t loop = add(4, kStart, kBar / 2, " Loop", 88);
    add(4, kStart + 2 * kBar, kBar, " Stop", 104);
    S(launch_of(loop) + 5)[0] |= 0x02;
    const int32_t muted = add(5, kStart, kBar, " Muted", 56);
    S(launch_of(muted) + 4)[0] |= 1;
    add(6, kStart, kBar, " On muted track", 8);
    S(song::FolderTrackRecordOf(root, 6) + song::trk::kFlags3)[0] |= 1;
    const int32_t selected = add(7, kStart, 2 * kBar, " Overlap", 120);
    S(launch_of(selected) + 5)[0] |= 0x80;
    add(7, kStart + kBar, kBar, " Over", 16);
    const int32_t drums = add(8, kStart, kBar, " @Drums", 64);
    for (int i = 0; i < 8; ++i)
        add_note(drums, kStart + i * kBar / 8, uint8_t(48 + 4 * i));
    const int32_t tall = add(9, kStart, 2 * kBar, " Tall", 32);
    for (int i = 0; i < 16; ++i)
        add_note(tall, kStart + i * kBar / 8, uint8_t(40 + 3 * (i % 8)));
    // Deleted last, so no later sequence takes the original's number.
    song::DeleteSequence(orphan_source);
    song::UpdateLaunchLengths(root);
    add_region(10, kStart + kBar / 2, 100);
    // Rows are 22 pixels apart and 18 high, which leaves a gap of 4. The ninth row starts at 180
    // and is 48 high, the tenth at 232.
    for (int t = 1; t <= 8; ++t)
        draw_row(t, 4 + (t - 1) * 22, 18);
    draw_row(9, 4 + 8 * 22, 48);
    draw_row(10, 4 + 8 * 22 + 52, 40);
    const std::string folder_out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(folder_out);
    const std::string path = folder_out + "arrange_objects.png";
    ASSERT_TRUE(surface->SavePng(path));
    std::printf("picture: %s\n", path.c_str());
    EXPECT_EQ(ObjectLabel(launch_of(orphan)), kOrphanAliasLabel);
}

TEST_F(ObjectDrawTest, RegionLaunchesShowTheirNameMarkAndWaveformArea) {
    // The launch on track 2 is added first, so the address kept in first is looked up after the
    // last insertion.
    add_region(2, kStart, kColourIndex);
    Addr first = add_region(1, kStart, kColourIndex);
    ASSERT_NE(first, 0u);
    // The label is the file name without its extension, with a blank in front where the mute mark
    // goes, just as for sequences.
    EXPECT_EQ(ObjectLabel(first), " Take");
    EXPECT_EQ(ObjectColourIndexOf(first), kColourIndex);
    S(first + 4)[0] |= 1;
    EXPECT_EQ(ObjectLabel(first), "*Take");
    S(first + 4)[0] &= ~1;

    mizar::app::SetForeColorRGB(ColorRecord{0, 0, 0});
    draw_row(1, 20, 40);
    draw_row(2, 100, 10);
    const uint32_t fill = rgb(colour());
    EXPECT_GT(count(11, 21, 100, 38, fill), 0);
    // The tall row draws the waveform area below the name bar: its zero line in the contents'
    // text colour on the contents' background.
    const ObjectColours area = ObjectColoursFor(kColourIndex, false, false, true);
    // With no overview stored for the file, the area holds only the zero line. It runs across the
    // 100 counted columns, and more than 50 pixels of it are asked for.
    EXPECT_GT(count(12, 21 + 20, 100, 18, rgb(area.fore)), 50);
    EXPECT_GT(count(11, 101, 100, 8, fill), 0) << "a low row only fills its box";
}

TEST_F(ObjectDrawTest, RegionLaunchesDrawTheirFilesOverview) {
    namespace files = mizar::audio::files;
    // A static local is initialised once per process, so the handle manager is not set up again if
    // the test is repeated in the same run.
    static const bool handles_ready = (mizar::app::HandleManagerInit(), true);
    (void)handles_ready;
    Addr first = add_region(1, kStart, kColourIndex);
    ASSERT_NE(first, 0u);
    uint8_t* region = files::AudioRegionOfEvent(S(first));
    ASSERT_NE(region, nullptr);
    mizar::platform::put_le32(region + files::arg::kStart, 0);
    // 256 * 40 gives 40 overview pairs, the number filled in below. The overview is sized from the
    // same length, so the two must change together.
    mizar::platform::put_le32(region + files::arg::kLength, 256 * 40);
    mizar::app::SetForeColorRGB(ColorRecord{0, 0, 0});
    const ObjectColours area = ObjectColoursFor(kColourIndex, false, false, true);
    draw_row(1, 20, 60);
    const int zero_line = count(12, 21 + 20, 100, 38, rgb(area.fore));
    // Loud pairs give every column of the area a tall line around the zero line.
    mizar::app::Handle h = mizar::app::HandleAllocClear(uint32_t(files::OverviewByteSize(256 * 40)));
    for (int p = 0; p < 40; ++p) {
        // The pairs follow an 8-byte head, the low peak first and the high peak second. Pair 0 is
        // at bytes 8 and 9, pair 39 at bytes 86 and 87; -100 is stored as the byte 156.
        mizar::app::HandleData(h)[8 + 2 * p] = uint8_t(int8_t(-100));
        mizar::app::HandleData(h)[9 + 2 * p] = 100;
    }
    uint8_t* entry = files::AudioFileById(mizar::platform::le16(S(first) + 12));
    files::OverviewSetEntry(entry, h);
    draw_row(1, 20, 60);
    // The zero line alone was counted before. Across 100 columns the waveform has to add more than
    // 10 pixels each on average, 1000 in all.
    EXPECT_GT(count(12, 21 + 20, 100, 38, rgb(area.fore)), zero_line + 100 * 10);
    // The table is shared outside the fixture, so the entry is removed before another test can
    // draw from it.
    files::OverviewTableClear();
}

TEST_F(ObjectDrawTest, ReservedLaunchesShowTheirTextWhenTheRowHasRoom) {
    add(1, kStart, kBar, " x");
    Addr l = song::FindLaunchOnTrack(song::EventsOfObject(song::kTableSequences, root), -1);
    // Replaces only the status, the lowest byte of the first word, so the launch keeps its
    // position and track but is no longer read as a sequence launch.
    S(l)[0] = 0x28;
    EXPECT_EQ(ObjectLabel(l), kReservedLabel);
    draw_row(1, 20, 30);
    EXPECT_GT(count(10, 20, 120, 30, rgb(kGrey30)), 0) << "the text";
    draw_row(1, 60, 8);
    EXPECT_EQ(count(10, 60, 120, 8, rgb(kGrey30)), 0) << "too low for the text";
    EXPECT_GT(count(10, 60, 120, 8, rgb(kGreyA0)), 0);
}

TEST_F(ObjectDrawTest, DrawModesPickSelectedOrUnselectedObjectsAndEraseTheRest) {
    const int32_t a = add(1, kStart, kBar, " ", 40);
    add(1, kStart + kBar, kBar, " ", 80);
    S(launch_of(a) + 5)[0] |= 0x80;
    // Paints the row green, a colour no object here uses, so a place the drawing left alone
    // differs from one it erased. The back colour returns to white before drawing, because erasing
    // uses it.
    mizar::app::SetBackColorRGB(ColorRecord{0, 0xFF00, 0});
    mizar::app::EraseBox(0, 0, kWidth, 60);
    mizar::app::SetBackColorRGB(ColorRecord{0xFFFF, 0xFFFF, 0xFFFF});
    view.draw_mode = 0x10 | 0x02; // the unselected ones, then erase right of the last
    draw_row(1, 20, 18);
    EXPECT_EQ(px(40, 34), 0x00FF00u) << "the selected object is left alone";
    EXPECT_EQ(px(x_of(kStart + kBar) + 40, 34), rgb(colour(80)));
    EXPECT_EQ(px(x_of(kStart + 2 * kBar) + 40, 34), kWhite) << "erased right of the last object";
    // Draws only selected objects. The first one, left green by the previous mode, must now be
    // painted over.
    view.draw_mode = 0x08;
    draw_row(1, 20, 18);
    EXPECT_NE(px(40, 34), 0x00FF00u);

    // Selected only, exactly: an unselected loop shows just its repeats.
    const int32_t loop = add(2, kStart, kBar, " ", 80);
    // Bit 1 is the loop and bit 7 of the same byte is the selection. The loop stays unselected,
    // and the mode is still 0x08.
    S(launch_of(loop) + 5)[0] |= 0x02;
    song::UpdateLaunchLengths(root);
    mizar::app::EraseBox(0, 40, kWidth, 20);
    draw_row(2, 40, 18);
    EXPECT_EQ(px(40, 54), kWhite) << "the unselected object itself is not drawn";
    EXPECT_EQ(px(x_of(kStart + kBar) + 40, 56), rgb(kGreyC0)) << "its repeats are";
    view.draw_mode = 0x10;
    mizar::app::EraseBox(0, 40, kWidth, 20);
    draw_row(2, 40, 18);
    EXPECT_EQ(px(40, 54), rgb(colour(80)));
}

TEST_F(ObjectDrawTest, AnAutomationLaneTakesItsHeightFromTheRow) {
    add(1, kStart, kBar, " ");
    // The callback answers the height the lane wants. With 10 of 30 pixels taken, the objects keep
    // y 20 to 40 and the lane has 40 to 50, where y 45 is checked.
    ArrangeObjects().options.automation_lane = [](int32_t, int, int32_t, int32_t) { return 10; };
    draw_row(1, 20, 30);
    EXPECT_EQ(px(40, 25), rgb(colour()));
    EXPECT_EQ(px(40, 45), kWhite) << "the lane's part of the row";
    // A lane of 40 pixels is higher than the row of 30, so no height is left and the row answers 0
    // as its right edge.
    ArrangeObjects().options.automation_lane = [](int32_t, int, int32_t, int32_t) { return 40; };
    EXPECT_EQ(draw_row(1, 100, 30), 0) << "nothing left for objects";
    EXPECT_EQ(px(40, 105), kWhite);
}

TEST_F(ObjectDrawTest, RecordingPreviewFramesTheTakeToItsLastEvent) {
    const int32_t n = add(1, kStart, kBar, " Take");
    add_note(n, kStart + kBar / 2, 60);
    mizar::app::SetForeColorRGB(ColorRecord{0, 0, 0});
    DrawRecordingPreview(view, RecordingPreview{n, 100, 20, kStart});
    // The last event is half a bar in, at x 70, so the frame ends at 76 although the sequence is a
    // full bar long. The left edge lies one pixel before the start, at 9.
    const int32_t right = x_of(kStart + kBar / 2) + 6;
    EXPECT_EQ(px(x_of(kStart) - 1, 110), kBlack) << "the frame's left edge";
    EXPECT_EQ(px(right, 110), kBlack) << "6 pixels past the last event";
    EXPECT_EQ(px(right + 3, 110), kWhite);
}

// Objects wholly outside the clip (the port's, or the window's own) are passed over: inside the
// clip the row looks as it does drawn whole, a loop left of the clip still shows its repeats
// there, and the row answers the same right edge.
TEST_F(ObjectDrawTest, ObjectsOutsideTheClipArePassedOverWithTheSamePixelsInside) {
    add(1, kStart, kBar, " Alpha");
    const int32_t looped = add(1, kStart + kBar, kBar, " Loop");
    S(launch_of(looped) + 5)[0] |= 0x02;
    add(1, kStart + 5 * kBar / 2, kBar / 2, " Gamma");
    ArrangeObjects().objects_drawn = 0;
    // This unclipped row at y 20 is the reference for both the pixels and the right edge of the
    // clipped rows.
    const int32_t whole_right = draw_row(1, 20, 18);
    EXPECT_EQ(ArrangeObjects().objects_drawn, 3);
    // Alpha ends at 120, the loop's box at 240 with its repeats up to Gamma at 300.
    constexpr int32_t kLeft = 250, kRight = 330;
    // Inside the clip's columns each pixel must equal the one at the same offset in the reference
    // row; outside them the row must still be white. A fatal failure leaves only this lambda.
    const auto check = [&](int32_t y, const char* what) {
        for (int32_t yy = y; yy < y + 18; ++yy)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t want = x >= kLeft && x < kRight ? px(x, yy - y + 20) : kWhite;
                ASSERT_EQ(px(x, yy), want) << what << " at " << x << ", " << yy;
            }
    };
    struct Clip {
        const char* what;
        bool extra;
    };
    int32_t y = 60;
    for (const Clip c : {Clip{"port clip", false}, Clip{"window clip", true}}) {
        mizar::view::PortResetClip();
        if (c.extra) {
            mizar::view::PortLayer().has_extra_clip = true;
            // The two clips are given differently: the record takes the right and bottom edges,
            // while PortClipToRect takes a width and a height. Both describe x 250 to 330.
            mizar::view::PortLayer().extra_clip = mizar::view::RectRecord{kLeft, 0, kRight, kHeight};
            mizar::view::PortApplyClip();
        } else {
            mizar::view::PortClipToRect(kLeft, 0, kRight - kLeft, kHeight);
        }
        ArrangeObjects().objects_drawn = 0;
        EXPECT_EQ(draw_row(1, y, 18), whole_right) << c.what;
        // The loop's own box ends where the clip begins, but its repeats reach into it, so the
        // loop still counts along with the last object.
        EXPECT_EQ(ArrangeObjects().objects_drawn, 2) << c.what; // Alpha passed over
        check(y, c.what);
        // A row below the clip draws nothing and still answers its right edge.
        mizar::view::PortClipToRect(0, 0, kWidth, y + 18);
        ArrangeObjects().objects_drawn = 0;
        EXPECT_EQ(draw_row(1, y + 40, 18), whole_right) << c.what;
        EXPECT_EQ(ArrangeObjects().objects_drawn, 0) << c.what;
        EXPECT_EQ(count(0, y + 40, kWidth, 18, kWhite), kWidth * 18) << c.what;
        // Switched off before the next round, since resetting the port's clip is a separate step
        // from clearing the window's own clip.
        mizar::view::PortLayer().has_extra_clip = false;
        y += 80;
    }
    mizar::view::PortResetClip();
}

// With hyper draw on, a tall object shows the chosen kind below its name instead of its events: a
// controller as a line through its nodes, flat after the last; note velocities as lines as long as
// the notes at their velocity's height.
TEST_F(ObjectDrawTest, HyperDrawShowsTheChosenKindBelowTheName) {
    constexpr uint32_t kVolumeLine = 0x8020C0, kKindLine = 0x404040;
    const int32_t n = add(1, kStart, 2 * kBar, " Line");
    // Two nodes and a generated event between them (bit 7 of its value): the line ramps through it.
    for (const auto& [at, value] :
         {std::pair{kStart, 0}, std::pair{kStart + kBar / 2, 0x80 | 64}, std::pair{kStart + kBar, 127}}) {
        uint8_t unit[6];
        mizar::platform::put_le32(unit, uint32_t(at) | 0xB0);
        // Byte 4 carries the value in its low seven bits, so 0x80 | 64 is a generated event of
        // value 64. It lies halfway in time and in value between 0 and 127.
        unit[4] = uint8_t(value), unit[5] = 7;
        ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, at, unit, 1, 0), 0u);
    }
    song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, n));
    const int32_t x0 = x_of(kStart), x1 = x_of(kStart + kBar), right = x_of(kStart + 2 * kBar);
    // The lowest pixel of a colour in a column of the row.
    const auto lowest = [&](int32_t x, uint32_t colour, int32_t top = 20) {
        for (int32_t y = top + 59; y >= top; --y)
            if (px(x, y) == colour) return y;
        return -1;
    };
    draw_row(1, 20, 60);
    EXPECT_EQ(count(x0, 20, right - x0, 60, kVolumeLine), 0) << "off: the events as contents";
    // Byte 3 of the sequence's hyper draw field picks the kind: a controller number such as 7, or
    // kHyperVelocity. While it is unset, the events are drawn as plain contents.
    S(song::SequenceByNumber(n) + kSequenceHyperDraw)[3] = 7;
    draw_row(1, 20, 60);
    const int32_t rising = lowest(x0 + 30, kVolumeLine), mid = lowest((x0 + x1) / 2, kVolumeLine);
    const int32_t flat = lowest(right - 20, kVolumeLine);
    EXPECT_GT(rising, mid);
    EXPECT_GT(mid, flat);
    EXPECT_GT(flat, 20) << "below the name bar";
    EXPECT_EQ(lowest(right - 8, kVolumeLine), flat);
    EXPECT_GT(count(x1 - 2, flat - 2, 5, 5, kBlack), 0) << "the node's handle";

    const int32_t v = add(2, kStart, 2 * kBar, " Notes");
    add_note(v, kStart + kBar / 2, 60);
    S(song::SequenceByNumber(v) + kSequenceHyperDraw)[3] = kHyperVelocity;
    draw_row(2, 100, 60);
    const int32_t at = lowest(x_of(kStart + kBar / 2) + 5, kKindLine, 100);
    EXPECT_GT(at, 100 + 60 / 3) << "below the name bar";
    EXPECT_LT(at, 100 + 60 - 12) << "velocity 100 well above the bottom";
    // The note starts at x 70 and lasts 15 pixels. The line is therefore still there at 83, at the
    // same height, and gone at 95.
    EXPECT_EQ(lowest(x_of(kStart + kBar / 2 + 480 * 256) - 2, kKindLine, 100), at) << "as long as the note";
    EXPECT_EQ(lowest(x_of(kStart + kBar / 2 + 480 * 256) + 10, kKindLine, 100), -1) << "and no longer";
}
