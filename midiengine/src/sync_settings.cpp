// The sync source, the output switches and their check, solo, the song end, MIDI remote, the
// metronome click, MIDI reset and maximum volume, all as song header bytes.
#include "midiengine/sync_settings.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "audio/engine/song_transport.h"
#include "midiengine/engine_notices.h"
#include "midiengine/multitask.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "transport_internal.h"

namespace mizar::midi {

namespace sh = synchdr;
using namespace tx;

namespace {

constexpr const char* kAlertAutoSync =
    "[1][Auto Sync enabled!|SMPTE Sync (MTC) will|be set automatically|if signal is available.][Exit]";
constexpr const char* kAlertClockTwice =
    "[1][It is not useful to send MIDI Clock twice to the same port.|The setting will be corrected.][OK]";
constexpr int kMessageRemote = 1035, kMessageSolo = 1034, kMessageClick = 1045, kMessageSelection = 563,
              kMessageTrackList = 522;
// Indexed by popup item, so the order must match the popup. SyncPopupItem answers in the same
// numbering, from 0 to 3.
constexpr uint8_t kPopupSources[4] = {kSyncInternal, kSyncSourceTimecode, kSyncSourceClock, kSyncManual};

// Hooks may stay empty: ClickCount then falls back on the transport's own count, and ApplySoloMode
// leaves out the structure call.
SyncSettingsHooks g_hooks;

int ClickCount() {
    // At least 1, so a command that did not come from a mouse click counts as a single click.
    return g_hooks.click_count ? g_hooks.click_count() : std::max(Transport().click_count, 1);
}

int PanicCommand(int) {
    PanicStart();
    return 1;
}

// Steps the pending display format within its range and applies it.
int FormatStep(int parameter) {
    if (!Song()) return 0;
    // A pending format of 0 means none is waiting, so the step starts from the displayed one. The
    // clamp makes the ends hold: a step up from 13 gives 14 and goes back to 13.
    int v = B(transporthdr::kPendingFormat) ? B(transporthdr::kPendingFormat) : B(transporthdr::kDisplayFormat);
    v = std::clamp(v + (parameter & 1 ? -1 : 1), 3, 13);
    SetB(transporthdr::kPendingFormat, uint8_t(v));
    ApplyPendingDisplayFormat();
    return 1;
}

int AbsolutePreRoll(int parameter) {
    if (!Song()) return 0;
    // Bit 0x200 in a parameter asks for the present state and changes nothing. The other switches
    // in this table that test this bit follow the same rule.
    if (parameter & 0x200) return B(transporthdr::kPreRollOptions) & 0x01;
    {
        // The inner block ends the SongChange before the message is posted.
        song::SongChange change;
        SetB(transporthdr::kPreRollOptions, uint8_t(B(transporthdr::kPreRollOptions) ^ 0x01));
    }
    Post(kMessageClick, 0, 0);
    return 1;
}

// A launch's flag bit 0x02 marks it as left out when solo lock was set; every other object of
// the arrangement is selected again.
void reselect_launch(song::Addr e, int32_t) {
    song::SongArena* s = Song();
    uint8_t* p = s->ptr(e);
    // Any status from 0x20 to 0x2F has its selection bit set or cleared here, but only exactly
    // 0x20 goes on to the events inside the sequence it refers to.
    if ((p[0] & 0xF0) != 0x20) return;
    if (p[4] & 0x02)
        p[5] &= uint8_t(~0x80);
    else
        p[5] |= 0x80;
    if (p[0] != 0x20) return;
    const int32_t x = platform::le16(p + 12);
    // Zero or a negative number refers to no sequence, and for a folder only the launch itself is
    // changed here. In a plain sequence every event is selected, even when its launch was left
    // out.
    if (x <= 0 || song::IsSequenceFolder(x)) return;
    for (song::Addr u = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, x)); !song::EventListEndsAt(u);
         u = song::NextEvent(u))
        s->ptr(u)[5] |= 0x80;
}

int ReselectSoloLocked(int parameter) {
    // With either bit of 0x300 set nothing is changed, and the answer only says whether there is a
    // song.
    if (!Song() || (parameter & 0x300)) return Song() != nullptr;
    {
        song::SongChange change;
        song::FolderWalkEvents(int32_t(song::HeaderU32(Song(), song::hdr::kRootFolder)), -1, reselect_launch, 3);
    }
    Post(kMessageSelection, 0, 0);
    return 1;
}

// Every track of the shown top folder stops recording (bit 0 of the flag byte) or is unmuted
// (bit 0 of the state byte).
int TracksOffForAll(int parameter) {
    if (!Song() || (parameter & 0x300)) return Song() != nullptr;
    const int32_t root = int32_t(song::HeaderU32(Song(), song::hdr::kRootFolder));
    {
        song::SongChange change;
        if ((parameter & 0xFF) == 2)
            song::FolderTracksApply(root, 3, 0x01, 0);
        else
            song::FolderTracksApply(root, 4, 0, 0);
    }
    Post(kMessageTrackList, 0, 0);
    return 1;
}

