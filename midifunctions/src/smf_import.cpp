// Standard MIDI File import: the parsed tracks become event lists of new sequences, placed on the
// root folder's tracks of a fresh song, with the conductor data in the song's tempo and signature
// lists. Lists are assembled in memory and written into the song in one piece per sequence, so an
// import of many events costs one pass.
#include "midifunctions/smf_import.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_file.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/smpte.h"
#include "song/file/tempo.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/signature_grid.h"

namespace mizar::midifunctions {

using song::Addr;
namespace ev = song::ev;

namespace {

constexpr const char* kAlertNotMidi = "[1][This is not a MIDI File][Exit]";
constexpr const char* kAlertConflict = "[1][Data Conflict in MIDI File][Exit]";
constexpr const char* kAlertFormat = "[1][Only format 0 or 1|can be read][Exit]";
constexpr const char* kAlertSmpte = "[1][Can't read SMPTE format][Exit]";
constexpr const char* kAlertNoTracks = "[1][No tracks found][Exit]";
constexpr const char* kAlertTooMany = "[1][Too many sequences. Not all sequences are read.][OK]";
constexpr const char* kAlertUnknown = "[1][Unknown File Error][Exit]";
constexpr const char* kAlertNoMemory = "[1][Not enough memory|to create Song!][Abort]";
constexpr const char* kAlertTrackLimit = "[1][Warning!|This MIDI File contains more than 2000 tracks. Only "
                                         "the first 2000 tracks will be read.][OK]";
constexpr const char* kAlertPartly = "[1][Data conflict in MIDI File.|Only % of % tracks accepted][Ok]";
constexpr const char* kAlertTrackConflict = "[1][Data conflict while|reading Track %.][Continue]";
constexpr const char* kAlertTooLong =
    "[1][The MIDI File goes on behind|the last position of a song:|% events "
    "there were left out,|% notes held across it end there.][OK]";
constexpr const char* kAlertRunningStatus = "[3][Running status behind Meta|event detected! Import as|Meta "
                                            "events or as MIDI|channel events?][Skip|Meta|MIDI]";

constexpr uint32_t kMinArena = 92032;
// The largest file the import can take: its song block starts at twice the file and stays below
// the largest block.
constexpr uint64_t kMaxImportBytes = 0x7FFF0000u / 2;
constexpr int32_t kFileNotFound = -43;
constexpr int32_t kIoError = -36;
constexpr int32_t kMaxSequenceNumber = 32512;
// A folder's event list starts behind its track records at a 16-bit offset.
constexpr int kMaxFolderTracks = int((32767 - song::seq::kSize) / song::trk::kSize);
constexpr int64_t kMaxTicks = ev::kMaxPosition >> 8;
constexpr int32_t kBar = 0xF0000;
constexpr int32_t kNoNoteOff = 0x7F000000;
constexpr int64_t kMinSongEnd = 0xB40000;
constexpr int64_t kMaxSongEnd = 0x7F000000;
constexpr int kMixedChannel = 16;
constexpr uint8_t kAllChannels = 0xFF; // an instrument's channel byte: events keep theirs
constexpr int kNameChars = 31;
constexpr size_t kTextLimit = 254;
constexpr size_t kMarkerLimit = 511;
constexpr uint8_t kStatusScoreText = ev::kStatusOwn;

// Units of one sequence being assembled, with each event's position (in ticks) for the sort.
struct ListBuilder {
    struct Item {
        int64_t ticks;
        uint32_t at; // first byte in `units`
        uint32_t count;
    };
    std::vector<uint8_t> units;
    std::vector<Item> items;

