#pragma once
// Program entry, the ordered start-up with its progress lines, and the shutdown in reverse.
#include "app/shell_globals.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

void ResetShellState();
// Gives the shell's window layer the program's menus, main loop, input and view engine messages.
void InstallShellHooks();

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
// The hooks through which the song model and the file layer call the subsystems above them
// (AppMain installs them before the first song exists).
void InstallSubsystemServices();
// The score window's "Settings: ..." key commands, which open Song Settings at a score page.
void InstallScoreSettingsKeys();
// Installs the factory of every audio driver family the platform offers.
void InstallAudioFamilies();
// The hooks of the mixer's insert slots: deferred calls and the current song.
void InstallInsertHooks();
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
