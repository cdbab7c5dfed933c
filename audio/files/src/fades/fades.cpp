/*
 * Keeps the fades of a song's region events as rendered audio in fade files, one region per
 * distinct fade. FadeRangesOfEvent turns an event's stored milliseconds into frame ranges;
 * FadeFilesUpdate walks the events once to count what is missing and again to render it;
 * FadeEventPieces looks finished fades up without rendering. Edits and changed source audio just
 * set flags for the next update, and FadeFilesOptimize relies on the use counts an update leaves.
 * The fade tool edits events against snapshots from FadeToolBegin and needs FadeToolFinish to
 * settle the crossed-from bits and the stereo partner.
 */
#include "audio/files/fades.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/rate_filter.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_moves.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "audio/files/sample_format.h"
#include "audio/files/sample_functions.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::files {

namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;

// 256 below 2^31, so the clipped sum of two fades still fits a signed 32-bit integer.
constexpr float kClip = 2147483392.0f;
constexpr int32_t kMovePiece = 44100;
constexpr size_t kSongNameCut = 22;

song::SongArena* S() {
    return song::CurrentSong();
}
uint8_t* P(Addr a) {
    return S()->ptr(a);
}
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int32_t i32(const uint8_t* p) {
    return int32_t(le32(p));
}

// The whole event has to lie inside the song's memory, not just its first byte, because the fade
// fields are read from all over it.
bool is_region_event(Addr e) {
    return S() && S()->contains(e) && e + rev::kSize <= S()->end() &&
           song::UnitStatus(e) == song::ev::kStatusRegionLaunch;
}
bool fade_capable(Addr e) {
    return is_region_event(e) && P(e)[rev::kMark] == rev::kFadeMark;
}

// A rate set in the fade state takes precedence over the engine's, and all fade lengths count at
// the result.
int32_t song_rate() {
    return FadeFiles().rate > 0 ? FadeFiles().rate : AudioEngineRate();
}
int32_t entry_rate(const uint8_t* e) {
    return e ? int32_t(le32(e + afe::kRate)) : 0;
}
// The song-rate frames that `frames` frames of the entry's file last (its own rate may differ).
int64_t song_frames(const uint8_t* e, int64_t frames) {
    return EngineSamplesOfFileFrames(frames, entry_rate(e), song_rate());
}
// The entry's frame `start` moved on by `samples` song-rate frames: the frame at or before that
// position and the phase past it in 1/song-rate frames, as the engine streams the file.
struct SourceAt {
    int32_t frame = 0, phase = 0;
};
// Rounds towards minus infinity so that the phase is never negative. From 48000 to 44100 Hz, 100
// samples give 4800000 / 44100: frame 108, phase 37200. For -100 samples it is frame -109, phase
// 6900.
SourceAt source_at(const uint8_t* e, int64_t start, int64_t samples) {
    const int64_t from = entry_rate(e), to = song_rate();
    if (from < 1 || to < 1 || from == to) return {int32_t(start + samples), 0};
    const int64_t num = samples * from;
    const int64_t whole = num >= 0 ? num / to : -((-num + to - 1) / to);
    return {int32_t(start + whole), int32_t(num - whole * to)};
}
int32_t ms_frames(int32_t ms) {
    return int32_t(int64_t(std::max(ms, 0)) * song_rate() / 1000);
}
// Rebases a song position so that the song's start falls on kBar1, the origin the tempo functions
// are given here.
int32_t tempo_position(int32_t position) {
    return position - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + song::ev::kBar1;
}

bool is_fade_file(const uint8_t* e) {
    return e && e[afe::kFadeFile] && int8_t(e[afe::kSelection]) >= 0;
}
// Ids step by 4 and stop at 0x7FFC, the last such id that fits the signed 16-bit file field of an
// event. An entry with a negative selection byte does not count as a fade file.
std::vector<int32_t> fade_file_ids() {
    std::vector<int32_t> ids;
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (is_fade_file(AudioFileById(int32_t(id)))) ids.push_back(int32_t(id));
    return ids;
}

// The next audio event of the list on the event's track.
Addr next_on_track(Addr event, int32_t folder) {
    (void)folder;
    const int16_t track = i16(P(event) + rev::kTrack);
    for (Addr e = song::NextEvent(event); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (is_region_event(e) && i16(P(e) + rev::kTrack) == track) return e;
    return 0;
}

// The audio event before `event` on its track in its list: the one that may crossfade into it.
Addr previous_on_track(Addr event) {
    // The walk takes a callback without captures, so its target and result are static. The
    // function must therefore not be entered again while a walk is running.
    static Addr target;
    static int32_t found;
    target = event;
    found = 0;
    const int32_t root = int32_t(song::HeaderU32(S(), song::hdr::kRootFolder));
    if (root <= 0) return 0;
    song::FolderWalkEvents(
        root, song::ev::kStatusRegionLaunch,
        [](Addr e, int32_t folder) {
            if (e == target && found == 0) found = folder;
        },
        1);
    if (found == 0) return 0;
    const int16_t track = i16(P(event) + rev::kTrack);
    Addr previous = 0;
    const Addr list = song::EventsOfObject(song::kTableSequences, found);
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e) && e != event;
         e = song::NextEvent(e))
        if (is_region_event(e) && i16(P(e) + rev::kTrack) == track) previous = e;
    return previous;
}

// Opens the entry's file when it is closed; closes it again at the end.
struct OpenFile {
    uint8_t* entry;
    bool opened = false;
    int32_t error = 0;
    explicit OpenFile(uint8_t* e) : entry(e) {
        if (e && i16(e + afe::kFileRef) <= 0) {
            error = AudioFileOpen(e);
            opened = error == 0;
        }
    }
    ~OpenFile() {
        if (opened) AudioFileClose(entry);
    }
};

// Frames [start, start + n) of one channel as float; what lies outside the file is silence.
int32_t read_range(uint8_t* e, int32_t channel, int64_t start, int32_t n, float* out) {
    // Filled first, so the parts before frame 0 and past the end stay silent: start -10 with 100
    // frames reads 90 and places them at out + 10. A file without two channels is read at channel
    // 0.
    std::fill(out, out + n, 0.0f);
    const int64_t frames = le32(e + afe::kFrames);
    const int64_t from = std::max<int64_t>(start, 0), to = std::min<int64_t>(start + n, frames);
    if (to <= from) return 0;
    const int32_t ch = i16(e + afe::kChannels) == 2 ? channel : 0;
    return AudioFileReadFrames(e, out + (from - start), int32_t(from), int32_t(to - from), kFloatBits, ch);
}