    uint8_t* add(int64_t ticks, uint8_t status, uint32_t count) {
        uint32_t at = uint32_t(units.size());
        units.resize(units.size() + 6 * size_t(count));
        items.push_back({ticks, at, count});
        units[at] = status;
        return units.data() + at;
    }
    bool empty() const { return items.empty(); }
    // The list sorted by position, positions moved by -shift ticks, with its end unit.
    std::vector<uint8_t> finish(int64_t shift) {
        uint8_t end[6] = {};
        platform::put_le32(end, ev::kEndWritten);
        const auto earlier = [](const Item& a, const Item& b) { return a.ticks < b.ticks; };
        if (std::is_sorted(items.begin(), items.end(), earlier)) {
            // A track in time order (as files are written) takes its positions in place.
            for (const Item& it : items)
                platform::put_le32(units.data() + it.at, (uint32_t(it.ticks - shift) << 8) | units[it.at]);
            units.insert(units.end(), end, end + 6);
            return std::move(units);
        }
        std::stable_sort(items.begin(), items.end(), earlier);
        std::vector<uint8_t> out;
        out.reserve(units.size() + 6);
        for (const Item& it : items) {
            size_t o = out.size();
            out.insert(out.end(), units.begin() + it.at, units.begin() + it.at + 6 * it.count);
            uint32_t word = (uint32_t(it.ticks - shift) << 8) | out[o];
            platform::put_le32(out.data() + o, word);
        }
        out.insert(out.end(), end, end + 6);
        return out;
    }
};

// One sequence in the making: its list and what the track's meta events said about it.
struct SequenceDraft {
    ListBuilder list;
    int track = 0;
    int channel = -1; // -1 none seen yet, 16 mixed
    bool channel_fixed = false;
    std::string name;
    bool name_set = false;
    std::string instrument_name;
    int64_t controller_offset = 0;
    bool had_controller = false;
    bool last_was_controller = false;
    // Where the track ends (song ticks): a note-on without a note-off lasts up to here.
    int64_t end_ticks = kMaxTicks;
};

struct PlacedSequence {
    int32_t number;
    int track;
    int32_t object;
    int64_t bar_ticks;
    int64_t end; // where its last event ends
};

// State of one import; a retry starts from a fresh one.
struct ImportState {
    int division = 96;
    bool score_text_seen = false;
    bool tempo_seen = false;
    int32_t last_tempo = -1;
    uint32_t smpte_start = 0;
    // The file's first SMPTE offset: the time code its start (bar 1) plays at.
    bool smpte_seen = false;
    uint32_t file_smpte_start = 0;
    bool signature_seen = false;
    int64_t last_conductor_ticks = 0; // the latest tempo, signature or marker read
    int64_t file_end_tick = 0;        // the file's last event or end of track (file ticks)
    std::vector<PlacedSequence> placed;
    int32_t root = 0;
    int left_out = 0; // events behind the last position a song holds
    int cut = 0;      // notes that end at that position instead
};

int AskRunningStatus(void*) {
    return app::ShowAlert(1, kAlertRunningStatus);
}

int64_t SongTicks(const ImportState& st, int64_t tick) {
    return std::clamp<int64_t>(SmfTickToSongTicks(tick, st.division), 0, kMaxTicks);
}

void WriteTempo(ImportState& st, int64_t ticks, const uint8_t* d, uint32_t n) {
    if (n < 3) return;
    uint32_t u = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
    if (!u) return;
    int32_t tempo = SmfTempoValue(u);
    if (!st.tempo_seen) {
        st.tempo_seen = true;
        song::DeleteAllEvents(song::kTableTempo, 0, 0);
    }
    if (tempo == st.last_tempo) return;
    st.last_tempo = tempo;
    song::InsertTempoEvent(0, int32_t(ticks << 8), st.smpte_start, tempo, 2, 0);
    // The song's own tempo is the one it starts with: a count-in and the transport's display
    // run at it before the first tempo event plays.
    if ((ticks << 8) <= ev::kBar1)
        song::SetHeaderU32(song::CurrentSong(), song::hdr::kTempo, uint32_t(tempo));
}

// The SMPTE offset as time units (eightieths of a frame) and the song's frame-rate type. The hour
// byte is 0rrhhhhh; a byte with bit 7 set can only come from a writer that put the rate one bit
// higher (rrhhhhhh), and is read that way.
void ReadSmpteOffset(ImportState& st, const uint8_t* d) {
    static constexpr uint8_t kRateTypes[4] = {0, 1, 4, 5};
    const int code = (d[0] & 0x80) ? d[0] >> 6 : (d[0] >> 5) & 3;
    const int type = kRateTypes[code];
    song::CurrentSong()->data()[song::kFrameRateByte] = uint8_t(type);
    midi::SmpteTime t;
    t.hours = d[0] & 31;
    t.minutes = d[1];
    t.seconds = d[2];
    t.frames = d[3];
    // Sub-frames are hundredths of a frame, the song's bits eightieths.
    t.bits = std::min((int(d[4]) * 80 + 50) / 100, 79);
    const int64_t time = std::clamp<int64_t>(midi::SmpteToTime(t, type), 0, 0x7FFFFFFF);
    st.smpte_start = uint32_t(time);
    if (!st.smpte_seen) st.smpte_seen = true, st.file_smpte_start = uint32_t(time);
}

// The file starts (bar 1 plays) at its SMPTE offset, also when the offset came behind the first
// tempo or the file has none: the first tempo event's time moves, and the list's times with it.
void StartAtSmpteOffset(uint32_t wanted) {
    song::SongArena* s = song::CurrentSong();
    const Addr list = song::EventsOfObject(song::kTableTempo, 0);
    const Addr first = list ? song::FirstEventAt(list) : 0;
    if (!first || song::EventListEndsAt(first) || !song::IsTempoEvent(first)) return;
    const int64_t delta = int64_t(wanted) - int64_t(song::TimeFromPosition(ev::kBar1, s));
    if (delta == 0) return;
    const int64_t time = int64_t(platform::le32(s->ptr(first + 6)) & 0x7FFFFFFFu) + delta;
    if (time < 0 || time > 0x7FFFFFFF) return;
    platform::put_le32(s->ptr(first + 6), uint32_t(time) | 0x80000000u);
    song::CheckSyncReferenceList(list, 0);
}

// Time and key signatures go into the song's list in its canonical form: a time signature lands
// on its nearest bar line and takes its bar number. A signature without a bar length (numerator 0,
// a denominator beyond 1/64) reads as 4/4.
bool EnsureSignatureList() {
    return song::SongObjectGetOrCreate(song::kTableSignatures, 0, 0) != 0;
}

// A file's time signature begins a bar where it stands. One in the middle of a bar of the metre
// before it ends that bar early: the shortened bar gets a signature of its own, so the new one
// starts on its bar line at the file's position and the bars behind it count as the file's do.
// Within a 64th note of a bar line it takes that bar line.
void EndBarAt(int64_t ticks) {
    constexpr int32_t kFinest = 60; // a 64th note
    const int32_t at = int32_t(ticks << 8);
    if (at <= ev::kBar1) return;
    const song::SignatureGrid g = song::SignatureGridAt(song::CurrentSong(), at);
    const int32_t into = (at - g.bar_start) >> 8, bar = g.bar_length >> 8;
    if (into < kFinest || bar - into < kFinest) return;
    const int partial_code = score::FindBestDenominator(into, 2, 1 << score::kDenominatorCodes);
    const int partial = into / score::NoteValueTicks(partial_code);
    if (partial < 1 || partial > 127) return;
    score::InsertSignatureEvent(0, g.bar_start, partial, partial_code, 0, 0, false);
}

void WriteTimeSignature(int64_t ticks, uint8_t numerator, uint8_t code) {
    if (!EnsureSignatureList()) return;
    if (numerator < 1 || numerator > 127 || code >= score::kDenominatorCodes) numerator = 4, code = 2;
    EndBarAt(ticks);
    // A compound metre (6, 9, 12 ... eighths or sixteenths) is counted in dotted beats: grouped in
    // threes, so the score beams its notes by the beat a player counts.
    const int groups = numerator / 3;
    if ((code == 3 || code == 4) && numerator >= 6 && numerator % 3 == 0 && groups <= score::kMaxGroups) {
        uint8_t grouping[score::kMaxGroups] = {};
        std::fill(grouping, grouping + groups, uint8_t(3));
        score::InsertSignatureEventEx(0, int32_t(ticks << 8), numerator, code, 0, score::kSigGrouping, false,
                                      grouping);
        return;
    }
    score::InsertSignatureEvent(0, int32_t(ticks << 8), numerator, code, 0, 0, false);
}

void WriteKeySignature(int64_t ticks, int8_t sharps, bool minor) {
    if (!EnsureSignatureList()) return;
    const int key = std::clamp<int>(sharps, -7, 7) + score::kKeyCMajor + (minor ? 16 : 0);
    score::InsertKeySignatureEvent(0, int32_t(ticks << 8), key, false);
}

// A SysEx: the head holds the first two bytes, continuation units six bytes each. The unit that
// holds the last byte carries the end mark, the head itself when it holds the whole message.
void AddSysEx(SequenceDraft& q, int64_t ticks, const uint8_t* d, uint32_t n) {
    uint32_t rest = n > 2 ? n - 2 : 0;
    uint32_t units = (rest + 5) / 6;
    uint8_t* u = q.list.add(ticks, kSmfSysEx, 1 + units);
    u[5] = n > 0 ? d[0] & 0x7F : 0;
    u[4] = n > 1 ? d[1] & 0x7F : 0;
    if (!units) u[4] |= 0x80;
    for (uint32_t k = 0; k < units; ++k) {
        uint8_t* c = u + 6 * (k + 1);
        uint32_t from = 2 + 6 * k;
        uint32_t count = from < n ? std::min<uint32_t>(6, n - from) : 0;
        for (uint32_t i = 0; i < count; ++i)
            c[i] = d[from + i] & 0x7F;
        c[3] |= 0x80;
        if (k + 1 == units) {
            c[4] |= 0x80;
            if (count < 6) c[5] = uint8_t(count | 0x80);
        }
    }
}

void AddScoreText(ImportState& st, SequenceDraft& q, int64_t ticks, uint8_t type, const std::string& raw) {
    auto encode = SmfImportServices().score_text_encode;
    std::string coded = encode ? encode(raw) : ScoreTextEncodeDefault(raw);
    if (coded.empty()) return;
    bool lyric = type == meta::kLyric;
    uint32_t text_units = uint32_t((coded.size() + 5) / 6);
    uint8_t* u = q.list.add(ticks, kStatusScoreText, 4 + text_units);
    u[4] = 0;
    u[5] = lyric ? 61 : 60;
    platform::put_le32(u + 6, 0x80000000u);
    platform::put_le16(u + 10, uint16_t(lyric ? -100 : 72));
    u[12 + 3] = lyric ? 0x81 : 0x80;
    platform::put_le32(u + 18, 0x80000000u);
    static constexpr int kOrder[6] = {3, 2, 1, 0, 5, 4};
    for (uint32_t k = 0; k < text_units; ++k) {
        uint8_t* c = u + 24 + 6 * k;
        size_t from = size_t(k) * 6;
        size_t count = std::min<size_t>(6, coded.size() - from);
        for (size_t i = 0; i < count; ++i)
            c[kOrder[i]] = uint8_t(coded[from + i]) & 0x7F;
        c[3] |= 0x80;
        if (count < 6) c[4] = uint8_t(count | 0x80);
    }
    st.score_text_seen = true;
}

void NoteChannel(SequenceDraft& q, int channel) {
    if (q.channel_fixed) return;
    if (q.channel < 0)
        q.channel = channel;
    else if (q.channel != channel)
        q.channel = kMixedChannel;
}

void AddChannelEvent(SequenceDraft& q, int64_t ticks, int64_t delta_ticks, const SmfEvent& e) {
    uint8_t kind = e.status & 0xF0;
    NoteChannel(q, e.status & 0x0F);
    bool controller = kind == 0xB0;
    // Controllers at one time are spread one tick apart behind an earlier control change.
    if (delta_ticks != 0)
        q.controller_offset = 0;
    else if ((controller || kind == 0xC0) && q.last_was_controller && q.had_controller)
        ++q.controller_offset;
    int64_t at = (controller || kind == 0xC0) ? std::min(ticks + q.controller_offset, kMaxTicks) : ticks;
    q.last_was_controller = controller;
    if (controller) q.had_controller = true;
    bool note_on = kind == 0x90 && e.data2 > 0;
    uint8_t* u = q.list.add(at, e.status, note_on ? 2 : 1);
    switch (kind) {
    case 0xC0:
        u[4] = e.data1;
        u[5] = 0;
        break;
    case 0xD0:
        u[4] = e.data1;
        u[5] = e.data1;
        break;
    default:
        u[4] = e.data2;
        u[5] = e.data1;
    }
    if (note_on) platform::put_le32(u + 6, ev::kNotePlaceholder);
}

void AddMeta(ImportState& st, SequenceDraft& q, int64_t ticks, const SmfTrack& t, const SmfEvent& e) {
    const uint8_t* d = t.data(e);
    uint32_t n = e.length;
    bool conductor = e.type == meta::kTempo || e.type == meta::kTimeSignature ||
                     e.type == meta::kKeySignature ||
                     (e.type == meta::kMarker && SmfImportServices().create_marker);
    if (conductor) st.last_conductor_ticks = std::max(st.last_conductor_ticks, ticks);
    switch (e.type) {
    case meta::kText:
    case meta::kNotice:
    case meta::kLyric:
    case meta::kCuePoint: {
        std::string raw = t.text(e).substr(0, kTextLimit);
        AddScoreText(st, q, ticks, e.type, raw);
        if (q.name.empty() && !q.name_set) q.name = t.text(e).substr(0, kNameChars);
        break;
    }
    case meta::kTrackName:
        q.name = t.text(e).substr(0, kNameChars);
        q.name_set = true;
        break;
    case meta::kInstrumentName:
        q.instrument_name = t.text(e).substr(0, 30);
        break;
    case meta::kMarker:
        if (auto marker = SmfImportServices().create_marker)
            marker(int32_t(ticks << 8), t.text(e).substr(0, kMarkerLimit));
        break;
    case meta::kChannelPrefix:
        if (n == 1 && d[0] < 16) {
            q.channel = d[0];
            q.channel_fixed = true;
        }
        break;
    case meta::kTempo:
        WriteTempo(st, ticks, d, n);
        break;
    case meta::kSmpteOffset:
        if (n == 5) ReadSmpteOffset(st, d);
        break;
    case meta::kTimeSignature:
        if (n == 4 || n == 2) WriteTimeSignature(ticks, d[0], d[1]);
        break;
    case meta::kKeySignature:
        if (n == 2) WriteKeySignature(ticks, int8_t(d[0]), d[1] != 0);
        break;
    default:
        break;
    }
}

// Strips the name to the characters before its first zero byte.
std::string CName(const std::string& s) {
    return s.substr(0, s.find('\0'));
}

// A stored sequence name begins with its marker character (a blank, or '*' where it is shown
// muted); a name from outside gets the blank in front, so every letter of it shows.
std::string SequenceNameWithMarker(const std::string& name) {
    return name[0] == ' ' ? name : " " + name;
}

int32_t ChannelObject(int channel) {
    int32_t object = channel >= kMixedChannel || channel < 0 ? 128 : 64 + 4 * channel;
    int32_t found = FindInstrumentForChannel(channel < 0 ? kMixedChannel : channel);
    if (found >= 0) return found;
    song::SongArena* s = song::CurrentSong();
    if (!environment::EnvObjectOfSong(s, object)) {
        // A new environment has no channel instruments yet: make the one this track plays. A
        // track of several channels (or none) plays through one on all channels, which keeps
        // each event's own channel.
        if (environment::EnvCreateObject(0, -1, object, 0)) {
            Addr o = environment::EnvObjectOfSong(s, object);
            const bool one = channel >= 0 && channel < kMixedChannel;
            if (o) s->ptr(o)[environment::envobj::kChannel] = one ? uint8_t(channel) : kAllChannels;
            if (auto port = SmfImportServices().new_instrument_port; o && port) {
                uint8_t& field = s->ptr(o)[environment::envobj::kPort];
                field = uint8_t((field & 0x80) | (port() & 0x7F));
            }
            // Beside the objects already there, not on the type's one default spot.
            environment::EnvMoveToFreePlace(object);
        }
    }
    return object;
}

// A song made without an environment import still has the objects the engine itself plays and
// records through: the metronome's click (on the port the instruments play to) and the physical
// input cabled to the sequencer's input.
void EnsureEngineObjects() {
    namespace env = environment;
    song::SongArena* s = song::CurrentSong();
    auto name = [&](int32_t n, const char* text) {
        Addr o = env::EnvObjectOfSong(s, n);
        if (!o) return;
        uint8_t* p = s->ptr(o);
        std::memset(p + env::envobj::kName, 0, kNameChars + 1);
        std::strncpy(reinterpret_cast<char*>(p + env::envobj::kName), text, kNameChars);
    };
    if (!env::EnvObjectOfSong(s, env::kObjMidiClick) &&
        env::EnvCreateObject(env::kEnvTypeMidiClick, -1, env::kObjMidiClick, 0)) {
        name(env::kObjMidiClick, " MIDI Click");
        Addr o = env::EnvObjectOfSong(s, env::kObjMidiClick);
        if (auto port = SmfImportServices().new_instrument_port; o && port)
            s->ptr(o)[env::envobj::kPort] = uint8_t((s->ptr(o)[env::envobj::kPort] & 0x80) | (port() & 0x7F));
    }
    if (!env::EnvObjectOfSong(s, env::kObjSequencerInput) &&
        env::EnvCreateObject(env::kEnvTypeSequencerInput, -1, env::kObjSequencerInput, 0))
        name(env::kObjSequencerInput, " to Recording & Thru");
    // Made after the sequencer's input, so that it gets its cable there.
    if (!env::EnvObjectOfSong(s, env::kObjPhysicalInput) &&
        env::EnvCreateObject(env::kEnvTypePhysicalInput, env::kObjSequencerInput, env::kObjPhysicalInput,
                             0)) {
        name(env::kObjPhysicalInput, " Physical Input");
    }
}

// A new environment plays the root folder's 16 MIDI tracks through one instrument per channel,
// as a new song's tracks play channels 1-16: a track the file leaves empty still shows and plays
// its channel, and the objects the load adds later take numbers no track points at.
void MakeChannelInstruments() {
    for (int channel = 0; channel < kMixedChannel; ++channel)
        ChannelObject(channel);
}

// The engine's objects side by side on the top row, their names clear of each other and of the
// window's left edge (each type's default spot puts them over one another).
void PlaceEngineObjects() {
    namespace env = environment;
    const int32_t top_row[] = {env::kObjPhysicalInput, env::kObjSequencerInput, env::kObjMidiClick,
                               env::kObjWaveplayer};
    env::EnvPlaceInTurn(top_row, 4, 10);
}

void NameInstrument(int32_t object, const std::string& name) {
    song::SongArena* s = song::CurrentSong();
    Addr o = environment::EnvObjectOfSong(s, object);
    if (!o || name.empty() || name[0] == '@') return;
    char* own = reinterpret_cast<char*>(s->ptr(o) + environment::envobj::kName + 1);
    if (own[0] == '@' || FindInstrumentByName(object, name.c_str())) return;
    std::memset(own, 0, kNameChars);
    std::memcpy(own, name.data(), std::min<size_t>(name.size(), kNameChars - 1));
}

// Writes one draft into a new sequence and notes where it goes; 1 when it holds no events.
int CommitDraft(ImportState& st, SequenceDraft& q) {
    if (q.list.empty()) return 1;
    if (q.track > kMaxFolderTracks) return kSmfTooManySequences;
    int32_t n = song::AllocSequenceNumber();
    if (n < 0) return kSmfArenaTooSmall;
    if (n > kMaxSequenceNumber) {
        song::DeleteSequence(n);
        return kSmfTooManySequences;
    }
    int64_t first = std::min_element(q.list.items.begin(), q.list.items.end(), [](auto& a, auto& b) {
                        return a.ticks < b.ticks;
                    })->ticks;
    // The bar comes from the signatures read so far, so a file in 3/4 or with a change of metre
    // gets its sequences on its own bar lines.
    const int32_t first_position = int32_t(std::clamp<int64_t>(first << 8, ev::kBar1, ev::kMaxPosition));
    int64_t bar_ticks = song::SignatureGridAt(song::CurrentSong(), first_position).bar_start >> 8;
    // The notes are closed before the list goes into the song: it is written once, at its size.
    const int64_t shift = bar_ticks - (ev::kBar1 >> 8);
    const int32_t note_end = int32_t(std::clamp<int64_t>((q.end_ticks - shift) << 8, 0, kNoNoteOff));
    std::vector<uint8_t> units = song::CloseNotesOfList(q.list.finish(shift), note_end);
    q.list = ListBuilder{};
    Addr h = song::SequenceByNumber(n);
    if (units.size() > 6) { // a track of note-offs alone keeps an empty sequence
        int32_t first_word = int32_t(platform::le32(units.data()) & 0x7FFFFF00u);
        Addr at = song::InsertEventUnitsAt(h, int(units.size() / 6 - 1), first_word, 2);
        if (!at) return kSmfArenaTooSmall;
        std::memcpy(song::CurrentSong()->ptr(at), units.data(), units.size() - 6);
    }
    if (const std::string name = CName(q.name); !name.empty())
        song::SetSequenceName(song::SequenceByNumber(n), SequenceNameWithMarker(name).c_str());
    int32_t object = ChannelObject(q.channel);
    if (!q.instrument_name.empty()) NameInstrument(object, CName(q.instrument_name));
    st.placed.push_back({n, q.track, object, bar_ticks, song::ListImageEnd(units.data(), units.size())});
    return 0;
}

// Where an event ends (its position plus its length), without overflowing.
int64_t EventEnd(Addr e) {
    return int64_t(song::WordPosition(song::UnitWord(e))) + std::max(0, song::EventLengthIfAny(e));
}
int32_t ClampLength(int64_t length) {
    return int32_t(std::clamp<int64_t>(length, kBar, song::seq::kMaxLength));
}

// The first bar line of the signature list at or after a position (signatures start on bar lines).
int64_t BarLineAtOrAfter(int64_t position) {
    const int32_t at = int32_t(std::clamp<int64_t>(position, ev::kBar1, ev::kMaxPosition));
    const song::SignatureGrid g = song::SignatureGridAt(song::CurrentSong(), at);
    if (at == g.bar_start) return at;
    return std::min<int64_t>(int64_t(g.bar_start) + g.bar_length, g.next_signature);
}

// The song ends where a new song ends, or later when the root folder's content or the bar behind
// the last tempo, signature or marker lies further; so an export of the new song writes every
// event, and a sequence moved a few bars later still plays and exports whole.
void SetSongEndBehind(const ImportState& st, int64_t content_end) {
    const int64_t new_song_end = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongEnd));
    int64_t end = std::max<int64_t>({content_end, ev::kBar1 + kBar, new_song_end});
    int64_t conductor = st.last_conductor_ticks << 8;
    if (conductor >= end) end = ev::kBar1 + ((conductor - ev::kBar1) / kBar + 1) * kBar;
    end = std::clamp<int64_t>(end, kMinSongEnd, kMaxSongEnd);
    song::SetHeaderU32(song::CurrentSong(), song::hdr::kSongEnd, uint32_t(end));
}

