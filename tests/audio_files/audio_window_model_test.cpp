// What the audio window shows and does over the pool: list sizes, display names, the size and
// time texts, type-ahead and the adjacent-row keys, Add Region, region sorting and clamping, and
// border drags copied to the partner with their undo.
#include "audio/files/audio_window_model.h"

#include "pool_fixture.h"

namespace pooltest {
namespace {

using mizar::platform::le32;
using mizar::platform::put_le32;

class AudioWindowModel : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        // The undo record is shared state that names a file by id. One left over from another test
        // would point into a pool that no longer exists.
        AudioWindowUndoState() = AudioWindowUndoRecord{};
    }
    // Makes an entry without a file on disk: it is marked online by hand, and the file's length
    // and that of each region are set to the same number of frames. Ids stay good across the
    // resort, so tests can add several files and keep the ids.
    int32_t File(const std::string& name, int32_t regions = 1, int32_t frames = 44100) {
        const int32_t id = AddEntry(name, regions);
        uint8_t* e = AudioFileById(id);
        e[afe::kOnline] = 1;
        put_le32(e + afe::kFrames, uint32_t(frames));
        for (int32_t i = 0; i < regions; ++i)
            put_le32(RegionAt(e, i) + arg::kLength, uint32_t(frames));
        AudioPoolResort();
        return id;
    }
    // Gives the names in the order of the window's rows, leaving out the region rows, whose region
    // index is 0 or more. The signed cast matters: the mark -2 is stored as 254 and would pass for
    // selected if read unsigned.
    std::vector<std::string> Selected() {
        std::vector<std::string> names;
        for (const AudioWindowRow& r : AudioWindowRows(m))
            if (r.region < 0 && int8_t(AudioFileById(r.id)[afe::kSelection]) >= 1)
                names.push_back(AudioEntryName(AudioFileById(r.id)));
        return names;
    }
    AudioLayoutMetrics m;
};

TEST_F(AudioWindowModel, ListSizesFollowRowsFontsAndZoom) {
    EXPECT_EQ(AudioListHeight(m), 20) << "an empty pool";
    File("a.wav");
    const int32_t b = File("b.wav", 2);
    File("c.wav");
    AudioFileById(b)[afe::kFlags] |= afe::kFlagUnfolded;
    // 2 region rows of 30, 3 file rows of 15, 2 for the unfolded file, 4.
    EXPECT_EQ(AudioListHeight(m), 111);
    EXPECT_EQ(AudioListWidth(3), 840);
    // The single file row of a, 15 high, lies above b.
    EXPECT_EQ(AudioRowY(m, b), 15);
    // A marked file has no row even when unfolded.
    AudioFileById(b)[afe::kSelection] = uint8_t(-2);
    // With b go its own row, its two region rows and the 2 for being unfolded: two file rows of 15
    // and the fixed 4 make 34.
    EXPECT_EQ(AudioListHeight(m), 34);
}

TEST_F(AudioWindowModel, DisplayNamesReadOnlyInsideTheName) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // The extension is cut whatever its case and length, and the two split extensions turn into a
    // side mark. The last two names end before a full three-letter extension could be compared,
    // and "y." has nothing at all behind the dot.
    const Case cases[] = {{"Guitar.war", " Guitar(R) "},
                          {"Guitar.wal", " Guitar(L) "},
                          {"Drums.wav", " Drums "},
                          {"Drums.WAV", " Drums "},
                          {"Noext", " Noext "},
                          {"x.w", " x "},
                          {"y.", " y "}};
    for (const Case& c : cases) {
        std::vector<uint8_t> e(afe::kInitSize, 0);
        AudioFileEntryInit(e.data(), mizar::app::FileSpec{0, "/", c.name}, kTypeWave);
        EXPECT_EQ(AudioFileDisplayName(e.data(), true), c.shown) << c.name;
    }
}

