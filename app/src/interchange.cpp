// The interchange library link: the host service table it binds through RE_MizarFun, its loader
// (the program folder's copy only, tried once per run, each entry point kept at its stub when the
// library lacks it), the OMF export options and the interchange commands.
#include "app/interchange.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/preferences_block.h"
#include "app/shell_globals.h"
#include "app/shell_hooks.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/sample_format.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/dither.h"
#include "editors/midi_clipboard.h"
#include "editors/track_list.h"
#include "editors/video_window.h"
#include "editors/window_utils.h"
#include "environment/env_objects.h"
#include "interchange/host_table.h"
#include "midifunctions/rate_services.h"
#include "midifunctions/smf_export.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "platform/gui/file_dialog.h"
#include "platform/modules/modules.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/status_progress.h"

namespace mizar::app {

namespace {

using VersionFn = int32_t (*)();
using OmfExportFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using OmfImportFn = int32_t (*)(const char* file, const char* folder);
using TlImportFn = int32_t (*)(const char* file);
using TlExportFn = int32_t (*)();
using InitFn = int32_t (*)(const char* program);

// Each stub reports itself here and answers 0, so calling an entry point the library lacks leaves
// a line on stderr and otherwise counts as no result.
void not_bound() {
    std::fputs("OMFImports: Function pointer not initialized!\n", stderr);
}
int32_t stub_version() {
    not_bound();
    return 0;
}
int32_t stub_export(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    not_bound();
    return 0;
}
int32_t stub_import(const char*, const char*) {
    not_bound();
    return 0;
}
int32_t stub_tl_import(const char*) {
    not_bound();
    return 0;
}
int32_t stub_tl_export() {
    not_bound();
    return 0;
}
int32_t stub_init(const char*) {
    not_bound();
    return 0;
}

// While loaded and failed are both false, loading has not been tried or was undone by an unload.
// The function pointers start at the stubs and are never null, so callers need no check of their
// own.
struct Library {
    platform::ModuleHandle module = nullptr;
    bool loaded = false, failed = false;
    VersionFn version = stub_version;
    OmfExportFn omf_export = stub_export;
    OmfImportFn omf_import = stub_import;
    TlImportFn tl_import = stub_tl_import;
    TlExportFn tl_export = stub_tl_export;
    InitFn init = stub_init;
};
Library& library() {
    static Library l;
    return l;
}

// The slot's type gives the type of the function looked up. Nothing at run time compares it with
// the library's own, so the aliases above have to agree with the library's signatures.
template <typename F> void bind(F* slot, const char* name) {
    // A missing entry point keeps its stub, so a later call only says so.
    if (F f = platform::FindFunction<F>(library().module, name)) *slot = f;
}

// Host routines in the calling form the library uses.
int32_t host_alert(int32_t icon, const char* text) {
    return ShowAlert(icon, text ? text : "");
}
// The library gets this variable's address in slot 47. refresh_slots clears it before a call and
// after_call reads it, so a nonzero value tells that the song was changed during that call.
int32_t g_song_changed = 0;
DocumentRecord* g_current_document = nullptr;

// The song pointer ring the library saves the current song in around its own work.
song::SongArena* g_song_ring[4] = {};
int g_song_ring_top = 0;
// The push stores at the top and moves it on, modulo four; adding 3 in the pop is a step back.
// From top 0 a push fills entry 0 and leaves 1, and the pop goes to (1 + 3) & 3 = 0 and restores
// entry 0. Pushes and pops must pair, with no more than four open at once, or the oldest song
// pointer is overwritten.
void song_pointer_push() {
    g_song_ring[g_song_ring_top] = song::CurrentSong();
    g_song_ring_top = (g_song_ring_top + 1) & 3;
}
void song_pointer_pop() {
    g_song_ring_top = (g_song_ring_top + 3) & 3;
    song::SetCurrentSong(g_song_ring[g_song_ring_top]);
}
int32_t begin_song_change() {
    return song::BeginSongChange() ? 1 : 0;
}

// ---- The routines of the slots the interchange library calls ----

using interchange::ExportSegment;
using interchange::FileDialogRecord;
using interchange::HostServiceTableView;

int32_t g_sample_rate = audio::kDefaultSampleRate;
constexpr uint16_t kMessageTempoList = 692; // the tempo list and the SMPTE displays changed

// The sample-rate converter as the library holds it: an opaque pointer it stores and frees.
void rate_converter_new(void** out, int32_t from_rate, int32_t to_rate) {
    if (out) *out = midifunctions::SrcCreate(from_rate, to_rate);
}
int32_t rate_converter_output_length(void* converter, int32_t count) {
    return midifunctions::SrcOutputSize(static_cast<midifunctions::RateConverter*>(converter), count);
}
int32_t rate_converter_process(void* converter, const void* input, void* output, int32_t count,
                               int32_t channels, int32_t bits) {
    return midifunctions::SrcConvert(static_cast<midifunctions::RateConverter*>(converter), input, count,
                                     output, channels, bits);
}
// Takes the address of the library's pointer so that it can be cleared after the free and no stale
// converter is left behind.
void rate_converter_free(void** converter) {
    if (!converter) return;
    midifunctions::SrcFree(static_cast<midifunctions::RateConverter*>(*converter));
    *converter = nullptr;
}

// Turns a song address into a pointer the library can read. No open song, address 0 and an address
// outside the arena all give null, so the two lookups below add no checks of their own.
uint8_t* song_pointer(song::Addr a) {
    song::SongArena* s = song::CurrentSong();
    return s && a && s->contains(a) ? s->ptr(a) : nullptr;
}
uint8_t* env_object_by_number(int32_t n) {
    return song_pointer(song::EnvObjectByNumber(n));
}
uint8_t* sequence_by_number(int32_t folder) {
    return song_pointer(song::SequencePointerOrNull(folder));
}
// The name of a track of the root folder by its record (found from its place there).
const char* track_record_name(const uint8_t* track) {
    // Static because the caller gets a pointer into it. The next call overwrites the text, so the
    // caller has to use or copy it before then.
    static std::string name;
    name.clear();
    song::SongArena* s = song::CurrentSong();
    if (!s || !track) return "";
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const uint8_t* sequence = sequence_by_number(root);
    if (!sequence || track < sequence + song::seq::kSize) return "";
    // Track records follow the sequence header without gaps and are numbered from 1: a record two
    // record sizes past the first gives 2 + 1 = 3.
    const int number = int((track - sequence - song::seq::kSize) / song::trk::kSize) + 1;
    name = editors::TrackNameText(root, number);
    return name.c_str();
}
int32_t file_spec_to_path(char* out, int32_t size, const FileSpec* spec) {
    if (!out || size <= 0) return -50;
    std::snprintf(out, size_t(size), "%s", spec ? spec->path().c_str() : "");
    return 0;
}
int32_t file_open_read(const FileSpec* spec, int16_t* ref) {
    FileRef r = 0;
    const int32_t e = spec ? FileOpenRead(*spec, r) : -50;
    if (ref) *ref = r;
    return e;
}
int32_t file_close(int16_t ref) {
    return FileClose(ref);
}
int32_t audio_file_open(uint8_t* entry) {
    return entry ? audio::files::AudioFileOpen(entry) : -43;
}
int32_t audio_file_close(uint8_t* entry) {
    return entry ? audio::files::AudioFileClose(entry) : -43;
}
int32_t audio_read_frames(uint8_t* entry, void* buffer, int32_t first, int32_t count, int32_t bits,
                          int32_t channel) {
    return entry && buffer ? audio::files::AudioFileReadFrames(entry, buffer, first, count, bits, channel)
                           : -50;
}
// Every entry of the audio file table by id (the display chain may not be made yet).
int32_t for_each_entry(int32_t, interchange::EntryFn fn) {
    // Ids go up in steps of 4, so a table size of 12 visits 0, 4 and 8; ids without an entry are
    // skipped.
    const uint32_t size = audio::files::AudioFileTableSize();
    for (uint32_t id = 0; id + 4 <= size; id += 4)
        if (uint8_t* e = audio::files::AudioFileById(int32_t(id))) fn(e);
    return 0;
}
void document_name(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    const DocumentRecord* d = CurrentDocument();
    std::snprintf(buffer, size_t(size), "%s", d ? d->name.c_str() : "");
}
void refresh_topped() {
    view::RunUpdateCycle();
}
void entry_spec(FileSpec* out, uint8_t* entry) {
    if (out && entry) audio::files::AudioFileGetSpec(*out, entry);
}
int32_t progress_begin(int32_t delay, const char* text) {
    return view::ProgressBarBegin(delay, text ? text : "");
}
void progress_update(int32_t position, int32_t total) {
    view::ProgressBarUpdate(position, total);
}
// The save and open dialogs: the filter's pairs of zero-ended texts become the chooser's filter.
int32_t ask_file_name(FileDialogRecord* record, const char* filter, char* buffer, const char* prompt,
                      bool save) {
    if (!record) return 0;
    gui::FileDialogSpec spec;
    spec.save = save;
    spec.title = prompt ? prompt : "";
    spec.folder = record->spec.folder;
    spec.suggested = record->spec.name;
    // The filter is a run of description and pattern texts that ends at an empty one. The pair
    // "Sound Files (*.WAV)" and "*.WAV;*.AIF" becomes "Sound Files (*.WAV *.AIF *.wav *.aif)":
    // semicolons turn to spaces, and lower-case patterns are added because file names can differ
    // by case.
    for (const char* p = filter; p && *p;) {
        const char* pattern = p + std::strlen(p) + 1;
        if (!*pattern) break;
        std::string patterns = pattern;
        for (size_t at; (at = patterns.find(';')) != std::string::npos;)
            patterns[at] = ' ';
        std::string lower = patterns;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!spec.filter.empty()) spec.filter += ";;";
        // The description is cut at its own bracket, so that the patterns do not appear twice; one
        // without a bracket is used whole.
        spec.filter +=
            std::string(p).substr(0, std::string(p).find(" (")) + " (" + patterns + " " + lower + ")";
        p = pattern + std::strlen(pattern) + 1;
    }
    const std::string path = gui::ShowFileDialog(spec);
    // On cancel the record and the buffer stay as the caller left them.
    if (path.empty()) return 0;
    const size_t slash = path.rfind('/');
    record->spec.volume = 0;
    record->spec.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    record->spec.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The size is fixed, so the caller's buffer must hold at least 1024 bytes; a longer name is
    // cut.
    if (buffer) std::snprintf(buffer, 1024, "%s", record->spec.name.c_str());
    return 1;
}
int32_t ask_save_file_name(FileDialogRecord* record, const char* filter, char* buffer, const char* prompt) {
    return ask_file_name(record, filter, buffer, prompt, true);
}
int32_t ask_open_file_name(FileDialogRecord* record, const char* filter, char* buffer, const char* prompt) {
    return ask_file_name(record, filter, buffer, prompt, false);
}

constexpr int32_t kRegionTarget = -96; // a launch's target for an audio region

// The audio object of an active driver family on `channel` (from 1), or -1.
int32_t audio_object_on_channel(int32_t channel) {
    song::SongArena* s = song::CurrentSong();
    const int32_t count = environment::EnvObjectCount();
    // The driver chain is the outer loop, so the first driver in the chain with a match decides,
    // and within it the lowest object number.
    for (audio::AudioDriverSlot* slot = audio::AudioDriverChainHead(); slot; slot = slot->next)
        for (int32_t n = 0; n <= count; ++n) {
            const song::Addr o = environment::EnvObjectOfSong(s, n);
            // Checks far enough past the object's start that bytes 142 and 147, read below, lie
            // inside the song.
            if (!o || !s->contains(o + 150)) continue;
            const uint8_t* object = s->ptr(o);
            if (object[environment::envobj::kType] == environment::kEnvTypeAudio &&
                object[147] == slot->family && object[142] == channel)
                return n;
        }
    return -1;
}
int32_t import_track_insert(int32_t place, int32_t channel, const char* name) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const int number = song::AddFolderTrack(root, place, audio_object_on_channel(channel));
    if (number < 1) return 0;
    const std::string wanted = name ? name : "";
    if (!wanted.empty() && editors::TrackNameText(root, number) != wanted)
        editors::SetTrackName(root, number, wanted);
    return number;
}
int32_t import_region_place(int32_t track, const char* path, int64_t start, int64_t length, int64_t at,
                            int32_t fade_in_ms, int32_t fade_out_ms, const char* name,
                            int32_t fade_out_kind) {
    song::SongArena* s = song::CurrentSong();
    // The values are stored or converted as 32-bit numbers further down, so larger ones are
    // refused here rather than cut.
    if (!s || !path || start < 0 || length <= 0 || at < 0 || start > INT32_MAX || length > INT32_MAX ||
        at > INT32_MAX)
        return 0;
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    // The track is checked before the pool is touched, so a wrong track number adds no file or
    // region.
    if (!song::FolderTrackRecordOf(root, track)) return 0;
    const std::string p = path;
    const size_t slash = p.rfind('/');
    FileSpec spec;
    spec.folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    spec.name = slash == std::string::npos ? p : p.substr(slash + 1);
    // A file already in the pool gains a region of its own for this event.
    const int32_t id = audio::files::AudioPoolAddFile(spec, audio::files::kTypeWave, 0, true);
    uint8_t* e = id >= 0 ? audio::files::AudioFileById(id) : nullptr;
    if (!e) return 0;
    // The region just added is the last one, so its index is the count less one.
    const int32_t region = audio::files::AudioEntryRegionCount(e) - 1;
    if (region < 0) return 0;
    const int64_t frames = int64_t(platform::le32(e + audio::files::afe::kFrames));
    // A region never reaches past its file.
    if (frames > 0 && (start >= frames || start + length > frames)) {
        // In a file of 1000 frames, a start of 900 with a length of 300 is shortened to 100, and a
        // start of 1000 is refused. A frame count of 0 skips this and leaves the length as asked.
        if (start >= frames) return 0;
        length = frames - start;
    }
    {
        song::SongChange lock;
        uint8_t* r = audio::files::RegionAt(e, region);
        platform::put_le32(r + audio::files::arg::kStart, uint32_t(start));
        platform::put_le32(r + audio::files::arg::kLength, uint32_t(length));
        r[audio::files::arg::kState] = 1;
        std::string text = name ? name : "";
        // The name is cut to 27 characters before the region number is added: Vocal in region 2
        // becomes Vocal 2. The field is cleared up to its last byte and the copy stops one byte
        // before that, so a zero always follows the text.
        text = text.substr(0, 27) + " " + std::to_string(region);
        std::memset(r + audio::files::arg::kName, 0, audio::files::arg::kNameFieldSize - 1);
        std::memcpy(r + audio::files::arg::kName, text.data(),
                    std::min<size_t>(text.size(), audio::files::arg::kNameFieldSize - 2));
    }
    // `at` counts from bar 1 as the export's segments do; event words count from the song start.
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    // The samples become ticks counted from bar 1, and adding the song start turns them into an
    // event word; without it the region would be placed wrong by that amount.
    const int32_t word = song_start + audio::SongTicksForSamples(audio::kBar1Position, int32_t(at));
    const song::Addr l = song::CreateLaunch(root, word, kRegionTarget, track, false);
    if (!l || !s->contains(l + 36)) return 0;
    {
        song::SongChange lock;
        uint8_t* launch = s->ptr(l);
        platform::put_le16(launch + 12, uint16_t(id));
        platform::put_le16(launch + 22, uint16_t(region));
        // The field has 16 bits: a negative fade becomes 0 and one above 65535 ms becomes 65535.
        // The fade-out is limited in the same way.
        platform::put_le16(launch + 28, uint16_t(std::clamp(fade_in_ms, 0, 0xFFFF)));
        launch[26] = 0;
        platform::put_le16(launch + 34, uint16_t(std::clamp(fade_out_ms, 0, 0xFFFF)));
        launch[32] = 0;
        // The fade-out kind is the low three bits of its byte; the others are kept.
        launch[31] = uint8_t((launch[31] & ~7) | (fade_out_kind & 7));
    }
    song::UpdateLaunchLengths(root);
    return 1;
}
audio::AudioChannelState* channel_record(int32_t family, int32_t channel) {
    return audio::AudioDriverChannelRecord(family, channel);
}
audio::AudioChannelState* channel_state_of_family(int32_t family, int32_t type, int32_t index) {
    return family < 0 ? nullptr : audio::AudioDriverChannelStateOfFamily(family, type, index);
}
int32_t organize_with_fades() {
    return audio::AudioOrganizeWithFades();
}
// The play lists of every active driver's track channels, in driver, channel and side order.
int32_t region_walk(interchange::SegmentFn fn) {
    int32_t sum = 0;
    const int64_t bar1 = audio::EngineSongSamplesTo(audio::kBar1Position);
    for (audio::AudioDriverSlot* slot = audio::AudioDriverChainHead(); slot; slot = slot->next) {
        for (audio::AudioChannelState* c = slot->lists[0]; c; c = c->next) {
            const audio::ChannelPlayList* list = audio::ChannelPlaylistOf(c);
            if (!list) continue;
            const bool stereo = (c->flags & 0x80) != 0;
            // A mono channel makes one round with side -1. A stereo channel makes two, 0 and 1, so
            // each of its usable entries reaches the callback twice, differing only in side.
            for (int side = stereo ? 0 : -1; side <= (stereo ? 1 : -1); ++side)
                for (const audio::ChannelPlayEntry& e : list->entries) {
                    // The list ends at a marker entry, and whatever comes after it does not count.
                    if (e.start == audio::kPlayListEnd) break;
                    if (e.file_id < 0 || e.region_length <= 0) continue;
                    ExportSegment s;
                    // An entry at sample 100000, with bar 1 at 40000 and an anchor of 5000, starts
                    // at 55000. A start that would fall before bar 1 becomes 0.
                    s.start =
                        int32_t(std::max<int64_t>(audio::EngineSongSamplesTo(e.start) - bar1 - e.anchor, 0));
                    s.length = e.region_length;
                    s.file_id = e.file_id;
                    s.offset = e.region_start;
                    s.family = slot->family;
                    s.channel = c->index;
                    s.side = side;
                    // The segment lives only for this round, so the callback must copy what it
                    // wants to keep. Its answers are added up as the result of the walk.
                    sum += fn(&s);
                }
        }
    }
    return sum;
}
int32_t convert_samples(void* destination, int32_t destination_bits, const void* source, int32_t source_bits,
                        int32_t count, int32_t rate, int32_t, int32_t dither, int32_t restart) {
    return audio::mixer::DitherConvert(destination, destination_bits, source, source_bits, count, rate, 1,
                                       dither, restart != 0);
}
uint8_t* config_record_of_object(const uint8_t* object) {
    return object ? audio::config::AudioConfigRecordOfObject(object) : nullptr;
}
uint8_t* audio_file_by_id(int32_t id) {
    return id < 0 ? nullptr : audio::files::AudioFileById(id);
}

