/*
 * Records armed audio tracks to disk and hands what was recorded on as takes. Arming gives a track
 * channel a record path and can make its file ahead. A start works out the sample range from the
 * song's locators, prepares the drivers and lets them write into those files. An idle check then
 * closes cycle passes and ends the recording, and the stop trims the files and passes the takes on
 * for placing. The steps share the file and take lists, the pass state and a table of optional
 * hooks. The transport and idle code reach all this through hooks that have to be installed first.
 */
#include "audio/engine/playback/recording.h"

#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <map>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_idle.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/disk_schedule.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/file_names.h"
#include "audio/engine/song_transport.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

using namespace prefs;

namespace {

constexpr const char* kAlertNoInput = "[1][No input source selected!][Ok]";
constexpr const char* kAlertDriveUnusable = "[1][Drive \"@\"|can not be used for audio|recording.][Ok]";
constexpr const char* kAlertStandbyMissing = "[1][WARNING:|Standby Recordingfile|\"@\"|not found!| ][BAD]";
constexpr const char* kAlertStandbyDeleted =
    "[1][Standby Recordingfiles are|deleted automatically when|^P quits, if not moved.|Switch off "
    "Record-Standby|to delete files within ^P.][Ok]";
constexpr const char* kAlertHint =
    "[1][HINT: To record simultaneously|with different audio devices|which require "
    "separate record|pathes choose the option|\"Song Recording Path\".][Ok|Open]";
constexpr const char* kPrompt = "Recording. Save as:";
constexpr const char* kAlertNothingArmed = "[1][No Audio Track is|enabled for recording.|][Ok]";
// Bits of a channel's flags. AudioRecordPrepare passes over a channel without the first. The
// second makes arming and disarming take the neighbour channel (index ^ 1) along.
constexpr uint32_t kChannelCanRecord = 0x200, kChannelPaired = 0x80;
constexpr int kMessageAutoMonitoring = 1035;
constexpr int kMessageCycleTakeDropped = 73;
constexpr int32_t kShortestLastPass = 0xF0001; // a bar of 4/4 and a little
// Bounds the passes one AudioRecordPassCheck closes, so a long backlog can't hold up a single idle
// call. What is left over is closed at the next idle.
constexpr int kPassesPerCheck = 64;

// record_state is 0 when nothing records, 1 during a recording, and -1 when a punch standby's
// streams run on after their takes were cut. Much code here tests its sign, so a new value has to
// fit that order.
RecordingState g_rec;
RecordPasses g_passes;
// Each hook may be unset, so callers here test it before the call and have a fallback or do
// without.
RecordingHooks g_hooks;
// Track record paths of this run when the song keeps none (no configuration hook).
std::map<std::pair<int, int>, std::vector<uint8_t>> g_track_paths;

uint8_t* P() {
    return app::Preferences().bytes;
}

void Cursor(bool on) {
    if (g_hooks.wait_cursor) g_hooks.wait_cursor(on);
}

// Null when the family has no such track channel; callers have to test it.
AudioChannelState* Track(int family, int channel) {
    return AudioDriverChannelStateOfFamily(family, kTypeTrack, channel);
}

// Walks the channels of each driver in turn. The callback can't end the walk, so a caller that
// wants to stop early sets a flag of its own and returns at once from the remaining calls.
template <class F> void ForEachTrack(F f) {
    for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next)
        for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next)
            f(*s, *c);
}

// The pointer goes into the vector g_rec.files, so adding or erasing a file makes it invalid. Look
// it up again after any such change.
ChannelRecordFile* FileOf(int family, int channel) {
    for (ChannelRecordFile& f : g_rec.files)
        if (f.family == family && f.channel == channel) return &f;
    return nullptr;
}

// The hook, when set, owns the bytes and the local map is not used. Map nodes don't move, so a
// pointer from the map stays good while other tracks are added, until RecordingReset clears them.
// Without create, a track that has no path gives null.
uint8_t* TrackPathBytes(int family, int channel, bool create) {
    if (g_hooks.track_record_path) return g_hooks.track_record_path(family, channel, create);
    auto key = std::make_pair(family, channel);
    auto it = g_track_paths.find(key);
    if (it == g_track_paths.end()) {
        if (!create) return nullptr;
        it = g_track_paths.emplace(key, std::vector<uint8_t>(kRecordPathBytes, 0)).first;
    }
    return it->second.data();
}

// True when each track has a record path of its own. With any other value of the byte all tracks
// share the one path in the preferences, and its counter too.
bool SongPathMode() {
    return P()[kRecordPathMode] == 1;
}

int Bits(int family) {
    return g_hooks.family_records_24bit && g_hooks.family_records_24bit(family) ? 24 : 16;
}

std::string Base() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the temporary folder, which also means b is not empty
    // when back() is called. The result ends in a slash so that names can be appended directly.
    std::string b = home && *home ? home : "/tmp";
    return b.back() == '/' ? b : b + '/';
}

std::string FolderOf(const RecordPath& p) {
    return RecordPathFolder(p, RecordDiskHooksOf().base_folder ? RecordDiskHooksOf().base_folder() : Base());
}

void StorePath(int family, int channel, const RecordPath& p) {
    if (SongPathMode()) {
        // The track's bytes are created on the first store. This branch does not mark the
        // preferences as changed; the global store does.
        if (uint8_t* b = TrackPathBytes(family, channel, true)) RecordPathWrite(p, b);
    } else {
        RecordPathGlobalStore(p);
    }
}

// Closes the stream on its driver and deletes the file with its overview.
void DropFile(ChannelRecordFile& f) {
    // The stream is closed before the file under it is deleted. The entry itself stays in
    // g_rec.files, because the callers still read its split and channel before they erase it.
    if (AudioDriverSlot* slot = AudioDriverSlotByFamily(f.family); slot != nullptr && f.stream != nullptr)
        AudioSlotCloseStreamFile(slot, f.file.spec, 0);
    f.stream = nullptr;
    app::FileDeleteWithOverview(f.file.spec);
}

// How an armed track channel records: a mono file; one interleaved stereo file (the left channel
// of a stereo track on a stereo input, pair value 1); the left file of a split pair (the right
// channel gets the other file); or nothing of its own (the right channel of an interleaved pair).
enum class RecordLayout { kMono, kInterleaved, kSplitLeft, kSplitRight, kWithPartner };

// The answer depends on what is armed at this moment, so it has to be asked again after arming
// changes. Channels 2 and 3 are neighbours (index ^ 1), the even one being the left. With both
// armed and channel 2's pair value 1, channel 2 is kInterleaved and channel 3 kWithPartner; with
// another pair value they are kSplitLeft and kSplitRight. If channel 3 alone is armed, it is
// kMono.
RecordLayout LayoutOf(const AudioChannelState& c) {
    // A track without a channel mode is paired only while a stereo track's record holds it.
    if (!(c.flags & kChannelPaired) && c.pair != 1) return RecordLayout::kMono;
    const AudioChannelState* partner = Track(c.family, c.index ^ 1);
    const bool partner_armed = partner != nullptr && partner->recording > 0;
    if ((c.index & 1) == 0) {
        if (c.pair == 1) return RecordLayout::kInterleaved;
        return partner_armed ? RecordLayout::kSplitLeft : RecordLayout::kMono;
    }
    if (!partner_armed) return RecordLayout::kMono;
    return partner->pair == 1 ? RecordLayout::kWithPartner : RecordLayout::kSplitRight;
}

