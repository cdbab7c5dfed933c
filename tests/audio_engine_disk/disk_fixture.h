/*
 * Gives disk tests a running engine to read and write through, plus independent ways to make and
 * check files. A test derived from DiskFixture creates a file in the temporary folder with sox or
 * libsndfile, opens it through Open, and compares what the engine did with ReadWithSndfile's
 * samples. Files opened this way stay listed until closed, and teardown closes the rest. MakePool
 * and PostedErrors work on a driver the test supplies.
 */
#pragma once
// Shared set-up of the disk tests: the workers running, WAVE files made with sox or libsndfile,
// opened as engine audio files, and a driver with a stream request pool of its own size.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "audio/engine/engine_files.h"
#include "audio/engine/native_driver.h"
#include "audio/files/file_info.h"
#include "testsupport/testsupport.h"

namespace mizar::audio::test_disk {

// Links the requests into a free list with the last one at its head. The old array is destroyed,
// so no request may be in use when this is called.
inline void MakePool(NativeAudioDriver& d, int32_t count) {
    d.stream_request_count = count;
    d.stream_requests.reset(new StreamRequest[size_t(count)]);
    d.request_pool = nullptr;
    d.awaited_requests = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        d.stream_requests[size_t(i)].next = d.request_pool;
        d.request_pool = &d.stream_requests[size_t(i)];
    }
}

// Reads the ring without moving its read index, so a later call returns the same codes again,
// followed by newer ones.
inline std::vector<int16_t> PostedErrors(const NativeAudioDriver& d) {
    std::vector<int16_t> codes;
    for (uint32_t r = d.error_read.load(); r != d.error_write.load(); ++r)
        codes.push_back(d.error_ring[r % kErrorRingSize].load());
    return codes;
}

// A file read back with libsndfile: frames x channels floats, interleaved.
struct Samples {
    int channels = 0;
    std::vector<float> data;
    // Frame 10, channel 1 of a stereo file is data[21]; the position is not checked.
    float at(int64_t frame, int ch) const { return data[size_t(frame) * size_t(channels) + size_t(ch)]; }
    int64_t frames() const { return channels ? int64_t(data.size()) / channels : 0; }
};

inline Samples ReadWithSndfile(const std::string& path) {
    SF_INFO info{};
    Samples s;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // A file that does not open gives 0 channels and 0 frames, which callers can test for.
    if (f == nullptr) return s;
    s.channels = info.channels;
    s.data.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, s.data.data(), info.frames);
    sf_close(f);
    return s;
}

// Writes frames of silence in a WAVE format (SF_FORMAT_PCM_16, _24, _FLOAT).
inline bool WriteSilentWave(const std::string& path, int channels, int64_t frames, int format,
                            int rate = 44100) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    std::vector<float> zeros(size_t(frames) * size_t(channels), 0.0f);
    // Keeps libsndfile from adding a peak chunk to float files; it has to come before the first
    // write.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const bool ok = sf_writef_float(f, zeros.data(), frames) == frames;
    sf_close(f);
    return ok;
}

class DiskFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        ASSERT_TRUE(EngineWorkersStart());
    }
    // Files are closed while the workers still run, and before the temporary folder goes away.
    void TearDown() override {
        for (EngineAudioFile* f : files_)
            EngineAudioFileClose(f);
        EngineWorkersStop();
    }
    bool Sox(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"sox"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunChild(argv).status == 0;
    }
    // A failed open fails the test without stopping it, so callers must check for null.
    EngineAudioFile* Open(const std::string& name) {
        FileSpec spec;
        spec.folder = dir_.path();
        spec.name = name;
        EngineAudioFile* f = nullptr;
        EXPECT_EQ(EngineAudioFileOpen(spec, &f), 0) << name;
        if (f != nullptr) files_.push_back(f);
        return f;
    }
    void Close(EngineAudioFile* f) {
        for (auto it = files_.begin(); it != files_.end(); ++it)
            if (*it == f) {
                // Taken off the list first, or teardown would close the file a second time.
                files_.erase(it);
                break;
            }
        EngineAudioFileClose(f);
    }
    test::TempDir dir_;
    std::vector<EngineAudioFile*> files_;
};

} // namespace mizar::audio::test_disk
