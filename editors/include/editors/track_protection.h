#pragma once
// Track mute, record arming and protection: the three states of a folder's tracks, the commands
// and buttons that change them, the tests every edit runs before it touches a protected track or
// object, and the check of a folder's launches against its tracks. Current song, GUI thread.
#include <array>
#include <cstddef>
#include <cstdint>

namespace mizar::editors {

constexpr const char* kAlertTrackProtected = "[1][Current track or object is protected.][Cancel]";
constexpr const char* kAlertLaunchWithoutTrack = "[1][LAUNCH without Tracknumber found][CANCEL]";
constexpr const char* kAlertTrackTooHigh = "[1][Tracknumber of LAUNCH|too high!][CANCEL]";
constexpr uint8_t kLaunchTrackMuted = 0x10; // launch data byte 2: mirrors its track's mute bit
constexpr int kArmBitmapPositions = 5 + 128;
constexpr int kArmBitmapMaxBytes = 10;

// What the audio mixer keeps per audio channel: a null entry is a mixer without audio channels.
struct TrackArmHooks {
    // The audio channel of an audio object, -1 when it has none.
    int (*audio_channel_of)(int32_t object) = nullptr;
    // 0 off, 1 to 3 armed, -1 unknown.
    int (*audio_arm_state)(int channel) = nullptr;
    void (*toggle_audio_arm)(int channel) = nullptr;
    // The audio engine rebuilds its play lists (after a mute of an audio or No Output track).
    void (*rebuild_audio_playback)() = nullptr;
};

struct TrackProtectionState {
    TrackArmHooks hooks;
    // The channels' arm states as an MMC track bitmap, one byte per position (positions 0-4 are
    // the video, reserved, time-code and auxiliary bits; 5 + n is audio channel n).
    std::array<uint8_t, kArmBitmapPositions> arm_bitmap{};
    uint16_t refresh_code = 562;
    bool colours_pass = false; // "Instrument Colors To Objects" is running
    int alerts_shown = 0;      // launch check alerts, for tests
};
TrackProtectionState& TrackProtection();
void ResetTrackProtection();

// Protection tests. A track below 1 is not protected, a missing one is.
bool IsTrackProtected(int32_t folder, int track);
// As IsTrackProtected, after the protection alert when it answers true.
bool CheckTrackProtected(int32_t folder, int track);
// A sequence on a protected track of its parent, or with a selected launch inside it on one of its
// own protected tracks; a negative number is protected, 0 is not. The alert unless `silent`.
bool IsObjectProtected(int32_t sequence, bool silent = false);
// Over the folder's selected launches on protected tracks: mode 0 answers 1 at the first, mode 1
// deselects each and answers how many, mode 2 as mode 0 with the alert.
int ProtectedSelectionCheck(int32_t folder, int mode);

// Every launch of the folder against its track list (alerts for bad ones, which are skipped) and
// the mute mirror; during the colours pass, selected launches take their instrument's colour.
void CheckFolderLaunches(int32_t folder);
// Checks the folder (folder >= 0) and its launch lengths and posts the refresh message with the
// folder and the track (-1, -1: everything).
void RefreshFolderTracks(int track, int32_t folder);
// "Instrument Colors To Objects" on the arrange's folder.
void InstrumentColoursToObjects(uint8_t* content);

// Mute: flags 32 the whole folder (with 8: every track of the song with this track's object),
// else this track only; each gets the opposite of this track's state.
void MuteTrack(int flags, int32_t folder, int track);
// The key commands 566, 567, 568 (argument 0, 1, 2) on the current folder and track.
int MuteTrackCommand(int argument);

// Record arming of a track (button, "Record Enable Track"). False when the track refuses.
bool ToggleTrackRecord(int32_t folder, int track);
// Protect button: a plain click toggles the track; with the second button (modifier 32) every
// track of the folder (with Shift, after asking, of the song) gets the opposite of its state.
void ProtectButtonClick(int32_t folder, int track, int modifiers);

// Received MMC arm states (F0 7F dev 06 40 count 4F count' bitmap...): the bitmap's bytes are
// bounded by the count byte less 2, by the bytes received and by 10; a count below 2 is ignored.
// Toggles every audio channel whose state changed; true when any did.
bool ReceiveArmStates(const uint8_t* message, size_t size);
// The bitmap from the channels' states, packed 7 positions per byte (10 bytes).
std::array<uint8_t, kArmBitmapMaxBytes> PackedArmBitmap();

} // namespace mizar::editors
