// Byte-order conversion: the templates against their record sizes, swaps as their own inverse,
// the limit rule, event lists with long tempo values and SysEx data, and whole songs written in
// big-endian order by a test encoder that walks the little-endian song the way the reader does.
#include <random>

#include "song/file/byte_swap.h"
#include "song_file_fixture.h"

namespace songfiletest {
namespace {

using mizar::platform::le16;
using mizar::platform::le32;

// Expected byte lengths of one record in the current and the old layout. They differ for Sequence,
// Track, EnvHead, AudioRegion and Object12; the other rows hold the same number twice.
struct TemplateSize {
    SwapRecord record;
    uint32_t current, old;
};

TEST(SwapTemplates, LengthsMatchTheRecords) {
    const TemplateSize sizes[] = {
        {SwapRecord::HeaderHalf, 382, 382},    {SwapRecord::Sequence, 178, 148},
        {SwapRecord::Track, 20, 14},           {SwapRecord::ExtensionHead, 14, 14},
        {SwapRecord::ExtensionEntry, 36, 36},  {SwapRecord::EnvHead, 142, 64},
        {SwapRecord::TransformPart, 138, 138}, {SwapRecord::MacroHead, 8, 8},
        {SwapRecord::Type9Entry, 20, 20},      {SwapRecord::Type0Tail, 32, 32},
        {SwapRecord::UndoStep, 16, 16},        {SwapRecord::UndoStepFurther, 8, 8},
        {SwapRecord::AudioRegion, 570, 268},   {SwapRecord::AudioSubRecord, 116, 116},
        {SwapRecord::Table1888, 102, 102},     {SwapRecord::Kind32, 64, 64},
        {SwapRecord::Kind4Head, 14, 14},       {SwapRecord::Kind8, 52, 52},
        {SwapRecord::Kind8Entry, 50, 50},      {SwapRecord::Kind16, 100, 100},
        {SwapRecord::TextBlock, 8, 8},         {SwapRecord::Object12, 2464, 1864},
    };
    for (const TemplateSize& t : sizes) {
        SCOPED_TRACE(int(t.record));
        EXPECT_EQ(SwapTemplateLength(SwapTemplateOf(t.record, false).data()), t.current);
        EXPECT_EQ(SwapTemplateLength(SwapTemplateOf(t.record, true).data()), t.old);
    }
    const std::pair<int, uint32_t> bodies[] = {{0, 18},  {1, 10},  {4, 18},   {6, 28},  {7, 42},
                                               {10, 10}, {11, 44}, {15, 138}, {17, 48}, {18, 44},
                                               {23, 20}, {24, 16}, {26, 4}};
    for (auto [type, size] : bodies)
        EXPECT_EQ(SwapTemplateLength(EnvBodyTemplate(type).data()), size) << "type " << type;
    // A type without a template yields an empty one, so there is not even a terminating 0 to read.
    EXPECT_TRUE(EnvBodyTemplate(25).empty());
}

TEST(SwapTemplates, EveryTemplateIsItsOwnInverse) {
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(4096);
    for (auto& b : bytes)
        b = uint8_t(rng());
    // The swap state is shared by all conversions, so a limit left by an earlier one could leave
    // fields here unconverted.
    Swapping() = SwapState{};
    for (int r = 0; r <= int(SwapRecord::Object12); ++r) {
        for (bool old : {false, true}) {
            std::vector<uint8_t> work = bytes;
            const auto& t = SwapTemplateOf(SwapRecord(r), old);
            if (SwapRecord(r) == SwapRecord::Table1888) continue; // its offset field sets a limit
            SwapByTemplate(work.data(), t.data());
            // Templates covering 8 bytes or fewer are excused from having to change the data. For
            // longer ones this check matters, because a template that did nothing would also pass
            // the inverse test below.
            if (SwapTemplateLength(t.data()) > 8) {
                EXPECT_NE(work, bytes);
            }
            SwapByTemplate(work.data(), t.data());
            EXPECT_EQ(work, bytes) << "record " << r;
        }
    }
}

TEST(SwapTemplates, AFieldEndingAtTheLimitIsConvertedOneBeyondIsNot) {
    Swapping() = SwapState{};
    uint8_t b[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t tmpl[] = {kSwap32, kSwap32, 0};
    SwapByTemplateLimited(b, tmpl, b + 8);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    uint8_t c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second field covers bytes 4 to 7 and ends at c + 8, one past the limit of c + 7, so it
    // stays whole as 5, 6, 7, 8. A field is never converted in part.
    SwapByTemplateLimited(c, tmpl, c + 7);
    EXPECT_EQ(std::vector<uint8_t>(c, c + 8), (std::vector<uint8_t>{4, 3, 2, 1, 5, 6, 7, 8}));
    // The position advances past a field left alone.
    EXPECT_EQ(SwapByTemplateLimited(c, tmpl, c + 2), c + 8);
}

TEST(SwapTemplates, TypeCodesAndTheOffsetField) {
    Swapping() = SwapState{};
    // Code 1 repeats a type by a count, code 2 by a 16-bit big-endian count.
    EXPECT_EQ(CompileSwapTemplate("b1x300 w"), (std::vector<uint8_t>{2, 3, 1, 44, 11, 0}));
    // A count that fits one byte takes code 1, then the type and the count: w six times is 1, 11,
    // 6. The 300 above needs code 2 and is stored as 1, 44, since 1 * 256 + 44 = 300. A 0 ends
    // each template.
    EXPECT_EQ(CompileSwapTemplate("d3 wx6"), (std::vector<uint8_t>{9, 1, 11, 6, 0}));
    // A 16-bit offset sets the limit for the rest of the record.
    uint8_t r[8] = {0, 4, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    // The offset field reads 0, 4 as big-endian 4 and puts the limit at r + 4. The first 16-bit
    // field ends exactly there and is converted; the next two end at 6 and 8 and keep their order.
    const uint8_t tmpl[] = {kSwapLimitOffset, kSwap16, kSwap16, kSwap16, 0};
    SwapByTemplate(r, tmpl);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 8), (std::vector<uint8_t>{4, 0, 0xB, 0xA, 0xC, 0xD, 0xE, 0xF}));
    Swapping() = SwapState{};
    mizar::app::AlertTestReset();
    uint8_t x[2] = {};
    // An unknown type raises one alert and moves on by a single byte, so a caller still makes
    // progress.
    EXPECT_EQ(SwapByType(x, 42), x + 1);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "unknown Swap Type");
    mizar::app::AlertTestReset();
}

// Units in file (big-endian) order.
std::vector<uint8_t> BeUnit(uint32_t word, uint8_t d2, uint8_t d1) {
    // Conversion reverses the first four bytes and exchanges the last two, so d1 is stored at byte
    // 4 here in order to land at byte 5, where the little-endian unit keeps it.
    std::vector<uint8_t> u(6);
    mizar::platform::put_be32(u.data(), word);
    u[4] = d1; // the pair swaps with the word
    u[5] = d2;
    return u;
}

// Walks one list through each kind of unit that needs its own rule. The value and data units carry
// no status of their own, so the event before them has to tell the conversion how to treat them.
TEST(SwapEventLists, LongTempoValuesAndSysExDataKeepTheirBytes) {
    Swapping() = SwapState{};
    std::vector<uint8_t> list;
    auto add = [&](const std::vector<uint8_t>& u) { list.insert(list.end(), u.begin(), u.end()); };
    // A first data byte of 127 on a 0x60 event announces two value units, which are not converted
    // like ordinary units.
    add(BeUnit(0x960060, 2, 127));             // tempo with a long value
    add({0x00, 0x00, 0x81, 0x22, 0x33, 0x44}); // time: all six bytes reversed
    add({0x85, 0x66, 0x77, 0x88, 0x12, 0x34}); // tempo: four bytes reversed, two kept
    add(BeUnit(0x970000 | 0xF0, 0, 5));        // SysEx
    // SysEx data stays in order and only the continuation mark, bit 7, moves from byte 0 to byte
    // 3, the top byte of a little-endian word. So 0xC1 becomes 0x41 and 0x43 becomes 0xC3.
    add({0x80 | 0x41, 0x90, 0xFF, 0x43, 0x44, 0x45});
    add({0x80 | 0x46, 0x47, 0x48, 0x00, 0xF7, 0x00});
    // This note comes out right only if the walk stepped over the value and data units by the
    // correct amount.
    add(BeUnit(0x980090, 100, 60)); // a note after it
    add(BeUnit(0x7FFFFFF1u, 0, 0));
    SwapEventList(list.data());
    const uint8_t* p = list.data();
    EXPECT_EQ(le32(p), 0x960060u);
    EXPECT_EQ(p[5], 127);
    EXPECT_EQ(std::vector<uint8_t>(p + 6, p + 12),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x81, 0x00, 0x00}));
    // The last byte also gains bit 7: 0x34 becomes 0xB4.
    EXPECT_EQ(std::vector<uint8_t>(p + 12, p + 18),
              (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x85, 0x12, 0xB4}));
    EXPECT_EQ(le32(p + 18), 0x9700F0u);
    EXPECT_EQ(std::vector<uint8_t>(p + 24, p + 30),
              (std::vector<uint8_t>{0x41, 0x90, 0xFF, 0xC3, 0x44, 0x45}));
    EXPECT_EQ(std::vector<uint8_t>(p + 30, p + 36),
              (std::vector<uint8_t>{0x46, 0x47, 0x48, 0x80, 0xF7, 0x00}));
    EXPECT_EQ(le32(p + 36), 0x980090u);
    EXPECT_EQ(p[40], 100);
    EXPECT_EQ(p[41], 60);
    EXPECT_EQ(le32(p + 42), 0x7FFFFFF1u);
}

