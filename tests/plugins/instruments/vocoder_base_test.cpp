// The ZORV 14 family base with test members holding subsets of the family's numbers: the factory
// defaults, the 600-byte chunk against records a python3 script builds from the layout table (in
// both byte orders), the upgrade of the cutoff, short records and damaged ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/vocoder_plugin_base.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

// A member holding the given family numbers, in that order in its own list; each a linear
// parameter 0 .. 10000 in whole steps, the cutoff (99) 0 .. 100 in steps of 0.001.
class ZorvMember : public VocoderPluginBase {
public:
    ZorvMember(int32_t id, std::vector<int32_t> numbers)
        : VocoderPluginBase(id, 469, 279, 55), numbers_(numbers) {
        // Slot 0 stays null, so real parameters start at index 1 and ParameterCount() is one more
        // than their number: the 48 numbers of a later test give 49.
        parameters.emplace_back(nullptr);
        // A virtual call inside a constructor runs this class's own override. It may read
        // numbers_, because the initialiser list has filled it before the body starts.
        BuildParametersAndKernel();
    }
    void Process(int) override {}
    int BuildParametersAndKernel() override {
        for (int32_t n : numbers_) {
            auto* p = n == 99 ? new LinearParameter("Cutoff", "Cut", "", 0, 100, 100000, this, false, "%f", 3)
                              : new LinearParameter("P", "P", "", 0, 10000, 10000, this, false, "%f", 0);
            // One object is entered twice: in the parameter list by position and in the family
            // table by its number n. Family() and SetFamily() go through the table, while the
            // framework's numbering follows the list.
            AddParameter(p);
            VocoderHoldParameter(n, p);
        }
        PluginNumberParameters(*this);
        // Comes after the loop because the defaults belong to family numbers, and only the table
        // ties those to parameters.
        VocoderApplyFactoryDefaults();
        return 0;
    }
    // Gets a parameter's own number, not its family number, so it searches the table for the entry
    // that carries it and records the family number instead. The tests can then state their
    // expectations in family numbers, in the order of the announcements.
    void NoteParameterChange(int32_t number) override {
        for (int32_t n = 1; n < kVocoderFamilyNumbers; ++n)
            if (table.entries[n] && table.entries[n]->Number() == number) announced.push_back(n);
    }
    // There is no null check here or in SetFamily(): n must be one of the numbers given to the
    // constructor.
    float Family(int32_t n) const { return table.entries[n]->GetValue(); }
    void SetFamily(int32_t n, float v) { table.entries[n]->SetValue(v, kSourceSilent); }
    // A snapshot of the whole table. Both parameter ranges start at 0, so -1 can only mean a
    // number this member does not hold.
    std::vector<float> All() const {
        std::vector<float> v;
        for (auto* p : table.entries)
            v.push_back(p ? p->GetValue() : -1.0f);
        return v;
    }
    // Grows with each announcement and is never emptied by the class; a test clears it before the
    // step it wants to watch.
    std::vector<int32_t> announced;

private:
    std::vector<int32_t> numbers_;
};

const std::vector<int32_t> kMemberA = {3, 5, 60, 67, 82, 92, 99, 101, 107, 115, 116};

std::string ZorvPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The record the script builds; `args` are its options and n=value items.
std::vector<uint8_t> ScriptRecord(const std::vector<std::string>& args) {
    // The directory has to outlive the read below, as the record is a file inside it.
    mizar::test::TempDir dir;
    const std::string out = dir.file("record.bin");
    std::vector<std::string> cmd = {ZorvPython(), mizar::test::Cat({ZORV_FIXTURES, "/zorv_chunk.py"}), out};
    cmd.insert(cmd.end(), args.begin(), args.end());
    const auto r = mizar::test::RunChild(cmd);
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. If the script
    // wrote no file the result is an empty vector, which the callers then see as a wrong size or a
    // refused chunk.
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string Item(int32_t n, float v) {
    char b[48];
    // Nine significant digits bring a float back exactly, which the byte comparison with the
    // script's record depends on.
    std::snprintf(b, sizeof b, "%d=%.9g", n, double(v));
    return b;
}

} // namespace

