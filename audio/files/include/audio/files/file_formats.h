#pragma once
// The audio files behind pool entries: type detection; the AIFF/AIFC, WAVE and SFIL header
// readers, which also rewrite a header in place (update mode); the header writers; sample frame
// reads and writes with channel, byte-order and depth conversion; the one-line description.
// Every reader checks each length and offset against the file before using it.
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_format.h"

namespace mizar::audio::files {

constexpr uint32_t kCompressionNone = FourCC("NONE"), kCompressionTwos = FourCC("twos"),
                   kCompressionSowt = FourCC("sowt"), kCompressionFl32 = FourCC("fl32"),
                   kCompressionFl64 = FourCC("fl64");
constexpr int32_t kAiffHeaderSize = 512, kWaveHeaderSize = 44, kSfilHeaderSize = 1336;
constexpr int32_t kWindowBufferSize = 2048;

// Alerts of detection ("@" is the file's name).
constexpr const char* kAlertNotPcm = "[1][\"@\"|is not a standard|PCM Wave format|audio file.][Ok]";
constexpr const char* kAlertDamaged = "[1][The file \"@\" seems to be damaged.][Ok]";
constexpr const char* kAlertUnknownKind = "[1][\"@\"|What kind of file is this?][Ok]";
constexpr const char* kAlertDepth = "[1][The audiofile|\"@\"|has a % bit format|and can't be used.|][Cancel]";

// The summary that file selectors and the sampler ask for (memory only).
struct AudioFileInfo {
    uint32_t type = kTypeRaw;
    uint32_t rate = 44100;
    int16_t bits = 16;
    uint8_t channels = 1;
    uint8_t big_endian = 1;
    uint32_t data_offset = 0;
    uint32_t frames = 0;
    uint32_t file_size = 0;
    uint32_t region_start = 0;
    uint32_t region_length = 0;
    uint32_t loop_start = 0;
    uint32_t loop_length = 0;
    uint8_t root_key = 0;
    int8_t fine_tune = 0;
    uint8_t low_key = 0;
    uint8_t high_key = 127;
    uint8_t low_velocity = 1;
    uint8_t high_velocity = 127;
    uint8_t reserved[2] = {0, 0};
};
static_assert(sizeof(AudioFileInfo) == 48);

// 1 recognised, -1 refused (after the alert when alerts >= 0). The entry's file must be open.
int32_t AudioFileDetectType(uint8_t* entry, const app::FileSpec& spec, int32_t alerts);
// Frames, or -1 (not AIFF/AIFC, no sound data, a compression other than NONE/twos/sowt, a damaged
// format).
int32_t AiffChunksReadUpdate(uint8_t* entry, int32_t delta, bool update);
// Frames, -1 without a data chunk or with a damaged format, -2 for a format other than PCM.
int32_t WaveChunksReadUpdate(uint8_t* entry, int32_t delta, bool update);
// Frames, or -1 for a cut or damaged header.
int32_t SfilHeaderReadUpdate(uint8_t* entry, int32_t delta, bool update);
int32_t AudioFileHeaderUpdate(uint8_t* entry, int32_t delta);

int32_t AudioFileWriteHeader(uint8_t* buffer, uint32_t type, int32_t frames, uint32_t rate, int32_t channels,
                             int32_t bits);
int32_t AiffHeaderWrite(uint8_t* buffer, int32_t frames, uint32_t rate, int32_t channels, int32_t bits);
int32_t WaveHeaderWrite(uint8_t* buffer, int32_t frames, uint32_t rate, int32_t channels, int32_t bits);
int AiffLoopHeaderWrite(uint8_t* header, int32_t region_start, int32_t region_length, int32_t loop_start,
                        int32_t loop_length, int32_t root_key, int32_t fine_tune, bool loop_on);
// The chunk in the buffer, and with a file reference also appended to that WAVE file (its RIFF
// size grown to match).
int32_t WaveSmplChunkWrite(uint8_t* buffer, int32_t region_start, int32_t region_length, int32_t loop_start,
                           int32_t loop_length, int32_t root_key, int32_t fine_tune, uint32_t rate,
                           app::FileRef file);
int64_t AudioFileTotalSize(uint32_t type, int32_t frames, uint32_t rate, int32_t channels, int32_t bits);
// The 80-bit extended number of an AIFF sample rate, and back: 0 for an exponent outside the
// range of rates.
void AiffRateWrite(uint8_t* p, uint32_t rate);
uint32_t AiffRateRead(const uint8_t* p);
bool AiffRateExponentInRange(const uint8_t* p);

int32_t AudioFileOpen(uint8_t* entry);
int32_t AudioFileClose(uint8_t* entry);
int32_t AudioFileRawRead(uint8_t* entry, void* buffer, int64_t offset, uint32_t count);
int32_t AudioFileRawWrite(uint8_t* entry, const void* buffer, int64_t offset, uint32_t count);
bool AudioFileNeedsConversion(const uint8_t* entry);
int32_t AudioFileReadFrames(uint8_t* entry, void* destination, int32_t start, int32_t frames,
                            int32_t wanted_bits, int32_t channel);
int32_t AudioFileWriteFrames(uint8_t* entry, void* source, int32_t start, int32_t frames, int32_t source_bits,
                             int32_t channel);
void ChannelExtract(void* destination, const void* source, int32_t frames, int32_t bits, int32_t channel);
void ChannelInsert(void* destination, const void* source, int32_t frames, int32_t bits, int32_t channel);

// 0, a file error, or -1 for a file whose header could not be read: its defaults would read the
// file's bytes as sound. Depths the pool refuses still answer; a 32-bit float WAVE answers -32 bits.
int32_t AudioFileGetInfo(const app::FileSpec& spec, AudioFileInfo* info);
int32_t AudioFileDescribe(const app::FileSpec& spec, uint32_t type, std::string* text, int32_t alerts);
int32_t AudioEntryFrameBytes(int32_t n, const uint8_t* entry);

// What the last header walk found beside the entry's fields (AIFF INST velocities).
struct AudioFormatState {
    uint8_t low_velocity = 1;
    uint8_t high_velocity = 127;
};
AudioFormatState& AudioFormats();

} // namespace mizar::audio::files
