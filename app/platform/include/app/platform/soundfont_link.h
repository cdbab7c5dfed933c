#pragma once
// The SoundFont device link: the one link object to the SoundFont manager library (made before
// the program's entry routine runs, closed at exit), the list of up to 16 device names, and the
// operations by device name the program and bank names use. Result codes are those of
// SoundFontErrorText; 11 names no listed device. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::app {

constexpr int kSoundFontDevices = 16;
constexpr uint16_t kNoSoundFontDevice = 0xFFFF;
constexpr int32_t kSoundFontInvalidDevice = 11;

// The link's own operations, by device index.
int32_t SoundFontLinkStatus();
uint16_t SoundFontDeviceCount();
int32_t SoundFontManagerDeviceName(uint16_t device, char* buffer, int16_t size);
int32_t SoundFontBankName(uint16_t device, uint16_t bank, char* buffer, int16_t size);
int32_t SoundFontBankFilePath(uint16_t device, uint16_t bank, char* buffer, int16_t size);
int32_t SoundFontPresetName(uint16_t device, uint16_t bank, uint16_t preset, char* buffer, int16_t size);
// Loads `path` into the bank position, or clears it (a null path).
int32_t SoundFontSetBank(uint16_t device, uint16_t bank, const char* path);
// With a null buffer the bytes the state needs; else the bytes written.
int32_t SoundFontSaveState(uint16_t device, uint8_t* buffer, int32_t capacity);
int32_t SoundFontRestoreState(uint16_t device, const uint8_t* data, int32_t size);
// Codes 0 to 12; null for others.
const char* SoundFontErrorText(int32_t code);

// Operations by device name.
int32_t IsSoundFontDevice(const char* name);
uint16_t SoundFontDeviceIndex(const char* name);
int32_t SoundFontBankNameOf(const char* device, uint16_t bank, char* buffer, int16_t size);
int32_t SoundFontPresetNameOf(const char* device, uint16_t bank, uint16_t preset, char* buffer, int16_t size);
int32_t SoundFontSaveDeviceState(const char* device, uint8_t* buffer, int32_t capacity);
int32_t SoundFontRestoreDeviceState(const char* device, const uint8_t* data, int32_t size);
// Clears the position, or asks for an ".SF2" file and loads it, putting the old bank back when
// the new one fails. 0 also when the user cancels.
int32_t SoundFontLoadOrClearBank(const char* device, uint16_t bank, int clear);
// The ".SF2" file selector: 1 with the chosen file's full path (260 bytes), 0 when cancelled.
int32_t AskSoundFontFile(char* path);
void ShowSoundFontError(int32_t code);

// The file chooser the selector runs (the window layer installs it): the chosen path or empty.
// `folder` is where it starts; the chosen file's folder is remembered.
using SoundFontFileAsker = std::string (*)(const std::string& title, const std::string& folder,
                                           const std::string& filter);
void SetSoundFontFileAsker(SoundFontFileAsker asker);
const std::string& SoundFontFolder();

// Test support: closes the link and opens it again (the library and its devices read anew).
void SoundFontLinkReopen();

} // namespace mizar::app
