/*
 * Writes the output of an audio driver family to sound files while the song plays, under one
 * BounceRecord owned here from BounceOpen to BounceClose. BounceStart has the files made and
 * attached to the outputs, then starts the transport. After that the idle call polls the drivers'
 * position until the range is done, stops early or is cancelled. A successful and an abandoned run
 * both end in BounceFinish, which closes the streams first and then keeps or deletes the files.
 * The record's state steers this: 0 idle, 1 running, -1 failed or cancelled. The hooks tie it to
 * panel, transport and file selector, and a null hook is skipped or replaced by a default.
 */
#include "audio/engine/playback/bounce.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_driver.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/file_names.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/record_files.h"
#include "audio/engine/playback/record_path_dialog.h"
#include "audio/engine/prefs_check.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/dither.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

constexpr const char* kAlertNameTooLong = "[1][The filename is too long.][Ok]";
constexpr const char* kAlertTooLarge =
    "[1][A Wave file can not hold|more than 4 GB.|Bounce a shorter range.][Ok]";
[[maybe_unused]] constexpr const char* kAlertNoSpace =
    "[1][Not enough free disk space|for Bounce.|@ are needed.][Ok]";
// Bounds the walk through the buses, so that buses feeding each other in a ring cannot hang it.
constexpr int32_t kRouteSteps = 32;
constexpr int kSnapStartDown = 513, kSnapEndUp = 2049;
// The size fields of a Wave file are 32 bits wide, so this is the largest count they can express.
constexpr int64_t kWaveLimit = 0xFFFFFFFFll;
constexpr uint32_t kExtensionBytes = 8;
constexpr uint32_t kSlotChannelsActive = 0x80000000u;

BounceHooks g_hooks;
// Non-null from BounceOpen to BounceClose. A second open is refused meanwhile, so pointers handed
// to the panel hooks stay valid until the close.
std::unique_ptr<BounceRecord> g_record;

uint8_t* P() {
    return app::Preferences().bytes;
}

uint32_t TypeOf(const BounceRecord& r) {
    return r.file_format == 1 ? files::kTypeAiff : files::kTypeWave;
}

// Split and Interleaved both need a right channel and no surround format. When neither holds, a
// bounce without surround makes one mono file of the left channel.
bool Split(const BounceRecord& r) {
    return r.surround == 0 && r.right != nullptr && r.stereo_type == kBounceSplit;
}
bool Interleaved(const BounceRecord& r) {
    return r.surround == 0 && r.right != nullptr && r.stereo_type == kBounceInterleaved;
}

// With dithering the files are first written at 24 bits, and BounceFinish reduces them to a lower
// resolution. Size calculations must use this value and not `resolution`, or they would not fit
// the file being written.
int RecordBits(const BounceRecord& r) {
    return r.dithering > 0 ? 24 : r.resolution;
}