// Frames [k0, k0 + n) at `to` Hz of one channel of a file whose output k lies at its frame
// `start` plus (phase + k x rate) / to: through the engine's rate filter when the file's rate is
// not `to`, so a fade holds what the streamed region would have played there.
int32_t read_converted(uint8_t* e, int32_t channel, int64_t start, int32_t phase, int64_t k0, int32_t n,
                       int32_t to, float* out, std::vector<float>& work) {
    // Each position is worked out from the fade's start through k0 rather than from the previous
    // piece, so rounding does not build up and pieces join exactly. At 48000 to 44100 Hz, output
    // 44100 lies on source frame 48000 with nothing left over.
    const int64_t rate = entry_rate(e);
    if (rate < 1 || to < 1 || rate == to) return read_range(e, channel, start + k0, n, out);
    const RateFilter* filter = RateFilterFor(int32_t(rate), to);
    // Neighbours needed around a source position: the filter's taps, or one before and two after
    // for the cubic.
    const int64_t before = filter ? filter->half - 1 : 1, after = filter ? filter->half : 2;
    const int64_t i0 = (phase + k0 * rate) / to, last = (phase + (k0 + n - 1) * rate) / to;
    const int64_t frames = last - i0 + before + after + 1;
    if (frames > INT32_MAX / 4) return -108;
    try {
        work.resize(size_t(frames));
    } catch (const std::bad_alloc&) {
        return -108;
    }
    if (const int32_t err = read_range(e, channel, start + i0 - before, int32_t(frames), work.data());
        err != 0)
        return err;
    float scratch[2 * kRateFilterMaxTaps];
    for (int32_t k = 0; k < n; ++k) {
        const int64_t num = phase + (k0 + k) * rate, i = num / to, rem = num - i * to;
        // work[0] is source frame i0 - before, so index i - i0 is already `before` frames ahead of
        // position i.
        const float* at = work.data() + (i - i0); // the first tap (or the cubic's first neighbour)
        if (filter) {
            out[k] = RateFilterDotMono(RateFilterWeights(*filter, rem, scratch), filter->taps, at);
        } else {
            // Catmull-Rom interpolation between b and c, used when no filter is at hand; at t = 0
            // it gives exactly b.
            const float t = float(rem) / float(to), a = at[0], b = at[1], c = at[2], d = at[3];
            out[k] =
                b +
                0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
        }
    }
    return 0;
}

// The source of a fade file channel: an interleaved file gives its channel, the right channel of
// a stereo fade over a split half comes from the partner.
uint8_t* source_for(uint8_t* e, int32_t channel, int32_t fade_channels) {
    if (!e || fade_channels < 2 || i16(e + afe::kChannels) == 2) return e;
    if (uint8_t* p = AudioFilePartner(e); p && p != e) {
        const bool right = e[afe::kSide] == 1;
        return (channel == 1) != right ? p : e;
    }
    return e;
}

// The key that identifies a fade: two fades with equal sources, starts, length, type and curve
// share one region. The phases take no part in `matches`, so a lookup may leave them out.
struct RegionFields {
    int32_t first, first_start, second, second_start, length;
    int8_t type, curve;
    // Not kept in the region: where between two source frames a converted source starts.
    int32_t first_phase = 0, second_phase = 0;
    bool matches(const uint8_t* r) const {
        return i32(r + fade::kFirstFile) == first && i32(r + fade::kFirstStart) == first_start &&
               i32(r + fade::kSecondFile) == second && i32(r + fade::kSecondStart) == second_start &&
               i32(r + arg::kLength) == length && int8_t(r[fade::kType]) == type &&
               int8_t(r[fade::kCurve]) == curve;
    }
    void write(uint8_t* r) const {
        put_le32(r + fade::kFirstFile, uint32_t(first));
        put_le32(r + fade::kFirstStart, uint32_t(first_start));
        put_le32(r + fade::kSecondFile, uint32_t(second));
        put_le32(r + fade::kSecondStart, uint32_t(second_start));
        put_le32(r + arg::kLength, uint32_t(length));
        r[fade::kType] = uint8_t(type);
        r[fade::kCurve] = uint8_t(curve);
    }
};

// Takes just the start from `r`, which may therefore be a region still to be made. -1 renders all
// channels.
int32_t render_region(int32_t fade_id, const uint8_t* r, const RegionFields& f) {
    uint8_t* e = AudioFileById(fade_id);
    uint8_t* second = f.second >= 0 ? AudioFileById(f.second) : nullptr;
    return FadeRender(e, i32(r + arg::kStart), AudioFileById(f.first), second, f.first_start, f.second_start,
                      f.length, f.type, f.curve, -1, f.first_phase, f.second_phase);
}

// Grows the fade file by the fade and its gap and renders it at the old end: the new region's
// index, or -1 with the file as it was.
int32_t new_fade_region(int32_t fade_id, const RegionFields& f) {
    // The region is made last, after the file has grown and the fade is in it, so a failure has
    // nothing but the growth to undo. With 1000 frames in the file, a 500-frame fade starts at
    // 1000 and the file grows by 500 plus the gap.
    uint8_t* e = AudioFileById(fade_id);
    OpenFile open(e);
    if (open.error != 0) return FadeFiles().error = open.error, -1;
    const app::FileRef ref = app::FileRef(le16(e + afe::kFileRef));
    const int32_t old_frames = i32(e + afe::kFrames), frame_bytes = AudioEntryFrameBytes(1, e);
    const int64_t data = le32(e + afe::kDataOffset);
    const int64_t grow = int64_t(f.length + fade::kGapFrames) * frame_bytes;
    auto shrink_back = [&] {
        app::FileSetEnd(ref, data + int64_t(old_frames) * frame_bytes);
        AudioFileHeaderUpdate(e, -int32_t(grow));
        put_le32(e + afe::kFrames, uint32_t(old_frames));
    };
    int32_t err = app::FileSetEnd(ref, data + int64_t(old_frames) * frame_bytes + grow);
    if (err == 0) err = AudioFileHeaderUpdate(e, int32_t(grow));
    if (err != 0) {
        shrink_back();
        return FadeFiles().error = err, -1;
    }
    put_le32(e + afe::kFrames, uint32_t(old_frames + f.length + fade::kGapFrames));
    // Stands in for the region while rendering; render_region reads nothing but its start.
    uint8_t probe[arg::kSize] = {};
    put_le32(probe + arg::kStart, uint32_t(old_frames));
    if ((err = render_region(fade_id, probe, f)) != 0) {
        // No half-rendered fade is ever played: the region is not made.
        shrink_back();
        return FadeFiles().error = err, -1;
    }
    // Region 0 serves as the template; the fields that differ are overwritten below.
    const int32_t index = AudioRegionDuplicate(fade_id, 0, false);
    if (index < 0) {
        shrink_back();
        return FadeFiles().error = -108, -1;
    }
    // Looked up again after the region was added instead of reusing `e`.
    uint8_t* r = RegionAt(AudioFileById(fade_id), index);
    f.write(r);
    put_le32(r + arg::kStart, uint32_t(old_frames));
    put_le32(r + arg::kAnchor, 0);
    put_le32(r + arg::kTag, 0);
    // The event that asked for the fade is its first user in this pass.
    put_le16(r + arg::kUseCount, 1);
    r[arg::kRenderAgain] = 0;
    r[arg::kState] = 0;
    return index;
}

void clear_fade_use() {
    for (int32_t id : fade_file_ids()) {
        uint8_t* e = AudioFileById(id);
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            put_le16(RegionAt(e, i) + arg::kUseCount, 0);
    }
}

// The fade file for the event's file: found, or made (and joined to the pool).
int32_t fade_file_for(uint8_t* entry, int32_t channels) {
    const int32_t bits = i16(entry + afe::kBits);
    const app::FileSpec spec = FadeFileSpec(entry, bits, channels);
    int32_t id = FadeFileFind(spec.folder, bits, channels);
    if (id >= 0) return id;
    int32_t err = FadeFileCreate(spec, bits, channels);
    if (err != 0) return FadeFiles().error = err, -1;
    id = AudioPoolAddFile(spec, kTypeWave, -1, false);
    if (id < 0) return FadeFiles().error = app::kIoErr, -1;
    uint8_t* e = AudioFileById(id);
    // The mark makes fade_file_ids list the entry, and the tag on region 0 is what FadeFileFind
    // asks for; an entry lacking either would not be found next time.
    e[afe::kFadeFile] = 1;
    e[afe::kSelection] = 0;
    uint8_t* r0 = RegionAt(e, 0);
    put_le32(r0 + arg::kTag, kFadeTag);
    r0[arg::kState] = 0;
    return id;
}

// Names an event by its folder and place in the list instead of its address, so event_at can find
// it afresh when its turn comes. It holds as long as no event is added to or removed from that
// list.
struct EventRef {
    int32_t folder;
    int32_t ordinal;
};
std::vector<EventRef>& walk_sink() {
    static std::vector<EventRef> sink;
    return sink;
}

