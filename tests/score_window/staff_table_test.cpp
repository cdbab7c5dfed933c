// The staff table of a score window and the instrument sets: which launches of a folder show,
// how tracks on one instrument share slots, the memory check of a new window, and the sets made
// from instruments, their names, entries and the alias check.
#include "score/window/instrument_sets.h"
#include "score/window/staff_table.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/text/text_events.h"
#include "score/window/score_handles.h"
#include "song/events.h"
#include "song/sequence.h"
#include "song_fixture.h"
#include "viewengine/editor_content.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

constexpr int32_t kBar = kFourFourBar;
// Counts the calls to the close_window hook. It lives outside the fixture because the hook is a
// lambda without captures; SetUp sets it back to 0, so the counts a test checks are its own.
int g_closed = 0;

// An alert's paragraphs, joined as they were written.
std::string Said(size_t k) {
    // The separator goes in only once something has been written: paragraphs "A" and "B" give
    // "A|B", and an empty first paragraph leaves no leading bar.
    std::string out;
    for (const std::string& line : app::AlertTestLog().at(k).lines)
        out += (out.empty() ? "" : "|") + line;
    return out;
}
// An empty log gives an empty string, which keeps size() - 1 from wrapping round to a huge index.
std::string LastSaid() {
    return app::AlertTestLog().empty() ? "" : Said(app::AlertTestLog().size() - 1);
}

// Gives a test an empty song, default score settings and styles, a generous memory budget and one
// block of window content. A test first puts instruments on tracks, then launches sequences there,
// and last opens the window, since the staff table is built from what the song holds at that
// moment.
class StaffTableTest : public SongTest {
protected:
    static constexpr uint32_t kBig = 4 * 1024 * 1024;
    // The song is created before the styles and settings are set up. If it can't be created, the
    // fatal assertion ends SetUp and the test body is not run.
    void SetUp() override {
        song::ResetSongModel();
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        song = song::CreateNewSong(kBig);
        ASSERT_NE(song, nullptr);
        ResetScoreSettingsState();
        ResetScoreStyleState();
        ResetScoreWindows();
        CreateDefaultScoreStyles();
        StoreScoreSettings();
        SetScoreMemoryBudget(64 << 20);
        g_closed = 0;
        // The hook only counts, so a test can see that a failing window asked to be closed while
        // its content stays readable afterwards.
        ScoreWindows().hooks.close_window = [](uint8_t*) { ++g_closed; };
        content.fill(0);
        view::SetContentU16(content.data(), view::content::kType, kScoreWindowTypeWord);
        // Instrument numbers are offsets from the start of the environment table. A no-output
        // object put into a nearly empty table first keeps the test instruments from being its
        // first entry, so their numbers stay clear of 0, which the set functions read as all
        // instruments.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
    }
    // The windows and the budget are state outside the fixture object. Both are reset here so that
    // the tiny budgets of the memory tests don't carry over, and the base class comes last.
    void TearDown() override {
        ResetScoreWindows();
        SetScoreMemoryBudget(0);
        SongTest::TearDown();
    }
    // Creates an instrument object and returns its number, the offset of its slot from the start
    // of the environment table. The other helpers and the set functions take this number, and its
    // negative stands for the instrument alone.
    int32_t Instrument(const char* name) {
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        // The name field is 32 bytes: a space, then the name from the second byte. Clearing it
        // first supplies the terminating zero, so a name may have up to 30 characters. The space
        // is not part of the name shown, which is why "Piano" is expected later without it.
        uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
        std::memset(o + environment::envobj::kName, 0, 32);
        o[environment::envobj::kName] = ' ';
        std::memcpy(o + environment::envobj::kName + 1, name, std::strlen(name));
        return n;
    }
    // Puts an object on track t of the root folder, counting from 1. Missing tracks are appended
    // first: with one track present and t = 3, two are added. Calling it again for the same track
    // replaces the object.
    void OnTrack(int t, int32_t object) {
        const int32_t root = kRootFolderNumber;
        if (song::GetFolderTrackCount(root) < t)
            song::AppendFolderTracks(root, t - song::GetFolderTrackCount(root), -1);
        platform::put_le16(song->ptr(song::FolderTrackRecordOf(root, t) + song::trk::kObject),
                           uint16_t(object));
    }
    // A launch of a new sequence with one note, `bars` long, at bar `at` of track t.
    int32_t Launch(int t, int at, int bars, uint8_t flags = 0) {
        // Bars count from 1, so at = 3 starts two bars after the song start. The result is the
        // sequence's number, read from the launch event, and not the launch's address.
        const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
        song::Addr e = song::CreateLaunch(kRootFolderNumber, start + (at - 1) * kBar, -1, t, false);
        EXPECT_NE(e, 0u);
        const int32_t n = song::ReadI16(song, e + 12);
        song::SetSequenceLength(n, bars * kBar, 0);
        // The flags are written straight into the launch event; kLaunchMuted is the one the tests
        // use.
        song->ptr(e)[4] = flags;
        // Clears only the folder bit and leaves the rest of the byte alone, so the launch is
        // treated as a sequence and not as a folder.
        song->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        return n;
    }
    // Creates the window data and builds the staff table in one go, giving null if creation fails.
    // A test that has to change the budget or the instrument set between the two steps calls them
    // itself.
    ScoreWindowData* Open(int32_t subject) {
        view::SetContentU16(content.data(), view::content::kSubject, uint16_t(subject));
        if (CreateScoreWindowData(content.data()) < 0) return nullptr;
        EXPECT_EQ(BuildScoreStaffTable(content.data()), 0);
        return ScoreWindowDataOf(content.data());
    }
    // Copies the records out, so a test can go on comparing them whatever later happens to the
    // table's own memory.
    std::vector<ScoreStaffRecord> Staves(const ScoreWindowData* w) {
        int32_t count = 0;
        const ScoreStaffRecord* r = StaffRecords(*w, &count);
        return std::vector<ScoreStaffRecord>(r, r + count);
    }
    // Stands in for the content of a window. The score functions find a window's data by this
    // block's address, so a second block with the same bytes counts as another window.
    std::array<uint8_t, view::kContentSize> content{};
};

