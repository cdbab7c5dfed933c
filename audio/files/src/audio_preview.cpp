/*
 * Decodes the opening stretch of an audio file into one float buffer per channel and hands it to
 * the platform's sound player. Bytes are read in blocks, put into little-endian order and, for
 * integer samples, scaled to about -1 to 1. A process-wide flag gates AudioPreviewPlayFile, while
 * AudioFilePrelisten plays whatever that flag says. Stopping and asking whether a sound plays go
 * straight to the platform, so no player state is kept here.
 */
#include "audio/files/audio_preview.h"

#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "platform/audio/notification_sound.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mizar::audio::files {

namespace {
bool& Active() {
    static bool active = false;
    return active;
}

// A pre-listen plays at most this long a start of the file.
constexpr int64_t kPrelistenSeconds = 60;

// Bytes a sample takes: whole bytes, the bits left-justified in them (20 bits in 3 bytes).
int32_t sample_bytes(int16_t bits) {
    // Negative values mark floating-point samples, positive ones integers: 12 bits take (12 + 7) /
    // 8 = 2 bytes. A 0 tells the caller that the width can't be decoded.
    if (bits == -32) return 4;
    if (bits == -64) return 8;
    return bits >= 1 && bits <= 32 ? (bits + 7) / 8 : 0;
}

float decode_sample(const uint8_t* p, const AudioFileHeaderInfo& info) {
    const int32_t n = sample_bytes(info.bits);
    uint8_t b[8] = {};
    // Little-endian in b, whatever the file keeps.
    for (int32_t i = 0; i < n; ++i)
        b[i] = info.big_endian ? p[n - 1 - i] : p[i];
    if (info.bits == -32) {
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
    if (info.bits == -64) {
        double d;
        std::memcpy(&d, b, 8);
        return float(d);
    }
    switch (n) {
    case 1:
        // WAVE keeps 8-bit samples unsigned, AIFF signed.
        return info.type == FourCC("WAVE") ? (float(b[0]) - 128.0f) / 128.0f : float(int8_t(b[0])) / 128.0f;
    case 2:
        return float(int16_t(uint16_t(b[0] | b[1] << 8))) / 32768.0f;
    case 3:
        // The three bytes go to the top of the word so that the shift back down copies the sign:
        // FF FF FF becomes 0xFFFFFF00, then -1.
        return float(int32_t(uint32_t(b[0] << 8 | b[1] << 16 | uint32_t(b[2]) << 24)) >> 8) / 8388608.0f;
    default:
        return float(double(int32_t(uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24))) /
                     2147483648.0);
    }
}
} // namespace

bool AudioFileDecode(const app::FileSpec& file, int64_t max_frames, platform::WaveData* out) {
    AudioFileHeaderInfo info;
    if (!AudioFileGetInfo(file, &info) || info.channels < 1 || info.rate <= 0) return false;
    const int32_t width = sample_bytes(info.bits);
    if (width == 0 || info.data_offset < 0 || info.data_bytes <= 0) return false;
    const int64_t frame_bytes = int64_t(width) * info.channels;
    // Whole frames only: 1002 bytes of 16-bit stereo, at 4 bytes a frame, give 250 frames and the
    // last 2 bytes are dropped. A negative max_frames counts as 0 and fails below.
    const int64_t frames = std::min(info.data_bytes / frame_bytes, std::max<int64_t>(max_frames, 0));
    if (frames <= 0) return false;
    app::FileRef ref = 0;
    if (app::FileOpenRead(file, ref) != 0) return false;
    out->rate = info.rate;
    out->channels = info.channels;
    out->samples.assign(info.channels, std::vector<float>(size_t(frames)));
    // A block of frames at a time; a file shorter than its header says ends the frames there.
    constexpr int64_t kBlockFrames = 8192;
    std::vector<uint8_t> block(size_t(kBlockFrames * frame_bytes));
    int64_t done = 0;
    while (done < frames) {
        const int64_t n = std::min(kBlockFrames, frames - done);
        const int32_t r = app::FileReadAt(ref, block.data(), info.data_offset + done * frame_bytes,
                                          uint32_t(n * frame_bytes));
        if (r != 0 && r != -39) break;
        for (int64_t f = 0; f < n; ++f)
            for (int32_t c = 0; c < info.channels; ++c)
                out->samples[size_t(c)][size_t(done + f)] =
                    decode_sample(block.data() + f * frame_bytes + c * width, info);
        done += n;
        if (r == -39) break;
    }
    app::FileClose(ref);
    // The channels were sized for the full request, so after an early end they are cut back to the
    // frames counted in done.
    if (done < frames)
        for (auto& channel : out->samples)
            channel.resize(size_t(done));
    return done > 0;
}

bool AudioFilePrelisten(const app::FileSpec& file) {
    AudioFileHeaderInfo info;
    if (!AudioFileGetInfo(file, &info)) return false;
    platform::WaveData data;
    // At 48000 Hz this asks for at most 2880000 frames.
    return AudioFileDecode(file, int64_t(info.rate) * kPrelistenSeconds, &data) &&
           platform::PlaySoundData(std::move(data));
}

void AudioPreviewSetActive(bool active) {
    // Turning the preview off also ends a sound already playing; turning it on starts nothing.
    if (!active) AudioPreviewStop();
    Active() = active;
}

bool AudioPreviewPlayFile(const app::FileSpec& file) {
    return Active() && AudioFilePrelisten(file);
}

void AudioPreviewStop() {
    platform::StopNotificationSound();
}

bool AudioPreviewPlaying() {
    return platform::SoundPlaying();
}

} // namespace mizar::audio::files