Addr event_at(const EventRef& ref) {
    const Addr list = song::EventsOfObject(song::kTableSequences, ref.folder);
    int32_t n = 0;
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e), ++n)
        if (n == ref.ordinal) return e;
    return 0;
}

std::vector<EventRef> region_events() {
    walk_sink().clear();
    const int32_t root = int32_t(song::HeaderU32(S(), song::hdr::kRootFolder));
    if (root <= 0) return {};
    song::FolderWalkEvents(
        root, song::ev::kStatusRegionLaunch,
        [](Addr e, int32_t folder) {
            // The walk hands over an address, so the list is scanned from its start to learn the
            // event's place in it.
            const Addr list = song::EventsOfObject(song::kTableSequences, folder);
            int32_t n = 0;
            for (Addr x = song::FirstEventAt(list); x && !song::EventListEndsAt(x);
                 x = song::NextEvent(x), ++n)
                if (x == e) walk_sink().push_back({folder, n});
        },
        1);
    return walk_sink();
}

// One pass over the song's fades; the frames still to render in count mode.
int64_t update_pass(bool create) {
    FadeFilesState& st = FadeFiles();
    st.create = create;
    // Both passes count uses, so each has to start from zero. When the first finds nothing to
    // render, the second is skipped and the counts of the first stand.
    clear_fade_use();
    int64_t pending = 0;
    for (const EventRef& ref : region_events()) {
        if (st.error != 0) break;
        if (st.escape_down && st.escape_down()) {
            st.error = app::kUserCancelled;
            break;
        }
        const Addr e = event_at(ref);
        if (!fade_capable(e)) continue;
        const uint8_t* p = P(e);
        // Without either length there is nothing to fade, and no fade file is made for the event.
        if (le16(p + rev::kFadeInLength) == 0 && le16(p + rev::kFadeOutLength) == 0) continue;
        const int32_t id = i16(p + rev::kFileId), index = i16(p + rev::kRegion);
        uint8_t* entry = AudioFileById(id);
        const uint8_t* region = AudioRegionById(id, index);
        if (!entry || !region || !entry[afe::kOnline]) continue;
        FadeRanges ranges;
        FadeRangesOfEvent(&ranges, e, 0, ref.folder);
        const int32_t channels = std::max<int32_t>(1, i16(entry + afe::kChannels));
        // Done in the counting pass too, as the lookup below needs a file id.
        const int32_t fade_id = fade_file_for(entry, channels);
        if (fade_id < 0) break;
        // Adding a fade file changes the pool, so the event and region are looked up again instead
        // of using the earlier pointers.
        const uint8_t* q = P(event_at(ref));
        region = AudioRegionById(id, index);
        const int32_t start = i32(region + arg::kStart);
        const int64_t length = song_frames(entry, i32(region + arg::kLength));
        const int8_t in_curve = int8_t(q[rev::kFadeInCurve]), out_curve = int8_t(q[rev::kFadeOutCurve]);
        const int8_t type = int8_t(q[rev::kFadeOutFlags] & fade::kTypeMask);
        struct Want {
            int32_t length;
            RegionFields f;
        };
        std::vector<Want> wants;
        if (ranges.fade_in > 0)
            wants.push_back({ranges.fade_in, {id, start, -1, 0, ranges.fade_in, fade::kIn, in_curve}});
        if (ranges.fade_out > 0) {
            // The fade-out starts its own length before the region's end, measured at the song's
            // rate. A file at another rate may start between two frames, which the phase records.
            const SourceAt out = source_at(entry, start, length - ranges.fade_out);
            wants.push_back(
                {ranges.fade_out, {id, out.frame, -1, 0, ranges.fade_out, fade::kOut, out_curve, out.phase}});
        }
        // An event has either a fade-out or a crossfade, since FadeRangesOfEvent fills one of the
        // two.
        if (ranges.cross > 0 && ranges.next) {
            const int32_t next_id = i16(P(ranges.next) + rev::kFileId);
            wants.push_back({ranges.cross,
                             {id, ranges.cross_first, next_id, ranges.cross_second, ranges.cross, type,
                              out_curve, ranges.cross_first_phase, ranges.cross_second_phase}});
        }
        for (const Want& w : wants) {
            const RegionFields& f = w.f;
            if (!FadeRegionFor(fade_id, f.first, f.first_start, f.second, f.second_start, f.length, f.type,
                               f.curve, create, f.first_phase, f.second_phase) &&
                !create)
                pending += int64_t(w.length) * channels;
        }
    }
    return pending;
}

} // namespace

FadeFilesState& FadeFiles() {
    static FadeFilesState state;
    return state;
}

void FadeFilesReset() {
    FadeFiles() = FadeFilesState{};
}

// Sets one fade field by number: 98 and 99 are the fade-in's length and curve, 100 the fade-out's
// type, 101 and 102 its length and curve. Returns 1 if the stored value changed, and then asks for
// an update; out-of-range values are clamped first.
int32_t FadeEventSetParam(int32_t folder, Addr event, int32_t value, int32_t parameter) {
    (void)folder;
    if (!fade_capable(event)) return 0;
    const uint8_t* entry = AudioFileById(i16(P(event) + rev::kFileId));
    if (entry && (entry[afe::kFlags] & afe::kFlagRecorder)) return 0; // an external recorder's file
    uint8_t* p = P(event);
    auto set16 = [&](uint32_t at, int32_t v) {
        if (i16(p + at) == v) return 0;
        put_le16(p + at, uint16_t(v));
        return 1;
    };
    auto set8 = [&](uint32_t at, uint8_t v) {
        if (p[at] == v) return 0;
        p[at] = v;
        return 1;
    };
    int32_t changed = 0;
    switch (parameter) {
    case 98:
        changed = set16(rev::kFadeInLength, std::clamp(value, 0, fade::kMaxMs));
        break;
    case 99:
        changed =
            set8(rev::kFadeInCurve, uint8_t(int8_t(std::clamp(value, -fade::kMaxCurve, fade::kMaxCurve))));
        break;
    case 100: {
        // 0 or less is a plain fade-out, 1 and 2 the first two crossfades, and anything above the
        // S-shaped one. Bits outside the type mask are kept.
        const uint8_t type = value <= 0   ? 0
                             : value == 1 ? fade::kCross
                             : value == 2 ? fade::kCrossBalanced
                                          : fade::kCrossS;
        changed = set8(rev::kFadeOutFlags, uint8_t((p[rev::kFadeOutFlags] & ~fade::kTypeMask) | type));
        break;
    }
    case 101:
        changed = set16(rev::kFadeOutLength, std::clamp(value, 0, fade::kMaxMs));
        break;
    case 102:
        changed =
            set8(rev::kFadeOutCurve, uint8_t(int8_t(std::clamp(value, -fade::kMaxCurve, fade::kMaxCurve))));
        break;
    default:
        return 0;
    }
    if (changed) FadeFiles().update_needed = true;
    return changed;
}