// Rows that share a handler differ in the fourth value, which the handler's parameter tells apart:
// FormatStep goes up on 0 and down on 1, MidiRemoteCommand flips on 0 and sets its bit on 1.
const TransportCommandEntry kSyncCommands[] = {
    {701, nullptr, "\xB7Reselect Solo-locked Objects|soS", 0, ReselectSoloLocked},
    {1041, nullptr, "Mute off for all", 1, TracksOffForAll},
    {1042, nullptr, "Record off for all", 2, TracksOffForAll},
    {23, nullptr, "Sync intern/extern|Y", 0x200, SyncInternExtern},
    {24, nullptr, "MIDI Machine Control", 0, MmcOutputToggle},
    {492, nullptr, "Toggle MIDI Remote (always MIDI remotable)", 0, MidiRemoteCommand},
    {493, nullptr, "Disable MIDI Remote", 1, MidiRemoteCommand},
    {17, nullptr, "Solo|S", 0x200, SoloCommand},
    {482, nullptr, "\xB7Set Solo Lock Mode|oS", 0x200, SoloLockCommand},
    {27, "\x05 ", "Send Reset Controllers|HELP", 0, MidiResetCommand},
    {29, nullptr, "Send discrete Note Offs (Panic)|sHELP", 0, PanicCommand},
    {28, "vo", "Send Maximum Volume", 0, MaximumVolumeCommand},
    {470, nullptr, "\xB7Set next higher Format", 0, FormatStep},
    {471, nullptr, "\xB7Set next lower Format", 1, FormatStep},
    {474, nullptr, "MIDI/Monitor Metronome Click|K", 0x200, MetronomeClickCommand},
    {1052, nullptr, "Absolute Record Pre-roll", 0x200, AbsolutePreRoll},
};

} // namespace

SyncSettingsHooks& SyncSettings() {
    return g_hooks;
}

const TransportCommandEntry* SyncCommandTable(size_t* count) {
    *count = sizeof kSyncCommands / sizeof kSyncCommands[0];
    return kSyncCommands;
}

// ---- Sync source ----------------------------------------------------------------------------

void SetSyncSource(int source) {
    if (!Song()) return;
    SetB(sh::kSyncSource, uint8_t(source));
    // The measured time-code interval starts again from its nominal value.
    Clock().timecode_interval.store(160);
    audio::AudioSyncUpdate();
}

void ChooseSyncSource(int source) {
    if (!Song()) return;
    if (source == kSyncSourceTimecode && !(B(sh::kSyncFlags) & kSyncNoAutoEnable))
        app::ShowAlert(1, kAlertAutoSync);
    SetSyncSource(source);
}

void SyncPopupChoose(int item) {
    if (item < 0 || item > 3) return;
    ChooseSyncSource(kPopupSources[item]);
}

int SyncPopupItem() {
    uint8_t v = B(sh::kSyncSource);
    // The mask 11 leaves out bit 0x04, so the values 1 and 5 both show as item 2. The other
    // sources are compared whole, and an unknown value falls back to item 0.
    if ((v & 11) == 1) return 2;
    if (v == 2) return 3;
    if (v == 8) return 1;
    return 0;
}

int SyncInternExtern(int parameter) {
    if (!Song()) return 0;
    if (parameter & 0x200) return B(sh::kSyncSource) != kSyncInternal;
    // The first switch to external needs something to go to, so an unset memory becomes time code.
    // After that the source being left is remembered: going from clock to internal and switching
    // again brings clock back.
    if (B(sh::kLastExternalSync) == 0) SetB(sh::kLastExternalSync, kSyncSourceTimecode);
    uint8_t now = B(sh::kSyncSource);
    if (now != kSyncInternal) {
        SetB(sh::kLastExternalSync, now);
        SetSyncSource(kSyncInternal);
    } else {
        SetSyncSource(B(sh::kLastExternalSync));
    }
    return 1;
}

// Returns true only when it had to correct the setting. Both clock outputs must be on and share a
// port other than 0; with both on port 3 the second clock is switched off and the port numbers
// stay as they are.
bool CheckClockOutputs() {
    if (!Song()) return false;
    uint8_t f = B(sh::kSyncFlags);
    bool both = !(f & kSyncNoClockOut) && (f & kSyncSecondClock);
    uint8_t port = B(sh::kClockPort);
    if (!both || port == 0 || port != B(sh::kSecondClockPort)) return false;
    app::ShowAlert(1, kAlertClockTwice);
    SetB(sh::kSyncFlags, uint8_t(f & ~kSyncSecondClock));
    return true;
}

int MmcOutputToggle(int parameter) {
    if (!Song()) return 0;
    if (parameter & 0x200) return (B(sh::kSyncFlags) & kSyncMmcOut) != 0;
    SetB(sh::kSyncFlags, uint8_t(B(sh::kSyncFlags) ^ kSyncMmcOut));
    return 1;
}

