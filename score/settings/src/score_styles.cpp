/*
 * Manages the score styles of the current song: records made of a header and a run of 40-byte
 * stave records, numbered by their slot in the style table in steps of four. StyleToSeq copies a
 * style's area into a sequence's own memory, so an edited style shows in its sequences only after
 * it is applied again, at once or through the pending marks. Other parts choose a style from the
 * notes, sort styles through link words inside the records, repair loaded records and build the
 * default set. Allocating, inserting and deleting can move arena memory, so pointers are fetched
 * again afterwards. Hooks, sort results and the stave cache table live in the state behind
 * ScoreStyles.
 */
#include "score/settings/score_styles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "app/platform/preferences_block.h"
#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::score {

namespace {

using platform::le16;
using platform::put_le16;
using song::kTableEnvironment;
using song::kTableScoreStyles;
using song::kTableSequences;

constexpr const char* kAlertNoDefaultMemory = "[1][No memory for default Style!][Cancel]";
constexpr const char* kAlertNoStyleMemory = "[1][No memory to create| new style!][Cancel]";
constexpr const char* kAlertStyleToSeq = "[1][Error in StyleToSeq][BAD]";
constexpr const char* kAlertFixed = "[1][Score Style fixed:|&|%][OK]";
constexpr const char* kAlertBadDeleted = "[1][Bad Score Style deleted:|&][OK]";
constexpr const char* kAlertDefaultStyle = "[1][Can't delete the default style.][Cancel]";
constexpr const char* kAlertUsedBySequences =
    "[1][Style is used by % Sequence(s)|- can't delete it.][Cancel]";
constexpr const char* kAlertUsedByInstruments =
    "[1][Style is used by|% Environment Instrument(s)|- can't delete it.][Cancel]";
constexpr const char* kAlertSortTooMany = "[1][SortGruppe:|Too many entries][OK]";

constexpr int kEnvMappedInstrument = 5;
// Byte offsets into an environment object; its size is tested before one of them is read.
constexpr uint32_t kEnvType = 81, kEnvScoreStyle = 92, kEnvFlags138 = 138;
// One 32-byte entry for each of 128 notes: note 36 starts at 160 + 36 * 32 = 1312, and the table
// ends at 4256.
constexpr uint32_t kNoteTable = 160, kNoteEntry = 32, kNoteTableEnd = kNoteTable + 128 * kNoteEntry;

// Templates, built once.
struct Templates {
    // The sizes are the 52-byte header plus 40 for each stave: 52, 92 and 132.
    std::array<uint8_t, 52> empty{};
    std::array<uint8_t, 92> one{};
    std::array<uint8_t, 132> two{};
    std::array<uint8_t, 92> fallback{}; // what GetScoreStyle answers for an invalid number
    std::array<uint8_t, 14> empty_area{};
};

// Writes only the fields it names; the others stay as they were, so the target must be zeroed
// beforehand. The channel of -1 is stored as 255.
void put_stave(uint8_t* r, uint8_t flags, uint8_t ends, uint16_t sp1, uint16_t sp2, uint8_t clef, uint8_t low,
               uint8_t high) {
    r[stv::kFlags] = flags;
    r[stv::kEnds] = ends;
    put_le16(r + stv::kSpace1, sp1);
    put_le16(r + stv::kSpace2, sp2);
    r[stv::kClef] = clef;
    r[stv::kSizeByte] = 8;
    r[stv::kKey] = 0;
    r[stv::kChannel] = uint8_t(-1);
    r[stv::kSplit] = 60;
    put_le16(r + stv::kMask, 0xFFFF);
    r[stv::kLow] = low;
    r[stv::kHigh] = high;
    r[stv::kTranspose] = 0;
    r[stv::kByte17] = 10;
    r[stv::kRest] = 1;
    r[stv::kModes] = 0x08;
}

// Needs a zeroed target as well: strncpy stops one byte short of the field, and the terminator is
// the zero already there. Two staves give a size of 52 + 80 = 132.
void put_header(uint8_t* r, int staves, uint8_t byte3, const char* name) {
    put_le16(r + sty::kSize, uint16_t(sty::kHeader + stv::kSize * staves));
    r[sty::kByte3] = byte3;
    std::strncpy(reinterpret_cast<char*>(r + sty::kName), name, sty::kNameSize - 1);
    put_le16(r + sty::kArea, uint16_t(sty::kAreaHeader + stv::kSize * staves));
    r[sty::kKind] = sty::kNormal;
    r[sty::kCount] = uint8_t(staves);
}

// Built on the first call and kept for the rest of the run, so the pointers handed out by the
// accessors below stay valid.
const Templates& templates() {
    static const Templates t = [] {
        Templates x;
        put_header(x.empty.data(), 0, 1, "NEW STYLE");
        put_header(x.one.data(), 1, 0, "*New Style");
        put_stave(x.one.data() + 52, 0x07, 0, 70, 70, 2, 0, 127);
        put_header(x.two.data(), 2, 1, "*New Style");
        put_stave(x.two.data() + 52, 0x07, 0, 60, 50, 2, 60, 127);
        put_stave(x.two.data() + 92, 0x3F, 0x38, 50, 60, 1, 0, 59);
        // Copied once the one-stave template is complete; the fallback is a buffer of its own and
        // not a second name for that template.
        x.fallback = x.one;
        put_le16(x.empty_area.data(), 14);
        x.empty_area[2] = sty::kNormal;
        return x;
    }();
    return t;
}

song::SongArena* S() {
    return song::CurrentSong();
}

// Sign matters for the link words: 0xFFFF reads as -1, the end of a sorted chain.
int16_t I16(const uint8_t* p) {
    return int16_t(le16(p));
}

ScoreStyleHooks& hooks() {
    return ScoreStyles().hooks;
}

// Sequence numbers of the live sequences of the current song.
template <class F> void for_each_sequence(F f) {
    if (!S()) return;
    // The end is taken before the walk, so slots added by the callback are not visited. Callers
    // that resize sequences collect the numbers first and do the work after the walk.
    const int32_t end = int32_t(song::TableByteSize(kTableSequences));
    for (int32_t n = 0; n < end; n += 4)
        if (song::SequenceSlotState(n) <= 1) f(n);
}

template <class F> void for_each_env_object(F f) {
    if (!S()) return;
    const int32_t end = int32_t(song::TableByteSize(kTableEnvironment));
    for (int32_t n = 0; n < end; n += 4)
        if (song::ObjectSlotState(S(), kTableEnvironment, n) <= 1)
            f(n, song::SongTableLookup(kTableEnvironment, n));
}

// Null covers a missing song, a negative number, one that is not a multiple of four and a slot
// that is not live. The pointer leads into the arena and has to be fetched again after anything
// that may move memory.
uint8_t* seq_ptr(int32_t n) {
    if (!S() || n < 0 || (n & 3) || song::SequenceSlotState(n) > 1) return nullptr;
    return S()->ptr(song::SequenceByNumber(n));
}

uint16_t seq_style(const uint8_t* h) {
    return le16(h + seqscore::kStyle);
}

bool seq_skipped(const uint8_t* h) {
    return h[seqscore::kFlags86] & seqscore::kSkip;
}

// A sequence's score area as its header places it, or null when the header's sizes do not hold it.
uint8_t* area_of(uint8_t* h) {
    // The area lies directly before the events. With events at 300 and an area of 94 bytes it
    // starts at 206, and the sequence header plus the track area must end at or before that point.
    const int32_t sevstart = I16(h + song::seq::kSevstart);
    const int32_t tracks = I16(h + song::seq::kTrackAreaSize);
    const int32_t area = le16(h + seqscore::kAreaSize);
    if (area == 0 || area < int32_t(sty::kAreaHeader)) return nullptr;
    if (tracks < 0 || sevstart - area < int32_t(song::seq::kSize) + tracks) return nullptr;
    return h + sevstart - area;
}

// Answers 0, meaning no style, also when the object is missing or too short to hold the word.
int16_t env_style_word(int32_t object) {
    Addr o = song::EnvObjectByNumber(object);
    if (!o || o == song::NullObject(S())) return 0;
    if (song::ObjectByteSize(S(), o) < int32_t(kEnvScoreStyle + 2)) return 0;
    return I16(S()->ptr(o) + kEnvScoreStyle);
}

// Uses -1 for a missing or short object, because 0 could be a stored type.
int env_type(int32_t object) {
    Addr o = song::EnvObjectByNumber(object);
    if (!o || o == song::NullObject(S())) return -1;
    if (song::ObjectByteSize(S(), o) <= int32_t(kEnvType)) return -1;
    return S()->ptr(o)[kEnvType];
}

// The size is signed: a stored word of 0x8000 or more comes out negative and fails the callers'
// tests against the header size.
int32_t style_size(const uint8_t* style) {
    return I16(style + sty::kSize);
}

// The index is not checked; loops bound it by StaveRecordsOf, not by the count the record claims.
uint8_t* stave(uint8_t* style, int k) {
    return style + sty::kHeader + size_t(k) * stv::kSize;
}
const uint8_t* stave(const uint8_t* style, int k) {
    return style + sty::kHeader + size_t(k) * stv::kSize;
}

} // namespace

ScoreStyleState& ScoreStyles() {
    static ScoreStyleState state;
    return state;
}

// The hooks are taken out before the state is replaced and put back afterwards, so installed
// callbacks outlive a reset.
void ResetScoreStyleState() {
    ScoreStyleHooks h = ScoreStyles().hooks;
    ScoreStyles() = ScoreStyleState{};
    ScoreStyles().hooks = h;
}

const uint8_t* EmptyStyleTemplate() {
    return templates().empty.data();
}
const uint8_t* OneStaveTemplate() {
    return templates().one.data();
}
const uint8_t* TwoStaveTemplate() {
    return templates().two.data();
}
// Points at the single stave inside the one-stave template; callers copy it before changing a
// field.
const uint8_t* DefaultStave() {
    return templates().one.data() + sty::kHeader;
}
const uint8_t* DefaultScoreStyle() {
    return templates().fallback.data();
}
const uint8_t* EmptyScoreArea() {
    return templates().empty_area.data();
}

