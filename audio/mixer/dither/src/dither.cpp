/*
 * Changes the word length of samples by widening each block to 32 bits, running it through one or
 * two noise generators and narrowing it to the target depth. DitherAudioFile checks the file,
 * builds a temporary one beside it and lets convert_data push the samples through DitherConvert,
 * then swaps the new file in. The generators sit in one shared State(), are made on the first
 * dithered conversion and carry their noise from call to call until a restart. Errors travel as
 * codes, and once one is set the remaining write steps are skipped and cleanup follows.
 */
#include "audio/mixer/dither.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/progress_scope.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_format.h"
#include "audio/mixer/wait_cursor.h"
#include "platform/core/clock.h"
#include "platform/core/native_file.h"

namespace mizar::audio::mixer {
namespace {

// Has to stay even: a block then holds whole stereo pairs, and no left sample lands where a right
// one belongs.
constexpr int32_t kBlockSamples = 256;
constexpr int32_t kFileBufferBytes = 98304;
constexpr int32_t kMaxHeaderBytes = 2048;

uint32_t tick_seed() {
    return platform::TickCount();
}

struct DitherState {
    std::unique_ptr<files::DitherNoise> generators[2];
    uint32_t (*seed_source)() = tick_seed;
};

DitherState& State() {
    static DitherState state;
    return state;
}

void make_generators() {
    DitherState& s = State();
    // Both generators are made together from one seed. The second takes its inverse, 0xFFFFFFFE
    // for a seed of 1, so the two channels do not start from the same value.
    if (s.generators[0] && s.generators[1]) return;
    uint32_t seed = s.seed_source();
    s.generators[0] = std::make_unique<files::DitherNoise>(seed);
    s.generators[1] = std::make_unique<files::DitherNoise>(~seed);
}

// Whether the file's sample order differs from the program's (little-endian signed): big-endian
// words, or the unsigned bytes of 8-bit WAVE files.
bool needs_swap(uint32_t type, bool big_endian, int32_t bits) {
    if (bits == 8) return type == files::kTypeWave;
    return big_endian;
}

// Narrower than what DitherConvert takes: 20-bit and float files are turned away before any file
// is created.
bool integer_depth(int32_t bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// A name no file of the folder carries yet, taken by creating the file exclusively.
int32_t create_temporary(const app::FileSpec& source, app::FileSpec& temp) {
    uint32_t base = uint32_t(platform::MicrosecondsNow() / 1000000);
    // The name is the clock in whole seconds, counted up while it is taken: if 5000 exists, 5001
    // is tried, for up to 1000 names. An error other than a duplicate ends the search at once.
    for (uint32_t attempt = 0; attempt < 1000; ++attempt) {
        temp = app::FileSpec{source.volume, source.folder, std::to_string(base + attempt)};
        int32_t err = app::FileCreate(temp);
        if (err != app::kDuplicateFileErr) return err;
    }
    return app::kDuplicateFileErr;
}

// Copies the sample data block by block through the dither; 0 or the file layer's code.
int32_t convert_data(app::FileRef in, app::FileRef out, const files::AudioFileInfo& info, int32_t new_bits,
                     int32_t header_bytes, int32_t dither_mode) {
    const int32_t channels = info.channels;
    const int32_t old_frame = files::AudioFrameBytes(channels, info.bits);
    const int32_t new_frame = files::AudioFrameBytes(channels, new_bits);
    // One buffer serves as input and output, so the larger frame sets the block: 24-bit stereo
    // going to 16 bits has frames of 6 and 4 bytes, which gives 98304 / 6 = 16384 frames.
    const int32_t block_frames = kFileBufferBytes / std::max(old_frame, new_frame);
    std::vector<uint8_t> buffer(kFileBufferBytes);
    const bool swap_in = needs_swap(info.type, info.big_endian, info.bits);
    // Input order comes from the file's info, output order from the type alone. A little-endian
    // 16-bit WAVE going to 8 bits needs no swap on the way in but one on the way out.
    const bool swap_out = needs_swap(info.type, info.type == files::kTypeAiff, new_bits);
    const int64_t total = int64_t(info.frames) * old_frame;
    app::ProgressScope progress;
    WaitCursorScope wait;
    for (int64_t frame = 0; frame < info.frames;) {
        const int32_t n = int32_t(std::min<int64_t>(block_frames, int64_t(info.frames) - frame));
        const int32_t samples = n * channels;
        int32_t err =
            app::FileReadAt(in, buffer.data(), info.data_offset + frame * old_frame, uint32_t(n * old_frame));
        if (err != 0) return err;
        // The progress window counts in 32 bits: bytes in kilobytes keep long files in range.
        app::ProgressScopeUpdate(progress, int32_t(frame * old_frame / 1024), int32_t(total / 1024),
                                 "Dithering...", {}, 0);
        if (swap_in) files::SampleBufferSwapBytes(buffer.data(), samples, info.bits);
        // The generators restart with the first block alone, so the noise runs on across block
        // borders instead of beginning again at each.
        DitherConvert(buffer.data(), new_bits, buffer.data(), info.bits, n, int32_t(info.rate), channels,
                      dither_mode, frame == 0);
        if (swap_out) files::SampleBufferSwapBytes(buffer.data(), samples, new_bits);
        err = app::FileWriteAt(out, buffer.data(), header_bytes + frame * new_frame, uint32_t(n * new_frame));
        if (err != 0) return err;
        WaitCursorPoll();
        frame += n;
    }
    return 0;
}

} // namespace

int32_t DitherConvert(void* destination, int32_t destination_bits, const void* source, int32_t source_bits,
                      int32_t frames, int32_t sample_rate, int32_t channels, int32_t dither_mode,
                      bool restart) {
    // A channel count other than 2 is handled as mono.
    const bool stereo = channels == 2;
    const int32_t count = frames * (stereo ? 2 : 1);
    if (count <= 0 || !destination || !source) return 0;
    // The converter only rewrites its source for right-justified 32-bit input, never asked here.
    void* src = const_cast<void*>(source);
    if (dither_mode < 1) {
        files::SampleBufferConvertBits(destination, src, count, destination_bits, source_bits, 0);
        return 0;
    }
    make_generators();
    files::DitherNoise& left = *State().generators[0];
    files::DitherNoise& right = *State().generators[1];
    if (restart) {
        // A refused rate still loads the nearest table, so the answer needs no check here.
        if (stereo) {
            left.Set(destination_bits, dither_mode, sample_rate);
            left.Reset();
        }
        right.Set(destination_bits, dither_mode, sample_rate);
        right.Reset();
    }
    int32_t block[kBlockSamples];
    auto* in = static_cast<uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kBlockSamples, count - done);
        // AudioFrameBytes gets a sample count in place of a channel count, which yields the byte
        // offset of the sample at done.
        files::SampleBufferConvertBits(block, in + files::AudioFrameBytes(done, source_bits), n, 32,
                                       source_bits, 0);
        if (stereo) {
            // A step of 2 walks one channel of the interleaved block: left takes indexes 0, 2, 4
            // and so on, right starts at 1.
            left.Process(block, block, n / 2, 2);
            right.Process(block + 1, block + 1, n / 2, 2);
        } else {
            right.Process(block, block, n, 1);
        }
        files::SampleBufferConvertBits(out + files::AudioFrameBytes(done, destination_bits), block, n,
                                       destination_bits, 32, 0);
        done += n;
    }
    return 0;
}

