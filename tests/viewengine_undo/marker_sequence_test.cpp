// The four-unit marker sequence the undo steps renew, and that the organise pass over audio
// regions does not play it.
#include "viewengine/undo.h"

#include <string>
#include <vector>

#include "../song/song_fixture.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/pool_entry.h"
#include "song/layout.h"

namespace {

using namespace songtest;
using namespace mizar::view;
namespace audio = mizar::audio;
namespace files = mizar::audio::files;
using mizar::platform::put_le16;
using mizar::platform::put_le32;

// 960 * 256 = 245760, the distance from the song start at which the audio region is placed.
constexpr int32_t kBeat = 960 << 8;

class MarkerSequenceTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        ResetUndo();
        // A fixed time makes the steps independent of when the test runs.
        Undo().clock = [] { return kUndoTimeEpoch + 1000u; };
        a = AllocSequenceNumber();
    }
    void TearDown() override {
        ResetUndo();
        audio::AudioOrganizeServices() = audio::OrganizeServices{};
        SongTest::TearDown();
    }
    // Read from the header at each call, because a renewal can change the number.
    int32_t Marker() const { return int32_t(HeaderU32(song, hdr::kUndoSequence)); }
    // One complete edit in the order undo needs: name it, store the step, change the sequence,
    // then trim. It returns void because the ASSERT macros leave the function with a plain return.
    void Edit(const char* text, int pitch) {
        SetPendingUndoText(text);
        // Must come before the insertion, so that the step holds the sequence as it was without
        // the note.
        ASSERT_EQ(MakeUndoStep(kUndoSequence, a), 0);
        // One note made of two units, which is the count passed to the insertion below. The
        // position 0x980000 stands both in the first unit and in the call, and the two must agree.
        auto m = Model({{Word(0x980000, 0x90), 100, uint8_t(pitch)}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
        ASSERT_NE(InsertEventSorted(kTableSequences, a, 0x980000, m.data(), 2, 0), 0u);
        UndoTrimForMemory();
    }
    int32_t a = 0;
};

TEST_F(MarkerSequenceTest, EveryStoreUndoRedoAndDeleteMakesAFreshMarker) {
    const std::vector<Unit> marker = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}};
    Edit("Add Note", 70);
    const int32_t first = Marker();
    // A valid marker lies above 4. Sequence numbers go in steps of 4, which is why the search
    // further down starts at 8.
    ASSERT_GT(first, 4);
    EXPECT_EQ(Units(kTableSequences, first), marker);
    // Each renewal deletes the old sequence: none is left behind however often it runs.
    auto renewed = [&](const char* what) {
        const int32_t m = Marker();
        ASSERT_GT(m, 4) << what;
        EXPECT_EQ(Units(kTableSequences, m), marker) << what;
        const uint32_t bytes = TableByteSize(kTableSequences);
        // Counts the sequences in the whole table with exactly the marker's content. A renewal
        // that forgot to delete the old one would give 2.
        int markers = 0;
        for (uint32_t n = 8; n < bytes; n += 4)
            if (SequencePointerOrNull(int32_t(n)) && Units(kTableSequences, int32_t(n)) == marker) ++markers;
        EXPECT_EQ(markers, 1) << what;
    };
    ASSERT_TRUE(UndoLastStep());
    renewed("undo");
    ASSERT_TRUE(RedoNextStep());
    renewed("redo");
    Edit("Another", 72);
    renewed("store");
    // Even with no steps left to undo, the song must have one marker.
    EXPECT_EQ(DeleteAllUndoSteps(false), 0);
    renewed("delete all");
    Sound();
}

