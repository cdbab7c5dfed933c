/*
 * Drives a plug-in scanner from start to verdict and checks both its lists and the records it
 * leaves in the registry. A test offers filters under the machine hive, then starts a catalog that
 * reads those offers together with the per-user records; the test pass then moves failing plug-ins
 * to the disabled list. The records outlive a catalog, so a test can edit them between steps or
 * start a second catalog on them. Lists are addressed by sorted position, so an index holds only
 * until the next move.
 */
#include "plugscan/scanner_catalog.h"
#include "test_filters.h"
#include "testsupport/checkout_paths.h"

#include "platform/store/registry.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mizar;
using namespace mizar::plugscan;
using platform::Hive;
using platform::Registry;

namespace {

// A filter whose in-process server is not registered: its test fails at once.
const ds::CLSID kGhost = ds::Guid("{D00000FF-0000-4000-8000-0000000000FF}");

class ScannerTest : public ::testing::Test {
protected:
    // Registering makes a class creatable by its CLSID but does not offer it to the scanner. That
    // takes a call of Offer, so each test sees just the plug-ins it names.
    void SetUp() override {
        RegisterHostFilters();
        for (int i = 0; i < dxtest::kCount; ++i) ds::RegisterInprocServer(dxtest::Clsid(i), DXTEST_FILTERS);
    }
    void TearDown() override { dxhost::FreeDxLists(); }
    static void RegisterHostFilters() {
        ds::RegisterInprocServer(ds::CLSID_DsVelmorSrc, DXTEST_MIZ_DS);
        ds::RegisterInprocServer(ds::CLSID_DsVelmorRender, DXTEST_MIZ_DS);
    }
    // Writes the machine-wide entry the scanner lists from. The display name is the key's default
    // value, and the lists are later sorted by it.
    void Offer(const ds::CLSID& clsid, const std::string& name) {
        Registry::SetString(Hive::LocalMachine, "SOFTWARE\\Classes\\Filter\\" + ds::GuidToText(clsid), "", name);
    }
    void Offer(int kind, const std::string& name) { Offer(dxtest::Clsid(kind), name); }
    // Empty when the record or the value is absent, which the tests tell apart from a stored 0: a
    // crashed plug-in has no "Enable" at all, a failed one has "Enable" 0.
    std::optional<uint32_t> Record(const ds::CLSID& clsid, const char* name) {
        return Registry::GetDword(Hive::CurrentUser, dxhost::RecordKey(clsid), name);
    }
    std::optional<uint32_t> Record(int kind, const char* name) { return Record(dxtest::Clsid(kind), name); }
    void SetRecord(int kind, const char* name, uint32_t v) {
        Registry::SetDword(Hive::CurrentUser, dxhost::RecordKey(dxtest::Clsid(kind)), name, v);
    }
    // Keeps the list's order, so comparing the result checks the sorting as well as the
    // membership.
    static std::vector<std::string> Names(const std::vector<DxPluginEntry*>& list) {
        std::vector<std::string> names;
        for (const DxPluginEntry* e : list) names.push_back(ScannerCatalog::Name(e));
        return names;
    }
    // The host library's lists are dropped first, so the new catalog starts from the registry and
    // not from entries an earlier start had loaded.
    std::unique_ptr<ScannerCatalog> Start() {
        dxhost::FreeDxLists();
        return std::make_unique<ScannerCatalog>(FXWARDEN);
    }
    // The scanner's start: lists, test graph, test pass.
    std::unique_ptr<ScannerCatalog> StartAndTest() {
        auto c = Start();
        EXPECT_TRUE(c->BuildTestGraph());
        c->RunTestPass();
        return c;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it covers the
    // registrations and the freeing of the lists.
    test::ScopedHome home_;
};

using NameList = std::vector<std::string>;

TEST_F(ScannerTest, ListsFollowTheRecordsAndLeaveExclusionsOut) {
    Offer(dxtest::kPass, "Delta");
    Offer(dxtest::kMonoToStereo, "alpha");
    Offer(dxtest::kPcmOnly, "Charlie");
    Offer(dxtest::kShort, "Bravo");
    Offer(dxhost::ExclusionClsid(3), "Excluded");
    auto c = Start();
    ASSERT_TRUE(c->com());
    // Seeding wrote the exclusion's record; a hand-written verdict does not let it in.
    Registry::SetDword(Hive::CurrentUser, dxhost::RecordKey(dxhost::ExclusionClsid(3)), "Enable", 1);
    Registry::SetDword(Hive::CurrentUser, dxhost::RecordKey(dxhost::ExclusionClsid(3)), "Modes", 15);
    SetRecord(dxtest::kPcmOnly, "Test", 1);  // died during a test
    SetRecord(dxtest::kShort, "Enable", 0);  // disabled by the user
    SetRecord(dxtest::kShort, "Modes", 9);
    // Start had already built the lists from the older records; the edits above show only after
    // this second build.
    c->BuildLists();
    EXPECT_EQ(Names(c->enabled()), (NameList{"Delta", "alpha"})); // unsigned bytes: upper case first
    EXPECT_EQ(Names(c->disabled()), (NameList{"Bravo", "Charlie"}));
    EXPECT_FALSE(c->TestMark(0));
    // The index counts in the disabled list: 0 is "Bravo", switched off by "Enable" 0, and 1 is
    // "Charlie", whose "Test" was left at 1.
    EXPECT_TRUE(c->TestMark(1));
}

// Five offers without records all start out enabled. One pass then sorts them by outcome: two
// pass, one connects in no layout, one cannot be created and one crashes.
TEST_F(ScannerTest, TestPassMovesFailuresAndSurvivesACrash) {
    Offer(dxtest::kPass, "A Pass");
    Offer(dxtest::kSixChannels, "B Six");
    Offer(kGhost, "C Ghost");
    Offer(dxtest::kCrash, "D Crash");
    Offer(dxtest::kMonoToStereo, "E Widen");
    auto c = StartAndTest();
    EXPECT_EQ(Names(c->enabled()), (NameList{"A Pass", "E Widen"}));
    EXPECT_EQ(Names(c->disabled()), (NameList{"B Six", "C Ghost", "D Crash"}));

    EXPECT_EQ(Record(dxtest::kPass, "Test"), 0u);
    EXPECT_EQ(Record(dxtest::kPass, "Enable"), 1u);
    EXPECT_EQ(Record(dxtest::kPass, "Modes"), uint32_t(dxhost::kModeMonoMono | dxhost::kModeStereoStereo));
    EXPECT_EQ(Record(dxtest::kPass, "Float"), 1u);
    EXPECT_TRUE(Record(dxtest::kPass, "LTime").has_value());
    EXPECT_EQ(Record(dxtest::kMonoToStereo, "Modes"), uint32_t(dxhost::kModeMonoStereo));
    // The entry in memory must carry the same modes as the record, without a rebuild of the lists.
    EXPECT_EQ(c->enabled()[0]->modes, uint32_t(dxhost::kModeMonoMono | dxhost::kModeStereoStereo));

    // Takes float, but no layout connects: the detected float stays.
    EXPECT_EQ(Record(dxtest::kSixChannels, "Test"), 0u);
    EXPECT_EQ(Record(dxtest::kSixChannels, "Float"), 1u);
    EXPECT_EQ(Record(dxtest::kSixChannels, "Enable"), 0u);
    EXPECT_EQ(Record(dxtest::kSixChannels, "Modes"), 0u);
    EXPECT_EQ(Record(kGhost, "Test"), 0u);
    EXPECT_EQ(Record(kGhost, "Enable"), 0u);

    // The crash took only the child down; its record is as the parent left it.
    EXPECT_EQ(Record(dxtest::kCrash, "Test"), 1u);
    // "Enable" is part of a verdict, and a crash yields none. "Test" 1 with no "Enable" is
    // therefore what marks a plug-in that died.
    EXPECT_FALSE(Record(dxtest::kCrash, "Enable").has_value());
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, dxhost::RecordKey(dxtest::Clsid(dxtest::kCrash)), "Name"),
              "D Crash");
    EXPECT_TRUE(c->TestMark(2));