// The fields of an audio region record (116 bytes) with their widths; width 1 for bytes and
// texts, which keep their order.
struct RegionField {
    uint32_t offset, width;
    const char* name;
};
// Keep the rows in rising offset order: the field test compares from one row's offset up to the
// next row's, and up to 116 for the last.
constexpr RegionField kRegionFields[] = {
    {0, 2, "use count"},     {2, 2, "colour"},         {4, 1, "reserved 4"},     {5, 1, "render again"},
    {6, 4, "start"},         {10, 4, "reserved 10"},   {14, 4, "length"},        {18, 4, "reserved 18"},
    {22, 4, "anchor"},       {26, 1, "state"},         {27, 1, "lock"},          {28, 2, "name width"},
    {30, 1, "name"},         {62, 1, "fade type"},     {63, 1, "fade curve"},    {64, 4, "first fade file"},
    {68, 4, "first start"},  {72, 4, "second file"},   {76, 4, "second start"},  {80, 4, "tag"},
    {84, 4, "loop start"},   {88, 4, "loop length"},   {92, 1, "root key"},      {93, 1, "fine tune"},
    {94, 1, "reserved 94"},  {104, 4, "reserved 104"}, {108, 2, "reserved 108"}, {110, 2, "saved number"},
    {112, 4, "tempo cache"},
};

