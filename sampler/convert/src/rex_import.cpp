/*
 * Loads sliced loops through the REX library and turns them into audio files, sampler zones and
 * short descriptions. RexImportLoop is the way in for both files and clipboard data, and
 * RexReadSlices then fills the slice table that rendering, velocities and zones are built from.
 * RexImportToInstrument chains these steps. Slices are laid out by a method: 0 sets them end to
 * end, 1 sets them at their positions in the song tempo, and file length and zone bounds have to
 * follow the same one. Whoever receives a handle destroys it with RexDeleteObject.
 */
#include "sampler/convert/rex_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <sys/stat.h>

#include "app/platform/alert.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/playback/record_path_dialog.h"
#include "audio/engine/sample_converters.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/rex_check.h"
#include "convert_support.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/rex_support.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::sampler {

// Silences the alerts of this code while return codes stay the same. Code that sets it should put
// the former value back, as RexFileCheckLoop does, so that an outer caller's silence isn't ended
// early.
bool g_rex_quiet = false;

namespace {

// In the alert templates @ and & are filled with strings and % with a number, in the order of the
// argument list. The error table further down uses %s instead, which RexErrorText fills.
constexpr const char* kAlertOpen = "[1][Unable to open file '@'][Cancel]";
constexpr const char* kAlertSeek = "[1][Unable to seek end of file '@'][Cancel]";
constexpr const char* kAlertRead = "[1][Unable to read file '@'][Cancel]";
constexpr const char* kAlertCreator =
    "[1][ReCycle file creator info:|Creator name: @|Copyright: @|URL: @|E-mail: @|Comments: @][OK]";
constexpr const char* kAlertOutOfMemory = "[1][Out of memory!][Cancel]";
constexpr const char* kAlertRenderSlice = "[1][Error in Render Slice][Cancel]";
constexpr const char* kAlertSliceInfo = "[1][Error in Get Slice Info][Cancel]";
constexpr const char* kAlertNoKeys =
    "[1][Not enough free keys found in keymap. Operation could not be completed.][OK]";
constexpr const char* kAlertFileSlices = "[1][File \"&\" has % slices - not importing it.][OK]";
constexpr const char* kAlertClipSlices = "[1][Loop in clipboard has % slices - not importing it.][OK]";
constexpr int32_t kMessageInstrumentsChanged = 557, kMessageInstrumentList = 523;
constexpr int32_t kZoneSliceVelocity1 = 100, kZoneSliceVelocity2 = 101;

struct ErrorText {
    int32_t code;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {100,
     "[1][Couldn't load the %s because there is too little free memory. Quit some other application, then "
     "try again.][OK]"},
    {101,
     "[1][Couldn't load the %s. The file may be corrupt. Please re-install REX, then try again. If it still "
     "doesn't work after that, call tech support.][OK]"},
    {102, "[1][Couldn't load the %s because it is too old. Please update it, then try again.][OK]"},
    {103, "[1][The %s could not be found. Maybe REX is not installed on this system?][OK]"},
    {104,
     "[1][The %s could not be used because it is newer than this application is expecting. Please update "
     "the application, or install an older version of the %s.][OK]"},
    {105, "[1][The operation could not be completed because there is too little free memory. Quit some other "
          "application, then try again.][OK]"},
    {106, "[1][The format of this file is unknown or the file is corrupt.][OK]"},
    {107,
     "[1][This REX2 file was created by a later version of ReCycle and cannot be loaded with this version of "
     "the %s. Please update the %s, then try again.][OK]"},
    {108, "[1][This ReCycle file cannot be used because its \"Bars\" and \"Beats\" settings have not been "
          "set.][OK]"},
    {200, "[1][The %s has not been loaded. You must call REXLoadDLL() before any other function in the REX "
          "API.][OK]"},
    {201, "[1][The %s is already loaded. You may not nest calls to REXLoadDLL().][OK]"},
    {202,
     "[1][Invalid handle. The handle you supplied to the function does not refer to a REX object currently "
     "in memory.][OK]"},
    {203,
     "[1][Invalid size. The fSize field of the REXInfo or REXSliceInfo structure was not set up correctly. "
     "Please set the field to \"sizeof(REXInfo)\" or \"sizeof(REXSliceInfo)\" prior to the function "
     "call.][OK]"},
    {204, "[1][Invalid argument. One of the parameters you supplied is out of range. Please check the "
          "documentation on this function for more specific help.][OK]"},
    {205,
     "[1][Invalid slice. The slice number you have supplied is out of range. Check the fSliceCount member of "
     "the REXInfo structure for this REX object, to see how many slices this object has.][OK]"},
    {206,
     "[1][Invalid sample rate. The sample rate must be in the range 1000 Hz - 1000000 Hz, inclusive.][OK]"},
    {207, "[1][The buffer you have supplied is too small for this slice. Check the documentation on "
          "REXRenderSlice() for an example on how to calculate the needed buffer size.][OK]"},
    {208,
     "[1][This REX object is being previewed. You must stop the preview by calling REXStopPreview() before "
     "previewing can be restarted or before changing the output sample rate.][OK]"},
    {209, "[1][This object is not currently being previewed. You must not call REXRenderBatch() or "
          "REXStopPreview() on a REX object unless preview has been started.][OK]"},
    {210, "[1][Invalid tempo. The preview tempo must be in the range 20 BPM - 450 BPM, inclusive.][OK]"},
    {666, "[1][Undefined error. If this happens, you've found a bug in the %s.][OK]"},
};

// kNoCreatorInfo counts as success, since a loop without creator details is still usable.
bool Success(int32_t code) {
    return code >= rex::kOk && code <= rex::kNoCreatorInfo;
}

int32_t SongRate() {
    if (RexHooksOf().sample_rate) return RexHooksOf().sample_rate();
    return ::mizar::audio::SongAudioRate();
}

// The hook comes first, then the tempo at the song position, or at bar 1 when no song is loaded. A
// reading of zero or less becomes 120 BPM, because RexSliceFrame would put every slice at frame 0
// for it.
int32_t SongTempo() {
    if (RexHooksOf().tempo) return RexHooksOf().tempo();
    const song::SongArena* s = song::CurrentSong();
    const int32_t at =
        s ? int32_t(song::HeaderU32(s, song::hdr::kSongPosition)) : ::mizar::audio::kBar1Position;
    const int32_t t = ::mizar::audio::TempoAtPosition(at);
    return t > 0 ? t : ::mizar::audio::kTempo120;
}

// Handed to the library's create call. The return value is constant, so the busy hook can't
// influence the load through it.
int32_t Progress(int32_t, void*) {
    if (RexHooksOf().busy) RexHooksOf().busy();
    return 1;
}

std::string Lower(std::string s) {
    // The cast matters for bytes above 127: where char is signed, tolower would get a negative
    // value, which is undefined.
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

} // namespace

// Goes by the extension alone, in either case, so "Loop.RX2" gives REX2 whatever the file holds. A
// result of 0 means that the name isn't one of a loop file.
uint32_t RexTypeOfName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    const std::string ext = Lower(name.substr(dot));
    if (ext == ".rex") return FourCC("REX ");
    if (ext == ".rx2") return FourCC("REX2");
    if (ext == ".rcy") return FourCC("RCSO");
    return 0;
}