int32_t DitherAudioFile(const app::FileSpec& spec, int32_t new_bits, int32_t dither_mode) {
    files::AudioFileInfo info;
    if (files::AudioFileGetInfo(spec, &info) != 0 || info.frames == 0) return 1;
    if (info.type != files::kTypeWave && info.type != files::kTypeAiff) return 1;
    if (!integer_depth(info.bits) || !integer_depth(new_bits) || info.channels < 1 || info.channels > 2)
        return 1;

    app::FileRef in = 0;
    if (int32_t err = app::FileOpenRead(spec, in); err != 0) {
        app::ReportFileError(err);
        return err;
    }
    uint8_t header[kMaxHeaderBytes] = {};
    const int32_t header_bytes = files::AudioFileWriteHeader(header, info.type, int32_t(info.frames),
                                                             info.rate, info.channels, new_bits);
    app::FileSpec temp;
    app::FileRef out = 0;
    int32_t err = header_bytes > 0 ? create_temporary(spec, temp) : app::kIoErr;
    // Remembered apart from err: if no name was free, temp still names a file this call did not
    // make, and the cleanup must not delete it.
    const bool created = err == 0;
    if (err == 0) err = app::FileOpenReadWrite(temp, out);
    if (err == 0) {
        const int64_t size =
            header_bytes + int64_t(info.frames) * files::AudioFrameBytes(info.channels, new_bits);
        err = app::FileResize(out, size);
    }
    // The loop and key of a sampled instrument travel with the samples.
    const bool loop = info.loop_length > 0;
    // A WAVE file's region is the whole file.
    const int32_t region_length = int32_t(info.region_length ? info.region_length : info.frames);
    // An AIFF carries the loop in its header, so this has to come before the header is written. A
    // WAVE gets a separate chunk through the open output once the samples are in.
    if (loop && info.type == files::kTypeAiff)
        files::AiffLoopHeaderWrite(header, int32_t(info.region_start), region_length,
                                   int32_t(info.loop_start), int32_t(info.loop_length), info.root_key,
                                   info.fine_tune, true);
    if (err == 0) err = app::FileWriteAt(out, header, 0, uint32_t(header_bytes));
    if (err == 0) err = convert_data(in, out, info, new_bits, header_bytes, dither_mode);
    if (err == 0 && loop && info.type == files::kTypeWave) {
        uint8_t chunk[68];
        const int32_t r = files::WaveSmplChunkWrite(chunk, int32_t(info.region_start), region_length,
                                                    int32_t(info.loop_start), int32_t(info.loop_length),
                                                    info.root_key, info.fine_tune, info.rate, out);
        if (r < 0) err = r;
    }
    // The new contents reach the disk before they take the source's name.
    if (err == 0 && !platform::NativeFileSync(out)) err = app::FileErrorFromErrno(errno);
    // Both files are closed before the replace, since some systems refuse to rename over an open
    // file. out is still 0 if it was never opened.
    if (out) app::FileClose(out);
    app::FileClose(in);
    if (err == 0 && !platform::NativeFileReplace(temp.path(), spec.path()))
        err = app::FileErrorFromErrno(errno);
    if (err != 0) {
        if (created) app::FileDeleteSpec(temp);
        app::ReportFileError(err);
        return err;
    }
    // The old overview describes the old samples.
    std::string companion = spec.name;
    app::OverviewFileName(companion);
    // Were the companion name equal to the source name, the delete would remove the file just
    // converted.
    if (companion != spec.name) app::FileDeletePath(spec.folder + companion);
    return 0;
}

// The pointer stays owned by the shared state and is no longer valid after DitherStateReset.
files::DitherNoise* DitherGenerator(int index) {
    return index == 0 || index == 1 ? State().generators[index].get() : nullptr;
}

// The seed source is kept. The first dithered conversion afterwards has to pass restart, as new
// generators get their depth, mode and rate only there.
void DitherStateReset() {
    State().generators[0].reset();
    State().generators[1].reset();
}

// Takes effect when generators are next made; existing ones keep their seed. Null brings back the
// tick count.
void SetDitherSeedSource(uint32_t (*source)()) {
    State().seed_source = source ? source : tick_seed;
}

} // namespace mizar::audio::mixer