TEST_F(StaffTableTest, TracksOnOneInstrumentShareItsSlotsAndEachInstrumentFollows) {
    const int32_t piano = Instrument("Piano"), bass = Instrument("Bass");
    OnTrack(1, piano);
    OnTrack(2, piano);
    OnTrack(3, bass);
    // Sequence a fills bars 1 and 2, b bars 3 and 4, and c bars 1 to 4. Although c starts before
    // b, it is expected last: the staves are ordered by slot first.
    const int32_t a = Launch(1, 1, 2), b = Launch(2, 3, 2), c = Launch(3, 1, 4);
    ScoreWindowData* w = Open(kRootFolderNumber);
    ASSERT_NE(w, nullptr);
    const auto staves = Staves(w);
    // The size is asserted before the indexing below, which would otherwise read past the end of a
    // shorter result.
    ASSERT_EQ(staves.size(), 3u);
    EXPECT_EQ(staves[0].sequence, a);
    EXPECT_EQ(staves[1].sequence, b);
    EXPECT_EQ(staves[2].sequence, c);
    EXPECT_EQ(staves[0].slot, staves[1].slot) << "two tracks on one instrument share its slot";
    EXPECT_EQ(staves[2].slot, staves[0].slot + 1);
    EXPECT_EQ(staves[0].instrument, piano);
    EXPECT_EQ(staves[2].instrument, bass);
    // Spans in map time from bar 1, on 120-tick steps.
    EXPECT_EQ(staves[0].first, song::ev::kBar1);
    // b is launched at bar 3 and is two bars long, so its staff runs from two to four bars after
    // bar 1. In a folder window the span follows the launch and the sequence's length, with no
    // notes needed.
    EXPECT_EQ(staves[1].first, song::ev::kBar1 + 2 * kBar);
    EXPECT_EQ(staves[1].end, song::ev::kBar1 + 4 * kBar);
    EXPECT_EQ(staves[0].first % kStaffRounding, 0);
    // Slot tops rise down the window; the staves of one slot share theirs.
    EXPECT_EQ(staves[0].top, staves[1].top);
    EXPECT_GT(staves[2].top, staves[0].top);
    // Three staves but two slots: the count goes by instruments shown, not by launches.
    EXPECT_EQ(w->slot_count, 2);
    EXPECT_GE(w->height, staves[2].top + staves[2].space_below);
}