namespace {

// The whole file, bounded: 1, or 202 after the matching alert.
int32_t ReadWhole(const app::FileSpec& spec, std::vector<uint8_t>& data) {
    const std::string path = spec.path();
    // Shows the alert and yields the failure code in one step, so each failing check below is a
    // single return.
    const auto alert = [&](const char* text) {
        if (!g_rex_quiet) app::ShowAlertFormatted(1, text, {path.c_str()});
        return kRexReadFailed;
    };
    std::ifstream f(path, std::ios::binary);
    if (!f) return alert(kAlertOpen);
    f.seekg(0, std::ios::end);
    // tellg gives -1 on failure, hence the test for a negative size as well as for the stream
    // state.
    const std::streamoff size = f.tellg();
    if (!f || size < 0) return alert(kAlertSeek);
    // The library takes a 32-bit size, and a loop is read into memory whole.
    if (size > kRexMaxFileBytes) return alert(kAlertRead);
    try {
        data.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return alert(kAlertRead);
    }
    f.seekg(0);
    // An empty file skips the read and counts as read, with empty data, so it is left to the
    // library to reject.
    if (size > 0 && !f.read(reinterpret_cast<char*>(data.data()), size)) return alert(kAlertRead);
    return rex::kOk;
}

// A folder of that name counts as existing too, so RexRenderLoopToFile moves on to another name
// for it.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The song's folder is used when the setting asks for it or no folder is set: a song at
// "/Songs/a/b" gives "/Songs/a/". If the song has no path, a folder that was set still applies,
// and "ReCycle Audio" in the sampler's data is the last resort. A result that isn't empty ends
// with a slash.
std::string DefaultTargetFolder() {
    std::string folder = ::mizar::audio::ReCycleFolder();
    if (::mizar::audio::ReCycleInSongFolder() || folder.empty()) {
        const SamplerState& st = Sampler();
        const std::string song = st.current_document ? st.current_document() : std::string();
        const size_t slash = song.rfind('/');
        if (slash != std::string::npos)
            folder = song.substr(0, slash + 1);
        else if (folder.empty())
            folder = SamplerDataFolder("ReCycle Audio");
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// A dot in first place is part of the name, so ".rex" is returned whole and the result isn't empty
// for it.
std::string NameWithoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Renders frames [start, start + n) of the loop as 16-bit little-endian (WAVE) or big-endian
// (AIFF) frames, channels interleaved.
struct LoopRenderer {
    // Both members are references, so the slice audio and the slice table have to outlive the
    // renderer. SameAudio and WriteLoopFile take the same renderer, which is what makes a byte
    // comparison between a new loop and a file already there meaningful.
    const RexSliceAudio& audio;
    const std::vector<rex::SliceInfo>& slices;
    int32_t channels, method, tempo, rate;
    float gain;
    bool big_endian;
    std::vector<float> buffers[2];
    std::vector<uint8_t> words[2];

    // The count n must not exceed kRexRenderPiece, the size of the work buffers, and out needs n x
    // channels x 2 bytes.
    void Piece(int64_t start, int32_t n, uint8_t* out) {
        // Both pointers are set up even for mono, though the placing functions and the converter
        // touch just the first one then.
        float* b[2];
        for (int c = 0; c < 2; ++c) {
            buffers[c].assign(size_t(kRexRenderPiece), 0.0f);
            words[c].resize(size_t(kRexRenderPiece) * 2);
            b[c] = buffers[c].data();
        }
        // The gain applies to the tempo layout alone. Slices set end to end don't overlap, so
        // nothing adds up there.
        if (method == 0)
            RexPlaceSequential(audio, slices, channels, start, n, b);
        else
            RexPlaceAtTempo(audio, slices, channels, start, n, gain, tempo, rate, b);
        const ::mizar::audio::SampleWriter w = ::mizar::audio::SampleOutputConverter(2, big_endian ? 1 : 0);
        for (int c = 0; c < channels; ++c)
            w(words[c].data(), b[c], n, nullptr);
        // Two bytes are copied per sample: frame 3 of the right channel goes to byte (3 x 2 + 1) x
        // 2 = 14.
        for (int32_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                std::memcpy(out + (int64_t(f) * channels + c) * 2, words[c].data() + f * 2, 2);
    }
};

// Whether the file holds exactly the loop: same frames, channels and 16-bit data.
bool SameAudio(const app::FileSpec& file, LoopRenderer& r, int64_t frames) {
    ::mizar::audio::files::AudioFileInfo info;
    if (::mizar::audio::files::AudioFileGetInfo(file, &info) != 0) return false;
    // The header is compared first, so a file of another length or format is turned down without
    // rendering anything.
    if (int64_t(info.frames) != frames || info.channels != r.channels || info.bits != 16) return false;
    if ((info.big_endian != 0) != r.big_endian) return false;
    std::ifstream f(file.path(), std::ios::binary);
    if (!f) return false;
    f.seekg(std::streamoff(info.data_offset));
    // Four bytes per frame cover the largest case, two channels of 16 bits.
    std::vector<uint8_t> mine(size_t(kRexRenderPiece) * 4), theirs(mine.size());
    // Rendering and reading go piece by piece, which keeps memory use independent of the loop's
    // length, and the first difference ends the comparison.
    for (int64_t at = 0; at < frames; at += kRexRenderPiece) {
        const int32_t n = int32_t(std::min<int64_t>(kRexRenderPiece, frames - at));
        const std::streamsize bytes = std::streamsize(n) * r.channels * 2;
        if (!f.read(reinterpret_cast<char*>(theirs.data()), bytes)) return false;
        r.Piece(at, n, mine.data());
        if (std::memcmp(mine.data(), theirs.data(), size_t(bytes)) != 0) return false;
    }
    return true;
}

// Loop points go into the file in two ways. A WAVE file gets a smpl chunk after its samples, while
// for AIFF they are written into the header before it goes out.
bool WriteLoopFile(const app::FileSpec& file, uint32_t type, LoopRenderer& r, int64_t frames, int32_t rate) {
    const bool wave = type == kFileTypeWave;
    // One buffer of the AIFF header's size serves both formats, and header_size says how much of
    // it is written to the file.
    std::vector<uint8_t> header(static_cast<size_t>(::mizar::audio::files::kAiffHeaderSize));
    const int32_t header_size = ::mizar::audio::files::AudioFileWriteHeader(
        header.data(), wave ? kFileTypeWave : ::mizar::audio::files::kTypeAiff, int32_t(frames),
        uint32_t(rate), r.channels, 16);
    uint8_t smpl[68] = {};
    int32_t smpl_size = 0;
    if (wave) {
        smpl_size = ::mizar::audio::files::WaveSmplChunkWrite(smpl, 0, int32_t(frames), 0, int32_t(frames),
                                                              kRexLoopBaseNote, 0, uint32_t(rate), 0);
        // The RIFF size counts everything after the first eight bytes and has to include the chunk
        // appended at the end. For 1000 stereo frames and a chunk of 68 bytes that is 36 + 4000 +
        // 68 = 4104.
        detail::PutLe32(header.data() + 4, uint32_t(36 + frames * r.channels * 2 + smpl_size));
    } else {
        ::mizar::audio::files::AiffLoopHeaderWrite(header.data(), 0, int32_t(frames), 0, int32_t(frames),
                                                   kRexLoopBaseNote, 0, true);
    }
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(header.data()), header_size);
    std::vector<uint8_t> bytes(size_t(kRexRenderPiece) * 4);
    // The loop also ends once the stream has failed, so a full disk doesn't cause the rest to be
    // rendered for nothing.
    for (int64_t at = 0; at < frames && out; at += kRexRenderPiece) {
        const int32_t n = int32_t(std::min<int64_t>(kRexRenderPiece, frames - at));
        r.Piece(at, n, bytes.data());
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n) * r.channels * 2);
    }
    if (smpl_size) out.write(reinterpret_cast<const char*>(smpl), smpl_size);
    // Closing flushes the last data, so the stream state is tested after it. Otherwise an error in
    // the final write would pass as success.
    out.close();
    if (!out) {
        // A file cut short would take up the name and be compared on later imports, so it is
        // removed.
        std::remove(file.path().c_str());
        return false;
    }
    return true;
}

} // namespace