// Writes a little-endian song image in the file order of the big-endian versions, reading the
// layout from the little-endian original as the reader reads it from the converted bytes.
class BigEndianEncoder {
public:
    // Layout is read from e_ and only b_ is swapped, so a swap can't disturb a later read. The
    // encoder holds a reference to the source image, which must outlive it. The shared swap state
    // is pointed at the bounds of the copy.
    explicit BigEndianEncoder(const Image& le) : e_(le), b_(le) {
        base_ = le32(e_.data() + hdr::kRelocationBase);
        Swapping() = SwapState{};
        Swapping().block_begin = b_.data();
        Swapping().block_end = b_.data() + b_.size();
    }

    Image Encode() {
        Header();
        uint32_t null_obj = Off(le32(e_.data() + hdr::kNullSlot));
        Sequence(Off(le32(e_.data() + hdr::kPseqSlot)));
        // The null object is encoded once here, and ForEach skips slots that refer to it. Swapping
        // it again for every empty slot would undo the conversion on each second pass.
        Sequence(null_obj);
        for (uint32_t t : {uint32_t(kTableGlobalTracks), uint32_t(kTableSequences), uint32_t(kTableTempo),
                           uint32_t(kTableScoreFormats), uint32_t(kTableSignatures)})
            ForEach(t, [&](uint32_t obj, uint32_t) { Sequence(obj); });
        uint32_t env = Off(le32(e_.data() + kTableEnvironment));
        uint32_t env_end = Off(le32(e_.data() + kTableEnvironment + 4));
        if (env < env_end) {
            uint32_t first = le32(e_.data() + env);
            // The placeholder's head is swapped once, outside the loop, because several slots may
            // refer to it. The loop only fails the test if some slot holds another environment
            // object.
            SwapAt(Off(first), SwapTemplateOf(SwapRecord::EnvHead, false));
            ForEach(kTableEnvironment, [&](uint32_t obj, uint32_t) {
                if (obj + base_ != first) ADD_FAILURE() << "only the placeholder is encoded";
            });
        }
        ForEach(kTableAudioFiles, [&](uint32_t obj, uint32_t) { AudioEntry(obj); });
        // Master pointers, slots and the header's words last: the walks above read them.
        for (uint32_t off = hdr::kSize; off < null_obj; off += 4)
            Swap(off, kSwap32);
        for (uint32_t off = hdr::kSlots; off < hdr::kSize; off += 4)
            Swap(off, kSwap32);
        HeaderHalves();
        // Written after the header halves, since the template at offset 0 covers these four bytes
        // too.
        mizar::platform::put_le32(b_.data(), 0x1347C0ABu);
        // Drops the pointers into this encoder's copy before the copy goes away.
        Swapping() = SwapState{};
        return b_;
    }

private:
    // Stored addresses include the relocation base of the saved song; taking it off gives an
    // offset into the image.
    uint32_t Off(uint32_t address) const { return address - base_; }
    void Swap(uint32_t off, int type) { SwapByType(b_.data() + off, type); }
    void SwapAt(uint32_t off, const std::vector<uint8_t>& t) { SwapByTemplate(b_.data() + off, t.data()); }

