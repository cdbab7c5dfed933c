// Undo, Redo and the clipboard of the sample editor on real files: byte-for-byte restores,
// the crossfades of a replacing paste, stereo clipboards, Trim, the whole-file question, and the
// file moves under them (checked with sox and libsndfile reading the result).
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

// sox's own count of the file's frames.
int64_t SoxFrames(const std::string& path) {
    // soxi counts frames, not the values of all channels, and -1 can't be mistaken for a real
    // length.
    const auto r = mizar::test::RunChild({"soxi", "-s", path});
    return r.status == 0 ? std::stoll(r.out) : -1;
}

TEST_F(SampleEditorTest, UndoRedoUndoOfInPlaceEditsRestoresTheSameBytes) {
    // The edits take no arguments: they work on the file and the selection set up just before the
    // call.
    struct Case {
        const char* name;
        int bits, channels;
        FunctionResult (*edit)();
    };
    const Case cases[] = {{"n.wav", 24, 2, SampleNormalize},
                          {"r.wav", 16, 2, SampleReverse},
                          {"f.wav", 16, 1, SampleFadeOut},
                          {"i.aif", 24, 2, SampleInvert},
                          {"s.wav", 16, 1, SampleSilence}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sox(c.name, c.bits, c.channels);
        const Bytes before = Slurp(path);
        Show(path, std::string(c.name).ends_with(".aif") ? kTypeAiff : kTypeWave);
        Select(200, 3000);
        ASSERT_EQ(c.edit(), FunctionResult::Done);
        const Bytes edited = Slurp(path);
        // Without this check, an edit that wrote nothing would let every restore below pass.
        ASSERT_NE(edited, before);
        // Undo is its own redo: the first call restores, the second repeats the edit and the third
        // restores again. SampleUndo().undone tells which of the two comes next.
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(Slurp(path), before);
        EXPECT_TRUE(SampleUndo().undone);
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(Slurp(path), edited) << "redo";
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(Slurp(path), before) << "undo again";
        EXPECT_EQ(SampleEditor().selection_start, 200);
        EXPECT_EQ(SampleEditor().selection_end, 3000);
    }
}

TEST_F(SampleEditorTest, ASplitPairsUndoRestoresBothHalves) {
    // The right half is made at half volume, so restoring one half's samples into the other would
    // show.
    const std::string l = Sox("Pair.wal", 16, 1), r = Sox("Pair.war", 16, 1, "0.1", {"vol", "0.5"});
    const Bytes lb = Slurp(l), rb = Slurp(r);
    Show(l);
    const int32_t lid = SampleEditorSessionOf().file_id;
    const size_t slash = r.find_last_of('/');
    // This half is added without being shown, so the session stays on the left one and the edit
    // has to reach the right half through the link.
    const int32_t rid =
        AudioPoolAddFile({0, r.substr(0, slash + 1), r.substr(slash + 1)}, kTypeWave, -1, false);
    ASSERT_GE(rid, 0);
    // The pair is linked by hand. Each entry stores the other's id plus 4, and both directions are
    // set.
    mizar::platform::put_le32(AudioFileById(lid) + afe::kPartner, uint32_t(rid + 4));
    mizar::platform::put_le32(AudioFileById(rid) + afe::kPartner, uint32_t(lid + 4));
    Select(10, 2000);
    ASSERT_EQ(SampleReverse(), FunctionResult::Done);
    EXPECT_NE(Slurp(l), lb);
    EXPECT_NE(Slurp(r), rb);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(l), lb);
    EXPECT_EQ(Slurp(r), rb);
}

// The copy refills the clipboard after the cut. The undo kind then turns from kCut to kCutCopied,
// and Undo returns 0 instead of bringing the frames back.
TEST_F(SampleEditorTest, CutThenCopyLeavesNothingToUndo) {
    const std::string path = Sox("cut.wav", 16, 1);
    Show(path);
    Select(100, 200);
    ASSERT_EQ(SampleCut(), 1);
    EXPECT_EQ(SampleUndo().kind, undo_kind::kCut);
    EXPECT_EQ(SampleEditorSessionOf().undo_text, "Undo Cut\tCtrl+Z");
    Select(300, 400);
    ASSERT_EQ(SampleCopy(), 1);
    EXPECT_EQ(SampleUndo().kind, undo_kind::kCutCopied);
    EXPECT_EQ(SampleEditorUndo(), 0);
}

