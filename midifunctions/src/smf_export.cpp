// Standard MIDI File export: the song's events from the folder tree into track chunks, with note
// lengths turned into note offs and song ticks halved to 480 per quarter.
#include "midifunctions/smf_export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_file.h"
#include "midifunctions/smf_import.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/smpte.h"
#include "song/file/tempo.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

using song::Addr;
namespace ev = song::ev;

namespace {

constexpr const char* kAlertNoTracksSelected = "[1][No Tracks selected|or no MIDI Event found][Cancel]";
constexpr const char* kAlertUpbeat =
    "[1][There are some events|before position '1 1 1  1'.|Move all selected "
    "tracks|or put all upbeat events|to position '1 1 1  1'][Move all|Upbeat|Cancel]";
constexpr const char* kAlertNoMemory = "[1][Not enough Memory|to save MIDI File!][Cancel]";
constexpr const char* kAlertNothing = "[1][No tracks or no Events found!][Cancel]";
constexpr const char* kAlertSongEnd =
    "[1][The song end cuts the MIDI File:|% events behind it were left out,|% notes held across it end "
    "there.][OK]";

// The low eight bits of an event word hold its status, so shifting a position right by 8 gives
// song ticks. All times in these functions are ticks in that sense.
constexpr int64_t kBar1Ticks = ev::kBar1 >> 8;
// 0xF0000 >> 8 is 3840 ticks, four quarters of 960. The upbeat search steps back by this length
// whatever the time signature.
constexpr int64_t kBarTicks = 0xF0000 >> 8;
constexpr int32_t kSongEndLimit = 0x7F000000;
constexpr int kMaxDepth = 40;
constexpr uint8_t kStatusTempo = 0x60;
constexpr uint8_t kStatusMarker = ev::kStatusText;
constexpr uint8_t kStatusScoreText = ev::kStatusOwn;

song::SongArena* S() {
    return song::CurrentSong();
}
// An event is a run of six-byte units. The first four bytes of its head are a little-endian word
// with the status in byte 0 and the position above it; bytes 4 and 5 carry data, for a note the
// velocity and the key.
const uint8_t* U(Addr a) {
    return S()->ptr(a);
}
bool at_end(Addr e) {
    return song::IsEndWord(song::UnitWord(e));
}
int32_t root_folder() {
    return int32_t(song::HeaderU32(S(), song::hdr::kRootFolder));
}
bool is_channel_status(uint8_t s) {
    return s >= 0x80 && s < 0xF0;
}

// A sequence reached through launches, with the offset of its events in the song.
struct Reached {
    int32_t sequence;
    int64_t offset_ticks; // add to the sequence's event ticks
    int32_t object;       // the environment object of the launch's track
};

// One walk shares this state through all folder levels. `seen` lets each sequence and folder in
// once, so a sequence launched twice is exported only at the launch met first, and folders that
// launch each other do not loop.
struct Walk {
    std::vector<Reached> sequences;
    std::vector<int32_t> seen;
    bool once(int32_t n) {
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) return false;
        seen.push_back(n);
        return true;
    }
};

// The track number is stored negated: -3 in the event means track 3.
int launch_track(Addr e) {
    return -song::ReadI16(S(), e + 14);
}
int32_t launch_target(Addr e) {
    return int32_t(platform::le16(U(e + 12)));
}
int32_t launch_object(Addr e) {
    return int32_t(platform::le16(U(e + 16)));
}