// Files a layout makes on its drive.
int FilesOf(RecordLayout l) {
    // An interleaved file counts as two because it carries two channels. A pair therefore adds two
    // either way: 2 + 0 interleaved, or 1 + 1 split.
    return l == RecordLayout::kInterleaved ? 2 : l == RecordLayout::kWithPartner ? 0 : 1;
}

void RecordPathUseCheck() {
    if (g_rec.hint_shown || SongPathMode()) return;
    // Set before the alert, so the hint comes up once until RecordingReset, whichever button is
    // pressed. Button 2 is "Open".
    g_rec.hint_shown = true;
    if (app::ShowAlert(1, kAlertHint) == 2 && g_hooks.open_record_path_dialog)
        g_hooks.open_record_path_dialog();
}

} // namespace

RecordingState& Recording() {
    return g_rec;
}
RecordingHooks& RecordingHooksOf() {
    return g_hooks;
}
void RecordingReset() {
    // Only the lists are emptied: streams are not closed and files not deleted here. The hooks and
    // the pass state stay as they are.
    g_rec = RecordingState{};
    g_track_paths.clear();
}

// ---- arming

uint32_t AudioArmedFamilies() {
    uint32_t mask = 0;
    ForEachTrack([&](AudioDriverSlot& s, AudioChannelState& c) {
        if (c.recording > 0) mask |= s.family_bit;
    });
    return mask;
}

int AudioArmedCount() {
    int n = 0;
    // Counts channels, so a stereo track with both halves armed adds two.
    ForEachTrack([&](AudioDriverSlot&, AudioChannelState& c) { n += c.recording > 0; });
    return n;
}

// Ends a running recording before the armed set changes under it. The returned pause state belongs
// to the caller, who has to give it back to AudioEngineResume.
uint32_t AudioRecordEndAndPause() {
    const uint32_t state = AudioEnginePause();
    // With length 0 the finish leaves the takes' start and length as the last pass set them. The
    // streams end, and a take with nothing in it and no placed file loses its file.
    if (g_rec.record_state != 0) AudioRecordFinish(false, 0, 0, 0, false);
    return state;
}

// Pauses the engine at the first armed channel it meets, so with nothing armed the playback is not
// touched and *pause_state is not written. The caller sets that to 0 beforehand and resumes the
// engine itself.
int AudioDisarmAll(uint32_t* pause_state) {
    int n = 0;
    bool paused = false;
    ForEachTrack([&](AudioDriverSlot&, AudioChannelState& c) {
        if (c.recording <= 0) return;
        if (!paused) {
            paused = true;
            const uint32_t s = AudioRecordEndAndPause();
            if (pause_state) *pause_state = s;
        }
        n += AudioChannelRecordClose(&c);
    });
    return n;
}

// Keeps an input from being recorded by two tracks of one driver: arming a track disarms those
// that SameRecordInput finds on its input. Tracks of other drivers are not looked at. Returns the
// sum of what the closes gave.
int AudioDisarmSameInput(int family, int channel) {
    AudioChannelState* me = Track(family, channel);
    if (me == nullptr) return 0;
    const ArmChannel mine{me->input, me->bytes[0], (me->flags & kChannelPaired) != 0};
    int n = 0;
    for (AudioChannelState* c = me->slot ? me->slot->lists[kListTrack] : nullptr; c != nullptr; c = c->next) {
        if (c == me || c->recording <= 0) continue;
        // The partner of the channel being armed stays.
        if ((me->flags & kChannelPaired) && c->index == (me->index ^ 1)) continue;
        if (!SameRecordInput(mine, {c->input, c->bytes[0], (c->flags & kChannelPaired) != 0})) continue;
        n += AudioChannelRecordClose(c);
        // A paired track is disarmed as a whole, or one half would stay armed alone. The channel
        // now being armed is left out even if it is that partner.
        if (c->flags & kChannelPaired)
            if (AudioChannelState* partner = Track(family, c->index ^ 1); partner && partner != me)
                n += AudioChannelRecordClose(partner);
    }
    return n;
}

// Arms or disarms a channel and, when partner is not negative, its other half; returns how many
// channels changed. With exclusive everything else is disarmed first, and exclusive without arm
// does just that. Once something changed, the armed masks, the streaming and the files made ahead
// are brought up to date.
int AudioTrackArm(int family, int channel, int partner, bool arm, bool exclusive) {
    Cursor(true);
    uint32_t kept = 0;
    bool paused = false;
    if (exclusive) {
        AudioDisarmAll(&kept);
        // A state other than 0 means the disarm has paused the engine already. Pausing again below
        // would overwrite the state that the resume at the end needs.
        paused = kept != 0;
    }
    int count = 0;
    if (!(exclusive && !arm)) {
        const int walk[2] = {channel, partner};
        for (int k = 0; k < 2; ++k) {
            const int ch = walk[k];
            // A negative partner means there is none. A partner equal to the channel is passed
            // over so that it is not handled twice.
            if (ch < 0 || (k == 1 && ch == channel)) continue;
            AudioChannelState* c = Track(family, ch);
            if (c == nullptr) break;
            if (arm && c->recording <= 0) {
                if (c->input < 0) {
                    app::ShowAlert(1, kAlertNoInput);
                    break;
                }
                // Without a record path nothing is armed.
                if (!RecordFileChoose(family, ch, k == 0, true)) break;
                // The pause comes after the input and path checks, so a cancelled file dialog
                // leaves a playing song alone unless the engine was paused before. It also comes
                // before the channel's record is opened or another one closed.
                if (!paused) {
                    kept = AudioRecordEndAndPause();
                    paused = true;
                }
                AudioDisarmSameInput(family, ch);
                if (AudioChannelRecordOpen(c) > 0) ++count;
            } else if (!arm && c->recording > 0) {
                if (!paused) {
                    kept = AudioRecordEndAndPause();
                    paused = true;
                }
                AudioChannelRecordClose(c);
                // The files made ahead on one drive share its free space. Disarming a channel
                // therefore drops the files on that drive, and AudioRecordFilesCreate below makes
                // those of the still armed tracks again with the new share.
                if (ChannelRecordFile* f = FileOf(family, ch)) {
                    const std::string volume = app::DriveNameOf(f->file.spec.folder);
                    RecordFilesClose(true, volume);
                }
                ++count;
            }
        }
    }
    if (count != 0) {
        platform::put_le16(P() + kArmedFamilies, uint16_t(AudioArmedFamilies()));
        // The transport asks by the audio object's channel (from 1) whether its track is armed: a
        // mono track's is its index + 1, a stereo track's (both halves armed) its record's slot + 1.
        std::bitset<kArmedChannelBits> mask;
        // Bit 0 stays unused because the numbers start at 1. Numbers past the bitset are dropped,
        // since set() would throw on them.
        auto mark = [&](int32_t number) {
            if (number > 0 && size_t(number) < kArmedChannelBits) mask.set(size_t(number));
        };
        ForEachTrack([&](AudioDriverSlot&, AudioChannelState& c) {
            if (c.recording <= 0) return;
            mark(c.index + 1);
            const AudioChannelState* right = c.next;
            // Relies on the channel list holding a right channel directly after its left. With
            // channels 4 and 5 armed, bits 5 and 6 are set, and in addition the slot + 1 of stereo
            // record number 2 (4 / 2) if the configuration has one.
            if (c.index % 2 != 0 || !right || right->index != c.index + 1 || right->recording <= 0) return;
            uint8_t* block = config::AudioConfigBlockOfFamily(c.family);
            uint8_t* stereo = block ? config::AudioConfigFind(
                                          block, nullptr, config::kTypeTrack | config::kStereo, c.index / 2)
                                    : nullptr;
            if (stereo) mark(config::AudioConfigSlotOf(block, stereo) + 1);
        });
        SongTransport().armed_channels = mask;
        AudioDriversUpdateStreaming(-1);
        // Comes last because it reads the armed state and layouts of the channels settled above.
        // It does nothing unless the pre-allocate option is on.
        AudioRecordFilesCreate(true);
    }
    if (paused && (kept >> 16) != 0) AudioEngineResume(kept);
    Cursor(false);
    return count;
}

