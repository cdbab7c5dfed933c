// Import of SL songs in both byte orders: the tempo track, arrange entries as pattern folders with
// their tracks' sequences and events, repeated patterns as aliases, the report, and the refusal of
// files whose chunks do not lie in them.
#include <cstring>
#include <map>

#include "midifunctions/foreign_import.h"
#include "midifunctions/sl_import.h"
#include "platform/core/byteorder.h"
#include "smf_fixture.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/sequence.h"

namespace mf = mizar::midifunctions;
namespace sg = mizar::song;
namespace sl = mizar::midifunctions::sl;
using namespace smftest;

namespace {

// Packs one six-byte unit: the 20-bit position goes into the low nibble of byte 1 and bytes 2 and
// 3, and the second data value is stored one bit to the left. Unit(0x12345, 0x90, 36, 100, 9)
// gives 24 91 23 45 C8 09 in hex. The low nibble of status must be zero because the position's top
// bits are ORed into it; the channel travels in byte 5.
Bytes Unit(uint32_t position, uint8_t status, uint8_t d1, uint8_t d2, uint8_t channel) {
    return {d1,
            uint8_t(status | ((position >> 16) & 0x0F)),
            uint8_t(position >> 8),
            uint8_t(position),
            uint8_t(d2 << 1),
            channel};
}
// Closes a unit list with status 0 at the highest 20-bit position, 0xFFFFF. The tempo chunk has
// units of another size, so its terminator is built with that size to fill a whole unit.
Bytes EndUnit(size_t size = sl::kUnit) {
    Bytes b(size, 0);
    b[1] = 0x0F, b[2] = 0xFF, b[3] = 0xFF;
    return b;
}
// An arrange entry reuses the event layout, with a zero-based track in the channel byte and the
// pattern number plus 63 in byte 4. Pattern 1 gives 64 << 1 = 128. Pattern 64 is the highest that
// fits: 65 would shift to 256 and be cut to 0.
Bytes Entry(uint32_t start, int pattern, int track) {
    Bytes b = Unit(start, 0, 0, 0, uint8_t(track - 1));
    b[4] = uint8_t((pattern + 63) << 1);
    return b;
}

// A file built from the layout, with its chunks behind the header.
struct SlFile {
    struct Track {
        std::string name;
        uint8_t port = 1; // channel 1 of port A
        bool muted = false;
        Bytes events;
    };
    uint32_t tempo = 0;
    bool double_resolution = false;
    std::vector<Bytes> entries;
    std::vector<std::pair<uint32_t, uint16_t>> tempos; // position, tempo / 100
    std::map<int, std::vector<Track>> patterns;
    std::map<int, std::string> names;

