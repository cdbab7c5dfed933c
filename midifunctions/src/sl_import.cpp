// SL song import. A first pass walks every chunk the import will read (the arrange entries, the
// tempo track, the names and each pattern's tracks with the chunks they refer to) and checks that
// each lies in the file and ends before it; only then is the song written.
#include "midifunctions/sl_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "app/platform/alert.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

using song::Addr;
namespace ev = song::ev;
using namespace sl;

namespace {

constexpr int kOverflow = -6;
constexpr int32_t kNoNoteOff = 0x7F000000;
// A quarter note is 960 ticks of 256 units. That equals 192 file units at single resolution and
// 384 at double, by the factors in SlPositionToSong.
constexpr int32_t kQuarter = 0x3C000;
constexpr int kPatternTracks16 = 16, kPatternTracks32 = 32;
constexpr const char* kAlertMuted = "[1][Import muted tracks?][Don't import|Import]";
constexpr const char* kAlertAliases = "[1][Use Aliases in repeated|pattern?][Don't use|Use Aliases]";
constexpr const char* kAlertReport = "[1][Tactora SL File!|Arrange entries converted:|%][OK]";

// A position has 20 bits, high part first; the upper half of byte 1 holds the event kind. Bytes 92
// 34 56 give position 0x23456.
uint32_t unit_position(const uint8_t* u) {
    return uint32_t(u[1] & 0x0F) << 16 | uint32_t(u[2]) << 8 | u[3];
}
bool continuation(const uint8_t* u) {
    return u[0] & 0x80;
}

// Reads chunks straight from the file's bytes without copying, so the vector must outlive the view
// and every pointer taken from it. The bytes must have passed through SwapSlFile, which checks the
// header size and puts the header in big-endian order.
struct SlView {
    const std::vector<uint8_t>& b;
    bool double_resolution = false, tracks32 = false;