TEST_F(SampleEditorTest, ClearAndCutUndoBackToTheSameFile) {
    // Cut and Clear shorten the file alike, so both run through the same checks.
    for (int cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut ? "cut" : "clear");
        const std::string path = Sox(cut ? "c2.wav" : "c1.wav", 24, 2);
        const Bytes before = Slurp(path);
        uint8_t* e = Show(path);
        const int32_t frames = SampleEditorFrames(e);
        Select(1000, 1500);
        ASSERT_EQ(cut ? SampleCut() : SampleClear(), 1);
        // The 4800 frames shrink to 4300. The length is checked twice, in the file through sox and
        // in the pool entry, because the two must agree after an edit.
        EXPECT_EQ(SoxFrames(path), frames - 500);
        EXPECT_EQ(SampleEditorFrames(SampleEditorEntry()), frames - 500);
        // The selected frames are gone, so the selection shrinks to an insertion point.
        EXPECT_EQ(SampleEditor().selection_start, SampleEditor().selection_end);
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(Slurp(path), before);
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(SoxFrames(path), frames - 500) << "redo";
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(Slurp(path), before);
    }
}

TEST_F(SampleEditorTest, PasteReplacingCrossfadesExceptAtTheFilesStart) {
    // 48 kHz: the crossfades are 480 samples. The first half is 1000, the second 3000.
    const std::string path = dir.file("x.wav");
    std::vector<int32_t> in(10000, 1000);
    std::fill(in.begin() + 5000, in.end(), 3000);
    WriteWave(path, in, 16, 1);
    const Bytes before = Slurp(path);
    Show(path);
    // The clipboard gets 2000 samples that all have the value 3000, so any other value in the
    // pasted range comes from a fade.
    Select(5000, 7000);
    ASSERT_EQ(SampleCopy(), 1);
    // The fade is 10 ms, 480 samples at 48 kHz, but at most half of the shorter length: with 300
    // samples it is 150.
    EXPECT_EQ(SamplePasteCrossfade(48000, 2000, 2000), 480);
    EXPECT_EQ(SamplePasteCrossfade(48000, 2000, 300), 150);

    Select(0, 2000);
    // Insertion is asked for, but the selection isn't empty, so the paste replaces it and is
    // recorded as kPasteReplace.
    ASSERT_EQ(SamplePaste(undo_kind::kPasteInsert, false, 0), 1);
    EXPECT_EQ(SampleUndo().kind, undo_kind::kPasteReplace);
    auto v = ReadInts(path);
    ASSERT_EQ(v.size(), 10000u);
    // ReadInts returns left-justified values; the shift by 16 brings them back to the 16-bit scale
    // of the input. There is nothing before frame 0 to fade from, so the new value stands at once.
    EXPECT_EQ(v[0] >> 16, 3000) << "no fade at the file's start";
    // The end fade takes up the last 480 of the 2000 samples, from 2000 - 480 = 1520 on, so 1519
    // is the last sample before it.
    EXPECT_EQ(v[1519] >> 16, 3000);
    EXPECT_EQ(v[1520 + 240] >> 16, 2000) << "halfway through the end fade";
    // A quarter into the linear fade, three parts new and one part old give 2500.
    EXPECT_EQ(v[1520 + 120] >> 16, (3000 * 360 + 1000 * 120) / 480);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(path), before);

    // Away from the file's start both ends fade: in over 1000 to 1479 and out over 2520 to 2999. A
    // quarter into the first fade the value is 1500, with the weights the other way round.
    Select(1000, 3000);
    ASSERT_EQ(SamplePaste(undo_kind::kPasteInsert, false, 0), 1);
    v = ReadInts(path);
    EXPECT_EQ(v[1000] >> 16, 1000) << "the start fade begins with the old sample";
    EXPECT_EQ(v[1000 + 240] >> 16, 2000);
    EXPECT_EQ(v[1000 + 120] >> 16, (1000 * 360 + 3000 * 120) / 480);
    EXPECT_EQ(v[1480] >> 16, 3000);
    EXPECT_EQ(v[2519] >> 16, 3000);
    EXPECT_EQ(v[2520 + 240] >> 16, 2000);
    // The end is exclusive, so sample 3000 is the first one the paste must leave alone.
    EXPECT_EQ(v[3000] >> 16, 1000);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(path), before);
}

