/*
 * Puts the song model, file state, alerts and audio pool into a known state around a test, and
 * builds pool entries without needing audio files on disk. SetUp clears global state, installs the
 * services and the pool, and only then creates the song. AddEntry assembles a raw record in memory
 * and hands it to the pool, returning the id that tests use from then on.
 */
#pragma once
// A fresh song model with one new song as the current song, and the pool installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace pooltest {

using namespace mizar::audio::files;

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::song::file::ResetFileState();
        // The blank table wipes services left by an earlier test, so it must come before the
        // installs below.
        mizar::song::file::FileServices() = mizar::song::file::SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        ResetAudioPool();
        AudioPoolInstall();
        song = mizar::song::CreateNewSong(kSize);
        // A fatal failure here makes GoogleTest skip the test body, so tests use song without
        // checking it.
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
    }

    // A new entry for a file name, with `regions` regions named by `names` (when given).
    int32_t AddEntry(const std::string& name, int32_t regions = 1, std::vector<std::string> names = {}) {
        mizar::app::FileSpec spec{0, "/tmp/audio/", name};
        // One head plus the regions, so regions must be at least 1: region 0 is the one copied to
        // the others.
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize * uint32_t(regions), 0);
        AudioFileEntryInit(rec.data(), spec, kTypeWave);
        for (int32_t i = 1; i < regions; ++i)
            std::memcpy(RegionAt(rec.data(), i), RegionAt(rec.data(), 0), arg::kSize);
        mizar::platform::put_le32(rec.data() + afe::kRegionCount, uint32_t(regions));
        for (size_t i = 0; i < names.size(); ++i) {
            uint8_t* r = RegionAt(rec.data(), int32_t(i));
            // Names must fit these 31 bytes, and there may be no more names than regions, since
            // neither is checked.
            std::memset(r + arg::kName, 0, 31);
            std::memcpy(r + arg::kName, names[i].data(), names[i].size());
        }
        return AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }

    static constexpr uint32_t kSize = 512 * 1024;
    mizar::song::SongArena* song = nullptr;
};

} // namespace pooltest
