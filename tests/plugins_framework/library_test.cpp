/*
 * Checks the plug-in library's identifier table, its constructor registry, option bits and
 * graphics hooks, and then how a DSP code path is detected and chosen. Creation goes from a
 * position in the table to an identifier, from there to a registered constructor, and last to
 * binding the host. The constructors, hooks and chosen path are reached through free functions and
 * outlive a single test, so a test that changes them puts them back before it ends. The library
 * tests do this by registering null or empty hooks, the path tests through their fixture.
 */
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/library.h"
#include "test_plugins.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

using namespace mizar::plugins;
using mizar::plugins::test::RecordingHost;
using mizar::plugins::test::TestPlugin;

TEST(PluginLibrary, ListsTheSixtyFourIdentifiersInHostOrder) {
    EXPECT_EQ(PluginLibraryCount(), 64);
    EXPECT_EQ(PluginLibraryIdAt(0), 173);
    EXPECT_EQ(PluginLibraryIdAt(3), 139);
    EXPECT_EQ(PluginLibraryIdAt(62), 230);
    EXPECT_EQ(PluginLibraryIdAt(63), 158);
    // The table has one entry more than the count, and it holds 0, the same answer that positions
    // out of range get.
    EXPECT_EQ(PluginIdTable[64], 0);
    EXPECT_EQ(PluginLibraryIdAt(64), 0);
    EXPECT_EQ(PluginLibraryIdAt(-1), 0);
    EXPECT_EQ(PluginLibraryVersion(), 88);
    // Every listed identifier has a class row, and no identifier is listed twice.
    for (int i = 0; i < 64; ++i) {
        const BuiltinPluginClass* c = BuiltinPluginClassOf(PluginIdTable[i]);
        ASSERT_NE(c, nullptr) << PluginIdTable[i];
        // Comparing with the earlier entries alone is enough to cover each pair once.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(PluginIdTable[i], PluginIdTable[j]);
    }
}

TEST(PluginLibrary, ClassRowsCarryTheIdentity) {
    struct Row {
        int32_t id;
        const char* long_name;
        const char* short_name;
        uint32_t flags;
        const char* category;
    };
    const Row rows[] = {
        {139, "Parametric EQ", "ParEQ", 0x17, "EQ"},
        {158, "PochKobold", "PochKobold", 0x100, nullptr},
        {176, "Garnet Compressor", "Garnet Compress", 0x80, "Dynamic"}, // short names keep 15 characters
        {220, "ZORV 14 PolySynth", "ZORV PS", 0x201A0, nullptr},
        {234, "KVQ36 2", "KVQ36 2", 0x120, nullptr},
    };
    // A new plug-in for each row, so that no name or category can be left over from the row
    // before.
    for (const Row& r : rows) {
        TestPlugin p;
        ASSERT_TRUE(PluginSetIdentityFromClass(p, r.id));
        EXPECT_STREQ(PluginGetLongName(p), r.long_name);
        EXPECT_STREQ(PluginGetShortName(p), r.short_name) << r.id;
        EXPECT_EQ(p.identity_flags, r.flags);
        if (r.category)
            EXPECT_STREQ(PluginGetCategory(p), r.category);
        else
            EXPECT_EQ(PluginGetCategory(p), nullptr);
    }
    // An identifier without a class row; the registry test below relies on it being refused.
    EXPECT_EQ(BuiltinPluginClassOf(149), nullptr);
}

namespace {
// The object goes to the caller, who has to delete it; the tests hold it in a unique_ptr.
BuiltinPlugin* MakeRotor() {
    auto* p = new TestPlugin();
    PluginSetIdentityFromClass(*p, 230);
    return p;
}
// Stands in for a constructor that runs out of memory, which the factory has to catch.
BuiltinPlugin* Throws() {
    throw std::bad_alloc();
}
} // namespace

TEST(PluginLibrary, FactoryCreatesOnlyRegisteredListedIdentifiers) {
    // No front-end has registered yet: every row creates nothing.
    EXPECT_EQ(CreateBuiltinPlugin(230), nullptr);
    EXPECT_FALSE(RegisterBuiltinPluginConstructor(149, MakeRotor));
    EXPECT_FALSE(RegisterBuiltinPluginConstructor(234, MakeRotor)); // the sampler makes its own
    EXPECT_FALSE(RegisterBuiltinPluginConstructor(231, MakeRotor));
    ASSERT_TRUE(RegisterBuiltinPluginConstructor(230, MakeRotor));
    // Refused registrations must not leave a constructor behind, so 149 and 231 still create
    // nothing. The last two numbers check identifiers far outside the table.
    for (int32_t id : {149, 231, 138, -1, 100000})
        EXPECT_EQ(CreateBuiltinPlugin(id), nullptr) << id;
    std::unique_ptr<BuiltinPlugin> rotor(CreateBuiltinPlugin(230));
    ASSERT_NE(rotor, nullptr);
    EXPECT_STREQ(PluginGetLongName(*rotor), "Rotor Cabinet");

    ASSERT_TRUE(RegisterBuiltinPluginConstructor(229, Throws));
    EXPECT_EQ(CreateBuiltinPlugin(229), nullptr); // a failed allocation answers null
    // Registering null takes a constructor out again. The next test needs this, since it expects
    // 230 to create nothing at first.
    RegisterBuiltinPluginConstructor(229, nullptr);
    RegisterBuiltinPluginConstructor(230, nullptr);
}

