#pragma once
// The interchange library ("Xchange.dll", loaded on demand from the program folder) and the host
// service table it calls back into, the OMF export options and the interchange commands.
#include "platform/gui/file_dialog.h"

#include <cstdint>
#include <string>

namespace mizar::app {

constexpr int kHostSlots = 255;
constexpr int32_t kInterchangeVersion = 1060;

// The table of host services: native pointers, slot n at index n. Slots whose routine the
// program does not have point at HostTableStub.
void* const* HostServiceTable();
void HostTableStub();
extern "C" void* const* RE_MizarFun();

// 1 when the library is ready; 0 when it is missing or refused (tried once per run).
int LoadInterchangeLibrary();
int UnloadInterchangeLibrary();
// The running program's file name without its folder.
std::string HostExecutableName();
void* SetCurrentSongPointer(void* song);

// The six bytes passed to the export in order, kept for the program's run.
struct OmfExportOptions {
    uint8_t version = 1, include_audio = 1, split_stereo = 1, pan_tracks = 0, dither = 0, to_16_bit = 0;
};
OmfExportOptions& OmfOptions();
// The option window's cells: the rules that tie "Convert interleaved to split stereo" to
// "Include Audio", and " OK " (which exports once, however often it is pressed meanwhile).
void OmfSetIncludeAudio(bool on);
void OmfSetSplitStereo(bool on);
void OmfExportOk();

// Opens the "OMF Export" options window (the window side installs it).
using OmfWindowOpenerFn = void (*)();
OmfWindowOpenerFn& OmfWindowOpener();

// 'OMFI' for a name ending in ".OMF", 'OPTL' for ".TL" (any case), -1 otherwise.
int32_t InterchangeFileKind(const std::string& name);
// Asks for an OMF or OpenTL file (and for an OMF file the folder for its audio) and imports it.
int32_t InterchangeImport();

// Menu handlers (code bit 0x100: the enable query).
int16_t OmfExportCommand(int16_t code);
int16_t OpenTlExportCommand(int16_t code);
int16_t InterchangeImportCommand(int16_t code);
int16_t ImportMidiFileCommand(int16_t code);
int16_t ExportMidiFileCommand(int16_t code);
// The chooser Export as MIDI File opens: in the current song's folder (for a song not saved yet,
// the folder it came from) with the song's name ending in ".mid".
gui::FileDialogSpec MidiFileExportDialog();

// Test support: forgets the library and its sticky failure.
void InterchangeTestReset();

} // namespace mizar::app