// Slots 174 and 181: the song's SMPTE start is the time code bar 1 plays at (a time unit is an
// eightieth of a frame, the frame-rate factor fps x 50,000), in samples at the song's rate.
int64_t song_smpte_start_samples() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const int64_t units = song::TimeFromPosition(audio::kBar1Position, s);
    const int64_t factor = song::FrameRateFactor(s);
    const int64_t rate = audio::SongAudioRate();
    // Samples are units x rate / (80 x fps), and with the factor at fps x 50,000 the 80 turns into
    // 50,000 / 80 = 625. At 25 fps the factor is 1,250,000, so 2000 units at 48000 Hz give 2000 x
    // 625 x 48000 / 1,250,000 = 48000 samples, one second. Multiplying first keeps the fraction
    // until the single division.
    return factor > 0 && rate > 0 ? units * 625 * rate / factor : 0;
}
int32_t set_song_smpte_start_samples(int64_t samples) {
    song::SongArena* s = song::CurrentSong();
    const int64_t factor = song::FrameRateFactor(s);
    const int64_t rate = audio::SongAudioRate();
    if (!s || samples < 0 || factor <= 0 || rate <= 0) return 0;
    const song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
    const song::Addr first = list ? song::FirstEventAt(list) : 0;
    // The start can be moved only through a tempo event: an empty list, or one that begins with
    // something else, is refused before anything changes.
    if (!first || song::EventListEndsAt(first) || !song::IsTempoEvent(first) || !s->contains(first + 10))
        return 0;
    // Bar 1 is to play at the time code; the first tempo event (wherever it stands) moves by the
    // same amount, and the check moves the list's other times with it.
    const int64_t wanted = (samples * factor + 312 * rate) / (625 * rate);
    // The wanted time is the inverse of the sum in song_smpte_start_samples, with 312 x rate as
    // the half that rounds to the nearest unit: 48000 samples at 25 fps and 48000 Hz give 2000
    // units again. Plain division would cut the fraction and could lose a unit when a value is
    // read and set back.
    const int64_t delta = wanted - int64_t(song::TimeFromPosition(audio::kBar1Position, s));
    // The stored time is the low 31 bits of the word. The top bit is left out of the sum and set
    // again on writing, and a result outside 31 bits is refused, as it would spill into that bit.
    const int64_t time = int64_t(platform::le32(s->ptr(first + 6)) & 0x7FFFFFFFu) + delta;
    if (time < 0 || time > 0x7FFFFFFF) return 0;
    {
        song::SongChange change;
        platform::put_le32(s->ptr(first + 6), uint32_t(time) | 0x80000000u);
        song::CheckSyncReferenceList(list, 0);
    }
    view::PostSongMsg(kMessageTempoList);
    return 1;
}