TEST(PluginLibrary, BoundCreationNeverBindsAMissingPlugin) {
    std::unique_ptr<PluginLibrary> lib(CreatePluginLibrary());
    RecordingHost host;
    // Index 62 is 230, which has no constructor now: nothing is made and nothing bound.
    EXPECT_EQ(PluginLibraryCreateBound(lib.get(), 62, &host), nullptr);
    // Position 64 is the closing 0 of the table, so no plug-in is made for it.
    EXPECT_EQ(PluginLibraryCreateBound(lib.get(), 64, &host), nullptr);
    EXPECT_EQ(PluginLibraryCreateBound(nullptr, 0, &host), nullptr);
    RegisterBuiltinPluginConstructor(230, MakeRotor);
    // Declared after the host and the library, so the plug-in is destroyed while both still exist.
    std::unique_ptr<BuiltinPlugin> p(PluginLibraryCreateBound(lib.get(), 62, &host));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->host, &host);
    RegisterBuiltinPluginConstructor(230, nullptr);
}

TEST(PluginLibrary, OptionsAreBitsOneToThree) {
    PluginLibrary* lib = CreatePluginLibrary();
    ASSERT_NE(lib, nullptr);
    lib->OptionSet(1); // what the engine start does
    EXPECT_EQ(PluginOptionTest(1), 1);
    // 0 and 4 lie just outside the valid range on either side; setting them is ignored, and
    // testing them answers 0.
    lib->OptionSet(0);
    lib->OptionSet(4);
    EXPECT_EQ(PluginOptionTest(0), 0);
    EXPECT_EQ(PluginOptionTest(4), 0);
    lib->OptionSet(3);
    EXPECT_EQ(PluginOptionTest(3), 1);
    lib->OptionClear(3);
    EXPECT_EQ(PluginOptionTest(3), 0);
    // Clearing option 3 left option 1 alone, so the options are independent of each other.
    EXPECT_EQ(PluginOptionTest(1), 1);
    DestroyPluginObject(lib);
}

namespace {
// The hooks are plain functions without a context argument, so the fake keeps its state in static
// members. The flag and the counts carry over from the first library to the second, which is why
// the later checks expect totals.
struct FakeGraphics {
    static inline bool running = false, fail = false;
    static inline int ticks = 0, starts = 0, stops = 0;
    static bool Running() { return running; }
    static bool Start(const char*) {
        ++starts;
        running = !fail;
        return !fail;
    }
    static void Stop() {
        ++stops;
        running = false;
    }
    static void Tick() { ++ticks; }
};
} // namespace

TEST(PluginLibrary, GraphicsEngineStartsWithTheLibraryAndTicksOnlyWhenReady) {
    PluginLibrarySetGraphicsHooks(
        {FakeGraphics::Running, FakeGraphics::Start, FakeGraphics::Stop, FakeGraphics::Tick});
    PluginLibrary* lib = CreatePluginLibrary();
    EXPECT_EQ(lib->GraphicsReady(), 1);
    PluginLibraryTickGraphics(lib);
    // A null library is ignored: the count below is still 1, from the call before.
    PluginLibraryTickGraphics(nullptr);
    EXPECT_EQ(FakeGraphics::ticks, 1);
    PluginLibraryTick(0); // the GUI pass's flag clear: no heartbeat
    EXPECT_EQ(FakeGraphics::ticks, 1);
    PluginLibraryTick(1);
    EXPECT_EQ(FakeGraphics::ticks, 2);
    DestroyPluginObject(lib);
    // Stopping also clears the running flag, so the second library finds the engine stopped and
    // has to start it itself.
    EXPECT_EQ(FakeGraphics::stops, 1);

    // A failed start leaves the library usable, without heartbeat.
    FakeGraphics::fail = true;
    lib = CreatePluginLibrary();
    EXPECT_EQ(PluginLibraryGraphicsReady(), 0);
    PluginLibraryTickGraphics(lib);
    PluginLibraryTick(1);
    EXPECT_EQ(FakeGraphics::ticks, 2);
    DestroyPluginObject(lib);
    EXPECT_EQ(FakeGraphics::stops, 1); // not started by the library, not stopped by it
    // Empty hooks detach the fake, so libraries created later no longer call it.
    PluginLibrarySetGraphicsHooks({});
}

// ---- DSP code paths ----