RexHooks& RexHooksOf() {
    static RexHooks h;
    return h;
}

// Gives an empty string for a code without an entry, and RexShowError then shows nothing.
std::string RexErrorText(int32_t code) {
    for (const ErrorText& e : kErrorTexts) {
        if (e.code != code) continue;
        std::string s = e.text;
        // Each pass replaces one placeholder, as some texts hold two. The loop ends because the
        // title put in doesn't hold the placeholder itself.
        for (size_t at; (at = s.find("%s")) != std::string::npos;)
            s.replace(at, 2, rex::kLibraryTitle);
        return s;
    }
    return {};
}

void RexShowError(int32_t code) {
    if (g_rex_quiet || Success(code)) return;
    const std::string text = RexErrorText(code);
    if (!text.empty()) app::ShowAlert(1, text.c_str());
}

// Can be called again on the same handle, since it is zeroed and a zero handle is skipped. If the
// library isn't loaded, the handle is zeroed without a destroy call.
void RexDeleteObject(rex::Handle* handle) {
    if (handle && *handle && rex::Loaded()) rex::Library().destroy(handle);
    if (handle) *handle = 0;
}

// On success out receives the handle, which the caller then owns; on failure it holds 0. With out
// null the loop is checked and destroyed again at once. The spec isn't const because the file
// chooser may fill it in. Info may be null, and a local one then takes the values that are
// checked.
int32_t RexImportLoop(rex::Handle* out, app::FileSpec& spec, bool ask, rex::Info* info, bool show_creator,
                      bool from_clipboard) {
    if (out) *out = 0;
    int32_t r = rex::Load();
    if (r != rex::kOk) {
        RexShowError(r);
        return r;
    }
    std::vector<uint8_t> data;
    std::string source;
    if (from_clipboard) {
        const RexHooks& h = RexHooksOf();
        // Trouble with the clipboard is reported through the return code alone, whereas ReadWhole
        // shows an alert for a file.
        if (!h.clipboard_data || !h.clipboard_data(kRexClipboardFormat, data)) return kRexReadFailed;
        // The library takes a 32-bit size.
        if (int64_t(data.size()) > kRexMaxFileBytes) return kRexReadFailed;
        source = kRexClipboardName;
    } else {
        if (ask && !(RexHooksOf().choose_file && RexHooksOf().choose_file(spec))) return kRexCancelled;
        if ((r = ReadWhole(spec, data)) != rex::kOk) return r;
        source = spec.name;
    }
    const rex::Functions& lib = rex::Library();
    rex::Handle handle = 0;
    rex::Info local;
    rex::Info* i = info ? info : &local;
    r = lib.create(&handle, data.data(), int32_t(data.size()), Progress, source.data());
    // Each step runs only if the one before succeeded, so r keeps the first failure and one block
    // below cleans up for all of them.
    if (Success(r)) r = lib.get_info(handle, int32_t(sizeof(rex::Info)), i);
    if (Success(r)) r = lib.set_output_sample_rate(handle, SongRate());
    if (Success(r)) {
        auto creator = std::make_unique<rex::CreatorInfo>();
        r = lib.get_creator_info(handle, int32_t(sizeof(rex::CreatorInfo)), creator.get());
        if (r == rex::kOk && show_creator && !g_rex_quiet) {
            rex::CreatorInfo& c = *creator;
            // The last byte of each text is forced to zero before the texts are passed on as C
            // strings, so an unterminated one can't be read past its end.
            for (char* t : {c.name, c.copyright, c.url, c.email, c.comments})
                t[rex::kCreatorTextSize - 1] = 0;
            app::ShowAlertFormatted(1, kAlertCreator, {c.name, c.copyright, c.url, c.email, c.comments});
        }
        // Turned into kOk because callers compare the result with kOk and would take the other
        // code for a failure.
        if (r == rex::kNoCreatorInfo) r = rex::kOk;
    }
    // What the library reports is checked before anything relies on it.
    if (Success(r) && (i->channels < 1 || i->channels > 2)) r = rex::kFileCorrupt;
    if (Success(r) && i->slice_count < 0) r = rex::kFileCorrupt;
    if (!Success(r)) {
        // The handle may still be zero here, if it was the create call that failed.
        if (handle) lib.destroy(&handle);
        RexShowError(r);
        return r;
    }
    if (out)
        *out = handle;
    else
        lib.destroy(&handle);
    return rex::kOk;
}

