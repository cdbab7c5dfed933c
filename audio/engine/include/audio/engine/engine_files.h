#pragma once
// The engine's thin file layer and its open audio files. While the transfer buffer exists, files
// are opened for unbuffered transfers (O_DIRECT where the file system allows it, else buffered)
// and written in whole sectors through a one-sector cache; a file grown to whole sectors is cut
// back to its true length at close. GUI thread, except the transfers, which the disk thread makes.
#include <cstdint>

#include "audio/engine/audio_driver.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/sample_buffer.h"
#include "audio/engine/sample_converters.h"

namespace mizar::audio {

// 0 or a positive system error number.
int32_t EngineFileOpen(const FileSpec& spec, int* file_out, bool write, SectorCache* cache);
int32_t EngineFileClose(int file, SectorCache* cache, const FileSpec& spec);
// Whether unbuffered transfers may be asked of the file system at all (tests switch it off to
// run the buffered path; a file system that refuses them falls back by itself).
void EngineFilesAllowDirectIo(bool allow);
// True when the file was opened for unbuffered transfers.
bool EngineFileIsDirect(int file);

// The format of an audio file, as the audio file side reads it from the header.
struct AudioFileInfo {
    uint32_t type = 0; // four-character code
    int32_t rate = 44100;
    int16_t bits = 16; // negative for floats: -32 float, -64 double
    uint8_t channels = 1;
    uint8_t big_endian = 0;
    int32_t data_offset = 0;
};
// Installed by the audio file side; without it (or when it fails) a file reads as 44,100 Hz,
// 16 bits, one channel, data at 0.
using AudioFileInfoFn = bool (*)(const FileSpec& spec, AudioFileInfo* info);
void EngineAudioFileInfoInstall(AudioFileInfoFn fn);

class EngineAudioFile final : public StreamFile {
public:
    SampleWriter writer = nullptr; // engine floats to the file's format
    SampleReader reader = nullptr; // the file's format to engine floats
    EngineAudioFile* next = nullptr;
    EngineAudioFile* partner = nullptr;
    EngineAudioFile* partner_back = nullptr;
    intptr_t tag = 0;
    int file = kNoFile;
    FileSpec spec;
    uint8_t recording = 0;
    uint8_t big_endian = 0;
    uint8_t channels = 1;
    uint8_t bytes_per_sample = 2;
    int32_t rate = 44100;
    int32_t data_offset = 0;
    SampleBuffer* conversion = nullptr; // private, while recording wide files
    SectorCache cache;

    int32_t bytes_per_frame() const { return int32_t(bytes_per_sample) * channels; }
    bool wide() const { return bytes_per_frame() > 4; }
};

// The program-wide open-file list and the shared conversion buffer of files of more than
// 4 bytes per frame.
struct EngineFilesState {
    EngineAudioFile* head = nullptr;
    SampleBuffer* shared_conversion = nullptr;
    int32_t wide_files = 0;
    int32_t largest_disk_buffer = 0; // raised by every engine start
    bool allow_direct_io = true;
};
EngineFilesState& EngineFiles();

int16_t EngineAudioFileCount();
EngineAudioFile* EngineAudioFileAt(int16_t n);
// 0, -108 out of memory, -50 unsupported channel count or a header that does not read, or the
// open's system error (nothing is kept then and *out is null).
int32_t EngineAudioFileOpen(const FileSpec& spec, EngineAudioFile** out);
int32_t EngineAudioFileClose(EngineAudioFile* f);
int32_t EngineAudioFileReopen(EngineAudioFile* f);
int32_t EngineAudioFileStartRecording(EngineAudioFile* f);
int32_t EngineAudioFileEndRecording(EngineAudioFile* f);
int32_t EngineAudioFileRead(EngineAudioFile* f, void* buffer, int32_t position, int32_t length);
// A recording write of raw bytes at a byte position through the file's sector cache.
int32_t EngineAudioFileWrite(EngineAudioFile* f, const void* buffer, int64_t position, int32_t length);
int32_t EngineAudioFileSetPartner(EngineAudioFile* f, EngineAudioFile* partner);
bool EngineAudioFileInList(const StreamFile* f);

} // namespace mizar::audio
