// Undo steps that take the audio file pool: the entries come back with this session's run-time
// state kept, and undoing a mixdown offers to delete the files it made.
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include "../song/song_fixture.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_undo.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace songtest;
using namespace mizar::view;
namespace af = mizar::audio::files;
using mizar::platform::le16;
using mizar::platform::le32;

class PoolUndoTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetMessageQueue();
        ResetUndo();
        af::ResetAudioPool();
        af::AudioPoolInstall();
        af::AudioMixdownListClear();
        UndoAudio() = {af::AudioMixdownListClear, af::AudioUndoRestoreEntries, af::AudioMixdownUndoAsk};
        Undo().clock = [] { return kUndoTimeEpoch + 1000u; };
        seq = AllocSequenceNumber();
        ASSERT_GT(seq, 0);
        ASSERT_NE(SequenceGetOrCreate(seq), 0u);
    }
    void TearDown() override {
        UndoAudio() = {};
        af::AudioMixdownListClear();
        ResetMessageQueue();
        ResetUndo();
        SongTest::TearDown();
    }
    int32_t Add(const std::string& name) {
        mizar::app::FileSpec spec{0, "/nonexistent/mizar-test/", name};
        std::vector<uint8_t> rec(af::afe::kInitSize, 0);
        af::AudioFileEntryInit(rec.data(), spec, af::kTypeWave);
        mizar::platform::put_le32(rec.data() + af::afe::kRegionCount, 1);
        return af::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    std::string Name(int32_t id) { return af::AudioEntryName(af::AudioFileById(id)); }
    int32_t seq = 0;
};

TEST_F(PoolUndoTest, TheEntriesComeBackButKeepTheirOpenFile) {
    int32_t id = Add("take.wav");
    ASSERT_GE(id, 0);
    mizar::platform::put_le16(af::AudioFileById(id) + af::afe::kFileRef, 7);
    SetPendingUndoText("Rename");
    ASSERT_EQ(MakeUndoStep(kUndoAudioPool, 0), 0);
    af::AudioEntrySetName(af::AudioFileById(id), "renamed.wav");
    mizar::platform::put_le16(af::AudioFileById(id) + af::afe::kFileRef, 9); // reopened meanwhile
    UndoTrimForMemory();
    int32_t later = Add("later.wav"); // made after the step: nothing of it is in the snapshot
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(Name(id), "take.wav");
    EXPECT_EQ(le16(af::AudioFileById(id) + af::afe::kFileRef), 9) << "the file stays open as it is";
    EXPECT_EQ(Name(later), "later.wav");
    ASSERT_TRUE(RedoNextStep());
    EXPECT_EQ(Name(id), "renamed.wav");
    Sound();
}

// A mixdown made under a step: undoing it asks about the new file; Delete takes it out of the
// song, Keep leaves it selected alone.
TEST_F(PoolUndoTest, UndoingAMixdownAsksAboutItsFiles) {
    for (int answer : {2, 1}) {
        SCOPED_TRACE(answer == 1 ? "Delete" : "Keep");
        int32_t old = Add("old.wav");
        af::AudioFileById(old)[af::afe::kSelection] = 1;
        af::AudioMixdownList() = {old}; // a mixdown before the step is no longer undone by it
        SetPendingUndoText("Mixdown");
        ASSERT_EQ(MakeUndoStep(kUndoAudioSequence, seq), 0);
        EXPECT_TRUE(af::AudioMixdownList().empty());
        int32_t made = Add("mixdown.wav");
        af::AudioMixdownList() = {made};
        UndoTrimForMemory();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({answer});
        ASSERT_TRUE(UndoLastStep());
        ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines, (std::vector<std::string>{"Delete Mixdown-Audiofiles?"}));
        EXPECT_TRUE(af::AudioMixdownList().empty());
        if (answer == 1) {
            EXPECT_EQ(af::AudioFileById(made), nullptr);
        } else {
            ASSERT_NE(af::AudioFileById(made), nullptr);
            EXPECT_EQ(af::AudioFileById(made)[af::afe::kSelection], 1);
            EXPECT_EQ(af::AudioFileById(old)[af::afe::kSelection], 0);
        }
        EXPECT_NE(af::AudioFileById(old), nullptr);
        Sound();
        DeleteAllUndoSteps(false);
    }
}

} // namespace