// The launches of a folder by track, in event order on each track; only the selected unless `all`.
void WalkFolder(Walk& w, int32_t folder, int64_t offset, bool all, int depth) {
    // The outermost folder has depth 0, so levels 0 to 40 are walked and anything nested deeper is
    // skipped without a message.
    if (depth > kMaxDepth) return;
    int tracks = song::GetFolderTrackCount(folder);
    Addr list = song::EventsOfObject(song::kTableSequences, folder);
    std::vector<Addr> launches;
    for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == ev::kStatusLaunch && (all || song::UnitSelected(e))) launches.push_back(e);
    // The stable sort puts the launches in track order but keeps the event order within a track.
    // This order decides the order of the chunks, and which launch of a repeated sequence counts.
    std::stable_sort(launches.begin(), launches.end(),
                     [](Addr a, Addr b) { return launch_track(a) < launch_track(b); });
    for (Addr e : launches) {
        int t = launch_track(e);
        // The range check applies only when the folder reports tracks; with a count of 0 every
        // launch passes.
        if (tracks > 0 && (t < 1 || t > tracks)) continue;
        int32_t n = launch_target(e);
        // `once` must stay the last test, because it marks the number as seen: a launch dropped
        // for its slot state must not use up its target.
        if (n <= 0 || song::SequenceSlotState(n) != 0 || !w.once(n)) continue;
        // A launch counts from the song start, as the playback feed takes it.
        const int64_t song_start_ticks = int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) >> 8;
        // Offsets add up level by level. A folder launched 3840 ticks after the song start hands
        // 3840 down; a launch 960 ticks after the song start inside it gives its sequence an
        // offset of 4800.
        int64_t at = offset + (song::WordPosition(song::UnitWord(e)) >> 8) - song_start_ticks;
        // Below the chosen folder the selection no longer matters: a selected folder launch brings
        // in everything it holds.
        if (song::IsSequenceFolder(n))
            WalkFolder(w, n, at, true, depth + 1);
        else
            w.sequences.push_back({n, at, launch_object(e)});
    }
}

std::vector<Reached> ReachedSequences(int32_t folder) {
    Walk w;
    WalkFolder(w, folder, 0, false, 0);
    return w.sequences;
}

// One event as it goes into a chunk; its bytes (meta and SysEx data) in the track's store.
struct FileEvent {
    // Song ticks from the song's origin, not from the start of the file; WriteChunk turns them
    // into deltas.
    int64_t ticks;
    uint8_t rank; // at one time: note offs first, then the rest in list order
    // `type` is the meta event type and is 0 for other events; `data1` and `data2` matter only for
    // channel events.
    uint8_t status, type, data1, data2;
    // A place in the track's store, not a pointer, because the store may move in memory while it
    // grows. Sorting the events leaves these places valid.
    uint32_t offset = 0, length = 0;
};

// What the song end kept out of the file, for the notice after the export.
struct EndTally {
    int left_out = 0; // events at or behind the song end
    int cut = 0;      // notes whose note off was moved to the song end
};

struct TrackEvents {
    std::vector<FileEvent> events;
    std::vector<uint8_t> store;
    void add(int64_t ticks, uint8_t rank, uint8_t status, uint8_t type, uint8_t d1, uint8_t d2,
             const uint8_t* p = nullptr, size_t n = 0) {
        FileEvent e{ticks, rank, status, type, d1, d2, uint32_t(store.size()), uint32_t(n)};
        if (n) store.insert(store.end(), p, p + n);
        events.push_back(e);
    }
};

// The head holds the first byte in [5] and the second in [4]; bit 7 of [4] marks the end of the
// message. Masking with 0x7F strips such marks from the data.
std::vector<uint8_t> SysExBytes(Addr e) {
    std::vector<uint8_t> out = {uint8_t(U(e)[5] & 0x7F), uint8_t(U(e)[4] & 0x7F)};
    if (U(e)[4] & 0x80) return out; // the head holds the whole message
    for (Addr c = e + 6; !at_end(c) && song::IsContinuationWord(song::UnitWord(c)); c += 6) {
        const uint8_t* u = U(c);
        bool last = u[4] & 0x80;
        // The last unit may be partly filled, and then [5] holds the count with bit 7 set. With
        // 0x82 there, two bytes are taken; with bit 7 clear, [5] is itself data and all six count.
        int count = last && (u[5] & 0x80) ? u[5] & 0x7F : 6;
        for (int i = 0; i < std::min(count, 6); ++i)
            out.push_back(u[i] & 0x7F);
        if (last) break;
    }
    return out;
}