// ---- Lookup ----

bool IsScoreStyleValid(int32_t n) {
    // A number is a byte offset into a table of four-byte slots: 0, 4 and 8 can be styles, 6
    // cannot.
    if (!S() || n < 0 || (n & 3)) return false;
    return song::ObjectSlotState(S(), kTableScoreStyles, n) <= 1;
}

// An address of 0 means there is no such style, whereas number 0 is an ordinary slot that may hold
// one.
Addr ScoreStyleAddr(int32_t n) {
    return IsScoreStyleValid(n) ? song::SongTableLookup(kTableScoreStyles, n) : 0;
}

uint8_t* ScoreStylePtr(int32_t n) {
    Addr a = ScoreStyleAddr(n);
    return a ? S()->ptr(a) : nullptr;
}

// The result is not null and has at least a full header, so callers read header fields without a
// test. Use ScoreStylePtr for writing: this one can answer with the shared default.
const uint8_t* GetScoreStyle(int32_t n) {
    const uint8_t* p = ScoreStylePtr(n);
    // A record too short for its header would be read beyond itself: the default stands in.
    if (!p || style_size(p) < int32_t(sty::kHeader)) return DefaultScoreStyle();
    return p;
}

// The count takes the low six bits and the top two are something apart: 0xC2 means 2 staves.
int StaveCount(const uint8_t* style) {
    return style[sty::kCount] & 0x3F;
}

// The smaller of what the record claims and what its size can hold. A count of 5 in a record of
// 132 bytes gives (132 - 52) / 40 = 2.
int StaveRecordsOf(const uint8_t* style) {
    const int32_t size = style_size(style);
    if (size < int32_t(sty::kHeader)) return 0;
    return std::min<int>(StaveCount(style), (size - int32_t(sty::kHeader)) / int32_t(stv::kSize));
}

std::string StyleName(const uint8_t* style) {
    const char* n = reinterpret_cast<const char*>(style + sty::kName);
    return std::string(n, strnlen(n, sty::kNameSize - 1));
}

// The field is cleared first so that a shorter name leaves no old characters behind its
// terminator.
void SetStyleName(uint8_t* style, const std::string& name) {
    std::memset(style + sty::kName, 0, sty::kNameSize);
    std::memcpy(style + sty::kName, name.data(), std::min(name.size(), sty::kNameSize - 1));
}

// ---- Normalizing ----

void FinishStyleStaves(uint8_t* area, size_t bytes) {
    // Works on an area, the layout shared by the tail of a style and a sequence's own copy. It
    // derives pitch ranges, channel masks, voice inheritance and group ends from the fields a user
    // sets, and is meant to be run again after such a field changes.
    if (bytes < sty::kAreaHeader) return;
    // A count larger than the bytes can hold is cut, so no record beyond the area is touched.
    const int count = std::min<int>(area[3] & 0x3F, int((bytes - sty::kAreaHeader) / stv::kSize));
    if (count <= 0) return;
    const bool mapped = area[2] == sty::kMapped;
    auto rec = [&](int k) { return area + sty::kAreaHeader + size_t(k) * stv::kSize; };
    // The first record has none above it to inherit from, so it must open a stave and a voice. The
    // mask 0x87 clears bits 3 to 6 and keeps the others.
    rec(0)[stv::kFlags] = uint8_t((rec(0)[stv::kFlags] & 0x87) | stv::kNewVoice | stv::kNewStave);
    // Channel claims: a channel met again splits the nearest earlier record that has it.
    uint32_t claimed = 0; // bit c + 1 for channel c (bit 0: channel -1)
    for (int k = 0; k < count; ++k) {
        uint8_t* r = rec(k);
        r[stv::kLow] = 0;
        const int ch = int8_t(r[stv::kChannel]);
        // Tablature records get the full range, claim no channel and are passed over when a split
        // partner is sought.
        if (r[stv::kClef] >= stv::kTablatureClef) {
            r[stv::kHigh] = 127;
            continue;
        }
        // Channel -1 takes bit 0, channel 0 bit 1 and channel 15 bit 16. A channel outside -1 to
        // 30 has no bit and so takes no part in splitting.
        const uint32_t bit = (ch >= -1 && ch < 31) ? 1u << (ch + 1) : 0;
        int earlier = -1;
        if (bit & claimed)
            for (int j = k - 1; j >= 0 && earlier < 0; --j)
                if (int8_t(rec(j)[stv::kChannel]) == ch && rec(j)[stv::kClef] < stv::kTablatureClef)
                    earlier = j;
        // The earlier record keeps the notes from the split up and this one gets those below.
        // Three records on one channel with later splits of 60 and 48 end with 60 to 127, 48 to 59
        // and 0 to 47.
        if (earlier >= 0) {
            rec(earlier)[stv::kLow] = r[stv::kSplit];
            r[stv::kHigh] = uint8_t(r[stv::kSplit] - 1);
        } else {
            claimed |= bit;
            r[stv::kHigh] = 127;
        }
    }
    // The shift drops the bit of channel -1, leaving bit c for channel c. With channels 0 and 2
    // claimed the free set is 0xFFFA. This needs all claims, which is why the masks are written in
    // a second pass.
    const uint16_t free_channels = uint16_t(~(claimed >> 1) & 0xFFFF);
    int last_stave = 0;
    for (int k = 0; k < count; ++k) {
        uint8_t* r = rec(k);
        const int ch = int8_t(r[stv::kChannel]);
        // A record without a channel receives whatever no other record claimed. Channel 2 gets
        // 0x0004, and a channel above 15 gets an empty mask.
        put_le16(r + stv::kMask, ch < 0 ? free_channels : uint16_t(ch < 16 ? 1u << ch : 0));
        if (k == 0) continue;
        if (r[stv::kFlags] & stv::kNewStave) {
            r[stv::kFlags] |= stv::kNewVoice;
            uint8_t* prev = rec(last_stave);
            // A group bit set on the previous stave but clear on this one ends there; a bit set on
            // both carries on.
            prev[stv::kEnds] =
                uint8_t((prev[stv::kEnds] & ~stv::kGroupBits) |
                        (prev[stv::kFlags] & stv::kGroupBits & ~(r[stv::kFlags] & stv::kGroupBits)));
            last_stave = k;
        } else {
            // A further voice shares the stave of the record above and so takes over its spaces,
            // clef, size, key and group bits. Since records are handled top down, the values of
            // the stave's first record reach all of its voices. In a mapped style transpose stays
            // with the voice, because FindDrumNoteAtPosition reads it as that voice's vertical
            // position.
            const uint8_t* above = rec(k - 1);
            std::memcpy(r + stv::kSpace1, above + stv::kSpace1, 4);
            r[stv::kClef] = above[stv::kClef];
            r[stv::kSizeByte] = above[stv::kSizeByte];
            r[stv::kKey] = above[stv::kKey];
            if (!mapped) r[stv::kTranspose] = above[stv::kTranspose];
            r[stv::kFlags] =
                uint8_t((r[stv::kFlags] & ~stv::kGroupBits) | (above[stv::kFlags] & stv::kGroupBits));
            r[stv::kEnds] &= uint8_t(~stv::kGroupBits);
        }
    }
    // No stave follows the last one, so each group still open has to end on it.
    uint8_t* cur = rec(last_stave);
    cur[stv::kEnds] = uint8_t((cur[stv::kEnds] & ~stv::kGroupBits) | (cur[stv::kFlags] & stv::kGroupBits));
}

// Skips to the area inside the style, so styles and loose areas are finished by the same code.
void FinishScoreStyle(uint8_t* style, size_t bytes) {
    if (bytes <= sty::kArea) return;
    FinishStyleStaves(style + sty::kArea, bytes - sty::kArea);
}

void NormalizeScoreStyle(int32_t n) {
    uint8_t* p = ScoreStylePtr(n);
    if (!p) return;
    const int32_t size = style_size(p);
    // A record without a full header is left for RepairScoreStyles to deal with.
    if (size < int32_t(sty::kHeader)) return;
    FinishScoreStyle(p, size_t(size));
}

// ---- Records ----

Addr NewScoreStyleRecord(const char* name, int staves) {
    if (!S()) return 0;
    // A negative count becomes one stave and a large one is cut to the maximum. Zero is allowed
    // and gives a header without staves.
    if (staves < 0) staves = 1;
    staves = std::min(staves, sty::kMaxStaves);
    const int32_t size = int32_t(sty::kHeader + stv::kSize * size_t(staves));
    Addr slot = song::AllocMasterPointer(kTableScoreStyles, size);
    if (!slot) {
        app::ShowAlert(1, kAlertNoDefaultMemory);
        return 0;
    }
    // The allocation returns the table slot, and the record's address is read from it.
    Addr rec = song::ReadU32(S(), slot);
    uint8_t* r = S()->ptr(rec);
    const uint8_t* t = staves == 0   ? EmptyStyleTemplate()
                       : staves == 1 ? OneStaveTemplate()
                                     : TwoStaveTemplate();
    // The two-stave template serves larger counts too: for four staves the third and fourth repeat
    // its second one.
    const int have = StaveCount(t);
    std::memcpy(r, t, sty::kHeader + stv::kSize * size_t(std::min(have, staves)));
    for (int k = have; k < staves; ++k)
        std::memcpy(stave(r, k), stave(t, 1), stv::kSize);
    // The template's own sizes and count are replaced to fit: three staves give 52 + 120 = 172
    // bytes.
    put_le16(r + sty::kSize, uint16_t(size));
    put_le16(r + sty::kArea, uint16_t(size - int32_t(sty::kArea)));
    r[sty::kCount] = uint8_t(staves);
    SetStyleName(r, name ? name : "");
    return rec;
}