class DspPathTest : public ::testing::Test {
protected:
    // The forced or redetected path is shared by the whole process; without this, later tests
    // would run on a made-up processor.
    void TearDown() override { DspPathRestoreForTesting(); }
    // Bits 25 and 26 are where CPUID reports SSE and SSE2 in its first feature word. The last
    // field is the second feature word, left at 0 here.
    static CpuIdentity Cpu(int vendor, bool sse, bool sse2) {
        return {vendor, (sse ? 1u << 25 : 0u) | (sse2 ? 1u << 26 : 0u), 0};
    }
};

TEST_F(DspPathTest, DetectionFollowsVendorAndFeatures) {
    struct Case {
        CpuIdentity cpu;
        int32_t path;
    };
    // Features alone do not give a vector path: an unknown vendor with both SSE bits still gets
    // the generic one, and so does an AMD processor without them.
    const Case cases[] = {
        {Cpu(kCpuVendorIntel, true, true), kDspPathPentium4},
        {Cpu(kCpuVendorIntel, true, false), kDspPathPentium3},
        {Cpu(kCpuVendorAmd, true, true), kDspPathAthlonXP},
        {Cpu(kCpuVendorAmd, false, false), kDspPathGeneric},
        {Cpu(kCpuVendorUnknown, true, true), kDspPathGeneric},
    };
    for (const Case& c : cases) {
        DspPathRedetectForTesting(c.cpu);
        EXPECT_EQ(DspPathCurrent(), c.path);
        EXPECT_EQ(DspPathLaneCount(), c.path == kDspPathGeneric ? 1 : 4);
    }
    // Feature numbers run on through both words: bit 0 of the second word is feature 32, and bit
    // 31 is feature 63. Feature 25 is in the first word, which is 0 here, and 64 is past the end.
    DspPathRedetectForTesting({kCpuVendorIntel, 0, 0x80000001u});
    EXPECT_EQ(CpuHasFeatureBit(32), 1);
    EXPECT_EQ(CpuHasFeatureBit(63), 1);
    EXPECT_EQ(CpuHasFeatureBit(25), 0);
    EXPECT_EQ(CpuHasFeatureBit(64), 0);
}

TEST_F(DspPathTest, ChoicesOfAPentium4Machine) {
    DspPathRedetectForTesting(Cpu(kCpuVendorIntel, true, true));
    // The argument 0 gives the short list and 1 the longer one, so the positions passed to
    // DspPathSelect mean different paths after a change.
    DspPathSetRestricted(0);
    ASSERT_EQ(DspPathCountAvailable(), 2);
    EXPECT_STREQ(DspPathNameAt(0), "Intel Pentium4");
    EXPECT_STREQ(DspPathNameAt(1), "generic");
    EXPECT_EQ(DspPathNameAt(2), nullptr);
    // The argument is a position in the list, not a path number: position 1 is the generic path
    // here.
    DspPathSelect(1);
    EXPECT_EQ(DspPathCurrent(), kDspPathGeneric);
    EXPECT_EQ(DspPathLaneCountInForce(), 1);
    EXPECT_FALSE(DspPathUsesVectorForm());
    DspPathSelect(-1); // a negative choice changes nothing
    EXPECT_EQ(DspPathCurrent(), kDspPathGeneric);
    DspPathSelect(0);
    EXPECT_EQ(DspPathCurrent(), kDspPathPentium4);
    EXPECT_TRUE(DspPathUsesVectorForm());
    // The extended table adds path 0 and "debug mode" for this machine.
    DspPathSetRestricted(1);
    EXPECT_EQ(DspPathCountAvailable(), 4);
    EXPECT_STREQ(DspPathNameAt(0), "Intel Pentium III");
    EXPECT_STREQ(DspPathNameAt(3), "debug mode");
}

TEST_F(DspPathTest, AChoicePastTheRowOfAGenericMachineKeepsGeneric) {
    DspPathRedetectForTesting(Cpu(kCpuVendorUnknown, false, false));
    DspPathSetRestricted(0);
    EXPECT_EQ(DspPathCountAvailable(), 1);
    EXPECT_STREQ(DspPathNameAt(0), "generic");
    // A position past the end of the list answers path 0, which is a real path and not an error
    // value, so the selection has to check it again against what the machine allows.
    EXPECT_EQ(DspPathAtChoice(3), 0);
    DspPathSelect(3); // selects path 0, which this row does not allow
    EXPECT_EQ(DspPathCurrent(), kDspPathGeneric);
}

TEST_F(DspPathTest, TheRealProcessorRunsTheVectorPath) {
    // x86-64 always has SSE2, so Intel and AMD machines get a four-lane path.
    const int32_t vendor = CpuVendorCode();
    EXPECT_EQ(CpuHasFeatureBit(kCpuFeatureSse2), 1);
    if (vendor == kCpuVendorIntel) {
        EXPECT_EQ(DspPathCurrent(), kDspPathPentium4);
    } else if (vendor == kCpuVendorAmd) {
        EXPECT_EQ(DspPathCurrent(), kDspPathAthlonXP);
    }
}