TEST(VocoderBase, FactoryDefaultsBecomeTheParametersOwnAndNoListIsKept) {
    ZorvMember m(kVocoderFilterbankId, kMemberA);
    EXPECT_EQ(m.factory_defaults, nullptr);
    const std::pair<int32_t, float> expected[] = {{3, 10},    {5, 8000}, {67, 200},
                                                  {101, 800}, {82, 440}, {60, 100}};
    for (auto [n, v] : expected)
        EXPECT_EQ(m.Family(n), v) << n;
    // None of the expected values is 1, so what is read after the reset must come from the
    // defaults stored in the parameters.
    for (auto [n, v] : expected)
        m.SetFamily(n, 1);
    m.ResetParameters(0);
    for (auto [n, v] : expected)
        EXPECT_EQ(m.Family(n), v) << n;
    // With a null buffer the call only reports the size.
    EXPECT_EQ(m.GetSettingsChunk(nullptr), 600u);
}

TEST(VocoderBase, AWrittenChunkIsTheScriptsRecordAndASwappedOneReadsTheSame) {
    ZorvMember m(kVocoderSynthId, kMemberA);
    const std::pair<int32_t, float> set[] = {{3, 14},      {5, 6000}, {60, 33}, {92, 2},
                                             {99, 0.625f}, {115, 7},  {116, 3}};
    for (auto [n, v] : set)
        m.SetFamily(n, v);
    // The 0xEE filling makes a byte that GetSettingsChunk() leaves unwritten show up in the
    // comparison of all 600 bytes.
    std::vector<uint8_t> ours(600, 0xEE);
    ASSERT_EQ(m.GetSettingsChunk(ours.data()), 600u);
    std::vector<std::string> items = {"--id", "220"};
    // Every number the member holds goes in, also those not set above, so that their factory
    // values match in the script's record too.
    for (int32_t n : kMemberA)
        items.push_back(Item(n, m.Family(n)));
    const std::vector<uint8_t> fixture = ScriptRecord(items);
    ASSERT_EQ(fixture.size(), 600u);
    EXPECT_EQ(ours, fixture);

    // The same values, big-endian with the swap flag, into a fresh member.
    items.push_back("--swapped");
    const std::vector<uint8_t> swapped = ScriptRecord(items);
    // Starts from the factory values, so equality with m means that the values were read from the
    // swapped record.
    ZorvMember fresh(kVocoderSynthId, kMemberA);
    ASSERT_TRUE(fresh.ApplySettingsChunk(swapped.data(), swapped.size(), 0, 0));
    EXPECT_EQ(fresh.All(), m.All());
    // 'SAMP' reads like 'PPST'; another member's record is refused.
    items.pop_back();
    items.push_back("--tag=SAMP");
    ZorvMember samp(kVocoderSynthId, kMemberA);
    const auto sampRecord = ScriptRecord(items);
    EXPECT_TRUE(samp.ApplySettingsChunk(sampRecord.data(), 600, 0, 0));
    EXPECT_EQ(samp.All(), m.All());
    ZorvMember other(kVocoderTrackOscillatorId, kMemberA);
    EXPECT_FALSE(other.ApplySettingsChunk(ours.data(), 600, 0, 0));
}

TEST(VocoderBase, AnOlderRecordsCutoffInHertzIsUpgraded) {
    struct Case {
        float stored, read;
    };
    // From 20 up the stored value is taken as hertz and becomes log10(stored / 20) / 3: 200 gives
    // log10(10) / 3 = 1/3, 2000 gives 2/3, and 20 itself gives 0. Below 20 it is kept, so 19.5
    // stays 19.5.
    for (const Case c : {Case{200, 1.0f / 3.0f}, Case{2000, 2.0f / 3.0f}, Case{20, 0}, Case{19.5f, 19.5f},
                         Case{0.5f, 0.5f}}) {
        ZorvMember m(kVocoderSynthId, kMemberA);
        const auto record = ScriptRecord({"--id", "220", Item(99, c.stored)});
        ASSERT_TRUE(m.ApplySettingsChunk(record.data(), record.size(), 0, 0));
        // The tolerance is one step of the cutoff parameter.
        EXPECT_NEAR(m.Family(99), c.read, 1e-3f) << c.stored;
    }
}

TEST(VocoderBase, NumbersAShortRecordDoesNotReachGoBackToTheirDefaults) {
    // A record of count 50 read by a member holding number 60.
    ZorvMember a(kVocoderSynthId, kMemberA);
    // 5 and 7 differ from the defaults (100 and 10) and from the record's 12, so each result below
    // shows where it came from.
    a.SetFamily(60, 5);
    a.SetFamily(3, 7);
    auto record = ScriptRecord({"--id", "220", "--count", "50", Item(3, 12)});
    ASSERT_TRUE(a.ApplySettingsChunk(record.data(), record.size(), 0, 0));
    EXPECT_EQ(a.Family(60), 100.0f);
    EXPECT_EQ(a.Family(3), 12.0f);
    // 48 parameters (numbers 1 .. 47 and 120), a record of count 100: 120 lies beyond the member's
    // own count and is reset as well.
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= 47; ++n)
        numbers.push_back(n);
    numbers.push_back(120);
    ZorvMember b(kVocoderSynthId, numbers);
    ASSERT_EQ(b.ParameterCount(), 49);
    b.SetFamily(120, 9);
    record = ScriptRecord({"--id", "220", "--count", "100", Item(10, 30)});
    ASSERT_TRUE(b.ApplySettingsChunk(record.data(), record.size(), 0, 0));
    EXPECT_EQ(b.Family(120), 0.0f);
    EXPECT_EQ(b.Family(10), 30.0f);
}