    void Header() {
        // The three ranges join without a gap: 100 words of 16 bits run from 1088 to 1288, 148
        // words of 32 bits from there to 1880, and two more end at 1888.
        for (int i = 0; i < 100; ++i)
            Swap(1088 + 2 * i, kSwap16);
        for (int i = 0; i < 148; ++i)
            Swap(1288 + 4 * i, kSwap32);
        Swap(1880, kSwap32);
        Swap(1884, kSwap32);
    }
    void HeaderHalves() {
        SwapAt(0, SwapTemplateOf(SwapRecord::HeaderHalf, false));
        SwapAt(382, SwapTemplateOf(SwapRecord::HeaderHalf, false));
    }

    template <typename F> void ForEach(uint32_t table, F&& f) {
        // A table has no stored length. Its end is the start of the next table, found in the
        // following header word.
        uint32_t start = Off(le32(e_.data() + table)), end = Off(le32(e_.data() + table + 4));
        uint32_t null_obj = le32(e_.data() + hdr::kNullSlot);
        for (uint32_t slot = start; slot < end; slot += 4) {
            uint32_t v = le32(e_.data() + slot);
            if (v != null_obj) f(Off(v), slot - start);
        }
    }

    // The record is a 178-byte head, then track records of 20 bytes, then events at the offset
    // held in its first word. The word at 34 is the byte length of the tracks, not their number:
    // 40 gives records at 178 and 198.
    void Sequence(uint32_t h) {
        int16_t sevstart = int16_t(le16(e_.data() + h));
        int16_t tracks = int16_t(le16(e_.data() + h + 34));
        EXPECT_EQ(le16(e_.data() + h + 36), 0) << "no extension areas in these songs";
        SwapAt(h, SwapTemplateOf(SwapRecord::Sequence, false));
        for (int32_t off = 0; off + 20 <= tracks; off += 20)
            SwapAt(h + 178 + uint32_t(off), SwapTemplateOf(SwapRecord::Track, false));
        Events(h + uint32_t(sevstart));
    }

    // Each unit's word is read from the source before its copy is swapped. The end unit is itself
    // converted before the walk returns.
    void Events(uint32_t p) {
        for (;;) {
            int32_t w = int32_t(le32(e_.data() + p));
            // Bit 7 is the selected bit, so it is masked off before the value is compared with
            // 127.
            uint8_t d1 = e_[p + 5] & 0x7F;
            Swap(p, kSwapEvent);
            if (w >= 0x7F000000) return;
            p += 6;
            // A set top bit makes the word negative and marks a continuation unit, which has no
            // status to examine.
            if (w < 0) continue;
            uint8_t status = uint8_t(w);
            // Three more units belong to this event and are swapped whatever their words hold, so
            // none of them can be taken for an event or the end.
            if (status == 0x20) {
                for (int i = 0; i < 3; ++i, p += 6)
                    Swap(p, kSwapEvent);
            } else if (status == 0x60 && d1 == 127) {
                // The inverse of the reader's rule for long tempo values: the time unit is
                // reversed over all six bytes, the tempo unit over its first four only. Both are
                // then skipped.
                std::reverse(b_.data() + p, b_.data() + p + 6);
                std::reverse(b_.data() + p + 6, b_.data() + p + 10);
                p += 12;
            } else {
                EXPECT_NE(status, 0xF0) << "SysEx is tested on its own";
            }
        }
    }