TEST_F(SampleEditorTest, PasteAtAnInsertionPointGrowsTheFile) {
    const std::string path = Sox("ins.wav", 16, 2, "4000s");
    const auto original = ReadInts(path);
    const Bytes before = Slurp(path);
    Show(path);
    Select(100, 600);
    ASSERT_EQ(SampleCopy(), 1);
    // An empty selection makes the paste insert: 4000 + 500 frames give 4500, and the inserted
    // range is selected afterwards.
    Select(3000, 3000);
    ASSERT_EQ(SamplePaste(undo_kind::kPasteInsert, false, 0), 1);
    EXPECT_EQ(SoxFrames(path), 4500);
    EXPECT_EQ(SampleEditor().selection_start, 3000);
    EXPECT_EQ(SampleEditor().selection_end, 3500);
    const auto v = ReadInts(path);
    ASSERT_EQ(v.size(), 9000u);
    // Indexes count interleaved values, two a frame. The copied frames 100 to 599 start at value
    // 200 and land at frame 3000, which is value 6000.
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(v[6000 + i], original[200 + i]) << i;
    // What stood at frame 3000 has moved back by the 500 inserted frames to frame 3500, value
    // 7000.
    for (size_t i = 0; i < 2000; ++i)
        ASSERT_EQ(v[7000 + i], original[6000 + i]) << i;
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(path), before);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(SoxFrames(path), 4500) << "redo";
}

TEST_F(SampleEditorTest, StereoTargetsAndMonoOrUnequalClipboards) {
    const std::string mono = Sox("mono.wav", 16, 1, "1000s");
    const std::string st = Sox("st.wav", 16, 2, "1000s");
    Show(mono);
    Select(0, 300);
    ASSERT_EQ(SampleCopy(), 1);
    Show(st);
    Select(500, 500);
    // Answer 1 declines and the paste returns 0. Answer 2 below accepts, and the mono samples go
    // into both channels.
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(SamplePaste(undo_kind::kPasteInsert, false, 0), 0);
    EXPECT_TRUE(Alerted("Only mono clipboard exists!"));
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(SamplePaste(undo_kind::kPasteInsert, false, 0), 1);
    const auto m = ReadInts(mono), v = ReadInts(st);
    // 1300 frames of two channels: the 1000 of the target and the 300 pasted ones.
    ASSERT_EQ(v.size(), 2600u);
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(v[1000 + 2 * i], m[i]) << i;
        ASSERT_EQ(v[1000 + 2 * i + 1], m[i]) << i;
    }
    // Two clipboards of different lengths.
    Select(0, 200);
    ASSERT_EQ(SampleCopy(), 1);
    // The first swap brings the other clipboard file forward, which is recreated with 200 bytes,
    // 100 frames at 16 bits, and the second swap puts it back. The two channels then hold 200 and
    // 100 frames.
    mizar::app::SwapSampleEditTempFiles();
    ASSERT_EQ(mizar::app::ClipFileCreate(100 * 2), 0);
    mizar::app::SwapSampleEditTempFiles();
    mizar::app::ClipFileSetBits(16);
    const Bytes now = Slurp(st);
    Select(10, 10);
    mizar::app::AlertTestReset();
    EXPECT_EQ(SamplePaste(undo_kind::kPasteInsert, false, 0), 0);
    EXPECT_TRUE(Alerted("with different sizes not"));
    // The paste has to refuse before it writes anything.
    EXPECT_EQ(Slurp(st), now);
}

TEST_F(SampleEditorTest, ClearingTheWholeFileAsksToDeleteItInstead) {
    const std::string path = Sox("all.wav", 16, 1);
    const Bytes before = Slurp(path);
    Show(path);
    // Answer 1 declines the deletion, so the call returns 0 and the file stays as it was. Answer 2
    // further down removes it from disk, and the editor is left without an entry.
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(SampleClear(), 0);
    EXPECT_TRUE(Alerted("Cut all? Better to delete"));
    EXPECT_EQ(Slurp(path), before);
    mizar::app::AlertTestAnswers({2});
    EXPECT_EQ(SampleClear(), 1);
    EXPECT_FALSE(std::ifstream(path).good()) << "deleted from disk";
    EXPECT_EQ(SampleEditorEntry(), nullptr);
}

TEST_F(SampleEditorTest, TrimKeepsTheSelectionAndUndoBringsTheWholeFileBack) {
    const std::string path = Sox("trim.wav", 24, 2, "3000s");
    const Bytes before = Slurp(path);
    const auto original = ReadInts(path);
    Show(path);
    Select(1000, 1800);
    ASSERT_EQ(SampleTrim(), FunctionResult::Done);
    EXPECT_EQ(SoxFrames(path), 800);
    const auto v = ReadInts(path);
    ASSERT_EQ(v.size(), 1600u);
    // Frame 1000 starts at value 2000. The end is exclusive, so the last value kept is the second
    // channel of frame 1799, at 2 * 1800 - 1 = 3599.
    EXPECT_EQ(v.front(), original[2000]);
    EXPECT_EQ(v.back(), original[3599]);
    // The kept part now starts at 0, so the selection covers the whole new file. Undo has to bring
    // back the old selection as well as the samples.
    EXPECT_EQ(SampleEditor().selection_start, 0);
    EXPECT_EQ(SampleEditor().selection_end, 800);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(path), before);
    EXPECT_EQ(SampleEditor().selection_start, 1000);
    EXPECT_EQ(SampleEditor().selection_end, 1800);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(SoxFrames(path), 800) << "redo";
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(path), before);
}