TEST_F(StaffTableTest, MutedLaunchesAndAliasesShowOnlyWithTheirLayoutFlags) {
    const int32_t piano = Instrument("Piano");
    OnTrack(1, piano);
    const int32_t plain = Launch(1, 1, 1);
    const int32_t muted = Launch(1, 2, 1, kLaunchMuted);
    const int32_t alias = Launch(1, 3, 1);
    // The sequence keeps its own number when it becomes an alias, so it is expected under that
    // number and not under the number of its original.
    song::MakeSequenceAlias(alias, plain, false);
    struct Case {
        uint8_t flags;
        std::vector<int32_t> shown;
    };
    // The two flags are tested in all four combinations, which shows that neither brings in what
    // belongs to the other. The order of the numbers is compared too.
    const Case cases[] = {
        {0, {plain}},
        {scorelayout::kShowMuted, {plain, muted}},
        {scorelayout::kShowAliases, {plain, alias}},
        {scorelayout::kShowMuted | scorelayout::kShowAliases, {plain, muted, alias}},
    };
    for (const Case& k : cases) {
        // The flags have to be in place before the table is built, as the launches are picked
        // during the build. Resetting the windows first makes every case start without the data of
        // the one before.
        WorkingScoreSettings()[ss::kLayoutFlags] = k.flags;
        ResetScoreWindows();
        ScoreWindowData* w = Open(kRootFolderNumber);
        ASSERT_NE(w, nullptr);
        std::vector<int32_t> got;
        for (const auto& r : Staves(w))
            got.push_back(r.sequence);
        EXPECT_EQ(got, k.shown) << "layout flags " << int(k.flags);
    }
}

TEST_F(StaffTableTest, AnEmptySequenceShowsOneBar) {
    const int32_t piano = Instrument("Piano");
    OnTrack(1, piano);
    const int32_t n = Launch(1, 1, 4);
    // Launch gave the sequence a length of four bars, yet one bar is expected. SequenceEndInBars
    // goes by the events, and a sequence without any still counts as one bar.
    EXPECT_EQ(SequenceEndInBars(n), kBar);
    // The window is opened on the sequence itself here, not on the folder, so the staff takes its
    // span from the sequence's content.
    ScoreWindowData* w = Open(n);
    ASSERT_NE(w, nullptr);
    const auto staves = Staves(w);
    ASSERT_EQ(staves.size(), 1u);
    EXPECT_EQ(staves[0].end - staves[0].first, kBar);
    // A note ending a quarter into bar 3: three whole bars from the bar before bar 1.
    uint8_t units[12] = {};
    // The position leaves its low byte free, and the status 0x90 is put there. The second unit,
    // six bytes on, is packed the same way and holds minus a quarter of a bar with status 0x80.
    // The note therefore starts two bars after bar 1 and ends at 2 1/4 bars, which rounds up to
    // three.
    platform::put_le32(units, uint32_t(song::ev::kBar1 + 2 * kBar) | 0x90);
    units[4] = 100, units[5] = 60;
    platform::put_le32(units + 6, uint32_t(-(kBar / 4)) | 0x80);
    // The position given for sorting has to match the one packed into the first unit. An address
    // of 0 would mean the event was not inserted.
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, n, song::ev::kBar1 + 2 * kBar, units, 2, 0), 0u);
    EXPECT_EQ(SequenceEndInBars(n), 3 * kBar);
}

TEST_F(StaffTableTest, AWindowWithoutMemoryForItsDataClosesAndKeepsNothing) {
    // One byte less than the window data needs, the smallest shortage that must make creation
    // fail.
    SetScoreMemoryBudget(kScoreWindowDataBytes - 1);
    view::SetContentU16(content.data(), view::content::kSubject, uint16_t(kRootFolderNumber));
    EXPECT_EQ(CreateScoreWindowData(content.data()), -1);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_NE(Said(0).find("No Memory"), std::string::npos) << Said(0);
    EXPECT_EQ(g_closed, 1);
    // A second window fails the same way and leaves no more handles behind than the first.
    const size_t handles = app::HandleLiveCount();
    // The copy lies at another address, so this is a new window that fails for itself and not a
    // second attempt on the first one.
    std::array<uint8_t, view::kContentSize> other = content;
    EXPECT_EQ(CreateScoreWindowData(other.data()), -1);
    EXPECT_EQ(app::HandleLiveCount(), handles);
    EXPECT_EQ(g_closed, 2);
    // A failed window still has data that can be looked up: there is no staff table, and
    // kCreationFailed marks the failure. That mark is what the attempt further down runs into.
    const ScoreWindowData* w = ScoreWindowDataOf(content.data());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->staff_table, nullptr);
    EXPECT_TRUE(w->update_flags & scoreupdate::kCreationFailed);
    // Not tried again while the window closes, even with memory back.
    SetScoreMemoryBudget(64 << 20);
    EXPECT_EQ(CreateScoreWindowData(content.data()), -1);
    // The two alerts are one from each window. The refused attempt adds none, so the user is not
    // told twice about the same window.
    EXPECT_EQ(app::AlertTestLog().size(), 2u);
}