// Slot 220: the song took its content from another program's file, so it is named after it but
// no longer belongs to the file it was opened from: the next save asks where, and never writes
// the song over the file it was named after.
int32_t name_song_after_file(const char* file_name) {
    const std::string file = file_name ? file_name : "";
    if (file.empty()) return 0;
    DocumentRecord* d = CurrentDocument();
    // The document that holds the current song takes precedence over the current document; the two
    // can differ while another song is set as current.
    for (DocumentRecord* r = FirstDocument(); r; r = r->next)
        if (r->song == song::CurrentSong()) d = r;
    if (!d) return 0;
    const size_t dot = file.rfind('.');
    // Take.omf becomes Take.MZG. A name whose only dot stands in front is kept whole, so .omf
    // becomes .omf.MZG rather than a bare extension.
    d->name = (dot == std::string::npos || dot == 0 ? file : file.substr(0, dot)) + ".MZG";
    // The folder has to be saved before it is cleared; MidiFileExportDialog, for one, falls back
    // on the default folder.
    if (!d->folder.empty()) d->defaultFolder = d->folder;
    d->folder.clear();
    d->saveNeedsName = true;
    BroadcastDocumentRenamed(d);
    if (auto rebuild = InstalledShellHooks().rebuild_document_menu_entries) rebuild();
    return 1;
}

