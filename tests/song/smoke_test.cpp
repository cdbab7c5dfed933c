/*
 * Creates a 256 KiB song on a reset model and expects an empty arena report.
 */
#include <gtest/gtest.h>

#include "song/arena_check.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar::song;

TEST(SongSmoke, NewSongIsSound) {
    ResetSongModel();
    SongArena* s = CreateNewSong(256 * 1024);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VerifySongArena(s), "");
}
