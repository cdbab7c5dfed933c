// The digital mixdown command: the selected region launches of a folder, their channels' play
// segments as the engine would play them, the questions, the render into new files added to
// the pool, and the launches replaced by the result.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/progress_scope.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/mixdown.h"
#include "audio/engine/playback/organize.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_undo.h"
#include "midifunctions/crossfade.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio {

namespace {

namespace afe = files::afe;
namespace arg = files::arg;
using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

// ShowAlert answers with the number of the pressed button, counted from 1. The code below tests
// for 2 as Mono and 3 as Stereo, so changing the button order here changes what those tests mean.
constexpr const char* kAskMix = "[2][Mixdown of audio regions?][Cancel|Mono|Stereo]";
// "&" takes the first file name found in the way. Answer 2 deletes the files there, 3 asks for
// another place, and anything else gives up the mixdown.
constexpr const char* kAskExisting = "[1][\"&\" exists.|][Abort|Replace|New Name]";
constexpr const char* kAskMerge =
    "[1][Non-contiguous audio regions|require the creation of|a new audio file!][Cancel|Create]";
constexpr const char* kAlertSilent =
    "[1][No Volume for Mixdown|on % track(s).|Result would be silence!|][Cancel]";
constexpr uint32_t kStereoInput = 0x80; // a track channel's flag: it has a stereo input
constexpr int64_t kCollectEnd = 0x40000000;
constexpr int kMessageRegionsMade = 68, kMessageEventsChanged = 73;
constexpr uint8_t kPoolFlagsMixdown = 9;

// Each hook may be empty and is tested before its call, so the command also runs with none
// installed. DigitalMixdownHooksOf hands out this object for filling in.
DigitalMixdownHooks g_command_hooks;

song::SongArena* S() {
    return song::CurrentSong();
}

void Post(int code, int32_t value) {
    if (g_command_hooks.post_message) g_command_hooks.post_message(code, value);
}

// The folder's selected region launches, in list order.
std::vector<song::Addr> SelectedRegionLaunches(int32_t folder) {
    // The addresses are gathered before anyone edits the events. Callers may clear selection bits
    // while looping over the result, but must collect again after a removal, because that moves
    // the list.
    std::vector<song::Addr> out;
    song::SongArena* s = S();
    const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (song::Addr e = list ? song::FirstEventAt(list) : 0; e && !song::EventListEndsAt(e);
         e = song::NextEvent(e))
        if (song::UnitStatus(e) == song::ev::kStatusRegionLaunch && song::UnitSelected(e) &&
            s->contains(e + 36))
            out.push_back(e);
    return out;
}

// The track is meaningful only when this returns true, since AudioLaunchChannel may have written
// it before its range checks failed. On success the object is an audio object and both numbers are
// in range.
bool QualifiesFor(song::Addr e, int family, int* track) {
    int f = -1;
    return AudioLaunchChannel(e, track, &f) && f == family;
}

// Fields of the first qualifying launch, kept by value because its event may be rewritten or
// deleted later. They give the result its position, track and fine start, and the new file its
// name, folder, record origin and anchor.
struct FirstLaunch {
    int32_t word = 0; // position and status
    int track = 1;
    uint16_t word18 = 0;
    int32_t file = -1, region = 0;
};

// Every track channel's segments, with the organiser taking only the selected launches. The
// drivers are stopped meanwhile and come back as they were.
void SegmentsCollect(MixdownContext& c, AudioDriverSlot* head, int32_t* total) {
    // The returned value is kept because it decides at the end whether a plain start is enough or
    // the position must be kept and the streams resumed.
    const uint32_t paused = AudioDriversPauseStreaming();
    AudioDriversStop();
    // The flag must be up only for this organise run. It makes the playlists hold just the
    // selected launches; left on, every later organise would drop all unselected regions from
    // playback.
    AudioOrganize().selected_only = true;
    AudioOrganizeWithFades();
    AudioOrganize().selected_only = false;
    std::vector<CollectedSegment> got;
    for (AudioChannelState* ch = head->lists[kListTrack]; ch != nullptr; ch = ch->next) {
        const int i = ch->index;
        // The context's arrays hold kMixdownChannels elements, so a channel with a higher index is
        // passed over before anything is written.
        if (i >= kMixdownChannels) continue;
        // A negative volume is replaced by 90 and a negative pan by 64, and both are capped at
        // 127. Volume -1 gives 90, and 200 gives 127.
        c.volume[i] = ch->volume >= 0 ? std::min<int16_t>(ch->volume, 127) : 90;
        c.pan[i] = ch->pan >= 0 ? std::min<int16_t>(ch->pan, 127) : 64;
        c.unity[i] = kMixdownUnityGain;
        // A value of -1 marks a channel without stereo input, and RewriteLaunches is later called
        // with a test on that sign. It is set before the check for segments, so silent channels
        // have it too.
        c.stereo_kind[i] = (ch->flags & kStereoInput) ? ch->bytes[0] : -1;
        if (!AudioChannelSegmentsCollect(ch, 0, kCollectEnd, &got) || got.empty()) continue;
        // The driver's file references back to pool ids, from the list that made them: the
        // regions' files and the fade files their fades and crossfades play from.
        std::unordered_map<const StreamFile*, int32_t> ids;
        if (const ChannelPlayList* list = ChannelPlaylistOf(ch))
            for (const ChannelPlayEntry& e : list->entries) {
                // emplace keeps the first id when the same file occurs again, so repeated regions
                // of one file cost nothing more.
                if (e.file != nullptr) ids.emplace(e.file, e.file_id);
                if (e.fade_file != nullptr && e.fade_file_id >= 0) ids.emplace(e.fade_file, e.fade_file_id);
            }
        for (const CollectedSegment& g : got) {
            // A MixdownSegment stores its start and frame in 32 bits. A segment that would not
            // fit, or that starts before zero, is dropped instead of being cut to a wrong
            // position.
            if (g.start < 0 || g.start + g.length > INT32_MAX || g.frame > INT32_MAX) continue;
            const auto it = ids.find(g.file);
            // A file that no playlist entry names gets id -1. SegmentFilesResolve passes over ids
            // for which it finds no pool entry.
            c.segments[i].push_back(
                {int32_t(g.start), g.length, it != ids.end() ? it->second : -1, int32_t(g.frame), g.phase});
        }
        if (c.segments[i].empty()) continue;
        *total += int32_t(c.segments[i].size());
        ++c.with_segments;
    }
    // Organises again with the selection flag off, so that the channels have their full playlists
    // back before the drivers restart.
    AudioOrganizePlayback();
    if (paused == 0) {
        AudioDriversStart();
    } else {
        AudioDriversStartKeepPosition();
        AudioDriversResumeStreaming();
    }
}

// Derives the output format from the pool entries of the collected files: whether there is stereo
// material, whether some of it is interleaved, and the bit depth.
void SegmentFilesResolve(MixdownContext& c) {
    for (const auto& list : c.segments)
        for (const MixdownSegment& s : list) {
            uint8_t* e = files::AudioFileById(s.file_id);
            if (e == nullptr) continue;
            const int channels = int16_t(le16(e + afe::kChannels));
            // The partner field holds the other half's id plus 4, so 12 means id 8. A split half
            // counts as stereo only if its partner is still in the pool.
            const int32_t p = int32_t(le32(e + afe::kPartner));
            if (channels == 2 || (p > 4 && files::AudioFileById(p - 4) != nullptr)) c.stereo_source = true;
            if (channels == 2) c.interleaved = c.interleaved_source = true;
            const int bits = int16_t(le16(e + afe::kBits));
            // The widest depth up to 24 wins: 16 and 24 bit sources give 24. A wider source leaves
            // the value as it was.
            if (bits <= 24) c.bits = std::max(c.bits, bits);
        }
}

struct Result {
    int32_t file = -1, region = 0;
};

// Spans of consecutive pieces become regions of their files: an identical region in use is
// reused, else one is made from the launch's region.
int ReuseRegions(const MixdownContext& c, const int32_t* launch_files, const int32_t* launch_regions,
                 Result* out) {
    MixdownSpan spans[2];
    const int n = MixdownReuseSpans(c, launch_files, spans);
    if (n <= 0) return 0;
    int made = 0, channel = 0;
    bool posted = false;
    for (int k = 0; k < n; ++k) {
        while (channel < kMixdownChannels && c.segments[channel].empty())
            ++channel;
        MixdownSpan& sp = spans[k];
        uint8_t* e = files::AudioFileById(sp.file_id);
        if (e == nullptr) return 0;
        // The span may reach past the file's last frame and is cut there. With 1000 frames, offset
        // 900 and length 200 give 100; a span starting at the end has nothing left and ends the
        // attempt.
        sp.length = std::min<int32_t>(sp.length, int32_t(le32(e + afe::kFrames)) - sp.offset);
        if (sp.length < 1) return 0;
        const int32_t regions = files::AudioEntryRegionCount(e);
        int32_t source = channel < kMixdownChannels ? launch_regions[channel] : 0;
        // An unusable region number from the launch falls back to region 0, which then serves as
        // the template for the anchor and the duplicate.
        if (source < 0 || source >= regions) source = 0;
        const int32_t anchor = int32_t(le32(files::RegionAt(e, source) + arg::kAnchor));
        int32_t found = -1;
        for (int32_t r = 0; r < regions && found < 0; ++r) {
            const uint8_t* g = files::RegionAt(e, r);
            // A region can be shared only if its start, length and anchor all agree. With another
            // anchor the same audio would sit elsewhere in time. Regions with a negative state
            // byte are not candidates.
            if (int8_t(g[arg::kState]) >= 0 && int32_t(le32(g + arg::kStart)) == sp.offset &&
                int32_t(le32(g + arg::kLength)) == sp.length && int32_t(le32(g + arg::kAnchor)) == anchor)
                found = r;
        }
        if (found < 0) {
            found = files::AudioRegionDuplicate(sp.file_id, source, false);
            if (found < 0) return 0;
            song::SongChange lock;
            // The entry is looked up again by id instead of going through e, which was fetched
            // before the region was added.
            uint8_t* g = files::RegionAt(files::AudioFileById(sp.file_id), found);
            put_le32(g + arg::kStart, uint32_t(sp.offset));
            put_le32(g + arg::kLength, uint32_t(sp.length));
            if (!posted) Post(kMessageRegionsMade, sp.file_id);
            posted = true;
        }
        out[made++] = {sp.file_id, found};
        ++channel;
    }
    return made == n ? n : 0;
}

// The new file's entry takes the first launch's file's record origin and region anchor.
void TakeOrigin(int32_t id, const FirstLaunch& first) {
    uint8_t* e = files::AudioFileById(id);
    const uint8_t* from = files::AudioFileById(first.file);
    if (e == nullptr) return;
    song::SongChange lock;
    if (from != nullptr) {
        for (uint32_t at : {afe::kRecordPosition, afe::kRecorded1, afe::kRecorded2})
            put_le32(e + at, le32(from + at));
        const int32_t regions = files::AudioEntryRegionCount(const_cast<uint8_t*>(from));
        if (first.region >= 0 && first.region < regions && files::AudioEntryRegionCount(e) > 0)
            put_le32(files::RegionAt(e, 0) + arg::kAnchor,
                     le32(files::RegionAt(const_cast<uint8_t*>(from), first.region) + arg::kAnchor));
    }
    e[afe::kFlags] = kPoolFlagsMixdown;
}

// lstat looks at the name itself and does not follow a symbolic link, so a link whose target is
// gone still counts as existing. Any failure of the call counts as absent.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The launches of the folder replaced by the results: the first r selected ones rewritten, the
// other selected audio launches of the mix removed.
void RewriteLaunches(int32_t folder, int family, const FirstLaunch& first, const Result* results, int r,
                     bool second_own_track, bool make_undo, bool new_files) {
    song::SongArena* s = S();
    // The undo step has to come before the first change to the folder, or it would record the
    // launches already rewritten.
    if (make_undo && g_command_hooks.undo_step) g_command_hooks.undo_step(folder);
    const int tracks = std::max(1, song::GetFolderTrackCount(folder));
    // Tracks count from 1. Two results take neighbouring tracks: first launch on 3 of 8 gives 3
    // and 4, on 8 of 8 it gives 7 and 8, and a folder with one track puts both on 1.
    int t1 = first.track, t2 = first.track;
    if (r == 2 && second_own_track) {
        if (tracks == 1) {
            t1 = t2 = 1;
        } else if (first.track >= tracks) {
            t1 = first.track - 1;
            t2 = first.track;
        } else {
            t2 = first.track + 1;
        }
    }
    // Without a track of its own for the second result, just the first result gets a launch.
    const int rewrite = second_own_track ? r : 1;
    std::vector<int32_t> written;
    int done = 0;
    {
        song::SongChange lock;
        for (song::Addr e : SelectedRegionLaunches(folder)) {
            int track = 0;
            if (done >= rewrite || !QualifiesFor(e, family, &track)) continue;
            const Result& res = results[done];
            uint8_t* p = s->ptr(e);
            put_le16(p + 12, uint16_t(res.file));
            put_le16(p + 22, uint16_t(res.region));
            put_le16(p + 18, first.word18);
            // The track is stored negated: track 1 becomes 0xffff, which the organiser reads back
            // as 0xffff minus the word, index 0.
            put_le16(p + 14, uint16_t(-(done == 0 ? t1 : t2)));
            // Clearing the selection is what spares this launch from the removal loop below, which
            // deletes every selected audio launch of the family.
            p[5] = uint8_t(p[5] & ~song::ev::kSelected);
            // Takes the position from the first launch but keeps this event's own low byte, the
            // status that marks it as a region launch.
            put_le32(p, (uint32_t(first.word) & 0x7fffff00u) | (le32(p) & 0xffu));
            // The organiser reads fades at +28 and +34 and fade flags at +31. With these cleared
            // it finds no fade or crossfade on the rewritten launch.
            if (p[27] == 0xBC) {
                p[26] = 0;
                put_le16(p + 28, 0);
                put_le16(p + 20, 0x8000);
                p[32] = 0;
                put_le16(p + 34, 0);
                p[31] = 0;
            }
            written.push_back(res.file);
            ++done;
        }
    }
    // The mixdown list names freshly rendered files, so it is replaced here and left untouched
    // when existing files were reused.
    if (new_files) {
        std::vector<int32_t>& list = files::AudioMixdownList();
        list = written;
    }
    // The rest of the mix goes, one at a time: each removal moves the list.
    for (int guard = 0; guard < 100000; ++guard) {
        song::Addr gone = 0;
        for (song::Addr e : SelectedRegionLaunches(folder)) {
            int track = 0;
            if (QualifiesFor(e, family, &track)) {
                gone = e;
                break;
            }
        }
        if (!gone) break;
        song::DeleteEventAndObject(gone, folder);
    }
    song::CompactEventList(song::kTableSequences, folder, true);
    song::ValidateSequence(folder);
    if (g_command_hooks.check_launches) g_command_hooks.check_launches(folder);
    song::UpdateLaunchLengths(folder);
    Post(kMessageEventsChanged, folder);
    // Requests a new organise, because the playlists still describe the launches from before the
    // change.
    AudioOrganizeRequest().store(1);
}

} // namespace