// Slot 251: the MIDI file header written into the writer's growing buffer (its status answers).
int32_t write_midi_file_header(editors::MidiFileWriter* writer, int32_t, const void*, const void*) noexcept {
    if (!writer || !writer->output) return editors::kMidiWriterNoRoom;
    // This routine goes into its slot directly, not through the Guarded wrapper, so it catches
    // exceptions for itself. The failure is also stored in the writer's status.
    try {
        return editors::WriteMidiFileHeader(*writer);
    } catch (...) {
        writer->status = editors::kMidiWriterNoRoom;
        return writer->status;
    }
}

int32_t split_pair_prepare(uint8_t* entry, int32_t unused, app::FileSpec* left, app::FileSpec* right,
                           int32_t only_check) {
    return audio::files::AudioFileSplitPairPrepare(entry, unused, left, right, only_check != 0);
}

// A slot routine never lets an exception into the library: it answers a failure instead.
template <auto F, typename Fn> struct Guarded;
// One wrapper is made for each pair of routine and slot type, so its address fits a plain function
// slot. On an exception a pointer result becomes null, any other result -1, and a void routine
// just returns.
template <auto F, typename R, typename... A> struct Guarded<F, R (*)(A...)> {
    static R call(A... a) noexcept {
        try {
            return F(a...);
        } catch (...) {
            if constexpr (std::is_pointer_v<R>)
                return nullptr;
            else if constexpr (!std::is_void_v<R>)
                return R(-1);
        }
    }
};
template <auto Member, auto F> void put(void** table) {
    // The slot number comes from the member's place in the view: on a 64-bit platform a member at
    // byte 360 lands in slot 360 / 8 = 45. The view's members must therefore stay pointer-sized
    // and in slot order. The wrapper takes the member's type, so a routine that cannot be called
    // in that form does not compile.
    static const HostServiceTableView view{};
    using Fn = std::remove_cvref_t<decltype(view.*Member)>;
    const size_t slot =
        size_t(reinterpret_cast<const char*>(&(view.*Member)) - reinterpret_cast<const char*>(&view)) /
        sizeof(void*);
    table[slot] = reinterpret_cast<void*>(&Guarded<F, Fn>::call);
}