// Every sequence on its track, launched at the bar of its first event; launches are written as
// one insertion.
int PlaceSequences(ImportState& st) {
    if (st.placed.empty()) return 0;
    int32_t root = st.root;
    int highest = 0;
    for (const PlacedSequence& p : st.placed)
        highest = std::max(highest, p.track);
    int have = song::GetFolderTrackCount(root);
    if (have < highest && song::AppendFolderTracks(root, highest - have, 128) < 0) return kSmfArenaTooSmall;
    for (const PlacedSequence& p : st.placed) {
        Addr r = song::FolderTrackRecordOf(root, p.track);
        if (r) platform::put_le16(song::CurrentSong()->ptr(r + song::trk::kObject), uint16_t(p.object));
    }
    std::stable_sort(
        st.placed.begin(), st.placed.end(),
        [](const PlacedSequence& a, const PlacedSequence& b) { return a.bar_ticks < b.bar_ticks; });
    song::SongChange lock;
    song::SongArena* s = song::CurrentSong();
    int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    // Launches count from the song start: the bar of the first event is a song position, and a
    // launch lies anywhere an event can.
    auto launch_word = [song_start](const PlacedSequence& p) {
        return int32_t(std::clamp<int64_t>((p.bar_ticks << 8) - ev::kBar1 + song_start, 0, ev::kMaxPosition));
    };
    Addr fh = song::SequenceByNumber(root);
    Addr at = song::InsertEventUnitsAt(fh, int(4 * st.placed.size()), launch_word(st.placed.front()), 2);
    if (!at) return kSmfArenaTooSmall;
    int32_t folder_offset =
        int32_t(song::ReadU32(s, song::SequenceByNumber(root) + song::seq::kOffset)) & ~255;
    for (size_t i = 0; i < st.placed.size(); ++i) {
        const PlacedSequence& p = st.placed[i];
        Addr e = at + Addr(24 * i);
        int32_t position = launch_word(p);
        song::WriteU32(s, e, uint32_t(position) | ev::kStatusLaunch);
        song::FillLaunchEvent(song::FolderTrackRecordOf(root, p.track), e, p.track, p.number, p.object);
        Addr h = song::SequenceByNumber(p.number);
        song::WriteU32(s, h + song::seq::kParent, uint32_t(root));
        song::WriteU32(s, h + song::seq::kOffset, uint32_t((position - song_start + folder_offset) & ~255));
        song::WriteU16(s, h + song::seq::kTrackNumber, uint16_t(-p.track));
        song::WriteU16(s, h + song::seq::kTrackObject, uint16_t(p.object));
        // The sequence ends on the bar line behind its last event, in the file's own metre.
        const int64_t start = p.bar_ticks << 8;
        const int32_t bar = song::SignatureGridAt(s, int32_t(start)).bar_length;
        const int64_t end = BarLineAtOrAfter(start + std::max<int64_t>(p.end - ev::kBar1, 1));
        song::SetSequenceLength(p.number,
                                int32_t(std::clamp<int64_t>(end - start, bar, song::seq::kMaxLength)), bar);
    }
    song::UpdateLaunchLengths(root);
    return 0;
}