// ---- record paths

RecordPath RecordPathGlobal() {
    RecordPath p;
    RecordPathRead(P() + kRecordPathGlobalOffset, kRecordPathBytes, &p);
    return p;
}

void RecordPathGlobalStore(const RecordPath& p) {
    // Writing the bytes alone would not mark the preferences as changed, so a new path or counter
    // goes through here.
    RecordPathWrite(p, P() + kRecordPathGlobalOffset);
    app::MarkPreferencesChanged();
}

bool RecordPathOfTrack(int family, int channel, RecordPath* out) {
    const uint8_t* b = TrackPathBytes(family, channel, false);
    // Never creates an entry: a track without a stored path gives false.
    return b != nullptr && RecordPathRead(b, kRecordPathBytes, out);
}

// Tells whether a recording can use the path as it stands, without a dialog or alert. *out is
// written only on success.
bool RecordPathFor(int family, int channel, RecordPath* out) {
    RecordPath p;
    if (SongPathMode()) {
        if (!RecordPathOfTrack(family, channel, &p)) return false;
    } else {
        p = RecordPathGlobal();
    }
    // The flags have to equal kPathComplete exactly; a further bit makes the path unusable here
    // and sends the caller to RecordFileChoose. The folder's write access is tested for the shared
    // path only.
    if (p.flags != kPathComplete || p.kind != kRecordPathKindHere) return false;
    if (!SongPathMode() && ::access(FolderOf(p).c_str(), W_OK) != 0) return false;
    *out = p;
    return true;
}

int RecordDriveCheck(const std::string& folder, int, int) {
    if (::access(folder.c_str(), W_OK) == 0) return 1;
    app::ShowAlertFormatted(1, kAlertDriveUnusable, {app::DriveNameOf(folder).c_str()});
    return 0;
}

// Makes sure a channel has a usable record path, asking the user if needed; 0 means none was
// settled and the caller gives up. For the second channel of a pair first is false and it succeeds
// at once, because the pair records on the first one's path. ask brings up the dialog even when
// the stored path would do.
int RecordFileChoose(int family, int channel, bool first, bool report, bool ask) {
    if (!first) return 1;
    RecordPath p;
    if (SongPathMode()) {
        if (!RecordPathOfTrack(family, channel, &p)) p = RecordPath{};
    } else {
        p = RecordPathGlobal();
    }
    const uint32_t check = RecordPathCheck(&p, report);
    // The drive check stands last because it raises an alert; it is reached only when the path is
    // otherwise complete.
    if (!ask && check == (kCheckDrive | kCheckFolder | kCheckName) && !(p.flags & kPathAsk) &&
        RecordDriveCheck(FolderOf(p), family, channel))
        return 1;
    if (!g_hooks.choose_file) return 0;
    const std::string default_name =
        SongPathMode() ? std::string(AudioDriverFamilyName(family)) + " " + std::to_string(channel + 1)
                       : "Audio";
    std::string folder, name;
    for (int tries = 0;; ++tries) {
        // A folder that can't be written to brings its alert and the dialog again. After eight
        // such rounds, or on cancel, the old path stays stored.
        if (tries >= 8 || !g_hooks.choose_file(kPrompt, default_name, &folder, &name)) return 0;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        if (RecordDriveCheck(folder, family, channel)) break;
    }
    name = name.substr(0, kRecordPathNameBytes - 1);
    // A new name starts counting at 0, while the same name goes on: "Audio" at counter 7 keeps 7
    // when chosen again. The comparison follows the cut to field size, so an overlong name chosen
    // twice still counts as the same.
    if (name != p.name) p.counter = 0;
    p.name = name;
    p.folder = folder.substr(0, kRecordPathFolderBytes - 1);
    p.kind = kRecordPathKindHere;
    p.flags = name.empty() ? kPathCompleteUnnamed : kPathComplete;
    p.drive = 0;
    StorePath(family, channel, p);
    if (!SongPathMode()) RecordPathUseCheck();
    return 1;
}

// ---- record files

const ChannelRecordFile* RecordFileOf(int family, int channel) {
    return FileOf(family, channel);
}

bool IsRecordFileSpec(const app::FileSpec& spec) {
    for (const ChannelRecordFile& f : g_rec.files)
        if (f.file.spec.path() == spec.path()) return true;
    return false;
}

// With armed_only, files of still armed channels on drives other than volume are kept; files on
// volume and those of channels no longer armed go. Without it every file goes and volume is not
// used. Returns the number of files closed.
int RecordFilesClose(bool armed_only, const std::string& volume) {
    int n = 0;
    uint32_t kept = 0;
    bool paused = false;
    for (auto it = g_rec.files.begin(); it != g_rec.files.end();) {
        AudioChannelState* c = Track(it->family, it->channel);
        if (armed_only && c != nullptr && c->recording > 0 &&
            app::DriveNameOf(it->file.spec.folder) != volume) {
            ++it;
            continue;
        }
        if (!paused) {
            kept = AudioEnginePause();
            paused = true;
        }
        DropFile(*it);
        // The unused number is given back, once for both files of a split pair.
        RecordPath p;
        // The path is read afresh for each file because a shared path changes with every step: two
        // mono files at counter 7 bring it to 6 and then 5. The right file of a split pair (split
        // 2) took no number of its own.
        if (it->file.split != 2 && RecordPathFor(it->family, it->channel, &p) && p.counter > 0) {
            --p.counter;
            StorePath(it->family, it->channel, p);
        }
        it = g_rec.files.erase(it);
        ++n;
    }
    if (paused) AudioEngineResume(kept);
    return n;
}