void put_interchange_slots(void** t) {
    using V = HostServiceTableView;
    put<&V::AudioFileOpen, audio_file_open>(t);
    put<&V::AudioFileClose, audio_file_close>(t);
    put<&V::AudioFrameBytes, audio::files::AudioFrameBytes>(t);
    put<&V::AudioFileReadFrames, audio_read_frames>(t);
    put<&V::AudioBytesToSamples, audio::files::AudioBytesToSamples>(t);
    put<&V::TrackRecordName, track_record_name>(t);
    put<&V::FileSpecToPath, file_spec_to_path>(t);
    t[45] = &g_sample_rate;
    put<&V::AudioFileById, audio_file_by_id>(t);
    put<&V::EnvObjectByNumber, env_object_by_number>(t);
    put<&V::AudioConfigRecordOfObject, config_record_of_object>(t);
    put<&V::RunUpdateCycle, view::RunUpdateCycle>(t);
    put<&V::AudioRegionsForEachAll, for_each_entry>(t);
    put<&V::AudioOrganizeWithFades, organize_with_fades>(t);
    put<&V::SequenceByNumber, sequence_by_number>(t);
    put<&V::FileClose, file_close>(t);
    put<&V::FileOpenRead, file_open_read>(t);
    put<&V::GetDocumentName, document_name>(t);
    put<&V::RefreshToppedWindowAndMarkers, refresh_topped>(t);
    put<&V::SongSmpteStartSamples, song_smpte_start_samples>(t);
    put<&V::SetSongSmpteStartSamples, set_song_smpte_start_samples>(t);
    put<&V::NameSongAfterFile, name_song_after_file>(t);
    put<&V::AudioFileGetSpec, entry_spec>(t);
    put<&V::ProgressBarEnd, view::ProgressBarEnd>(t);
    put<&V::ProgressBarUpdate, progress_update>(t);
    put<&V::ProgressBarBegin, progress_begin>(t);
    put<&V::AskSaveFileName, ask_save_file_name>(t);
    put<&V::AskOpenFileName, ask_open_file_name>(t);
    put<&V::ImportTrackInsert, import_track_insert>(t);
    put<&V::ImportRegionPlace, import_region_place>(t);
    put<&V::AudioDriverChannelRecord, channel_record>(t);
    put<&V::AudioRegionWalk, region_walk>(t);
    put<&V::AudioDriverChannelStateOfFamily, channel_state_of_family>(t);
    put<&V::ConvertSamplesDither, convert_samples>(t);
    put<&V::AudioFileSplitPairPrepare, split_pair_prepare>(t);
    put<&V::RateConverterNew, rate_converter_new>(t);
    put<&V::RateConverterOutputLength, rate_converter_output_length>(t);
    put<&V::RateConverterProcess, rate_converter_process>(t);
    put<&V::RateConverterFree, rate_converter_free>(t);
}