int SpeakerCount(uint32_t mask) {
    int n = 0;
    // Each round clears the lowest set bit: 51 (binary 110011) takes four rounds and gives 4.
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

uint32_t SpeakerMask(int format) {
    return g_hooks.speaker_mask ? g_hooks.speaker_mask(format) : SurroundFormatSpeakerMask(format);
}

int32_t SongEnd() {
    return g_hooks.song_end ? g_hooks.song_end() : kTempoMapEnd;
}

int OutputCount(const AudioDriverSlot* slot) {
    return slot ? slot->counts[kListOutput] : 0;
}

// Whether a track channel's signal reaches the output `first`: directly, or through a chain of
// buses followed for at most 32 steps.
bool RoutesTo(AudioDriverSlot* slot, const AudioChannelState* c, int first) {
    const int outputs = OutputCount(slot);
    int16_t code = c->output;
    for (int step = 0; step < kRouteSteps; ++step) {
        RoutingTarget t;
        t.output = code;
        int16_t second = -1;
        const int16_t to = AudioChannelRouteTarget(slot, &t, &second);
        // A negative target means the channel leads nowhere, so it cannot reach the output.
        if (to < 0) return false;
        // Targets count the outputs first and the buses after them: with 8 outputs, target 3 is an
        // output and target 10 is bus 2. A stereo route counts when either of its two sides hits
        // `first`.
        if (to < outputs) return to == first || second == first;
        const AudioChannelState* bus = AudioDriverChannelState(slot, kTypeBus, to - outputs);
        if (bus == nullptr) return false;
        code = bus->output;
    }
    return false;
}

void FreshFiles(BounceRecord& r) {
    for (BounceFile& f : r.files)
        f = BounceFile{};
}

// Side 0 gives the mono extension, 1 the left one and 2 the right one of a split pair.
std::string Extension(uint32_t type, int side) {
    const files::AudioFileType* t = files::AudioFileTypeRecord(type);
    return side == 0 ? t->mono : side == 1 ? t->left : t->right;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing name.
    return ::lstat(path.c_str(), &st) == 0;
}

// A file the user asked to replace is written under a name of its own in the same folder, and
// renamed over the old one only once the bounce succeeded.
app::FileSpec WorkingSpec(const app::FileSpec& final) {
    if (!Exists(final.path())) return final;
    app::FileSpec s = final;
    for (int n = 0; n < 1000; ++n) {
        // "Mix.wav" becomes ".Mix.wav.bounce0", then ".Mix.wav.bounce1" if that name is taken.
        // Staying in the same folder keeps the later rename on one volume.
        s.name = "." + final.name + ".bounce" + std::to_string(n);
        if (!Exists(s.path())) return s;
    }
    return final;
}

// Touches only files this bounce created and clears their mark, so a second call does nothing.
void DeleteFiles(BounceRecord& r) {
    for (BounceFile& f : r.files)
        if (f.made) {
            app::FileDeleteWithOverview(f.spec);
            f.made = false;
        }
}

// The free space in bytes, from the hook as clusters times bytes per cluster. A failing hook gives
// -1, which BounceFilesCreate takes as unknown and lets pass.
int64_t FreeBytes(const std::string& folder) {
    uint64_t clusters = 0, bytes = 0;
    if (RecordDiskHooksOf().disk_free) {
        if (!RecordDiskHooksOf().disk_free(folder, &clusters, &bytes)) return -1;
        return int64_t(clusters * bytes);
    }
    return RecordFolderFreeBytes(folder);
}

void StopStreams(BounceRecord& r, bool reopen) {
    (void)reopen;
    AudioDriver* d = r.slot ? r.slot->driver : nullptr;
    for (BounceFile& f : r.files) {
        // The output lets go of the file before its stream is stopped and closed, so that the
        // driver no longer feeds a stream that is going away.
        if (f.feeding && d) d->ChannelInfo(kKindOutput, int16_t(f.output), nullptr);
        f.feeding = false;
        if (f.stream) {
            AudioDriverRecordFileCall(r.family, f.stream, false);
            // The stream is closed under the working spec it was opened with, so this must run
            // before BounceFinish changes the spec to the final name.
            AudioSlotCloseStreamFile(r.slot, f.spec, 0);
            f.stream = nullptr;
        }
    }
}

} // namespace

BounceHooks& BounceHooksOf() {
    return g_hooks;
}

BounceRecord* BounceCurrent() {
    return g_record.get();
}

// Bit n of a mask stands for speaker n, and each set bit becomes one file. Format 3 gives 51, that
// is speakers 0, 1, 4 and 5. A format outside the table gives an empty mask.
uint32_t SurroundFormatSpeakerMask(int format) {
    static constexpr uint32_t kMasks[12] = {3, 131, 128, 51, 451, 323, 435, 307, 447, 319, 463, 335};
    return format >= 0 && format < 12 ? kMasks[format] : 0;
}

// The suffix that tells the files of a surround bounce apart: the label in the preferences, or a
// hyphen and the speaker's short name when that label is empty.
std::string BounceSpeakerLabel(int speaker) {
    if (speaker < 0 || speaker >= kSpeakerCount) return "";
    const char* ext =
        reinterpret_cast<const char*>(P() + prefs::kBounceExtensions + kExtensionBytes * uint32_t(speaker));
    size_t n = 0;
    // A label may fill all eight bytes without a closing zero, so the length is bounded here
    // instead of relying on strlen.
    while (n < kExtensionBytes && ext[n] != 0)
        ++n;
    return n ? std::string(ext, n) : std::string("-") + kSpeakerShortNames[speaker];
}

void BounceRangeSamples(BounceRecord& r) {
    // Samples count from bar 1, where the engine's sample 0 lies when the song plays from there.
    r.start_sample = std::max(0, SongSamplesBetween(kBar1Position, r.start_position));
    // The end is held at or after the start, so the length is never negative. A start of -500 and
    // an end of 1000 samples give start 0 and length 1000.
    r.length = std::max(r.start_sample, SongSamplesBetween(kBar1Position, r.end_position)) - r.start_sample;
}