// Makes a file for each armed channel that lacks one and returns how many files there are. With
// pre it runs ahead of a recording: it needs the option, asks nothing and leaves out tracks
// without a usable path. Without pre it asks for missing paths, and one refusal cancels the whole
// call with 0.
int AudioRecordFilesCreate(bool pre) {
    if (pre && !(P()[kRecordOptions] & kPreAllocate)) return 0;
    struct Want {
        AudioDriverSlot* slot;
        AudioChannelState* c;
        RecordPath path;
    };
    std::vector<Want> wants;
    bool cancelled = false;
    ForEachTrack([&](AudioDriverSlot& s, AudioChannelState& c) {
        if (c.recording <= 0 || cancelled) return;
        // The right channel of a pair is made with its left, on the left's path: it has none of its own.
        const RecordLayout layout = LayoutOf(c);
        const int owner = layout == RecordLayout::kWithPartner || layout == RecordLayout::kSplitRight
                              ? c.index ^ 1
                              : c.index;
        RecordPath p;
        if (!RecordPathFor(s.family, owner, &p)) {
            if (pre || !RecordFileChoose(s.family, owner, true, true) ||
                !RecordPathFor(s.family, owner, &p)) {
                if (!pre) cancelled = true;
                return;
            }
        }
        wants.push_back({&s, &c, p});
    });
    if (cancelled) return 0;
    // The drive table: files to make per folder; the files already made there are made again so
    // that every file of the drive gets its share.
    std::map<std::string, RecordDriveNeed> drives;
    for (const Want& w : wants) {
        // Keyed by drive rather than folder, so tracks recording into different folders of one
        // drive count against the same free space.
        RecordDriveNeed& d = drives[app::DriveNameOf(FolderOf(w.path))];
        d.folder = FolderOf(w.path);
        if (FileOf(w.slot->family, w.c->index) == nullptr) d.files += FilesOf(LayoutOf(*w.c));
    }
    for (auto& [drive, need] : drives) {
        // A drive with no new file to make keeps its present files, with the length they were made
        // with.
        if (need.files == 0) continue;
        for (auto it = g_rec.files.begin(); it != g_rec.files.end();) {
            if (app::DriveNameOf(it->file.spec.folder) == drive) {
                DropFile(*it);
                RecordPath p;
                if (it->file.split != 2 && RecordPathFor(it->family, it->channel, &p) && p.counter > 0) {
                    --p.counter;
                    StorePath(it->family, it->channel, p);
                }
                it = g_rec.files.erase(it);
                ++need.files;
            } else {
                ++it;
            }
        }
    }
    std::vector<RecordDriveNeed> needs;
    for (auto& [drive, need] : drives)
        if (need.files > 0) needs.push_back(need);
    // Nothing is missing, so files made ahead are used as they are and length_limit keeps its
    // earlier value.
    if (needs.empty()) return int(g_rec.files.size());
    const int64_t free = RecordDrivesCheck(needs);
    if (free <= 0) return 0;
    // Bytes per frame of the largest file format, as one length limit holds for all files. 16-bit
    // mono needs 2 and 24-bit interleaved stereo 3 * 2 = 6, so 600,000,000 free bytes allow
    // 100,000,000 frames. The quotient is clipped before it is narrowed to 32 bits.
    int divisor = 2;
    for (const Want& w : wants)
        divisor = std::max(divisor,
                           Bits(w.slot->family) / 8 * (LayoutOf(*w.c) == RecordLayout::kInterleaved ? 2 : 1));
    const int32_t rate = AudioDrivers().sample_rate;
    g_rec.length_limit =
        RecordLengthLimit(int32_t(std::min<int64_t>(free / divisor, INT32_MAX)),
                          P()[kRecordOptions] & kMaxRecordTime, platform::le16(P() + kRecordMinutes), rate);
    const uint32_t kept = AudioEnginePause();
    int32_t error = 0;
    for (const Want& w : wants) {
        if (FileOf(w.slot->family, w.c->index) != nullptr) continue;
        const RecordLayout layout = LayoutOf(*w.c);
        // The right channel of a pair is made with its left.
        if (layout == RecordLayout::kWithPartner || layout == RecordLayout::kSplitRight) continue;
        // Read again: files made before this one moved the counter on.
        RecordPath path;
        if (!RecordPathFor(w.slot->family, w.c->index, &path)) continue;
        std::string base = path.name;
        int counter = path.counter;
        std::string object;
        int object_counter = 0;
        // The object's name and number replace those of the path when the option is on and the
        // hook has an answer; the folder is still the path's.
        if ((P()[kRecordOptions] & kUseObjectName) && g_hooks.object_name &&
            g_hooks.object_name(w.slot->family, w.c->index, &object, &object_counter)) {
            base = object;
            counter = object_counter;
        }
        FileNameSanitize(base, 0);
        ChannelRecordFile f;
        f.family = w.slot->family;
        f.channel = w.c->index;
        const int channels = layout == RecordLayout::kInterleaved ? 2 : 1;
        const int split = layout == RecordLayout::kSplitLeft ? 1 : 0;
        error = RecordFileCreate(FolderOf(path), base, &counter, g_rec.length_limit, channels, Bits(f.family),
                                 split, rate, &f.file);
        if (error != 0) break;
        if (layout == RecordLayout::kSplitLeft) {
            // Both files of the pair carry one number: a right file whose name exists moves both on.
            ChannelRecordFile right;
            right.family = f.family;
            right.channel = w.c->index ^ 1;
            // Suppose the left file got number 5 and the right name 5 is taken, so the right file
            // comes back as 6. Both are deleted and the left is made again from 6 on; if that
            // gives 7, the right is tried at 7. The loop ends when both carry the same number or a
            // create fails.
            for (int tries = 0; tries < kRecordCounterLast; ++tries) {
                int right_counter = counter;
                error = RecordFileCreate(FolderOf(path), base, &right_counter, g_rec.length_limit, 1,
                                         Bits(f.family), 2, rate, &right.file);
                if (error != 0 || right_counter == counter) break;
                app::FileDeleteSpec(right.file.spec);
                app::FileDeleteSpec(f.file.spec);
                counter = right_counter;
                error = RecordFileCreate(FolderOf(path), base, &counter, g_rec.length_limit, 1,
                                         Bits(f.family), 1, rate, &f.file);
                if (error != 0) break;
            }
            if (error != 0) {
                // The left file is not in g_rec.files yet, so the cleanup after the loop would not
                // find it.
                app::FileDeleteSpec(f.file.spec);
                break;
            }
            right.stream = AudioSlotOpenStreamFile(w.slot, right.file.spec, right.file.header_bytes, 1);
            g_rec.files.push_back(right);
        }
        f.stream = AudioSlotOpenStreamFile(w.slot, f.file.spec, f.file.header_bytes, channels);
        g_rec.files.push_back(f);
        RecordPath stored = path;
        // Stored at once, because the next track may read the same path in this very loop. The
        // number stops at kRecordCounterLast instead of running over.
        stored.counter = uint16_t(std::min(counter + 1, kRecordCounterLast));
        StorePath(f.family, f.channel, stored);
    }
    if (error != 0) {
        // One failed file gives up all of them, including those made by earlier calls. The error
        // is reported after the files are closed.
        RecordFilesClose(false, "");
        app::ReportFileError(error);
        AudioEngineResume(kept);
        return 0;
    }
    AudioEngineResume(kept);
    return int(g_rec.files.size());
}