// One track chunk: its events into drafts (one, or one per MIDI channel for a format 0 file).
int ReadTrack(ImportState& st, const SmfTrack& t, int track, bool demix, int first_free) {
    SequenceDraft base;
    base.track = track;
    // A chunk without an end of track ends with the file's last event.
    base.end_ticks = SongTicks(st, t.end_tick >= 0 ? t.end_tick : st.file_end_tick);
    if (!demix) {
        // Most events are notes: a note-on takes two units, its note-off one.
        base.list.items.reserve(t.events.size());
        base.list.units.reserve(t.events.size() * 9 + 6);
    }
    std::vector<SequenceDraft> channels(demix ? 16 : 0);
    for (int c = 0; c < int(channels.size()); ++c) {
        channels[size_t(c)].track = first_free + c;
        channels[size_t(c)].end_ticks = base.end_ticks;
    }
    st.smpte_start = 0;
    int64_t previous_tick = 0;
    // Notes sounding (by channel and key), so that a note off behind the last position counts
    // as a note cut there rather than an event left out.
    std::vector<uint16_t> sounding(16 * 128);
    for (const SmfEvent& e : t.events) {
        const uint8_t kind = e.status & 0xF0;
        const bool note_on = kind == 0x90 && e.data2 > 0,
                   note_off = kind == 0x80 || (kind == 0x90 && !note_on);
        uint16_t* key = e.status < 0xF0 ? &sounding[size_t(e.status & 15) * 128 + (e.data1 & 127)] : nullptr;
        if (SmfTickToSongTicks(e.tick, st.division) > kMaxTicks) {
            // A song holds no position beyond its last: such events stay out (and are counted), a
            // note held across it ends there. Names and the channel prefix have no position.
            const bool unplaced =
                e.status == kSmfMeta && (e.type == meta::kTrackName || e.type == meta::kInstrumentName ||
                                         e.type == meta::kChannelPrefix);
            if (unplaced) {
                AddMeta(st, base, kMaxTicks, t, e);
            } else if (note_off && *key > 0) {
                --*key;
                ++st.cut;
            } else {
                ++st.left_out;
            }
            continue;
        }
        if (note_on && *key < 0xFFFF) ++*key;
        if (note_off && *key > 0) --*key;
        int64_t ticks = SongTicks(st, e.tick);
        int64_t delta = e.tick - previous_tick;
        previous_tick = e.tick;
        if (e.status < 0xF0) {
            SequenceDraft& q = demix ? channels[e.status & 0x0F] : base;
            AddChannelEvent(q, ticks, delta, e);
        } else if (e.status == kSmfSysEx) {
            AddSysEx(base, ticks, t.data(e), e.length);
        } else if (e.status == kSmfMeta) {
            AddMeta(st, base, ticks, t, e);
        }
    }
    if (t.conflict) app::ShowAlertFormatted(1, kAlertTrackConflict, {int32_t(track)});
    if (demix && !base.instrument_name.empty()) {
        // The name belongs to the instrument of the channel it was given for: the channel prefix
        // in force, or the one channel the track plays. A track of several channels drops it.
        int channel = base.channel_fixed ? base.channel : -1;
        if (channel < 0) {
            for (int c = 0; c < int(channels.size()); ++c) {
                if (channels[size_t(c)].list.empty()) continue;
                channel = channel < 0 ? c : kMixedChannel;
            }
        }
        if (channel >= 0 && channel < kMixedChannel && !channels[size_t(channel)].list.empty())
            channels[size_t(channel)].instrument_name = base.instrument_name;
        base.instrument_name.clear();
    }
    int result = 1;
    for (SequenceDraft& q : channels) {
        if (q.list.empty()) continue;
        if (!base.name.empty() && q.name.empty()) q.name = base.name;
        int r = CommitDraft(st, q);
        if (r < 0) return r;
        result = 0;
    }
    int r = CommitDraft(st, base);
    if (r < 0) return r;
    return r == 0 ? 0 : result;
}

} // namespace

