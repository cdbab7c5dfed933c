#pragma once
// The interchange library "Xchange": bound to the program's host service table, it exports the
// song's audio arrangement as an OMF composition (and, later, imports OMF and OpenTL). Everything
// runs on the caller's thread, one call at a time; state is library-wide and lives as long as the
// library. The plain C exports in module/ call these.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform/file_layer.h"
#include "interchange/host_table.h"
#include "platform/vendor/omf/omf_toolkit.h"

namespace mizar::interchange {

constexpr int32_t kInterchangeVersion = 1060;

// OMF import of an OMF file into the current song, media stored in it copied into `media_folder`:
// 0 when it ran to its end, else the toolkit's error code (shown); -1 after an exception.
int32_t OmfImportRun(const std::string& omf_file, const std::string& media_folder);
int32_t OmfImportGuarded(const std::string& omf_file, const std::string& media_folder);
// The rate of media of rate numerator/denominator; the first one unlike the song's asks whether to
// convert, and "Don't convert" keeps every media's rate for the rest of the import.
int32_t OmfImportAskRateConversion(int32_t numerator, int32_t denominator);
// One entry of the running import's error log.
void OmfImportLogError(const std::string& message);

// The sample format of a WAVE or AIFF file as its header gives it.
struct MediaFormat {
    int32_t rate = 0, bits = 0, channels = 0;
    bool is_float = false, big_endian = false, unsigned8 = false; // unsigned8: WAVE's 8-bit samples
    int64_t data_offset = 0, frames = 0;                          // frames: what the file really holds
};
// False for a file that does not open or is not PCM (8, 16, 24, 32 bits, or 32-bit float) of one
// or two channels; every chunk length is checked against the file.
bool ReadMediaFormat(const std::string& path, MediaFormat* out);
// The host's rate converter (slots 237-240), one per channel, over interleaved blocks of signed
// little-endian samples (big-endian when asked; 8-bit ones unsigned when asked), the output in
// the input's depth, little-endian and signed. Freed with the object.
class MediaRateConversion {
public:
    MediaRateConversion() = default;
    MediaRateConversion(const MediaRateConversion&) = delete;
    MediaRateConversion& operator=(const MediaRateConversion&) = delete;
    ~MediaRateConversion();
    // False when the host made no converter for every channel.
    bool Begin(int32_t from, int32_t to, int32_t channels, int32_t bits, bool is_float);
    // The frames put into `out`, -1 when the converter failed. The stream's `last` block also
    // brings out the outputs due up to its end.
    int32_t Run(const uint8_t* in, int32_t frames, bool big_endian, bool unsigned8, std::vector<uint8_t>& out,
                bool last = false);

private:
    void* converters_[2] = {nullptr, nullptr};
    int32_t channels_ = 1, bytes_ = 2;
    bool float_ = false;
    std::vector<int16_t> in16_, out16_;
    std::vector<float> inf_, outf_;
};
// A WAVE header for `frames` frames: 44 bytes, or 46 for floats (format 3).
std::vector<uint8_t> MediaWaveHeader(int64_t frames, int32_t rate, int32_t bits, int32_t channels,
                                     bool is_float);
// Writes the header of the part file `part` for what was written, closes it and renames it to
// `path`; on any failure the part file is removed and false answered.
bool MediaFileFinish(std::FILE* out, const std::string& part, const std::string& path, int64_t frames,
                     int32_t rate, int32_t bits, int32_t channels, bool is_float);
// The file `source` of format `f` converted into a new WAVE file at `path` at `rate`, the same depth
// and channels: the frames written, or -1 with the error log's line in `error` and no file left.
int64_t ConvertMediaFile(const std::string& source, const MediaFormat& f, const std::string& path,
                         int32_t rate, std::string* error);

// OMF import: where a file mob's locator says its file is, and where it was found.
struct LocatorCandidate {
    int16_t volume = 0;
    int32_t directory = 0;
    std::string path;    // the locator's text (at most 511 characters)
    app::FileSpec found; // empty name while unresolved
    int32_t kind = 0;    // 0 Windows or DOS path, 1 Macintosh, 2 network
};
// The last five files found for locators, the oldest replaced first; kept between imports.
struct RelinkCache {
    static constexpr int kSize = 5;
    LocatorCandidate records[kSize];
    int32_t next = 0;
};

struct LibraryState {
    const HostServiceTableView* hostTable = nullptr;
    void* hostEntry = nullptr;
    bool bindFailed = false; // sticky: the host could not be bound
    bool bound = false;
    int32_t lastOmfError = 0;
    bool bitDepthWarningsOff = false; // "No more warnings", for the library's life
    std::string debugLog;             // every debug trace written, newest last
    RelinkCache relinkCache;
};
LibraryState& Library();
// The host table; only valid once bound.
inline const HostServiceTableView& Host() {
    return *Library().hostTable;
}

int32_t GetOmfDllVersion();
// Binds once; a failure is remembered and answered at once ever after.
int32_t OmfInit(const char* host_path);
int32_t BindHostServiceTable(const char* host_path);

// The debugger output: written to standard error and kept in the library's log.
void DebugTrace(const std::string& text);

// Shows an OMF Toolkit error unless it equals the last one shown; answers the code.
int32_t ShowOmfErrorAlert(int32_t code);
// The same error as one line (ending in a line break) in a buffer the next call replaces.
const char* FormatOmfErrorLine(int32_t code);
omf::omfProductIdentification_t* FillOmfProductIdentification(omf::omfProductIdentification_t* record);
// Replaces \ / : * ? " < > | by '_' in place; answers how many were replaced.
int32_t SanitizeFileName(char* name);
// The name without a three-letter extension, in a static buffer the next call overwrites; long
// names are cut to the buffer.
const char* FileNameWithoutExtension(const char* name);
bool HostFileOpens(const app::FileSpec& spec);
// Slot 70 with default button 1: the button chosen.
int32_t HostAlert(const std::string& text);

// OMF export. Options in the order the exports get them; only each one's low byte counts.
struct OmfOptions {
    uint8_t version = 0, include_audio = 0, split_stereo = 0, pan_tracks = 0, dither = 0, to_16_bit = 0;
};
OmfOptions OmfOptionsFrom(const int32_t (&words)[6]);
// OmfExportRun inside the catch-all guard: its result, or -1 after an exception (alert shown).
int32_t OmfExportGuarded(const OmfOptions& options);
// 0 when the export ended normally, was cancelled or had nothing to export, else the error code.
int32_t OmfExportRun(const OmfOptions& options);
int32_t CountExportableRegions();
// The name the export proposes for a document name: its extension replaced by ".OMF".
std::string OmfProposedName(const std::string& document_name);
// Pan value and range of a composition track's first clip.
void OmfPanOf(const audio::AudioChannelState* channel, int32_t side_code, int32_t* value, int32_t* range);

// OMF import: the name of the new file for media stored in the OMF file, from its mob's name (at
// most 31 characters, ".WAV" when the name has no extension, "#n" before the extension while
// `taken` says the name is in use in the folder or the song; sanitised).
std::string OmfImportFileName(const std::string& mob_name,
                              const std::function<bool(const std::string&)>& taken);

// A locator's file name and folder part: a Macintosh name is all name, a network path splits at
// its last '/', a Windows or DOS path at its last '\' or '/' (both separate folders here).
std::string LocatorFileName(const LocatorCandidate& c);
std::string LocatorFolderPart(const LocatorCandidate& c);
// Adds a found file to the relink cache in place of its oldest record.
void RelinkCacheAdd(const LocatorCandidate& c);
// The file of a candidate that is not where its locator says: first the OMF file's own folder, then
// the folders where files of the same volume and directory (Macintosh) or of the same folder
// (paths) were found. The spec when one opens, else an empty name.
app::FileSpec RelinkCacheFind(const LocatorCandidate& c, const std::string& omf_folder,
                              const std::function<bool(const app::FileSpec&)>& opens);

// OpenTL's sample-rate code of a rate (i, i + 32 doubled, i + 96 quadrupled, else the rate in Hz)
// and the rate of a code (both the writer's and the reader's marks; false for no rate).
int32_t OpenTlSampleRateCode(int32_t rate);
bool OpenTlDecodeSampleRate(int32_t code, int32_t* rate);

// A volume's file system type as an OpenTL FILE record names it: "FAT" and "FAT16" as "FAT-16",
// "FAT32" and "vfat" as "FAT-32", any other type as it is (`known` false: the export warns), cut to
// the six characters a reader takes.
std::string OpenTlVolumeType(const std::string& fs_type, bool* known);
// True for the volume types whose paths have '\' separators and resolve by serial on the mounts:
// FAT ones and every other type the writer produces; false for HFS ones and an empty type.
bool OpenTlVolumeTypeHasPaths(const std::string& volume_type);
// A path as a string value is written: every '\' twice.
std::string OpenTlDoubleBackslashes(const std::string& path);
// A file's name in a locator's path: after the last '\' for path volumes, after the last ':' for
// HFS ones, else the whole path.
std::string OpenTlFileNameOfPath(const std::string& path, const std::string& volume_type);
// The file a DSNM path names on a volume mounted at `mount_point` (ending in '/'): the path's '\'
// separators as '/', runs of them as one, no leading one.
std::string OpenTlPathOnMount(const std::string& mount_point, const std::string& dsnm);

// The first name from `name` on that `exists` refuses: "#1", "#2"... behind the base (cut at 24
// characters), or a "#n" already ending the base counted on; the extension is kept.
std::string MakeFileNameUnique(const std::string& name,
                               const std::function<bool(const std::string&)>& exists);

// An OpenTL file's writer: items gather in a 2,048-byte buffer that goes out whole through
// `write` (at its position in the file); a longer piece goes out in parts of at most 2,048 bytes.
// Every write is checked: after a failure nothing more is written and Close answers false.
class OpenTlWriter {
public:
    static constexpr size_t kBufferSize = 2048;
    using WriteFn = std::function<bool(int64_t position, const char* bytes, size_t count)>;
    explicit OpenTlWriter(WriteFn write) : write_(std::move(write)) {}
    void Append(std::string_view text);
    void AppendNumber(int64_t value);
    void Flush();
    // Ends the file with "#" and writes what is left; true when every write succeeded.
    bool Close();
    bool ok() const { return ok_; }

private:
    WriteFn write_;
    char buffer_[kBufferSize];
    size_t fill_ = 0;
    int64_t position_ = 0;
    bool ok_ = true;
};

// A FILE block: the volume's type as written, its serial in lower-case hexadecimal and the path
// below its root ('\' separators) with every '\' twice.
void OpenTlAppendFileBlock(OpenTlWriter& writer, const std::string& volume_type, uint32_t serial,
                           const std::string& path);

// Where a FILE block points.
struct OpenTlFileRef {
    std::string volume_type;
    uint32_t serial = 0;
    std::string path; // below the volume's root, '\' separators
};
// The main file's items before its tracks, up to the opening of TKLS.
void OpenTlAppendMainHeader(OpenTlWriter& writer, const std::string& name, int32_t song_rate);
// A TRAK block of the main file: "Audio L n", "Audio R n" or "Audio n" by side index (0, 1,
// negative), TKIN n - 1, and the track file's FILE block.
void OpenTlAppendTrack(OpenTlWriter& writer, int32_t side_index, int32_t track_count,
                       const OpenTlFileRef& file);
// A track file's items up to the opening of its EDLS.
void OpenTlAppendTrackFileHeader(OpenTlWriter& writer, int32_t track_count);
// An EVNT block: the audio file's name, start, length and offset in samples, no ramps, unit gains.
void OpenTlAppendEvent(OpenTlWriter& writer, const std::string& name, int64_t start, int64_t length,
                       int64_t offset, const OpenTlFileRef& file);

// OpenTL export: asks for the timeline file, writes the main file and a track file per track side
// of the play segments, and says how it ended. 1 when the main file was written whole.
int32_t OpenTlExportRun();

// A length or position in an OMF track's edit units (rate num/den) as samples at `rate`; a rate
// numerator of 0 gives 0x7fff0000, results beyond 32 bits are held there too.
int64_t OmfEditUnitsToSamples(int64_t value, int32_t num, int32_t den, int32_t rate);

// A launch of a host track as a dissolve changes it, in samples.
struct DissolveLaunch {
    int64_t position = 0;
    int64_t region_start = 0, region_length = 0;
    int32_t fade_out_kind = 0, fade_out_ms = 0;
};
// A MonoAudioDissolve of `length` samples ending at the launches from `boundary` on (the clip after
// the transition was placed `length` earlier than the walk had it): each such launch with a previous
// one moves half the length later and loses as much at its start, the previous one as much at its
// end and fades out over the whole length (kind 4). Lengths never go below 0.
void OmfImportDissolve(std::vector<DissolveLaunch>& launches, int64_t boundary, int64_t length,
                       int32_t song_rate);

// An OMF import's error log, "omfErrLog.txt" in the OMF file's folder: made at the first error (an
// older log is deleted then, so an import without errors leaves it alone), one "n : message"
// entry per error. Messages that find no log (it could not be made or written) are counted apart.
class OmfErrorLog {
public:
    static constexpr const char* kName = "omfErrLog.txt";
    explicit OmfErrorLog(std::string folder) : folder_(std::move(folder)) {}
    ~OmfErrorLog();
    OmfErrorLog(const OmfErrorLog&) = delete;
    OmfErrorLog& operator=(const OmfErrorLog&) = delete;
    void Log(const std::string& message);
    int logged() const { return logged_; }
    int dropped() const { return dropped_; }
    std::string path() const;

private:
    std::string folder_;
    std::FILE* file_ = nullptr;
    bool tried_ = false;
    int logged_ = 0, dropped_ = 0;
};

// The catch-all guard of the exports without one of their own: any exception gives 0.
template <typename F> int32_t GuardAll(F f) {
    try {
        return f();
    } catch (...) {
        DebugTrace("Exception caught in the interchange library\n");
        return 0;
    }
}

} // namespace mizar::interchange