// Turns the record's address into its style number, with -1 for failure. CreateScoreStyle reports
// failure with 0 instead.
int32_t NewScoreStyle(const char* name, int staves) {
    Addr rec = NewScoreStyleRecord(name, staves);
    if (!rec) return -1;
    return song::TableIndexOfObject(kTableScoreStyles, rec);
}

// Returns the new style's number, or 0 on failure. An invalid source gives a copy of the built-in
// default, because it is read through GetScoreStyle. Mode 1 marks the name as copied; other modes
// keep it.
int32_t CreateScoreStyle(int32_t source, int mode) {
    const uint8_t* src = GetScoreStyle(source);
    const int32_t size = std::max<int32_t>(style_size(src), int32_t(sty::kHeader));
    // The source may lie in this arena, which the allocation may move: copy it out first.
    std::vector<uint8_t> copy(
        src,
        src + std::min<int32_t>(size, int32_t(sty::kHeader) + StaveRecordsOf(src) * int32_t(stv::kSize)));
    // Staves that the source's size implies but its records do not cover are filled with zeros, so
    // the new record is as long as its size word says.
    copy.resize(size_t(size), 0);
    Addr slot = S() ? song::AllocMasterPointer(kTableScoreStyles, size) : 0;
    if (!slot) {
        app::ShowAlert(1, kAlertNoStyleMemory);
        return 0;
    }
    uint8_t* r = S()->ptr(song::ReadU32(S(), slot));
    std::memcpy(r, copy.data(), copy.size());
    // A cache word is an index into the stave cache table. If the copy kept it, two records would
    // share one handle, and freeing it for one would take it from the other.
    for (int k = 0; k < StaveRecordsOf(r); ++k)
        std::memset(stave(r, k) + stv::kCache, 0, 4);
    // The in-use and selected marks belong to the source and do not pass to the copy.
    r[sty::kFlags] = 0;
    if (mode == 1) {
        std::string name = StyleName(r);
        const size_t star = name.find('*');
        // Only the first star is replaced: "*New Style" becomes "*copiedNew Style". A name without
        // a star stays as it is.
        if (star != std::string::npos) name = name.substr(0, star) + "*copied" + name.substr(star + 1);
        SetStyleName(r, name.substr(0, sty::kNameSize - 1));
    }
    // The number is the slot's distance from the table's start, so the third slot gives 8.
    return int32_t(slot - song::TableStart(S(), kTableScoreStyles));
}

namespace {

// The ".N" suffix of a name: its place, or npos; N its value (not zero).
size_t suffix_at(const std::string& s, int* value) {
    // Only the last dot counts. "Piano.12" gives place 5 and value 12, while "Piano.", "Piano.1a"
    // and "Piano.0" have no suffix.
    const size_t dot = s.rfind('.');
    if (dot == std::string::npos || dot + 1 >= s.size()) return std::string::npos;
    long v = 0;
    for (size_t i = dot + 1; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::string::npos;
        // The cap keeps a long run of digits from overflowing.
        v = std::min(v * 10 + (s[i] - '0'), 1000000L);
    }
    if (v == 0) return std::string::npos;
    if (value) *value = int(v);
    return dot;
}

std::string base_of(const std::string& s) {
    const size_t at = suffix_at(s, nullptr);
    return at == std::string::npos ? s : s.substr(0, at);
}

} // namespace

// A name that is still free comes back as it is, only cut to length. Otherwise the highest number
// used with the same base is raised by one: with "Piano" and "Piano.4" present, "Piano" becomes
// "Piano.5". The limit includes the terminator, so the result has at most limit - 1 characters.
// The callback ends the list with an empty optional.
std::string MakeUniqueStyleName(const std::string& name, size_t limit,
                                const std::function<std::optional<std::string>(int)>& enumerate) {
    if (limit < 2) return name.substr(0, limit ? limit - 1 : 0);
    const std::string base = base_of(name);
    bool equal = false;
    int highest = 0;
    for (int k = 0;; ++k) {
        std::optional<std::string> other = enumerate(k);
        if (!other) break;
        if (*other == name) equal = true;
        if (base_of(*other) == base) {
            int v = 0;
            if (suffix_at(*other, &v) != std::string::npos) highest = std::max(highest, v);
        }
    }
    if (!equal) return name.substr(0, limit - 1);
    const std::string suffix = "." + std::to_string(highest + 1);
    // The base is shortened and not the number, or the name could clash again: with a limit of 10,
    // "Trumpet in Bb" and ".12" give "Trumpe.12".
    const size_t room = limit - 1 > suffix.size() ? limit - 1 - suffix.size() : 0;
    return base.substr(0, room) + suffix;
}

// Numbered suffixes are ignored, so "Piano" and "Piano.2" with the same staves count as equal.
// This is what keeps repeated copying between songs from piling up duplicates.
bool ScoreStylesEqual(const uint8_t* a, const uint8_t* b) {
    if (a[sty::kKind] != b[sty::kKind] || StaveCount(a) != StaveCount(b)) return false;
    // A record that holds fewer staves than it claims equals nothing, which also keeps the loop
    // below within both records.
    if (StaveRecordsOf(a) != StaveCount(a) || StaveRecordsOf(b) != StaveCount(b)) return false;
    for (int k = 0; k < StaveCount(a); ++k) {
        const uint8_t *x = stave(a, k), *y = stave(b, k);
        // Bytes 11 to 13 and those from 20 on are left out of the comparison.
        if (std::memcmp(x, y, 11) != 0 || std::memcmp(x + 14, y + 14, 6) != 0) return false;
    }
    return base_of(StyleName(a)) == base_of(StyleName(b));
}

// Answers with an equal style already in this song if there is one, and copies the record only
// when there is none. A failure gives 0.
int32_t CopyScoreStyleFromSong(song::SongArena* source, int32_t number) {
    if (!S() || !source) return 0;
    if (number < 0 || (number & 3) || song::ObjectSlotState(source, kTableScoreStyles, number) > 1) return 0;
    // Looks the record up afresh at each use, so no pointer into the source is held across other
    // calls.
    auto source_style = [&]() -> const uint8_t* {
        return source->ptr(song::SongTableLookupInSong(source, kTableScoreStyles, number));
    };
    if (style_size(source_style()) < int32_t(sty::kHeader)) return 0;
    const int32_t end = int32_t(song::TableByteSize(kTableScoreStyles));
    for (int32_t n = 0; n < end; n += 4) {
        const uint8_t* p = ScoreStylePtr(n);
        if (p && style_size(p) >= int32_t(sty::kHeader) && ScoreStylesEqual(p, source_style())) return n;
    }
    // The callback counts slots, not styles. An empty slot answers with a one-byte placeholder,
    // since an empty optional there would end the search before the later styles were seen.
    const std::string name = MakeUniqueStyleName(StyleName(source_style()), sty::kNameSize, [&](int k) {
        const int32_t n = k * 4;
        if (n >= int32_t(song::TableByteSize(kTableScoreStyles))) return std::optional<std::string>{};
        const uint8_t* p = ScoreStylePtr(n);
        return std::optional<std::string>(p ? StyleName(p) : std::string("\x01"));
    });
    const int32_t copy =
        song::CopyObjectBetweenSongs(source, kTableScoreStyles, number, kTableScoreStyles, -1, 0);
    if (copy < 0) return 0;
    uint8_t* r = ScoreStylePtr(copy);
    if (!r) return 0;
    // The copied record arrives with the source's name, so the unique one is set afterwards.
    SetStyleName(r, name);
    r[sty::kFlags] = 0;
    for (int k = 0; k < StaveRecordsOf(r); ++k)
        std::memset(stave(r, k) + stv::kCache, 0, 4);
    return copy;
}

// ---- Sorting ----

int CompareScoreStyles(const uint8_t* a, const uint8_t* b) {
    // Kinds are compared before names, so styles of one kind stay together in the list.
    const int ka = int8_t(a[sty::kKind]), kb = int8_t(b[sty::kKind]);
    if (ka != kb) return ka < kb ? -1 : 1;
    for (size_t i = 0; i < sty::kNameSize; ++i) {
        const uint8_t x = a[sty::kName + i], y = b[sty::kName + i];
        if (x == y) {
            if (x == 0) return 0;
            continue;
        }
        // A name that ends first comes first: "Bass" stands before "Bass 2".
        if (x == 0) return -1;
        if (y == 0) return 1;
        return std::tolower(y) < std::tolower(x) ? 1 : -1;
    }
    return 0;
}

namespace {

// True means the object stays out of the sorted list. Each case tests the size before it reads a
// flag, and an object too short for its flag is left out.
bool sort_leaves_out(uint32_t table, int32_t n, const uint8_t* obj, int32_t size) {
    ScoreStyleState& st = ScoreStyles();
    switch (table) {
    case kTableEnvironment:
        if (n == 0) return true;
        if (size <= int32_t(kEnvFlags138)) return true;
        if (obj[kEnvFlags138] & 0x01) return true;
        return st.building_instrument_popup && !(obj[kEnvFlags138] & 0x04);
    case kTableSequences:
        return size <= int32_t(song::seq::kFlags) || !(obj[song::seq::kFlags] & 0x04);
    case song::kTableScoreB: {
        if (size <= 92 || (obj[92] & 0x02)) return true;
        // A slot that leads to the same object as slot 0 is left out, as the object would
        // otherwise be listed twice.
        return n > 0 && song::SongTableLookup(table, n) == song::SongTableLookup(table, 0);
    }
    case kTableScoreStyles:
        return n == 0 && st.leave_out_style_0;
    default:
        return false;
    }
}

void put_link(uint8_t* obj, uint32_t at, int32_t v) {
    put_le16(obj + at, uint16_t(int16_t(v)));
}
int32_t get_link(const uint8_t* obj, uint32_t at) {
    return I16(obj + at);
}

} // namespace

