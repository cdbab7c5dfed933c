#pragma once
// The synchronisation settings of a song: its sync source and the intern/extern switch, the
// clock, time-code and MMC output switches with their check, solo and solo lock, the song end,
// MIDI remote, the metronome click switch, MIDI reset and maximum volume. GUI thread only.
#include <cstddef>
#include <cstdint>

#include "midiengine/engine_clock.h"

namespace mizar::midi {

struct TransportCommandEntry;

// Song header fields of the settings (stored with the song).
namespace synchdr {
constexpr uint32_t kViewOffsetTime = 102;
constexpr uint32_t kViewOffsetBar = 106;
constexpr uint32_t kViewOffsetFlags = 229;
constexpr uint32_t kSoloState = 236;
constexpr uint32_t kFrameRate = 241;
constexpr uint32_t kSyncSource = 244;
constexpr uint32_t kLastExternalSync = 245;
constexpr uint32_t kSongEnd = 250;
constexpr uint32_t kClick = 306;
constexpr uint32_t kRemoteFlags = 307;
constexpr uint32_t kSyncFlags = 308;
constexpr uint32_t kClockPort = 347;
constexpr uint32_t kMtcPort = 349;
constexpr uint32_t kValidateMtc = 360;
constexpr uint32_t kClockDelay = 361;
constexpr uint32_t kSecondClockPort = 363;
constexpr uint32_t kSoloChosen = 618;
constexpr uint32_t kAnnouncedSync = 626;
constexpr uint32_t kSongEndCopy = 632;
constexpr uint32_t kAnnouncedTempo = 664;
constexpr uint32_t kClickEdited = 688;
} // namespace synchdr

// Sync sources (+244).
constexpr uint8_t kSyncInternal = 0, kSyncSourceClock = 1, kSyncManual = 2, kSyncSourceTimecode = 8;
// Sync flags (+308).
constexpr uint8_t kSyncNoClockOut = 0x01, kSyncNoAutoEnable = 0x02, kSyncMmcOut = 0x04,
                  kSyncNoAutoDetect = 0x08, kSyncMtcOut = 0x10, kSyncSecondClock = 0x20,
                  kSyncWasExternal = 0x40, kSyncMmcIn = 0x80;
constexpr SongPosition kLeastSongEnd = 0xB40000;

// Stores the source and starts the engine's sync measurement afresh.
void SetSyncSource(int source);
// A sync mode item (by source): MTC with "Auto enable external Sync" on tells the user first.
void ChooseSyncSource(int source);
// The sync popup: items 0 internal, 1 MIDI time code, 2 MIDI clock, 3 manual.
void SyncPopupChoose(int item);
int SyncPopupItem();
// "Sync intern/extern": internal and the last external source by turns (MTC when none).
int SyncInternExtern(int parameter);
// Corrects two clock outputs on one port (the second goes off); true when it had to.
bool CheckClockOutputs();
int MmcOutputToggle(int parameter);
int MidiRemoteCommand(int parameter); // 0 toggles, 1 switches remote off

// Solo: `click_count` 2 asks for solo lock.
void SetSoloMode(int mode);
void ApplySoloMode(int click_count);
int SoloCommand(int parameter);
int SoloLockCommand(int parameter);

void SetSongEnd(SongPosition end);
// The separate SMPTE view offset: its bar (at least bar 1) shows as `time`. True when the enable
// switch changed (the window then redraws as a whole).
bool SetSmpteViewOffset(bool enable, int32_t bar, uint32_t time);
int MetronomeClickCommand(int parameter);
int MidiResetCommand(int parameter); // with a double click the panic starts
int MaximumVolumeCommand(int parameter);

// The settings' commands; RunTransportCommand runs them with their click counts.
const TransportCommandEntry* SyncCommandTable(size_t* count);

// Where the settings reach what is built elsewhere; null entries do nothing.
struct SyncSettingsHooks {
    // Recomputes the folder structure for solo (true) or clears the solo marks (false).
    void (*solo_structure)(bool on) = nullptr;
    int (*click_count)() = nullptr; // of the current click; null: the command list's count
};
SyncSettingsHooks& SyncSettings();

} // namespace mizar::midi