// A region the arrange plays keeps its length across an insertion and is cut by a deletion, so
// the reverse edit of an Undo cannot tell what the region was: Undo puts every region of the
// file back where it was, one that the edit dropped too, and Redo does the edit again.
TEST_F(SampleEditorTest, UndoOfAnEditThatChangedTheLengthPutsTheRegionsBack) {
    struct Case {
        const char* name;
        int32_t from, to;  // the selection of the edit
        int32_t (*edit)(); // after a copy of frames 100 to 600
    };
    const Case cases[] = {
        {"paste at an insertion point", 3000, 3000,
         [] { return int32_t(SamplePaste(undo_kind::kPasteInsert, false, 0)); }},
        {"paste over a selection", 1000, 1200,
         [] { return int32_t(SamplePaste(undo_kind::kPasteInsert, false, 0)); }},
        {"cut", 1000, 1500, [] { return SampleCut(); }},
        {"clear", 1000, 1500, [] { return SampleClear(); }},
        {"trim", 500, 3500, [] { return SampleTrim() == FunctionResult::Done ? 1 : 0; }},
    };
    // Each case gets a file name of its own, so no case meets the file or pool entry of an earlier
    // one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sox("places" + std::to_string(n++) + ".wav", 16, 1, "4000s");
        const int32_t id = AudioFileIdOfEntry(Show(path));
        // Region 0 in the arrange over the whole file, region 1 unused and inside every edit.
        ASSERT_EQ(AudioRegionDuplicate(id, 0, false), 1);
        // The entry is looked up after the duplicate has changed its regions, not kept from Show.
        uint8_t* e = AudioFileById(id);
        uint8_t* r0 = RegionAt(e, 0);
        mizar::platform::put_le32(r0 + arg::kStart, 0);
        mizar::platform::put_le32(r0 + arg::kLength, 4000);
        mizar::platform::put_le16(r0 + arg::kUseCount, 1);
        uint8_t* r1 = RegionAt(e, 1);
        // Start, length and anchor all differ from region 0's and from 0, so a region that is
        // rebuilt with default values can't pass for a restored one.
        mizar::platform::put_le32(r1 + arg::kStart, 1100);
        mizar::platform::put_le32(r1 + arg::kLength, 100);
        mizar::platform::put_le32(r1 + arg::kAnchor, 20);
        r1[arg::kState] = 0;
        // Copies 500 frames for the two paste cases. Their files grow to 4500 and 4300 frames,
        // while cut and clear leave 3500 and trim leaves 3000, so every case changes the length.
        Select(100, 600);
        ASSERT_EQ(SampleCopy(), 1);
        Select(c.from, c.to);
        ASSERT_EQ(c.edit(), 1);
        // Finds the region anew on each call, since edits and undos come between the calls. The
        // state is read as a signed byte, so a negative mark compares as negative.
        const auto place = [&](int32_t i) {
            uint8_t* r = RegionAt(SampleEditorEntry(), i);
            return std::vector<int32_t>{int32_t(mizar::platform::le32(r + arg::kStart)),
                                        int32_t(mizar::platform::le32(r + arg::kLength)),
                                        int32_t(mizar::platform::le32(r + arg::kAnchor)),
                                        int8_t(r[arg::kState]),
                                        int16_t(mizar::platform::le16(r + arg::kUseCount))};
        };
        // The places after the edit are recorded, not fixed in advance: this test asks just that
        // Redo arrives at the same ones.
        const auto edited0 = place(0), edited1 = place(1);
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(SoxFrames(path), 4000);
        EXPECT_EQ(place(0), (std::vector<int32_t>{0, 4000, 0, 0, 1}));
        EXPECT_EQ(place(1), (std::vector<int32_t>{1100, 100, 20, 0, 0}));
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(place(0), edited0) << "redo";
        EXPECT_EQ(place(1), edited1) << "redo";
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(place(0), (std::vector<int32_t>{0, 4000, 0, 0, 1}));
        EXPECT_EQ(place(1), (std::vector<int32_t>{1100, 100, 20, 0, 0}));
        SampleEditorUndoReset(-1);
    }
}