// An insertion sort that moves no object: the order is a chain of 16-bit slot numbers kept at
// offset link inside the objects, ending in -1. It returns the head, or -1 for an empty list. A
// slot given as first goes to the head, whatever the comparison says.
int32_t SortGruppeFirst(uint32_t table, SortCompare compare, uint32_t link, int32_t first) {
    SortState& st = ScoreStyles().sort;
    st = SortState{};
    if (!S()) return -1;
    const int32_t end = int32_t(song::TableByteSize(table));
    if (end < 4) return -1;
    auto obj = [&](int32_t n) { return S()->ptr(song::SongTableLookup(table, n)); };
    // The budget counts steps along the chain over the whole sort, not entries, and so limits the
    // total work on a large table.
    int budget = kSortBudget;
    for (int32_t n = 0; n < end; n += 4) {
        if (song::ObjectSlotState(S(), table, n) > 1) continue;
        const int32_t size = song::ObjectSizeInSong(S(), table, n);
        // The link field and what the comparison reads must lie inside the object.
        if (size < int32_t(link) + 2) continue;
        if (sort_leaves_out(table, n, obj(n), size)) continue;
        if (st.head < 0) {
            st.head = st.tail = n;
            put_link(obj(n), link, -1);
            ++st.count;
            continue;
        }
        int32_t prev = -1, at = st.head;
        bool out_of_budget = false;
        while (at >= 0) {
            if (--budget < 0) {
                out_of_budget = true;
                break;
            }
            // The pinned entry stops at the head at once, and others cannot stop in front of it. A
            // comparison of 0 walks on, so equal entries keep the order of their slots.
            if (n == first || (at != first && compare(obj(n), obj(at)) < 0)) break;
            prev = at;
            at = get_link(obj(at), link);
        }
        // The entry in hand is not linked yet, so the chain built so far is complete and stays
        // usable.
        if (out_of_budget) {
            app::ShowAlert(1, kAlertSortTooMany);
            break;
        }
        // The new entry takes over the rest of the chain before its predecessor, or the head, is
        // pointed at it.
        put_link(obj(n), link, at);
        if (prev < 0)
            st.head = n;
        else
            put_link(obj(prev), link, n);
        if (at < 0) st.tail = n;
        ++st.count;
    }
    return st.head;
}

// No slot has the number -1, so nothing is pinned.
int32_t SortGruppe(uint32_t table, SortCompare compare, uint32_t link) {
    return SortGruppeFirst(table, compare, link, -1);
}

namespace {

constexpr int kWindowScore = 1, kWindowStyles = 2;

// Without the hook the answer is 0, which matches neither window kind.
int active_window_type() {
    return hooks().active_window_kind ? hooks().active_window_kind() : 0;
}

bool is_score_window(int kind) {
    return kind == kWindowScore;
}

} // namespace

// Style 0 is pinned to the head, or left out altogether when a score or styles window is active.
// The results go to the return value and to the shared sort state.
int32_t SortScoreStyles() {
    ScoreStyleState& st = ScoreStyles();
    const int type = active_window_type();
    st.leave_out_style_0 = is_score_window(type) || type == kWindowStyles;
    const int32_t head = SortGruppeFirst(kTableScoreStyles, CompareScoreStyles, sty::kLink, 0);
    // Cleared straight after the sort, because sort_leaves_out would otherwise drop style 0 from
    // later sorts as well.
    st.leave_out_style_0 = false;
    const bool shows = hooks().styles_window_shows_style && hooks().styles_window_shows_style();
    if (is_score_window(type) || (type == kWindowStyles && shows)) {
        // Makes room for one menu row that is no style, the duplicate entry, which
        // ScoreStyleNameText turns into its text.
        ++st.sort.count;
        st.menu_low = kDuplicateStyleEntry;
    }
    return head;
}

// Also sets the menu's first and last row in the shared state. Without a measuring hook a
// character counts as 7 units: a 12-character name gives 84, plus 7 for the mark, so 91.
int StyleMenuWidth() {
    ScoreStyleState& st = ScoreStyles();
    int widest = 64;
    const int32_t end = S() ? int32_t(song::TableByteSize(kTableScoreStyles)) : 0;
    int count = 0;
    for (int32_t n = 0; n < end; n += 4) {
        const uint8_t* p = ScoreStylePtr(n);
        if (!p) continue;
        ++count;
        const std::string name = StyleName(p);
        const int w = hooks().text_width ? hooks().text_width(name.c_str()) : int(name.size()) * 7;
        widest = std::max(widest, w);
    }
    const int type = active_window_type();
    st.menu_low = (is_score_window(type) || type == kWindowStyles) ? 1 : 0;
    st.menu_high = count - 1;
    const int mark = hooks().text_width ? hooks().text_width("W") : 7;
    return widest + mark;
}

// Starting with kFirstSortedStyle sorts the styles anew without style 0 and gives the first; later
// calls follow the link words of that sort. Another sort of the styles during the walk changes the
// chain under it.
int32_t NextScoreStyleSorted(int32_t previous) {
    ScoreStyleState& st = ScoreStyles();
    if (previous == kFirstSortedStyle) {
        st.leave_out_style_0 = true;
        const int32_t head = SortGruppe(kTableScoreStyles, CompareScoreStyles, sty::kLink);
        st.leave_out_style_0 = false;
        return head;
    }
    const uint8_t* p = ScoreStylePtr(previous);
    if (!p || style_size(p) < int32_t(sty::kLink) + 2) return -1;
    const int32_t next = I16(p + sty::kLink);
    // A link to a dead slot or back to the same style ends the walk.
    return IsScoreStyleValid(next) && next != previous ? next : -1;
}

// ---- Choosing ----

int32_t FindScoreStyleForClef(int request) {
    // A request of 10 asks for a mapped style, -1 for two staves with clef 2 above clef 1, and
    // other values for a single stave with that clef. If none fits, the answer is a near clef,
    // then the first normal style, then 0.
    int32_t fallback = -1, clef_fallback = -1;
    int guard = 0;
    // The guard ends the loop even if damaged links form a ring.
    for (int32_t n = NextScoreStyleSorted(kFirstSortedStyle); n >= 0 && guard < 100000;
         n = NextScoreStyleSorted(n), ++guard) {
        const uint8_t* p = GetScoreStyle(n);
        const int records = StaveRecordsOf(p);
        const int kind = p[sty::kKind];
        // Taken before the tests below, so a style that fails them can still be the last resort.
        if (kind == sty::kNormal && fallback < 0) fallback = n;
        if (records < 1 || (stave(p, 0)[stv::kRest] & 7) != 1) continue;
        if (request == 10) {
            if (kind == sty::kMapped) return n;
            continue;
        }
        if (kind != sty::kNormal) continue;
        const int clef0 = stave(p, 0)[stv::kClef];
        if (request == -1) {
            if (records == 2 && StaveCount(p) == 2 && clef0 == 2 && stave(p, 1)[stv::kClef] == 1) return n;
            continue;
        }
        if (StaveCount(p) != 1) continue;
        if (clef0 == request) return n;
        // Clef 2 may stand in for 3 and clef 1 for 0; an exact match later in the list still wins.
        if (clef_fallback < 0 && ((request == 3 && clef0 == 2) || (request == 0 && clef0 == 1)))
            clef_fallback = n;
    }
    if (clef_fallback >= 0) return clef_fallback;
    return fallback < 0 ? 0 : fallback;
}

// A mapped instrument decides at once; otherwise the lowest and highest note of the sequence pick
// the clef. A sequence that cannot be found gets the answer for clef 2.
int32_t ChooseAutoScoreStyle(int32_t sequence) {
    uint8_t* h = seq_ptr(sequence);
    if (!h) return FindScoreStyleForClef(2);
    const int32_t object = le16(h + seqscore::kTrackObject);
    if (env_type(object) == kEnvMappedInstrument) return FindScoreStyleForClef(10);
    // Without notes these start values add up to 127 and the highest stays 0, so each test below
    // fails and clef 2 is chosen.
    int lowest = 127, highest = 0;
    bool notes = false;
    for (Addr e = song::FirstEventAt(song::EventsOfObject(kTableSequences, sequence));
         !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if ((song::UnitStatus(e) & 0xF0) != 0x90) continue;
        const int pitch = song::UnitData1(e);
        notes = true;
        lowest = std::min(lowest, pitch);
        highest = std::max(highest, pitch);
    }
    // Notes from 48 to 72 reach both sides and get two staves. From 40 to 60 the sum of 100 leads
    // to clef 1, from 28 to 45 to clef 0, and from 74 to 90 to clef 3.
    if (notes && lowest < 56 && highest >= 65) return FindScoreStyleForClef(-1);
    if (lowest + highest < 120) return FindScoreStyleForClef(lowest >= 35 || highest > 48 ? 1 : 0);
    return FindScoreStyleForClef(highest >= 86 && lowest >= 72 ? 3 : 2);
}

// ---- Stave cache side table ----

uint32_t StaveCacheAdd(void* object) {
    auto& t = ScoreStyles().stave_cache;
    // The search starts at 1 because an index of 0 in a stave record means it has no cache. Freed
    // places are used again, so an index must not be kept after its entry is freed.
    for (size_t i = 1; i < t.size(); ++i)
        if (!t[i]) {
            t[i] = object;
            return uint32_t(i);
        }
    t.push_back(object);
    return uint32_t(t.size() - 1);
}

// The table owns the handles. Index 0, an index beyond the table and an empty place are ignored,
// and clearing the place makes a second call with the same index do nothing.
void StaveCacheFree(uint32_t index) {
    auto& t = ScoreStyles().stave_cache;
    if (index == 0 || index >= t.size() || !t[index]) return;
    app::HandleFree(static_cast<app::Handle>(t[index]));
    t[index] = nullptr;
}

// ---- Applying ----