TEST_F(StaffTableTest, ATableThatCannotGrowFailsTheBuildWithTheVoiceAlert) {
    const int32_t piano = Instrument("Piano");
    OnTrack(1, piano);
    // Sixty launches on one track give the build sixty staves to find room for.
    for (int k = 0; k < 60; ++k)
        Launch(1, 1 + k, 1);
    view::SetContentU16(content.data(), view::content::kSubject, uint16_t(kRootFolderNumber));
    ASSERT_EQ(CreateScoreWindowData(content.data()), 0);
    // The budget is lowered only after the data has been created, down to the size of that data
    // alone. The failure then falls in the build, which has to report it, close the window and
    // return -1.
    SetScoreMemoryBudget(kScoreWindowDataBytes);
    EXPECT_EQ(BuildScoreStaffTable(content.data()), -1);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(LastSaid(), "increasing Voice handle");
    EXPECT_EQ(g_closed, 1);
}

TEST_F(StaffTableTest, SetsFromInstrumentsAreFoundAgainAndOneInstrumentIsItself) {
    const int32_t piano = Instrument("Piano"), bass = Instrument("Bass");
    OnTrack(1, piano);
    OnTrack(2, bass);
    // Mode 0 takes the instruments on the tracks whatever their selection state, in track order
    // here.
    const int32_t set = CreateInstrumentSet(0);
    ASSERT_GT(set, 0);
    // Set numbers go in steps of 4. That makes 3, used further down, a number no set can have, and
    // it is named "(unknown)".
    EXPECT_EQ(set % 4, 0);
    EXPECT_EQ(InstrumentSetName(set), "* Complete Set");
    // This is a copy of the record, so it doesn't follow later changes to the set; tests read it
    // again after an edit.
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    ASSERT_EQ(SetEntryCount(r), 2);
    EXPECT_EQ(SetEntryInstrument(r, 0), piano);
    EXPECT_EQ(SetEntryInstrument(r, 1), bass);
    // In a new set the second row is joined to the row above by kJoinedGroups. As it is also the
    // last row, the same groups end there.
    EXPECT_EQ(r[iset::kHeader + isetentry::kSize + isetentry::kGroups], isetentry::kJoinedGroups);
    EXPECT_EQ(r[iset::kHeader + isetentry::kSize + isetentry::kEnds], isetentry::kJoinedGroups);
    EXPECT_EQ(CreateInstrumentSet(0), set) << "the same instruments give the same set";
    // Only the piano selected: mode 0x01 with 0x08 gives the piano itself.
    song->ptr(song::EnvObjectByNumber(piano))[environment::envobj::kState] = 1;
    song->ptr(song::EnvObjectByNumber(bass))[environment::envobj::kState] = 0;
    // With one instrument left, the result is its negated number and no set record. The functions
    // below accept such a number as a set of one: the instrument has index 0 in it and any other
    // gives -1.
    EXPECT_EQ(CreateInstrumentSet(0x09), -piano);
    EXPECT_EQ(InstrumentSetName(-piano), "Piano");
    EXPECT_EQ(InstrumentSetName(0), "ALL INSTS");
    EXPECT_EQ(InstrumentSetName(3), "(unknown)");
    EXPECT_EQ(IndexInInstrumentSet(bass, set), 1);
    EXPECT_EQ(IndexInInstrumentSet(piano, -piano), 0);
    EXPECT_EQ(IndexInInstrumentSet(bass, -piano), -1);
    // Set 0 stands for all instruments and can't be removed: the call returns 0 and explains
    // itself in an alert. A deleted set's number can still be asked for and gives "(deleted)".
    EXPECT_EQ(DeleteInstrumentSet(0), 0);
    EXPECT_EQ(LastSaid(), "The default instrument set can not be deleted.");
    EXPECT_EQ(DeleteInstrumentSet(set), 1);
    EXPECT_EQ(InstrumentSetName(set), "(deleted)");
}

