/*
 * Builds SampleCell instruments and banks in memory, converts them and checks the resulting
 * instrument, the .kvq files on disk and the alerts. A test writes its bytes through the fixture,
 * which runs SampleCellBankConvert on a fresh instrument, and then reads that instrument's object
 * lists. in_ holds just the latest conversion, so checks on it have to come before the next
 * Convert. A bank carries the names of its instruments and not their content, so those files must
 * be written before the bank is converted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "../sampler/sampler_test_support.h"
#include "samplecell_writer.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"

using namespace mizar::sampler;
using mizar::app::FileSpec;
namespace fs = std::filesystem;

namespace {

using W = sc::Writer;

class SampleCellTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        // The third file has an S where the path test's instrument asks for '#', so it can be
        // found by substitution alone.
        for (const char* name : {"Low.wav", "High.wav", "Piano CS3.wav"})
            ASSERT_TRUE(Sox(Spec("audio", name), 1000, 44100, 16, 1, "wav"));
    }
    void TearDown() override {
        // Destroys the instrument while the base fixture is still set up; as a member it would
        // otherwise outlive SamplerTest::TearDown.
        in_.reset();
        SamplerTest::TearDown();
    }
    // Passes on the converter's result: in these tests the number of instruments written, 0 for a
    // file it does not recognise and -1 when a bank's one instrument file is not found. The
    // previous instrument is destroyed, so pointers taken from Objects before the call dangle
    // after it.
    int32_t Convert(const FileSpec& spec, const sc::Bytes& bytes) {
        Write(spec, bytes);
        in_.reset(SamplerInstrumentConstruct(true));
        return SampleCellBankConvert(in_.get(), spec);
    }
    // The result keeps list order, which the tests index. The cast is unchecked, so T has to be
    // the class that belongs to the kind, and the objects stay owned by in_.
    template <typename T> std::vector<T*> Objects(int kind) const {
        std::vector<T*> out;
        for (SamplerObject* o = in_->heads[kind]; o; o = o->next)
            out.push_back(static_cast<T*>(o));
        return out;
    }
    // An instrument of two audio files: keys up to 40 in two velocity layers, the rest in one.
    static sc::Bytes TwoFiles(const W& w, std::vector<sc::Bytes> extra = {}, int fine = 100) {
        // A layer gives its record, its lowest velocity in eighths, reverse and the root key. The
        // first one starts at 2 * 8 = 16 and ends just below the next, at 10 * 8 = 80, which makes
        // 16..79 and 80..127.
        std::vector<sc::Bytes> chunks = {
            w.Chunk("junk", {1, 2, 3}), // odd: no pad byte follows
            w.Filp({{"Low", "Low.wav", "WAVE"}, {"High", "High.wav", "WAVE"}}),
            w.KeyS({{0, 0, "Low.wav", fine}, {1, 1000, "High.wav"}}),
            w.KeyP({{40, 0, {{0, 2, 0, 48}, {1, 10, 0, 50}}}, {127, 0, {{1, 0, 0, 72}}}}),
            w.EnvP(10, 20, 99, 30)};
        // The extras go behind the odd-sized junk chunk, so a reader that assumed padding would
        // miss them.
        chunks.insert(chunks.begin() + 1, extra.begin(), extra.end());
        return w.File("SCin", chunks);
    }
    std::unique_ptr<SamplerInstrument> in_;
};

TEST_F(SampleCellTest, FormAndRiffGiveOneInstrumentOfKeyRangesAndLayers) {
    W::General g;
    g.fine = 0;
    // Indexed by big: kvq[0] is the RIFF result, kvq[1] the FORM one. FORM runs first, which
    // leaves in_ with the RIFF conversion for the checks after the loop.
    sc::Bytes kvq[2];
    for (bool big : {true, false}) {
        const W w{big};
        const FileSpec spec = Spec(big ? "form" : "riff", "Piano.ins");
        ASSERT_EQ(Convert(spec, TwoFiles(w, {w.GenP(g)})), 1) << big;
        kvq[big] = Read({0, spec.folder, "Piano.kvq"});
        EXPECT_EQ(in_->spec.path(), spec.folder + "Piano.kvq");
    }
    EXPECT_FALSE(kvq[0].empty());
    EXPECT_EQ(kvq[0], kvq[1]) << "the same instrument from either byte order";

    const auto zones = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(zones.size(), 3u);
    // Zones follow the ranges and, within a range, the layers. The stored fine tune 100 is 37
    // above the centre 63, and 37 * 50 / 63 = 29.4 becomes 29. The second range starts one key
    // past the first, and its single layer gets velocities 1..127 without the flag.
    const struct {
        int key_low, key_high, vel_low, vel_high;
        bool flagged;
        int fine, key;
        const char* sample;
    } want[] = {{0, 40, 16, 79, true, 29, 48, "Low.wav"},
                {0, 40, 80, 127, true, 0, 50, "High.wav"},
                {41, 127, 1, 127, false, 0, 72, "High.wav"}};
    for (size_t i = 0; i < 3; ++i) {
        const SamplerZone* z = zones[i];
        EXPECT_EQ(z->u8(zone::kKeyLow), want[i].key_low) << i;
        EXPECT_EQ(z->u8(zone::kKeyHigh), want[i].key_high) << i;
        EXPECT_EQ(z->u8(zone::kVelLow), want[i].vel_low) << i;
        EXPECT_EQ(z->u8(zone::kVelHigh), want[i].vel_high) << i;
        EXPECT_EQ(bool(z->u8(zone::kFlags) & zone::kVelocityRange), want[i].flagged) << i;
        EXPECT_EQ(z->s8(zone::kFineTune), want[i].fine) << i;
        EXPECT_EQ(z->u8(zone::kKeyNote), want[i].key) << i;
        ASSERT_NE(z->sample, nullptr);
        EXPECT_EQ(z->sample->name(), want[i].sample);
        EXPECT_EQ(z->sample->folder(), dir_.string() + "/audio/");
    }
    const auto groups = Objects<SamplerGroup>(kKindGroup);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->s32(12), 18 * 4) << "attack 10 from the table, times 4 ms";
    EXPECT_EQ(groups[0]->s32(16), 52) << "decay 20 from the table, times 2.5 ms";
    EXPECT_EQ(groups[0]->u8(34), 100) << "sustain 99";
}

TEST_F(SampleCellTest, WithoutGeneralSettingsAndWithAKeyRange) {
    const W w{true};
    ASSERT_EQ(Convert(Spec("inst", "Plain.ins"), TwoFiles(w)), 1);
    auto groups = Objects<SamplerGroup>(kKindGroup);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->s8(group::kVolume), 0) << "volume 99 is 0 dB";
    EXPECT_EQ(groups[0]->s8(group::kPan), 0);
    auto zones = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones.front()->u8(zone::kKeyLow), 0);
    EXPECT_EQ(zones.back()->u8(zone::kKeyHigh), 127);

    // An instrument range of 48..72: the zones below go, the others are cut to it.
    W::General g;
    g.key_low = 48;
    g.key_high = 72;
    ASSERT_EQ(Convert(Spec("inst", "Range.ins"), TwoFiles(w, {w.GenP(g)})), 1);
    zones = Objects<SamplerZone>(kKindZone);
    // Both layers of 0..40 end below 48 and vanish; 41..127 becomes 48..72.
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0]->u8(zone::kKeyLow), 48);
    EXPECT_EQ(zones[0]->u8(zone::kKeyHigh), 72);
}

TEST_F(SampleCellTest, ABankOnTwoChannelsAndTheGroupTunings) {
    const W w{true};
    const auto instrument = [&](const std::string& name, int fine, int record_fine) {
        // The general fine tune is halved for the group, so 20 gives 10. record_fine reaches the
        // Low.wav record alone; High.wav keeps 63, which is no tuning.
        W::General g;
        g.fine = fine;
        Write(Spec("bank", name), TwoFiles(w, {w.GenP(g)}, record_fine));
    };
    instrument("A.ins", 20, 63);  // group fine 10
    instrument("B.ins", 40, 126); // group fine 20; the zone's own +50 becomes 70: -30 and a semitone
    instrument("C.ins", 0, 63);
    // Slots belong to the FILP entries by position. A and B share channel 1 and become two groups
    // of one instrument, while C on channel 2 becomes an instrument of its own.
    std::vector<W::Slot> slots(3);
    slots[2].channel = 2;
    const auto bank =
        w.File("MixD", {w.Filp({{"A", "A.ins", "SCin"}, {"B", "B.ins", "SCin"}, {"C", "C.ins", "SC__"}}),
                        w.InsP(slots)});
    const FileSpec spec = Spec("bank", "Set.bnk");
    ASSERT_EQ(Convert(spec, bank), 2) << "two instruments written";
    EXPECT_TRUE(fs::exists(spec.folder + "Set.bk/Set.kvq")) << "two groups: named after the bank";
    EXPECT_TRUE(fs::exists(spec.folder + "Set.bk/C (2).kvq"))
        << "one group: named after it, with its channel";
    // in_ ends up with the channel 1 instrument: three zones from A, then three from B.
    const auto groups = Objects<SamplerGroup>(kKindGroup);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->s8(group::kFineTune), 0) << "differing fine tunes move into the zones";
    const auto zones = Objects<SamplerZone>(kKindZone);
    ASSERT_EQ(zones.size(), 6u);
    // A's High.wav layer: 0 of its own plus the group's 10.
    EXPECT_EQ(zones[1]->s8(zone::kFineTune), 10);
    // B's Low.wav layer: 50 + 20 = 70 is stored as 70 - 100 = -30 with one semitone up, the same
    // pitch.
    EXPECT_EQ(zones[3]->s8(zone::kFineTune), -30);
    EXPECT_EQ(zones[3]->s8(zone::kCoarseTune), 1);

    // Equal fine tunes stay the groups' (and the sampler's "Fine Tune").
    instrument("B.ins", 20, 63);
    // B.ins now has A's tuning, so both groups get 10 and nothing moves into the zones. Both slots
    // default to channel 1, hence one instrument.
    ASSERT_EQ(
        Convert(Spec("bank", "Same.bnk"),
                w.File("MixD", {w.Filp({{"A", "A.ins", "SCin"}, {"B", "B.ins", "SCin"}}), w.InsP({{}, {}})})),
        1);
    for (SamplerGroup* g : Objects<SamplerGroup>(kKindGroup))
        EXPECT_EQ(g->s8(group::kFineTune), 10);
    EXPECT_EQ(Objects<SamplerZone>(kKindZone)[0]->s8(zone::kFineTune), 0);
}

TEST_F(SampleCellTest, AudioFilesByPathByNameAndMissing) {
    const W w{false};
    const auto inst = w.File("SCin", {w.Fpth({"C:\\Samples\\Piano C#3.wav", "D:\\Gone\\Nothing.wav"}),
                                      w.KeyS({{0, 0, "Piano C#3.wav"}, {1, 0, "Nothing.wav"}}),
                                      w.KeyP({{60, 0, {{0, 0}}}, {127, 0, {{1, 0}}}})});
    mizar::app::AlertTestReset();
    ASSERT_EQ(Convert(Spec("fpth", "Paths.ins"), inst), 1);
    const auto samples = Objects<SamplerSample>(kKindSample);
    // The missing file still gets a sample object and the conversion still counts; the alert
    // reports the loss.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0]->name(), "Piano CS3.wav") << "'#' searched as 'S'";
    // The audio directory, not the folder in the stored path, so the file has to be found by its
    // name.
    EXPECT_EQ(samples[0]->folder(), dir_.string() + "/audio/");
    const auto& log = mizar::app::AlertTestLog();
    // The size checks are ASSERTs because the lines after them index the log.
    ASSERT_FALSE(log.empty());
    ASSERT_GE(log.back().lines.size(), 2u);
    EXPECT_EQ(log.back().lines[0], "1 of 2 audiofiles are not found.");
    EXPECT_EQ(log.back().lines[1], "(\"Nothing.wav\",...)");

    // A bank whose instrument file is nowhere: its alert, and the bank goes on.
    const auto bank = w.File("MixD", {w.Filp({{"X", "Lost.ins", "SCin"}}), w.InsP({{}})});
    mizar::app::AlertTestReset();
    EXPECT_EQ(Convert(Spec("fpth", "Lost.bnk"), bank), -1);
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.back(), "can not be found!");
}

// The older bank layout: no container, a header of 146 bytes and records of 112, big-endian.
TEST_F(SampleCellTest, AnOldBankConvertsItsInstruments) {
    Write(Spec("old", "Solo.ins"), TwoFiles(W{true}, {W{true}.GenP({})}));
    // Numbers take two bytes, high byte first, so a small value goes into the second: 121 of the
    // pair 120 and 121.
    sc::Bytes bank(146 + 112, 0);
    bank[121] = 1; // version
    bank[123] = 1; // one instrument
    // Points into the bank's storage, so bank must not be resized while r is in use. Names are a
    // length byte followed by the text: 8 and Solo.ins, 4 and Solo.
    uint8_t* r = bank.data() + 146;
    r[0] = 8;
    std::memcpy(r + 1, "Solo.ins", 8);
    r[32] = 4;
    std::memcpy(r + 33, "Solo", 4);
    std::memcpy(r + 66, "SCin", 4);
    r[77] = 3;   // channel 3
    r[81] = 127; // high key
    r[91] = 99;  // volume
    ASSERT_EQ(Convert(Spec("old", "Old.bnk"), bank), 1);
    EXPECT_TRUE(fs::exists(dir_ / "old" / "Old.kvq")) << "one instrument: beside the bank, named like it";
    EXPECT_EQ(Objects<SamplerZone>(kKindZone).size(), 3u);
    // A record whose type is none of the instrument forms: not an old bank, nothing converted.
    std::memcpy(r + 66, "WAVE", 4);
    EXPECT_EQ(Convert(Spec("old", "Not.bnk"), bank), 0);
}

TEST_F(SampleCellTest, SmallRoutinesAndDamagedFiles) {
    // An extension that matches, whatever its case, is removed with result 0; a different one is
    // replaced and a lacking one added, with result 1. Results stay within 31 characters: the
    // 32-character name is cut to 27 to make room for ".ins".
    const struct {
        const char* name;
        const char* extension;
        const char* want;
        int result;
    } toggles[] = {{"Piano.ins", ".INS", "Piano", 0},
                   {"Piano.aif", ".wav", "Piano.wav", 1},
                   {"Piano", ".wav", "Piano.wav", 1},
                   {"A name of thirty-two characters!", ".ins", "A name of thirty-two charac.ins", 1}};
    for (const auto& t : toggles) {
        std::string n = t.name;
        EXPECT_EQ(FileNameToggleExtension(n, t.extension), t.result) << t.name;
        EXPECT_EQ(n, t.want);
    }
    // '#' becomes 'S' and '-' becomes '_'. The channel passed below counts from 0, so 15 is shown
    // as 16.
    std::string s = "C#-3";
    EXPECT_TRUE(SampleNameSubstitute(s));
    EXPECT_EQ(s, "CS_3");
    EXPECT_EQ(ChannelNameSuffix(15), " (16)");

    // Cut anywhere, an instrument converts what it can or nothing, and never crashes.
    const auto good = TwoFiles(W{true}, {W{true}.GenP({})});
    // 12 bytes are the container header and form type without a chunk; 20 add the junk chunk's id
    // and size without its data. The last cut falls inside EnvP, after the key chunks.
    for (size_t cut : {size_t(12), size_t(20), good.size() / 2, good.size() - 3}) {
        const int32_t r = Convert(Spec("cut", "Cut.ins"), sc::Bytes(good.begin(), good.begin() + long(cut)));
        EXPECT_TRUE(r == 1 || r == -1 || r == 0) << cut;
    }
    // Counts far past the chunk.
    sc::Bytes wild = good;
    const std::string keyp = "KeyP";
    const auto at = std::search(wild.begin(), wild.end(), keyp.begin(), keyp.end()) - wild.begin();
    // Skips the chunk's id and size to reach the high byte of the big-endian range count: 2
    // becomes 0x7f02, 32514 ranges where two are stored.
    wild[size_t(at + 8)] = 0x7f;
    EXPECT_EQ(Convert(Spec("cut", "Wild.ins"), wild), 1);
    EXPECT_LE(Objects<SamplerZone>(kKindZone).size(), 3u);
}

} // namespace
