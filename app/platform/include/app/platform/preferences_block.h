#pragma once
// The program's preferences as the byte image the preferences file holds, with the named offsets
// of the fields read and written outside the shell. The image lives in the preferences file's
// block once the shell installs it, so what is written here is saved at quit. GUI thread.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mizar::app {

struct PreferencesBlock {
    // The whole block the preferences file holds; the view engine reads and writes the file.
    static constexpr size_t kSize = 44786;
    // The chosen ASIO driver's name: zero-terminated, at most 31 characters.
    static constexpr size_t kAsioDriverName = 8672, kAsioDriverNameLength = 32;
    static constexpr size_t kAsioClockSource = 8769;
    static constexpr size_t kAsioDriverKnown = 8771;
    static constexpr size_t kAsioInputs = 8774, kAsioOutputs = 8775;
    static constexpr size_t kCardOptions = 8780; // DS2416: bit 0 clock source "Digital"
    static constexpr size_t kCardInPatches = 11942, kCardInPatchesExtra = 11966, kCardOutPatches = 11990;
    static constexpr size_t kCardInPatchCount = 24, kCardOutPatchBytes = 28;
    static constexpr size_t kCardSettingsPresent = kCardOutPatches + 4; // output patch 4
    static constexpr size_t kAudioPrefsInitBits = 8756;                 // groups given their defaults (u16)
    // Synchronisation settings kept beside the sync bytes (339 to 354), in bytes no other setting
    // uses. A block written before they were kept has no mark, and its values are the defaults.
    static constexpr size_t kSyncValuesMark = 370;   // kSyncValuesPresent once the values are written
    static constexpr size_t kMtcPickupDelay = 371;   // "MTC Pickup Delay [frames]", 0 to 90
    static constexpr size_t kMidiOutputDelay = 372;  // "Delay all MIDI Output", i32 microseconds
    static constexpr size_t kMtcTransmitDelay = 376; // "Transmit MTC Delay", 0 to 99
    static constexpr size_t kMmcOutputId = 377;      // "MMC Output ID (Transport)", 0 to 127
    static constexpr size_t kMmcInputId = 378;       // "MMC Input ID", 0 to 127 (127: all)
    static constexpr uint8_t kSyncValuesPresent = 0x5C;
    // The three MMC option bits, kept since a later version: their own mark says they were written.
    static constexpr size_t kMmcOptions = 379, kMmcOptionsMark = 380;

    // At least kSize bytes: a block of its own until SetPreferencesStorage moves it.
    uint8_t* bytes = own_;

    PreferencesBlock() = default;
    PreferencesBlock(const PreferencesBlock&) = delete;
    PreferencesBlock& operator=(const PreferencesBlock&) = delete;

    std::string Text(size_t offset, size_t length) const {
        size_t n = 0;
        while (n + 1 < length && bytes[offset + n] != 0)
            ++n;
        return std::string(reinterpret_cast<const char*>(bytes + offset), n);
    }
    void SetText(size_t offset, size_t length, const std::string& text) {
        std::memset(bytes + offset, 0, length);
        std::memcpy(bytes + offset, text.data(), text.size() < length ? text.size() : length - 1);
    }

    // Moves the image into `storage` (null: the block's own bytes), taking its contents along.
    void UseStorage(uint8_t* storage) {
        uint8_t* target = storage ? storage : own_;
        if (target == bytes) return;
        std::memcpy(target, bytes, kSize);
        bytes = target;
    }

private:
    uint8_t own_[kSize] = {};
};

PreferencesBlock& Preferences();
// Moves the block into `storage` (the preferences file's image, `size` >= kSize bytes), taking
// along what was written so far; null goes back to the block's own bytes.
void SetPreferencesStorage(uint8_t* storage, size_t size);
// Marks the preferences as changed, so the preferences file is written at quit.
void MarkPreferencesChanged();
bool PreferencesChanged();
void ClearPreferencesChanged();

} // namespace mizar::app