    // Appends the chunks behind a zeroed header and fills the chunk table last, once their offsets
    // are known. The little-endian form is made from the finished big-endian bytes, so both orders
    // carry the same song.
    Bytes Build(bool little_endian) const {
        Bytes b(sl::kHeaderSize, 0);
        b[0] = 0x9E, b[1] = 0x3B;
        b[sl::kDoubleResolution] = double_resolution;
        mizar::platform::put_be32(b.data() + sl::kTempo, tempo);
        std::vector<uint32_t> offsets(sl::kChunkCount, 0);
        auto chunk = [&](size_t n, const Bytes& head, const Bytes& data) {
            // The offset is taken before anything is appended, so it counts from the file start
            // and points at the chunk's head. The head is padded to kChunkData to keep the data at
            // a fixed distance behind it.
            offsets[n] = uint32_t(b.size());
            Bytes h = head;
            h.resize(sl::kChunkData, 0);
            b.insert(b.end(), h.begin(), h.end());
            b.insert(b.end(), data.begin(), data.end());
        };
        // Chunk 0 is an empty event list, and table slots without a chunk of their own are pointed
        // at it below. Offset 0 can stand for "no chunk" there because the header lies in front of
        // every chunk.
        chunk(0, {}, EndUnit());
        Bytes arrange;
        for (const Bytes& e : entries)
            arrange.insert(arrange.end(), e.begin(), e.end());
        const Bytes end = EndUnit();
        arrange.insert(arrange.end(), end.begin(), end.end());
        chunk(sl::kArrangeChunk, {}, arrange);
        if (!tempos.empty()) {
            Bytes t;
            for (auto [position, value] : tempos) {
                Bytes u = Unit(position, 0, 0, 0, 0);
                u.resize(sl::kTempoUnit, 0);
                // The high byte comes first in either byte order, since the swapping at the end
                // leaves chunk contents alone: 9000 is 0x2328 and is stored as 0x23, 0x28.
                u[10] = uint8_t(value >> 8), u[11] = uint8_t(value);
                t.insert(t.end(), u.begin(), u.end());
            }
            const Bytes tend = EndUnit(sl::kTempoUnit);
            t.insert(t.end(), tend.begin(), tend.end());
            chunk(sl::kTempoChunk, {}, t);
        }
        Bytes n(sl::kPatternNames + 8 * 100, 0);
        // Slots are indexed by the pattern number itself, so 99 is the last that fits. A name of
        // eight or more characters fills its slot without a closing zero.
        for (const auto& [p, name] : names)
            std::memcpy(n.data() + sl::kPatternNames + 8 * size_t(p), name.data(),
                        std::min<size_t>(8, name.size()));
        chunk(sl::kNamesChunk, {}, n);
        for (const auto& [p, tracks] : patterns)
            for (size_t t = 0; t < tracks.size(); ++t) {
                const Track& k = tracks[t];
                Bytes head(sl::kChunkData, 0);
                head[sl::kTrackFlags] = k.muted;
                std::memcpy(head.data() + sl::kTrackName, k.name.data(), std::min<size_t>(8, k.name.size()));
                head[sl::kTrackPort] = k.port;
                Bytes ev = k.events;
                ev.insert(ev.end(), end.begin(), end.end());
                // Each pattern owns 16 table slots: the first track of pattern 1 is chunk (1 + 1)
                // * 16 + 0 = 32, the slot the refusal test damages. A seventeenth track would land
                // in the next pattern's slots.
                chunk(size_t(p + 1) * 16 + t, head, ev);
            }
        for (size_t i = 0; i < sl::kChunkCount; ++i)
            mizar::platform::put_be32(b.data() + sl::kChunkTable + 4 * i,
                                      offsets[i] ? offsets[i] : offsets[0]);
        // Only header fields change order: the leading word, twelve 16-bit fields, four 32-bit
        // fields and the chunk table. This has to follow the table's filling, or those offsets
        // would stay big-endian.
        if (little_endian) {
            auto swap16 = [&](size_t at) { std::swap(b[at], b[at + 1]); };
            auto swap32 = [&](size_t at) {
                std::swap(b[at], b[at + 3]);
                std::swap(b[at + 1], b[at + 2]);
            };
            swap16(0);
            for (size_t i = 0; i < 12; ++i)
                swap16(66 + 2 * i);
            for (size_t i = 0; i < 4; ++i)
                swap32(sl::kTempo + 4 * i);
            for (size_t i = 0; i < sl::kChunkCount; ++i)
                swap32(sl::kChunkTable + 4 * i);
        }
        return b;
    }
};

struct Launched {
    int32_t sequence;
    int track;
    int32_t position;
};
// Reads a folder of the current song, so an import must have succeeded first. A launch holds its
// sequence number at byte 12 and its track at byte 14 as a negative number, which is why the track
// is negated here.
std::vector<Launched> LaunchesOf(int32_t folder) {
    std::vector<Launched> out;
    sg::SongArena* s = sg::CurrentSong();
    const sg::Addr list = sg::EventsOfObject(sg::kTableSequences, folder);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        if (sg::UnitStatus(e) == sg::ev::kStatusLaunch)
            out.push_back({int32_t(mizar::platform::le16(s->ptr(e + 12))), -sg::ReadI16(s, e + 14),
                           sg::WordPosition(sg::UnitWord(e))});
    return out;
}
// Returns addresses in the current song's arena in list order, without the end word; the events
// themselves are not copied.
std::vector<sg::Addr> EventsOf(int32_t n) {
    std::vector<sg::Addr> out;
    const sg::Addr list = sg::EventsOfObject(sg::kTableSequences, n);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        out.push_back(e);
    return out;
}

class SlImportTest : public SmfSongTest {
protected:
    int Import(const Bytes& b) {
        sg::SongArena* s = nullptr;
        const int r = mf::ImportForeignSongFile(&s, b.data(), b.size());
        // The member is set even when the import fails, so tests assert on the returned 0 before
        // they read the song through Root() or SongStart().
        song = s;
        return r;
    }
    int32_t Root() const { return int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder)); }
    int32_t SongStart() const { return int32_t(sg::HeaderU32(song, sg::hdr::kSongStart)); }
    sg::SongArena* song = nullptr;
};