// Proposes the range: the cycle's locators when the cycle is on and not empty, else the span from
// the first to the last region on the tracks that reach the bounced output.
void BounceDefaultRange(BounceRecord& r) {
    const bool cycle = g_hooks.cycle_on && g_hooks.cycle_on();
    if (cycle && g_hooks.left_locator && g_hooks.right_locator) {
        r.start_position = g_hooks.left_locator();
        r.end_position = g_hooks.right_locator();
        if (r.end_position > r.start_position) {
            BounceRangeChanged(r, r.start_position, r.end_position);
            return;
        }
    }
    // Starting the two ends crossed makes `first > last` the sign that no region was found.
    int64_t first = INT64_MAX, last = INT64_MIN;
    AudioDriverSlot* slot = r.slot;
    // With fewer than three outputs every track counts, without following its routing.
    const bool every = OutputCount(slot) < 3;
    SingleTempoMap scratch;
    const TempoMap map = CurrentTempoMap(&scratch);
    for (AudioChannelState* c = slot ? slot->lists[kListTrack] : nullptr; c != nullptr; c = c->next) {
        if (!every && !RoutesTo(slot, c, r.left ? r.left->index : -1)) continue;
        const ChannelPlayList* list = ChannelPlaylistOf(c);
        if (list == nullptr) continue;
        for (const ChannelPlayEntry& e : list->entries) {
            // An entry at or past this position closes the playlist, so the rest is not looked at.
            if (e.start >= kPlayListEnd) break;
            // The anchor is the offset of the entry's position inside its region, so the sound
            // begins that much earlier. A position at sample 48000 with anchor 1000 begins at
            // 47000, and with 5000 frames it ends at 52000.
            const int64_t s = int64_t(TempoMapSamplesBetween(kBar1Position, e.start, map)) - e.anchor;
            first = std::min(first, s);
            last = std::max(last, s + e.region_length);
        }
    }
    if (first > last) {
        // Equal positions give length 0, which BounceInfoDraw reports as nothing to bounce and
        // BounceStart refuses.
        r.start_position = r.end_position = kBar1Position;
    } else {
        // Converts samples from bar 1 back to a song position. Anything before bar 1 becomes bar
        // 1, and the count is limited before it is narrowed to 32 bits.
        auto position = [&](int64_t samples) {
            if (samples <= 0) return kBar1Position;
            return kBar1Position + TempoMapTicksForSamples(
                                       kBar1Position, int32_t(std::min<int64_t>(samples, INT32_MAX)), map);
        };
        r.start_position = position(first);
        r.end_position = position(last);
        // The start snaps down and the end up, so that rounding to the grid widens the range and
        // does not cut into a region.
        if (g_hooks.snap) {
            r.start_position = g_hooks.snap(r.start_position, kSnapStartDown);
            r.end_position = g_hooks.snap(r.end_position, kSnapEndUp);
        }
        // Snapping down may have moved the start before bar 1, where no samples are counted.
        r.start_position = std::max(r.start_position, kBar1Position);
    }
    BounceRangeChanged(r, r.start_position, r.end_position);
}

// Changes to the range go through here because the sample range and the proposed name both depend
// on it. The end is cut at the song's end.
void BounceRangeChanged(BounceRecord& r, int32_t start, int32_t end) {
    r.start_position = start;
    r.end_position = std::min(end, SongEnd());
    BounceRangeSamples(r);
    r.base_name = BounceBaseName(r);
    // BounceOpen sets the current record before it works out the range, so this hook is called
    // once before open_panel.
    if (g_hooks.redraw_panel && g_record.get() == &r) g_hooks.redraw_panel(&r);
}

int64_t BounceBytesNeeded(const BounceRecord& r) {
    int files = 1;
    if (r.surround != 0)
        files = SpeakerCount(SpeakerMask(r.surround));
    else if (Split(r))
        files = 2;
    const int channels = Interleaved(r) ? 2 : 1;
    const int64_t one = files::AudioFileTotalSize(TypeOf(r), r.length, uint32_t(AudioDrivers().sample_rate),
                                                  channels, RecordBits(r));
    const int64_t bytes = one * files;
    // One percent is added as a reserve: 10,000,000 bytes of files ask for 10,100,000.
    return bytes + bytes / 100;
}