TEST_F(StaffTableTest, EntryNamesGroupsAndUpgradeOfOldSets) {
    const int32_t piano = Instrument("Piano"), bass = Instrument("Bass"), drums = Instrument("Drums");
    OnTrack(1, piano);
    OnTrack(2, bass);
    OnTrack(3, drums);
    const int32_t set = CreateInstrumentSet(0);
    ASSERT_GT(set, 0);
    EXPECT_EQ(SetEntryShownName(InstrumentSetRecord(set), 0), "Piano")
        << "the default name shows the instrument";
    // The flag chooses between an entry's full name (true) and its short name (false).
    ASSERT_EQ(SetEntryName(set, 0, true, "Klavier"), 1);
    EXPECT_EQ(SetEntryShownName(InstrumentSetRecord(set), 0), "Klavier");
    // "@" is the default name and not a literal one: it makes the entry show its instrument's name
    // again.
    ASSERT_EQ(SetEntryName(set, 0, true, "@"), 1);
    EXPECT_EQ(SetEntryShownName(InstrumentSetRecord(set), 0), "Piano");
    EXPECT_EQ(MakeSetNameFromInstruments(set), 0);
    EXPECT_EQ(InstrumentSetName(set), "*Piano/Bass/Drums");
    // The group ends follow the groups: a bracket on rows 2 and 3 ends at row 3.
    uint8_t* r = song->ptr(InstrumentSetAddr(set));
    r[iset::kHeader + isetentry::kGroups] = 0x40; // the first row joins nothing
    r[iset::kHeader + 1 * isetentry::kSize] = 0x40;
    r[iset::kHeader + 2 * isetentry::kSize] = 0x40;
    // Works out the group bits and their ends from the rows. The first row has nothing above it to
    // join, so its bit is dropped. The second row ends nothing because the third carries on, and
    // the third is the last, so the end mark 0x40 goes there.
    UpdateSetGroups(set);
    // The record is looked up again after calls that change the sets; the pointer from before the
    // call is not relied on.
    r = song->ptr(InstrumentSetAddr(set));
    EXPECT_EQ(r[iset::kHeader + isetentry::kGroups], 0);
    EXPECT_EQ(r[iset::kHeader + 1 * isetentry::kSize + isetentry::kEnds], 0);
    EXPECT_EQ(r[iset::kHeader + 2 * isetentry::kSize + isetentry::kEnds], 0x40);
    // An old set: size 0 becomes 100 and the entries' reserved words are cleared.
    r[iset::kScale] = 0;
    platform::put_le16(r + iset::kHeader + isetentry::kReserved1, 7);
    EXPECT_EQ(UpgradeInstrumentSets(), 1);
    r = song->ptr(InstrumentSetAddr(set));
    EXPECT_EQ(r[iset::kScale], 100);
    EXPECT_EQ(platform::le16(r + iset::kHeader + isetentry::kReserved1), 0);
    // The second pass finds nothing left to upgrade and returns 0, so running the upgrade
    // repeatedly does no harm.
    EXPECT_EQ(UpgradeInstrumentSets(), 0);
    // A count beyond the record's size reads as the entries it holds.
    r[iset::kCount] = 200;
    // The record still has room for three entries only, so the stored 200 is cut to 3. Without
    // this limit a loop over the entries would read past the end of the record.
    EXPECT_EQ(SetEntryCount(InstrumentSetRecord(set)), 3);
}

TEST_F(StaffTableTest, InsertedEntriesTakeTheNextInstrumentNotInTheSet) {
    const int32_t piano = Instrument("Piano"), bass = Instrument("Bass"), drums = Instrument("Drums");
    OnTrack(1, piano);
    OnTrack(2, bass);
    OnTrack(3, drums);
    // Mode 0x01 takes only instruments whose state is selected. Piano and drums are, so the set
    // starts with two entries and bass is the one on the tracks that is still missing.
    song->ptr(song::EnvObjectByNumber(piano))[environment::envobj::kState] = 1;
    song->ptr(song::EnvObjectByNumber(drums))[environment::envobj::kState] = 1;
    const int32_t set = CreateInstrumentSet(0x01);
    ASSERT_GT(set, 0);
    EXPECT_EQ(InsertSetEntry(set, 1), 1);
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    ASSERT_EQ(SetEntryCount(r), 3);
    EXPECT_EQ(SetEntryInstrument(r, 0), piano);
    EXPECT_EQ(SetEntryInstrument(r, 1), bass);
    EXPECT_EQ(SetEntryInstrument(r, 2), drums);
    // The first four bytes of a record hold its size in bytes, which has to grow along with the
    // entries.
    EXPECT_EQ(platform::le32(r.data()), iset::kHeader + 3 * isetentry::kSize);
    // With every instrument in the set the new entry has none and no name.
    EXPECT_EQ(InsertSetEntry(set, 99), 3);
    // Row 99 lies beyond the end, so the entry was added as the last one, at index 3, and that
    // index was returned.
    const std::vector<uint8_t> full = InstrumentSetRecord(set);
    EXPECT_EQ(SetEntryInstrument(full, 3), 0);
    EXPECT_EQ(SetEntryShownName(full, 3), "");
}