// Works out an event's fades in song-rate frames and returns their total. It also writes to the
// song: for a crossfade it sets or clears the crossed-from bit in the next event, even when `out`
// is null. Without a `next` argument the following event on the track is used.
int32_t FadeRangesOfEvent(FadeRanges* out, Addr event, Addr next, int32_t folder) {
    FadeRanges r;
    r.event = event;
    if (!fade_capable(event)) return out ? (*out = r, 0) : 0;
    const uint8_t* p = P(event);
    const uint8_t* region = AudioRegionOfEvent(p);
    if (!region) return out ? (*out = r, 0) : 0;
    const uint8_t* entry = AudioFileById(i16(p + rev::kFileId));
    const int32_t length = int32_t(song_frames(entry, i32(region + arg::kLength))),
                  anchor = int32_t(song_frames(entry, i32(region + arg::kAnchor)));
    const uint8_t flags = p[rev::kFadeOutFlags];
    // While the previous event crossfades into this one, that crossfade takes the place of the
    // fade-in.
    if (le16(p + rev::kFadeInLength) != 0 && !(flags & fade::kCrossedFrom))
        r.fade_in = std::min(ms_frames(i16(p + rev::kFadeInLength)), length);
    const int32_t out_frames = ms_frames(i16(p + rev::kFadeOutLength));
    if (flags & fade::kCross) {
        if (!next) next = next_on_track(event, folder);
        r.next = next;
        const uint8_t* next_region = next ? AudioRegionOfEvent(P(next)) : nullptr;
        bool made = false;
        if (next_region && out_frames > 0) {
            const uint8_t* next_entry = AudioFileById(i16(P(next) + rev::kFileId));
            const int64_t next_length = song_frames(next_entry, i32(next_region + arg::kLength));
            const int32_t at = song::WordPosition(le32(p)), next_at = song::WordPosition(le32(P(next)));
            const int64_t c = out_frames;
            // From here on positions count from this event's anchor point: g is where the next
            // region starts, b where this one ends.
            const int64_t g = int64_t(SongSamplesBetween(tempo_position(at), tempo_position(next_at))) -
                              song_frames(next_entry, i32(next_region + arg::kAnchor));
            int64_t b = int64_t(length) - anchor, h = 0;
            // If the regions touch or overlap, the crossfade centres on the next one's start;
            // otherwise on the middle of the gap, with h half the gap.
            if (g <= b)
                b = g;
            else
                h = (g - b) / 2;
            // The offset is stored halved under a set top bit. Shifting left by one drops the bit
            // and doubles the rest: 0x8005 gives 10 ms, 0xFFFB gives -10.
            const int64_t o =
                int64_t(int16_t(uint16_t(le16(p + rev::kCrossOffset) << 1))) * song_rate() / 1000;
            // Region end 10000, next start 9000 and 2000 frames give 8000 to 10000. With the next
            // start at 10400 the centre is 10200 and the span 9200 to 11200. The limits are this
            // region's start and the next one's end.
            const int64_t s = std::max<int64_t>(b + h - c / 2 + o, -anchor);
            const int64_t e = std::min<int64_t>(g + o - h + c / 2, g + next_length);
            // The span must reach into both regions. Over the 400-frame gap above, a 300-frame
            // crossfade would start at 10050, past this region's end, and is not made.
            if (s < b && e > g && e - s > 0) {
                made = true;
                r.cross = int32_t(e - s);
                const SourceAt one = source_at(entry, i32(region + arg::kStart), anchor + s),
                               two = source_at(next_entry, i32(next_region + arg::kStart), s - g);
                r.cross_first = one.frame;
                r.cross_first_phase = one.phase;
                r.cross_first_offset = int32_t(anchor + s);
                r.cross_second = two.frame;
                r.cross_second_phase = two.phase;
                // Negative when the crossfade starts before the next region does, -1000 in the
                // overlapping case above; the source is then read from ahead of its region.
                r.cross_second_offset = int32_t(s - g);
                // The fade-in ends where the crossfade begins.
                r.fade_in = int32_t(std::clamp<int64_t>(r.fade_in, 0, std::max<int64_t>(0, anchor + s)));
            }
        }
        if (next) {
            uint8_t& bits = P(next)[rev::kFadeOutFlags];
            bits = uint8_t(made ? bits | fade::kCrossedFrom : bits & ~fade::kCrossedFrom);
        }
    } else {
        r.fade_out = std::min(out_frames, length);
        // Fades that would overlap shrink in proportion: 800 in and 400 out on 1000 frames become
        // 666 and 334. The second is taken as the remainder, so together they fill the region
        // exactly.
        if (int64_t(r.fade_in) + r.fade_out > length && r.fade_in + r.fade_out > 0) {
            const int64_t in = r.fade_in;
            r.fade_in = int32_t(int64_t(length) * in / (in + r.fade_out));
            r.fade_out = length - r.fade_in;
        }
    }
    r.total = r.fade_in + r.fade_out + r.cross;
    if (out) *out = r;
    return r.total;
}

// A song "My Song.ext" with 24-bit stereo gives "My Song-f24s.wav". A dot in first place is not
// taken for an extension, and the name is cut before the suffix is added, so format and channels
// stay readable.
std::string FadeFileName(const std::string& song_name, int32_t bits, int32_t channels) {
    std::string name = song_name.empty() ? std::string("Untitled") : song_name;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.size() > kSongNameCut) name.resize(kSongNameCut);
    return name + "-f" + std::to_string(bits) + (channels == 2 ? "s" : "m") + ".wav";
}

app::FileSpec FadeFileSpec(const uint8_t* entry, int32_t bits, int32_t channels) {
    app::FileSpec own;
    AudioFileGetSpec(own, const_cast<uint8_t*>(entry));
    const std::string path = FadeFiles().song_path ? FadeFiles().song_path() : std::string();
    app::FileSpec song;
    app::PathToFileSpec(path, song);
    // A path without a folder leaves the song's folder empty, and the fade file then goes beside
    // the audio file.
    if (path.empty() || path.find('/') == std::string::npos) song = {own.volume, {}, path};
    app::FileSpec spec{own.volume, own.folder, FadeFileName(song.name, bits, channels)};
    // The song's folder when the audio file's file system holds it too.
    if (!song.folder.empty() && SameFileSystem(song.folder, own.folder)) spec.folder = song.folder;
    return spec;
}

// An empty folder matches fade files on any file system. Files that are offline are passed over,
// as nothing could be rendered into them. Returns -1 when none fits.
int32_t FadeFileFind(const std::string& folder, int32_t bits, int32_t channels) {
    for (int32_t id : fade_file_ids()) {
        uint8_t* e = AudioFileById(id);
        if (!e[afe::kOnline] || le32(RegionAt(e, 0) + arg::kTag) != kFadeTag) continue;
        if (i16(e + afe::kBits) != bits || std::max<int32_t>(1, i16(e + afe::kChannels)) != channels)
            continue;
        app::FileSpec s;
        AudioFileGetSpec(s, e);
        if (folder.empty() || SameFileSystem(s.folder, folder)) return id;
    }
    return -1;
}

// The new file holds just the gap, so the first fade starts behind it. It is closed again here and
// opened when a fade is rendered.
int32_t FadeFileCreate(const app::FileSpec& spec, int32_t bits, int32_t channels) {
    app::FileRef ref = 0;
    const int32_t err = app::FileCreateAudio(spec, ref, fade::kGapFrames, uint32_t(song_rate()), kTypeWave,
                                             true, bits, channels, nullptr);
    if (err != 0) return err;
    return app::FileClose(ref);
}