TEST_F(AudioWindowModel, SizeAndTimeTexts) {
    struct Case {
        int64_t bytes;
        int32_t width;
        const char* text;
    };
    // Values are cut, not rounded: 11429478 bytes are just under 10.9 MB and show as 10,8. Below
    // 1048576 bytes the text stays in K, so 1030000 gives 1005 with a dot for the thousands, while
    // MB has a comma for the decimals and no grouping. A width pads on the left and counts the
    // unit: "   2 K" is 6 characters.
    const Case cases[] = {{11429478, 0, "10,8 MB"},
                          {1030000, 0, "1.005 K"},
                          {2048, 6, "   2 K"},
                          {1048576, 0, "1,0 MB"},
                          {512000, 8, "   500 K"},
                          {-2048, 0, "-2 K"},
                          {INT64_C(1) << 40, 0, "1048576,0 MB"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatMemorySize(c.bytes, c.width), c.text) << c.bytes;
    EXPECT_EQ(FormatHmsMs(44100 * 3723 + 22050, 44100), "1:02:03:500");
    EXPECT_EQ(FormatHmsMs(-441, 44100), "-0:00:00:010");
    // Without an entry there is no file length to fit into the strip, and the scale comes out as 1
    // rather than 0.
    EXPECT_EQ(StripSamplesPerPixel(AudioListWidth(0), nullptr), 1);
}

TEST_F(AudioWindowModel, TypeAheadAndTabWalkTheInitials) {
    for (const char* n : {"Bass", "Drums", "Drums2", "Echo"})
        File(n);
    // Key 9 is Tab. The letter goes to the first file with that initial, Tab to the next file in
    // the list whatever its initial, and from Echo, the last, round to Bass.
    const std::vector<std::pair<int, std::string>> keys = {
        {'D', "Drums"}, {9, "Drums2"}, {9, "Echo"}, {9, "Bass"}};
    for (const auto& [key, name] : keys) {
        EXPECT_EQ(AudioTypeAhead(key, 0), 1);
        // Comparing with a list of exactly one name also shows that each key clears the selection
        // of the one before.
        EXPECT_EQ(Selected(), std::vector<std::string>{name}) << char(key);
    }
    EXPECT_EQ(AudioTypeAhead('D', 8), 0) << "keys with modifiers are the window's";
    EXPECT_EQ(AudioTypeAhead('1', 0), 0);
}

TEST_F(AudioWindowModel, ALetterWithoutFilesTakesTheLastOfTheNearestLowerLetter) {
    File("Bass");
    File("Echo");
    EXPECT_EQ(AudioTypeAhead('F', 0), 1);
    EXPECT_EQ(Selected(), std::vector<std::string>{"Echo"});
    // No file has an initial at or below A, so there is no lower letter to fall back to and the
    // first file of the list is taken.
    EXPECT_EQ(AudioTypeAhead('A', 0), 1);
    EXPECT_EQ(Selected(), std::vector<std::string>{"Bass"});
}

TEST_F(AudioWindowModel, AdjacentRowsAndAddRegion) {
    File("a.wav");
    const int32_t b = File("b.wav", 2);
    // Unfolding b gives four rows: 0 for a, 1 for b, 2 and 3 for its regions. The results below
    // are these row numbers.
    AudioFileById(b)[afe::kFlags] |= afe::kFlagUnfolded;
    // Next with nothing selected: the last row (region 1 of b).
    EXPECT_EQ(AudioSelectAdjacentRow(1, m), 3);
    EXPECT_EQ(RegionAt(AudioFileById(b), 1)[arg::kState], 1);
    // Argument 0 goes one row up, 1 goes down. The selection moves instead of growing, so the
    // region left behind is switched off.
    EXPECT_EQ(AudioSelectAdjacentRow(0, m), 2);
    EXPECT_EQ(RegionAt(AudioFileById(b), 1)[arg::kState], 0);
    EXPECT_EQ(RegionAt(AudioFileById(b), 0)[arg::kState], 1);
    // Add Region copies the selected region and selects the copy alone.
    put_le32(RegionAt(AudioFileById(b), 0) + arg::kStart, 100);
    const int32_t added = AudioAddRegionCommand();
    ASSERT_EQ(added, 2);
    uint8_t* e = AudioFileById(b);
    // The start of 100 was written into region 0 alone, so finding it here shows which region was
    // copied. The copy is added behind the existing two, hence index 2.
    EXPECT_EQ(le32(RegionAt(e, 2) + arg::kStart), 100u);
    EXPECT_EQ(RegionAt(e, 2)[arg::kState], 1);
    EXPECT_EQ(RegionAt(e, 0)[arg::kState], 0);
    AudioDeselectAll();
    EXPECT_EQ(AudioAddRegionCommand(), -1) << "nothing selected";
}

TEST_F(AudioWindowModel, RegionsSortByNameAndClampToTheFile) {
    const int32_t id = File("s.wav", 3);
    uint8_t* e = AudioFileById(id);
    const char* names[] = {" b", " A", " c"};
    for (int32_t i = 0; i < 3; ++i) {
        uint8_t* r = RegionAt(e, i);
        std::memset(r + arg::kNameField, 0, arg::kNameFieldSize);
        // Name fields begin with a space, which AudioRegionName leaves out of its result.
        std::memcpy(r + arg::kNameField, names[i], 2);
    }
    AudioRegionsSort(e, 2);
    EXPECT_EQ(AudioRegionName(RegionAt(e, 0)), "A");
    EXPECT_EQ(AudioRegionName(RegionAt(e, 1)), "b");
    EXPECT_EQ(AudioRegionName(RegionAt(e, 2)), "c");
    AudioRegionsSort(e, 5);
    EXPECT_EQ(AudioRegionName(RegionAt(e, 0)), "b") << "the saved numbers bring the old order back";
    uint8_t* r = RegionAt(e, 0);
    put_le32(r + arg::kStart, 900);
    put_le32(r + arg::kLength, 1000);
    // From 900 there are 600 frames left in a file of 1500, so the start is kept and the length is
    // cut.
    EXPECT_EQ(AudioRegionClampToFile(r, 1500), 1);
    EXPECT_EQ(le32(r + arg::kLength), 600u);
    put_le32(r + arg::kStart, 1600);
    // A start beyond the end leaves nothing to cut down to, so the region becomes the whole file
    // instead of an empty one. The result tells whether something had to change, which is why one
    // more call gives 0.
    EXPECT_EQ(AudioRegionClampToFile(r, 1500), 1);
    EXPECT_EQ(le32(r + arg::kStart), 0u);
    EXPECT_EQ(le32(r + arg::kLength), 1500u);
    EXPECT_EQ(AudioRegionClampToFile(r, 1500), 0);
}

TEST_F(AudioWindowModel, BorderDragsReachThePartnerStopAtTheAnchorAndUndoBothWays) {
    const int32_t l = File("Gtr.wal", 1, 100000), r = File("Gtr.war", 1, 100000);
    // The link has to be written on both sides, each holding the other's id plus 4.
    put_le32(AudioFileById(l) + afe::kPartner, uint32_t(r + 4));
    put_le32(AudioFileById(r) + afe::kPartner, uint32_t(l + 4));
    // Start, length and anchor, the anchor counted from the start: it lies at 5000 in the file,
    // and the region ends at 51000.
    const RegionSpan origin{1000, 50000, 4000};
    AudioRegionSetSpan(l, 0, origin);
    const int64_t p = 256;
    // Works out a new span from the one at the start of the drag and touches no region; the result
    // takes effect, for the partner too, when it is set below. 5 pixels of 256 samples move the
    // start from 1000 to 2280.
    const RegionSpan moved = RegionDragStep(StripDrag::kLeft, origin, origin, 5, p, false, 100000);
    EXPECT_EQ(moved.start, 1000 + 5 * p);
    EXPECT_EQ(moved.start + moved.length, 51000) << "the end stays";
    AudioRegionSetSpan(l, 0, moved);
    EXPECT_EQ(AudioRegionSpan(r, 0), moved) << "the partner's region follows";
    // With Ctrl the left border stops at the anchor's place.
    const RegionSpan stopped = RegionDragStep(StripDrag::kLeft, origin, origin, 100, p, true, 100000);
    // 100 pixels would carry the border 25600 samples, to 26600. It is held at 1000 + 4000, where
    // the distance to the anchor is 0.
    EXPECT_EQ(stopped.start, 5000);
    EXPECT_EQ(stopped.anchor, 0);
    // Moving with Ctrl past the anchor starts the region on it.
    const RegionSpan past = RegionDragStep(StripDrag::kMove, origin, origin, 200, p, true, 100000);
    EXPECT_EQ(past.start, 5000);
    EXPECT_EQ(past.anchor, 0);
    // The right border never leaves the file; the anchor never leaves the region.
    EXPECT_EQ(RegionDragStep(StripDrag::kRight, origin, origin, 10000, p, false, 100000).length, 99000);
    // 100 pixels to the left would put the anchor at 4000 - 25600, in front of the region, so it
    // stops at 0.
    EXPECT_EQ(RegionDragStep(StripDrag::kAnchor, origin, origin, -100, p, false, 100000).anchor, 0);
    // Undo restores the region (and its partner); a second undo brings the drag back.
    AudioWindowUndoState() = AudioWindowUndoRecord{1, l, 0, origin};
    ASSERT_EQ(AudioWindowUndo(), 1);
    EXPECT_EQ(AudioRegionSpan(l, 0), origin);
    EXPECT_EQ(AudioRegionSpan(r, 0), origin);
    // Undoing swaps: the span it replaces goes into the record, so the next call has the dragged
    // span to bring back.
    ASSERT_EQ(AudioWindowUndo(), 1);
    EXPECT_EQ(AudioRegionSpan(l, 0), moved);
}

TEST_F(AudioWindowModel, TheShadingMenuSetsTheLowTwoBitsAndAnswersItsCheck) {
    AudioWindowSetSongByte(awin::kShading, 0x80);
    struct Case {
        int32_t argument, answer;
        uint8_t byte;
    };
    // The cases build on each other, each starting from the byte the one before left. With 0x200
    // the menu answers whether that item is the current one and changes nothing; without it the
    // result is 1 for a change and 0 if the value was already set. Going from 3 to 2 gives 0x82,
    // so the low bits are replaced, not added, and 0x80 stays throughout.
    const Case cases[] = {{0x200 | 0, 1, 0x80}, {0x200 | 1, 0, 0x80}, {1, 1, 0x81}, {1, 0, 0x81},
                          {0x200 | 1, 1, 0x81}, {3, 1, 0x83},         {2, 1, 0x82}, {0, 1, 0x80}};
    for (const Case& c : cases) {
        EXPECT_EQ(AudioShadingMenu(c.argument), c.answer) << std::hex << c.argument;
        EXPECT_EQ(AudioWindowSongByte(awin::kShading), c.byte) << std::hex << c.argument;
    }
}

// The band from a press on file a's row, step by step: rows it takes in flip on, rows it lets go
// of flip back, a row selected before flips off; hidden files have no row to flip.
TEST_F(AudioWindowModel, TheRubberBandFlipsTheRowsItTakesInAndLetsGoOf) {
    const int32_t a = File("a.wav"), b = File("b.wav", 2), c = File("c.wav"), hidden = File("d.wav");
    AudioFileById(b)[afe::kFlags] |= afe::kFlagUnfolded;
    AudioFileById(hidden)[afe::kSelection] = uint8_t(-2);
    // Selected before the band starts, so the steps can show a row that flips off when taken in
    // and on again when let go.
    AudioFileById(c)[afe::kSelection] = 1;
    const std::vector<AudioWindowRow> rows = AudioWindowRows(m);
    ASSERT_EQ(rows.size(), 5u) << "a, b with its two regions, c";
    // Writes the selected rows as text in list order: a file as its first letter, a region as that
    // letter and its index, as in "b0".
    auto shown = [&] {
        std::string out;
        for (const AudioWindowRow& r : rows) {
            uint8_t* e = AudioFileById(r.id);
            const bool on =
                r.region < 0 ? int8_t(e[afe::kSelection]) >= 1 : RegionAt(e, r.region)[arg::kState] == 1;
            if (on)
                out += AudioEntryName(e).substr(0, 1) + (r.region < 0 ? "" : std::to_string(r.region)) + " ";
        }
        return out;
    };
    const int32_t right = 500, press_y = rows[0].y + 2;
    // One corner stays where the mouse was pressed, and the steps move just the other one.
    auto to = [&](int32_t x, int32_t y) { return AudioBand::Between(10, press_y, x, y); };
    struct Step {
        AudioBand band;
        int32_t flipped;
        const char* selected;
    };
    // Each count covers the rows whose place inside or outside the band differs from the step
    // before. In the fourth step b0, b1 and c are let go, which makes 3 and brings c back on; b
    // stays, as the band still touches its top line. One pixel higher lets b go too.
    const Step steps[] = {
        {to(40, rows[0].y + 5), 1, "a c "},
        {to(40, rows[3].y + 1), 3, "a b b0 b1 c "},
        {to(40, rows[4].y + rows[4].height - 1), 1, "a b b0 b1 "},
        {to(40, rows[1].y), 3, "a b c "},
        {to(40, rows[1].y - 1), 1, "a c "},
        // Left of the rows the band meets none of them.
        {AudioBand::Between(-30, press_y, -20, rows[0].y), 1, "c "},
        {{}, 0, "c "},
    };
    AudioBand before;
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(AudioBandFlip(rows, 0, right, before, steps[i].band), steps[i].flipped) << "step " << i;
        EXPECT_EQ(shown(), steps[i].selected) << "step " << i;
        // The flips depend on the difference between two bands. Were the old one not carried
        // forward, rows that stayed inside would be flipped a second time.
        before = steps[i].band;
    }
    EXPECT_EQ(int8_t(AudioFileById(hidden)[afe::kSelection]), -2);
    (void)a;
}

} // namespace
} // namespace pooltest