std::string ScoreText(Addr e) {
    // Characters fill a unit in this byte order, with byte 4 last. A unit of five or fewer
    // therefore leaves byte 4 free for its count: "Hello" puts H, e, l, l in bytes 3 to 0, o in
    // byte 5 and 0x85 in byte 4.
    static constexpr int kOrder[6] = {3, 2, 1, 0, 5, 4};
    std::string coded;
    int units = song::EventUnitCount(e);
    // The first four units describe the text event; the characters begin with the fifth.
    for (int k = 4; k < units; ++k) {
        const uint8_t* u = U(e + Addr(6 * k));
        int count = (u[4] & 0x80) ? std::min(u[4] & 0x7F, 6) : 6;
        for (int i = 0; i < count; ++i)
            coded += char(u[kOrder[i]] & 0x7F);
    }
    // The coded text is seven-bit with escapes, so it must be decoded before it goes into the
    // file. A program that sets no hook gets the default decoder.
    auto decode = SmfExportServices().score_text_decode;
    return decode ? decode(coded) : ScoreTextDecodeDefault(coded);
}

// The instrument a track plays: its channel (-1 none) and display name.
struct Instrument {
    // With -1 the events keep the channel they were recorded with.
    int channel = -1;
    bool instrument = false;
    std::string name;
};

Instrument InstrumentOf(int32_t object) {
    Instrument out;
    Addr o = environment::EnvObjectOfSong(S(), object);
    if (!o || object <= 0) return out;
    const uint8_t* p = U(o);
    uint8_t type = p[environment::envobj::kType];
    out.instrument = type == 0 || type == 5;
    // A channel byte of 16 or more, such as the 0xFF import gives an instrument on all channels,
    // leaves -1 in place.
    if (out.instrument && p[environment::envobj::kChannel] < 16)
        out.channel = p[environment::envobj::kChannel];
    // The name's first byte is a marker character and is skipped. The length is bounded at 31, so
    // a name field without a zero byte is not read past that.
    const char* name = reinterpret_cast<const char*>(p + environment::envobj::kName + 1);
    out.name.assign(name, strnlen(name, 31));
    return out;
}

// The time code the file's first tick plays at, in the song's frame rate: hour byte 0rrhhhhh
// (the 29.97 types written as the 30 fps codes), minutes, seconds, frames and hundredths.
void SmpteOffsetAt(int64_t start_ticks, uint8_t* out) {
    int type = S()->data()[song::kFrameRateByte];
    if (type > 5) type = 0;
    const uint32_t time = song::TimeFromPosition(int32_t(std::max<int64_t>(start_ticks, 0) << 8), S());
    midi::SmpteTime t;
    midi::PositionToSmpte(time, type, &t);
    // The file has two bits for the rate, so types 4 and 5 become codes 2 and 3, which import
    // reads back as types 4 and 5. Type 5 at hour 1 gives 3 << 5 | 1, or 0x61.
    const int code = type > 3 ? type - 2 : type;
    // A time code runs round the clock.
    out[0] = uint8_t(code << 5 | (t.hours % 24));
    out[1] = uint8_t(t.minutes);
    out[2] = uint8_t(t.seconds);
    out[3] = uint8_t(t.frames);
    // Bits are eightieths of a frame and the file wants hundredths, rounded to the nearest: 40
    // gives 4040 / 80 = 50, and 79 gives 99.
    out[4] = uint8_t(std::min((t.bits * 100 + 40) / 80, 99));
}

