#pragma once
// The control-surface layer's own files: a stream with an error word whose failures are told to
// the user once, chunk files (a FORM header and typed chunks) read in whichever byte order they
// were written, MIDI and SysEx files played into the devices, and the surface preferences file.
// GUI thread only.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/platform/file_layer.h"
#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

// Error word values besides the system's error numbers.
constexpr uint16_t kSurfaceFileReported = 0xFFFF, kSurfaceFileNotOpen = 9;

struct SurfaceFile {
    app::FileSpec spec;
    uint16_t error = 0;
    // Host side: the open stream and what the chunk routines keep about it.
    std::FILE* stream = nullptr;
    bool writing = false;
    std::string temporary;   // a write goes here and replaces the file only when it is whole
    int64_t position = 0;    // of the stream, kept so short forward seeks can read instead
    int64_t last_chunk = -1; // header position of the chunk written last
    uint32_t last_chunk_size = 0;
    uint32_t form_size = 0;    // what the FORM's length field will say
    int64_t chunk_end = 0;     // where the chunk being read ends
    uint32_t content_size = 0; // bytes of chunks the FORM holds, for the progress
    uint32_t content_left = 0;
    bool progress = false;
};

// Four-character codes as numbers whose big-endian bytes spell the code.
constexpr uint32_t FourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

uint16_t OpenSurfaceFileRead(SurfaceFile* file);
uint16_t OpenSurfaceFileWrite(SurfaceFile* file);
uint16_t ReadSurfaceFile(SurfaceFile* file, int32_t n, void* buffer);
uint16_t WriteSurfaceFile(SurfaceFile* file, int32_t n, const void* buffer);
// origin as fseek's; 0 on success.
int32_t SeekSurfaceFile(SurfaceFile* file, int32_t position, int32_t origin);
int32_t SurfaceFilePosition(SurfaceFile* file);
int32_t SurfaceFileSize(SurfaceFile* file);
uint16_t CloseSurfaceFile(SurfaceFile* file);
uint16_t SurfaceFileError(SurfaceFile* file);

// A chunk from a handle (offset >= 0: the handle's bytes from there) or from a buffer (offset = -its
// length). Code 0 appends the bytes to the chunk written last. 0 or the error word.
int32_t WriteSurfaceChunk(SurfaceFile* file, const void* data, uint32_t code, int32_t offset_or_length);
// The writer answers 0 to keep the file; 1 when the whole file was written.
using SurfaceChunkWriter = int32_t (*)(SurfaceFile* file, intptr_t argument);
int32_t WriteSurfaceChunkFile(SurfaceFile* file, uint32_t form_type, SurfaceChunkWriter writer,
                              const char* progress_text, intptr_t argument);
// Reads the rest of the current chunk (at most the handle's size from offset) into the handle;
// the handle's bytes behind what was read are zeroed.
uint16_t ReadSurfaceChunkBody(SurfaceFile* file, Handle handle, uint32_t offset);
// The handler answers 0 to go on, -1 to abort (the read answers -128) or 2 to stop (0). What it
// leaves unread of a chunk is skipped. 1 when every chunk was handled; -1 for a damaged file.
enum : int32_t { kChunkGoOn = 0, kChunkAbort = -1, kChunkStop = 2 };
using SurfaceChunkHandler = int32_t (*)(SurfaceFile* file, uint32_t code, uint32_t size, intptr_t argument);
int32_t ReadSurfaceChunkFile(SurfaceFile* file, uint32_t form_type, SurfaceChunkHandler handler,
                             const char* progress_text, intptr_t argument);
// The byte-order mode of the file being read (bit 0 codes swapped, bit 1 numbers swapped).
int32_t& SurfaceChunkReadMode();
// Swaps the listed fields when the read mode has bit 1: n >= 0 the u16 at n, n < 0 the u32 at
// -n - 1, the list ends with 1. Fields that do not lie inside `size` bytes are left alone.
void SwapSurfaceRecord(void* record, const int16_t* swap_list, uint32_t size = UINT32_MAX);

// ---- Import of MIDI files into the devices.
// ".MID" (any case) for a Standard MIDI File, anything else for raw SysEx. 1 when a device took
// data, 0 when none did, -1 when the user stopped it.
int32_t ImportMidiFileToDevices(const app::FileSpec& spec, const std::string& type);
int16_t& SurfaceImportFlag(); // the variable behind host slot 206
struct SurfaceImportCounters {
    uint32_t messages = 0; // messages offered
    uint32_t taken = 0;    // messages a device took
};
const SurfaceImportCounters& SurfaceImportStatistics();
// The import's byte source over one track's bytes; tests and the fuzz target feed it directly.
// Answers the number of messages the devices took.
int32_t FeedSurfaceTrack(const uint8_t* bytes, uint32_t size);
int32_t FeedSurfaceSysEx(const uint8_t* bytes, uint32_t size);
// Hooks of parts built later (the install window, the clipboard stash, undo).
struct SurfaceImportHooks {
    void (*show_install)() = nullptr;
    void (*stash_clipboard)() = nullptr;
    void (*restore_clipboard)() = nullptr;
    void (*begin_undo)(const char* name) = nullptr;
};
SurfaceImportHooks& SurfaceImportHookSet();

// ---- The control-surface preferences file.
constexpr uint32_t kGlobalPrefsBytes = 8996;
uint8_t* SurfaceGlobalPrefs(); // the 'GS  ' block
namespace gprefs {
constexpr int kFlags = 14, kLayout = 16, kSaveLevel = 17, kWaitExtra = 314, kQuitFlags = 317, kVersion = 328,
              kWord6332 = 6332, kNameFlags = 6424, kByte6426 = 6426, kFeedbackFlags = 6427, kFlashTime = 6428,
              kControlsPower = 6430, kLongNames = 6431, kOldGroupRows = 6432, kTouchFlags = 7455,
              kResolution = 8992, kPacing = 8994;
}
constexpr uint16_t kSurfacePrefsVersion = 769;
app::FileSpec& SurfacePrefsSpec();
bool& SurfacePrefsKnown();
bool& SurfacePrefsComplete();
// The folder of the layer's other files: the language folder inside the module folder when it
// exists, else the module folder. Ends in '/'.
std::string SurfaceLanguageFolder();
// Where the preferences file lives: the surface folder of the per-user settings folder.
std::string SurfacePrefsFolder();
// The block's values before any file is read (the layer's start).
void ApplySurfaceDefaults();
// The program's tables of the MIDI messages that trigger key commands, rebuilt by the defaults
// (the program installs the rebuild; null: nothing).
void (*&SurfaceKeyCommandTablesRebuild())();
// After the block was edited in place (the preferences window): the layer takes its values.
void ApplySurfaceGlobalPrefs();
void LoadSurfacePreferences();
void ReadSurfacePreferences();
void WriteSurfacePreferences();
int32_t CloseSurfacePreferences(int32_t ask);
bool SurfacePreferencesLoaded();
// The blocks of 32-byte port names stored in or for the file: k = 0 outputs, 1 "any" and inputs.
Handle SurfacePortNamesBlock(int k);
void FreeSurfacePortNames(int k);
// Where the port names come from (the MIDI ports unless a test sets them).
void SetSurfacePortNameSource(std::string (*output)(int), std::string (*input)(int), int (*outputs)(),
                              int (*inputs)());
// The layer's shutdown: the preferences closed (asking with `ask`), the modules released.
int32_t ShutdownSurfaceLayer(int32_t ask);

} // namespace mizar::hardware::surface