    // The host library neither offers nor tests it.
    dxhost::FreeDxLists();
    std::vector<std::string> tested;
    // The callback stands in for a real test and notes each plug-in it is asked about. All five
    // have records by now, so a call for any of them would be a needless or dangerous repeat.
    dxhost::RefreshDxPluginRecords([&](const ds::CLSID& clsid, uint32_t* modes, uint8_t* f) {
        tested.push_back(ds::GuidToText(clsid));
        *modes = 0;
        *f = 0;
        return false;
    });
    EXPECT_TRUE(tested.empty());
    for (const DxPluginEntry* e : dxhost::UsablePlugins()) EXPECT_NE(e->filter->name, "D Crash");

    // A second start tests nothing again and keeps the lists.
    c.reset();
    // The reset above comes first because an assignment destroys the old catalog only after its
    // right side has run, and Start frees the host lists in there. The log is cleared so that the
    // first pass's "Start Testing" lines cannot satisfy or spoil the search below.
    ds::ClearDebugLog();
    c = StartAndTest();
    EXPECT_EQ(ds::DebugLog().find("Start Testing"), std::string::npos);
    EXPECT_EQ(Names(c->enabled()), (NameList{"A Pass", "E Widen"}));
    EXPECT_EQ(c->enabled()[1]->modes, uint32_t(dxhost::kModeMonoStereo));
}

