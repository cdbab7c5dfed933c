/*
 * Builds sample files with predictable contents and opens them as pool entries, so that format
 * tests can compare frame by frame. Sample computes the value of a frame, Samples packs such
 * values into bytes, WriteOurs stores them through the pool's own writers, and Read turns bytes
 * back into integers. Entries opened by Entry live in entries_ until the fixture goes, and
 * TearDown closes them. Alerts and LastAlert look into the alert log, which is reset around each
 * test.
 */
#pragma once
// Audio files on disk for the format tests: written by us, by sox and by libsndfile, and pool
// entries (records of their own, outside any song) opened on them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/files/file_formats.h"
#include "platform/core/byteorder.h"
#include "testsupport/testsupport.h"

namespace formattest {

using namespace mizar::audio::files;
using Bytes = std::vector<uint8_t>;

inline Bytes Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
inline void Spit(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline int RunPeer(const std::vector<std::string>& args) {
    return mizar::test::RunChild(args).status;
}

// A test sample of frame i, channel c at a depth, as a right-aligned integer.
inline int32_t Sample(int32_t i, int c, int bits) {
    // The values stay inside the depth: -30000 to 29999 at 16 bits and -8000000 to 7999999 at 24.
    // The channels are offset, so swapped ones show: frame 0 is -30000 on channel 0 and -29000 on
    // channel 1.
    if (bits == 16) return int32_t((i * 37 + c * 1000) % 60000) - 30000;
    return int32_t((i * 7919 + c * 500000) % 16000000) - 8000000;
}
// Interleaved little-endian samples of a depth.
inline Bytes Samples(int32_t frames, int channels, int bits) {
    int w = bits / 8;
    Bytes b(size_t(frames * channels * w));
    for (int32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            uint32_t v = uint32_t(Sample(i, c, bits));
            for (int k = 0; k < w; ++k)
                b[size_t((i * channels + c) * w + k)] = uint8_t(v >> (8 * k));
        }
    return b;
}
inline int32_t Read(const uint8_t* p, int bits) {
    if (bits == 16) return int16_t(p[0] | p[1] << 8);
    // Shifting up by 8 puts the sign bit of the 24-bit value at bit 31, and the shift back copies
    // it down: FF FF FF becomes 0xFFFFFF00 and then -1.
    return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
}

class FormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        ASSERT_EQ(RunPeer({"sox", "--version"}), 0) << "sox is missing (scripts/setup installs it)";
    }
    void TearDown() override {
        // Entries that WriteOurs closed are still in the list and are closed a second time here,
        // so AudioFileClose must accept an entry that is not open.
        for (auto& e : entries_)
            AudioFileClose(e.data());
        mizar::app::AlertTestReset();
    }

    mizar::app::FileSpec Spec(const std::string& name) {
        mizar::app::FileSpec spec;
        mizar::app::PathToFileSpec(dir.file(name), spec);
        return spec;
    }
    // An open entry on a file, detected; `result` gets the detection's answer.
    uint8_t* Entry(const std::string& name, int32_t* result = nullptr, int32_t alerts = 0) {
        // Growing entries_ moves the inner vectors but not their heap buffers, so entry pointers
        // handed out earlier stay valid.
        entries_.emplace_back(afe::kInitSize + arg::kSize, 0);
        uint8_t* e = entries_.back().data();
        AudioFileEntryInit(e, Spec(name), 0);
        EXPECT_EQ(AudioFileOpen(e), 0) << name;
        int32_t r = AudioFileDetectType(e, Spec(name), alerts);
        if (result) *result = r;
        return e;
    }
    // A file of ours: header, frames, and a loop (AIFF loop header, WAVE 'smpl' chunk).
    void WriteOurs(const std::string& name, uint32_t type, int channels, int bits, int32_t frames,
                   int32_t loop_start = 0, int32_t loop_length = 0) {
        Bytes head(512);
        int32_t h = AudioFileWriteHeader(head.data(), type, frames, 44100, channels, bits);
        head.resize(size_t(h));
        // The data area is padded with zeros to its full size first, so detection sees a complete
        // file before the frames are written into it.
        head.resize(size_t(AudioFileTotalSize(type, frames, 44100, channels, bits)), 0);
        Spit(dir.file(name), head);
        int32_t detected = 0;
        uint8_t* e = Entry(name, &detected);
        // A failed ASSERT leaves just this helper, not the test that called it; TearDown still
        // closes the entry.
        ASSERT_EQ(detected, 1) << name;
        Bytes src = Samples(frames, channels, bits);
        if (channels == 1) {
            ASSERT_EQ(AudioFileWriteFrames(e, src.data(), 0, frames, bits, 1), 0);
        } else {
            for (int c = 0; c < 2; ++c) {
                Bytes one(size_t(frames * bits / 8));
                ChannelExtract(one.data(), src.data(), frames, bits, c + 1);
                ASSERT_EQ(AudioFileWriteFrames(e, one.data(), 0, frames, bits, c + 1), 0);
            }
        }
        if (loop_length > 0) {
            uint8_t* r0 = RegionAt(e, 0);
            mizar::platform::put_le32(r0 + arg::kStart, 0);
            mizar::platform::put_le32(r0 + arg::kLength, uint32_t(frames));
            mizar::platform::put_le32(r0 + arg::kLoopStart, uint32_t(loop_start));
            mizar::platform::put_le32(r0 + arg::kLoopLength, uint32_t(loop_length));
            r0[arg::kRootKey] = 64;
            // AIFF keeps the loop in its header, while a WAVE file gets a 68-byte chunk: 8 bytes
            // of head, 36 of fixed fields and 24 for one loop.
            if (type == kTypeAiff) {
                ASSERT_EQ(AudioFileHeaderUpdate(e, 0), 0);
            } else {
                uint8_t smpl[68];
                EXPECT_EQ(WaveSmplChunkWrite(smpl, 0, frames, loop_start, loop_length, 64, 0, 44100,
                                             mizar::app::FileRef(mizar::platform::le16(e + afe::kFileRef))),
                          68);
            }
        }
        AudioFileClose(e);
    }
    size_t Alerts() const { return mizar::app::AlertTestLog().size(); }
    std::string LastAlert() const {
        const auto& log = mizar::app::AlertTestLog();
        if (log.empty()) return "";
        std::string s;
        for (auto& l : log.back().lines)
            s += l + "|";
        return s;
    }

    mizar::test::TempDir dir;
    std::vector<Bytes> entries_;
};

} // namespace formattest