// The slot order is fixed; a slot is bound where the program has the routine in the form the
// library calls it. The library calls these slots as routines other than the ones their place
// in the order names, and its use decides: 16 the next environment object of a type, 25 and 26
// a track's name text read and set, 87 a region launch placed at a sample position, 95 the
// region of an audio launch event, 106 the split halves of a stereo file, 163 a file id by its
// spec, 164 a pool entry added, 165 a pool entry made from a spec, 174 and 181 the song's SMPTE
// start read and set in samples, 220 the song named after a file, 224 deleted pool entries
// purged, 230 the walk over the audio the engine would stream, 237 to 240 the sample-rate
// converter (new, output length, process, free), 244 and 245 the song pointer pushed and
// popped, 253 the sample conversion with dither.
void* const* build_table() {
    static void* table[kHostSlots];
    // Filled first, so that a slot not bound below reports itself when called instead of being a
    // jump through null.
    for (void*& slot : table)
        slot = reinterpret_cast<void*>(&HostTableStub);
    // The data slots carry addresses of live variables, so the library reads the present value
    // even though the table is built only once.
    table[31] = &Shell().frameWindow;
    table[43] = &song::SongModel().current;
    table[44] = reinterpret_cast<void*>(&SetCurrentSongPointer);
    table[47] = &g_song_changed;
    table[53] = &g_current_document;
    table[57] = Preferences().bytes;
    table[58] = &MainLoop().quitFlag;
    table[59] = &audio::AudioShared().driver_state;
    table[70] = reinterpret_cast<void*>(&host_alert);
    put_interchange_slots(table);
    table[109] = reinterpret_cast<void*>(&song::UpdateLaunchLengths);
    table[119] = reinterpret_cast<void*>(&song::MakeSequenceAlias);
    table[14] = reinterpret_cast<void*>(&editors::VideoSettingsIfOpen);
    table[15] = reinterpret_cast<void*>(&editors::VideoCommand);
    table[206] = reinterpret_cast<void*>(&editors::CloseActiveWindow);
    table[251] = reinterpret_cast<void*>(&write_midi_file_header);
    table[62] = reinterpret_cast<void*>(&begin_song_change);
    table[63] = reinterpret_cast<void*>(static_cast<void (*)()>(&song::EndSongChange));
    table[95] = reinterpret_cast<void*>(&audio::files::AudioRegionOfEvent);
    table[244] = reinterpret_cast<void*>(&song_pointer_push);
    table[245] = reinterpret_cast<void*>(&song_pointer_pop);
    return table;
}