// The plug-in used here passes whenever it is tested, so its place in the disabled list comes from
// the leftover "Test" 1 alone: the pass must not run it again.
TEST_F(ScannerTest, AScannerKilledDuringATestListsThePluginAsDisabled) {
    Offer(dxtest::kPass, "Pass");
    // What the parent writes before it starts the child.
    Registry::SetString(Hive::CurrentUser, dxhost::RecordKey(dxtest::Clsid(dxtest::kPass)), "Name", "Pass");
    SetRecord(dxtest::kPass, "Test", 1);
    auto c = StartAndTest();
    EXPECT_TRUE(c->enabled().empty());
    EXPECT_EQ(Names(c->disabled()), (NameList{"Pass"}));
}

TEST_F(ScannerTest, DisableWritesTheRecordAndAnswersTheSortedPlace) {
    Offer(dxtest::kPass, "B");
    Offer(dxtest::kMonoToStereo, "D");
    Offer(dxtest::kSixChannels, "C");
    Offer(dxtest::kPcmOnly, "A");
    auto c = Start();
    // The answer 0 is also a valid position in the disabled list, so the size check that follows
    // is what shows that nothing moved.
    EXPECT_EQ(c->Disable(0), 0); // "A" has no record yet: nothing changes
    EXPECT_EQ(c->enabled().size(), 4u);
    EXPECT_EQ(c->Disable(7), -1);
    c->BuildTestGraph();
    c->RunTestPass(); // "C" fails and moves
    ASSERT_EQ(Names(c->enabled()), (NameList{"A", "B", "D"}));
    // The disabled list holds only "C" here, so "D" lands at 1. "A" then goes in front at 0 and
    // pushes "C" and "D" to 1 and 2.
    EXPECT_EQ(c->Disable(2), 1); // "D" after "C"
    EXPECT_EQ(c->Disable(0), 0); // "A" before both
    EXPECT_EQ(Names(c->enabled()), (NameList{"B"}));
    EXPECT_EQ(Names(c->disabled()), (NameList{"A", "C", "D"}));
    EXPECT_EQ(Record(dxtest::kMonoToStereo, "Enable"), 0u);
}

TEST_F(ScannerTest, EnableRetestsEvenAnUnchangedFile) {
    Offer(dxtest::kPass, "Pass");
    Offer(dxtest::kSixChannels, "Six");
    Offer(dxtest::kCrash, "Crash");
    Offer(kGhost, "Ghost");
    auto c = StartAndTest();
    ASSERT_EQ(Names(c->disabled()), (NameList{"Crash", "Ghost", "Six"}));
    // "Pass" sorts between "Ghost" and "Six", so it takes place 2 and "Six" moves to 3. Once
    // "Pass" is enabled again, 2 means "Six", which is why the same index is used twice below.
    ASSERT_EQ(c->Disable(0), 2);
    // The file is unchanged and the verdict spoiled by hand: the re-test still tests.
    SetRecord(dxtest::kPass, "Modes", 0);
    EXPECT_EQ(c->Enable(2), 0);
    EXPECT_EQ(Names(c->enabled()), (NameList{"Pass"}));
    EXPECT_EQ(Record(dxtest::kPass, "Modes"), uint32_t(dxhost::kModeMonoMono | dxhost::kModeStereoStereo));
    EXPECT_EQ(Record(dxtest::kPass, "Enable"), 1u);
    EXPECT_EQ(Record(dxtest::kPass, "Test"), 0u);

    // A failed re-test leaves the plug-in disabled, now with "Float" 0.
    EXPECT_EQ(c->Enable(2), -1);
    EXPECT_EQ(Names(c->disabled()), (NameList{"Crash", "Ghost", "Six"}));
    EXPECT_EQ(Record(dxtest::kSixChannels, "Float"), 0u);
    EXPECT_EQ(Record(dxtest::kSixChannels, "Test"), 0u);
    EXPECT_EQ(Record(dxtest::kSixChannels, "Enable"), 0u);

    // The crashing plug-in crashes again, in the child; "Test" stays 1.
    EXPECT_EQ(c->Enable(0), -1);
    EXPECT_EQ(Record(dxtest::kCrash, "Test"), 1u);
    // An index past the end gets the same -1 as a failed re-test.
    EXPECT_EQ(c->Enable(9), -1);
}