SlFile OnePattern() {
    SlFile f;
    f.names[1] = "Intro:";
    SlFile::Track t;
    t.name = "Drums";
    t.port = 10;
    t.events = Unit(sl::kBar1 + 96, 0x90, 36, 100, 9);
    const Bytes off = Unit(sl::kBar1 + 144, 0x90, 36, 0, 9);
    t.events.insert(t.events.end(), off.begin(), off.end());
    // The controller lies at bar 1 but is appended behind the note, so the list is out of time
    // order. The tempo test expects it back as the first event.
    const Bytes cc = Unit(sl::kBar1, 0xB0, 7, 90, 9);
    t.events.insert(t.events.end(), cc.begin(), cc.end());
    f.patterns[1] = {t};
    // Arrange positions count from 0, while the events inside a pattern count from kBar1.
    f.entries = {Entry(96, 1, 1)};
    return f;
}

} // namespace

TEST_F(SlImportTest, EmptyTempoTrackWithStoredTempoZeroGivesOneHundredTwenty) {
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        // Without a reset, the second round would still see the first round's alert beside its
        // own.
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        SlFile f = OnePattern();
        ASSERT_EQ(Import(f.Build(little)), 0);
        // The song holds tempo in 1/10,000 bpm, so 120 bpm reads 1200000.
        EXPECT_EQ(int32_t(sg::HeaderU32(song, sg::hdr::kTempo)), 1200000);
        EXPECT_EQ(AlertLines(), std::vector<std::string>{"Tactora SL File!|Arrange entries converted:|1"});
    }
}

TEST_F(SlImportTest, TempoEventsAndPositionsConvert) {
    SlFile f = OnePattern();
    // File tempos are in 1/100 bpm and grow by a factor of 100 on import: 9000 becomes 900000,
    // which is 90 bpm.
    f.tempos = {{sl::kBar1, 9000}, {sl::kBar1 + 192, 9000}, {sl::kBar1 + 384, 14000}};
    ASSERT_EQ(Import(f.Build(false)), 0);
    std::vector<std::pair<int32_t, int32_t>> tempos;
    const sg::Addr list = sg::EventsOfObject(sg::kTableTempo, 0);
    for (sg::Addr e = sg::FirstEventAt(list); !sg::IsEndWord(sg::UnitWord(e)); e = sg::NextEvent(e))
        if (sg::IsTempoEvent(e))
            tempos.push_back({sg::ReadTempoEvent(e).position, sg::ReadTempoEvent(e).tempo});
    // A repeated tempo makes no event; 384 SL units are 1920 ticks.
    EXPECT_EQ(tempos, (std::vector<std::pair<int32_t, int32_t>>{{sg::ev::kBar1, 900000},
                                                                {sg::ev::kBar1 + (1920 << 8), 1400000}}));
    // The entry at 96 starts 480 ticks after the song start; its pattern folder holds the track.
    const std::vector<Launched> entries = LaunchesOf(Root());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].position, SongStart() + (480 << 8));
    EXPECT_TRUE(sg::IsSequenceFolder(entries[0].sequence));
    EXPECT_STREQ(sg::SequenceNameOf(sg::SequenceByNumber(entries[0].sequence)), " 01=Intro");
    // The result is nested in two levels: the root launches the pattern folder, and the folder
    // launches one sequence per track.
    const std::vector<Launched> tracks = LaunchesOf(entries[0].sequence);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_STREQ(sg::SequenceNameOf(sg::SequenceByNumber(tracks[0].sequence)), " Drums");
    const std::vector<sg::Addr> events = EventsOf(tracks[0].sequence);
    ASSERT_EQ(events.size(), 2u) << "the controller and the note, closed by its note-off";
    EXPECT_EQ(sg::UnitStatus(events[0]), 0xB9);
    EXPECT_EQ(sg::UnitStatus(events[1]), 0x99);
    EXPECT_EQ(sg::WordPosition(sg::UnitWord(events[1])), sg::ev::kBar1 + (480 << 8));
    // The note on at 96 and the velocity-0 note on at 144 are 48 units apart, and five ticks per
    // unit make 240.
    EXPECT_EQ(sg::GetEventLength(events[1]), 240 << 8);
    EXPECT_EQ(sg::VerifySongArena(song), "");
}

