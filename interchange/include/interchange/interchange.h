#pragma once
// The interchange library "Xchange": bound to the program's host service table, it exports the
// song's audio arrangement as an OMF composition (and, later, imports OMF and OpenTL). Everything
// runs on the caller's thread, one call at a time; state is library-wide and lives as long as the
// library. The plain C exports in module/ call these.
#include <cstdint>
#include <functional>
#include <string>

#include "app/platform/file_layer.h"
#include "interchange/host_table.h"
#include "platform/vendor/omf/omf_toolkit.h"

namespace mizar::interchange {

constexpr int32_t kInterchangeVersion = 1060;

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
// its last '/', a Windows or DOS path at its last '\\' or '/' (both separate folders here).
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