// Quiet covers the creator details alone: errors still raise alerts unless g_rex_quiet is set.
int32_t RexOpenFileQuiet(rex::Handle* out, app::FileSpec& spec, bool ask) {
    return RexImportLoop(out, spec, ask, nullptr, false, false);
}

// Returns 1 if the loop can be opened. On 0 the error tells why: -2 for a library that can't be
// used, -1 for the file. An unknown extension gives 0 with type and error both 0, before the
// library is touched.
int32_t RexFileCheckLoop(const app::FileSpec& spec, uint32_t* type, int32_t* error, rex::Info* info) {
    const uint32_t t = RexTypeOfName(spec.name);
    if (type) *type = t;
    if (error) *error = 0;
    if (!t) return 0;
    // The former value is saved and not assumed to be false, as the caller may have asked for
    // silence already.
    const bool was_quiet = g_rex_quiet;
    g_rex_quiet = true;
    // RexImportLoop takes a spec it may change, so it gets a copy.
    app::FileSpec s = spec;
    rex::Handle handle = 0;
    const int32_t r = RexImportLoop(&handle, s, false, info, false, false);
    g_rex_quiet = was_quiet;
    if (r == rex::kOk) {
        RexDeleteObject(&handle);
        return 1;
    }
    if (error) *error = r >= rex::kLibraryNoMemory && r <= rex::kLibraryNotFound ? -2 : -1;
    // A library too new is as unusable as a missing one.
    if (error && r == rex::kLibraryTooNew) *error = -2;
    return 0;
}

// Returns 0 just for names that aren't loop files. A broken loop or an unusable library still
// returns 1, with a text that says so. With a null text the call only answers whether there is
// something to describe.
int32_t RexFileDescription(const app::FileSpec& spec, std::string* text) {
    uint32_t type = 0;
    int32_t error = 0;
    rex::Info i;
    const int32_t ok = RexFileCheckLoop(spec, &type, &error, &i);
    if (!type) return 0;
    if (!text) return 1;
    if (!ok) {
        *text = error == -2 ? "REX library couldn't be loaded" : "Corrupt or unusable ReCycle file";
        return 1;
    }
    char buf[160];
    // The type is printed from its high byte down. Tempos are in thousandths of a BPM and shown
    // with one decimal, cut off and not rounded: 120560 gives 120 and 1205 % 10 = 5, so "120.5". A
    // length of 61440 units is 61440 / 15360 = 4 quarters.
    std::snprintf(buf, sizeof buf, "%c%c%c%c  %s  %d Hz  %d Slc.  %dQ@%d/%d  %d.%1d/%d.%1d bpm",
                  char(type >> 24), char(type >> 16), char(type >> 8), char(type),
                  i.channels == 2 ? "Stereo" : "Mono", i.sample_rate, i.slice_count, i.ppq_length / rex::kPpq,
                  i.time_sig_num, i.time_sig_den, i.tempo / 1000, std::abs(i.tempo / 100 % 10),
                  i.original_tempo / 1000, std::abs(i.original_tempo / 100 % 10));
    *text = buf;
    return 1;
}

// All or nothing: after a failure the table is empty, so no caller works with half of it.
int32_t RexReadSlices(rex::Handle handle, const rex::Info& info, std::vector<rex::SliceInfo>& slices) {
    slices.clear();
    if (info.slice_count < 0) return rex::kFileCorrupt;
    try {
        slices.resize(size_t(info.slice_count));
    } catch (const std::bad_alloc&) {
        if (!g_rex_quiet) app::ShowAlert(1, kAlertOutOfMemory);
        return rex::kNoMemory;
    }
    for (int32_t n = 0; n < info.slice_count; ++n) {
        const int32_t r =
            rex::Library().get_slice_info(handle, n, int32_t(sizeof(rex::SliceInfo)), &slices[size_t(n)]);
        const rex::SliceInfo& s = slices[size_t(n)];
        // Negative lengths and positions are turned down here, which lets later code add lengths
        // up and use positions without testing them again. A slice the library reports without
        // error but with such values counts as a corrupt file.
        if (!Success(r) || s.sample_length < 0 || s.ppq_position < 0) {
            if (!g_rex_quiet) app::ShowAlert(1, kAlertSliceInfo);
            slices.clear();
            return Success(r) ? rex::kFileCorrupt : r;
        }
    }
    return rex::kOk;
}