SmfImportHooks& SmfImportServices() {
    static SmfImportHooks hooks;
    return hooks;
}

std::string ScoreTextEncodeDefault(const std::string& raw) {
    std::string out;
    for (char ch : raw) {
        uint8_t b = uint8_t(ch);
        if (b == 0) break;
        if (b >= 0x80)
            out += '\x01', out += char(b & 0x7F);
        else if (b == 1 || b == 2)
            out += '\x02', out += char(b);
        else
            out += char(b);
    }
    return out;
}

std::string ScoreTextDecodeDefault(const std::string& coded) {
    std::string out;
    for (size_t i = 0; i < coded.size(); ++i) {
        uint8_t b = uint8_t(coded[i]);
        if ((b == 1 || b == 2) && i + 1 < coded.size()) {
            uint8_t x = uint8_t(coded[++i]);
            out += char(b == 1 ? (x | 0x80) : x);
        } else {
            out += char(b);
        }
    }
    return out;
}

bool IsStandardMidiFile(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, "MThd", 4) == 0;
}

int32_t FindInstrumentForChannel(int channel) {
    if (channel < 0 || channel >= kMixedChannel) return -1;
    song::SongArena* s = song::CurrentSong();
    for (int32_t n = 64; n <= 128; n += 4) {
        Addr o = environment::EnvObjectOfSong(s, n);
        if (!o) continue;
        const uint8_t* p = s->ptr(o);
        uint8_t type = p[environment::envobj::kType];
        if ((type == 0 || type == 5) && p[environment::envobj::kChannel] == channel) return n;
    }
    return -1;
}