TEST_F(StaffTableTest, AStaffTableOfASetShowsOnlyItsInstrumentsAndTheAliasCheckAsksOnce) {
    const int32_t piano = Instrument("Piano"), bass = Instrument("Bass");
    OnTrack(1, piano);
    OnTrack(2, bass);
    const int32_t original = Launch(1, 1, 1);
    const int32_t alias = Launch(2, 1, 1);
    song::MakeSequenceAlias(alias, original, false);
    WorkingScoreSettings()[ss::kLayoutFlags] = scorelayout::kShowAliases;
    // Only the bass is selected, so the call below gives its negated number. The window then shows
    // the alias on the bass track but not its original on the piano track.
    song->ptr(song::EnvObjectByNumber(bass))[environment::envobj::kState] = 1;
    const int32_t bass_only = CreateInstrumentSet(0x09);
    ASSERT_LT(bass_only, 0) << "one instrument alone";
    view::SetContentU16(content.data(), view::content::kSubject, uint16_t(kRootFolderNumber));
    ASSERT_EQ(CreateScoreWindowData(content.data()), 0);
    // The set is chosen between creation and build, because the build is what filters the staves
    // by it.
    SetWindowInstrumentSet(content.data(), bass_only);
    ASSERT_EQ(BuildScoreStaffTable(content.data()), 0);
    ScoreWindowData* w = ScoreWindowDataOf(content.data());
    const auto staves = Staves(w);
    ASSERT_EQ(staves.size(), 1u);
    EXPECT_EQ(staves[0].sequence, alias);
    EXPECT_EQ(SetPageFormatSlotOfWindow(content.data()), 1);
    // The alias's original is not shown: the check asks; with alias editing on it never does.
    app::AlertTestAnswers({3});
    EXPECT_EQ(CheckAliasEditing(-2), 2);
    // rfind with start 0 matches only at the very beginning, so this checks how the alert starts
    // whatever text follows.
    EXPECT_EQ(LastSaid().rfind("Alias editing is currently disabled.", 0), 0u) << LastSaid();
    app::AlertTestAnswers({2});
    // Answer 2 turns alias editing on in the working settings and returns 1. Answer 3 before it
    // returned 2 and left it off, which is why that alert could come up a second time.
    EXPECT_EQ(CheckAliasEditing(-2), 1);
    EXPECT_TRUE(WorkingScoreSettings()[ss::kLayoutFlags] & scorelayout::kAliasEditing);
    const size_t asked = app::AlertTestLog().size();
    EXPECT_EQ(CheckAliasEditing(-2), 1);
    EXPECT_EQ(app::AlertTestLog().size(), asked);
}

TEST_F(StaffTableTest, SetWindowEditsCutPasteGroupAndMenuCommands) {
    std::vector<int32_t> inst;
    for (const char* name : {"Flute", "Oboe", "Horn", "Cello"})
        inst.push_back(Instrument(name));
    for (int t = 0; t < 4; ++t)
        OnTrack(t + 1, inst[size_t(t)]);
    const int32_t set = CreateInstrumentSet(0);
    ASSERT_GT(set, 0);
    // Reads the set anew at each call and also checks that the record's size field fits its
    // entries, so every edit below is tested for both.
    auto order = [&] {
        std::vector<int32_t> out;
        const std::vector<uint8_t> r = InstrumentSetRecord(set);
        for (int k = 0; k < SetEntryCount(r); ++k)
            out.push_back(SetEntryInstrument(r, k));
        EXPECT_EQ(platform::le32(r.data()), iset::kHeader + out.size() * isetentry::kSize);
        return out;
    };
    // The clipboard is not part of the fixture, so entries from elsewhere are cleared out first.
    ClearSetEntriesClipboard();
    EXPECT_EQ(CopySetEntries(set, 2, 2), 0) << "an empty selection changes nothing";
    // The rows run from the first up to but not including the last: 1 to 3 takes Oboe and Horn and
    // leaves Flute and Cello. Pasting over 0 to 1 then replaces Flute alone.
    EXPECT_EQ(CutSetEntries(set, 1, 3), 2);
    EXPECT_EQ(order(), (std::vector<int32_t>{inst[0], inst[3]}));
    EXPECT_EQ(PasteSetEntries(set, 0, 1), 2) << "one row replaced by two";
    EXPECT_EQ(order(), (std::vector<int32_t>{inst[1], inst[2], inst[3]}));
    // Deleting leaves the clipboard as it was, unlike cutting. That is why the paste into the
    // empty set still brings back Oboe and Horn.
    EXPECT_EQ(DeleteSetEntries(set, 0, 3), 3);
    EXPECT_EQ(order(), std::vector<int32_t>{});
    EXPECT_EQ(PasteSetEntries(set, 0, 0), 2);
    EXPECT_EQ(order(), (std::vector<int32_t>{inst[1], inst[2]}));
    EXPECT_TRUE(song::VerifySongArena(song).empty());
    // A bracket dragged over both rows: the first joins nothing, the last ends the group.
    ASSERT_EQ(InsertSetEntry(set, 2), 2);
    // The rows of a drag include both ends, so 0 and 1 mean two rows, unlike the ranges for cut
    // and paste. The row inserted just before gives the group a neighbour below, which must stay
    // out of it.
    DragSetGroup(set, 0, 1, 0x40);
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    auto entry = [&](int k) { return r.data() + iset::kHeader + size_t(k) * isetentry::kSize; };
    EXPECT_EQ(entry(0)[isetentry::kGroups] & 0x40, 0);
    EXPECT_EQ(entry(1)[isetentry::kGroups] & 0x40, 0x40);
    EXPECT_EQ(entry(1)[isetentry::kEnds] & 0x40, 0x40);
    EXPECT_EQ(entry(2)[isetentry::kGroups] & 0x40, 0) << "the row below leaves the group";
    // Menu: a duplicate is a new set with the shown one's entries; deleting shows set 0.
    const int32_t copy = InstrumentSetMenuCommand(set, 0, 0);
    ASSERT_GT(copy, set);
    EXPECT_EQ(SetEntryCount(InstrumentSetRecord(copy)), 3);
    EXPECT_NE(InstrumentSetName(copy).find("copied"), std::string::npos) << InstrumentSetName(copy);
    // Command 5 deletes the shown set, where command 0 duplicated it. The result is the set to
    // show next, and after a deletion that is set 0.
    EXPECT_EQ(InstrumentSetMenuCommand(copy, 5, 0), 0);
    EXPECT_EQ(InstrumentSetName(copy), "(deleted)");
    EXPECT_TRUE(song::VerifySongArena(song).empty());
}