// Sets the drivers up to record the samples from first up to end and returns how many files take
// part. The state is cleared first, so every early return leaves nothing recording. record_state
// becomes 1 only at the end, once the takes and families are known.
int AudioRecordPrepare(int32_t first, int32_t end) {
    g_rec.record_state = 0;
    g_rec.record_families = 0;
    g_rec.record_family = 65535;
    g_rec.takes.clear();
    if (AudioRecordFilesCreate(false) < 1) return 0;
    // An open range arrives with end = INT32_MAX and is cut to the room in the files: first 0 with
    // a limit of 10,000,000 gives end 10,000,000. Counting end anew from first keeps it within 32
    // bits.
    int32_t length = std::min(end - first, g_rec.length_limit);
    if (length <= 0) return 0;
    end = first + length;
    int prepared = 0;
    for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next) {
        // Looks for a recordable channel first, so that a driver with none is not put into
        // standby. From there on each failure has to take the standby back.
        bool any = false;
        for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next) {
            ChannelRecordFile* f = FileOf(s->family, c->index);
            any =
                any || (c->recording > 0 && f != nullptr && c->input >= 0 && (c->flags & kChannelCanRecord));
        }
        if (!any) continue;
        AudioDriversSetStandby(s->family, true);
        if (AudioDriversSetStandbyRange(s->family, first, end) < 0) {
            AudioDriversSetStandby(s->family, false);
            continue;
        }
        int here = 0;
        for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next) {
            ChannelRecordFile* f = FileOf(s->family, c->index);
            if (c->recording <= 0 || f == nullptr || f->stream == nullptr || c->input < 0 ||
                !(c->flags & kChannelCanRecord))
                continue;
            // A call with true has to be matched by one with false, either here when the input
            // refuses the segment or in AudioRecordFinish.
            if (AudioDriverRecordFileCall(s->family, f->stream, true) != 0) continue;
            auto* file = dynamic_cast<EngineAudioFile*>(f->stream);
            PlaySegment target{nullptr, first, std::min(length, f->file.frames), file, 0};
            if (s->driver->ChannelInfo(kKindInput, c->input, &target) != 0) {
                AudioDriverRecordFileCall(s->family, f->stream, false);
                continue;
            }
            // Marks the streams AudioRecordFinish has to end; files that were made but not started
            // lack it.
            f->recording = true;
            c->standby_word = length;
            g_rec.takes_changed |= s->family_bit;
            RecordTake t;
            t.channel = c->index;
            t.family = s->family;
            t.file = f->file;
            g_rec.takes.push_back(t);
            ++here;
        }
        if (here == 0) {
            AudioDriversSetStandby(s->family, false);
            continue;
        }
        g_rec.record_families |= s->family_bit;
        // The first family that records becomes the clock: stops, passes and punches are measured
        // by its position. 65535 stands for none.
        if (g_rec.record_family == 65535) g_rec.record_family = s->family;
        prepared += here;
    }
    if (prepared > 0) {
        g_rec.record_state = 1;
        g_rec.record_end_sample = end;
        g_rec.first_sample = first;
    }
    return prepared;
}

// Ends a recording or, with keep, just cuts its takes while the streams run on in record_state -1.
// offset and length say which frames of the files count; length 0 leaves the takes as they are.
// Returns the number of takes left.
int AudioRecordFinish(bool discard, int32_t, int32_t offset, int32_t length, bool keep) {
    if (!discard && length > 0)
        for (RecordTake& t : g_rec.takes) {
            const int32_t max = t.file.frames;
            // Keeps the take inside its file: with 480,000 frames, offset 48,000 and length
            // 500,000, it starts at 48,000 and gets 432,000.
            t.start = std::min(offset, max);
            t.length = std::max(0, std::min(length, max - t.start));
        }
    int made = 0;
    if (!keep) {
        for (AudioDriverSlot* s = AudioDrivers().chain; s != nullptr; s = s->next) {
            if (!(g_rec.record_families & s->family_bit)) continue;
            for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next) {
                ChannelRecordFile* f = FileOf(s->family, c->index);
                if (f == nullptr || !f->recording) continue;
                c->standby_word = 0;
                // The writer writes what it holds before the stream ends.
                s->driver->ChannelInfo(kKindInput, c->input, nullptr);
                AudioDriverRecordFileCall(s->family, f->stream, false);
                f->recording = false;
            }
            AudioDriversSetStandby(s->family, false);
        }
        std::vector<RecordTake> kept_takes;
        for (RecordTake& t : g_rec.takes) {
            // Looked up anew for each take, because the erase at the end of the loop shifts the
            // entries behind it.
            ChannelRecordFile* f = FileOf(t.family, t.channel);
            if (f == nullptr) continue;
            // A file whose earlier cycle passes are placed keeps them, whatever the last pass left.
            uint8_t* placed = t.file_id >= 0 ? files::AudioFileById(t.file_id) : nullptr;
            // Only a file without a pool entry may be deleted. Once passes are placed, their
            // regions point into it, so even a discard just trims it.
            if (!placed && (discard || t.length <= 0)) {
                DropFile(*f);
            } else {
                if (AudioDriverSlot* slot = AudioDriverSlotByFamily(t.family); slot && f->stream)
                    AudioSlotCloseStreamFile(slot, f->file.spec, 0);
                f->stream = nullptr;
                // Counted from the start of the file, so the offset is included: start 48,000 and
                // length 96,000 keep 144,000 frames. A placed region that ends at 200,000 raises
                // that to 200,000.
                int32_t frames = discard ? 0 : t.start + t.length;
                if (placed)
                    for (int32_t r = 0; r < files::AudioEntryRegionCount(placed); ++r) {
                        const uint8_t* region = files::RegionAt(placed, r);
                        frames = std::max(frames, int32_t(platform::le32(region + files::arg::kStart) +
                                                          platform::le32(region + files::arg::kLength)));
                    }
                RecordFileTrim(f->file, frames);
                t.file.frames = frames;
                if (placed) {
                    // The pool entry and its online partner have to show the trimmed length, or
                    // they would name frames the file no longer holds.
                    platform::put_le32(placed + files::afe::kFrames, uint32_t(frames));
                    if (uint8_t* partner = files::AudioFileOnlinePartner(placed))
                        platform::put_le32(partner + files::afe::kFrames, uint32_t(frames));
                }
                if (discard) t.length = 0;
                kept_takes.push_back(t);
            }
            // The finished file leaves the list before new ones are made; otherwise
            // AudioRecordFilesCreate would take it for the channel's file and make none.
            g_rec.files.erase(g_rec.files.begin() + (f - g_rec.files.data()));
        }
        g_rec.takes = kept_takes;
        made = int(kept_takes.size());
        g_rec.record_families = 0;
        g_rec.record_state = 0;
        g_rec.record_family = 65535;
        if (made == 0 && g_hooks.post_message) g_hooks.post_message(515);
        // Makes the files for the next recording straight away if they are to be made ahead.
        if (!discard) AudioRecordFilesCreate(true);
    } else {
        g_rec.record_state = -1;
        made = int(g_rec.takes.size());
        // A punch that kept something counts a pass: the standby's end keeps its files.
        if (Punch().state != 0 && !discard && length > 0) ++Punch().state;
    }
    // With keep the hook is not called, because the streams still run; AudioRecordStop's caller
    // places those takes.
    if (made > 0 && !keep && g_hooks.takes_done) g_hooks.takes_done(g_rec.takes);
    return made;
}