int32_t InstrumentObjectForChannel(int channel) {
    return ChannelObject(channel);
}

bool FindInstrumentByName(int32_t excluded, const char* name) {
    song::SongArena* s = song::CurrentSong();
    for (int32_t n = 64; n <= 128; n += 4) {
        if (n == excluded) continue;
        Addr o = environment::EnvObjectOfSong(s, n);
        if (!o) continue;
        const char* own = reinterpret_cast<const char*>(s->ptr(o) + environment::envobj::kName + 1);
        if (std::strncmp(own, name, kNameChars) == 0) return true;
    }
    return false;
}

namespace {

// What a file held behind the last position of a song, told once the song is made.
struct BeyondTheEnd {
    int left_out = 0, cut = 0;
};

void TellBeyondTheEnd(const BeyondTheEnd& b) {
    if (b.left_out || b.cut) app::ShowAlertFormatted(1, kAlertTooLong, {int32_t(b.left_out), int32_t(b.cut)});
}

int ReadMidiFile(const uint8_t* data, size_t size, BeyondTheEnd* beyond);

} // namespace

int SmfReadFile(const uint8_t* data, size_t size) {
    BeyondTheEnd beyond;
    const int result = ReadMidiFile(data, size, &beyond);
    if (result >= 0 || result == kSmfTooManySequences) TellBeyondTheEnd(beyond);
    return result;
}