TEST(VocoderBase, DamagedRecordsAreRefusedAndChangeNothing) {
    // Each entry spoils one field. The sizes lie one to either side of 600, and a count of 145 is
    // one more than the 144 four-byte values that fit after the 24-byte header: (600 - 24) / 4.
    const std::vector<std::vector<std::string>> damaged = {
        {"--size", "599"}, {"--size", "601"}, {"--count", "0"}, {"--count", "145"}, {"--version", "2"},
        {"--byte7", "1"},  {"--maker=XLMR"},  {"--tag=PPSX"},   {"--id", "221"},
    };
    for (const auto& d : damaged) {
        ZorvMember m(kVocoderSynthId, kMemberA);
        m.SetFamily(3, 44);
        const auto before = m.All();
        std::vector<std::string> args = {"--id", "220", Item(3, 12), Item(5, 100)};
        // The damage goes last, so that in the "--id" case 221 follows the good 220 and the later
        // option has to win.
        args.insert(args.end(), d.begin(), d.end());
        // Runs once in each byte order. The flag stays in args after the second pass, which is the
        // last, and m can be used again because a refused record must leave it as it was.
        for (bool swapped : {false, true}) {
            if (swapped) args.push_back("--swapped");
            const auto record = ScriptRecord(args);
            EXPECT_FALSE(m.ApplySettingsChunk(record.data(), record.size(), 0, 0)) << d[0] << " " << swapped;
            EXPECT_EQ(m.All(), before) << d[0];
        }
    }
    // A buffer shorter than the record.
    ZorvMember m(kVocoderSynthId, kMemberA);
    const auto good = ScriptRecord({"--id", "220", Item(3, 12)});
    // Only the length passed in is wrong here; the header is still that of the good record.
    const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    const auto before = m.All();
    EXPECT_FALSE(m.ApplySettingsChunk(cut.data(), cut.size(), 0, 0));
    EXPECT_FALSE(m.ApplySettingsChunk(nullptr, 600, 0, 0));
    EXPECT_EQ(m.All(), before);
    // A value that is not a number is skipped, the rest taken.
    auto nan = good;
    const float q = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan.data() + VocoderChunkValueAt(5), &q, 4);
    EXPECT_TRUE(m.ApplySettingsChunk(nan.data(), nan.size(), 0, 0));
    // 8000 is the factory value, which m still holds because the two refused calls above changed
    // nothing.
    EXPECT_EQ(m.Family(5), 8000.0f);
    EXPECT_EQ(m.Family(3), 12.0f);
}

TEST(VocoderBase, TheFourEarlyParametersComeFirstAndTwoOfThemAreAlwaysAnnounced) {
    ZorvMember m(kVocoderSynthId, kMemberA);
    std::vector<std::string> items = {"--id", "220"};
    for (int32_t n : kMemberA)
        items.push_back(Item(n, m.Family(n)));
    const auto same = ScriptRecord(items);
    m.announced.clear();
    ASSERT_TRUE(m.ApplySettingsChunk(same.data(), 600, 0, 0));
    // No value differs, yet 116 and 115 are announced; the other nine numbers stay silent.
    EXPECT_EQ(m.announced, (std::vector<int32_t>{116, 115}));
    // These numbers are already in the list, so the script has to let the later item win. Number 3
    // is the ordinary parameter among them.
    items.push_back(Item(92, 3));
    items.push_back(Item(107, 1));
    items.push_back(Item(3, 20));
    const auto changed = ScriptRecord(items);
    m.announced.clear();
    ASSERT_TRUE(m.ApplySettingsChunk(changed.data(), 600, 0, 0));
    // Number 3 comes last although it is the lowest: 92, 107, 116 and 115 are applied before the
    // ordinary run through the numbers.
    EXPECT_EQ(m.announced, (std::vector<int32_t>{92, 107, 116, 115, 3}));
}

} // namespace mizar::plugins::instruments