TEST_F(StaffTableTest, WhichSequencesAWindowShowsAndWhichItFollows) {
    const int32_t piano = Instrument("Piano"), bass = Instrument("Bass");
    OnTrack(1, piano);
    OnTrack(2, bass);
    const int32_t a = Launch(1, 1, 2), b = Launch(2, 3, 2);
    const int32_t muted = Launch(1, 5, 1, kLaunchMuted);
    // An alias launched where its original is not: shown only through it.
    const int32_t unlaunched = song::CreateNamedSequence("elsewhere");
    const int32_t alias = Launch(2, 6, 1);
    song::MakeSequenceAlias(alias, unlaunched, false);
    WorkingScoreSettings()[ss::kLayoutFlags] = scorelayout::kShowAliases;
    // The result is 1 for a sequence shown itself, 2 for one shown only through an alias, and 0
    // for one not shown. Muted launches give 0 here because only kShowAliases is on.
    EXPECT_EQ(IsSequenceShownInScore(a, kRootFolderNumber, 0, false), 1);
    EXPECT_EQ(IsSequenceShownInScore(muted, kRootFolderNumber, 0, false), 0);
    EXPECT_EQ(IsSequenceShownInScore(unlaunched, kRootFolderNumber, 0, false), 2);
    ScoreWindowData* w = Open(kRootFolderNumber);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SequenceVisibleInWindow(b, content.data()), 1);
    EXPECT_EQ(SequenceVisibleInWindow(muted, content.data()), 0);
    EXPECT_EQ(InstrumentShownInWindow(bass, content.data()), 1);
    EXPECT_EQ(InstrumentShownInWindow(Instrument("Other"), content.data()), 0);
    // The questions above read the staff table through its handle, and none of them may leave that
    // handle locked.
    EXPECT_FALSE(IsHandleLocked(w->staff_table)) << "left as it was";
    // Following the song position: the staff that runs there, none before the first.
    const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    // Half a bar into the song lies within a, which covers bars 1 and 2. Three bars in is the
    // start of bar 4, within b. One bar before the song start no staff runs, which gives -1.
    EXPECT_EQ(FollowSongPositionSequence(content.data(), false, start + kBar / 2), a);
    EXPECT_EQ(FollowSongPositionSequence(content.data(), false, start + 3 * kBar), b);
    EXPECT_EQ(FollowSongPositionSequence(content.data(), false, start - kBar), -1);
    // A set of what the window shows of the sequences that pass the filter.
    static int32_t only;
    // The filter is a lambda without captures, so it can read only a static. The value is assigned
    // separately because a static's initializer runs just once, even if the test is repeated.
    only = b;
    const int32_t set = CreateSetFromWindow(content.data(), [](int32_t n) { return n == only; });
    ASSERT_GT(set, 0);
    const std::vector<uint8_t> r = InstrumentSetRecord(set);
    ASSERT_EQ(SetEntryCount(r), 1);
    EXPECT_EQ(SetEntryInstrument(r, 0), bass);
    // Making the set also selects it in the window.
    EXPECT_EQ(w->instrument_set, set);
}