// Collects tempo, time code, signatures and markers. No song end is applied here; WriteChunk drops
// and counts what lies there.
void AddConductorEvents(TrackEvents& t, int64_t start_ticks) {
    auto list_of = [](uint32_t table) -> Addr {
        // A slot state above 1 counts as no list, and the events of that table are passed over.
        if (song::ObjectSlotState(S(), table, 0) > 1) return 0;
        return song::EventsOfObject(table, 0);
    };
    if (Addr list = list_of(song::kTableTempo)) {
        bool first = true;
        for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e)) {
            // The tempo value is read from the third unit, so a shorter event must be skipped
            // before that read.
            if (song::UnitStatus(e) != kStatusTempo || (U(e)[5] & 0x7F) != 127 || song::EventUnitCount(e) < 3)
                continue;
            int64_t ticks = song::WordPosition(song::UnitWord(e)) >> 8;
            if (first) {
                // The offset names the file's start, so it goes there even when the first tempo
                // comes later (readers take it only at time 0).
                uint8_t smpte[5];
                SmpteOffsetAt(start_ticks, smpte);
                t.add(0, 1, kSmfMeta, meta::kSmpteOffset, 0, 0, smpte, 5);
                first = false;
            }
            // The top bit of the word marks a continuation unit and is not part of the tempo.
            uint32_t u = SmfMicroseconds(int32_t(song::UnitWord(e + 12) & 0x7FFFFFFFu));
            // Three bytes, highest first: 500000 microseconds per quarter, 120 beats a minute, is
            // written 07 A1 20.
            uint8_t d[3] = {uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
            t.add(ticks, 1, kSmfMeta, meta::kTempo, 0, 0, d, 3);
        }
    }
    if (Addr list = list_of(song::kTableSignatures)) {
        // Time signatures before keys at one time, as readers expect; what lies before bar 1 (the
        // first signature sits on the bar grid through bar 1) starts the file.
        for (uint8_t kind : {uint8_t(0x10), uint8_t(0x20)}) {
            for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e)) {
                uint8_t st = song::UnitStatus(e);
                if ((st & 0xF0) != kind) continue;
                int64_t ticks = song::WordPosition(song::UnitWord(e)) >> 8;
                if (ticks < kBar1Ticks) ticks = 0;
                const uint8_t* u = U(e);
                if (kind == 0x10) {
                    // The denominator is a power of two: 6/8 gives 6 and 3, since 2 to the 3rd is
                    // 8. The 24 and 8 are MIDI clocks per click and 32nd notes per quarter.
                    uint8_t d[4] = {uint8_t(u[5] & 0x7F), uint8_t(u[4] & 7), 24, 8};
                    t.add(ticks, 1, kSmfMeta, meta::kTimeSignature, 0, 0, d, 4);
                } else {
                    // The low four bits count from seven flats, and bit 4 means minor. A value of
                    // 0x1A gives 10 - 7 = 3 sharps and minor, which is F sharp minor.
                    uint8_t d[2] = {uint8_t(int8_t((u[5] & 15) - 7)), uint8_t((u[5] >> 4) & 1)};
                    t.add(ticks, 1, kSmfMeta, meta::kKeySignature, 0, 0, d, 2);
                }
            }
        }
    }
    auto marker_text = SmfExportServices().marker_text;
    // The markers are the events of global track list 4.
    Addr list = song::ObjectSlotState(S(), song::kTableGlobalTracks, 4) > 1
                    ? 0
                    : song::EventsOfObject(song::kTableGlobalTracks, 4);
    // Markers need the hook to read their text; without it none are written.
    if (marker_text && list) {
        for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e)) {
            if (song::UnitStatus(e) != kStatusMarker || (U(e)[5] & 0x7F) != 0) continue;
            std::string text = marker_text(e).substr(0, 511);
            text = text.substr(0, text.find('\0'));
            if (text.empty()) continue;
            t.add(song::WordPosition(song::UnitWord(e)) >> 8, 1, kSmfMeta, meta::kMarker, 0, 0,
                  reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }
    }
}