    // A chunk number beyond the table names no chunk.
    uint32_t offset(size_t n) const {
        return n < kChunkCount ? platform::be32(b.data() + kChunkTable + 4 * n) : 0xFFFFFFFFu;
    }
    // An unused chunk shares the offset of chunk 0, so chunk 0 itself never counts as empty.
    bool empty(size_t n) const { return n != 0 && n < kChunkCount && offset(n) == offset(0); }
    // The chunk's head and data lie in the file.
    bool present(size_t n) const { return n < kChunkCount && uint64_t(offset(n)) + kChunkData <= b.size(); }
    // Neither this nor data() checks anything; present() must have held for the chunk first.
    const uint8_t* head(size_t n) const { return b.data() + offset(n); }
    const uint8_t* data(size_t n) const { return head(n) + kChunkData; }
    // The units of a chunk of `step`-byte units up to its end mark; nullopt when the mark is not in
    // the file.
    std::optional<std::vector<const uint8_t*>> units(size_t n, size_t step) const {
        if (!present(n)) return std::nullopt;
        std::vector<const uint8_t*> out;
        // The 64-bit offset keeps a huge value from the chunk table from wrapping round to the
        // start of the file.
        for (uint64_t at = uint64_t(offset(n)) + kChunkData; at + step <= b.size(); at += step) {
            const uint8_t* u = b.data() + at;
            // The end mark is known by its position alone and is not returned with the units.
            if (unit_position(u) == kEndPosition) return out;
            out.push_back(u);
        }
        return std::nullopt;
    }
};

struct Entry {
    int pattern;
    int track;
    uint32_t start;
};

// The result counts from the song start, which ImportSlSong adds. The factors match
// SlPositionToSong, and kBar1 here is not the song's ev::kBar1.
int32_t launch_start(uint32_t start, bool double_resolution) {
    const int64_t v = double_resolution ? (int64_t(start) + kBar1) * 640 : int64_t(start) * 1280;
    return int32_t(std::min<int64_t>(v, ev::kMaxPosition));
}

std::string pattern_name(const SlView& f, int p) {
    if (!f.present(kNamesChunk) || f.empty(kNamesChunk)) return "";
    // The names are not part of check(), so the bounds are tested here; a name outside the file
    // comes back empty instead of refusing the import.
    const uint64_t at = uint64_t(f.offset(kNamesChunk)) + kChunkData + kPatternNames + 8 * uint64_t(p);
    if (at + 8 > f.b.size()) return "";
    const char* c = reinterpret_cast<const char*>(f.b.data() + at);
    std::string name(c, strnlen(c, 8));
    if (!name.empty() && name.back() == ':') name.pop_back();
    return name;
}

int tracks_of(const SlView& f) {
    return f.tracks32 ? kPatternTracks32 : kPatternTracks16;
}
// Sixteen chunks belong to each pattern number: pattern 1 has chunks 32 to 47. With 32 tracks it
// runs on to 63, chunks that pattern 2 counts as well.
size_t track_chunk(int p, int t) {
    return size_t(p + 1) * 16 + size_t(t);
}

// The chunk whose events a track plays: its own, or the one it refers to.
size_t event_chunk(const SlView& f, size_t n) {
    // The reference is followed one step, not further. The chunk must be present, because its head
    // is read here.
    const uint16_t r = platform::be16(f.head(n) + kTrackReference);
    return r ? r : n;
}

// Checks every chunk the import reads. The arrange entries in order, when all is well.
std::optional<std::vector<Entry>> check(const SlView& f) {
    std::vector<Entry> entries;
    if (!f.empty(kArrangeChunk)) {
        auto units = f.units(kArrangeChunk, kUnit);
        if (!units) return std::nullopt;
        // The upper seven bits of byte 4 less 63 give the pattern, so 0x80 is 64 - 63 = 1. The low
        // two bits of byte 5 give track 1 to 4.
        for (const uint8_t* u : *units)
            entries.push_back({int(u[4] >> 1) - 63, (u[5] & 3) + 1, unit_position(u)});
    }
    // The end mark must be found here, because write_tempo takes the units without testing for
    // them again.
    if (!f.empty(kTempoChunk) && !f.units(kTempoChunk, kTempoUnit)) return std::nullopt;
    std::map<size_t, bool> seen;
    for (const Entry& e : entries) {
        // Such an entry has no track chunks to check, but it stays in the list and still becomes
        // an empty folder.
        if (e.pattern < 1 || e.pattern > 99) continue;
        for (int t = 0; t < tracks_of(f); ++t) {
            const size_t n = track_chunk(e.pattern, t);
            // Repeated patterns lead to the same chunks, so each one is checked once.
            if (n >= kChunkCount || f.empty(n) || seen.count(n)) continue;
            seen[n] = true;
            if (!f.present(n)) return std::nullopt;
            const size_t from = event_chunk(f, n);
            // A reference beyond the table refuses the whole file; one to an empty chunk is
            // accepted and gives a track without events.
            if (from >= kChunkCount) return std::nullopt;
            if (from != n && f.empty(from)) continue;
            if (!f.units(from, kUnit)) return std::nullopt;
        }
    }
    return entries;
}

// Units of one sequence, with each event's position for the sort.
struct Units {
    // `at` is an offset and not a pointer, because `bytes` may be reallocated as it grows.
    struct Item {
        int32_t position;
        size_t at, count;
    };
    std::vector<uint8_t> bytes;
    std::vector<Item> items;
    // The new units are zero-filled and get the position and status. The pointer holds only until
    // the next add, which may move the buffer.
    uint8_t* add(int32_t position, uint8_t status, size_t count) {
        const size_t at = bytes.size();
        bytes.resize(at + ev::kUnit * count);
        items.push_back({position, at, count});
        platform::put_le32(bytes.data() + at, (uint32_t(position) & 0x7FFFFF00u) | status);
        return bytes.data() + at;
    }
    // The sort is stable, so events at one position keep their file order, and all units of an
    // event move together.
    std::vector<uint8_t> sorted() {
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a.position < b.position; });
        std::vector<uint8_t> out;
        out.reserve(bytes.size());
        for (const Item& it : items)
            out.insert(out.end(), bytes.begin() + long(it.at),
                       bytes.begin() + long(it.at + ev::kUnit * it.count));
        return out;
    }
};