// Fills audio by channel first, then by slice. For mono the second channel stays empty, and after
// a failure both are.
int32_t RexRenderAllSlices(rex::Handle handle, const rex::Info& info,
                           const std::vector<rex::SliceInfo>& slices, RexSliceAudio& audio) {
    for (auto& a : audio)
        a.clear();
    // Clearing a vector keeps its memory, so the lambda also asks for it to be given back; a whole
    // loop as floats can be large.
    const auto fail = [&](int32_t code) {
        for (auto& a : audio) {
            a.clear();
            a.shrink_to_fit();
        }
        return code;
    };
    if (info.channels < 1 || info.channels > 2) return fail(rex::kFileCorrupt);
    try {
        // Each buffer gets exactly the slice's length, filled with silence, so frames the library
        // leaves unwritten play as silence.
        for (int c = 0; c < info.channels; ++c) {
            audio[c].resize(slices.size());
            for (size_t n = 0; n < slices.size(); ++n)
                audio[c][n].assign(size_t(std::max(slices[n].sample_length, 0)), 0.0f);
        }
    } catch (const std::bad_alloc&) {
        if (!g_rex_quiet) app::ShowAlert(1, kAlertOutOfMemory);
        return fail(rex::kNoMemory);
    }
    for (size_t n = 0; n < slices.size(); ++n) {
        // Mono passes null as the second pointer, and audio[1] isn't indexed because it has no
        // slices then.
        float* out[2] = {audio[0][n].data(), info.channels == 2 ? audio[1][n].data() : nullptr};
        const int32_t r = rex::Library().render_slice(handle, int32_t(n), slices[n].sample_length, out);
        if (!Success(r)) {
            RexShowError(r);
            return fail(r);
        }
    }
    return rex::kOk;
}

// At 120 BPM (T = 1200000) and 44100 Hz one quarter of 15360 units gives 600000 x 44100 / 1200000
// = 22050 frames. The division drops the fraction, and a tempo of zero or less gives frame 0
// instead of a division by zero.
int64_t RexSliceFrame(int64_t ppq, int32_t tempo, int32_t rate) {
    if (tempo <= 0) return 0;
    // ppq / 15360 quarters of 600000 / T seconds (T in beats per minute x 10000), exact in 128 bits.
    const __int128 num = __int128(ppq) * 600000 * rate;
    return int64_t(num / (__int128(rex::kPpq) * tempo));
}

int64_t RexSliceFrame(int64_t ppq) {
    return RexSliceFrame(ppq, SongTempo(), SongRate());
}

// Has to match the placing function that goes with the method. Slices of 100 and 80 frames at
// frames 0 and 60 are 140 frames long with method 1, and 180 otherwise.
int64_t RexLoopFrames(const std::vector<rex::SliceInfo>& slices, int32_t method, int32_t tempo,
                      int32_t rate) {
    if (slices.empty()) return 0;
    if (method == 1) {
        // The furthest slice end, so a slice that outlasts the last one is not cut.
        int64_t end = 0;
        for (const rex::SliceInfo& s : slices)
            end = std::max(end, RexSliceFrame(s.ppq_position, tempo, rate) + s.sample_length);
        return end;
    }
    int64_t sum = 0;
    for (const rex::SliceInfo& s : slices)
        sum += std::max(s.sample_length, 0);
    return sum;
}

// Fills out with the window [start, start + count) of the loop, slices end to end. With slices of
// 100 and 50 frames and a window of 40 from frame 80, the first fills 0 to 19 of the output from
// its frames 80 to 99, and the second fills 20 to 39.
void RexPlaceSequential(const RexSliceAudio& audio, const std::vector<rex::SliceInfo>& slices,
                        int32_t channels, int64_t start, int32_t count, float* out[2]) {
    for (int c = 0; c < channels; ++c)
        std::fill(out[c], out[c] + count, 0.0f);
    int64_t at = 0;
    for (size_t n = 0; n < slices.size(); ++n) {
        const int64_t len = std::max(slices[n].sample_length, 0);
        // Bounds of the part of this slice that lies in the window. If from isn't below to, the
        // two don't meet and nothing is copied.
        const int64_t from = std::max(at, start), to = std::min(at + len, start + count);
        for (int c = 0; c < channels; ++c)
            if (n < audio[c].size() && from < to)
                std::copy(audio[c][n].begin() + (from - at), audio[c][n].begin() + (to - at),
                          out[c] + (from - start));
        at += len;
        // Later slices start even further on, so none of them can reach the window.
        if (at >= start + count) break;
    }
}

// Slices are added and not copied, so those that overlap are mixed. The output is cleared first
// for that reason. No early exit here: the slices aren't assumed to be sorted by position.
void RexPlaceAtTempo(const RexSliceAudio& audio, const std::vector<rex::SliceInfo>& slices, int32_t channels,
                     int64_t start, int32_t count, float gain, int32_t tempo, int32_t rate, float* out[2]) {
    for (int c = 0; c < channels; ++c)
        std::fill(out[c], out[c] + count, 0.0f);
    for (size_t n = 0; n < slices.size(); ++n) {
        const int64_t at = RexSliceFrame(slices[n].ppq_position, tempo, rate);
        const int64_t len = std::max(slices[n].sample_length, 0);
        const int64_t from = std::max(at, start), to = std::min(at + len, start + count);
        for (int c = 0; c < channels; ++c) {
            if (n >= audio[c].size()) continue;
            const float* src = audio[c][n].data();
            for (int64_t f = from; f < to; ++f)
                out[c][f - start] += src[f - at] * gain;
        }
    }
}