void AddSequenceEvents(TrackEvents& t, const Reached& r, const Instrument& inst, int64_t end_ticks,
                       EndTally& tally) {
    Addr list = song::EventsOfObject(song::kTableSequences, r.sequence);
    for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e)) {
        uint8_t st = song::UnitStatus(e);
        const uint8_t* u = U(e);
        int64_t ticks = (song::WordPosition(song::UnitWord(e)) >> 8) + r.offset_ticks;
        // Dropping these here guarantees that a note further down starts before the end. Only
        // channel, SysEx and score text events enter the tally.
        if (ticks >= end_ticks) {
            if (is_channel_status(st) || st == kSmfSysEx || st == kStatusScoreText) ++tally.left_out;
            continue;
        }
        if (is_channel_status(st)) {
            uint8_t kind = st & 0xF0;
            // The instrument's channel replaces the event's own: 0x93 on a track whose instrument
            // plays channel byte 0 goes out as 0x90.
            uint8_t status = inst.channel >= 0 ? uint8_t(kind | inst.channel) : st;
            uint8_t d1 = u[5] & 0x7F, d2 = u[4];
            // Program changes and channel pressure have a single data byte, kept in [4], where
            // other events hold their second one.
            if (kind == 0xC0 || kind == 0xD0) d1 = u[4];
            // A note with a length unit becomes two file events. A note on without one falls
            // through and is written alone.
            if (kind == 0x90 && song::EventUnitCount(e) >= 2 &&
                song::IsContinuationWord(song::UnitWord(e + 6))) {
                const uint8_t* len = U(e + 6);
                if (len[0] == 0xFE) continue;
                int64_t length = std::max<int64_t>(0, song::GetEventLength(e) >> 8);
                // A note held across the song end ends there: no note on without its note off.
                if (ticks + length > end_ticks) {
                    // With the end at 10000, a note at 9600 lasting 960 ticks is shortened to 400,
                    // and its note off lands exactly on the end, where WriteChunk still lets note
                    // offs through.
                    length = end_ticks - ticks;
                    ++tally.cut;
                }
                t.add(ticks, 1, status, 0, d1, d2);
                // A release value below 128 is a velocity and needs a real note off. Any other
                // value ends the note with a note on of velocity 0, which also gets rank 0 so that
                // it sorts as a note off.
                uint8_t release = len[0];
                if (release < 128)
                    t.add(ticks + length, 0, uint8_t(0x80 | (status & 15)), 0, d1, release);
                else
                    t.add(ticks + length, 0, status, 0, d1, 0);
                continue;
            }
            t.add(ticks, kind == 0x80 ? 0 : 1, status, 0, d1, d2);
        } else if (st == kSmfSysEx) {
            std::vector<uint8_t> b = SysExBytes(e);
            t.add(ticks, 1, kSmfSysEx, 0, 0, 0, b.data(), b.size());
        } else if (st == kStatusScoreText && ((u[5] & 0x7F) == 60 || (u[5] & 0x7F) == 61)) {
            // Kind 61 is a lyric and 60 plain text, the same numbers import writes. Other kinds
            // are not exported.
            std::string text = ScoreText(e);
            if (text.empty()) continue;
            t.add(ticks, 1, kSmfMeta, (u[5] & 0x7F) == 61 ? meta::kLyric : meta::kText, 0, 0,
                  reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }
    }
}

