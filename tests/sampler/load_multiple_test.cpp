// "Load multiple samples": zones of WAVE files with their key notes in their loop chunks, mapped
// by key note, as drums and chromatically, with the mapping question answered by tests.
#include <memory>
#include <string>
#include <vector>

#include "audio/files/file_formats.h"
#include "sampler/load_multiple.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using mizar::app::FileSpec;

namespace {

// Gives each test an empty instrument in `in_`, along with helpers that write small WAVE files and
// walk the instrument's object lists.
class LoadMultipleTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        in_.reset(SamplerInstrumentConstruct(false));
    }
    void TearDown() override {
        // The instrument goes before the base class tears down, the reverse of the order in SetUp,
        // so its destructor still runs in the state it was built in.
        in_.reset();
        SamplerTest::TearDown();
    }
    // A short 16-bit mono WAVE whose loop chunk gives `key`, looped over its frames when `loop`.
    FileSpec Wave(const std::string& name, int key, bool loop = false) {
        constexpr int32_t kFrames = 1000;
        // 44 bytes of header and two bytes for each mono 16-bit frame, all zero: the audio is
        // silence, because only the key note and the loop matter here.
        sampler_test::Bytes b(44 + kFrames * 2, 0);
        mizar::audio::files::WaveHeaderWrite(b.data(), kFrames, 48000, 1, 16);
        uint8_t smpl[68];
        // Without `loop` the loop's end is 0, the same as its start, so the chunk carries the key
        // note but an empty loop. The return value is the number of bytes to append.
        const int32_t n = mizar::audio::files::WaveSmplChunkWrite(smpl, 0, kFrames, 0, loop ? kFrames : 0,
                                                                  key, 0, 48000, 0);
        b.insert(b.end(), smpl, smpl + n);
        // The header was written before the loop chunk was appended, so the RIFF size at byte 4
        // has to be set again. It counts everything after the first 8 bytes.
        sampler_test::put32le(b, 4, uint32_t(b.size() - 8));
        const FileSpec spec = Spec("waves", name);
        Write(spec, b);
        return spec;
    }
    // The zones come in list order, which the tests rely on to match z[i] with the i-th file
    // passed in.
    static std::vector<SamplerZone*> Zones(SamplerInstrument* in) {
        std::vector<SamplerZone*> z;
        for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
            z.push_back(static_cast<SamplerZone*>(o));
        return z;
    }
    static int32_t Groups(SamplerInstrument* in) {
        int32_t n = 0;
        for (SamplerObject* o = in->heads[kKindGroup]; o; o = o->next)
            ++n;
        return n;
    }
    std::unique_ptr<SamplerInstrument> in_;
};

TEST_F(LoadMultipleTest, AutoMapDividesTheKeysBetweenNeighbouringKeyNotes) {
    // The border between two neighbours is the halved sum of their key notes, rounded down, and
    // belongs to the lower one: 48 and 67 give 57, so the next zone starts at 58. The outer zones
    // reach 0 and 127. The third case has unsorted files: the zones keep the file order, while the
    // ranges follow the key notes.
    const struct {
        std::vector<int> keys;
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {{36, 48, 67}, {{0, 42}, {43, 57}, {58, 127}}},
        {{48, 60, 72}, {{0, 54}, {55, 66}, {67, 127}}},
        {{72, 48, 60}, {{67, 127}, {0, 54}, {55, 66}}},
    };
    for (const auto& c : cases) {
        // Each case needs a new instrument, because a second run into the same one would start on
        // a higher layer and the layer check for 0 would fail.
        in_.reset(SamplerInstrumentConstruct(false));
        std::vector<FileSpec> files;
        for (int k : c.keys)
            files.push_back(Wave("k" + std::to_string(k) + "-" + std::to_string(files.size()) + ".wav", k));
        // Answers count the alert's buttons from 1: Cancel, Auto map, Drums, Chromatic. So 2 picks
        // the automatic mapping.
        mizar::app::AlertTestAnswers({2});
        ASSERT_EQ(LoadMultipleSamples(in_.get(), files), 3);
        const auto z = Zones(in_.get());
        ASSERT_EQ(z.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(z[i]->u8(zone::kKeyNote), c.keys[i]);
            EXPECT_EQ(z[i]->u8(zone::kKeyLow), c.ranges[i].first) << c.keys[i];
            EXPECT_EQ(z[i]->u8(zone::kKeyHigh), c.ranges[i].second) << c.keys[i];
            EXPECT_EQ(z[i]->layer, 0);
            EXPECT_TRUE(z[i]->flags() & kFlagSelected);
        }
        EXPECT_EQ(Groups(in_.get()), 1);
    }
}