int StyleToSeq(int32_t style, int32_t sequence) {
    // Returns 1 when the sequence's area now holds the style and 0 otherwise. Style 0 or an
    // invalid number leads to the automatic choice, and the number chosen is then written into the
    // sequence.
    uint8_t* h = seq_ptr(sequence);
    if (!h) return 0;
    if (style == 0 || !IsScoreStyleValid(style)) {
        style = ChooseAutoScoreStyle(sequence);
        if (!IsScoreStyleValid(style)) return 0;
        h = seq_ptr(sequence);
    }
    const uint8_t* src = GetScoreStyle(style);
    const int32_t want = le16(src + sty::kArea);
    // A style whose area size disagrees with its own records is not copied (RepairScoreStyles
    // mends it first).
    if (want < int32_t(sty::kAreaHeader) || want + int32_t(sty::kArea) > style_size(src)) return 0;
    if (uint8_t* area = area_of(h)) {
        const int32_t bytes = le16(h + seqscore::kAreaSize);
        const int staves =
            std::min<int>(area[3] & 0x3F, (bytes - int32_t(sty::kAreaHeader)) / int32_t(stv::kSize));
        for (int k = 0; k < staves; ++k) {
            uint8_t* r = area + sty::kAreaHeader + size_t(k) * stv::kSize;
            // The old records are about to be overwritten, and with them the only note of their
            // cache indexes. Each index is zeroed too, so a failure further down leaves none that
            // points to a freed entry.
            StaveCacheFree(platform::le32(r + stv::kCache));
            platform::put_le32(r + stv::kCache, 0);
        }
    } else if (le16(h + seqscore::kAreaSize) != 0) {
        return 0; // an area its header cannot hold: nothing is moved
    }
    const int32_t have = le16(h + seqscore::kAreaSize);
    const int32_t diff = want - have;
    if (diff != 0) {
        const int32_t sevstart = I16(h + song::seq::kSevstart);
        // The event offset is a signed 16-bit word: 32,760 plus one more stave would be 32,800,
        // above the limit of 32,767.
        if (sevstart + diff > 0x7FFF) {
            app::ShowAlert(1, kAlertStyleToSeq);
            return 0;
        }
        // The end call is made on this path too, so begin and end stay paired when the change
        // cannot start.
        if (!song::BeginSongChange()) {
            song::EndSongChange();
            app::ShowAlert(1, kAlertStyleToSeq);
            return 0;
        }
        // Space is added or removed at the start of the old area, so the header and track area in
        // front keep their place and the events move as a whole. Going from one stave to two
        // inserts 40 bytes.
        const Addr at = song::SequenceByNumber(sequence) + uint32_t(sevstart - have);
        const uint32_t r = diff > 0 ? song::SongInsertSpace(at, diff) : song::SongDeleteSpace(at, -diff);
        if (song::Failed(r)) {
            song::EndSongChange();
            app::ShowAlert(1, kAlertStyleToSeq);
            return 0;
        }
        h = S()->ptr(song::SequenceByNumber(sequence));
        // Event offset and area size grow by the same amount, which leaves the area's start where
        // it was. Until both words are written area_of would compute a wrong place.
        put_le16(h + song::seq::kSevstart, uint16_t(sevstart + diff));
        song::EndSongChange();
        h = S()->ptr(song::SequenceByNumber(sequence));
        put_le16(h + seqscore::kAreaSize, uint16_t(have + diff));
        // The style lies in the same arena and may have moved with the change, so its pointer is
        // renewed like the sequence's.
        src = GetScoreStyle(style);
    }
    put_le16(h + seqscore::kStyle, uint16_t(style));
    // The new sizes go through the same bounds check as before, ahead of the copy.
    uint8_t* area = area_of(h);
    if (!area) return 0;
    std::memcpy(area, src + sty::kArea, size_t(want));
    return 1;
}

// A negative style means each sequence gets its own style again. Sequences without an area are
// passed over, since ScoreAreaOfSequence gives them one on demand. Returns how many areas were
// written.
int ApplyScoreStyleToSequences(int32_t style) {
    int count = 0;
    std::vector<int32_t> targets;
    for_each_sequence([&](int32_t n) {
        const uint8_t* h = seq_ptr(n);
        if (!h || le16(h + seqscore::kAreaSize) == 0 || seq_skipped(h)) return;
        if (style < 0 || seq_style(h) == uint16_t(style)) targets.push_back(n);
    });
    // Done after the walk, because StyleToSeq resizes sequences and moves the memory the walk
    // reads.
    for (int32_t n : targets) {
        const uint8_t* h = seq_ptr(n);
        if (!h) continue;
        count += StyleToSeq(style < 0 ? int16_t(seq_style(h)) : style, n);
    }
    if (hooks().styles_window_reset_selection) hooks().styles_window_reset_selection();
    if (style >= 0 && hooks().post_style_changed) hooks().post_style_changed(style, 1);
    return count;
}

// Sets marks only; the copying waits for ApplyPendingStyleChanges. Bit 0 of pending_updates tells
// that some sequence is waiting.
void MarkSequenceStyleChanged(int32_t sequence) {
    uint8_t* h = seq_ptr(sequence);
    if (!h) return;
    h[seqscore::kFlags88] |= seqscore::kPending;
    ScoreStyles().pending_updates |= 1;
}

int ApplyPendingStyleChanges() {
    ScoreStyleState& st = ScoreStyles();
    // Cleared before the work, so a mark set by a hook during it raises the bit again and is not
    // lost.
    st.pending_updates &= ~1u;
    std::vector<int32_t> marked;
    for_each_sequence([&](int32_t n) {
        const uint8_t* h = seq_ptr(n);
        if (h && (h[seqscore::kFlags88] & seqscore::kPending)) marked.push_back(n);
    });
    for (int32_t n : marked) {
        uint8_t* h = seq_ptr(n);
        if (!h) continue;
        StyleToSeq(int16_t(seq_style(h)), n);
        // The pointer is renewed because the area may have been resized. The mark goes even if the
        // style could not be applied, so a failing sequence is not tried again without a new mark;
        // the returned count includes it.
        if ((h = seq_ptr(n))) h[seqscore::kFlags88] &= uint8_t(~seqscore::kPending);
        if (hooks().sequence_style_applied) hooks().sequence_style_applied(n);
    }
    return int(marked.size());
}

// Gives the sequence's area and creates it on first use. The result is not null: where there is no
// usable area it is the shared empty one. Otherwise it points into the arena and lasts until
// memory moves.
const uint8_t* ScoreAreaOfSequence(int32_t sequence) {
    ScoreStyleState& st = ScoreStyles();
    uint8_t* h = seq_ptr(sequence);
    if (!h) return EmptyScoreArea();
    if (le16(h + seqscore::kAreaSize) != 0 && seq_style(h) != 0) {
        const uint8_t* a = area_of(h);
        return a ? a : EmptyScoreArea();
    }
    // While assignment is not allowed the song must stay unchanged, so the wish is only noted and
    // the empty area returned.
    if (!st.assignment_allowed) {
        st.assignment_pending = true;
        return EmptyScoreArea();
    }
    int32_t style = int16_t(seq_style(h));
    // The sequence's own number comes first, then its instrument's; if neither is valid, 0 makes
    // StyleToSeq choose from the notes.
    if (style == 0) style = env_style_word(le16(h + seqscore::kTrackObject));
    if (!IsScoreStyleValid(style)) style = 0;
    if (!StyleToSeq(style, sequence)) return EmptyScoreArea();
    h = seq_ptr(sequence);
    const uint8_t* a = h ? area_of(h) : nullptr;
    return a ? a : EmptyScoreArea();
}

// Writes just the number and a mark; the area follows with the next ApplyPendingStyleChanges.
void AssignAutoScoreStyle(int32_t sequence) {
    uint8_t* h = seq_ptr(sequence);
    if (!h) return;
    const int32_t style = ChooseAutoScoreStyle(sequence);
    if ((h = seq_ptr(sequence))) put_le16(h + seqscore::kStyle, uint16_t(style));
    MarkSequenceStyleChanged(sequence);
}

// Returns 1 only when the instrument names no style and an automatic one was assigned; the other
// paths, a missing sequence included, return 0.
int TakeScoreStyleFromInstrument(int32_t sequence) {
    uint8_t* h = seq_ptr(sequence);
    if (!h) return 0;
    const int16_t style = env_style_word(le16(h + seqscore::kTrackObject));
    if (style == 0) {
        AssignAutoScoreStyle(sequence);
        return 1;
    }
    if (le16(h + seqscore::kAreaSize) != 0) {
        put_le16(h + seqscore::kStyle, uint16_t(style));
        MarkSequenceStyleChanged(sequence);
    }
    const uint8_t split = app::Preferences().bytes[scorepref::kAutoSplit];
    // Bit 7 switches the split on and the low seven bits are the pitch: 0xBC means split at 60.
    if (split & 0x80) {
        if (SplitToChannels(sequence, split & 0x7F, false) > 0 && hooks().post_message)
            hooks().post_message(564, sequence);
    }
    return 0;
}

// Notes at or above the split go to the channel of the first stave record, lower ones to that of
// the last record that opens a stave. Returns the number of events changed, and 0 if the style
// offers no two channels.
int SplitToChannels(int32_t sequence, int split, bool selected_only) {
    const uint8_t* h = seq_ptr(sequence);
    if (!h) return 0;
    const uint8_t* style = GetScoreStyle(int16_t(seq_style(h)));
    const int records = StaveRecordsOf(style);
    if (style[sty::kKind] != sty::kNormal || records < 2) return 0;
    const int upper = int8_t(stave(style, 0)[stv::kChannel]);
    int lower = -1;
    // Runs on without a break, so the lowest stave wins when there are more than two.
    for (int k = 1; k < records; ++k)
        if (stave(style, k)[stv::kFlags] & stv::kNewStave) lower = int8_t(stave(style, k)[stv::kChannel]);
    // Both channels must be real MIDI channels from 0 to 15 and differ, or there is nothing to
    // divide.
    if (upper < 0 || lower < 0 || lower == upper || upper > 15 || lower > 15) return 0;
    int changed = 0;
    for (Addr e = song::FirstEventAt(song::EventsOfObject(kTableSequences, sequence));
         !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const uint8_t status = song::UnitStatus(e);
        int to = -1;
        if ((status & 0xF0) == 0x90) {
            if (selected_only && !song::UnitSelected(e)) continue;
            to = song::UnitData1(e) >= split ? upper : lower;
        } else if ((status & 0xF0) == 0xB0 && song::UnitData1(e) == 64) {
            // The sustain pedal goes to the lower channel, even in a run limited to selected
            // notes.
            to = lower;
        }
        if (to < 0 || (status & 0x0F) == to) continue;
        uint8_t* u = S()->ptr(e);
        // Only the channel half of the status byte changes: 0x90 sent to channel 3 becomes 0x93.
        // Nothing is resized, so the walk's address stays good.
        u[0] = uint8_t((status & 0xF0) | to);
        ++changed;
    }
    return changed;
}