TEST_F(ScannerTest, EnablingAPluginWithoutARecordFails) {
    Offer(dxtest::kPass, "Pass");
    Offer(dxhost::ExclusionClsid(0), "Excluded");
    auto c = Start();
    // Disabled by a record that then goes away (the user cleaned the registry).
    SetRecord(dxtest::kPass, "Test", 1);
    c->BuildLists();
    ASSERT_EQ(Names(c->disabled()), (NameList{"Pass"}));
    Registry::DeleteKey(Hive::CurrentUser, dxhost::RecordKey(dxtest::Clsid(dxtest::kPass)));
    // The mark from the last build still stands although the record is gone. Enable must fail all
    // the same and must not write a new "Test".
    EXPECT_TRUE(c->TestMark(0));
    EXPECT_EQ(c->Enable(0), -1);
    EXPECT_FALSE(Record(dxtest::kPass, "Test").has_value());
}

TEST_F(ScannerTest, WithoutHostFiltersTheTestGraphDoesNotBuild) {
    // Undoes one registration made in SetUp, which runs again before each test, so the next test
    // has the filter back.
    Registry::DeleteKey(Hive::LocalMachine, "SOFTWARE\\Classes\\CLSID\\" + ds::GuidToText(ds::CLSID_DsVelmorRender));
    Offer(dxtest::kPass, "Pass");
    auto c = Start();
    EXPECT_FALSE(c->BuildTestGraph());
    EXPECT_FALSE(Record(dxtest::kPass, "Test").has_value());
}

TEST_F(ScannerTest, WithoutComTheListsStayEmpty) {
    Offer(dxtest::kPass, "Pass");
    ds::SetCoInitializeFailForTest(true);
    auto c = Start();
    // The switch is needed only while the catalog is constructed. It goes back before the checks,
    // so that it cannot leak into later tests.
    ds::SetCoInitializeFailForTest(false);
    EXPECT_FALSE(c->com());
    EXPECT_TRUE(c->enabled().empty());
    EXPECT_TRUE(c->disabled().empty());
}

TEST_F(ScannerTest, TestGraphChangesStagesInAnyState) {
    std::unique_ptr<DxTestGraph> g(DxTestGraph::Build());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->stage_count(), 2u);
    ASSERT_TRUE(g->set_state(DxTestGraph::kRunning));
    // A refused insert leaves the stage with the caller: the same object is inserted again right
    // after the first refusal, and the PCM-only stage below is deleted by hand.
    auto* pass = new dxhost::DxPluginStage(dxtest::Clsid(dxtest::kPass));
    EXPECT_FALSE(g->insert(3, pass)); // beyond the count
    // Position 1 is between the source and the sink, which are the two stages of a freshly built
    // graph.
    EXPECT_TRUE(g->insert(1, pass));
    EXPECT_EQ(g->state(), DxTestGraph::kRunning);
    EXPECT_EQ(g->stage_count(), 3u);
    // A PCM-only plug-in does not connect to the float source: it is taken out again.
    g->source()->set_format_code(ds::kDsFloatMono);
    auto* pcm = new dxhost::DxPluginStage(dxtest::Clsid(dxtest::kPcmOnly));
    EXPECT_FALSE(g->insert(2, pcm));
    EXPECT_EQ(g->stage_count(), 3u);
    // The sink is back at 2, so the chain is closed again behind the stage that stayed.
    EXPECT_EQ(g->stage(2), g->sink());
    delete pcm;
    ASSERT_TRUE(g->set_state(DxTestGraph::kPaused));
    EXPECT_TRUE(g->remove(1, true));
    EXPECT_EQ(g->state(), DxTestGraph::kPaused);
    EXPECT_EQ(g->stage_count(), 2u);
    // An unknown state is refused.
    EXPECT_FALSE(g->set_state(7));
}

} // namespace