// Looks whether the files made ahead still exist on disk. Each missing one is named, and a single
// one is enough to close and delete the rest too.
void AudioStandbyFilesCheck() {
    bool missing = false;
    for (const ChannelRecordFile& f : g_rec.files) {
        if (::access(f.file.spec.path().c_str(), F_OK) == 0) continue;
        app::ShowAlertFormatted(1, kAlertStandbyMissing, {f.file.spec.name.c_str()});
        missing = true;
    }
    RecordPath g = RecordPathGlobal();
    // The flag is cleared directly in the bytes, which leaves the preferences unmarked as changed.
    if (g.flags & kPathChanged) {
        g.flags &= uint8_t(~kPathChanged);
        RecordPathWrite(g, P() + kRecordPathGlobalOffset);
    }
    if (!missing) return;
    app::ShowAlert(1, kAlertStandbyDeleted);
    RecordFilesCloseAll();
}

int RecordFilesRecreate() {
    Cursor(true);
    const int n = AudioRecordFilesCreate(true);
    Cursor(false);
    return n;
}

void RecordFilesCloseAll() {
    RecordFilesClose(false, "");
}

// param picks a question or the action: 0x200 asks whether the option is on, 0x100 whether it may
// be switched now, neither bit switches it. While record_state is not 0, a punch standby included,
// switching is refused with 0.
int ToggleAutoInputMonitoring(int param) {
    const bool recording = g_rec.record_state != 0;
    if (param & 0x200) return (P()[kAutoMonitoring] & 0x01) ? 1 : 0;
    if (param & 0x100) return recording ? 0 : 1;
    if (recording) return 0;
    P()[kAutoMonitoring] ^= 0x01;
    if (g_hooks.post_message) g_hooks.post_message(kMessageAutoMonitoring);
    return 1;
}

int TogglePunchOnTheFly(int param) {
    const bool recording = g_rec.record_state != 0;
    // The same param bits as in ToggleAutoInputMonitoring; here the switch also marks the
    // preferences as changed.
    if (param & 0x200) return (P()[kRecordOptions] & kPunchOnTheFly) ? 1 : 0;
    if (param & 0x100) return recording ? 0 : 1;
    if (recording) return 0;
    P()[kRecordOptions] ^= kPunchOnTheFly;
    app::MarkPreferencesChanged();
    return 1;
}

int AudioTrackArmState(int family, int channel) {
    const AudioChannelState* c = AudioDriverChannelStateOfFamily(family, kTypeTrack, channel);
    return c ? int(c->recording) : 0;
}

int AudioTrackArmToggle(int family, int channel) {
    const AudioChannelState* c = AudioDriverChannelStateOfFamily(family, kTypeTrack, channel);
    if (c == nullptr) return 0;
    // A stereo track arms and disarms both of its channels.
    const int partner = (c->flags & kChannelPaired) ? channel ^ 1 : -1;
    // The state of the given channel decides for both halves. A half that is already in the wanted
    // state is passed over by AudioTrackArm and not counted.
    return AudioTrackArm(family, channel, partner, AudioTrackArmState(family, channel) <= 0, false);
}

// ---- record passes

RecordPasses& RecordPassesOf() {
    return g_passes;
}

namespace {

// An unset hook answers with the zero value of its type: false, or position 0. Where 0 would be a
// wrong default, as for the punch-out, the caller tests the hook itself.
template <class F, class... A> auto LinkAsk(F f, A... a) -> decltype(f(a...)) {
    return f ? f(a...) : decltype(f(a...))();
}

// The audio plays its cycle 40 ticks ahead of the song's locators (as the play segments loop).
int32_t CycleSamples(int32_t from, int32_t to) {
    return SongSamplesBetween(from - kJumpSnap, to - kJumpSnap);
}

// What a pass that starts at song position `start`, `offset` frames into the files, with `frames`
// recorded from there, keeps of the autopunch range inside the cycle: its launch position, its
// first frame and its length (0 when the pass ended before the punch-in).
struct PassPiece {
    int32_t position = 0, offset = 0, length = 0;
};
// Suppose offset is 1,000 and frames 96,000, the punch-in lies 24,000 samples after start and the
// punch-out 48,000 after that. The offset becomes 25,000 and the length 72,000, then 48,000. A
// pass of 20,000 frames would give -4,000, which is raised to 0.
PassPiece PassWindow(int32_t start, int32_t offset, int32_t frames) {
    PassPiece p{start, offset, frames};
    const int32_t in = g_passes.pass_punch_in, out = g_passes.pass_punch_out;
    if (in > start) {
        const int32_t lead = CycleSamples(start, in);
        p.position = in;
        p.offset += lead;
        p.length -= lead;
    }
    if (out < kNoRecordStop) p.length = std::min(p.length, CycleSamples(p.position, out));
    p.length = std::max(0, p.length);
    return p;
}

} // namespace

// Turns the song's cycle and autopunch settings into a sample range and prepares it. base is the
// song position of driver sample base_sample, and position the earliest place to record from.
// Returns 0 when nothing lies in the range. With rearm only the range and pass state are renewed
// and the result is 1, without touching the files.
int AudioRecordRange(int32_t base, int32_t position, int32_t base_sample, bool rearm) {
    const TransportLinkHooks& link = TransportLinkHooksOf();
    TransportLinkState& state = TransportLink();
    const bool cycle = LinkAsk(link.cycle_on), replace = LinkAsk(link.replace_cycle);
    state.cycle_record = cycle && !replace;
    const int32_t rate = AudioDrivers().sample_rate;
    // How many samples the drivers run past the end before AudioRecordPassCheck stops: at 48,000
    // Hz that is 480,000 when replacing and 480 otherwise.
    g_passes.record_tail = replace ? rate * 10 : rate / 100;
    const int32_t in = link.autopunch_in ? link.autopunch_in() : 0;
    // Without a hook the end has to be open; the 0 that LinkAsk gives would leave no range at all.
    const int32_t out = link.autopunch_out ? link.autopunch_out() : kNoRecordStop;
    const int32_t left = LinkAsk(link.left_locator), right = LinkAsk(link.right_locator);
    int32_t limit = out;
    // Cycle passes record on through the cycle jumps (each pass a region of the same files); a
    // replacing cycle records one pass up to the right locator.
    if (cycle && !state.cycle_record && !LinkAsk(link.synchronised) && state.pass_count == 0 && right > 0) {
        limit = std::min(out, right);
        // When the punch-out lies before the right locator, the tail is stretched so that the song
        // plays on to the locator before the stop.
        g_passes.record_tail = std::max(limit < right ? SongSamplesBetween(limit, right) : 0, rate / 100);
    }
    g_passes.pass_punch_in = 0;
    g_passes.pass_punch_out = kNoRecordStop;
    int32_t start = std::max(position, in);
    // Cycle passes with an autopunch range that overlaps the cycle: the files run on through every
    // pass and each pass keeps its punch-in to punch-out.
    if (state.cycle_record && right > left && std::max(in, left) < std::min(out, right) && position < right) {
        // With the cycle at 1,000 to 5,000 and the punch at 2,000 to 3,000, the files stay
        // open-ended and both punch positions go into the pass window. Stopping the files at 3,000
        // would leave nothing for the later passes.
        limit = kNoRecordStop;
        if (in > left) g_passes.pass_punch_in = in;
        if (out < right) g_passes.pass_punch_out = out;
        // Started past the punch-out, the first pass keeps nothing: the files start at once.
        if (position >= std::min(out, right)) start = position;
    }
    if (start >= limit) return 0;
    // An open end becomes INT32_MAX, which AudioRecordPrepare cuts down to the room in the files.
    const int32_t end_sample =
        limit >= kNoRecordStop ? INT32_MAX : SongSamplesBetween(base, limit) + base_sample;
    int32_t first = base_sample;
    if (start > base) {
        first = SongSamplesBetween(base, start) + base_sample;
        if (first >= end_sample) return 0;
    }
    g_passes.passes = 0;
    // INT32_MAX means that no pass end is due. In a cycle recording the first pass ends where the
    // song reaches the right locator, and AudioRecordPassCheck moves this on from pass to pass.
    g_passes.pass_end_sample = INT32_MAX;
    if (state.cycle_record && right > start && right <= limit)
        g_passes.pass_end_sample = first + CycleSamples(start, right);
    if (rearm) {
        g_passes.base_position = base;
        g_passes.start_position = start;
        g_passes.start_offset = 0;
        return 1;
    }
    Cursor(true);
    const int prepared = AudioRecordPrepare(first, end_sample);
    Cursor(false);
    g_passes.base_position = base;
    if (prepared > 0) {
        g_passes.start_position = start;
        // The files begin at the range's first sample.
        g_passes.start_offset = 0;
    }
    return prepared;
}