// Before each call into the library: the data slots it reads are current.
void refresh_slots() {
    g_current_document = CurrentDocument();
    g_sample_rate = audio::SongAudioRate();
    // Cleared so that after_call reacts only to what this one call reports, not to an earlier one.
    g_song_changed = 0;
}
void after_call() {
    if (g_song_changed) MarkCurrentSongChanged();
}

int g_export_nesting = 0;

bool song_open() {
    return song::CurrentSong() != nullptr;
}

// The bits 0x300 of a command code choose the phase: 0x100 alone asks whether the command is
// enabled, 0x200 alone answers 0, and other values run it. The enabled argument is worked out
// before the phase is looked at, so for the library's commands a mere query with an open song is
// enough to load the library.
int16_t handle(int16_t code, bool enabled, void (*run)()) {
    if ((code & 0x300) == 0x100) return enabled;
    if ((code & 0x300) == 0x200) return 0;
    if (enabled) run();
    return 0;
}

} // namespace

void HostTableStub() {
    std::fputs("ZuzozoImports: Function pointer not initialized!\n", stderr);
}

void* const* HostServiceTable() {
    static void* const* table = build_table();
    return table;
}

// C linkage and default visibility keep the plain name visible outside the program, so the library
// can look it up by name.
extern "C" __attribute__((visibility("default"))) void* const* RE_MizarFun() {
    return HostServiceTable();
}

std::string HostExecutableName() {
    std::error_code ec;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 259);
}

void* SetCurrentSongPointer(void* song) {
    song::SetCurrentSong(static_cast<song::SongArena*>(song));
    return song;
}

// Answers 1 only once the module is loaded, its version matches and its init routine has answered
// nonzero. Any other outcome sets failed, and later calls then return 0 at once, without another
// alert.
int LoadInterchangeLibrary() {
    Library& l = library();
    if (l.failed) return 0;
    if (l.loaded) return 1;
    // The program folder's copy by its full path: never one from the current folder or a search path.
    const std::string path = platform::ProgramDirectory() + platform::MapModuleName("Xchange.dll");
    std::error_code ec;
    // The handle is stored even if a later step fails, so UnloadInterchangeLibrary can still free
    // the module.
    if (!std::filesystem::is_regular_file(path, ec) || !(l.module = platform::LoadModule(path))) {
        l.failed = true;
        return 0;
    }
    // Looked up directly, not through bind, because a missing version routine has to stop the
    // load; a stub would hide that it is missing.
    VersionFn version = platform::FindFunction<VersionFn>(l.module, "OI_GetOMFDLLVersion");
    if (!version) {
        ShowAlert(1, "[1][OMF DLL seems to be corrupted. Please install the correct version of the OMF "
                     "DLL.][Cancel]");
        l.failed = true;
        return 0;
    }
    l.version = version;
    if (const int32_t v = version(); v != kInterchangeVersion) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "[1][OMF DLL has wrong version (%d). Please install the correct version of the OMF DLL.][Cancel]",
            int(v));
        ShowAlert(1, text);
        l.failed = true;
        return 0;
    }
    bind(&l.omf_export, "OI_DOOMFExport");
    bind(&l.omf_import, "OI_DOOMFImport");
    bind(&l.tl_import, "OI_DOOpenTLImport");
    bind(&l.tl_export, "OI_DOOpenTLExport");
    InitFn init = platform::FindFunction<InitFn>(l.module, "OI_OMFInit");
    refresh_slots();
    // The name is a temporary that lasts until the call returns, so the library has to copy it to
    // keep it.
    if (init && init(HostExecutableName().c_str()) != 0) {
        l.init = init;
        l.loaded = true;
        return 1;
    }
    l.failed = true;
    return 0;
}

int UnloadInterchangeLibrary() {
    Library& l = library();
    if (!l.module) return 1;
    const bool ok = platform::FreeModule(l.module);
    // The failure is carried over the reset, so a library that was refused is not tried again,
    // while one that had loaded can be loaded anew. The reset also puts the stubs back, so this
    // record keeps no pointer into the freed module.
    const bool failed = l.failed;
    l = Library{};
    l.failed = failed;
    return ok;
}

OmfExportOptions& OmfOptions() {
    static OmfExportOptions o;
    return o;
}

// Split stereo depends on included audio: switching audio off clears it here, and
// OmfSetSplitStereo refuses to switch it on without audio.
void OmfSetIncludeAudio(bool on) {
    OmfOptions().include_audio = on;
    if (!on) OmfOptions().split_stereo = 0;
}

void OmfSetSplitStereo(bool on) {
    if (on && !OmfOptions().include_audio) {
        ShowAlert(1, "[1][Only if 'include audio' option is switched on][OK]");
        OmfOptions().split_stereo = 0;
        return;
    }
    OmfOptions().split_stereo = on;
}