std::string BounceBaseName(const BounceRecord& r) {
    std::string name = r.surround != 0 ? std::string("Surround") : r.output_name;
    // The start position joins the name unless it is bar 1, so bounces from different places get
    // different proposals. Sanitizing comes last and so covers the position text too.
    if (r.start_position != kBar1Position && g_hooks.position_digits)
        name += " (" + g_hooks.position_digits(r.start_position) + ")";
    FileNameSanitize(name, 0);
    return name;
}

// Each optional row adds 28 to the height. Family 0 with a stereo pair and none of the slot flags
// gives 158 + 28 + 28 = 214.
int BouncePanelHeight(const BounceRecord& r) {
    const bool resolution = r.family == 0 || (r.slot && (r.slot->slot_flags & kSlot24BitFiles));
    int h = resolution ? 158 : 130;
    if (r.slot && (r.slot->slot_flags & kSlotAiffFiles)) h += 28;
    if (r.right != nullptr && r.surround == 0) h += 28;
    if (r.slot && (r.slot->slot_flags & kSlotFlag57)) h += 28;
    return h + 28;
}

BounceInfo BounceInfoDraw(const BounceRecord& r) {
    BounceInfo info;
    if (r.length < 1) {
        info.text = " ---- Nothing to bounce on \"" + r.output_name + "\" ---- ";
    } else if (r.state == 1 && r.done > 0) {
        // Progress shows only once the drivers have moved. Until then a running bounce still shows
        // the space it requires.
        info.progress = std::clamp(double(r.done) / double(r.length), 0.0, 1.0);
    } else {
        info.text = "Requires " + DriveFreeText(BounceBytesNeeded(r)) + " of free disk space";
    }
    return info;
}

int BounceOpen(AudioChannelState* left, AudioChannelState* right, const std::string& output_name) {
    // Answers 0 without changing anything when a bounce is open already or there is no left
    // channel.
    if (g_record || left == nullptr) return 0;
    auto r = std::make_unique<BounceRecord>();
    r->left = left;
    r->right = right;
    r->slot = left->slot;
    r->family = r->slot ? r->slot->family : 0;
    r->output_name = output_name;
    r->title = "Bounce \"" + output_name + "\"";
    r->file_type = files::kTypeWave;
    const uint32_t flags = r->slot ? r->slot->slot_flags : 0;
    const uint8_t* p = P();
    // The preference bytes may hold any value, so each remembered setting is clamped or checked
    // against the choices this slot offers.
    r->file_format = (flags & kSlotAiffFiles) ? std::clamp<int>(p[kPrefBounceFileFormat], 0, 1) : 0;
    r->resolution = 16;
    if (flags & kSlot24BitFiles) {
        const int remembered = p[kPrefBounceResolution];
        if (remembered == 8 || remembered == 16 || remembered == 24 || remembered == 32)
            r->resolution = remembered;
    }
    if (right != nullptr) {
        const int remembered = p[kPrefBounceStereoType];
        r->stereo_type =
            remembered == kBounceSplit || remembered == kBounceInterleaved ? remembered : kBounceInterleaved;
    }
    if (flags & kSlotFlag57) r->surround = std::clamp<int>(p[kPrefBounceSurround], 0, 11);
    r->dithering = std::clamp<int>(p[kPrefBounceDithering], 0, 3);
    // The record moves to its owner before the range is worked out, because BounceRangeChanged
    // redraws only for the current record.
    g_record = std::move(r);
    BounceDefaultRange(*g_record);
    g_record->panel_height = BouncePanelHeight(*g_record);
    if (g_hooks.open_panel) g_hooks.open_panel(g_record.get());
    return 1;
}