namespace {

// The record button in a punch-on-the-fly standby: the files record already, so only the
// punch-in is noted (the drivers' sample and the song position there). With the cycle on each
// pass from there becomes a take, as in a cycle recording.
int PunchIn() {
    const TransportLinkHooks& link = TransportLinkHooksOf();
    const int32_t d = AudioFamilyPosition(g_rec.record_family);
    // The standby files are full at this point, so there is nothing left to punch into.
    if (d >= g_rec.record_end_sample) return 0;
    PunchState& punch = Punch();
    punch.punch_in_sample = std::max(d, g_rec.first_sample);
    const int32_t p = SongPositionNow();
    g_passes.start_position = p;
    // The files began with the standby, so the take starts inside them: first_sample 0 and a punch
    // at 144,000 give an offset of 144,000.
    g_passes.start_offset = punch.punch_in_sample - g_rec.first_sample;
    g_passes.stop_sample = 0;
    g_passes.stop_position = kTempoMapEnd;
    g_passes.passes = 0;
    g_passes.pass_punch_in = 0;
    g_passes.pass_punch_out = kNoRecordStop;
    g_passes.pass_end_sample = INT32_MAX;
    TransportLinkState& state = TransportLink();
    const int32_t left = LinkAsk(link.left_locator), right = LinkAsk(link.right_locator);
    state.cycle_record = LinkAsk(link.cycle_on) && !LinkAsk(link.replace_cycle) && right > left && p < right;
    state.pass_count = 0;
    if (state.cycle_record) {
        // The passes' ends on the drivers' samples, counted from where the play started.
        const int32_t located = AudioTransportStateOf().start_position;
        int64_t end = located > 0 && located < right
                          ? CycleSamples(located, right)
                          : int64_t(punch.punch_in_sample) + CycleSamples(p, right);
        const int32_t pass = std::max(1, CycleSamples(left, right));
        // Finds the first cycle end after the punch. With an end at 96,000, a pass length of
        // 192,000 and a punch at 300,000 it goes 96,000, 288,000, 480,000. The pass length is at
        // least 1, or the loop would not end on an empty cycle.
        while (end <= punch.punch_in_sample)
            end += pass;
        g_passes.pass_end_sample = int32_t(std::min<int64_t>(end, INT32_MAX));
    }
    g_rec.takes_changed = 0;
    g_rec.record_state = 1;
    return 1;
}

} // namespace

// Starts a recording at position, but not before the present song position. If a punch standby is
// already writing while the song plays, only the punch-in is noted. Otherwise the drivers are
// stopped, the pass state is cleared and the range is prepared, before a playing song is located
// and started again.
int AudioRecordStart(int32_t position, bool) {
    if (Punch().state != 0 && g_rec.record_state < 0 && LinkAsk(TransportLinkHooksOf().song_playing))
        return PunchIn();
    if (AudioArmedCount() == 0) {
        app::ShowAlert(1, kAlertNothingArmed);
        return 0;
    }
    AudioDriversPauseStreaming();
    AudioDriversStop();
    g_passes.start_position = 0;
    g_passes.stop_sample = 0;
    g_passes.start_offset = 0;
    g_passes.stop_position = kTempoMapEnd;
    g_rec.takes_changed = 0;
    TransportLink().pass_count = 0;
    const int32_t p = SongPositionNow();
    const int result = AudioRecordRange(p, std::max(position, p), 0, false);
    // The drivers count from the located start: their sample 0 is song position p.
    if (result > 0) {
        AudioDriversSetPositionBase(0);
        const TransportLinkHooks& link = TransportLinkHooksOf();
        if (link.song_playing && link.song_playing() && AudioPrerollStart() == 0) AudioLocate(p, kLocatePlay);
    }
    return result;
}

// A negative mode closes one cycle pass and leaves the streams running; other modes end the
// recording, mode 2 no later than the right locator. The place position is set along the way for
// RecordTakesPlaceMode. Returns the number of takes, 0 when nothing records.
int AudioRecordStop(int mode) {
    if (g_rec.record_state == 0) return 0;
    const TransportLinkHooks& link = TransportLinkHooksOf();
    const int32_t right = LinkAsk(link.right_locator);
    // A stop sample noted earlier goes before the drivers' present position; 0 means none was
    // noted.
    int32_t d = g_passes.stop_sample;
    if (d == 0) d = AudioFamilyPosition(g_rec.record_family);
    const int32_t first = g_rec.first_sample;
    const int32_t used = std::max(0, std::min(d, g_rec.record_end_sample) - first);
    int32_t offset = g_passes.start_offset;
    // Frames of the present pass only: with 500,000 frames used and a pass that began at 480,000,
    // the length is 20,000.
    int32_t length = used - offset;
    int32_t stop = SongPositionNow();
    if (mode < 0) {
        // A cycle pass ends at the cycle end, however far the drivers ran on meanwhile.
        length = std::min(g_passes.pass_end_sample, g_rec.record_end_sample) - first - offset;
        const PassPiece piece = PassWindow(g_passes.start_position, offset, length);
        stop = right;
        g_passes.stop_position = stop;
        g_passes.place_position = piece.position;
        // The takes are cut here and not in AudioRecordFinish, which would end the streams or
        // change record_state while the cycle runs on.
        for (RecordTake& t : g_rec.takes) {
            const int32_t max = t.file.frames;
            t.start = std::min(piece.offset, max);
            t.length = std::max(0, std::min(piece.length, max - t.start));
        }
        return int(g_rec.takes.size());
    }
    g_passes.stop_sample = d;
    if (mode == 2 && right > g_passes.start_position) {
        stop = right;
        length = std::min(length, CycleSamples(g_passes.start_position, right));
    }
    g_passes.stop_position = stop;
    TransportLink().pass_count = 0;
    // After cycle passes, a last pass shorter than a bar from the cycle start (or one recorded
    // with the cycle switched off) is dropped: the passes before it stand. With a punch range in
    // the cycle, a last pass is kept only when it reached the punch-out.
    const bool windowed = g_passes.pass_punch_in != 0 || g_passes.pass_punch_out != kNoRecordStop;
    const PassPiece piece = PassWindow(g_passes.start_position, offset, length);
    g_passes.place_position = piece.position;
    g_passes.pass_dropped = false;
    // The drop applies only after earlier passes; a short recording without any is kept, as it is
    // all there is.
    if (g_passes.passes > 0) {
        const int32_t left = LinkAsk(link.left_locator);
        const bool whole =
            g_passes.pass_punch_out == kNoRecordStop ||
            piece.length >= CycleSamples(piece.position, std::min(g_passes.pass_punch_out, right));
        if (!LinkAsk(link.cycle_on) ||
            (windowed ? !whole || piece.length <= 0
                      : length < SongSamplesBetween(left, left + kShortestLastPass))) {
            g_passes.pass_dropped = true;
            // AudioRecordFinish still runs with length 0. It ends the streams and trims the files
            // to what the placed passes use.
            length = 0;
        }
    }
    // A punch-on-the-fly standby records on for the next punch: its drivers keep running.
    const bool standby = Punch().state != 0;
    if (!standby) AudioDriversStop();
    if (windowed && length > 0) {
        offset = piece.offset;
        length = piece.length;
    }
    if (standby) {
        // Past any sample until the next PunchIn sets it. stop_sample is cleared as well, so the
        // next stop reads the drivers' position again.
        Punch().punch_in_sample = 0x7fffffff;
        g_passes.stop_sample = 0;
    }
    return AudioRecordFinish(false, std::max(0, d - first), offset, std::max(0, length), standby);
}

