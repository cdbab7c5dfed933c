/*
 * Puts a sliced loop on the arrange page in two stages that share one RexArrangeState.
 * RexDropOnArrange loads the loop, reads its slices, fills the state and either lets a window hook
 * take over or goes straight on to RexArrangeImportRun. The run renders the loop to an audio file,
 * adds that to the pool and places one region for the whole loop or one per slice, spread over
 * several tracks if asked. From the moment it turns active the state owns the loop handle, until
 * ArrangeFree destroys it at the end of the run or on cancel. A drop made while another is pending
 * returns 0.
 */
#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "sampler/convert/rex_import.h"
#include "sampler/instrument.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::sampler {

namespace {

namespace arrange_files = ::mizar::audio::files;

// An audio object's channel number and family.
constexpr uint32_t kObjectChannel = 142, kObjectFamily = 147;
// The word is read as signed, so 0xFFFF gives -1 and not 65535.
int32_t ChannelOf(const uint8_t* object) {
    return int16_t(platform::le16(object + kObjectChannel));
}

constexpr int32_t kRegionTarget = -96;
constexpr int32_t kMessageEventsChanged = 72;
constexpr const char* kArrangeFileSlices = "[1][File \"&\" has % slices - not importing it.][OK]";
constexpr const char* kArrangeClipSlices = "[1][Loop in clipboard has % slices - not importing it.][OK]";

song::SongArena* ArrangeSong() {
    return song::CurrentSong();
}

// The tempo is in beats per minute x 10000, so the fallback of 1200000 stands for 120 BPM.
int32_t ArrangeTempo() {
    return RexHooksOf().tempo ? RexHooksOf().tempo() : 1200000;
}
int32_t ArrangeRate() {
    return RexHooksOf().sample_rate ? RexHooksOf().sample_rate() : 44100;
}

// The audio object of a track, or null.
const uint8_t* AudioObject(int32_t folder, int track) {
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    if (!r) return nullptr;
    const int32_t n = int32_t(platform::le16(ArrangeSong()->ptr(r + song::trk::kObject)));
    const song::Addr o = song::EnvObjectByNumber(n);
    // The lookup can give the arena's null object as well as 0, and both count as no object. The
    // bound at o + 150 lies past the family byte at 147, the furthest field read through the
    // returned pointer.
    if (!o || o == song::NullObject(ArrangeSong()) || !ArrangeSong()->contains(o + 150)) return nullptr;
    const uint8_t* p = ArrangeSong()->ptr(o);
    return p[environment::envobj::kType] == environment::kEnvTypeAudio ? p : nullptr;
}

// The drop track and the following audio tracks of its family whose channels continue its own.
std::vector<int> TargetTracks(int32_t folder, int track, int32_t extra) {
    // The drop track goes in first whatever it holds, so the result is never empty and the caller
    // can index element 0.
    std::vector<int> out{track};
    const uint8_t* first = AudioObject(folder, track);
    if (!first) return out;
    const int32_t channel = ChannelOf(first);
    const int family = first[kObjectFamily];
    const int count = song::GetFolderTrackCount(folder);
    // The drop track is in the list already, so extra = 2 lets it grow to three entries.
    for (int t = track + 1; t <= count && int32_t(out.size()) <= extra; ++t) {
        const uint8_t* o = AudioObject(folder, t);
        // The list size gives the next channel wanted. A track that doesn't fit is skipped and
        // doesn't end the search: channels 5, 9, 6, 7 of one family on tracks 1 to 4, with extra =
        // 2, give tracks 1, 3 and 4.
        if (!o || o[kObjectFamily] != family || ChannelOf(o) != channel + int32_t(out.size())) continue;
        out.push_back(t);
    }
    return out;
}

// Returns the address of the new launch, or 0 if none was made. The file id and the region index
// within that file are written together, as the index means nothing without the id.
song::Addr PlaceRegion(int32_t folder, int track, int32_t position, int32_t id, int32_t index) {
    const song::Addr l = song::CreateLaunch(folder, position, kRegionTarget, track, true);
    if (!l || !ArrangeSong()->contains(l + 24)) return 0;
    song::SongChange lock;
    platform::put_le16(ArrangeSong()->ptr(l + 12), uint16_t(id));
    platform::put_le16(ArrangeSong()->ptr(l + 22), uint16_t(index));
    return l;
}

// The clear stops one byte short of the field's end and the copy two bytes short, so at least one
// zero follows even a name that had to be cut.
void SetRegion(uint8_t* r, int64_t start, int64_t length, const std::string& name) {
    platform::put_le32(r + arrange_files::arg::kStart, uint32_t(start));
    platform::put_le32(r + arrange_files::arg::kLength, uint32_t(length));
    std::memset(r + arrange_files::arg::kName, 0, arrange_files::arg::kNameFieldSize - 1);
    std::memcpy(r + arrange_files::arg::kName, name.data(),
                std::min<size_t>(name.size(), arrange_files::arg::kNameFieldSize - 2));
}

// The handle has to go first: resetting the state would lose the last reference to it. The reset
// also clears the active flag, which lets the next drop in.
void ArrangeFree() {
    RexArrangeState& st = RexArrange();
    RexDeleteObject(&st.handle);
    st = RexArrangeState{};
}

} // namespace