// Mixes the whole loop once at gain 1 to find its peak, then gives the factor that brings a peak
// above full scale back to 1. A peak of 1.6 gives 0.625, and anything up to 1 stays as it is. One
// factor serves both channels and all pieces, which keeps the balance and avoids steps between
// pieces.
float RexLoopGain(const RexSliceAudio& audio, const std::vector<rex::SliceInfo>& slices, int32_t channels,
                  int32_t tempo, int32_t rate) {
    const int64_t frames = RexLoopFrames(slices, 1, tempo, rate);
    std::vector<float> b[2] = {std::vector<float>(size_t(kRexRenderPiece)),
                               std::vector<float>(size_t(kRexRenderPiece))};
    float* out[2] = {b[0].data(), b[1].data()};
    float peak = 0.0f;
    for (int64_t at = 0; at < frames; at += kRexRenderPiece) {
        const int32_t n = int32_t(std::min<int64_t>(kRexRenderPiece, frames - at));
        RexPlaceAtTempo(audio, slices, channels, at, n, 1.0f, tempo, rate, out);
        for (int c = 0; c < channels; ++c)
            for (int32_t f = 0; f < n; ++f)
                peak = std::max(peak, std::fabs(out[c][f]));
    }
    return peak > 1.0f ? 1.0f / peak : 1.0f;
}

// Returns 1 with target set, either to a new file or to one already there that holds the same
// audio. On 0 the target is left alone.
int32_t RexRenderLoopToFile(rex::Handle handle, const rex::Info& info,
                            const std::vector<rex::SliceInfo>& slices, uint32_t type, app::FileSpec& target,
                            const std::string& name, int32_t method) {
    const int32_t rate = SongRate(), tempo = SongTempo();
    const int32_t channels = info.channels;
    if (channels < 1 || channels > 2) return 0;
    // The limit tested next also keeps the frame count within the signed 32 bits it is cast to
    // when the file is written: for mono it allows at most 2147483135 frames.
    const int64_t frames = RexLoopFrames(slices, method, tempo, rate);
    // The file's sizes are 32-bit words.
    if (frames <= 0 || frames * channels * 2 > int64_t(UINT32_MAX) - 1024) return 0;
    RexSliceAudio audio;
    if (!Success(RexRenderAllSlices(handle, info, slices, audio))) return 0;
    const bool wave = type == kFileTypeWave;
    // The renderer is built before the name is chosen, since the search below compares files
    // already there with what it would write. The gain starts at 1 and is worked out for the tempo
    // layout alone.
    LoopRenderer r{audio, slices, channels, method, tempo, rate, 1.0f, !wave, {}, {}};
    if (method == 1) r.gain = RexLoopGain(audio, slices, channels, tempo, rate);

    const std::string folder =
        RexHooksOf().target_folder ? RexHooksOf().target_folder() : DefaultTargetFolder();
    if (folder.empty()) return 0;
    const std::string ext = wave ? ".wav" : ".aif";
    const std::string base = NameWithoutExtension(detail::SafeName(name, 27, "ReCycle Loop"));
    app::FileSpec file{0, folder, base + ext};
    // Tries "Loop.wav", then "Loop0.wav", "Loop1.wav" and so on, until a name is free or a file
    // turns out to hold this very loop. Importing a loop twice with the same settings thus reuses
    // one file. The search gives up once the counter passes kRexMaxNameCounter.
    for (int32_t counter = 0;; ++counter) {
        if (!Exists(file.path())) break;
        if (SameAudio(file, r, frames)) {
            target = file;
            return 1;
        }
        if (counter > kRexMaxNameCounter) return 0;
        file.name = base + std::to_string(counter) + ext;
    }
    if (!WriteLoopFile(file, type, r, frames, rate)) return 0;
    target = file;
    return 1;
}

// Renders every slice again, one at a time into two reused buffers, and keeps one level per slice
// and channel. Needs one or two channels, which RexImportLoop has checked. For mono the second
// list has full length but stays at 0.
int32_t RexSliceVelocities(rex::Handle handle, const rex::Info& info,
                           const std::vector<rex::SliceInfo>& slices, std::vector<float> velocities[2]) {
    for (int c = 0; c < 2; ++c)
        velocities[c].assign(slices.size(), 0.0f);
    std::vector<float> b[2];
    for (size_t n = 0; n < slices.size(); ++n) {
        try {
            for (int c = 0; c < info.channels; ++c)
                b[c].assign(size_t(std::max(slices[n].sample_length, 0)), 0.0f);
        } catch (const std::bad_alloc&) {
            if (!g_rex_quiet) app::ShowAlert(1, kAlertOutOfMemory);
            return 0;
        }
        float* out[2] = {b[0].data(), info.channels == 2 ? b[1].data() : nullptr};
        if (!Success(rex::Library().render_slice(handle, int32_t(n), slices[n].sample_length, out))) {
            if (!g_rex_quiet) app::ShowAlert(1, kAlertRenderSlice);
            return 0;
        }
        for (int c = 0; c < info.channels; ++c) {
            float peak = 0.0f;
            // The square root lifts quiet slices: a peak of 0.25 counts as 0.5, which RexVelocity
            // turns into 64.
            for (float v : b[c])
                peak = std::max(peak, std::sqrt(std::fabs(v)));
            velocities[c][n] = peak;
        }
    }
    return 1;
}

// Maps 0 to 1, 0.5 to 64 and 1 to 127, so a slice that was measured doesn't get velocity 0.
int32_t RexVelocity(float source) {
    const float v = std::clamp(source, 0.0f, 1.0f);
    return int32_t(std::lround(v * 126.0f)) + 1;
}