// A 24-bit mono file of an odd frame count has a pad byte behind its data, and libsndfile puts
// its comment in a chunk after that. Pasting one frame makes the data even: the chunk behind it
// must still be read where it stands, and Undo brings the samples back (the WAVE file's very
// bytes; the AIFF file's sound chunk no longer counts its pad byte, as libsndfile's did).
TEST_F(SampleEditorTest, APasteKeepsTheChunkBehindOddSizedData) {
    for (const bool aiff : {false, true}) {
        SCOPED_TRACE(aiff ? "AIFF" : "WAVE");
        const std::string path = dir.file(aiff ? "odd.aif" : "odd.wav");
        {
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = 1;
            info.format = (aiff ? SF_FORMAT_AIFF : SF_FORMAT_WAV) | SF_FORMAT_PCM_24;
            SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(f, nullptr);
            std::vector<int32_t> v(1001);
            // Each value is a multiple of 256, (16 * i + 1) << 8, so it fits 24 bits without loss.
            // All are different, so a shift by even one frame shows.
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = int32_t(i * 4096 + 256);
            sf_write_int(f, v.data(), sf_count_t(v.size()));
            // The comment is set after the samples are written, because libsndfile then puts its
            // chunk behind the data.
            sf_set_string(f, SF_STR_COMMENT, "kept");
            sf_close(f);
        }
        // Returns a text of its own for an unreadable file and for a missing comment, so a failed
        // comparison tells the two apart. *frames is set just when the file opens.
        const auto comment = [&](sf_count_t* frames) {
            SF_INFO info{};
            SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
            if (!f) return std::string("(unreadable)");
            *frames = info.frames;
            const char* c = sf_get_string(f, SF_STR_COMMENT);
            std::string out = c ? c : "(none)";
            sf_close(f);
            return out;
        };
        sf_count_t frames = 0;
        ASSERT_EQ(comment(&frames), "kept");
        const Bytes before = Slurp(path);
        const auto samples = ReadInts(path);
        // 1001 frames of 3 bytes are 3003, an odd count; the even file size shows that the pad
        // byte is there.
        ASSERT_EQ(before.size() % 2, 0u);
        Show(path, aiff ? kTypeAiff : kTypeWave);
        // One frame more makes 3006 bytes of data, which need no pad byte; two more make 3009,
        // which need one again. Both directions of the change are covered.
        for (const int32_t count : {1, 2}) {
            SCOPED_TRACE(count);
            Select(10, 10 + count);
            ASSERT_EQ(SampleCopy(), 1);
            Select(500, 500);
            ASSERT_EQ(SamplePaste(undo_kind::kPasteInsert, false, 0), 1);
            EXPECT_EQ(comment(&frames), "kept");
            EXPECT_EQ(frames, 1001 + count);
            EXPECT_EQ(Slurp(path).size() % 2, 0u) << "a RIFF file holds whole words";
            ASSERT_EQ(SampleEditorUndo(), 1);
            EXPECT_EQ(comment(&frames), "kept");
            EXPECT_EQ(ReadInts(path), samples);
            if (!aiff) {
                EXPECT_EQ(Slurp(path), before);
            }
            EXPECT_EQ(Slurp(path).size(), before.size());
        }
        SampleEditorUndoReset(-1);
    }
}

TEST_F(SampleEditorTest, FileMovesKeepRegionsAndRefuseBadRanges) {
    const std::string path = Sox("mv.wav", 16, 1, "1000s");
    uint8_t* e = Show(path);
    uint8_t* r0 = RegionAt(e, 0);
    // The loop starts behind frame 500, where the move begins, so it has to travel with the
    // samples.
    mizar::platform::put_le32(r0 + arg::kLoopStart, 600);
    mizar::platform::put_le32(r0 + arg::kLoopLength, 100);
    // Moves everything from frame 500 on to frame 700. The file grows by 200 frames, and the loop
    // start goes from 600 to 800.
    EXPECT_EQ(SampleFileMove(e, 500, 700), 1);
    EXPECT_EQ(SoxFrames(path), 1200);
    EXPECT_EQ(mizar::platform::le32(RegionAt(e, 0) + arg::kLoopStart), 800u);
    // The reverse move closes the gap and takes the file back to 1000 frames.
    EXPECT_EQ(SampleFileMove(e, 700, 500), 1);
    EXPECT_EQ(SoxFrames(path), 1000);
    EXPECT_EQ(SampleFileMove(e, 2000, 0), -1) << "past the end";
    EXPECT_EQ(SampleFileMove(e, -1, 0), -1);
    // Both refused calls, one starting past the end and one at a negative frame, must leave the
    // length alone.
    EXPECT_EQ(SoxFrames(path), 1000);
}

} // namespace
} // namespace pooltest