    // An audio file entry: the head as the reader's template has it, each region field by field
    // from the region layout (16- and 32-bit numbers; the rest bytes).
    void AudioEntry(uint32_t obj) {
        // Regions follow the 570-byte head at 116 bytes each. Their count comes from the source,
        // as the copy's head is in big-endian order after the next line.
        const uint32_t regions = le32(e_.data() + obj + 504);
        SwapAt(obj, SwapTemplateOf(SwapRecord::AudioRegion, false));
        for (uint32_t r = 0; r < regions; ++r)
            for (const RegionField& f : kRegionFields)
                if (f.width == 2 || f.width == 4)
                    Swap(obj + 570 + 116 * r + f.offset, f.width == 2 ? kSwap16 : kSwap32);
    }

    const Image& e_;
    Image b_;
    uint32_t base_ = 0;
};

class SwappedSongTest : public SongFileTest {
protected:
    // The tempo value unit's second data byte reads with bit 7 set after the conversion.
    void MarkTempoValueUnit() {
        // The event is followed by its time unit at e + 6 and its tempo unit at e + 12. Since the
        // reader sets bit 7 in the latter's last byte, setting it beforehand lets the dumps from
        // before and after agree.
        Addr e = FirstEventAt(EventsOfObject(kTableTempo, 0));
        ASSERT_EQ(UnitStatus(e), 0x60);
        song->ptr(e + 12)[5] |= 0x80;
    }
};

TEST_F(SwappedSongTest, ABigEndianSongConvertsToTheSameObjects) {
    MarkTempoValueUnit();
    song->ptr(FolderTrackRecordOf(4, 1))[trk::kFlags2] |= 1;
    ObjectDump before = DumpObjects(song);
    Image le = SavedImage();
    Image be = BigEndianEncoder(le).Encode();
    // Guards against an encoder that changes nothing, which would turn this into a plain reload.
    ASSERT_NE(be, le);
    SongArena* loaded = Open(be);
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Converting Song from"});
    EXPECT_EQ(FileState().refusals, 0);
    EXPECT_EQ(DumpObjects(loaded), before);
    EXPECT_EQ(VerifySongArena(loaded), "");
    EXPECT_EQ(loaded->data()[885], 1); // the conversion counter
}

// An audio file entry with two regions whose every byte differs: each region field reads back as
// the little-endian song has it.
TEST_F(SwappedSongTest, AudioRegionFieldsConvertOneByOne) {
    BeginSongChange();
    Addr obj = SongObjectGetOrCreate(kTableAudioFiles, 0, 570 + 2 * 116);
    ASSERT_NE(obj, 0u);
    EndSongChange();
    uint8_t* p = song->ptr(obj);
    // Steps of 7 repeat only after 256 bytes and the two regions take 232, so no two of their
    // bytes are equal and any exchange shows up.
    for (uint32_t i = 2; i < 570 + 2 * 116; ++i)
        p[i] = uint8_t(i * 7 + 1);
    mizar::platform::put_le16(p, 0x8000);            // sized by its own size field
    mizar::platform::put_le32(p + 4, 570 + 2 * 116); // the size
    mizar::platform::put_le32(p + 16, 0x4155464Cu);  // "AUFL"
    mizar::platform::put_le32(p + 504, 2);           // regions
    Image le = SavedImage();
    const Image original(p + 570, p + 570 + 2 * 116);
    Image be = BigEndianEncoder(le).Encode();
    SongArena* loaded = Open(be);
    ASSERT_NE(loaded, nullptr);
    Addr got = SongTableLookupInSong(loaded, kTableAudioFiles, 0);
    ASSERT_NE(got, NullObject(loaded));
    const uint8_t* q = loaded->ptr(got) + 570;
    for (uint32_t r = 0; r < 2; ++r)
        for (const RegionField& f : kRegionFields) {
            // Comparing up to the next field, not just over the width, also covers the rest of the
            // name and the bytes between listed fields.
            const uint32_t end = &f == &kRegionFields[std::size(kRegionFields) - 1] ? 116 : (&f)[1].offset;
            const uint32_t at = 116 * r + f.offset;
            EXPECT_EQ(Image(q + at, q + 116 * r + end),
                      Image(original.begin() + at, original.begin() + 116 * r + end))
                << "region " << r << " " << f.name;
        }
}