// A redo brings back a sequence at the number it had, which the undo freed: the marker renewed
// for the redo must not stand on it, or the pasted object is walked twice and goes with the next
// renewal.
TEST_F(MarkerSequenceTest, ARedoneLaunchKeepsItsSequenceApartFromTheMarker) {
    const int32_t root = int32_t(HeaderU32(song, hdr::kRootFolder));
    SetPendingUndoText("Paste");
    ASSERT_EQ(MakeUndoStep(kUndoAudioSequence, root), 0);
    // Creates a launch event in the root folder together with a sequence of its own, whose number
    // is in bytes 12 and 13 of the event.
    const Addr e = CreateLaunch(root, int32_t(HeaderU32(song, hdr::kSongStart)), -1, 1, false);
    ASSERT_NE(e, 0u);
    const int32_t pasted = int32_t(mizar::platform::le16(song->ptr(e + 12)));
    // Puts a note into the new sequence so that its content can be told from the marker's and from
    // an empty sequence.
    auto m = Model({{Word(0x980000, 0x90), 100, 64}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
    ASSERT_NE(InsertEventSorted(kTableSequences, pasted, 0x980000, m.data(), 2, 0), 0u);
    const std::vector<Unit> note = Units(kTableSequences, pasted);
    UndoTrimForMemory();
    ASSERT_TRUE(UndoLastStep());
    ASSERT_TRUE(RedoNextStep());
    // The undo freed this number, so a marker allocated too early in the redo could have taken it.
    EXPECT_NE(Marker(), pasted);
    EXPECT_EQ(Units(kTableSequences, pasted), note) << "after the redo";
    Edit("Add Note", 70); // renews the marker once more
    EXPECT_EQ(Units(kTableSequences, pasted), note) << "after the next step";
    Sound();
}

TEST_F(MarkerSequenceTest, ADamagedReferenceLeavesTheSongsFoldersAlone) {
    const int32_t root = int32_t(HeaderU32(song, hdr::kRootFolder));
    // Makes the header name the root folder as the marker. A renewal deletes the sequence named
    // there, so without a check it would delete the song's root folder.
    put_le32(song->data() + hdr::kUndoSequence, uint32_t(root));
    RenewUndoMarkerSequence();
    EXPECT_NE(SequencePointerOrNull(root), 0u) << "the root folder stays";
    // The wrong number must not stay in the header either, or the next renewal would meet it
    // again.
    EXPECT_NE(Marker(), root);
    EXPECT_GT(Marker(), 4);
    Sound();
}

// The organise pass walks the sequence at the marker's place as a second root; the plain
// marker must add nothing to what plays, through an edit and its undo.
TEST_F(MarkerSequenceTest, TheOrganisePassPlaysTheSameWithTheMarker) {
    files::ResetAudioPool();
    files::AudioPoolInstall();
    audio::AudioOrganize() = audio::OrganizeState{};
    audio::AudioOrganizeServices() = audio::OrganizeServices{};
    // Tells the organise pass which track an object plays on. The object counts tracks from 1 and
    // the pass from 0, so a stored 1 becomes track 0, and a stored 0 gives -1 and is refused.
    audio::AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
        *track = int16_t(mizar::platform::le16(o + 142)) - 1;
        *family = o[147];
        return *track >= 0;
    };
    audio::AudioPlaybackSongLinkInstall();
    // One region on an audio object in the root folder.
    mizar::app::FileSpec spec{0, "/tmp/marker/", "a.wav"};
    // Room for the head and exactly one region, in line with the region count of 1 set below.
    std::vector<uint8_t> rec(files::afe::kHeadSize + files::arg::kSize, 0);
    files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
    put_le16(rec.data() + files::afe::kChannels, 1);
    put_le16(rec.data() + files::afe::kBits, 16);
    put_le32(rec.data() + files::afe::kRate, 44100);
    put_le32(rec.data() + files::afe::kFrames, 30000);
    put_le32(rec.data() + files::afe::kRegionCount, 1);
    uint8_t* r = files::RegionAt(rec.data(), 0);
    put_le32(r + files::arg::kStart, 0);
    // The region covers the whole file, all 30000 frames.
    put_le32(r + files::arg::kLength, 30000);
    const int32_t file = files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    Addr slot = mizar::environment::EnvCreateObject(17, -1, -1, 0);
    // The creation returns the address of the table slot, and the slot holds the address of the
    // object itself.
    uint8_t* o = song->ptr(ReadU32(song, slot));
    o[147] = 1;
    put_le16(o + 142, 1);
    // The slot's distance from the table start is the object's number, the form in which the event
    // below refers to it.
    const int32_t object = int32_t(slot - TableStart(song, kTableEnvironment));
    const int32_t root = int32_t(HeaderU32(song, hdr::kRootFolder));
    // The two kBar1Position terms cancel, so the region starts kBeat after the song start.
    const int32_t word = audio::kBar1Position + kBeat + int32_t(HeaderU32(song, hdr::kSongStart)) - audio::kBar1Position;
    Addr e = CreateLaunch(root, word, -96, 1, false);
    ASSERT_NE(e, 0u);
    uint8_t* p = song->ptr(e);
    // Turns the launch into an audio event: bytes 12 and 13, which name a sequence in an ordinary
    // launch, now name the file, and 16 and 17 the audio object.
    put_le16(p + 12, uint16_t(file));
    put_le16(p + 16, uint16_t(object));
    put_le16(p + 18, 0);
    put_le16(p + 22, 0);
    p[4] = 0;

    // Runs the pass and writes each entry as text, start/file/region/track/family/loop, so that
    // one string comparison covers number, order and content of the entries.
    auto pass = [] {
        audio::AudioOrganizePlayback();
        std::string out;
        for (const audio::PlaybackEntry& x : audio::AudioOrganize().entries)
            out += std::to_string(x.start) + "/" + std::to_string(x.file) + "/" + std::to_string(x.region) + "/" +
                   std::to_string(x.track) + "/" + std::to_string(x.family) + "/" + std::to_string(x.loop) + ";";
        return out;
    };
    const std::string plain = pass();
    // Without this check, a pass that found nothing at all would make the comparisons below
    // succeed.
    ASSERT_FALSE(plain.empty());
    Edit("Add Note", 70);
    ASSERT_GT(Marker(), 4);
    EXPECT_EQ(pass(), plain) << "after the edit";
    ASSERT_TRUE(UndoLastStep());
    EXPECT_EQ(pass(), plain) << "after the undo";
    ASSERT_TRUE(RedoNextStep());
    EXPECT_EQ(pass(), plain) << "after the redo";
    EXPECT_EQ(Units(kTableSequences, Marker()).size(), 4u) << "the pass leaves the marker's units";
    // TearDown in this class does not touch the pool, so the test empties it itself.
    files::ResetAudioPool();
}

} // namespace
