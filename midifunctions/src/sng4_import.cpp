// "sng4" song import. The file is read in two passes: the first takes every count, length, track
// and part number and checks it against the file, so a damaged file is refused before the song
// changes; the second writes the song. Event lists are assembled in memory and inserted in one
// piece per part.
#include "midifunctions/sng4_import.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

using song::Addr;
namespace ev = song::ev;
using namespace sng4;

namespace {

// Turns an sng4 byte image into tempo, signature, track and sequence data of the current song.
// parse() yields plain records with file offsets; ImportSng4Song() then writes the metas, the
// folder tracks, the launches with their sequences and last the event units. Two index tables tie
// the stages together, from file track to folder track and from file part to sequence, so their
// order matters. A refused file returns kSng4Refused, a failed insertion returns kOverflow with
// earlier writes left in place, and a faulty event list still returns 0 after an alert.
constexpr const char* kAlertUnknownEvent = "[1][Warning:|Unknown event type in song!][OK]";
constexpr const char* kAlertMissingEnd = "[1][Warning:|Missing End event in song!][OK]";
constexpr int kOverflow = -6;
// Positions count 256 steps to a song tick: 960 ticks a quarter times 256 is 0x3C000, and four
// quarters make kBar.
constexpr int32_t kQuarter = 0x3C000;
constexpr int32_t kBar = 0xF0000;
constexpr int32_t kLongestLength = 0x7F000000;
constexpr int32_t kTempoClearSpan = 0x2800;
constexpr int kNameChars = 31;
constexpr uint8_t kEndOfList = 0xFC;

struct Track {
    std::string name;
    int program = 0, channel = 1;
    int controllers[4] = {};
    int extra[2] = {};
    bool muted = false, midi = false;
};

struct Part {
    std::string name;
    // Either kOwnEvents or the index of the part whose events this one repeats.
    uint16_t kind = kOwnEvents;
    uint32_t start = 0, end = 0;
    size_t events = 0, bytes = 0; // the event list's place in the file and its usable length
    bool truncated = false;       // the stored byte count runs past the file
    int track = 0;
};

// The two top bits of value select signature, key or tempo; write_meta() decodes them.
struct Meta {
    uint32_t ticks;
    uint16_t value;
};

struct Parsed {
    std::vector<Meta> metas;
    std::vector<Track> tracks;
    std::vector<Part> parts;
};

// A name that fills its field has no terminator, so the scan stops at n.
std::string field_name(const uint8_t* p, size_t n) {
    const char* c = reinterpret_cast<const char*>(p);
    return std::string(c, strnlen(c, n));
}

// Takes the file apart; nullopt when any count or length does not fit the file or a part names
// a track or part that is not there.
std::optional<Parsed> parse(const uint8_t* d, size_t size) {
    if (!IsSng4File(d, size) || size < kBody || d[kFormatMark] != 1) return std::nullopt;
    const size_t tracks = platform::be16(d + kTrackCount), parts = platform::be16(d + kPartCount),
                 metas = platform::be16(d + kMetaCount);
    // The comment and positions blocks are stepped over unread; the first take() finds out whether
    // they fit the file.
    size_t at = kBody + size_t(platform::be16(d + kCommentLength)) + platform::be16(d + kPositionsLength);
    auto take = [&](size_t n) -> const uint8_t* {
        // The start offset may already lie past the end, so it is tested before size - at could
        // wrap.
        if (at > size || n > size - at) return nullptr;
        const uint8_t* p = d + at;
        at += n;
        return p;
    };
    Parsed out;
    const uint8_t* p = take(metas * kMetaSize);
    if (!p) return std::nullopt;
    for (size_t i = 0; i < metas; ++i, p += kMetaSize)
        out.metas.push_back({platform::be32(p), platform::be16(p + 4)});
    // Two bytes for each track and part are skipped, but they must be present.
    if (!take(2 * (tracks + parts))) return std::nullopt;
    for (size_t i = 0; i < tracks; ++i) {
        const uint8_t* r = take(kTrackSize);
        if (!r) return std::nullopt;
        Track t;
        t.name = field_name(r, kNameSize);
        t.program = platform::le16(r + kTrackProgram);
        t.channel = platform::le16(r + kTrackChannel);
        for (int k = 0; k < 4; ++k)
            t.controllers[k] = platform::le16(r + kTrackControllers + 2 * k);
        for (int k = 0; k < 2; ++k)
            t.extra[k] = platform::le16(r + kTrackExtra + 2 * k);
        t.muted = platform::le16(r + kTrackMute) != 0;
        t.midi = r[kTrackAudio] == 0;
        out.tracks.push_back(std::move(t));
    }
    for (size_t i = 0; i < parts; ++i) {
        const uint8_t* r = take(kPartSize);
        if (!r) return std::nullopt;
        Part q;
        q.name = field_name(r, kNameSize);
        q.kind = platform::be16(r + kPartKind);
        q.start = platform::be32(r + kPartStart);
        q.end = platform::be32(r + kPartEnd);
        q.bytes = platform::le32(r + kPartBytes);
        q.track = platform::be16(r + kPartTrack);
        // The import indexes song_track with this number without a further check.
        if (size_t(q.track) >= tracks) return std::nullopt;
        out.parts.push_back(std::move(q));
    }
    // Event lists follow the part records in part order, and a repeat has none. This needs a loop
    // of its own because a repeat may name a later part. A list longer than the file is cut to the
    // bytes left, which leaves the lists after it empty.
    for (Part& q : out.parts) {
        if (q.kind != kOwnEvents) {
            // A repeat must name a part with its own events, so repeats cannot chain.
            if (q.kind >= parts || out.parts[q.kind].kind != kOwnEvents) return std::nullopt;
            continue;
        }
        q.events = at;
        const size_t left = at <= size ? size - at : 0;
        q.truncated = q.bytes > left;
        q.bytes = std::min(q.bytes, left);
        at += q.bytes;
    }
    return out;
}

// An empty or reversed range gets one bar. The product is taken in 64 bits and clamped, so the
// result is at least one song tick (256).
int32_t song_length(uint32_t from, uint32_t to) {
    if (to <= from) return kBar;
    return int32_t(
        std::clamp<int64_t>(int64_t(to - from) * kQuarter / kTicksPerQuarter, 256, kLongestLength));
}

// Units of one part, with each event's position for the sort.
struct Units {
    struct Item {
        int32_t position;
        size_t at, count;
    };
    std::vector<uint8_t> bytes;
    std::vector<Item> items;
    // Appends zeroed units and returns the first one for the caller to fill. The pointer holds
    // only until the next add(), which may move the buffer. The position's low byte is cleared to
    // make room for the status.
    uint8_t* add(int32_t position, uint8_t status, size_t count) {
        const size_t at = bytes.size();
        bytes.resize(at + ev::kUnit * count);
        items.push_back({position, at, count});
        platform::put_le32(bytes.data() + at, (uint32_t(position) & 0x7FFFFF00u) | status);
        return bytes.data() + at;
    }
    std::vector<uint8_t> sorted() {
        // The sort is stable, so events at one position keep their file order; moving whole items
        // keeps a note or SysEx together with its further units.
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

// A SysEx: the head holds the first two bytes, each further unit six; the unit with the last
// byte carries the end mark.
void add_sysex(Units& u, int32_t position, const uint8_t* d, size_t n) {
    // Ten bytes, for example, leave a rest of 8 and need two further units: one with bytes 2 to 7
    // and one with bytes 8 and 9.
    const size_t rest = n > 2 ? n - 2 : 0, more = (rest + 5) / 6;
    uint8_t* h = u.add(position, 0xF0, 1 + more);
    h[5] = n > 0 ? d[0] & 0x7F : 0;
    h[4] = n > 1 ? d[1] & 0x7F : 0;
    if (!more) h[4] |= 0x80;
    for (size_t k = 0; k < more; ++k) {
        uint8_t* c = h + ev::kUnit * (k + 1);
        const size_t from = 2 + 6 * k, count = std::min<size_t>(6, n - from);
        for (size_t i = 0; i < count; ++i)
            c[i] = d[from + i] & 0x7F;
        // The marks go in after the data, since the copy above would overwrite them.
        c[3] |= 0x80;
        if (k + 1 == more) {
            c[4] |= 0x80;
            // A last unit that is not full has slot 5 free and keeps its byte count there: two
            // bytes give 0x82.
            if (count < 6) c[5] = uint8_t(count | 0x80);
        }
    }
}

// A position an event can stand at: the list's end words lie above the last one.
int32_t event_position(uint32_t ticks) {
    return std::min(Sng4PositionToSong(ticks, false), ev::kMaxPosition);
}

// Complete means the end mark was met, Unknown a status the reader has no case for, and Missing
// that the bytes ran out first.
enum class ListEnd { Complete, Unknown, Missing };

// Reads one part's event list into units; what was read before a fault stays in `u`.
ListEnd read_events(const uint8_t* d, const Part& q, Units& u) {
    const uint8_t* p = d + q.events;
    const uint8_t* end = p + q.bytes;
    // Each event starts with four bytes: a 24-bit big-endian time and a status. The end mark has
    // this form too, so fewer than four bytes cannot hold one.
    while (end - p >= 4) {
        const uint32_t ticks = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        const uint8_t status = p[3];
        if (status == kEndOfList) return ListEnd::Complete;
        const int32_t at = event_position(ticks);
        const uint8_t* data = p + 4;
        const size_t left = size_t(end - data);
        const uint8_t kind = status & 0xF0;
        if (status == 0xF0) {
            // The SysEx has no stored length; it runs to the first 0xF7, which is counted in the
            // bytes passed on.
            const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(data, 0xF7, left));
            if (!stop) return ListEnd::Missing;
            add_sysex(u, at, data, size_t(stop - data) + 1);
            p = stop + 1;
        } else if (kind == 0x90) {
            if (left < 4) return ListEnd::Missing;
            const int64_t length = int64_t(platform::be16(data + 2)) * kQuarter / kTicksPerQuarter;
            uint8_t* e = u.add(at, status, 2);
            // The two data bytes swap places: the first goes to slot 5, the second to slot 4.
            e[4] = data[1] & 0x7F;
            e[5] = data[0] & 0x7F;
            // The length is cut to whole song ticks, at least one, and stored negated in the
            // second unit: a quarter, 0x3C000, becomes 0xFFFC4000 before the continuation mark is
            // set.
            const int32_t stored = int32_t(std::clamp<int64_t>(length & ~255, 256, kLongestLength));
            platform::put_le32(e + ev::kUnit, uint32_t(-stored) | ev::kContinuation);
            p = data + 4;
        } else if (kind == 0xA0 || kind == 0xB0 || kind == 0xE0) {
            if (left < 2) return ListEnd::Missing;
            uint8_t* e = u.add(at, status, 1);
            e[4] = data[1] & 0x7F;
            e[5] = data[0] & 0x7F;
            p = data + 2;
        } else if (kind == 0xC0 || kind == 0xD0) {
            if (left < 1) return ListEnd::Missing;
            uint8_t* e = u.add(at, status, 1);
            e[4] = data[0] & 0x7F;
            // A 0xD0 event carries its single value in both slots, a 0xC0 event in slot 4 only.
            e[5] = kind == 0xD0 ? data[0] & 0x7F : 0;
            p = data + 1;
        } else {
            return ListEnd::Unknown;
        }
    }
    return ListEnd::Missing;
}

void write_meta(const Meta& m) {
    const uint8_t low = uint8_t(m.value);
    if (m.value & 0x8000) {
        if (!song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0)) return;
        // The low byte packs both numbers: 33 gives numerator 33 % 15 + 1 = 4 and code 33 / 15 + 2
        // = 4. Zero is a case of its own, set below.
        int numerator = low % 15 + 1, code = low / 15 + 2;
        if (low == 0) numerator = 2, code = 1;
        if (code >= score::kDenominatorCodes) return;
        score::InsertSignatureEvent(0, event_position(m.ticks), numerator, code, 0, 0, false);
    } else if (m.value & 0x4000) {
        if (low > 14 || !song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0)) return;
        // Values 0 to 7 map upward to 7 to 14, and 8 to 14 map downward to 6 to 0: 3 becomes 10
        // and 9 becomes 5.
        score::InsertKeySignatureEvent(0, event_position(m.ticks), low < 8 ? low + 7 : 14 - low, false);
    } else if (m.value > 0) {
        // Dividing before the shift by 8 drops fractions of a tick, so a tempo stands on a whole
        // song tick. A value of zero writes nothing.
        const int64_t at = (int64_t(m.ticks) * 960 / kTicksPerQuarter + (ev::kBar1 >> 8)) << 8;
        const int32_t position = int32_t(std::min<int64_t>(at, ev::kMaxPosition));
        // The span of 0x2800 covers 40 song ticks from the new position and is cleared before the
        // insertion, which would otherwise fall inside it.
        song::DeleteEventsInRange(song::kTableTempo, 0, position, position + kTempoClearSpan, 0);
        song::InsertTempoEvent(0, position, 0, int32_t(m.value) * 10000, 2, 0);
        // A tempo at or before bar 1 also becomes the tempo in the song header.
        if (position <= ev::kBar1)
            song::SetHeaderU32(song::CurrentSong(), song::hdr::kTempo, uint32_t(m.value) * 10000u);
    }
}