// Reaches sequences that have an area but still carry style 0. With 0 given, a copy of style 0 is
// made at the first such sequence and shared by the rest; without one, no style is created.
void AssignDefaultScoreStyle(int32_t style) {
    int32_t given = style;
    std::vector<int32_t> targets;
    for_each_sequence([&](int32_t n) {
        const uint8_t* h = seq_ptr(n);
        if (h && le16(h + seqscore::kAreaSize) != 0 && seq_style(h) == 0) targets.push_back(n);
    });
    for (int32_t n : targets) {
        if (given == 0) {
            given = CreateScoreStyle(0, 2);
            if (given == 0) return;
            if (uint8_t* p = ScoreStylePtr(given)) SetStyleName(p, "*Default Style");
        }
        if (uint8_t* h = seq_ptr(n)) put_le16(h + seqscore::kStyle, uint16_t(given));
    }
}

void ConvertAutoScoreStyle() {
    // Copied before style 0 is renamed, so the copy keeps the old name.
    const int32_t copy = CreateScoreStyle(0, 2);
    if (uint8_t* p = ScoreStylePtr(0)) SetStyleName(p, "Auto Style");
    AssignDefaultScoreStyle(copy);
}

// ---- Names, marks and batches ----

std::string ScoreStyleNameText(int32_t n) {
    ScoreStyleState& st = ScoreStyles();
    // A side result for the caller: it tells whether the name just returned belongs to a mapped
    // style, and is false for the placeholder texts.
    st.last_name_mapped = false;
    if (n == kDuplicateStyleEntry) return "**** DUPLICATE! ****";
    if (!S() || n < 0 || (n & 3) || n >= int32_t(song::TableByteSize(kTableScoreStyles)))
        return "(unknown)   ";
    const uint8_t* p = ScoreStylePtr(n);
    if (!p) return "(deleted)  ";
    st.last_name_mapped = p[sty::kKind] == sty::kMapped;
    return StyleName(p);
}

int MarkUsedScoreStyles() {
    // Old marks are cleared first, or a style no longer used would keep its mark.
    ScoreStyleBatchOp(batch::kClearInUse);
    int marked = 0;
    auto mark = [&](int32_t style) {
        uint8_t* p = ScoreStylePtr(style);
        // A style that is already marked is not counted again, however many sequences and
        // instruments use it.
        if (!p || (p[sty::kFlags] & sty::kInUse)) return;
        p[sty::kFlags] |= sty::kInUse;
        ++marked;
    };
    for_each_sequence([&](int32_t n) {
        const uint8_t* h = seq_ptr(n);
        if (h && !seq_skipped(h)) mark(seq_style(h));
    });
    for_each_env_object([&](int32_t n, Addr) {
        const int16_t s = env_style_word(n);
        if (s != 0) mark(s);
    });
    return marked;
}

// The low five bits of op choose the action and the higher ones filter the styles. kDelete with
// kSkipUsed and kSkipSelected removes those that are neither used nor selected. The walk starts at
// 4, so style 0 is left alone.
int ScoreStyleBatchOp(int op) {
    int touched = 0;
    // Numbers are slots: a deletion frees its slot and the walk goes on with the next one.
    for (int32_t n = 4; S() && n < int32_t(song::TableByteSize(kTableScoreStyles)); n += 4) {
        uint8_t* p = ScoreStylePtr(n);
        if (!p) continue;
        const bool used = p[sty::kFlags] & sty::kInUse, selected = p[sty::kFlags] & sty::kSelected;
        if ((used && (op & batch::kSkipUsed)) || (!used && (op & batch::kSkipUnused))) continue;
        if ((selected && (op & batch::kSkipSelected)) || (!selected && (op & batch::kSkipUnselected)))
            continue;
        switch (op & 0x1F) {
        case batch::kSetInUse:
            p[sty::kFlags] |= sty::kInUse;
            break;
        case batch::kClearInUse:
            p[sty::kFlags] &= uint8_t(~sty::kInUse);
            break;
        case batch::kDelete:
            // No search for users is made here as in DeleteScoreStyle. With kSkipUsed the marks
            // must be fresh, so MarkUsedScoreStyles has to run before.
            song::seqdelete(kTableScoreStyles, n);
            break;
        case batch::kSelect:
            p[sty::kFlags] |= sty::kSelected;
            break;
        case batch::kDeselect:
            p[sty::kFlags] &= uint8_t(~sty::kSelected);
            break;
        case batch::kToggle:
            p[sty::kFlags] ^= sty::kSelected;
            break;
        case batch::kNormalize:
            NormalizeScoreStyle(n);
            break;
        case batch::kRepair:
            RepairScoreStyles(n);
            break;
        default:
            // Leaves the round and not just the switch, so an unknown action is not counted.
            continue;
        }
        ++touched;
    }
    return touched;
}

// Returns 1 for a mended style, -1 for a deleted one, and 0 when there was nothing to mend or the
// change failed.
int RepairScoreStyles(int32_t n) {
    Addr obj = ScoreStyleAddr(n);
    if (!obj) return 0;
    const Addr end = song::ObjectEndOf(obj);
    int32_t size = I16(S()->ptr(obj) + sty::kSize);
    int fix = 0;
    if (end > obj) {
        // The object's true extent overrules its size word, capped at what a signed 16-bit word
        // can hold. The 10 noted in fix shows in the alert, which then reports 11 or 12 where it
        // would report 1 or 2.
        const int32_t real = int32_t(std::min<uint32_t>(end - obj, 0x7FFF));
        if (real != size) {
            size = real;
            put_le16(S()->ptr(obj) + sty::kSize, uint16_t(size));
            fix = 10;
        }
    }
    uint8_t* p = S()->ptr(obj);
    auto name = [&] {
        return size > int32_t(sty::kName) ? StyleName(S()->ptr(ScoreStyleAddr(n))) : std::string();
    };
    // Too short for its header: nothing of it can be read, and it goes.
    if (size < int32_t(sty::kHeader)) {
        const std::string nm = name();
        app::ShowAlertFormatted(1, kAlertBadDeleted, {nm.c_str()});
        song::seqdelete(kTableScoreStyles, n);
        return -1;
    }
    // A style is in order when size, area and count agree: two staves need 132 bytes. A size word
    // corrected above is kept without an alert if the rest fits.
    const int count = StaveCount(p);
    if (size == I16(p + sty::kArea) + int32_t(sty::kArea) && size == int32_t(sty::kHeader) + 40 * count)
        return 0;
    put_le16(p + sty::kArea, uint16_t(size - int32_t(sty::kArea)));
    const int clef = p[sty::kHeader + stv::kClef];
    // The kind is worked out again from the first stave's clef: 10 to 27 makes the style mapped. A
    // bare header counts as normal.
    p[sty::kKind] = (size >= int32_t(sty::kHeader + stv::kSize) && clef >= 10 && clef <= 27) ? sty::kMapped
                                                                                             : sty::kNormal;
    std::memset(p + sty::kZero, 0, sty::kZeroSize);
    const int room = (size - int32_t(sty::kHeader)) / int32_t(stv::kSize);
    // A count that fits is believed and the bytes behind its last stave are cut. With 180 bytes
    // and a count of 2, 132 are kept and 48 deleted.
    if (count >= 1 && count <= room) {
        const int32_t keep = int32_t(sty::kHeader) + int32_t(stv::kSize) * count;
        if (keep < size) {
            song::SongChange lock;
            if (song::Failed(song::SongDeleteSpace(obj + uint32_t(keep), size - keep))) return 0;
        }
        // Deleting space may move the record, so its address is looked up again before the new
        // sizes are written.
        p = S()->ptr(ScoreStyleAddr(n));
        put_le16(p + sty::kSize, uint16_t(keep));
        // The area is what the cut record holds.
        put_le16(p + sty::kArea, uint16_t(keep - int32_t(sty::kArea)));
        const std::string nm = name();
        app::ShowAlertFormatted(1, kAlertFixed, {nm.c_str(), int32_t(fix + 1)});
        return 1;
    }
    // Here the count is useless, so the size must explain itself. 172 bytes give exactly three
    // staves and the count becomes 3; 180 bytes leave 8 over, and the style is deleted.
    if (room >= 8 || (size - int32_t(sty::kHeader)) % int32_t(stv::kSize) != 0) {
        const std::string nm = name();
        app::ShowAlertFormatted(1, kAlertBadDeleted, {nm.c_str()});
        song::seqdelete(kTableScoreStyles, n);
        return -1;
    }
    p[sty::kCount] = uint8_t(room);
    const std::string nm = name();
    app::ShowAlertFormatted(1, kAlertFixed, {nm.c_str(), int32_t(fix + 2)});
    return 1;
}

int RepairAllScoreStyles() {
    // Each style visited counts, whether it was mended or not, so the result does not tell how
    // many were damaged.
    return ScoreStyleBatchOp(batch::kRepair);
}

