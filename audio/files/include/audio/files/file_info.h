#pragma once
// The format of an audio file read from its header (WAVE, AIFF and AIFC), and the engine services
// the audio file side offers the audio engine.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio {

struct AudioFileHeaderInfo {
    uint32_t type = 0; // 'WAVE', 'AIFF' or 'AIFC'
    int32_t rate = 44100;
    int16_t bits = 16; // -32 and -64 for float samples
    uint8_t channels = 1;
    uint8_t big_endian = 0;  // 1 for AIFF other than 'sowt'
    int32_t data_offset = 0; // of the sample data, in bytes
    int64_t data_bytes = 0;
};

// Parses a header from the first bytes of a file. False for bytes that are not a readable audio
// file; every chunk length and offset is checked against the bytes given.
bool AudioFileParseHeader(const uint8_t* bytes, size_t size, AudioFileHeaderInfo* info);
// Reads the header of a file; a file it cannot read yields 44,100 Hz, 16 bits, 1 channel, false.
bool AudioFileGetInfo(const app::FileSpec& spec, AudioFileHeaderInfo* info);

// A byte count as text: megabytes with one decimal from 1 MB up, else kilobytes.
std::string FormatMemorySize(int64_t bytes);

// Installs the audio file side's routines into the audio engine (header info, memory texts) and
// the song model (the pool's entry sizes and load, the configuration blocks' byte order).
void AudioFileRoutinesInstall();

} // namespace mizar::audio