// The instrument of a track's channel takes its program, bank and the two further values.
void set_up_instrument(int32_t object, const Track& t) {
    song::SongArena* s = song::CurrentSong();
    const Addr o = environment::EnvObjectOfSong(s, object);
    // The type is tested first because the offsets below apply to instrument objects only.
    if (!o || s->ptr(o)[environment::envobj::kType] != environment::kEnvTypeInstrument) return;
    uint8_t* p = s->ptr(o);
    constexpr uint32_t kProgram = 154, kBank = 155, kVolume = 152, kPan = 153;
    p[kProgram] = uint8_t(t.program & 0x7F);
    p[kBank] = uint8_t(t.controllers[0] & 0x7F);
    // Volume and pan keep the top bit already in the object; program and bank are replaced whole.
    p[kVolume] = uint8_t((p[kVolume] & 0x80) | (t.extra[0] & 0x7F));
    p[kPan] = uint8_t((p[kPan] & 0x80) | (t.extra[1] & 0x7F));
}

std::string sequence_name(const std::string& name) {
    // The leading space takes one of the 31 characters, so at most 30 of the name remain.
    return " " + name.substr(0, kNameChars - 1);
}

} // namespace

bool IsSng4File(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, "sng4", 4) == 0;
}

// With relative set, ticks count from the song start in the header, otherwise or without a song
// from bar 1. Part starts use the first form, events and signatures the second. The result may
// exceed ev::kMaxPosition, so callers that need an event position lower it themselves.
int32_t Sng4PositionToSong(int64_t ticks, bool relative) {
    const int64_t base = relative && song::CurrentSong()
                             ? int64_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongStart))
                             : ev::kBar1;
    return int32_t(
        std::clamp<int64_t>(ticks * kQuarter / kTicksPerQuarter + base, ev::kMinPosition, kLongestLength));
}