// Asks for a name, makes every file and attaches them to the driver's outputs. Answers 0, or an
// error with the files it made deleted again; -128 means the file selector was cancelled or is not
// there.
int32_t BounceFilesCreate(BounceRecord& r) {
    FreshFiles(r);
    const uint32_t type = TypeOf(r);
    const int bits = RecordBits(r);
    const uint32_t rate = uint32_t(AudioDrivers().sample_rate);
    int count = 0;
    if (r.surround != 0) {
        const uint32_t mask = SpeakerMask(r.surround);
        const int8_t* table = reinterpret_cast<const int8_t*>(P() + prefs::kSurroundOutputTable);
        for (int s = 0; s < kSpeakerCount && count < kBounceFiles; ++s)
            if (mask & (1u << s)) {
                r.files[count].speaker = s;
                // A negative table entry means the speaker has no output. Its file is still
                // created, but the set-up below opens no stream for it.
                r.files[count].output = table[s] < 0 ? -1 : table[s] % 32;
                ++count;
            }
    } else if (Split(r)) {
        r.files[0].output = r.left->index;
        r.files[1].output = r.right->index;
        count = 2;
    } else {
        r.files[0].output = r.left->index;
        r.files[0].channels = Interleaved(r) ? 2 : 1;
        count = 1;
    }
    r.base_name = BounceBaseName(r);
    // The files of one bounce share length, bits and channel count, so checking the first covers
    // the rest. The limit holds per file, not for their sum.
    const int64_t one = files::AudioFileTotalSize(type, r.length, rate, r.files[0].channels, bits);
    if (type == files::kTypeWave && one > kWaveLimit) {
        app::ShowAlert(1, kAlertTooLarge);
        return -1;
    }
    // Only a name that is too long brings the selector back, with a shortened proposal. Every
    // other outcome returns or leaves the loop.
    for (;;) {
        app::FileSpec chosen;
        chosen.folder = "";
        chosen.name = r.base_name + Extension(type, 0);
        if (!g_hooks.choose_file || !g_hooks.choose_file(&chosen, type)) return -128;
        if (chosen.folder.empty()) chosen.folder = "./";
        if (chosen.folder.back() != '/') chosen.folder += '/';
        std::string base = chosen.name;
        const std::string mono = Extension(type, 0);
        // Drops the extension if the user left it, because each file gets its own below. Without
        // this a split bounce would carry the mono extension inside both names.
        if (base.size() > mono.size() && base.compare(base.size() - mono.size(), mono.size(), mono) == 0)
            base.erase(base.size() - mono.size());
        const int64_t needed = BounceBytesNeeded(r);
        const int64_t free = FreeBytes(chosen.folder);
        if (free >= 0 && free < needed) {
            app::ShowDiskFullAlert(chosen.folder, "for Bounce.");
            return app::kDiskFullErr;
        }
        bool too_long = false;
        for (int i = 0; i < count; ++i) {
            BounceFile& f = r.files[i];
            std::string ext = Split(r) ? Extension(type, i + 1) : mono;
            std::string name = base + (r.surround != 0 ? BounceSpeakerLabel(f.speaker) : "") + ext;
            // Checked on the complete name, because speaker label and extension count towards the
            // limit as well.
            if (int32_t(name.size()) > kBounceNameMax) too_long = true;
            f.final = app::FileSpec{0, chosen.folder, name};
        }
        if (too_long) {
            app::ShowAlert(1, kAlertNameTooLong);
            // Leaves room for what is added to the base name. With a limit of 31 and 4 added
            // characters, 27 of the base would stay. At least one character is kept.
            const size_t keep =
                std::max<size_t>(1, kBounceNameMax - (r.files[0].final.name.size() - base.size()));
            r.base_name = base.substr(0, std::min(base.size(), keep));
            continue;
        }
        int32_t error = 0;
        for (int i = 0; i < count && error == 0; ++i) {
            BounceFile& f = r.files[i];
            f.spec = WorkingSpec(f.final);
            app::FileRef ref = 0;
            error =
                app::FileCreateAudio(f.spec, ref, r.length, rate, type, true, bits, f.channels, &f.header);
            // The header size is kept in the BounceFile. The reference is closed because the slot
            // opens its own stream on the file below.
            if (error == 0) {
                f.made = true;
                app::FileClose(ref);
            }
        }
        // The files are made together or not at all: one failure removes those already created.
        if (error != 0) {
            DeleteFiles(r);
            if (error == app::kDiskFullErr)
                app::ShowDiskFullAlert(chosen.folder, "for Bounce.");
            else
                app::ReportFileError(error);
            return error;
        }
        break;
    }
    // Paused, not resumed: the transport's start begins the play from the start position.
    AudioEnginePause();
    // Driver positions must count from the start of the range, since BounceProgress compares them
    // directly with the length.
    AudioDriversSetPositionBase(0);
    if (r.slot && r.slot->driver) r.slot->driver->SetPositionBase(0);
    int32_t error = 0;
    if (r.family != 0 && r.slot && r.slot->driver) {
        // The bounce flag lets the slot open two-channel stream files for the time of the set-up.
        const uint32_t flags = r.slot->slot_flags;
        r.slot->slot_flags |= kSlotStereoFiles;
        for (int i = 0; i < count && error == 0; ++i) {
            BounceFile& f = r.files[i];
            if (f.output < 0) continue;
            f.stream = AudioSlotOpenStreamFile(r.slot, f.spec, f.header, f.channels);
            if (f.stream == nullptr) {
                error = -36;
                break;
            }
            error = AudioDriverRecordFileCall(r.family, f.stream, true);
            if (error != 0) break;
            auto* file = dynamic_cast<EngineAudioFile*>(f.stream);
            // The target spans the whole file from frame 0, so the output's signal lands there for
            // exactly the length of the range.
            PlaySegment target{nullptr, 0, r.length, file, 0};
            error = r.slot->driver->ChannelInfo(kKindOutput, int16_t(f.output), &target);
            f.feeding = error == 0;
        }
        if (error != 0) AudioDriverReportError(r.family, error);
        // Errors leave the loop by break and not by return, so the slot's flags are restored on
        // failure too.
        r.slot->slot_flags = flags;
    }
    if (error != 0) {
        StopStreams(r, false);
        DeleteFiles(r);
    }
    return error;
}