// One track's events into `u`: channel events and notes; meta events and SysEx runs (with their
// continuation units) are passed over.
void convert_events(const std::vector<const uint8_t*>& units, bool double_resolution, Units& u) {
    for (const uint8_t* s : units) {
        if (continuation(s)) continue;
        const int32_t at = SlPositionToSong(unit_position(s), double_resolution);
        // Events before bar 1 are dropped.
        if (at < ev::kBar1) continue;
        // The low half of byte 1 belongs to the position, so the MIDI channel comes from byte 5.
        const uint8_t kind = s[1] & 0xF0, status = uint8_t(kind | (s[5] & 0x0F));
        const uint8_t d1 = s[0] & 0x7F, d2 = (s[4] >> 1) & 0x7F;
        switch (kind) {
        // A sounding note takes a second unit for its length, which holds a placeholder until
        // CloseRecordedNotes runs. Velocity 0 takes one unit and serves as the note-off.
        case 0x90: {
            const bool on = d2 > 0;
            uint8_t* e = u.add(at, status, on ? 2 : 1);
            // A song unit holds the second MIDI data byte before the first, the reverse of their
            // order in a message.
            e[4] = d2;
            e[5] = d1;
            if (on) platform::put_le32(e + ev::kUnit, ev::kNotePlaceholder);
            break;
        }
        case 0x80:
        case 0xA0:
        case 0xB0:
        case 0xE0: {
            uint8_t* e = u.add(at, status, 1);
            e[4] = d2;
            e[5] = d1;
            break;
        }
        case 0xC0:
        case 0xD0: {
            uint8_t* e = u.add(at, status, 1);
            // Program change and channel pressure have one data byte, and it goes where the others
            // keep their second.
            e[4] = d1;
            e[5] = 0;
            break;
        }
        default:
            break;
        }
    }
}

// Carries what must last for the whole import: the answers already given, so no question is put
// twice, and the sequences made for each pattern, so that a repeat can refer to them.
struct ImportRun {
    const SlView& f;
    int32_t root = 0, song_start = 0;
    int muted_answer = 0, alias_answer = 0;          // 0 not asked yet
    std::map<int, std::vector<int32_t>> converted{}; // pattern: the sequence of each track
};

bool ask_once(int& answer, const char* text, int yes) {
    if (!answer) answer = app::ShowAlert(1, text);
    return answer == yes;
}