// Returns the bytes added, which is 40, or 0 if nothing was inserted. A row out of range means the
// end. Apart from row 0, the new stave starts as a copy of the one above, with the low three flag
// bits taken from kind.
int InsertScoreStave(int32_t style, int row, int kind) {
    uint8_t* p = ScoreStylePtr(style);
    if (!p || style_size(p) < int32_t(sty::kHeader)) return 0;
    const int count = StaveRecordsOf(p);
    if (count >= sty::kMaxStaves) return 0;
    if (row < 0 || row > count) row = count;
    const bool mapped = p[sty::kKind] == sty::kMapped;
    uint8_t rec[stv::kSize];
    if (row == 0) {
        std::memcpy(rec, DefaultStave(), stv::kSize);
        if (mapped) {
            rec[stv::kClef] = 11;
            rec[stv::kModes] = 4;
        }
    } else {
        std::memcpy(rec, stave(p, row - 1), stv::kSize);
        rec[stv::kFlags] = uint8_t((rec[stv::kFlags] & ~7) | (kind & 7));
        if (!mapped) rec[stv::kClef] = 1;
    }
    // The copied index belongs to the cache of the row above and must not be freed through this
    // record.
    std::memset(rec + stv::kCache, 0, 4);
    {
        // The lock covers just the insertion; it ends before the style is applied, since
        // StyleToSeq starts changes of its own.
        song::SongChange lock;
        const Addr at = ScoreStyleAddr(style) + uint32_t(sty::kHeader + stv::kSize * size_t(row));
        if (song::Failed(song::SongInsertSpace(at, int32_t(stv::kSize)))) return 0;
    }
    p = ScoreStylePtr(style);
    std::memcpy(stave(p, row), rec, stv::kSize);
    put_le16(p + sty::kArea, uint16_t(le16(p + sty::kArea) + stv::kSize));
    // Raises the low six bits and carries the top two over: 0xC2 becomes 0xC3.
    p[sty::kCount] = uint8_t((p[sty::kCount] & 0xC0) | ((p[sty::kCount] + 1) & 0x3F));
    put_le16(p + sty::kSize, uint16_t(le16(p + sty::kSize) + stv::kSize));
    // Has to follow the new sizes and count, which bound the records it works on. The sequences
    // are updated last, so they receive the finished staves.
    NormalizeScoreStyle(style);
    ApplyScoreStyleToSequences(style);
    return int(stv::kSize);
}

// Refuses style 0 and styles still in use, with an alert for each case, and returns 1 only after a
// deletion. Sequences flagged to be skipped do not count as users.
int DeleteScoreStyle(int32_t style) {
    if (style == 0) {
        app::ShowAlert(1, kAlertDefaultStyle);
        return 0;
    }
    if (!IsScoreStyleValid(style)) return 0;
    int sequences = 0, instruments = 0;
    for_each_sequence([&](int32_t n) {
        const uint8_t* h = seq_ptr(n);
        if (h && !seq_skipped(h) && seq_style(h) == uint16_t(style)) ++sequences;
    });
    if (sequences) {
        app::ShowAlertFormatted(1, kAlertUsedBySequences, {int32_t(sequences)});
        return 0;
    }
    for_each_env_object([&](int32_t n, Addr) {
        if (env_style_word(n) == style) ++instruments;
    });
    if (instruments) {
        app::ShowAlertFormatted(1, kAlertUsedByInstruments, {int32_t(instruments)});
        return 0;
    }
    song::seqdelete(kTableScoreStyles, style);
    if (hooks().styles_window_show) hooks().styles_window_show(0);
    return 1;
}

// ---- The default set ----

namespace {

// Overrides for one stave of a default style. The initial values mean that the template's field
// stays; transpose uses 1000 for this because -1 is a real transposition.
struct StaveSet {
    int8_t channel = -2; // 1-based as the table gives it; -2 keeps the template's
    int clef = -1;
    int modes = -1;
    int transpose = 1000;
    uint8_t clear_flags = 0;
    int rest = -1;
    int size_byte = -1;
};

// Holds overrides for up to five staves; the list given to add must not be longer, as its place is
// not checked.
struct DefaultStyle {
    const char* name;
    int staves;
    int kind;
    std::array<StaveSet, 5> s;
};

constexpr uint8_t kVoice = stv::kNewStave; // a voice on the staff above: its own staff lines go
constexpr uint8_t kPedal = 0x30;           // the organ's pedal staff without two group bits

StaveSet ch(int c) {
    StaveSet s;
    s.channel = int8_t(c);
    return s;
}
// A clef of -1 leaves the template's clef in place.
StaveSet with(StaveSet s, int clef, int modes, uint8_t clear = 0) {
    s.clef = clef;
    s.modes = modes;
    s.clear_flags = clear;
    return s;
}
StaveSet clef(int c) {
    StaveSet s;
    s.clef = c;
    return s;
}
StaveSet trp(int t, int c = -1) {
    StaveSet s;
    s.transpose = t;
    s.clef = c;
    return s;
}
StaveSet modes(StaveSet s, int m) {
    s.modes = m;
    return s;
}
StaveSet clear(StaveSet s, uint8_t c) {
    s.clear_flags = c;
    return s;
}

const std::vector<DefaultStyle>& default_styles() {
    static const std::vector<DefaultStyle> d = [] {
        std::vector<DefaultStyle> v;
        // Fewer overrides than staves is fine: the remaining staves stay as the template has them.
        auto add = [&](const char* name, int staves, std::initializer_list<StaveSet> s, int kind = 1) {
            DefaultStyle x{name, staves, kind, {}};
            int k = 0;
            for (const StaveSet& e : s)
                x.s[size_t(k++)] = e;
            v.push_back(x);
        };
        // Names with a leading space sort before the lettered ones, and FindScoreStyleForClef
        // takes the first match. So " Bass" is found for clef 1 ahead of "Violoncello".
        add(" Auto", 1, {});
        add(" Piano", 2, {});
        add("Piano 1/3", 2, {ch(1), ch(3)});
        // Three records on two staves: the second loses its new-stave flag and becomes a voice of
        // the first, whose clef and spaces FinishStyleStaves then copies to it. The third starts
        // as the template's second stave.
        add("Piano 1+2/3", 3, {modes(ch(1), 9), with(ch(2), 2, 10, kVoice), ch(3)});
        add("Piano 1/3+4", 3, {ch(1), modes(ch(3), 9), with(ch(4), -1, 10, kVoice)});
        add("Piano 1+2/3+4", 4,
            {modes(ch(1), 9), with(ch(2), 2, 10, kVoice), modes(ch(3), 9), with(ch(4), -1, 10, kVoice)});
        // The two upper staves share a channel, so FinishStyleStaves divides it at the template's
        // split of 60: the first takes 60 and up, the second the notes to 59.
        add("Organ 1/1/5", 3, {ch(1), ch(1), ch(5)});
        add("Organ 1/3/5", 3, {ch(1), ch(3), clear(ch(5), kPedal)});
        add("Organ 1+2/3/5", 4, {modes(ch(1), 9), with(ch(2), 2, 10, kVoice), ch(3), clear(ch(5), kPedal)});
        add("Organ 1/3+4/5", 4, {ch(1), modes(ch(3), 9), with(ch(4), -1, 10, kVoice), clear(ch(5), kPedal)});
        add("Organ 1+2/3+4/5", 5,
            {modes(ch(1), 9), with(ch(2), 2, 10, kVoice), modes(ch(3), 9), with(ch(4), -1, 10, kVoice),
             clear(ch(5), kPedal)});
        add(" Bass", 1, {clef(1)});
        add(" Treble+8", 1, {clef(3)});
        add("Trumpet in Bb", 1, {trp(2)});
        add("Trumpet in A", 1, {trp(3)});
        add("Horn in F", 1, {trp(7)});
        add("Horn in Eb", 1, {trp(-3)});
        add("Piccolo", 1, {trp(-12)});
        add("Bariton Sax", 1, {trp(21, 2)});
        add("Tenor Sax", 1, {trp(14, 2)});
        add("Alto Sax", 1, {trp(9)});
        add("Soprano Sax", 1, {trp(2)});
        add("Viola", 1, {clef(7)});
        add("Violoncello", 1, {clef(1)});
        add("Contrabass", 1, {trp(0, 0)});
        add(" Treble-8", 1, {clef(4)});
        add(" Treble", 1, {});
        {
            // In this mapped style the channels are drum groups. Counted from 1 here and stored
            // one lower, they select HiHat, Cymbals, Toms, Snare and Kick in the numbering of
            // InitDrumGroupNames.
            StaveSet s0 = modes(ch(3), 5);
            s0.clef = 15;
            StaveSet s1 = clear(ch(5), 0x06), s2 = clear(ch(4), 0x06), s3 = clear(modes(ch(2), 6), 0x04),
                     s4 = clear(ch(1), 0x06);
            // For these voices transpose is a vertical position, which FindDrumNoteAtPosition
            // takes off before it looks for a note.
            s1.transpose = 2;
            s2.transpose = -1;
            s3.transpose = -4;
            s4.transpose = -8;
            add("Drums", 5, {s0, s1, s2, s3, s4}, sty::kMapped);
        }
        {
            StaveSet g = modes(clef(stv::kTablatureClef), 6);
            g.size_byte = 10;
            add("Guitar", 1, {g});
            add("Guitar Mix", 2, {g, clef(4)});
        }
        {
            StaveSet l;
            // The clef search wants a value of 1 in the low three bits of this field, so the lead
            // sheet is not chosen as a clef match.
            l.rest = 2;
            add(" Lead Sheet", 1, {l});
        }
        return v;
    }();
    return d;
}

} // namespace