void OmfExportOk() {
    // A second press while the export runs does nothing.
    if (g_export_nesting > 0 || !LoadInterchangeLibrary()) return;
    ++g_export_nesting;
    const OmfExportOptions o = OmfOptions();
    refresh_slots();
    library().omf_export(o.version, o.include_audio, o.split_stereo, o.pan_tracks, o.dither, o.to_16_bit);
    after_call();
    --g_export_nesting;
}

int32_t InterchangeFileKind(const std::string& name) {
    // The last dot of the whole path decides, in either letter case: take.omf gives the bytes O,
    // M, F, I, which is 0x4F4D4649. If the last dot is in a folder name, the text after it matches
    // neither kind and the answer is -1.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return -1;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".OMF") return int32_t('O') << 24 | int32_t('M') << 16 | int32_t('F') << 8 | 'I';
    if (ext == ".TL") return int32_t('O') << 24 | int32_t('P') << 16 | int32_t('T') << 8 | 'L';
    return -1;
}

int32_t InterchangeImport() {
    if (!LoadInterchangeLibrary()) return 0;
    gui::FileDialogSpec spec;
    spec.title = "Import OMF/OpenTL File to Song";
    spec.filter =
        "All suitable Files (*.OMF *.omf *.TL *.tl);;OMF Files (*.OMF *.omf);;OpenTL Files (*.TL *.tl)";
    const std::string file = gui::ShowFileDialog(spec);
    if (file.empty()) return 0;
    const int32_t kind = InterchangeFileKind(file);
    int32_t result = 0;
    refresh_slots();
    if (kind == InterchangeFileKind(".OMF")) {
        // A save dialog serves to choose the folder: only the part before the chosen name is used,
        // so /music/Audio Files gives /music/. The slash is added because parent_path drops it.
        gui::FileDialogSpec folder;
        folder.title = "Choose folder for imported audio data...";
        folder.save = true;
        folder.suggested = "Audio Files";
        const std::string chosen = gui::ShowFileDialog(folder);
        if (chosen.empty()) return 0;
        const std::string dir = std::filesystem::path(chosen).parent_path().string() + "/";
        result = library().omf_import(file.c_str(), dir.c_str());
    } else if (kind == InterchangeFileKind(".TL")) {
        result = library().tl_import(file.c_str());
    }
    after_call();
    return result;
}

int16_t OmfExportCommand(int16_t code) {
    return handle(code, song_open() && LoadInterchangeLibrary(), [] {
        // Without the option window the export runs with the options kept so far.
        if (OmfWindowOpener())
            OmfWindowOpener()();
        else
            OmfExportOk();
    });
}

int16_t OpenTlExportCommand(int16_t code) {
    return handle(code, song_open() && LoadInterchangeLibrary(), [] {
        refresh_slots();
        library().tl_export();
        after_call();
    });
}

int16_t InterchangeImportCommand(int16_t code) {
    return handle(code, song_open() && LoadInterchangeLibrary(), [] { InterchangeImport(); });
}

int16_t ImportMidiFileCommand(int16_t code) {
    // Enabled without an open song or the library, since the file goes to OpenDocumentPath rather
    // than through an import call.
    return handle(code, true, [] {
        gui::FileDialogSpec spec;
        spec.title = "Import MIDI File";
        spec.filter = "Standard MIDI Files (*.MID *.mid);;All Files (*.*)";
        const std::string path = gui::ShowFileDialog(spec);
        if (!path.empty()) OpenDocumentPath(path);
    });
}

gui::FileDialogSpec MidiFileExportDialog() {
    gui::FileDialogSpec spec;
    spec.save = true;
    spec.title = "Export Selection as MIDI File";
    spec.suggested = "Untitled.mid";
    spec.filter = "Standard MIDI Files (*.MID *.mid)";
    if (const DocumentRecord* d = CurrentDocument()) {
        // A document without a folder, such as one renamed by name_song_after_file, offers its
        // default folder.
        spec.folder = d->folder.empty() ? d->defaultFolder : d->folder;
        // A document name that makes no valid file name leaves Untitled.mid as the suggestion.
        const std::string name = SetFileExtension(d->name, ".mid");
        if (IsValidFileName(name)) spec.suggested = name;
    }
    return spec;
}

int16_t ExportMidiFileCommand(int16_t code) {
    return handle(code, song_open(), [] {
        const std::string path = gui::ShowFileDialog(MidiFileExportDialog());
        if (path.empty()) return;
        ReportFileError(midifunctions::ExportMidiFileTo(path));
    });
}

// Answers a reference so that an opener can be installed by assignment. While it is null,
// OmfExportCommand exports at once.
OmfWindowOpenerFn& OmfWindowOpener() {
    static OmfWindowOpenerFn f = nullptr;
    return f;
}

void InterchangeTestReset() {
    // The unload must come first, as it needs the module handle that the next line clears. It
    // keeps the failed flag, so it is the fresh record that lets the library be tried again.
    UnloadInterchangeLibrary();
    library() = Library{};
    g_export_nesting = 0;
    OmfOptions() = OmfExportOptions{};
}

} // namespace mizar::app