RexArrangeState& RexArrange() {
    static RexArrangeState s;
    return s;
}

// Kept apart from RexArrangeState, so the choices of one import outlive ArrangeFree and become the
// starting point of the next drop.
RexArrangeOptions& RexArrangeLastOptions() {
    static RexArrangeOptions o;
    return o;
}

// Returns the largest number of slices sounding at once, by counting up at starts and down at
// ends. Slices of 100 frames at 0 and 50 give the counts 1, 2, 1, 0 and so the result 2. No slices
// give 0.
int32_t RexCountOverlaps(const std::vector<rex::SliceInfo>& slices, int32_t tempo, int32_t rate) {
    // Ends sort after starts at the same frame: a slice starting where another ends overlaps it.
    std::vector<std::pair<int64_t, int>> edges;
    for (const rex::SliceInfo& s : slices) {
        const int64_t at = RexSliceFrame(s.ppq_position, tempo, rate);
        edges.push_back({at, 0});
        edges.push_back({at + std::max(s.sample_length, 0), 1});
    }
    std::sort(edges.begin(), edges.end());
    int32_t now = 0, most = 0;
    for (const auto& e : edges) {
        now += e.second == 0 ? 1 : -1;
        most = std::max(most, now);
    }
    return most;
}

int32_t RexDropOnArrange(const app::FileSpec* file, int32_t folder, int32_t track, int32_t position,
                         bool from_clipboard) {
    RexArrangeState& st = RexArrange();
    if (st.active) return 0;
    app::FileSpec spec = file ? *file : app::FileSpec{};
    // A null file means the clipboard, whatever the flag says.
    const bool clip = from_clipboard || !file;
    rex::Handle handle = 0;
    rex::Info info;
    if (RexImportLoop(&handle, spec, false, &info, true, clip) != rex::kOk) return 0;
    if (info.slice_count <= 0) {
        if (!g_rex_quiet) {
            if (clip)
                app::ShowAlertFormatted(1, kArrangeClipSlices, {info.slice_count});
            else
                app::ShowAlertFormatted(1, kArrangeFileSlices, {spec.name.c_str(), info.slice_count});
        }
        // Until the state takes the handle over below, every early return has to destroy it here.
        RexDeleteObject(&handle);
        return 0;
    }
    std::vector<rex::SliceInfo> slices;
    if (RexReadSlices(handle, info, slices) != rex::kOk) {
        RexDeleteObject(&handle);
        return 0;
    }
    st.active = true;
    st.handle = handle;
    st.info = info;
    st.slices = std::move(slices);
    st.folder = folder;
    st.track = track;
    st.position = position;
    st.type = kFileTypeWave;
    st.file = spec;
    std::string name = clip ? std::string(kRexClipboardName) : spec.name;
    // "Loop.rx2" becomes "Loop", while a name whose only dot comes first, such as ".rex", stays
    // whole.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    st.name = name;
    // One track can carry one layer, so three slices sounding at once need two tracks more.
    st.needed = std::max(RexCountOverlaps(st.slices, ArrangeTempo(), ArrangeRate()) - 1, 0);
    // The remembered method is adjusted to this loop: without overlaps there is nothing to fix,
    // and a remembered kRexDontFix is not carried over to a loop that has them.
    RexArrangeOptions o = RexArrangeLastOptions();
    if (st.needed == 0)
        o.method = kRexDontFix;
    else if (o.method == kRexDontFix)
        o.method = kRexCrossfade;
    o.extra_tracks = std::min(st.needed, kRexMaxExtraTracks);
    st.options = o;
    // When the hook returns true the state stays active, and a later RexArrangeImportRun or
    // RexArrangeImportCancel has to release it. The 1 then means that the drop was accepted, not
    // that regions exist.
    if (RexHooksOf().open_arrange_window && RexHooksOf().open_arrange_window()) return 1;
    return RexArrangeImportRun(o);
}