// Writes one chunk; answers 0 written, 1 nothing to write, -108 out of memory.
int WriteChunk(TrackEvents& t, const Reached* r, const Instrument* inst, int64_t start, int64_t end_ticks,
               std::vector<uint8_t>& out, const SmfExportOptions& options, EndTally& tally) {
    // Where a key is struck again at the tick its last note ends, the note off has to come first,
    // or it would silence the new note.
    std::stable_sort(t.events.begin(), t.events.end(), [](const FileEvent& a, const FileEvent& b) {
        return a.ticks != b.ticks ? a.ticks < b.ticks : a.rank < b.rank;
    });
    SmfTrackWriter w(options.track_limit);
    if (r && inst) {
        // The channel prefix is written only for an instrument on one definite channel.
        if (inst->instrument && inst->channel >= 0) {
            uint8_t c = uint8_t(inst->channel);
            w.Meta(0, meta::kChannelPrefix, &c, 1);
        }
        // The name's first character is its marker, not part of the name.
        const char* name = song::SequenceNameOf(song::SequenceByNumber(r->sequence));
        w.MetaText(0, meta::kTrackName, name[0] ? name + 1 : name, 31);
        if (r->object > 0 && inst->name.size()) w.MetaText(0, meta::kInstrumentName, inst->name.c_str(), 31);
    }
    // The names and prefix written so far do not count as content. If nothing follows them, the
    // chunk is discarded and the answer is 1.
    int prefix_events = w.events();
    // The clock begins at `start`, so that song tick becomes time 0 of the file in each chunk.
    SmfDeltaClock clock(start);
    for (const FileEvent& e : t.events) {
        // Note offs at the song end close notes that began before it.
        bool note_off = e.rank == 0 && is_channel_status(e.status);
        // Sequence events were already limited on the way in, so this mainly catches conductor
        // events: a tempo exactly at the end is left out and counted. Skipping comes before the
        // clock is asked, so the next delta is measured from the last event written.
        if (e.ticks > end_ticks || (e.ticks == end_ticks && !note_off)) {
            ++tally.left_out;
            continue;
        }
        uint32_t delta = clock.Next(e.ticks);
        if (e.status == kSmfMeta)
            w.Meta(delta, e.type, t.store.data() + e.offset, e.length);
        else if (e.status == kSmfSysEx)
            w.SysEx(delta, t.store.data() + e.offset, e.length);
        else
            w.Channel(delta, e.status, e.data1, e.data2);
    }
    if (!w.ok()) return kSmfOutOfMemory;
    if (w.events() == prefix_events) return 1;
    std::vector<uint8_t> chunk = w.Finish();
    // Finish can run out of memory too, so the writer is asked again before its bytes are used.
    if (!w.ok()) return kSmfOutOfMemory;
    try {
        out.insert(out.end(), chunk.begin(), chunk.end());
    } catch (const std::bad_alloc&) {
        return kSmfOutOfMemory;
    }
    return 0;
}

bool AnyEventSelected(int32_t folder) {
    Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e))
        if (song::UnitSelected(e)) return true;
    return false;
}

// A negative folder number stands for the song's root folder.
int32_t ChosenFolder(int32_t folder) {
    return folder < 0 ? root_folder() : folder;
}

} // namespace

SmfExportHooks& SmfExportServices() {
    static SmfExportHooks hooks;
    return hooks;
}

// True means there is nothing to export or the user cancelled, and `start_ticks` is then left
// unchanged. With nothing selected it selects the folder's whole contents and leaves them
// selected; SmfBuildFile depends on this, as its own walk takes only selected launches.
bool SmfCheckUpbeat(int32_t folder, int64_t* start_ticks) {
    folder = ChosenFolder(folder);
    if (!AnyEventSelected(folder)) song::SelectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
    int64_t start = kBar1Ticks;
    int tracks = 0;
    for (const Reached& r : ReachedSequences(folder)) {
        Addr list = song::EventsOfObject(song::kTableSequences, r.sequence);
        bool counted = false;
        for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e)) {
            uint8_t st = song::UnitStatus(e);
            // Only channel events and status 0xF0 make a track count or pull the start forward;
            // texts before bar 1 do neither.
            if (st < 0x80 || st > 0xF0) continue;
            if (!counted) ++tracks, counted = true;
            int64_t at = (song::WordPosition(song::UnitWord(e)) >> 8) + r.offset_ticks;
            // Steps back in whole bars until the event is covered, and never below 0. An event
            // 5000 ticks before bar 1 takes two steps, 7680 ticks, as far as the song has room.
            while (at < start && start > 0)
                start = start - kBarTicks < 1 ? 0 : start - kBarTicks;
        }
    }
    if (tracks == 0) {
        app::ShowAlert(1, kAlertNoTracksSelected);
        return true;
    }
    if (start < kBar1Ticks) {
        int answer = app::ShowAlert(1, kAlertUpbeat);
        if (answer == 3) return true;
        // Answer 1 keeps the earlier start, so all music moves later in the file by whole bars.
        // Answer 2 starts the file at bar 1 again.
        if (answer == 2) start = kBar1Ticks;
    }
    *start_ticks = start;
    return false;
}