// Renders one fade into the frames from `at`, which must exist already. Frames written before an
// error stay in the file, so callers have to drop or render the region again.
int32_t FadeRender(uint8_t* fade_entry, int32_t at, uint8_t* first, uint8_t* second, int32_t first_start,
                   int32_t second_start, int32_t length, int32_t type, int32_t curve, int32_t channel,
                   int32_t first_phase, int32_t second_phase) {
    const bool cross = (type & fade::kCross) != 0;
    if (!fade_entry || !first || !first[afe::kOnline] || (cross && (!second || !second[afe::kOnline])))
        return app::kFileNotFoundErr;
    const int32_t fade_channels = std::max<int32_t>(1, i16(fade_entry + afe::kChannels));
    const int32_t bits = i16(fade_entry + afe::kBits);
    std::vector<float> a, b, work;
    std::vector<uint8_t> out;
    const int32_t fade_rate = entry_rate(fade_entry) > 0 ? entry_rate(fade_entry) : song_rate();
    try {
        a.resize(fade::kPieceFrames);
        b.resize(fade::kPieceFrames);
        // Four bytes per frame hold one channel at up to 32 bits.
        out.resize(size_t(fade::kPieceFrames) * 4);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    int32_t first_curve = curve, second_curve = -curve;
    // The two halves need their own curves: a balanced crossfade gets a matched pair, the other
    // crossfades use the curve with opposite signs.
    if (type == fade::kCrossBalanced) {
        int16_t fading_out = 0;
        second_curve = CrossfadeCurvePair(curve, &fading_out);
        first_curve = fading_out;
    } else if (cross) {
        first_curve = -curve;
        second_curve = curve;
    }
    const int32_t s_flag = type == fade::kCrossS ? 1 : 0;
    OpenFile fade_open(fade_entry);
    if (fade_open.error != 0) return fade_open.error;
    // Each channel is read, faded and written by itself, which lets the two come from separate
    // files.
    for (int32_t ch = fade_channels - 1; ch >= 0; --ch) {
        if (channel >= 0 && ch != channel) continue;
        uint8_t* one = source_for(first, ch, fade_channels);
        uint8_t* two = cross ? source_for(second, ch, fade_channels) : nullptr;
        OpenFile open_one(one), open_two(two);
        if (open_one.error != 0 || (two && open_two.error != 0)) return app::kFileNotFoundErr;
        // Made anew per channel so both start at the beginning of the curve, and kept across the
        // pieces so the curve runs on without a step.
        FadeState f1, f2;
        FadeSetup(f1, length, type == fade::kIn ? 1 : 0, first_curve, s_flag);
        FadeSetup(f2, length, 1, second_curve, s_flag);
        for (int32_t done = 0; done < length;) {
            const int32_t n = std::min(fade::kPieceFrames, length - done);
            int32_t err =
                read_converted(one, ch, first_start, first_phase, done, n, fade_rate, a.data(), work);
            if (err != 0) return err;
            FadeApply(a.data(), n, f1);
            if (two) {
                if ((err = read_converted(two, ch, second_start, second_phase, done, n, fade_rate, b.data(),
                                          work)) != 0)
                    return err;
                FadeApply(b.data(), n, f2);
                // Two signals can add up beyond full scale, so the sum is clipped before it is
                // converted to the file's bits.
                for (int32_t i = 0; i < n; ++i)
                    a[size_t(i)] = std::clamp(a[size_t(i)] + b[size_t(i)], -kClip, kClip);
            }
            SampleBufferConvertBits(out.data(), a.data(), n, bits, kFloatBits, 0);
            if ((err = AudioFileWriteFrames(fade_entry, out.data(), at + done, n, bits,
                                            fade_channels == 2 ? ch : 0)) != 0)
                return err;
            done += n;
            FadeFiles().done += n;
        }
    }
    fade_entry[afe::kFlags] |= 0x40; // written since it was opened
    return 0;
}

uint8_t* FadeRegionFor(int32_t fade_id, int32_t first, int32_t first_start, int32_t second,
                       int32_t second_start, int32_t length, int32_t type, int32_t curve, bool create,
                       int32_t first_phase, int32_t second_phase) {
    uint8_t* e = AudioFileById(fade_id);
    if (!e || length <= 0) return nullptr;
    const RegionFields f{first,        first_start,   second,      second_start, length,
                         int8_t(type), int8_t(curve), first_phase, second_phase};
    // Region 0 is the file's own, so fades start at index 1.
    for (int32_t i = 1, n = AudioEntryRegionCount(e); i < n; ++i) {
        uint8_t* r = RegionAt(e, i);
        if (int8_t(r[arg::kState]) == arg::kDeleted || !f.matches(r)) continue;
        if (r[arg::kRenderAgain]) {
            // A fade that needs rendering again counts as missing in the counting pass, which puts
            // it into the total.
            if (!create) return nullptr;
            // A fade whose source changed is rendered again in place.
            const int32_t err = render_region(fade_id, r, f);
            // A source that cannot be found is not treated as a failure here: the fade stays in
            // use and the update goes on.
            if (err != 0 && err != app::kFileNotFoundErr) return FadeFiles().error = err, nullptr;
            e = AudioFileById(fade_id);
            r = RegionAt(e, i);
            r[arg::kRenderAgain] = 0;
        }
        // The count tells FadeFilesOptimize which fades are still wanted, so a hit raises it in
        // both modes.
        put_le16(r + arg::kUseCount, uint16_t(le16(r + arg::kUseCount) + 1));
        return r;
    }
    if (!create) return nullptr;
    const int32_t index = new_fade_region(fade_id, f);
    return index < 0 ? nullptr : RegionAt(AudioFileById(fade_id), index);
}

namespace {

// A rendered fade of the fade file, found by its fields; a lookup only: the use counts are the
// update's.
const uint8_t* rendered_fade(int32_t fade_id, const RegionFields& f) {
    uint8_t* e = AudioFileById(fade_id);
    if (!e) return nullptr;
    for (int32_t i = 1, n = AudioEntryRegionCount(e); i < n; ++i) {
        const uint8_t* r = RegionAt(e, i);
        if (int8_t(r[arg::kState]) != arg::kDeleted && !r[arg::kRenderAgain] && f.matches(r)) return r;
    }
    return nullptr;
}

// The fade file an event's fades are in, or -1.
int32_t fade_file_of(const uint8_t* entry) {
    const int32_t bits = i16(entry + afe::kBits),
                  channels = std::max<int32_t>(1, i16(entry + afe::kChannels));
    return FadeFileFind(FadeFileSpec(entry, bits, channels).folder, bits, channels);
}

} // namespace

// Fills in what is to be played in place of the region's faded parts. True with empty pieces means
// there is nothing to fade; false means a needed fade is not rendered yet, and `out` may then be
// partly filled.
bool FadeEventPieces(Addr event, FadePieces* out) {
    *out = FadePieces{};
    if (!fade_capable(event)) return true;
    const uint8_t* p = P(event);
    const int32_t id = i16(p + rev::kFileId);
    uint8_t* entry = AudioFileById(id);
    const uint8_t* region = AudioRegionOfEvent(p);
    if (!entry || !region) return true;
    const int32_t start = i32(region + arg::kStart);
    const int32_t length = int32_t(song_frames(entry, i32(region + arg::kLength)));
    // Crossed from the previous event: the start of this region that the crossfade plays.
    FadeRanges before;
    // The crossfade belongs to the previous event, so its fields and fade file are looked up, not
    // this event's.
    if (p[rev::kFadeOutFlags] & fade::kCrossedFrom)
        if (const Addr previous = previous_on_track(event); previous != 0) {
            FadeRangesOfEvent(&before, previous, event, 0);
            const uint8_t* q = P(previous);
            const uint8_t* first = AudioFileById(i16(q + rev::kFileId));
            // Only a crossfade that plays takes this region's start: else the start plays itself.
            if (before.cross > 0 && first &&
                rendered_fade(fade_file_of(first),
                              {i16(q + rev::kFileId), before.cross_first, id, before.cross_second,
                               before.cross, int8_t(q[rev::kFadeOutFlags] & fade::kTypeMask),
                               int8_t(q[rev::kFadeOutCurve])}))
                out->cross_in_length = int32_t(
                    std::clamp<int64_t>(int64_t(before.cross_second_offset) + before.cross, 0, length));
        }
    FadeRanges ranges;
    FadeRangesOfEvent(&ranges, event, 0, 0);
    if (ranges.fade_in == 0 && ranges.fade_out == 0 && ranges.cross == 0) return true;
    const int32_t fade_id = fade_file_of(entry);
    if (fade_id < 0) return false;
    p = P(event);
    auto find = [&](const RegionFields& f) { return rendered_fade(fade_id, f); };
    out->fade_file = fade_id;
    if (ranges.fade_in > 0) {
        const uint8_t* r = find({id, start, -1, 0, ranges.fade_in, fade::kIn, int8_t(p[rev::kFadeInCurve])});
        if (!r) return false;
        out->in_offset = i32(r + arg::kStart);
        out->in_length = ranges.fade_in;
    }
    if (ranges.fade_out > 0) {
        const SourceAt at = source_at(entry, start, length - ranges.fade_out);
        const uint8_t* r =
            find({id, at.frame, -1, 0, ranges.fade_out, fade::kOut, int8_t(p[rev::kFadeOutCurve])});
        if (!r) return false;
        out->out_offset = i32(r + arg::kStart);
        out->out_length = ranges.fade_out;
    } else if (ranges.cross > 0 && ranges.next) {
        // The crossfade plays in place of this region's end: it holds both regions' frames.
        const int32_t next_id = i16(P(ranges.next) + rev::kFileId);
        const uint8_t* r =
            find({id, ranges.cross_first, next_id, ranges.cross_second, ranges.cross,
                  int8_t(p[rev::kFadeOutFlags] & fade::kTypeMask), int8_t(p[rev::kFadeOutCurve])});
        if (!r) return false;
        out->out_offset = i32(r + arg::kStart);
        out->out_length = ranges.cross;
        out->cross_out = true;
        out->cross_extension = ranges.cross_first_offset + 2 * ranges.cross - length;
    }
    return true;
}

int32_t FadeFilesUpdate() {
    FadeFilesState& st = FadeFiles();
    if (!S()) return 0;
    st.error = 0;
    st.done = 0;
    // Held to the end of the function, so the events stay put between the counting and the
    // rendering pass.
    song::SongChange lock;
    st.total = update_pass(false);
    if (st.total > 0 && st.error == 0) update_pass(true);
    // Closed whatever the outcome, since the fade files may have been opened for rendering.
    for (int32_t id : fade_file_ids())
        AudioFileClose(AudioFileById(id));
    if (st.error != 0 && st.error != app::kUserCancelled && !app::ReportFileError(st.error))
        app::ShowAlertFormatted(1, kAlertFadeUpdateFailed, {st.error});
    // After an error or a cancelled run the need stays set, so a later update picks up the fades
    // still missing; those finished are found and not rendered again.
    st.update_needed = st.error != 0;
    // The count pass counts a fade once per event using it; what is left is what failed.
    return st.error != 0 ? int32_t(std::clamp<int64_t>(st.total - st.done, 1, INT32_MAX)) : 0;
}

// Marks the fades that read any of the changed frames and returns how many. Nothing is rendered
// here; the next FadeFilesUpdate does that.
int32_t FadeFilesMarkChanged(int32_t file_id, int32_t start, int32_t length) {
    int32_t marked = 0;
    const int64_t from = start, to = int64_t(start) + length;
    // Ranges that merely touch do not count: a change of frames 100 to 199 leaves a fade starting
    // at 200 alone.
    auto overlaps = [&](int64_t s, int64_t n) { return s < to && s + n > from; };
    // A fade's length counts at the song's rate; the file's frames it reads at the file's own
    // (and the filter's reach on either side).
    const int64_t rate = entry_rate(AudioFileById(file_id)), song = song_rate();
    const bool converted = rate > 0 && song > 0 && rate != song;
    for (int32_t id : fade_file_ids()) {
        uint8_t* e = AudioFileById(id);
        for (int32_t i = 1, n = AudioEntryRegionCount(e); i < n; ++i) {
            uint8_t* r = RegionAt(e, i);
            // 44100 fade frames at 44100 Hz read 48000 frames of a 48000 Hz file. The start is
            // moved back by the filter's reach and the length grown by twice that, so both sides
            // are covered.
            const int64_t l = converted ? i32(r + arg::kLength) * rate / song + 2 * kRateFilterMaxTaps
                                        : i32(r + arg::kLength);
            const int64_t reach = converted ? kRateFilterMaxTaps : 0;
            if ((i32(r + fade::kFirstFile) == file_id && overlaps(i32(r + fade::kFirstStart) - reach, l)) ||
                (i32(r + fade::kSecondFile) == file_id && overlaps(i32(r + fade::kSecondStart) - reach, l))) {
                r[arg::kRenderAgain] = 1;
                ++marked;
            }
        }
    }
    if (marked) FadeFiles().update_needed = true;
    return marked;
}

// Deletes the files from disk as well as their pool entries and returns their number, or 0 if
// there are none or the question was declined.
int32_t FadeFilesDelete(bool without_question) {
    const std::vector<int32_t> ids = fade_file_ids();
    if (ids.empty()) return 0;
    if (!without_question && app::ShowAlert(1, kAlertDeleteFades) != 1) return 0;
    for (int32_t id : ids) {
        uint8_t* e = AudioFileById(id);
        app::FileSpec spec;
        AudioFileGetSpec(spec, e);
        AudioFileClose(e);
        app::FileDeleteWithOverview(spec);
        // Marked first and purged together afterwards, so the ids collected above stay usable
        // throughout the loop.
        e[afe::kSelection] = uint8_t(arg::kDeleted);
    }
    // Raised just for the purge, so that it takes in the fade entries, and lowered again at once.
    AudioPool().include_hidden = 1;
    AudioPoolPurgeMarked();
    AudioPool().include_hidden = 0;
    AudioPoolResort();
    AudioPoolRegionsEdited();
    return int32_t(ids.size());
}

// Packs the fade files: unused fades are dropped and the others moved down into the space. The use
// counts must be current, as a fade counted for no event is removed. Returns the number of changes
// made.
int32_t FadeFilesOptimize() {
    int32_t changed = 0;
    // Unused fades go first; their frames are taken up by the moves below.
    bool any = false;
    for (int32_t id : fade_file_ids()) {
        uint8_t* e = AudioFileById(id);
        for (int32_t i = 1, n = AudioEntryRegionCount(e); i < n; ++i) {
            uint8_t* r = RegionAt(e, i);
            if (i16(r + arg::kUseCount) < 1) r[arg::kState] = uint8_t(arg::kDeleted), any = true;
        }
    }
    if (any) {
        AudioPool().include_hidden = 1;
        AudioPoolPurgeMarked();
        AudioPool().include_hidden = 0;
    }
    for (int32_t id : fade_file_ids()) {
        uint8_t* e = AudioFileById(id);
        std::vector<std::pair<int32_t, int32_t>> order; // start, region
        for (int32_t i = 1, n = AudioEntryRegionCount(e); i < n; ++i)
            order.push_back({i32(RegionAt(e, i) + arg::kStart), i});
        // Moving in order of start keeps the write position at or below the frames still to be
        // read, so a fade is not overwritten before it has moved.
        std::sort(order.begin(), order.end());
        OpenFile open(e);
        if (open.error != 0) continue;
        const int32_t frame_bytes = AudioEntryFrameBytes(1, e);
        const int64_t data = le32(e + afe::kDataOffset);
        // Fades are packed from behind region 0, the gap the file was created with.
        int32_t write = i32(RegionAt(e, 0) + arg::kLength);
        std::vector<uint8_t> piece(size_t(kMovePiece) * size_t(frame_bytes));
        for (const auto& [start, index] : order) {
            uint8_t* r = RegionAt(e, index);
            const int32_t length = i32(r + arg::kLength);
            if (start > write) {
                // The gap behind a fade moves along with it, so the fades stay apart.
                const int32_t span = length + fade::kGapFrames;
                for (int32_t done = 0; done < span;) {
                    const int32_t n = std::min(kMovePiece, span - done);
                    const uint32_t bytes = uint32_t(n * frame_bytes);
                    if (AudioFileRawRead(e, piece.data(), data + int64_t(start + done) * frame_bytes,
                                         bytes) != 0 ||
                        AudioFileRawWrite(e, piece.data(), data + int64_t(write + done) * frame_bytes,
                                          bytes) != 0)
                        break;
                    done += n;
                }
                put_le32(r + arg::kStart, uint32_t(write));
                ++changed;
            }
            // Advances for fades left in place too, since the next one has to go behind them.
            write += length + fade::kGapFrames;
        }
        const int32_t frames = i32(e + afe::kFrames);
        if (write <= fade::kGapFrames) {
            // No fade of the song is left in it: the file goes.
            app::FileSpec spec;
            AudioFileGetSpec(spec, e);
            AudioFileClose(e);
            // The file has been closed by hand, so the guard must not close it a second time.
            open.opened = false;
            app::FileDeleteWithOverview(spec);
            e[afe::kSelection] = uint8_t(arg::kDeleted);
            ++changed;
        } else if (write < frames) {
            const app::FileRef ref = app::FileRef(le16(e + afe::kFileRef));
            // The file is cut first; header and frame count follow only if that worked, so they
            // keep matching the data.
            if (app::FileSetEnd(ref, data + int64_t(write) * frame_bytes) == 0) {
                AudioFileHeaderUpdate(e, -int32_t(int64_t(frames - write) * frame_bytes));
                put_le32(e + afe::kFrames, uint32_t(write));
                ++changed;
            }
        }
    }
    AudioPool().include_hidden = 1;
    AudioPoolPurgeMarked();
    AudioPool().include_hidden = 0;
    AudioPoolResort();
    AudioPoolRegionsEdited();
    return changed;
}

// The fade tool.

namespace {

// Frames from the event's anchor point to a song position (negative before it).
int64_t frames_from(Addr event, int32_t position) {
    const int32_t at = song::WordPosition(le32(P(event)));
    return SongSamplesBetween(tempo_position(at), tempo_position(position));
}
// Cannot go below 0 or above the longest fade: 22050 frames at 44100 Hz are 500 ms.
int32_t frames_ms(int64_t frames) {
    return int32_t(std::clamp<int64_t>(frames * 1000 / std::max(song_rate(), 1), 0, fade::kMaxMs));
}
// A region event's extent in frames from its own anchor point.
struct EventSpan {
    int64_t start = 0, end = 0;
};
// An anchor at 1000 in a region of 5000 frames gives -1000 to 4000. An event without a region
// gives an empty span.
EventSpan span_of(Addr event) {
    const uint8_t* r = AudioRegionOfEvent(P(event));
    if (!r) return {};
    const uint8_t* e = AudioFileById(i16(P(event) + rev::kFileId));
    const int64_t anchor = song_frames(e, i32(r + arg::kAnchor));
    return {-anchor, song_frames(e, i32(r + arg::kLength)) - anchor};
}
// The song-rate frames of a region event's anchor.
int64_t anchor_frames(Addr event) {
    const uint8_t* r = AudioRegionOfEvent(P(event));
    return r ? song_frames(AudioFileById(i16(P(event) + rev::kFileId)), i32(r + arg::kAnchor)) : 0;
}
// The crossfade centre between an event and the next one, in frames from the event's anchor
// point: the next region's start when they touch or overlap, else the middle of the gap.
int64_t cross_boundary(Addr event, Addr next) {
    const int64_t g = frames_from(event, song::WordPosition(le32(P(next)))) - anchor_frames(next);
    const int64_t b = span_of(event).end;
    return g <= b ? g : b + (g - b) / 2;
}
int64_t next_region_start(Addr event, Addr next) {
    return frames_from(event, song::WordPosition(le32(P(next)))) - anchor_frames(next);
}
void set_offset_ms(Addr event, int64_t ms) {
    // Half of 32766 is 16383, which fits 15 bits with its sign. Odd values lose a millisecond: 11
    // is stored as 5 and reads back as 10.
    ms = std::clamp<int64_t>(ms, -32766, 32766);
    // Stored halved, bit 15 set.
    put_le16(P(event) + rev::kCrossOffset, uint16_t(0x8000u | (uint32_t(int32_t(ms) / 2) & 0x7FFFu)));
}
void set_offset(Addr event, int64_t offset_frames) {
    set_offset_ms(event, offset_frames * 1000 / std::max(song_rate(), 1));
}
// A crossfade of `frames` centred `offset` frames from the boundary; the type the event had
// stays when it was a crossfade already.
void set_crossfade(Addr event, const uint8_t* saved, int64_t frames, int64_t offset) {
    const int32_t old_type = saved[rev::kFadeOutFlags] & fade::kTypeMask;
    const int32_t type = old_type & fade::kCross ? old_type : fade::kCross;
    uint8_t& flags = P(event)[rev::kFadeOutFlags];
    flags = uint8_t((flags & ~fade::kTypeMask) | type);
    // At least 1 ms, because a length of 0 would make no crossfade at all.
    put_le16(P(event) + rev::kFadeOutLength, uint16_t(std::max(frames_ms(frames), 1)));
    set_offset(event, offset);
}
// 0x8000 is an offset of zero with its marker bit, so the event looks as if it never had a
// fade-out or crossfade.
void clear_out(Addr event) {
    put_le16(P(event) + rev::kCrossOffset, 0x8000);
    P(event)[rev::kFadeOutCurve] = 0;
    put_le16(P(event) + rev::kFadeOutLength, 0);
    P(event)[rev::kFadeOutFlags] &= uint8_t(~fade::kTypeMask);
}

} // namespace

// Takes copies of the event and its neighbours and decides which fade a press at `at` means. If
// the event cannot have fades, the state comes back without an event and the other tool functions
// do nothing with it. The copies go back to the same addresses, so the events must not move while
// the tool is in use.
FadeToolState FadeToolBegin(int32_t folder, Addr event, int32_t at, int32_t near_frames) {
    FadeToolState st;
    st.folder = folder;
    if (!fade_capable(event)) return st;
    st.event = event;
    std::memcpy(st.saved_event, P(event), rev::kSize);
    if (const Addr n = next_on_track(event, folder); fade_capable(n))
        st.next = n, std::memcpy(st.saved_next, P(n), rev::kSize);
    if (const Addr p = previous_on_track(event); fade_capable(p))
        st.previous = p, std::memcpy(st.saved_previous, P(p), rev::kSize);
    const uint8_t* region = AudioRegionOfEvent(P(event));
    if (!region) return st;
    const EventSpan span = span_of(event);
    FadeRanges r;
    FadeRangesOfEvent(&r, event, st.next, folder);
    // The inner end of the fade-in, or of the crossfade coming from the previous event if there is
    // one.
    int64_t in_edge = span.start + r.fade_in;
    if (st.previous && (P(event)[rev::kFadeOutFlags] & fade::kCrossedFrom)) {
        FadeRanges rp;
        if (FadeRangesOfEvent(&rp, st.previous, event, folder) > 0 && rp.cross > 0)
            in_edge = int64_t(rp.cross_second_offset) + rp.cross + span.start;
    }
    const int64_t out_edge = r.cross > 0 ? int64_t(r.cross_first_offset) + span.start : span.end - r.fade_out;
    const int64_t x = frames_from(event, at);
    st.grab_in = x <= in_edge + near_frames;
    st.grab_out = x >= out_edge - near_frames;
    // Away from both edges the nearer one is taken: edges at 500 and 9000 and a press at 3000 give
    // 2500 against 6000, so the fade-in. On a short region both may be grabbed.
    if (!st.grab_in && !st.grab_out) (x - in_edge < out_edge - x ? st.grab_in : st.grab_out) = true;
    return st;
}

// Puts back whole events, so any other change made to them since FadeToolBegin is undone as well.
void FadeToolRestore(const FadeToolState& st) {
    if (st.event) std::memcpy(P(st.event), st.saved_event, rev::kSize);
    if (st.next) std::memcpy(P(st.next), st.saved_next, rev::kSize);
    if (st.previous) std::memcpy(P(st.previous), st.saved_previous, rev::kSize);
}

// Turns a dragged span into the fade it suggests. Returns the kind made, negative for a crossfade
// with the previous event, or 0 with the events as they were at the start.
int32_t FadeToolSetByPosition(FadeToolState& st, int32_t from, int32_t to, int32_t near_frames) {
    if (!st.event) return 0;
    // Each call starts from the saved events, so a drag can call this repeatedly without earlier
    // positions leaving traces.
    FadeToolRestore(st);
    int64_t lo = frames_from(st.event, std::min(from, to)), hi = frames_from(st.event, std::max(from, to));
    const EventSpan span = span_of(st.event);
    if (hi - lo < 1) return 0;
    const Addr e = st.event;
    // Into the next region: a crossfade centred at the span's middle.
    if (st.next && lo >= span.start - near_frames && lo < span.end &&
        hi > next_region_start(e, st.next) + near_frames) {
        lo = std::max(lo, span.start);
        set_crossfade(e, st.saved_event, hi - lo, (lo + hi) / 2 - cross_boundary(e, st.next));
        return fade::kCross;
    }
    // Reaches the region's end but not into the next region: on the same region, 9000 to 10000
    // makes a 1000-frame fade-out.
    if (hi >= span.end - near_frames && lo > span.start - near_frames) {
        clear_out(e);
        put_le16(P(e) + rev::kFadeOutLength,
                 uint16_t(std::max(frames_ms(span.end - std::max(lo, span.start)), 1)));
        // A curve that shaped a crossfade is not carried over to the plain fade-out.
        P(e)
        [rev::kFadeOutCurve] =
            st.saved_event[rev::kFadeOutFlags] & fade::kCross ? 0 : st.saved_event[rev::kFadeOutCurve];
        if (st.next) P(st.next)[rev::kFadeOutFlags] &= uint8_t(~fade::kCrossedFrom);
        return fade::kOut;
    }
    if (st.previous && hi >= span.start - near_frames) {
        // Distance between the two anchor points; adding it turns positions from this event's
        // anchor into positions from the previous one's, where the crossfade is stored.
        const int64_t shift = frames_from(st.previous, song::WordPosition(le32(P(e))));
        const EventSpan before = span_of(st.previous);
        if (lo < before.end - shift - near_frames && lo >= before.start - shift) {
            const int64_t a = lo + shift, b = std::max(hi, span.start) + shift;
            set_crossfade(st.previous, st.saved_previous, b - a,
                          (a + b) / 2 - cross_boundary(st.previous, e));
            return -fade::kCross;
        }
    }
    if (lo <= span.start + near_frames && hi > span.start) {
        put_le16(P(e) + rev::kFadeInLength, uint16_t(std::max(frames_ms(hi - span.start), 1)));
        return fade::kIn;
    }
    return 0;
}

// Removes the grabbed fades and tells whether any of the three events now differs from its saved
// copy.
int32_t FadeToolReset(FadeToolState& st) {
    if (!st.event) return 0;
    const Addr e = st.event;
    if (st.grab_in) {
        put_le16(P(e) + rev::kFadeInLength, 0);
        P(e)[rev::kFadeInCurve] = 0;
        // A start crossed from the previous event is stored there, so that event's fade-out fields
        // have to be cleared too.
        if (st.previous && (P(e)[rev::kFadeOutFlags] & fade::kCrossedFrom)) {
            clear_out(st.previous);
            P(e)[rev::kFadeOutFlags] &= uint8_t(~fade::kCrossedFrom);
        }
    }
    if (st.grab_out) {
        clear_out(e);
        if (st.next) P(st.next)[rev::kFadeOutFlags] &= uint8_t(~fade::kCrossedFrom);
    }
    return std::memcmp(P(e), st.saved_event, rev::kSize) != 0 ||
           (st.previous && std::memcmp(P(st.previous), st.saved_previous, rev::kSize) != 0) ||
           (st.next && std::memcmp(P(st.next), st.saved_next, rev::kSize) != 0);
}

// `delta` is added to the saved curve, not to the current one, so a drag passes its whole distance
// each time. FadeEventSetParam keeps the result in range.
int32_t FadeToolCurve(FadeToolState& st, int32_t delta) {
    if (!st.event) return 0;
    int32_t changed = 0;
    auto curve = [&](Addr e, const uint8_t* saved, uint32_t at, int32_t parameter) {
        changed |= FadeEventSetParam(st.folder, e, int8_t(saved[at]) + delta, parameter);
    };
    if (st.grab_in) {
        // With a crossed start, the visible curve is the crossfade's, which the previous event
        // holds.
        if (st.previous && (st.saved_event[rev::kFadeOutFlags] & fade::kCrossedFrom))
            curve(st.previous, st.saved_previous, rev::kFadeOutCurve, 102);
        else
            curve(st.event, st.saved_event, rev::kFadeInCurve, 99);
    }
    if (st.grab_out) curve(st.event, st.saved_event, rev::kFadeOutCurve, 102);
    return changed;
}

// Ends an edit made with the other tool functions. Without it the crossed-from bits, the stereo
// partner and the rendered fades would not follow the change.
void FadeToolFinish(FadeToolState& st) {
    if (!st.event) return;
    for (const Addr e : {st.previous, st.event})
        if (e) FadeRangesOfEvent(nullptr, e, 0, st.folder); // the crossed-from bits follow
    const Addr list = song::EventsOfObject(song::kTableSequences, st.folder);
    for (const Addr e : {st.previous, st.event, st.next}) {
        if (!e) continue;
        const Addr partner = list ? AudioEventPartner(list, e, false) : 0;
        // Events without a partner, or with one that cannot have fades, are left as they are.
        if (!partner || partner == e || !fade_capable(partner)) continue;
        std::memcpy(P(partner) + rev::kCrossOffset, P(e) + rev::kCrossOffset, 2);
        // The partner keeps its own bytes below 24 except for the offset copied above.
        std::memcpy(P(partner) + 24, P(e) + 24, rev::kSize - 24);
    }
    FadeFiles().update_needed = true;
}

int32_t FadeEventSetCrossOffset(Addr event, int32_t ms) {
    if (!fade_capable(event)) return 0;
    const int32_t before = le16(P(event) + rev::kCrossOffset);
    set_offset_ms(event, ms);
    // Compared as stored, so going from 10 to 11 ms is no change: both are kept as 5.
    if (le16(P(event) + rev::kCrossOffset) == before) return 0;
    FadeFiles().update_needed = true;
    return 1;
}

// Gives the offset in milliseconds, undoing the halving; an event that cannot have fades reads as
// 0.
int32_t FadeEventCrossOffset(Addr event) {
    return fade_capable(event) ? int16_t(uint16_t(le16(P(event) + rev::kCrossOffset) << 1)) : 0;
}

// Exchanges the full contents, position word included, so each address afterwards holds the other
// event entirely and the list order by address is unchanged. Anything outside the song, or the
// same event twice, is ignored.
void FadeEventsSwap(Addr a, Addr b) {
    if (!S() || !S()->contains(a) || !S()->contains(b) || a == b) return;
    uint8_t t[rev::kSize];
    std::memcpy(t, P(a), rev::kSize);
    std::memcpy(P(a), P(b), rev::kSize);
    std::memcpy(P(b), t, rev::kSize);
}

} // namespace mizar::audio::files