namespace {

int ReadMidiFile(const uint8_t* data, size_t size, BeyondTheEnd* beyond) {
    SmfFile file;
    SmfReadOptions options{AskRunningStatus, nullptr};
    int result = SmfParse(data, size, file, options);
    if (file.track_limit_hit) app::ShowAlert(1, kAlertTrackLimit);
    if (result < 0) return result;
    ImportState st;
    st.division = file.division;
    st.root = int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder));
    for (const SmfTrack& t : file.tracks) {
        st.file_end_tick = std::max(st.file_end_tick, t.end_tick);
        if (!t.events.empty()) st.file_end_tick = std::max<int64_t>(st.file_end_tick, t.events.back().tick);
    }
    int first_free = song::SongModel().track_counter;
    int accepted = 0;
    // One sequence per track (per channel for format 0): the table grows once, not per sequence.
    song::ReserveTableSlots(song::kTableSequences, int32_t(file.format == 0 ? 16 : file.tracks.size()));
    result = 0;
    if (file.format == 1) {
        int track = first_free;
        for (const SmfTrack& t : file.tracks) {
            result = ReadTrack(st, t, track, false, first_free);
            if (result == 1) continue;
            if (result == 0 || result == kSmfTooManySequences) ++accepted, ++track;
            if (result != 0) break;
        }
    } else if (!file.tracks.empty()) {
        result = ReadTrack(st, file.tracks[0], first_free + 16, true, first_free);
        if (result == 0) accepted = 1;
    }
    beyond->left_out = st.left_out;
    beyond->cut = st.cut;
    if (result >= 0 && result != 1 && file.last_chunk_result) result = file.last_chunk_result;
    if (result == 1 && file.format == 1) result = 0;
    int placed = PlaceSequences(st);
    if (placed < 0) return placed;
    if (auto adopt = SmfImportServices().adopt_track_programs) adopt(st.root);
    if (result == kSmfArenaTooSmall) return result;
    if (accepted == 0) {
        if (file.format == 0 && file.tracks.size() == 1 && file.last_chunk_result == 0) return 1;
        return result == kSmfBadChunk ? kSmfBadChunk : kSmfNoTracks;
    }
    if (result == kSmfBadChunk) {
        app::ShowAlertFormatted(1, kAlertPartly, {int32_t(accepted), int32_t(file.declared_tracks)});
        result = 0;
    }
    song::CheckSyncReferenceList(song::EventsOfObject(song::kTableTempo, 0), 0);
    if (st.smpte_seen) StartAtSmpteOffset(st.file_smpte_start);
    song::SetSequenceLength(st.root, kBar, kBar);
    int64_t end = 0;
    Addr list = song::EventsOfObject(song::kTableSequences, st.root);
    for (Addr e = song::FirstEventAt(list); !song::IsEndWord(song::UnitWord(e)); e = song::NextEvent(e))
        end = std::max(end, EventEnd(e));
    // The launches count from the song start; the song's end is a song position.
    if (end > 0) end += ev::kBar1 - int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kSongStart));
    if (end > ev::kBar1) song::SetSequenceLength(st.root, ClampLength(end - ev::kBar1), kBar);
    SetSongEndBehind(st, end);
    if (st.score_text_seen)
        if (auto refresh = SmfImportServices().refresh_score_text_styles) refresh();
    return result;
}

} // namespace