TEST_F(SlImportTest, RepeatedPatternsBecomeAliasesWhenAsked) {
    SlFile f = OnePattern();
    // The same pattern again, 768 units later and on another track.
    f.entries.push_back(Entry(96 + 768, 1, 2));
    // Button 2 answers the alias question, and 1 closes the report that follows it.
    mizar::app::AlertTestAnswers({2, 1});
    ASSERT_EQ(Import(f.Build(true)), 0);
    const std::vector<Launched> entries = LaunchesOf(Root());
    ASSERT_EQ(entries.size(), 2u);
    const int32_t first = LaunchesOf(entries[0].sequence).at(0).sequence;
    const int32_t second = LaunchesOf(entries[1].sequence).at(0).sequence;
    // The alias is made at track level: the second folder's sequence refers to the first folder's,
    // while the two entries stay separate launches in the root.
    EXPECT_EQ(sg::GetAliasOriginal(second), first);
    EXPECT_EQ(AlertLines(), (std::vector<std::string>{"Use Aliases in repeated|pattern?",
                                                      "Tactora SL File!|Arrange entries converted:|2"}));
}

TEST_F(SlImportTest, FilesWhoseChunksLieOutsideAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(Bytes& b);
    };
    const Case cases[] = {
        {"a header cut short", [](Bytes& b) { b.resize(sl::kHeaderSize - 1); }},
        {"the arrange chunk beyond the file",
         [](Bytes& b) {
             // An offset this high also tests the bounds arithmetic: adding 256 or more to it in
             // 32 bits would wrap round to a small number.
             mizar::platform::put_be32(b.data() + sl::kChunkTable + 4 * sl::kArrangeChunk, 0xFFFFFF00u);
         }},
        {"a track playing a chunk beyond the table",
         [](Bytes& b) {
             // Slot 32 is the pattern's track. It is read as big-endian because the file was built
             // that way.
             const uint32_t head = mizar::platform::be32(b.data() + sl::kChunkTable + 4 * 32);
             b[head + sl::kTrackReference] = 0xFF, b[head + sl::kTrackReference + 1] = 0xFF;
         }},
        {"a track chunk without its end", [](Bytes& b) { b.resize(b.size() - sl::kUnit); }},
        {"a track chunk's head at the file's end",
         [](Bytes& b) {
             mizar::platform::put_be32(b.data() + sl::kChunkTable + 4 * 32, uint32_t(b.size() - 10));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        sg::SetCurrentSong(nullptr);
        Bytes b = OnePattern().Build(false);
        c.damage(b);
        // A non-null start value shows that a refusal writes null to the caller's pointer and does
        // not just leave it untouched.
        sg::SongArena* s = reinterpret_cast<sg::SongArena*>(1);
        EXPECT_EQ(mf::ImportForeignSongFile(&s, b.data(), b.size()), 1);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(sg::CurrentSong(), nullptr);
        EXPECT_EQ(AlertLines(), std::vector<std::string>{"Error in Tactora SL song"});
    }
}