// Gives each slice a key of its own, going up from kRexFirstKey and wrapping from 127 to 0. Keys
// held by zones of the instrument are passed over, and without an instrument all 128 are free. If
// the keys run out, the list is emptied and kRexKeysFull returned.
int32_t RexAssignKeys(int32_t slices, const SamplerInstrument* in, std::vector<int32_t>& keys) {
    bool taken[128] = {};
    if (in)
        for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
            // A deleted zone no longer holds its keys, so they can be given out again.
            if (o->deleted()) continue;
            // The upper bound is held to 127, the last index of the table.
            const int32_t lo = o->u8(zone::kKeyLow), hi = std::min<int32_t>(o->u8(zone::kKeyHigh), 127);
            for (int32_t k = lo; k <= hi; ++k)
                taken[k] = true;
        }
    keys.clear();
    int32_t key = kRexFirstKey;
    for (int32_t n = 0; n < slices; ++n) {
        int32_t tries = 0;
        // The key just given out is marked as taken, so the next slice starts at it and steps on.
        // After 128 steps the search is back where it began, and a key still taken means none is
        // left.
        while (taken[key] && tries < 128) {
            key = (key + 1) & 127;
            ++tries;
        }
        if (taken[key]) {
            keys.clear();
            if (!g_rex_quiet) app::ShowAlert(1, kAlertNoKeys);
            return kRexKeysFull;
        }
        taken[key] = true;
        keys.push_back(key);
    }
    return 1;
}

namespace {

// The instrument the loop goes into, with its sample and group: null after a failure.
struct Prepared {
    SamplerInstrument* in = nullptr;
    // True when the instrument was built for this import. The caller then deletes it after a
    // failure and lists it after success.
    bool made = false;
    SamplerSample* sample = nullptr;
    SamplerGroup* group = nullptr;
};

// Picks the instrument: without plugin settings the given one, with add_to_current the one the
// plugin uses, and a new one if that yields none. Each failure returns what has been gathered so
// far, so the caller has to test all three pointers.
Prepared PrepareInstrument(SamplerPluginLink* settings, SamplerInstrument* given, bool add_to_current,
                           const app::FileSpec& loop, const app::FileSpec& file, const std::string& loop_name,
                           const rex::Info& info) {
    Prepared p;
    // A given instrument takes its file name from the loop. Clipboard loops have no file, so the
    // rendered file's folder and the loop name stand in.
    if (!settings) {
        p.in = given;
        if (p.in)
            FileSpecWithExtension(
                p.in->spec, loop.name.empty() ? app::FileSpec{0, file.folder, loop_name} : loop, ".kvq");
    } else if (add_to_current) {
        p.in = SamplerFindInstrumentForPlugin(*settings);
    }
    if (!p.in) {
        p.in = SamplerInstrumentConstruct(true);
        if (!p.in) return p;
        p.made = true;
    }
    // The sample is looked up by file first, because RexRenderLoopToFile may have returned a file
    // this instrument already uses, and one sample then serves both imports.
    p.sample = SamplerInstrumentFindSample(p.in, file);
    if (!p.sample) {
        p.sample = SamplerSampleConstruct(&file, nullptr);
        if (!p.sample) return p;
        SamplerInstrumentAddObject(p.in, p.sample, true);
    }
    p.group = SamplerGroupConstruct(SamplerInstrumentNextIndex(p.in, kKindGroup), nullptr);
    if (!p.group) return p;
    SamplerInstrumentAddObject(p.in, p.group, false);
    p.group->SetName(loop_name);
    p.group->set_u32(group::kLoopLength, uint32_t(std::max(info.ppq_length, 0)));
    // An instrument the plugin already used keeps its own name when a loop is added to it.
    if (p.made || !settings) p.in->SetName(loop_name);
    return p;
}

} // namespace