int ImportSongFile(song::SongArena** out, const uint8_t* data, size_t size, int environment_mode) {
    song::SongModelState& m = song::SongModel();
    song::SongArena* previous = m.current;
    uint64_t want = std::max<uint64_t>(uint64_t(size) * 2, kMinArena);
    BeyondTheEnd beyond;
    for (;;) {
        if (want > 0x7FFF0000u) {
            app::ShowAlert(1, kAlertNoMemory);
            song::SetCurrentSong(previous);
            return 1;
        }
        song::SongArena* s = song::NewSongArena(uint32_t(want));
        if (!s) {
            app::ShowAlert(1, kAlertNoMemory);
            song::SetCurrentSong(previous);
            return 1;
        }
        song::SetCurrentSong(s);
        int result;
        {
            song::SongChange lock;
            song::InitEmptySong();
            song::InitNewSongContents();
            song::CreateRootFolder(16, 1);
            if (auto env = SmfImportServices().environment_import) {
                env(environment_mode, previous);
            } else {
                EnsureEngineObjects();
                MakeChannelInstruments();
            }
            beyond = {};
            result = ReadMidiFile(data, size, &beyond);
            // The standard objects a load completes (the wave player the root folder's last
            // track plays, the folder object) are made now, behind the channel instruments, so
            // that the song comes back from its file as it was saved.
            if ((result >= 0 || result == kSmfTooManySequences) && !SmfImportServices().environment_import) {
                if (auto complete = song::file::FileServices().create_default_environment) complete();
                PlaceEngineObjects();
            }
        }
        if (result == kSmfArenaTooSmall) {
            song::SetCurrentSong(previous);
            song::FreeSongArena(s);
            want *= 2;
            continue;
        }
        if (result >= 0 || result == kSmfTooManySequences) {
            if (result == kSmfTooManySequences) app::ShowAlert(1, kAlertTooMany);
            TellBeyondTheEnd(beyond);
            *out = s;
            return 0;
        }
        // A file whose every track lay behind the last position says so before it is refused.
        TellBeyondTheEnd(beyond);
        const char* text = kAlertUnknown;
        switch (result) {
        case kSmfNotMidiFile:
            text = kAlertNotMidi;
            break;
        case kSmfBadChunk:
            text = kAlertConflict;
            break;
        case kSmfBadFormat:
            text = kAlertFormat;
            break;
        case kSmfSmpteDivision:
            text = kAlertSmpte;
            break;
        case kSmfNoTracks:
            text = kAlertNoTracks;
            break;
        default:
            break;
        }
        app::ShowAlert(1, text);
        song::SetCurrentSong(previous);
        song::FreeSongArena(s);
        *out = nullptr;
        return 1;
    }
}

song::SongArena* ImportMidiFileToSong(const std::string& path, std::string* document_name) {
    // The header first: a file that is no MIDI file, or larger than a song block could take in,
    // is answered before the rest is read.
    uint8_t head[4] = {};
    long got = platform::ReadFileHead(path, head, sizeof head);
    if (got < 0) {
        app::ReportFileError(errno == ENOENT ? kFileNotFound : kIoError);
        return nullptr;
    }
    if (!IsStandardMidiFile(head, size_t(got))) {
        app::ShowAlert(1, kAlertNotMidi);
        return nullptr;
    }
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, kMaxImportBytes)) {
        if (errno == EFBIG)
            app::ShowAlert(1, kAlertNoMemory);
        else
            app::ReportFileError(errno == ENOENT ? kFileNotFound : kIoError);
        return nullptr;
    }
    song::SongArena* s = nullptr;
    if (ImportSongFile(&s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0) != 0)
        return nullptr;
    if (document_name) {
        size_t slash = path.find_last_of('/');
        *document_name = "From " + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return s;
}

} // namespace mizar::midifunctions