// Checks the upbeat first, since that settles both selection and start, then appends the chunks
// behind a provisional header and fills that in last. `out` is a complete file only when the
// answer is 0.
int SmfBuildFile(int32_t folder, std::vector<uint8_t>& out, const SmfExportOptions& options) {
    folder = ChosenFolder(folder);
    int64_t start = kBar1Ticks;
    if (SmfCheckUpbeat(folder, &start)) return kSmfCancelled;
    int64_t end_ticks =
        std::min<int64_t>(int32_t(song::HeaderU32(S(), song::hdr::kSongEnd)), kSongEndLimit) >> 8;
    // The format and number of tracks are not known until the chunks are written, so both begin as
    // 0.
    out = SmfHeader(0, 0, kSmfExportDivision);
    int count = 0;
    int sequence_chunks = 0;
    int result = 0;
    EndTally tally;

    std::vector<Addr> selected;
    Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (Addr e = song::FirstEventAt(list); !at_end(e); e = song::NextEvent(e))
        if (song::UnitSelected(e)) selected.push_back(e);
    // One chunk for everything needs the option and exactly one selected event, which must launch
    // a sequence and not a folder.
    bool single = options.single_sequence_format0 && selected.size() == 1 &&
                  song::UnitStatus(selected[0]) == ev::kStatusLaunch && launch_target(selected[0]) > 0 &&
                  !song::IsSequenceFolder(launch_target(selected[0]));
    std::vector<Reached> reached = ReachedSequences(folder);
    // The walk can still refuse the launch, for its track number or slot state, so the single form
    // also needs one sequence actually reached.
    if (single && reached.size() == 1) {
        TrackEvents t;
        AddConductorEvents(t, start);
        Instrument inst = InstrumentOf(reached[0].object);
        AddSequenceEvents(t, reached[0], inst, end_ticks, tally);
        result = WriteChunk(t, &reached[0], &inst, start, end_ticks, out, options, tally);
        if (result == 0) ++count, ++sequence_chunks;
    } else {
        TrackEvents conductor;
        AddConductorEvents(conductor, start);
        if (WriteChunk(conductor, nullptr, nullptr, start, end_ticks, out, options, tally) == 0) ++count;
        for (const Reached& r : reached) {
            TrackEvents t;
            Instrument inst = InstrumentOf(r.object);
            AddSequenceEvents(t, r, inst, end_ticks, tally);
            int written = WriteChunk(t, &r, &inst, start, end_ticks, out, options, tally);
            // Only a negative answer stops the export; 1 means an empty track, which is left out
            // and not counted.
            if (written < 0) {
                result = written;
                break;
            }
            if (written == 0) ++count, ++sequence_chunks;
        }
    }
    if (result == kSmfOutOfMemory) {
        app::ShowAlert(1, kAlertNoMemory);
        return kSmfOutOfMemory;
    }
    if (result > 0) result = 0;
    // Tempo and signatures alone do not make a file: at least one sequence chunk must have been
    // written.
    if (sequence_chunks == 0) {
        app::ShowAlert(1, kAlertNothing);
        return 1;
    }
    // Format and track count sit at bytes 8 and 10 of the header, high byte first. A conductor
    // chunk and three sequences give 00 01 00 04; a lone chunk gives format 0, even without the
    // single-sequence option.
    platform::put_be16(out.data() + 8, uint16_t(count > 1 ? 1 : 0));
    platform::put_be16(out.data() + 10, uint16_t(count));
    // The notice comes after the file is complete and does not change the result.
    if (tally.left_out || tally.cut)
        app::ShowAlertFormatted(1, kAlertSongEnd, {int32_t(tally.left_out), int32_t(tally.cut)});
    return 0;
}

// Nothing touches the disk unless the build answers 0; its alerts have been shown by then, so the
// caller gets only the code.
int ExportMidiFileTo(const std::string& path, int32_t folder, const SmfExportOptions& options) {
    std::vector<uint8_t> bytes;
    int result = SmfBuildFile(folder, bytes, options);
    if (result != 0) return result;
    // EIO stands in when errno is 0, so a failed write is never reported as success.
    if (!platform::WriteFileAtomically(path, bytes.data(), bytes.size())) return errno ? errno : EIO;
    return 0;
}

} // namespace mizar::midifunctions