TEST_F(SwappedSongTest, StoredVersionChoosesTheLayout) {
    MarkTempoValueUnit();
    Image le = SavedImage();
    // 1300 is the lowest version read with the current layout, and 1299 already gets the 4.x
    // notice. The encoder writes the current layout for both, so the second song is converted with
    // templates that don't fit it; hence the loose checks below.
    for (auto [version, notice] : {std::pair<uint16_t, const char*>{1300, "Converting Song from"},
                                   {1299, "Converting 4.x Song from"}}) {
        SCOPED_TRACE(version);
        Image v = le;
        SetVersion(v, version);
        Image be = BigEndianEncoder(v).Encode();
        SongArena* loaded = Open(be, {2, 2, 2, 2, 2, 2, 2, 2});
        ASSERT_FALSE(AlertLines().empty());
        EXPECT_EQ(AlertLines()[0], notice);
        // Whatever the wrong layout made of it, the song in the block is whole.
        EXPECT_NE(loaded, nullptr);
        EXPECT_EQ(HeaderU32(loaded, hdr::kMagic), hdr::kMagicValue);
    }
}

TEST_F(SwappedSongTest, TooNewIsRefusedBeforeSwapping) {
    Image le = SavedImage();
    SetVersion(le, 1400);
    Image be = BigEndianEncoder(le).Encode();
    Open(be);
    // The refusal is the only alert. A "Converting" notice before it would mean that conversion
    // had already started.
    EXPECT_EQ(AlertLines(), std::vector<std::string>{"Sorry, can't load this song"});
    EXPECT_EQ(FileState().refusals, 1);
}

TEST_F(SwappedSongTest, DamagedSwappedHeaderIsReported) {
    Image le = SavedImage();
    // The wrong slot count goes in before encoding, so it is found only once the header has been
    // converted, and the damage alert follows the conversion notice.
    mizar::platform::put_le16(le.data() + hdr::kSlotCount, 30);
    Image be = BigEndianEncoder(le).Encode();
    Open(be);
    EXPECT_EQ(AlertLines(),
              (std::vector<std::string>{
                  "Converting Song from",
                  "This song seems to be damaged. Please open a backup version of this song."}));
}

// Both first words are negative as 16-bit numbers, so the sign alone can't decide which object
// stays.
TEST_F(SwappedSongTest, AudioRegionWith0x8000IsKeptOtherNegativeWordsDropped) {
    BeginSongChange();
    for (int32_t n : {0, 4}) {
        Addr obj = SongObjectGetOrCreate(kTableAudioFiles, n, 600);
        ASSERT_NE(obj, 0u);
    }
    EndSongChange();
    SongArena* s = song;
    // Big-endian first words: 0x8000 keeps the region, 0x8123 drops it.
    Addr a0 = SongTableLookupInSong(s, kTableAudioFiles, 0),
         a4 = SongTableLookupInSong(s, kTableAudioFiles, 4);
    mizar::platform::put_be16(s->ptr(a0), 0x8000);
    mizar::platform::put_be16(s->ptr(a4), 0x8123);
    Swapping() = SwapState{};
    // SwapTableObjects is called directly here, without a load to set the block's bounds, so the
    // test supplies them and clears them afterwards.
    Swapping().block_begin = s->data();
    Swapping().block_end = s->data() + s->block_size();
    SwapTableObjects(kTableAudioFiles, 256, false);
    Swapping() = SwapState{};
    EXPECT_EQ(SongTableLookupInSong(s, kTableAudioFiles, 0), a0);
    // Dropping an object points its slot at the null object; the kept one stays at its old
    // address.
    EXPECT_EQ(ReadU32(s, SlotAddressInSong(s, kTableAudioFiles, 4)), NullObject(s));
}

} // namespace
} // namespace songfiletest