int CreateDefaultScoreStyles() {
    // Makes the set only when the song has no valid style at all; one existing style is enough to
    // leave the table alone. Returns the number of styles made.
    if (!S()) return 0;
    const int32_t end = int32_t(song::TableByteSize(kTableScoreStyles));
    for (int32_t n = 0; n < end; n += 4)
        if (IsScoreStyleValid(n)) return 0;
    int made = 0;
    for (const DefaultStyle& d : default_styles()) {
        Addr rec = NewScoreStyleRecord(d.name, d.staves);
        // Running out of memory ends the set early; the styles made so far stay.
        if (!rec) break;
        uint8_t* p = S()->ptr(rec);
        p[sty::kKind] = uint8_t(d.kind);
        for (int k = 0; k < d.staves; ++k) {
            const StaveSet& e = d.s[size_t(k)];
            uint8_t* r = stave(p, k);
            // Counted from 1 in the table and from 0 in the record: 3 is stored as 2.
            if (e.channel != -2) r[stv::kChannel] = uint8_t(e.channel - 1);
            if (e.clef >= 0) r[stv::kClef] = uint8_t(e.clef);
            if (e.modes >= 0) r[stv::kModes] = uint8_t(e.modes);
            if (e.transpose != 1000) r[stv::kTranspose] = uint8_t(int8_t(e.transpose));
            if (e.rest >= 0) r[stv::kRest] = uint8_t(e.rest);
            if (e.size_byte >= 0) r[stv::kSizeByte] = uint8_t(e.size_byte);
            r[stv::kFlags] &= uint8_t(~e.clear_flags);
        }
        // Ranges, masks and group ends depend on the fields just set, so they are worked out last.
        FinishScoreStyle(p, size_t(style_size(p)));
        ++made;
    }
    if (hooks().styles_changed) hooks().styles_changed();
    return made;
}

// ---- Drum groups ----

void InitDrumGroupNames() {
    static constexpr const char* kFirst[8] = {"Kick",    "Snare",  "HiHat",    "Toms",
                                              "Cymbals", "Congas", "Cowbells", "Bongos"};
    ScoreSettings& w = WorkingScoreSettings();
    // Overwrites each group name. The star at the start of the filler marks a group as unused,
    // which CountDrumGroups relies on.
    for (int k = 0; k < kDrumGroupCount; ++k)
        SetSettingsText(w, kDrumGroupNames + size_t(k) * kDrumGroupSize, kDrumGroupSize,
                        k < 8 ? kFirst[k] : "* New Group");
}

std::string DrumGroupName(int index) {
    if (index < 0 || index >= kDrumGroupCount) return "----";
    return std::string(SettingsText(WorkingScoreSettings(), kDrumGroupNames + size_t(index) * kDrumGroupSize,
                                    kDrumGroupSize));
}

// Searches from the top for a name that does not start with a star and counts up to it, unused
// groups in between included. With the first eight named the answer is 8; naming index 20 makes it
// 21.
int CountDrumGroups() {
    const ScoreSettings& w = WorkingScoreSettings();
    for (int k = 62; k >= 0; --k)
        if (w[kDrumGroupNames + size_t(k) * kDrumGroupSize] != '*') return k + 1;
    return 0;
}

// Stored into the song at once, then announced with the group's index. A new name that starts with
// a star makes the group look unused to CountDrumGroups.
void RenameDrumGroup(int index, const std::string& name) {
    if (index < 0 || index >= kDrumGroupCount) return;
    SetSettingsText(WorkingScoreSettings(), kDrumGroupNames + size_t(index) * kDrumGroupSize, kDrumGroupSize,
                    name);
    StoreScoreSettings();
    if (hooks().post_message) hooks().post_message(555, index);
}

int SetDefaultDrumMap(int32_t instrument) {
    Addr o = song::EnvObjectByNumber(instrument);
    // The object must hold the whole note table, 4256 bytes, as the rows below write into it
    // without further checks.
    if (!o || o == song::NullObject(S()) || song::ObjectByteSize(S(), o) < int32_t(kNoteTableEnd)) return 0;
    struct Row {
        int note, group, position, head;
    };
    constexpr int K = 1000; // unchanged
    static constexpr Row kRows[] = {
        {35, 0, 0, K},  {36, 0, 0, K},  {37, 1, 0, 5},  {38, 1, 0, K},   {39, 1, 0, 2},  {40, 1, 0, K},
        {42, 2, K, 2},  {44, 2, K, 2},  {46, 2, K, 3},  {41, 3, -10, K}, {43, 3, -8, K}, {45, 3, -6, K},
        {47, 3, -4, K}, {48, 3, -2, K}, {50, 3, 0, K},  {49, 4, K, 3},   {51, 4, K, 2},  {52, 4, K, 2},
        {53, 4, K, 2},  {55, 4, K, 3},  {57, 4, K, 3},  {59, 4, K, 2},   {62, 5, -4, K}, {63, 5, -2, K},
        {64, 5, 0, K},  {56, 6, K, 6},  {60, 7, -2, K}, {61, 7, 0, K},
    };
    uint8_t* p = S()->ptr(o);
    for (const Row& r : kRows) {
        // Note 42 is found at 160 + 42 * 32 = 1504. Its group goes to byte 9, a given position to
        // byte 8 as a signed value and a given head to byte 6; notes without a row keep their
        // entries.
        uint8_t* e = p + kNoteTable + size_t(r.note) * kNoteEntry;
        e[9] = uint8_t(r.group);
        if (r.position != K) e[8] = uint8_t(int8_t(r.position));
        if (r.head != K) e[6] = uint8_t(r.head);
    }
    return 1;
}

// Takes the voices of one stave, from the given record on, and finds the note of one of their
// groups that lies nearest to the position. The table pointer must lead to the first note entry,
// not to the object's start. Returns -1 if no note fits.
int FindDrumNoteAtPosition(int position, const uint8_t* table, const uint8_t* style, int voice, bool only) {
    const int records = StaveRecordsOf(style);
    if (voice < 0 || voice >= records) return -1;
    struct Voice {
        int group, position;
    };
    std::vector<Voice> list;
    for (int k = voice; k < records; ++k) {
        const uint8_t* r = stave(style, k);
        // The next record that opens a stave ends the list; the first is exempt because it may
        // open one itself.
        if (k > voice && (r[stv::kFlags] & stv::kNewStave)) break;
        const int g = int8_t(r[stv::kChannel]);
        if (g < 0) break;
        list.push_back({g, int8_t(r[stv::kTranspose])});
        if (only) break;
    }
    int best = -1, best_distance = 1 << 30;
    for (int note = 0; note < 128; ++note) {
        const uint8_t* e = table + size_t(note) * kNoteEntry;
        for (const Voice& v : list) {
            if (e[9] != v.group) continue;
            // The voice's own position is taken off first. For Toms at -1, a click at -9 looks for
            // -8, which note 43 has in the default drum map, at distance 0.
            const int d = std::abs((position - v.position) - int8_t(e[8]));
            // On a tie the lower note stays: 35 and 36 share group and position in the default
            // map, and 35 is returned.
            if (d < best_distance) {
                best_distance = d;
                best = note;
            }
        }
    }
    return best;
}

// The value counts halves: 5 gives "2.5", -1 gives "-0.5" and 20 gives "10". At most two digits
// stand before the point, so the whole part must stay below 100.
std::string FormatHalfSteps(int value) {
    std::string s;
    if (value < 0) s += '-';
    const int m = std::abs(value);
    const int half = m / 2;
    if (m >= 20) s += char('0' + (half / 10) % 10);
    s += char('0' + half % 10);
    if (m & 1) s += ".5";
    return s;
}

// ---- Services ----

void ScoreStylesSongLoaded() {
    if (!S()) return;
    // Comes first because the loops below depend on sizes and counts that agree.
    RepairAllScoreStyles();
    // Run-time words of the stored staves mean nothing in this run.
    for (int32_t n = 0; n < int32_t(song::TableByteSize(kTableScoreStyles)); n += 4) {
        uint8_t* p = ScoreStylePtr(n);
        if (!p || style_size(p) < int32_t(sty::kHeader)) continue;
        for (int k = 0; k < StaveRecordsOf(p); ++k)
            std::memset(stave(p, k) + stv::kCache, 0, 4);
    }
    // Sequences carry their own copies of the staves, with the same stale words. They are zeroed
    // and not passed to StaveCacheFree, since an old index could hit a live entry of this run.
    for_each_sequence([](int32_t n) {
        uint8_t* h = seq_ptr(n);
        uint8_t* area = h ? area_of(h) : nullptr;
        if (!area) return;
        const int32_t bytes = le16(h + seqscore::kAreaSize);
        const int staves =
            std::min<int>(area[3] & 0x3F, (bytes - int32_t(sty::kAreaHeader)) / int32_t(stv::kSize));
        for (int k = 0; k < staves; ++k)
            std::memset(area + sty::kAreaHeader + size_t(k) * stv::kSize + stv::kCache, 0, 4);
    });
    // Runs after the repair, which may have deleted the last style; the default set is then made.
    CreateDefaultScoreStyles();
    // The drum group names of a song that has none yet.
    const ScoreSettings& w = WorkingScoreSettings();
    // Looks at the working copy, so the song's settings must have been loaded by now, or the names
    // would be judged by other data.
    if (w[kDrumGroupNames] == 0) {
        InitDrumGroupNames();
        StoreScoreSettings();
    }
}

// Installs the callbacks through which song loading and sequence copying reach this code.
void InstallScoreStyleServices() {
    song::file::FileServices().create_default_score_styles = [] { ScoreStylesSongLoaded(); };
    song::Services().score_sequence_data_copy = [](song::SongArena* source, int32_t source_n,
                                                   int32_t dest_n) {
        // Within one song the style number stays right, so there is nothing to do.
        if (!source || source == S()) return;
        if (source_n < 0 || (source_n & 3) || song::ObjectSlotState(source, kTableSequences, source_n) > 1)
            return;
        const uint8_t* h = source->ptr(song::SongTableLookupInSong(source, kTableSequences, source_n));
        const int32_t style = le16(h + seqscore::kStyle);
        // A style number has meaning only inside its own song, so the style is matched or copied
        // and the new number is written. A 0 stays 0.
        const int32_t copy = style ? CopyScoreStyleFromSong(source, style) : 0;
        // The destination is fetched after the style was copied, since that allocation may have
        // moved it.
        if (uint8_t* d = seq_ptr(dest_n)) {
            put_le16(d + seqscore::kStyle, uint16_t(copy));
            // An area that came along is refreshed from the new style later; a sequence without
            // one gets it when it is first asked for.
            if (le16(d + seqscore::kAreaSize)) MarkSequenceStyleChanged(dest_n);
        }
    };
}

} // namespace mizar::score