// Returns 1 on success and -1 on failure. Mode 1 renders the loop at the song tempo; otherwise the
// slices lie end to end. A null file means the clipboard.
int32_t RexImportToInstrument(SamplerPluginLink* settings, SamplerInstrument* in, const app::FileSpec* file,
                              bool add_to_current, bool from_clipboard, int32_t mode) {
    app::FileSpec spec = file ? *file : app::FileSpec{};
    const bool clip = from_clipboard || !file;
    rex::Handle handle = 0;
    rex::Info info;
    if (RexImportLoop(&handle, spec, false, &info, true, clip) != rex::kOk) return -1;
    // Destroys the loop on every way out. It holds a reference, so it sees the handle as it is at
    // that moment.
    struct Guard {
        rex::Handle& h;
        ~Guard() { RexDeleteObject(&h); }
    } guard{handle};
    const std::string loop_name =
        clip ? std::string(kRexClipboardLoopName) : NameWithoutExtension(FileSpecFileName(spec));
    if (info.slice_count <= 0) {
        if (!g_rex_quiet) {
            if (clip)
                app::ShowAlertFormatted(1, kAlertClipSlices, {info.slice_count});
            else
                app::ShowAlertFormatted(1, kAlertFileSlices, {spec.name.c_str(), info.slice_count});
        }
        return -1;
    }
    std::vector<rex::SliceInfo> slices;
    if (RexReadSlices(handle, info, slices) != rex::kOk) return -1;
    // Keys are found before anything is written, so a full key map leaves no file or zone behind.
    SamplerInstrument* current = settings && add_to_current ? SamplerFindInstrumentForPlugin(*settings)
                                 : settings                 ? nullptr
                                                            : in;
    // With no current instrument RexAssignKeys treats every key as free, which fits the new one
    // that will be built.
    std::vector<int32_t> keys;
    if (RexAssignKeys(int32_t(slices.size()), current, keys) != 1) return -1;
    app::FileSpec audio_file;
    if (!RexRenderLoopToFile(handle, info, slices, kFileTypeWave, audio_file, loop_name, mode == 1 ? 1 : 0))
        return -1;
    std::vector<float> velocities[2];
    if (!RexSliceVelocities(handle, info, slices, velocities)) return -1;

    Prepared p = PrepareInstrument(settings, in, add_to_current, clip ? app::FileSpec{} : spec, audio_file,
                                   loop_name, info);
    if (!p.in || !p.sample || !p.group) {
        // Only an instrument built here is deleted; one that was given or found belongs to others.
        if (p.made) delete p.in;
        if (!g_rex_quiet) app::ShowAlert(1, kAlertOutOfMemory);
        return -1;
    }
    // Read from the same sources that RexRenderLoopToFile used, so that the zone bounds below fall
    // on the frames the file really has.
    const int32_t rate = SongRate(), tempo = SongTempo();
    const int64_t loop_end = RexLoopFrames(slices, 1, tempo, rate);
    int64_t sequential = 0;
    for (size_t n = 0; n < slices.size(); ++n) {
        SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(p.in, kKindZone), nullptr);
        // If a zone can't be made, those before it are kept and the import still ends as a
        // success.
        if (!z) break;
        z->sample = p.sample;
        z->group = p.group;
        z->SetName(loop_name + " - " + std::to_string(n));
        const uint8_t key = uint8_t(keys[n]);
        z->set_u8(zone::kKeyNote, key);
        z->set_u8(zone::kKeyLow, key);
        z->set_u8(zone::kKeyHigh, key);
        z->set_u8(zone::kVelLow, 1);
        z->set_u8(zone::kVelHigh, 127);
        // The shift binds tighter than the or, so the position sits above a low byte of 1: 15360
        // gives 15360 x 256 + 1 = 3932161.
        z->set_u32(zone::kSliceWord, uint32_t(slices[n].ppq_position) << 8 | 1);
        z->set_u8(kZoneSliceVelocity1, uint8_t(RexVelocity(velocities[0][n])));
        // A mono loop stores 0, which RexVelocity doesn't return, so the value can't be taken for
        // a measured one.
        z->set_u8(kZoneSliceVelocity2, info.channels == 2 ? uint8_t(RexVelocity(velocities[1][n])) : 0);
        int64_t start = 0, end = 0;
        // In mode 1 a zone starts at its slice and runs on to the end of the loop. Otherwise it
        // covers just its slice, from the sum of the lengths before it: after slices of 100 and
        // 250 frames the third starts at 350.
        if (mode == 1) {
            start = RexSliceFrame(slices[n].ppq_position, tempo, rate);
            end = loop_end;
        } else {
            start = sequential;
            end = start + slices[n].sample_length;
        }
        sequential += slices[n].sample_length;
        z->set_u32(zone::kSampleStart, uint32_t(std::min<int64_t>(start, UINT32_MAX)));
        z->set_u32(zone::kSampleEnd, uint32_t(std::min<int64_t>(end, UINT32_MAX)));
        SamplerInstrumentAddObject(p.in, z, false);
    }
    if (p.in->open_count > 0) SamplerLoadSamples(p.sample, p.in, false);
    // Done after the loop, so that the map takes in all the zones added above.
    SamplerBuildKeyMap(p.in);
    p.in->add_flags(SamplerFlagModified);
    SamplerSaveUnique(p.in);
    // Made for the end-to-end layout alone, where the file doesn't hold the timing of the slices.
    // In mode 1 the rendered file has them in time already.
    if (mode == 0) RexCreateMidiSequence(info, slices, velocities, keys, loop_name);
    // A new instrument is kept in memory and listed; a given one stays its caller's.
    if (p.made) {
        // The list is searched by file first, so a second instrument with the same spec isn't
        // added.
        SamplerInstrument* listed = SamplerFindInstrumentBySpec(p.in->spec);
        if (!listed) SamplerInstrumentListAdd(p.in);
        SamplerInstrumentMenuIndex(p.in, true);
    }
    if (settings) SamplerPluginSetInstrument(*settings, p.in, false);
    if (Sampler().post_message) {
        Sampler().post_message(kMessageInstrumentsChanged);
        Sampler().post_message(kMessageInstrumentList);
    }
    return 1;
}

bool RexClipboardHasLoop() {
    return RexHooksOf().clipboard_has && RexHooksOf().clipboard_has(kRexClipboardFormat);
}

void RexReleaseLibrary() {
    rex::Release();
}

// Each name takes two characters of the table, so key 7 reads "C " from offset 14. Entries 0 to 14
// go up in fifths from Cb and 16 to 30 from Ab; the 15 between them gives "xx", and any other key
// two spaces.
std::string KeyNameText(int32_t key) {
    static constexpr char kTable[] = "CbGbDbAbEbBbF C G D A E B F#C#xxAbEbBbF C G D A E B F#C#G#D#A#";
    if (key < 0 || key > 30) return "  ";
    return std::string(kTable + key * 2, 2);
}

// Connects the functions above to the rest of the program through two hook tables. The lambdas
// capture nothing, so they depend on no object that could go away.
void RexSupportInstall() {
    RexSupport().file_check = [](const app::FileSpec& spec, uint32_t* type, int32_t* error) {
        return int(RexFileCheckLoop(spec, type, error, nullptr));
    };
    RexSupport().release = [] { RexReleaseLibrary(); };
    RexSupport().loaded = [] { return rex::Loaded(); };
    // A null file is passed on as a drop from the clipboard.
    RexSupport().drop_on_arrange = [](const app::FileSpec* file, int32_t folder, int track,
                                      int32_t position) {
        return int(RexDropOnArrange(file, folder, track, position, file == nullptr));
    };
    RexSupport().clipboard_has_loop = [] { return RexClipboardHasLoop(); };
    RexSupport().extract_sequences = RexExtractSequences;
    ::mizar::audio::files::RexCheckHooksOf().describe = [](const app::FileSpec& spec, std::string* text) {
        // The description is added to what the text already holds, so it goes through a string of
        // its own, because RexFileDescription replaces its target.
        std::string line;
        if (!RexFileDescription(spec, &line)) return false;
        if (text) *text += line;
        return true;
    };
    RexSupport().copy_region = [](uint8_t* entry, int32_t region) {
        return int(CopyRegionToClipboard(entry, region));
    };
}

} // namespace mizar::sampler