// The tracks of pattern p into the folder `folder`.
bool convert_pattern(ImportRun& r, int p, int32_t folder) {
    const SlView& f = r.f;
    song::SongArena* s = song::CurrentSong();
    // Must be read before the next line, where operator[] creates the entry and would make every
    // pattern look repeated.
    const bool repeated = r.converted.count(p) != 0;
    std::vector<int32_t>& made = r.converted[p];
    // On a repeat this keeps the earlier numbers; new places hold -1, meaning no sequence was
    // made.
    made.resize(size_t(tracks_of(f)), -1);
    const std::vector<int32_t> originals = made;
    for (int t = 0; t < tracks_of(f); ++t) {
        const size_t n = track_chunk(p, t);
        if (n >= kChunkCount || f.empty(n)) continue;
        const uint8_t* head = f.head(n);
        const bool muted = head[kTrackFlags] & 0x01;
        // A refused muted track is skipped before its launch is created, so it leaves nothing in
        // the folder.
        if (muted && !ask_once(r.muted_answer, kAlertMuted, 2)) continue;
        const uint8_t port = head[kTrackPort];
        // The low five bits count channels from 1: 1 gives 0, 16 gives 15 and 17 wraps to 0. Zero
        // is taken as 15.
        const int channel = (port & 0x1F) == 0 ? 15 : ((port & 0x1F) - 1) & 15;
        int32_t object = InstrumentObjectForChannel(channel);
        if (object < 0) object = 64 + 4 * channel;
        if (Addr rec = song::FolderTrackRecordOf(folder, t + 1))
            platform::put_le16(s->ptr(rec + song::trk::kObject), uint16_t(object));
        const Addr e = song::CreateLaunch(folder, r.song_start, -1, t + 1, true);
        if (!e) return false;
        // The launch was asked for with sequence -1, so the number it received is read back from
        // byte 12.
        const int32_t seq = platform::le16(s->ptr(e + 12));
        // Only bit 0 follows the mute state; the other bits stay as CreateLaunch left them.
        s->ptr(e + 4)[0] = uint8_t((s->ptr(e + 4)[0] & ~1) | (muted ? 1 : 0));
        s->ptr(e)[19] = head[kTrackTranspose];
        s->ptr(e)[18] = uint8_t(std::clamp<int>(int8_t(head[kTrackVelocity]), -96, 96));
        const char* c = reinterpret_cast<const char*>(head + kTrackName);
        song::SetSequenceName(song::SequenceByNumber(seq), (" " + std::string(c, strnlen(c, 8))).c_str());
        // An aliased track leaves `made` alone, so a third use of the pattern refers to the same
        // original and not to the alias.
        if (repeated && originals[size_t(t)] >= 0 && ask_once(r.alias_answer, kAlertAliases, 2)) {
            song::MakeSequenceAlias(seq, originals[size_t(t)], false);
            continue;
        }
        made[size_t(t)] = seq;
        const size_t from = event_chunk(f, n);
        if (from != n && f.empty(from)) continue;
        const std::optional<std::vector<const uint8_t*>> units = f.units(from, kUnit);
        Units u;
        if (units) convert_events(*units, f.double_resolution, u);
        const uint16_t loop = platform::be16(head + kTrackLoop);
        int64_t end = 0;
        for (const Units::Item& it : u.items)
            end = std::max<int64_t>(end, it.position);
        // A loop value counts quarters: 16 gives 16 * 245760 = 3932160. Without one the sequence
        // ends a quarter after its last event starts, so a last event three quarters after bar 1
        // gives four quarters. A track without events comes out negative here and is raised to one
        // quarter by the clamp.
        const int64_t length = loop ? int64_t(loop) * kQuarter : end - ev::kBar1 + kQuarter;
        song::SetSequenceLength(seq, int32_t(std::clamp<int64_t>(length, kQuarter, song::seq::kMaxLength)),
                                kQuarter);
        if (u.items.empty()) continue;
        const std::vector<uint8_t> bytes = u.sorted();
        song::SongChange lock;
        const Addr h = song::SequenceByNumber(seq);
        // After sorting, the first word holds the earliest position, the one the insertion needs.
        const int32_t first = int32_t(platform::le32(bytes.data()) & 0x7FFFFF00u);
        const Addr at = h ? song::InsertEventUnitsAt(h, int(bytes.size() / ev::kUnit), first, 2) : 0;
        if (!at) return false;
        std::memcpy(s->ptr(at), bytes.data(), bytes.size());
        // Must follow the copy, as it works on the notes now in the song.
        song::CloseRecordedNotes(seq, kNoNoteOff);
    }
    song::UpdateLaunchLengths(folder);
    return true;
}

void write_tempo(const SlView& f) {
    const auto units =
        f.empty(kTempoChunk) ? std::vector<const uint8_t*>{} : *f.units(kTempoChunk, kTempoUnit);
    // Without tempo events the header's value is used, with 1200000 in place of one below 500.
    if (units.empty()) {
        const uint32_t stored = platform::be32(f.b.data() + kTempo);
        song::SetFirstTempoEvent(stored < 500 ? 1200000 : int32_t(std::min<uint32_t>(stored, 0x7FFFFFFF)),
                                 false);
        return;
    }
    song::DeleteAllEvents(song::kTableTempo, 0, 0);
    int32_t last = -1;
    for (const uint8_t* u : units) {
        // The file's value is a hundredth of the song's: 12000 becomes 1200000. Zero and repeats
        // of the last tempo are passed over.
        const int32_t tempo = int32_t(platform::be16(u + 10)) * 100;
        if (tempo == last || tempo <= 0) continue;
        last = tempo;
        const int32_t at = std::max(SlPositionToSong(unit_position(u), f.double_resolution), ev::kBar1);
        song::InsertTempoEvent(0, at, 0, tempo, 2, 0);
        // Changes up to bar 1 are all moved to it, and the last of them stays as the header's
        // tempo.
        if (at <= ev::kBar1) song::SetHeaderU32(song::CurrentSong(), song::hdr::kTempo, uint32_t(tempo));
    }
    song::CheckSyncReferenceList(song::EventsOfObject(song::kTableTempo, 0), 0);
}

std::string two_digits(int p) {
    char b[4];
    std::snprintf(b, sizeof b, "%02d", p);
    return b;
}

} // namespace