int32_t RexArrangeImportRun(const RexArrangeOptions& chosen) {
    RexArrangeState& st = RexArrange();
    if (!st.active) return 0;
    RexArrangeOptions o = chosen;
    // The options are brought into range before they are remembered, so a value out of range can't
    // come back with the next drop.
    o.crossfade = std::clamp(o.crossfade, 0, 9999);
    o.extra_tracks = std::clamp(o.extra_tracks, 0, kRexMaxExtraTracks);
    o.method = std::clamp(o.method, 0, 3);
    RexArrangeLastOptions() = o;
    int32_t result = 0;
    if (ArrangeSong()) {
        const bool single = o.method == kRexSingleFile;
        app::FileSpec target;
        // The last argument picks the layout of the file: 1 puts the slices at their positions in
        // the song tempo, 0 puts them end to end, which the region offsets below rely on.
        if (RexRenderLoopToFile(st.handle, st.info, st.slices, st.type, target, st.name, single ? 1 : 0)) {
            const int32_t id = arrange_files::AudioPoolAddFile(target, arrange_files::kTypeWave, 0, true);
            uint8_t* e = id >= 0 ? arrange_files::AudioFileById(id) : nullptr;
            if (e && single) {
                result = PlaceRegion(st.folder, st.track, st.position, id,
                                     arrange_files::AudioEntryRegionCount(e) - 1)
                             ? 1
                             : 0;
            } else if (e) {
                // One region per slice, end to end in the file, the first being the one just added.
                const int32_t first = arrange_files::AudioEntryRegionCount(e) - 1;
                // A negative index marks a duplicate that failed. The entries after it still hold
                // the first region's index, but the placing loop stops at the negative one and
                // doesn't reach them.
                std::vector<int32_t> index(st.slices.size(), first);
                for (size_t n = 1; n < st.slices.size(); ++n) {
                    index[n] = arrange_files::AudioRegionDuplicate(id, first, false);
                    if (index[n] < 0) break;
                }
                const std::string base = st.name.substr(0, 29);
                const std::vector<int> tracks = o.method == kRexAddTracks
                                                    ? TargetTracks(st.folder, st.track, o.extra_tracks)
                                                    : std::vector<int>{st.track};
                // INT64_MIN makes an unused track win over a used one, and the strict comparison
                // below settles ties for the earlier track. With two tracks and slices ending at
                // frames 100 and 150, the third slice goes to the first track.
                std::vector<int64_t> track_end(tracks.size(), INT64_MIN);
                const int32_t tempo = ArrangeTempo(), rate = ArrangeRate();
                int64_t at = 0;
                result = 1;
                for (size_t n = 0; n < st.slices.size(); ++n) {
                    if (index[n] < 0) {
                        result = 0;
                        break;
                    }
                    // The entry is looked up by id again for each slice, as the pointer from above
                    // dates from before the regions were duplicated.
                    e = arrange_files::AudioFileById(id);
                    SetRegion(arrange_files::RegionAt(e, index[n]), at, st.slices[n].sample_length,
                              base + " " + std::to_string(n));
                    // The offset in the file is the sum of the lengths before: after slices of 100
                    // and 250 frames the third starts at 350.
                    at += st.slices[n].sample_length;
                    // The track whose last region ends earliest.
                    size_t best = 0;
                    for (size_t t = 1; t < tracks.size(); ++t)
                        if (track_end[t] < track_end[best]) best = t;
                    const int64_t start = RexSliceFrame(st.slices[n].ppq_position, tempo, rate);
                    track_end[best] = start + st.slices[n].sample_length;
                    // 15360 units to the quarter divided by 16 give 960 ticks, and the shift
                    // leaves eight fraction bits below the tick. A slice at 7680 becomes 480 ticks
                    // and adds 122880.
                    const int32_t position = st.position + ((st.slices[n].ppq_position / 16) << 8);
                    // A region that can't be placed makes the result 0, yet the remaining slices
                    // are still tried.
                    if (!PlaceRegion(st.folder, tracks[best], position, id, index[n])) result = 0;
                }
            }
            song::UpdateLaunchLengths(st.folder);
            if (auto post = song::Services().post_message) post(kMessageEventsChanged, st.folder, 0);
        }
    }
    ArrangeFree();
    return result;
}

// With no drop pending this does no harm, as a zero handle is ignored and the state is merely
// reset again.
void RexArrangeImportCancel() {
    ArrangeFree();
}

} // namespace mizar::sampler