int BounceStart(BounceRecord& r, bool add) {
    if (r.state != 0 || r.length <= 0) return 0;
    // The song must stand still before cycle, files and position are changed.
    if (g_hooks.playing && g_hooks.playing() && g_hooks.stop) g_hooks.stop();
    r.saved_cycle = g_hooks.cycle_on && g_hooks.cycle_on();
    // With the cycle on, the play could jump back before it reaches the end of the range.
    // BounceFinish turns it on again.
    if (r.saved_cycle && g_hooks.set_cycle) g_hooks.set_cycle(false);
    // A surround bounce is never added to the audio pool.
    r.add = add && r.surround == 0;
    if (BounceFilesCreate(r) != 0) {
        // BounceFinish returns at once in state 0, so the failure state is set first. The call
        // then restores the cycle and resets the state, and another start is possible.
        r.state = -1;
        BounceFinish(r);
        return 0;
    }
    r.state = 1;
    r.done = 0;
    if (g_hooks.locate) g_hooks.locate(r.start_position);
    AudioDriversStop();
    // The family counts from the start position: sample 0 of the files.
    if (r.slot && r.slot->driver) r.slot->driver->SetPositionBase(0);
    // A song without playing channels would not start the family: mark it as playing.
    if (r.slot && r.slot->state_word == 0) r.slot->state_word = kSlotChannelsActive;
    if (g_hooks.start) g_hooks.start();
    AudioWaitTickRuns();
    return 1;
}

// Answers 1 while the bounce runs, 0 when it is complete and -1 when the drivers stopped too
// early. Drivers that stopped with the song at or past its end count as complete.
int BounceProgress(BounceRecord& r) {
    r.done = AudioFamilyPosition(r.family);
    if (r.done >= r.length) return 0;
    if (AudioDriversRunningMask() & (r.slot ? r.slot->family_bit : 0)) return 1;
    const int32_t position = g_hooks.song_position ? g_hooks.song_position() : 0;
    return position < SongEnd() ? -1 : 0;
}

