#pragma once
// The wave player's key records as they live in the song: environment object 32 (type 21) holds
// one 252-byte record for every key of a contiguous range, behind its 204-byte fixed part.
// GUI thread.
#include <cstdint>
#include <string>

#include "app/platform/handles.h"
#include "audio/files/wave_player_engine.h"
#include "song/arena.h"

namespace mizar::audio {

namespace waveslot {
constexpr uint32_t kStart = 0, kLength = 4, kTune = 8, kVelocityLow = 10, kTrigger = 11, kTotalFrames = 12,
                   kSampleRate = 16, kBytesPerSample = 20, kChannels = 21, kVelocityHigh = 22, kPath = 24,
                   kPathBytes = 212, kParameters = 236, kBelow = 244, kAbove = 245, kParameter246 = 246,
                   kZero247 = 247, kVelocityMax = 248;
constexpr int32_t kBytes = 252;
// Trigger flags.
constexpr uint8_t kFreerun = 0x01, kMarkNext = 0x20, kMarkShared = 0x40, kInitialised = 0x80;
constexpr uint8_t kParameterDefaults[8] = {64, 0, 0, 64, 0, 0, 100, 64};
} // namespace waveslot

namespace waveobj {
constexpr uint32_t kSize = 0, kType = 81, kFixedSize = 98, kFirstKey = 142, kLastKey = 143, kRecords = 204;
constexpr int32_t kNumber = 32, kTypeWaveplayer = 21;
} // namespace waveobj

// The record's fields for the engine, and back. The path is read up to its field's end.
WaveSlotData WaveSlotDecode(const uint8_t* record);
void WaveSlotEncode(const WaveSlotData& data, uint8_t* record);

// The wave player object of a song, or null when object 32 is missing or of another type.
uint8_t* WaveObject(song::SongArena* song);
// The key range the object's records cover; false when it has none or when the range does not
// fit the object's fixed part and size (a damaged object: nothing is read from it).
bool WaveObjectRange(const uint8_t* object, int* first, int* last);
// The record of a key, or null.
uint8_t* WaveSlotOf(song::SongArena* song, int key);
// Makes a record for the key (inserting the keys between); null with the memory alert.
uint8_t* WavePlayerEnsureSlot(song::SongArena* song, int key);

void WaveSlotReset(uint8_t* record, uint32_t what);
void WaveSlotClamp(uint8_t* record);
// Moves the start back to a rising zero crossing (which bit 1) and the end forward to a falling
// one (bit 0), from the key's peaks.
void WaveSlotSnap(uint8_t* record, int key, int which);

// The front end over the engine.
int32_t WavePlayerInit();
int32_t WavePlayerAssignKey(int key, uint8_t* record, int flags);
int32_t WavePlayerReadKey(int key, uint8_t* record);
int32_t WavePlayerReportError(int32_t code, const uint8_t* record);
int32_t WavePlayerKeyPeaks(int key, int32_t first, int32_t count, int16_t* out);
// The key's overview image (the ".OVM" layout), or null.
app::Handle WavePlayerKeyOverview(int key);
int32_t WavePlayerDeviceName(int n, std::string* name);
int32_t WavePlayerSelectDevice(int n);
void WavePlayerClearVoices();
void WavePlayerReloadAll();
// The current song's folder followed by the file name of `path` (after its last '/' or '\').
bool PathInSongFolder(std::string* out, const std::string& path);
// Where the current song is stored (GetDocumentFileSpec): installed by the program.
void SetDocumentPathSource(std::string (*source)());

// The overview cache beside a sample: ".OVM" in place of ".wav" (other names have none).
std::string OverviewCachePath(const std::string& sample);
bool OverviewCacheRead(const std::string& path, int32_t frames, std::string* image);
bool OverviewCacheWrite(const std::string& path, const std::string& image, int32_t frames);
bool OverviewCacheBuild(int key, const WaveSlotData& slot, std::string* image);

// Hooks the audio preferences call (device list, open, close).
void InstallWavePlayerPrefsServices();

} // namespace mizar::audio