// A parameter of 1 sets bit 0x10 however often it is sent, while any other value flips it. There
// is no state query here, so 0x200 would flip the bit too.
int MidiRemoteCommand(int parameter) {
    if (!Song()) return 0;
    uint8_t v = B(sh::kRemoteFlags);
    SetB(sh::kRemoteFlags, uint8_t(parameter == 1 ? v | 0x10 : v ^ 0x10));
    Post(kMessageRemote, 0, 0);
    return 1;
}

// ---- Solo -----------------------------------------------------------------------------------

void SetSoloMode(int mode) {
    if (!Song()) return;
    SetB(sh::kSoloChosen, uint8_t(mode));
    ApplySoloMode(mode == 3 ? 2 : 1);
}

void ApplySoloMode(int click_count) {
    if (!Song()) return;
    if (click_count != 2) {
        // The remainder drops the lock bit, turning 3 into 1. When the state already matches, the
        // hook, the message and the rebuild request are all skipped; the locked path has no such
        // early exit and repeats them.
        SetB(sh::kSoloChosen, uint8_t(B(sh::kSoloChosen) % 2));
        if (B(sh::kSoloState) == B(sh::kSoloChosen)) return;
    } else {
        SetB(sh::kSoloChosen, 3);
    }
    SetB(sh::kSoloState, B(sh::kSoloChosen));
    if (g_hooks.solo_structure) g_hooks.solo_structure(B(sh::kSoloState) != 0);
    Post(kMessageSolo, 0, 0);
    // The next notice pass rebuilds the audio playback lists.
    EngineNotices().solo_changed.store(1);
}

int SoloCommand(int parameter) {
    if (!Song()) return 0;
    if (parameter & 0x200) return B(sh::kSoloState) ? 4 : 0;
    // Only bit 0 is flipped, so a single click in locked solo (3) gives 0 and ends solo
    // altogether. On a double click ApplySoloMode overrides this choice with 3.
    SetB(sh::kSoloChosen, uint8_t((B(sh::kSoloChosen) & 1) ^ 1));
    ApplySoloMode(ClickCount());
    return 1;
}

int SoloLockCommand(int parameter) {
    if (!Song()) return 0;
    if (parameter & 0x200) return (B(sh::kSoloState) & 0x02) != 0;
    ApplySoloMode(2);
    return 1;
}

// ---- Song end -------------------------------------------------------------------------------

void SetSongEnd(SongPosition end) {
    song::SongArena* s = Song();
    if (!s) return;
    // The least end is enforced before either header word is written, so both always hold the same
    // clamped value.
    end = std::max(end, kLeastSongEnd);
    SetW(sh::kSongEnd, end);
    SetW(sh::kSongEndCopy, end);
    int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    int32_t length = end - CurrentSequenceStart() - kBar1;
    // The root folder's length follows the end, measured from the sequence start and bar 1. A
    // result of zero or less leaves the old length standing.
    if (length > 0) song::SetSequenceLengthDefault(root, length);
}

bool SetSmpteViewOffset(bool enable, int32_t bar, uint32_t time) {
    if (!Song()) return false;
    uint8_t flags = B(sh::kViewOffsetFlags);
    bool was = flags & 0x01;
    SetB(sh::kViewOffsetFlags, uint8_t(enable ? flags | 0x01 : flags & ~0x01));
    // Switching off keeps the stored bar and time. The result tells only whether the switch itself
    // changed, so new values under an enabled offset still return false.
    if (enable) {
        SetW(sh::kViewOffsetBar, std::max<int32_t>(bar, 1));
        SetW(sh::kViewOffsetTime, int32_t(time));
    }
    for (int m : {563, 1046, 1047})
        Post(m, 0, 0);
    return was != enable;
}

// ---- Click, reset, volume -------------------------------------------------------------------

int MetronomeClickCommand(int parameter) {
    if (!Song()) return 0;
    bool recording = B(transporthdr::kRecordMode) != 0;
    uint8_t bit = recording ? 0x02 : 0x01;
    // The two bits read in opposite senses: during recording a clear 0x02 reports the click as on,
    // otherwise a set 0x01 does.
    if (parameter & 0x200) return recording ? !(B(sh::kClick) & bit) : (B(sh::kClick) & bit) != 0;
    {
        song::SongChange change;
        SetB(sh::kClick, uint8_t(B(sh::kClick) ^ bit));
        SetB(sh::kClickEdited, B(sh::kClick));
    }
    Post(kMessageClick, 0, 0);
    return 1;
}

int MidiResetCommand(int parameter) {
    if (!Song()) return 0;
    {
        song::SongChange change;
    }
    PostMultitaskJobSimple(kJobResetPlayback);
    PostMultitaskJobSimple(kJobControllerReset);
    // Parameter 2 or a double click also starts the discrete note-offs, after both reset jobs have
    // been posted.
    if (parameter == 2 || ClickCount() == 2) PanicStart();
    return 1;
}

// Only posts the job, so a return of 1 means the request was made, not that the volumes have been
// sent.
int MaximumVolumeCommand(int) {
    if (!Song()) return 0;
    PostMultitaskJobSimple(kJobVolumeFull);
    return 1;
}

} // namespace mizar::midi