TEST_F(StaffTableTest, SetsSortByNameWithoutCaseEmptyNamesFirst) {
    EnsureDefaultInstrumentSet();
    // Makes a set from the template and writes the name straight into its record. The name field
    // is cleared first so nothing of the template's name is left behind a shorter one.
    auto named = [&](const char* name) {
        const int32_t n = CopyInstrumentSet(InstrumentSetTemplate(), false);
        uint8_t* r = song->ptr(InstrumentSetAddr(n));
        std::memset(r + iset::kName, 0, iset::kNameSize);
        std::memcpy(r + iset::kName, name, std::strlen(name));
        return n;
    };
    const int32_t strings = named("strings"), brass = named("Brass"), empty = named(""),
                  winds = named("Winds");
    // Plain byte order would put "Winds" before "strings", since capitals come first there;
    // ignoring case puts it last.
    EXPECT_EQ(SortInstrumentSets(), (std::vector<int32_t>{empty, brass, strings, winds}));
    // The position is stored in the set as well, in steps of 4: "strings" is third, at index 2,
    // which gives 8.
    EXPECT_EQ(int16_t(platform::le16(song->ptr(InstrumentSetAddr(strings)) + iset::kOrder)), 8);
    EXPECT_LT(CompareSetNames("", "a"), 0);
    EXPECT_EQ(CompareSetNames("ABC", "abc"), 0);
}

TEST_F(StaffTableTest, InstrumentNameWidthsAreTheWidestNamesInStyle12) {
    const int32_t piano = Instrument("Piano"), bass = Instrument("Bass");
    OnTrack(1, piano);
    OnTrack(2, bass);
    const int32_t b = CreateInstrumentSet(0);
    ASSERT_GT(b, 0);
    const int32_t a = CopyInstrumentSet(InstrumentSetRecord(b), true);
    ASSERT_GT(a, 0);
    ASSERT_NE(a, b);
    // Set a shows "Piano" and "Contrabass" as full names and "Pno." and "Cb." as short ones. At
    // ten units a character the widest are 100 and 40.
    ASSERT_EQ(SetEntryName(a, 0, true, "@"), 1);
    ASSERT_EQ(SetEntryName(a, 1, true, "Contrabass"), 1);
    ASSERT_EQ(SetEntryName(a, 0, false, "Pno."), 1);
    ASSERT_EQ(SetEntryName(a, 1, false, "Cb."), 1);
    EXPECT_EQ(MeasureInstrumentNames(-1), 0) << "nothing measures";
    static int32_t style_seen = -1;
    // A simple measure makes the widths predictable and notes the style it was asked for. It has
    // no captures, so the style goes into a static.
    TextEvents().measure = [](const std::string& t, const TextFontRef& f) {
        style_seen = f.style;
        return int32_t(t.size()) * 10;
    };
    EXPECT_EQ(MeasureInstrumentNames(a), 1);
    const uint8_t* r = song->ptr(InstrumentSetAddr(a));
    EXPECT_EQ(platform::le16(r + iset::kFullWidth), 100) << "Contrabass";
    EXPECT_EQ(platform::le16(r + iset::kShortWidth), 40) << "Pno.";
    EXPECT_EQ(style_seen, kStyleInstrumentNames);
    EXPECT_EQ(platform::le16(song->ptr(InstrumentSetAddr(b)) + iset::kFullWidth), 0) << "only the one set";
    // Style 12's widths measured again refresh every set.
    TextEvents().measure_instrument_names = MeasureInstrumentNames;
    UpdateTextWidths(kStyleInstrumentNames, false);
    // Set b still has its default names, so "Piano" with 50 beats "Bass" with 40. It was 0 until
    // the style's widths were updated, which reached it through the hook.
    EXPECT_EQ(platform::le16(song->ptr(InstrumentSetAddr(b)) + iset::kFullWidth), 50) << "Piano";
    // The result is the number of sets measured, and -1 stands for all of them: a and b.
    EXPECT_EQ(MeasureInstrumentNames(-1), 2);
    EXPECT_EQ(MeasureInstrumentNames(0), 0) << "set 0 holds no record";
    EXPECT_EQ(MeasureInstrumentNames(5), 0);
    // The hooks are shared by the whole program, so the defaults are put back for whatever test
    // runs next.
    TextEvents() = TextEventHooks{};
}

} // namespace
