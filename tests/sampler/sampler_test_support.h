#pragma once
// Shared helpers of the sampler tests: a fresh sampler state and temporary folder per test,
// chunk images written by hand, and audio files written by sox.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

namespace sampler_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A General MIDI bank from outside: the one MIZAR_SF2_BANK names, else Debian's fluid-soundfont-gm
// where it is installed; null when there is none.
inline const char* OutsideGmBank() {
    if (const char* named = std::getenv("MIZAR_SF2_BANK")) return named;
    static const char* const kDebian = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::error_code ec;
    return fs::exists(kDebian, ec) ? kDebian : nullptr;
}

inline void put32le(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32le(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A chunk as a little-endian writer lays it out: header (platform 1, version 1) and data.
inline Bytes Chunk(int kind, const Bytes& data, const std::string& name = "", uint32_t flags = 0,
                   uint32_t index = 0, uint8_t version = 1) {
    Bytes c(84, 0);
    c[0] = 1;
    c[1] = version;
    c[3] = uint8_t(kind);
    put32le(c, 4, uint32_t(data.size()));
    put32le(c, 8, index);
    put32le(c, 12, flags);
    c[16] = 'T';
    c[17] = 'B';
    c[18] = 'O';
    c[19] = 'S';
    for (size_t i = 0; i < name.size() && i < 63; ++i)
        c[20 + i] = uint8_t(name[i]);
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

// Build instruments in the test or after SamplerTest::SetUp, not as members initialised before
// it: the reset there destroys every instrument in memory, so an owner made earlier would
// destroy its instrument a second time.
class SamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mizar-sampler-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv("MIZAR_HOME", dir_.c_str(), 1);
        mizar::sampler::SamplerStateReset();
        mizar::sampler::Sampler().program_folder = [this] { return Folder("program"); };
        mizar::sampler::Sampler().search_roots = [this](int32_t) {
            return std::vector<std::string>{dir_.string()};
        };
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
    }
    void TearDown() override {
        mizar::sampler::SamplerStateReset();
        mizar::app::AlertTestEnd();
        fs::remove_all(dir_);
    }
    // A folder below the test's folder, made when missing, ending in '/'.
    std::string Folder(const std::string& name) {
        fs::create_directories(dir_ / name);
        return (dir_ / name).string() + "/";
    }
    mizar::app::FileSpec Spec(const std::string& folder, const std::string& name) {
        return mizar::app::FileSpec{0, Folder(folder), name};
    }
    static void Write(const mizar::app::FileSpec& spec, const Bytes& bytes) {
        std::ofstream out(spec.path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static Bytes Read(const mizar::app::FileSpec& spec) {
        std::ifstream in(spec.path(), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Writes an audio file with sox: a sine of `frames` frames; `type` "wav" or "aiff".
    static bool Sox(const mizar::app::FileSpec& spec, int frames, int rate, int bits, int channels,
                    const std::string& type) {
        std::string cmd = "sox -q -r " + std::to_string(rate) + " -n -r " + std::to_string(rate) + " -b " +
                          std::to_string(bits) + " -c " + std::to_string(channels) + " -t " + type + " '" +
                          spec.path() + "' synth " + std::to_string(frames) +
                          "s sine 441 sine 660 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    // Appends a 'smpl' chunk (unity note, one forward loop of inclusive end) to a WAVE file
    // that sox wrote, or rewrites the one appended before, and grows the RIFF size.
    static void AddSmplChunk(const mizar::app::FileSpec& spec, uint32_t unity, uint32_t loop_start,
                             uint32_t loop_end) {
        Bytes f = Read(spec);
        for (size_t at = 12; at + 8 <= f.size();) {
            const uint32_t size = get32le(f, at + 4);
            if (f[at] == 's' && f[at + 1] == 'm' && f[at + 2] == 'p' && f[at + 3] == 'l') {
                f.resize(at);
                break;
            }
            at += 8 + size + (size & 1);
        }
        Bytes c(8 + 60, 0);
        c[0] = 's', c[1] = 'm', c[2] = 'p', c[3] = 'l';
        put32le(c, 4, 60);
        put32le(c, 8 + 12, unity);
        put32le(c, 8 + 28, 1); // one loop
        put32le(c, 8 + 36 + 8, loop_start);
        put32le(c, 8 + 36 + 12, loop_end);
        f.insert(f.end(), c.begin(), c.end());
        put32le(f, 4, uint32_t(f.size() - 8));
        Write(spec, f);
    }
    fs::path dir_;
};

} // namespace sampler_test