// Two zones with the same key note cannot divide the keys between them, so the second one moves to
// a layer and a group of its own. Alone on its layer, each then covers 0 to 127.
TEST_F(LoadMultipleTest, OneKeyNoteTwiceGoesToTwoLayersAndTwoGroups) {
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(LoadMultipleSamples(in_.get(), {Wave("a.wav", 60), Wave("b.wav", 60)}), 2);
    const auto z = Zones(in_.get());
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[0]->layer, 0);
    EXPECT_EQ(z[1]->layer, 1);
    EXPECT_NE(z[0]->group, z[1]->group);
    EXPECT_EQ(Groups(in_.get()), 2);
    for (SamplerZone* zz : z) {
        EXPECT_EQ(zz->u8(zone::kKeyLow), 0);
        EXPECT_EQ(zz->u8(zone::kKeyHigh), 127);
    }
    // A later run starts above the layers in use: the older zones keep their ranges.
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(LoadMultipleSamples(in_.get(), {Wave("c.wav", 72)}), 1);
    // The new zone is at the end of the list, and layers 0 and 1 are taken, so it gets layer 2.
    EXPECT_EQ(Zones(in_.get())[2]->layer, 2);
    EXPECT_EQ(z[0]->u8(zone::kKeyHigh), 127);
}

// With drums a zone's low and high key are both its key note. A file without a loop also gets the
// one-shot flag; a looped one does not, so it can sustain.
TEST_F(LoadMultipleTest, DrumsGiveOneKeyZonesAndLoopedFilesStayLooped) {
    mizar::app::AlertTestAnswers({3});
    ASSERT_EQ(LoadMultipleSamples(in_.get(), {Wave("kick.wav", 36), Wave("loop.wav", 38, true)}), 2);
    const auto z = Zones(in_.get());
    EXPECT_EQ(z[0]->u8(zone::kKeyLow), 36);
    EXPECT_EQ(z[0]->u8(zone::kKeyHigh), 36);
    EXPECT_TRUE(z[0]->u8(zone::kFlags) & zone::kOneShot);
    EXPECT_EQ(z[1]->u8(zone::kKeyLow), 38);
    EXPECT_EQ(z[1]->u8(zone::kKeyHigh), 38);
    EXPECT_FALSE(z[1]->u8(zone::kFlags) & zone::kOneShot);
}

// The key note 60 in the files is ignored here: file i gets key 36 + i up to 127.
TEST_F(LoadMultipleTest, ChromaticCountsFromC1AndWrapsAfter127) {
    std::vector<FileSpec> files;
    // The keys 36 to 127 are 92 keys, so 100 files are enough to pass the end: index 91 gets 127
    // and index 92 starts again at 36, not at 0.
    for (int i = 0; i < 100; ++i)
        files.push_back(Wave("c" + std::to_string(i) + ".wav", 60));
    mizar::app::AlertTestAnswers({4});
    ASSERT_EQ(LoadMultipleSamples(in_.get(), files), 100);
    const auto z = Zones(in_.get());
    EXPECT_EQ(z[0]->u8(zone::kKeyNote), 36);
    EXPECT_EQ(z[1]->u8(zone::kKeyNote), 37);
    EXPECT_EQ(z[2]->u8(zone::kKeyNote), 38);
    EXPECT_EQ(z[91]->u8(zone::kKeyNote), 127);
    EXPECT_EQ(z[92]->u8(zone::kKeyNote), 36);
    EXPECT_EQ(z[2]->u8(zone::kKeyLow), 38);
    EXPECT_EQ(z[2]->u8(zone::kKeyHigh), 38);
}

TEST_F(LoadMultipleTest, CancelAddsNothingAndAFileInUseAddsNoZone) {
    const FileSpec a = Wave("a.wav", 48), b = Wave("b.wav", 60);
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(LoadMultipleSamples(in_.get(), {a, b}), 0);
    EXPECT_EQ(Groups(in_.get()), 0);
    EXPECT_TRUE(Zones(in_.get()).empty());
    // One question is asked for the whole set of files, not one for each.
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].buttons,
              (std::vector<std::string>{"Cancel", "Auto map", "Drums", "Chromatic"}));

    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(LoadMultipleSamples(in_.get(), {a}), 1);
    mizar::app::AlertTestAnswers({2});
    // `a` is already in the instrument from the run before, so only `b` is added and counted; the
    // second zone therefore has key note 60.
    EXPECT_EQ(LoadMultipleSamples(in_.get(), {a, b}), 1);
    const auto z = Zones(in_.get());
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[1]->u8(zone::kKeyNote), 60);
}

} // namespace
