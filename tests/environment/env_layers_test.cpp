/*
 * Exercises a song's layer table together with the layer numbers stored in its environment
 * objects. Each test builds a table of a chosen length in a new song, puts objects on chosen
 * layers, runs the layer functions and reads back names, counts and layer words. The table and the
 * objects have to stay in step: when an entry is inserted or deleted, objects above it must be
 * renumbered too. Addresses are looked up again for each access, since growing a record shifts
 * data inside the arena.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_layers.h"
#include "environment/env_multi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;

namespace {

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        app::AlertTestReset();
        // The cable and window state outlives a single test, so what an earlier one left there has
        // to be emptied by hand.
        EnvCables() = {};
        EnvMultiWindow() = {};
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
        // Every object starts on layer 0.
        for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
            if (EnvObjectSlotState(n) == 0) platform::put_le16(Obj(n) + envobj::kLayer, 0);
    }
    void TearDown() override {
        EnvMultiWindow() = {};
        song::ResetSongModel();
        app::AlertTestReset();
    }
    // A layer table of `count` entries named "L0", "L1", ...
    void MakeTable(int count) {
        const int32_t size = int32_t(layer::kEntry) * count;
        song::Addr a = song::SongObjectGetOrCreate(song::kTableScoreObjects, layer::kRecord, size);
        ASSERT_NE(a, 0u);
        // A record that already exists can be shorter than asked for. The missing bytes are opened
        // at its end, and the address is looked up again because the shift may have moved the
        // record.
        if (song::ObjectByteSize(s, a) < size) {
            song::ArenaShiftData(a + uint32_t(song::ObjectByteSize(s, a)), size - song::ObjectByteSize(s, a));
            a = song::SongTableLookupInSong(s, song::kTableScoreObjects, layer::kRecord);
        }
        for (int i = 0; i < count; ++i) {
            uint8_t* e = s->ptr(a + uint32_t(i) * layer::kEntry);
            // Entry 0 keeps its first two bytes, which hold the size word of the whole record. The
            // later entries are cleared from their start.
            std::memset(e + (i ? 0 : 2), 0, layer::kEntry - (i ? 0 : 2));
            std::snprintf(reinterpret_cast<char*>(e + layer::kName), 16, "L%d", i);
        }
        platform::put_le16(s->ptr(a), uint16_t(size));
        ASSERT_EQ(EnvLayerCount(), count);
    }
    // Returns the object's number, which is the byte offset of its slot in the environment table,
    // so numbers go up in steps of 4.
    int32_t Make(int layer_number) {
        song::Addr slot = EnvCreateObject(kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        platform::put_le16(Obj(n) + envobj::kLayer, uint16_t(layer_number));
        return n;
    }
    // The pointer is good for immediate use; do not hold it across a call that changes the arena.
    uint8_t* Obj(int32_t n) {
        song::Addr a = EnvObjectOfSong(s, n);
        return a ? s->ptr(a) : nullptr;
    }
    int LayerOf(int32_t n) { return int16_t(platform::le16(Obj(n) + envobj::kLayer)); }
    song::SongArena* s = nullptr;
};

} // namespace

TEST_F(LayerTest, ATableOfSixtyWithLayersUpToFortyTrimsToFiftyAndOneOfTwentyNever) {
    MakeTable(60);
    Make(40);
    // The highest used layer is 40, yet 50 entries are kept, so 60 - 50 = 10 go and L49 becomes
    // the last one.
    EXPECT_EQ(EnvTrimLayerTable(), 10);
    EXPECT_EQ(EnvLayerCount(), 50);
    EXPECT_EQ(EnvLayerName(49), "L49");
    song::ResetSongModel();
    s = song::CreateNewSong(512 * 1024);
    MakeTable(20);
    EXPECT_EQ(EnvTrimLayerTable(), 0);
    EXPECT_EQ(EnvLayerCount(), 20);
}

TEST_F(LayerTest, ANameEnteredIsStoredAfterABlankWithinFourteenCharacters) {
    MakeTable(4);
    EnvSetLayerName(2, "Drums");
    EXPECT_EQ(EnvLayerName(2), " Drums");
    EnvSetLayerName(3, "Percussion and Effects");
    // "Percussion and" is 10 + 1 + 3 = 14 characters, and the blank in front makes 15.
    EXPECT_EQ(EnvLayerName(3), " Percussion and");
    EXPECT_EQ(EnvLayerName(3).size(), 15u);
}

TEST_F(LayerTest, CreatingAtThreeInATableOfFiveShiftsTheOldThreeAndFour) {
    MakeTable(5);
    EXPECT_EQ(EnvCreateLayer(3), 3);
    EXPECT_EQ(EnvLayerCount(), 6);
    EXPECT_EQ(EnvLayerName(3), "(unnamed)");
    EXPECT_EQ(EnvLayerName(4), "L3");
    EXPECT_EQ(EnvLayerName(5), "L4");
    EXPECT_EQ(EnvCreateLayer(0), 2); // the reserved layers stay first
    EXPECT_EQ(EnvLayerName(1), "L1");
}

TEST_F(LayerTest, MissingLayersAreAppendedForTheHighestUsedOne) {
    MakeTable(3);
    Make(7);
    // Layer 7 needs entries 0 to 7, which is eight. Three are there, so 8 - 3 = 5 are added.
    EXPECT_EQ(EnvEnsureLayerExists(), 5);
    EXPECT_EQ(EnvLayerCount(), 8);
}

TEST_F(LayerTest, InsertingMovesObjectsUpAndDeletingAskedDeletesItsObjectsAndMovesTheRestDown) {
    MakeTable(6);
    const int32_t two = Make(2), three = Make(3), four = Make(4);
    EXPECT_EQ(EnvInsertLayer(3), 3);
    EXPECT_EQ(LayerOf(two), 2);
    EXPECT_EQ(LayerOf(three), 4);
    EXPECT_EQ(LayerOf(four), 5);
    EXPECT_EQ(EnvLayerCount(), 7);

    EXPECT_EQ(EnvDeleteLayer(1), -1);
    EXPECT_EQ(app::AlertTestLog().back().lines,
              (std::vector<std::string>{"'All Objects' and 'Global Objects'", "are reserved Layers!"}));
    EXPECT_EQ(EnvLayerCount(), 7);

    // The answer must be set before the call, because EnvDeleteLayer asks while it runs.
    app::AlertTestAnswers({1}); // Cancel: nothing changes
    EXPECT_EQ(EnvDeleteLayer(4), -1);
    EXPECT_EQ(EnvObjectSlotState(three), 0);
    app::AlertTestAnswers({2}); // Delete
    // Object three sits on layer 4 since the insertion, so it goes with that layer, and object
    // four moves from 5 to 4. The name L4, pushed to index 5 by the insertion, returns to index 4.
    EXPECT_EQ(EnvDeleteLayer(4), 0);
    EXPECT_NE(EnvObjectSlotState(three), 0);
    EXPECT_EQ(LayerOf(four), 4);
    EXPECT_EQ(LayerOf(two), 2);
    EXPECT_EQ(EnvLayerCount(), 6);
    EXPECT_EQ(EnvLayerName(4), "L4");
}
