#pragma once
// Program entry, the ordered start-up with its progress lines, and the shutdown in reverse.
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

struct DocumentRecord;

// Opens a document from a file: (path, 1, 0) as the document layer passes them; answers an error
// code (0 success).
using DocumentOpener = int32_t (*)(const std::string& path, int flags, int reserved);

struct DocumentOpenerEntry {
    uint32_t type;
    DocumentOpener opener;
};

// Four-character type codes as the file layer builds them from extensions.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr uint32_t kTypeSong = FourCC('.', 'M', 'Z', 'G');
constexpr uint32_t kTypeMidiFile = FourCC('.', 'M', 'I', 'D');

// The application globals of the entry and start-up.
struct ShellGlobals {
    std::vector<std::string> arguments;
    int showCommand = 1;
    std::string commandLineFile;
    gui::HWND frameWindow = nullptr;
    gui::HWND mdiClient = nullptr;
    gui::HWND statusBar = nullptr;
    uint64_t guiThreadId = 0;
    std::string programFolder; // ends in '/'
    std::string programFileName;
    // Display metrics.
    bool displayReady = false;
    gui::Rect workArea;
    gui::Rect virtualScreen;
    int32_t verticalScrollWidth = 0;
    int32_t horizontalScrollHeight = 0;
    int16_t colourDepth = 0;
    int16_t colourDepthMinusOne = 0;
    bool colourDisplay = false;
    gui::HBITMAP memoryBitmaps[2] = {};
    // Documents the program opens, by type.
    std::vector<uint32_t> documentTypes;
    std::vector<DocumentOpenerEntry> documentOpeners;
    // Engines.
    bool engineStarted = false;
    bool librarianLinkStarted = false;
    uint8_t backgroundClose = 0;
    bool appActive = true;
    int32_t exitCode = 0;
};

ShellGlobals& Shell();
void ResetShellState();

// The process entry (in place of WinMain): the single-instance guard, the command line, AppMain,
// the frame's end. Answers 0 in every case but a missing display.
int ProgramEntry(int argc, char** argv);
int AppMain();
void InitSystem();
void RegisterWindowClasses();
void InitDisplay();
void ReleaseDisplay();
void CreateMainWindow();
int InitEngines();
int InitSequencerEngine();
// Installs the factory of every audio driver family the platform offers.
void InstallAudioFamilies();
// Starts the audio driver families the preferences enable (the driver prompt when none is) and
// stores the family masks back into the preferences.
int32_t StartAudioEngines();
void ShutdownHook();
void ShutdownSequencerEngine();
void CloseMidiEngine();
void FinalCleanup();
// Set by a termination request; the next idle tick outside a modal loop quits without questions.
bool& TerminationPending();
void OnAppActivated(bool deactivated);
void SwitchMidiPorts(bool close);

// The command line as the program keeps it: the arguments joined by blanks, every double quote
// removed and nothing else changed.
std::string CommandLineWithoutQuotes(const std::string& command_line);
std::string JoinArguments(const std::vector<std::string>& arguments);
// A relative path made absolute against the current folder (what a second start hands over).
std::string AbsolutePath(const std::string& path);

// The product's version texts.
constexpr const char* kVersionShort = "5.5";
constexpr const char* kVersionFull = "5.5.1";
// The name of the single-instance lock.
constexpr const char* kInstanceLockName = "Mizar Obsidian";
constexpr const char* kAlreadyRunningAlert = "[1][This program is already running.][Exit]";

// Lines that later starts of the program sent to this one (the files to open), oldest first, for
// the documents to take. At most kMaxPendingOpenRequests wait; further ones are refused and counted.
constexpr size_t kMaxPendingOpenRequests = 64;
std::vector<std::string>& PendingOpenRequests();
uint32_t RefusedOpenRequests();

} // namespace mizar::app