DigitalMixdownHooks& DigitalMixdownHooksOf() {
    return g_command_hooks;
}

// Returns 1 when the launches were replaced, 0 when there was nothing to do or the user gave up,
// and -1 when writing or adding the files failed. The song's launches are not touched until the
// result files are in the pool or suitable regions have been found.
int16_t DigitalMixdown(int32_t folder, int /*selected*/, bool make_undo) {
    song::SongArena* s = S();
    AudioDriverSlot* head = AudioDriverChainHead();
    if (s == nullptr || head == nullptr || head->driver == nullptr || head->family == kFamilyVs) return 0;
    // 128 channels of segment lists: too large for the stack.
    auto context = std::make_unique<MixdownContext>();
    MixdownContext& c = *context;
    MixdownContextInit(c);
    int32_t launch_files[kMixdownChannels], launch_regions[kMixdownChannels];
    // A file of -1 marks a track that has no selected launch yet.
    std::fill(std::begin(launch_files), std::end(launch_files), -1);
    std::fill(std::begin(launch_regions), std::end(launch_regions), 0);
    FirstLaunch first;
    bool any = false;
    int32_t launches = 0;
    for (song::Addr e : SelectedRegionLaunches(folder)) {
        int track = -1;
        if (!QualifiesFor(e, head->family, &track)) continue;
        ++launches;
        const uint8_t* p = s->ptr(e);
        if (!any) {
            any = true;
            first.word = int32_t(le32(p));
            first.track = -int16_t(le16(p + 14));
            first.word18 = le16(p + 18);
            first.file = le16(p + 12);
            first.region = int16_t(le16(p + 22));
        }
        // The first launch on a track stands for it. Further ones raise only the launch count, so
        // c.selected counts tracks and not launches.
        if (launch_files[track] >= 0) continue;
        launch_files[track] = le16(p + 12);
        launch_regions[track] = int16_t(le16(p + 22));
        c.launch_position[track] = int32_t(le32(p) & 0x7fffff00u);
        ++c.selected;
    }
    if (!any) return 0;

    int32_t total = 0;
    SegmentsCollect(c, head, &total);
    // One single piece leaves nothing to mix or merge.
    if (c.with_segments == 0 || total < 2) return 0;
    SegmentFilesResolve(c);

    Result results[2];
    // Every launch gave exactly one piece: perhaps they are consecutive pieces of one file.
    if (total == launches) {
        if (const int n = ReuseRegions(c, launch_files, launch_regions, results); n > 0) {
            // No file is written on this path, so the last argument keeps the mixdown list as it
            // is.
            RewriteLaunches(folder, head->family, first, results, n, c.stereo_kind[0] < 0, make_undo, false);
            return 1;
        }
    }

    // The crossfade length has to be in the context before the merge detection and the range are
    // worked out from it.
    c.crossfade_frames = midifunctions::Crossfade().samples;
    MixdownMergeDetect(c);
    const int silent = MixdownRange(c);
    // The alert needs at least two channels with segments, all of them silent. Some silent
    // channels among audible ones don't stop the mixdown.
    if (silent >= c.with_segments && c.with_segments >= 2) {
        app::ShowAlertFormatted(1, kAlertSilent, {int32_t(silent)});
        return 0;
    }
    if (c.length < 1) return 0;

    std::string base = "Untitled";
    uint8_t* source = files::AudioFileById(first.file);
    if (source != nullptr && first.region >= 0 && first.region < files::AudioEntryRegionCount(source))
        base = files::AudioRegionName(files::RegionAt(source, first.region));
    bool stereo = false;
    std::string suffix;
    // Several channels without a merge mode are a true mix, and the user picks mono or stereo.
    // Otherwise the pieces are joined, and the merge mode itself settles the width: 2 means
    // stereo.
    if (c.with_segments > 1 && c.merge_mode == 0) {
        const int a = app::ShowAlert(2, kAskMix);
        if (a != 2 && a != 3) return 0;
        stereo = a == 3;
        suffix = " mixed";
    } else {
        if (app::ShowAlert(1, kAskMerge) != 2) return 0;
        stereo = c.merge_mode == 2;
        suffix = " merged";
    }
    std::string name = MixdownName(base, suffix);
    app::FileSpec where;
    if (source != nullptr) files::AudioFileGetSpec(where, source);
    std::string dir = where.folder;
    if (dir.empty() || dir.back() != '/') dir += '/';
    // An existing result file is replaced only when the user says so, and never while an open
    // song uses it; "New Name" asks for another place.
    const bool pair = stereo && !c.interleaved_source;
    for (;;) {
        std::vector<std::string> there;
        for (const char* ext :
             pair ? std::vector<const char*>{".wal", ".war"} : std::vector<const char*>{".wav"})
            if (FileExists(dir + name + ext)) there.push_back(name + ext);
        if (there.empty()) break;
        const int a = app::ShowAlertFormatted(1, kAskExisting, {there[0].c_str()});
        if (a == 2) {
            // If one file can't be deleted, the mixdown ends. Otherwise the loop looks at the disk
            // again and goes on once the names are free.
            for (const std::string& f : there)
                if (app::DeleteAudioFileIfUnused(app::FileSpec{0, dir, f}) != 0) return 0;
            continue;
        }
        if (a != 3) return 0;
        app::FileSpec chosen{0, dir, name + ".wav"};
        bool named = false;
        if (g_command_hooks.file_dialog) {
            std::string folder = dir, file = chosen.name;
            named = g_command_hooks.file_dialog(&folder, &file);
            chosen = app::FileSpec{0, folder, file};
        } else {
            int32_t type = 0;
            named = app::AskSaveAudioFiles(chosen, type, {}, "");
        }
        if (!named) return 0;
        dir = chosen.folder;
        if (dir.empty() || dir.back() != '/') dir += '/';
        name = chosen.name;
        // The extension is added again when writing, so it is taken off here: "Take.wav" becomes
        // "Take". A name that is nothing but an extension stays. The loop then checks the new name
        // too.
        for (const char* ext : {".wav", ".wal", ".war", ".WAV"})
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0) name.resize(name.size() - 4);
    }
    c.block_frames = kMixdownMaxBlockFrames;

    int32_t error = 0;
    std::vector<std::string> paths;
    {
        app::ProgressScope progress(true);
        MixdownProgressScope() = &progress;
        MixdownProgressLine() = name;
        error = MixdownWriteFiles(c, dir, name, stereo, &paths);
        // The shared pointer is cleared while the progress object still exists; it would dangle
        // after this block.
        MixdownProgressScope() = nullptr;
    }
    // This code ends the command quietly, as a cancel does. Other errors are reported to the user.
    if (error == -128) return 0;
    if (error != 0) {
        app::ReportFileError(error);
        return -1;
    }
    int r = 0;
    if (paths.size() == 2) {
        app::FileSpec left{0, dir, name + ".wal"}, right{0, dir, name + ".war"};
        const int32_t lid = files::AudioFileAddSplitPair(left, right);
        if (lid < 0) return -1;
        // The right half is found through the left one's partner field, which holds its id plus 4.
        const int32_t p = int32_t(le32(files::AudioFileById(lid) + afe::kPartner)) - 4;
        TakeOrigin(lid, first);
        TakeOrigin(p, first);
        results[0] = {lid, 0};
        results[1] = {p, 0};
        r = 2;
    } else if (paths.size() == 1) {
        app::FileSpec spec{0, dir, name + ".wav"};
        const int32_t id = files::AudioPoolAddFile(spec, files::kTypeWave, 0, false);
        if (id < 0) return -1;
        TakeOrigin(id, first);
        results[0] = {id, 0};
        r = 1;
    } else {
        return 0;
    }
    files::AudioPoolResort();
    RewriteLaunches(folder, head->family, first, results, r, c.stereo_kind[0] < 0, make_undo, true);
    return 1;
}

} // namespace mizar::audio
