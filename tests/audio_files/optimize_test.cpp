// Optimize File(s) on files sox wrote: the unused frames cut out around padded regions, silence
// left at inner joints, the regions moved with their sound (compared with sox's trim), and the
// cases that touch nothing.
#include "audio/files/audio_window_model.h"
#include "audio/files/file_formats.h"
#include "audio/files/optimize.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

class OptimizeTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        AudioOptimize() = AudioOptimizeState{};
    }
    // A 48 kHz mono file of `seconds`, in the pool and selected, with the regions' spans.
    uint8_t* File(const std::string& name, const std::string& seconds, const std::vector<RegionSpan>& spans) {
        path = Sox(name, 16, 1, seconds);
        uint8_t* e = Show(path);
        id = AudioFileIdOfEntry(e);
        for (size_t i = 1; i < spans.size(); ++i)
            AudioRegionDuplicate(id, 0, false);
        for (size_t i = 0; i < spans.size(); ++i)
            AudioRegionSetSpan(id, int32_t(i), spans[i]);
        e = AudioFileById(id);
        e[afe::kSelection] = 1;
        return e;
    }
    // sox's trim of the original: the oracle of the frames kept.
    std::vector<int32_t> Trimmed(int32_t start, int32_t frames) {
        const std::string out = dir.file("oracle.wav");
        std::vector<std::string> argv(1, "sox");
        for (const std::string& a : {original, out})
            argv.push_back(a);
        argv.push_back("trim");
        argv.push_back(std::to_string(start) + "s");
        argv.push_back(std::to_string(frames) + "s");
        EXPECT_EQ(mizar::test::RunChild(argv).status, 0);
        return ReadInts(out);
    }
    int32_t Frames() { return int32_t(mizar::platform::le32(AudioFileById(id) + afe::kFrames)); }
    std::string path, original;
    int32_t id = -1;
};

TEST_F(OptimizeTest, TheMarginAroundARegionStaysAndTheRegionMovesWithItsSound) {
    File("Take.wav", "1.5", {{50000, 10000, 0}});
    original = dir.file("original.wav");
    ASSERT_EQ(mizar::test::RunChild({"cp", path, original}).status, 0);
    AudioOptimize().preservation_ms = 20; // 960 frames at 48 kHz
    std::vector<FrameInterval> used;
    ASSERT_EQ(AudioUsedIntervals(AudioFileById(id), 20, &used), 3);
    EXPECT_EQ(used, (std::vector<FrameInterval>{{0, 0}, {49040, 60960}, {72000, 72000}}));

    mizar::app::AlertTestAnswers({3});
    EXPECT_EQ(AudioOptimizeCommand(), 1);
    EXPECT_TRUE(Alerted("unused samples to")) << "asked first";
    EXPECT_EQ(Frames(), 11920);
    EXPECT_EQ(AudioRegionSpan(id, 0), (RegionSpan{960, 10000, 0}));
    EXPECT_EQ(ReadInts(path), Trimmed(49040, 11920));
}

TEST_F(OptimizeTest, AnInnerGapLeavesSilenceAtTheJointAndTheLaterRegionSoundsAsBefore) {
    File("Two.wav", "2.5", {{0, 1000, 0}, {100000, 1000, 0}});
    original = dir.file("original.wav");
    ASSERT_EQ(mizar::test::RunChild({"cp", path, original}).status, 0);
    mizar::app::AlertTestAnswers({3});
    EXPECT_EQ(AudioOptimizeCommand(), 1);
    EXPECT_EQ(AudioRegionSpan(id, 1).start, 1256);
    EXPECT_EQ(Frames(), 2256);
    const std::vector<int32_t> now = ReadInts(path), first = Trimmed(0, 1000), second = Trimmed(100000, 1000);
    ASSERT_EQ(now.size(), 2256u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), now.begin()));
    EXPECT_TRUE(std::all_of(now.begin() + 1000, now.begin() + 1256, [](int32_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), now.begin() + 1256));
}

TEST_F(OptimizeTest, NothingToRemoveTooManyIntervalsAndOpenFilesTouchNoFile) {
    // A region over the whole file.
    File("Whole.wav", "0.5", {{0, 24000, 0}});
    const Bytes before = Slurp(path);
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(AudioOptimizeCommand(), 0);
    EXPECT_TRUE(Alerted("Nothing to optimize!"));
    // With a margin there is nothing either; without one a region at the start would leave a gap.
    AudioRegionSetSpan(id, 0, RegionSpan{0, 23000, 0});
    AudioOptimize().preservation_ms = 100;
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(AudioOptimizeCommand(), 0);
    EXPECT_TRUE(Alerted("is set to 100 ms"));
    EXPECT_EQ(Slurp(path), before);

    // 197 disjoint intervals are accepted (Cancel at the question); 198 stop before the question.
    std::vector<RegionSpan> spans;
    for (int32_t i = 0; i < 198; ++i)
        spans.push_back({100 + 100 * i, 10, 0});
    std::vector<RegionSpan> fewer(spans.begin(), spans.end() - 1);
    AudioDeselectAll();
    File("Many.wav", "0.5", fewer);
    AudioOptimize().preservation_ms = 0;
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(AudioOptimizeCommand(), 0);
    EXPECT_TRUE(Alerted("unused samples to"));
    AudioDeselectAll();
    File("More.wav", "0.5", spans);
    const Bytes more = Slurp(path);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1, 3});
    EXPECT_EQ(AudioOptimizeCommand(), 0);
    EXPECT_TRUE(Alerted("To many Regions"));
    EXPECT_FALSE(Alerted("unused samples to"));
    EXPECT_EQ(Slurp(path), more);

    // A file that is open already is left whole and reported, not counted as done.
    AudioDeselectAll();
    File("Open.wav", "1.0", {{1000, 1000, 0}});
    const Bytes open = Slurp(path);
    SampleEditorSessionOf().file_id = -1; // held by the engine, not by the editor
    ASSERT_EQ(AudioFileOpen(AudioFileById(id)), 0);
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({3, 1});
    EXPECT_EQ(AudioOptimizeCommand(), 0);
    EXPECT_EQ(AudioOptimize().skipped, 1);
    EXPECT_TRUE(Alerted("could not be"));
    AudioFileClose(AudioFileById(id));
    EXPECT_EQ(Slurp(path), open);
}

TEST(IntervalInsert, MergesTouchingIntervalsAndGivesTheirNodesBack) {
    UsedIntervals p;
    IntervalInsert(100, 200, &p);
    IntervalInsert(300, 400, &p);
    IntervalInsert(50, 120, &p);  // reaches into the first
    IntervalInsert(100, 150, &p); // same start, shorter: the longer end stays
    IntervalInsert(310, 390, &p); // inside the second
    IntervalInsert(200, 300, &p); // bridges both
    std::vector<FrameInterval> got;
    for (int32_t n = p.head; n >= 0; n = p.nodes[n].next)
        got.push_back({p.nodes[n].start, p.nodes[n].end});
    EXPECT_EQ(got, (std::vector<FrameInterval>{{50, 400}}));
    EXPECT_EQ(p.count, kIntervalPoolNodes - 1);
}

} // namespace
} // namespace pooltest