// The common end of every bounce. The order matters: stop the play, close the streams, set the
// size, dither, rename, add to the pool.
void BounceFinish(BounceRecord& r) {
    if (r.state == 0) return;
    const bool ok = r.state == 1;
    // The song plays on past the range otherwise; a stop also ends a cancelled bounce's play.
    if (g_hooks.playing && g_hooks.playing() && g_hooks.stop) g_hooks.stop();
    // The drivers stay paused: a resume would play on from where the bounce ended.
    AudioEnginePause();
    StopStreams(r, ok);
    const uint32_t type = TypeOf(r);
    const uint32_t rate = uint32_t(AudioDrivers().sample_rate);
    for (BounceFile& f : r.files) {
        if (!f.made) continue;
        const int64_t total = files::AudioFileTotalSize(type, r.length, rate, f.channels, RecordBits(r));
        // Brings the file to the exact size of the range, since its length on disk may differ from
        // it. A failure here turns the bounce into a failed one.
        if (::truncate(f.spec.path().c_str(), total) != 0) r.state = -1;
    }
    bool success = ok && r.state == 1;
    // Works on the closed 24-bit files while they still have their working names, so a failure
    // leaves the file to be replaced untouched.
    if (success && r.dithering > 0 && r.resolution < 24)
        for (BounceFile& f : r.files)
            if (f.made && mixer::AudioFileDitherToBits(f.spec, r.resolution, r.dithering) < 0)
                success = false;
    if (success)
        for (BounceFile& f : r.files) {
            if (!f.made || f.spec == f.final) continue;
            // Same folder: the old file is replaced in one step, its stale overview dropped.
            if (::rename(f.spec.path().c_str(), f.final.path().c_str()) != 0) {
                success = false;
                break;
            }
            // From here on the spec names the finished file, which is what the pool must store.
            f.spec = f.final;
            std::string overview = f.final.name;
            app::OverviewFileName(overview);
            // The comparison keeps the bounce itself from being deleted when the overview's name
            // comes out equal to the file's.
            if (overview != f.final.name) ::unlink((f.final.folder + overview).c_str());
        }
    if (success && r.add) {
        std::vector<int32_t> added;
        for (BounceFile& f : r.files) {
            if (!f.made) continue;
            // The right half of a split bounce entered the pool with its left, linked to it.
            const int32_t held = files::AudioFileFindSame(f.spec);
            // Finds out whether the pool already holds this file as the partner of one added in
            // this loop. If so its entry is used as it is and the file is not added twice.
            bool brought = false;
            for (const int32_t a : added)
                if (const uint8_t* e = held >= 0 ? files::AudioFileById(a) : nullptr)
                    brought |= int32_t(platform::le32(e + files::afe::kPartner)) - 4 == held;
            const int32_t id = brought ? held : files::AudioPoolAddFile(f.spec, type, 0, true);
            if (uint8_t* e = id >= 0 ? files::AudioFileById(id) : nullptr) {
                // Stores the start of the range as the file's record position, so the pool entry
                // knows where in the song it belongs.
                platform::put_le32(e + files::afe::kRecordPosition, uint32_t(r.start_position));
                added.push_back(id);
            }
        }
    }
    if (g_hooks.refresh_audio_window) g_hooks.refresh_audio_window();
    if (r.saved_cycle && g_hooks.set_cycle) g_hooks.set_cycle(true);
    // Cancelled and failed bounces leave no partial files behind.
    if (!success) DeleteFiles(r);
    r.state = 0;
}

void BounceCancel(BounceRecord& r) {
    // Marking the run as failed makes BounceFinish delete its files. BounceClose then frees the
    // current record, so the caller must not use `r` afterwards if it was that one.
    if (r.state == 1) r.state = -1;
    BounceFinish(r);
    if (g_hooks.close_panel && g_record.get() == &r) g_hooks.close_panel(&r);
    BounceClose();
}

void BounceClose() {
    if (!g_record) return;
    BounceRecord& r = *g_record;
    // Closing in the middle of a run counts as a cancel, so streams and files are cleaned up
    // before the record goes.
    if (r.state == 1) {
        r.state = -1;
        BounceFinish(r);
    }
    uint8_t* p = P();
    p[kPrefBounceFileFormat] = uint8_t(r.file_format);
    p[kPrefBounceResolution] = uint8_t(r.resolution);
    // A zero type is not stored, so the choice remembered from an earlier stereo bounce survives.
    // The other settings are saved even after a cancel.
    if (r.stereo_type != 0) p[kPrefBounceStereoType] = uint8_t(r.stereo_type);
    p[kPrefBounceSurround] = uint8_t(r.surround);
    p[kPrefBounceDithering] = uint8_t(r.dithering);
    g_record.reset();
}

// To be called repeatedly while a bounce runs. Answers 1 as long as it goes on, and 0 when none
// runs or this call ended it.
int BounceIdle() {
    if (!g_record || g_record->state != 1) return 0;
    BounceRecord& r = *g_record;
    const int progress = BounceProgress(r);
    if (progress == 1) {
        if (g_hooks.redraw_panel) g_hooks.redraw_panel(&r);
        return 1;
    }
    // An early stop becomes a failure before BounceFinish looks at the state, so the incomplete
    // files are deleted.
    if (progress < 0) r.state = -1;
    BounceFinish(r);
    // The panel closes while the record still exists, since the hook receives a pointer to it and
    // BounceClose frees it.
    if (g_hooks.close_panel) g_hooks.close_panel(&r);
    BounceClose();
    return 0;
}

} // namespace mizar::audio