// Stops a pass (mode below 0) or the whole recording and places its takes in the song. Only a real
// stop clears the pass state and switches the song's recording off.
void RecordTakesPlaceMode(int mode) {
    g_passes.stop_position = kTempoMapEnd;
    const TransportLinkHooks& link = TransportLinkHooksOf();
    const bool pass = mode < 0;
    // A pass of a song that no longer records places nothing; a stop always ends the streams.
    if (pass && link.song_recording && !link.song_recording()) {
        g_passes.start_position = 0;
        return;
    }
    // takes_done would place the last takes of a stop a second time.
    auto done = g_hooks.takes_done;
    g_hooks.takes_done = nullptr;
    // Stands in case AudioRecordStop returns before it sets a position of its own.
    g_passes.place_position = g_passes.start_position;
    const int n = AudioRecordStop(mode);
    g_hooks.takes_done = done;
    const int32_t start = g_passes.place_position;
    if (n > 0) {
        bool place = true;
        // The last take of a cycle recording is placed as a pass too, like those before it.
        const bool as_pass = pass || g_passes.passes > 0;
        if (!pass && g_passes.pass_dropped) {
            place = false;
            if (g_hooks.post_message) g_hooks.post_message(kMessageCycleTakeDropped);
        }
        if (place) {
            RecordTakesPlace(g_rec.takes, start, as_pass);
            if (pass) ++g_passes.passes;
        }
    }
    if (!pass) {
        g_passes.start_position = 0;
        g_passes.passes = 0;
        if (link.set_song_recording) link.set_song_recording(false);
    }
}

// Called from the idle. Returns the samples left to the end of the range, a negative number inside
// the tail, and 0 when nothing records or the recording was just ended.
int32_t AudioRecordPassCheck() {
    if (g_rec.record_state <= 0) return 0;
    const int32_t d = AudioFamilyPosition(g_rec.record_family);
    TransportLinkState& state = TransportLink();
    // An idle that came late closes every pass the drivers ran through meanwhile.
    for (int guard = 0; guard < kPassesPerCheck && g_rec.record_state > 0 && state.cycle_record &&
                        d >= g_passes.pass_end_sample && g_passes.pass_end_sample < g_rec.record_end_sample;
         ++guard) {
        // The locators are read for each pass, so one moved during the recording shapes the passes
        // that follow.
        const TransportLinkHooks& link = TransportLinkHooksOf();
        const int32_t left = LinkAsk(link.left_locator), right = LinkAsk(link.right_locator);
        RecordTakesPlaceMode(-1);
        // The next pass starts in the files where this one ended.
        g_passes.start_offset = g_passes.pass_end_sample - g_rec.first_sample;
        g_passes.start_position = left;
        g_passes.stop_sample = 0;
        g_passes.pass_end_sample += std::max(1, CycleSamples(left, right));
        state.pass_count = state.cycle_record + 1;
    }
    // With an end at 480,000 and a tail of 480, the recording goes on until the drivers reach
    // 480,480.
    if (g_rec.record_end_sample > d - g_passes.record_tail) return g_rec.record_end_sample - d;
    // Past the range and its tail: the transport ends the recording (and its takes).
    if (TransportLinkHooksOf().stop_recording)
        TransportLinkHooksOf().stop_recording();
    else
        RecordTakesPlaceMode(0);
    return 0;
}

// Fills the hook tables of the transport, the transport link and the idle. Until it has run, none
// of them reaches the recording code through these hooks.
void AudioRecordingInstall() {
    SongTransportState& t = SongTransport();
    t.record_start = [](int, int32_t position) { return AudioRecordStart(position, true); };
    t.record_stop = [](int32_t) { RecordTakesPlaceMode(0); };
    // With punch on the fly every play records the armed tracks from its start in the background.
    t.standby_start = [](int32_t position) {
        const TransportLinkHooks& link = TransportLinkHooksOf();
        // No standby starts over a recording or another standby, without an armed track, or with a
        // replacing cycle.
        if (!PunchOnTheFlyEnabled() || Recording().record_state != 0 || Punch().state != 0 ||
            AudioArmedCount() == 0 || LinkAsk(link.replace_cycle))
            return;
        AudioDriversSetPositionBase(0);
        PunchStandbyStart(0, position);
        // The standby itself makes no passes; PunchIn sets this again if the cycle is on.
        TransportLink().cycle_record = 0;
    };
    t.standby_end = [] { PunchStandbyEnd(); };
    // Takes that end elsewhere (a punch-on-the-fly standby) are placed as they come.
    RecordingHooksOf().takes_done = [](const std::vector<RecordTake>&) {
        RecordTakesPlace(Recording().takes, RecordPassesOf().start_position);
    };
    TransportLinkHooks& link = TransportLinkHooksOf();
    link.record_state = [] { return Recording().record_state; };
    link.any_armed = [] { return AudioArmedCount() > 0; };
    link.record_families = [] { return Recording().record_families; };
    link.punch_on_the_fly = PunchOnTheFlyEnabled;
    link.punch_state = [] { return int32_t(Punch().state); };
    link.punch_standby_start = [](int32_t position) { return int32_t(PunchStandbyStart(0, position)); };
    link.record_rearm = [](int32_t position) {
        // Counts afresh from position as driver sample 0. The running files are not prepared
        // again.
        return int32_t(AudioRecordRange(position, position, 0, true));
    };
    AudioIdleHooks& idle = AudioIdleHooksOf();
    idle.record_state = [] { return Recording().record_state; };
    idle.record_pass_check = AudioRecordPassCheck;
    idle.armed_count = AudioArmedCount;
    idle.standby_files_check = AudioStandbyFilesCheck;
}

} // namespace mizar::audio