// The mark is accepted in both byte orders, because SwapSlFile can turn the header round.
bool IsSlFile(const uint8_t* data, size_t size) {
    return size >= 2 && ((data[0] == (kMark >> 8) && data[1] == (kMark & 0xFF)) ||
                         (data[0] == (kMark & 0xFF) && data[1] == (kMark >> 8)));
}

// Brings the header to big-endian order in place: the mark, twelve 16-bit words, four 32-bit
// values and the chunk table. Chunk contents are not touched. A buffer that is too short or lacks
// the mark is refused unchanged.
bool SwapSlFile(std::vector<uint8_t>& b) {
    if (b.size() < kHeaderSize || !IsSlFile(b.data(), b.size())) return false;
    if (b[0] == (kMark >> 8)) return true;
    auto swap16 = [&](size_t at) { std::swap(b[at], b[at + 1]); };
    auto swap32 = [&](size_t at) {
        std::swap(b[at], b[at + 3]);
        std::swap(b[at + 1], b[at + 2]);
    };
    swap16(0);
    for (size_t i = 0; i < 12; ++i)
        swap16(66 + 2 * i);
    for (size_t i = 0; i < 4; ++i)
        swap32(kTempo + 4 * i);
    for (size_t i = 0; i < kChunkCount; ++i)
        swap32(kChunkTable + 4 * i);
    return true;
}

// One unit is 1280 at single and 640 at double resolution, where a fixed 38400 << 7 is added too.
// Single position 192 gives 245760, one quarter.
int32_t SlPositionToSong(uint32_t position, bool double_resolution) {
    const int64_t v = double_resolution ? (int64_t(position) * 5 + 38400) << 7 : (int64_t(position) * 5) << 8;
    return int32_t(std::min<int64_t>(v, ev::kMaxPosition));
}

// Works on a copy, since the swap changes the bytes. A refusal comes before the first write to the
// song; kOverflow comes after it, and what was imported until then stays.
int ImportSlSong(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (!SwapSlFile(bytes)) return kSlRefused;
    SlView f{bytes};
    f.double_resolution = bytes[kDoubleResolution] & 1;
    f.tracks32 = bytes[kTracks32] & 1;
    const std::optional<std::vector<Entry>> entries = check(f);
    if (!entries) return kSlRefused;
    song::SongArena* s = song::CurrentSong();
    if (!s) return kSlRefused;

    ImportRun r{f};
    r.root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    r.song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    write_tempo(f);
    int converted = 0;
    for (const Entry& e : *entries) {
        const int32_t start = int32_t(std::min<int64_t>(
            int64_t(r.song_start) + launch_start(e.start, f.double_resolution), ev::kMaxPosition));
        const Addr launch = song::CreateLaunch(r.root, start, -1, e.track, false);
        if (!launch) return kOverflow;
        const int32_t folder = platform::le16(s->ptr(launch + 12));
        // Pattern numbers from the file can be negative; they are stored as 0.
        s->ptr(launch)[19] = uint8_t(std::clamp(e.pattern, 0, 255));
        const Addr h = song::SequenceByNumber(folder);
        s->ptr(h + song::seq::kFolderByte)[0] |= song::seq::kFolderBit;
        if (song::AppendFolderTracks(folder, tracks_of(f), 128) < 0) return kOverflow;
        ++converted;
        // The entry is already counted and keeps its folder, but it has no name or tracks to
        // convert.
        if (e.pattern < 1 || e.pattern > 99) continue;
        song::SetSequenceName(song::SequenceByNumber(folder),
                              (" " + two_digits(e.pattern) + "=" + pattern_name(f, e.pattern)).c_str());
        if (!convert_pattern(r, e.pattern, folder)) return kOverflow;
        // The folder lasts as long as its longest track.
        int32_t longest = kQuarter;
        // Skipped tracks are -1, and aliased ones stand here with their original's number and so
        // its length.
        for (int32_t n : r.converted[e.pattern])
            if (n >= 0) longest = std::max(longest, song::HeaderSequenceLength(song::SequenceByNumber(n)));
        song::SetSequenceLength(folder, longest, kQuarter);
        song::UpdateLaunchLengths(folder);
    }
    // Comes last, when every folder has its final length for its launch in the root to take over.
    song::UpdateLaunchLengths(r.root);
    app::ShowAlertFormatted(1, kAlertReport, {int32_t(converted)});
    return 0;
}

} // namespace mizar::midifunctions