int ImportSng4Song(const uint8_t* data, size_t size) {
    const std::optional<Parsed> parsed = parse(data, size);
    if (!parsed) return kSng4Refused;
    song::SongArena* s = song::CurrentSong();
    if (!s) return kSng4Refused;
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));

    for (const Meta& m : parsed->metas)
        write_meta(m);
    // Runs once, after the whole meta list has changed the tempo table.
    song::CheckSyncReferenceList(song::EventsOfObject(song::kTableTempo, 0), 0);

    // Tracks that play MIDI instruments, at the end of the root folder.
    std::vector<int> song_track(parsed->tracks.size(), 0);
    // Folder tracks are numbered from 1, so a zero in song_track marks a file track that was not
    // taken over.
    int have = song::GetFolderTrackCount(root);
    for (size_t i = 0; i < parsed->tracks.size(); ++i) {
        const Track& t = parsed->tracks[i];
        if (!t.midi) continue;
        // Channels 1 to 16 become 0 to 15, and other values wrap: 17 becomes 0 and 0 becomes 15.
        const int channel = (t.channel - 1) & 15;
        int32_t object = InstrumentObjectForChannel(channel);
        // Without an instrument for the channel the object number is computed: channel index 9
        // gives 100.
        if (object < 0) object = 64 + 4 * channel;
        if (song::AppendFolderTracks(root, 1, object) < 0) return kOverflow;
        song_track[i] = ++have;
        set_up_instrument(object, t);
        if (t.muted)
            if (Addr r = song::FolderTrackRecordOf(root, have)) s->ptr(r)[song::trk::kFlags3] |= 0x01;
    }

    // Parts: the ones with their own events first, so that the repeats find their originals.
    std::vector<int32_t> sequence(parsed->parts.size(), -1);
    // Creates the launch and sequence of one part. A part on a track not taken over counts as
    // success but leaves its sequence at -1, which later loops test; false means that the launch
    // could not be created.
    auto launch = [&](size_t i) -> bool {
        const Part& q = parsed->parts[i];
        const int track = song_track[size_t(q.track)];
        if (!track) return true;
        const Addr e = song::CreateLaunch(root, std::min(Sng4PositionToSong(q.start, true), ev::kMaxPosition),
                                          -1, track, false);
        if (!e) return false;
        const int32_t n = platform::le16(s->ptr(e + 12));
        sequence[i] = n;
        song::SetSequenceLength(n, song_length(q.start, q.end), 256);
        if (!q.name.empty()) song::SetSequenceName(song::SequenceByNumber(n), sequence_name(q.name).c_str());
        return true;
    };
    for (size_t i = 0; i < parsed->parts.size(); ++i)
        if (parsed->parts[i].kind == kOwnEvents && !launch(i)) return kOverflow;
    for (size_t i = 0; i < parsed->parts.size(); ++i) {
        const Part& q = parsed->parts[i];
        // If the original got no sequence, its repeats are left out as well.
        if (q.kind == kOwnEvents || sequence[q.kind] < 0) continue;
        if (!launch(i)) return kOverflow;
        // The repeat may itself lie on a track not taken over and so have no sequence to link.
        if (sequence[i] >= 0) song::MakeSequenceAlias(sequence[i], sequence[q.kind], false);
    }

    // Events, part by part; a fault ends the import with what was read.
    const char* warning = nullptr;
    // The warning ends the loop only after the faulty part's readable events are inserted; later
    // parts keep empty sequences.
    for (size_t i = 0; i < parsed->parts.size() && !warning; ++i) {
        const Part& q = parsed->parts[i];
        if (q.kind != kOwnEvents) continue;
        Units u;
        // Parts without a sequence are read too, so a fault in one of them also warns and stops
        // the import.
        const ListEnd result = read_events(data, q, u);
        if (result == ListEnd::Unknown) warning = kAlertUnknownEvent;
        if (result == ListEnd::Missing) warning = kAlertMissingEnd;
        // The empty case must leave here, because the first unit is read below.
        if (sequence[i] < 0 || u.items.empty()) continue;
        const std::vector<uint8_t> units = u.sorted();
        song::SongChange lock;
        const Addr h = song::SequenceByNumber(sequence[i]);
        // After sorting, the first unit holds the earliest position, which is where the block is
        // inserted.
        const int32_t first = int32_t(platform::le32(units.data()) & 0x7FFFFF00u);
        const Addr at = h ? song::InsertEventUnitsAt(h, int(units.size() / ev::kUnit), first, 2) : 0;
        if (!at) return kOverflow;
        // The insertion made room for exactly this many units, and the copy fills them with the
        // sorted block.
        std::memcpy(s->ptr(at), units.data(), units.size());
    }
    song::UpdateLaunchLengths(root);
    if (warning) app::ShowAlert(1, warning);
    return 0;
}

} // namespace mizar::midifunctions
