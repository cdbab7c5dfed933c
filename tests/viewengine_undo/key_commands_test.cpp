/*
 * Runs key and MIDI commands against a small catalogue whose shared handler logs the parameter it
 * was given, so g_ran shows which commands ran and in what order. Keys are looked up and run in
 * one call. MIDI takes two steps: OfferMidiRemoteEvent decides whether an event belongs to a
 * command and queues it, and ProcessQueuedMidiCommands later runs what was queued. Assignments
 * written straight into the table need RebuildMidiCommandTables before events are offered. The
 * global allocation functions are replaced as well, so that one test can count allocations.
 */
#include "viewengine/key_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "song/model_state.h"
#include "song/sequence.h"

// Counts allocations while a test asks for it: the MIDI side of the remote queue must make none.
static std::atomic<bool> g_count_allocs{false};
static std::atomic<int> g_allocs{0};
// Replaces the allocator for the whole test program, so it must work for all code and counts only
// while the flag is set. A request for 0 bytes asks for 1, because malloc(0) may return null,
// which would be taken here for a failure.
void* operator new(std::size_t n) {
    if (g_count_allocs.load(std::memory_order_relaxed)) g_allocs.fetch_add(1);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Kept out of line: inlined, the compiler pairs free() with new and warns.
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may call this sized form instead of the plain one, so it has to release memory the
// same way.
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// The library's temporary buffers come through the nothrow form: it must pair with the above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_count_allocs.load(std::memory_order_relaxed)) g_allocs.fetch_add(1);
    // Reports failure by returning null, as callers of the nothrow form expect, where the plain
    // form throws.
    return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using namespace mizar::view;

std::vector<int> g_ran;
int Handler(int p) {
    // Parameters in the catalogue are below 0x100, so these bits can only be added by the caller.
    // Such a call is answered with 1 but not logged, which keeps g_ran a list of real runs.
    if (p & 0x300) return 1;
    g_ran.push_back(p);
    return 1;
}

// Each command's parameter is its number's low byte, so the log tells which ran.
#define CMD(n, t) {n, t, Handler, uint16_t((n) & 0xFF)}
// The low bytes must stay distinct for the log to be readable: 751 logs as 239, 500 as 244 and 501
// as 245.
const CommandRecord kGlobal[] = {CMD(7, "Seven"), CMD(80, "Eighty"), CMD(62, "Recording Options"),
                                 CMD(751, "Open"), CMD(500, "Play|x"), CMD(501, "@a~Stop")};
const CommandRecord kArrange[] = {CMD(200, "Arrange Thing")};
// The first value is the window the group belongs to, with 0 for commands that need none. The last
// is the record count and has to follow the array's length.
const CommandGroup kGroups[] = {{0, "Global", kGlobal, 6}, {0x7049, "Arrange", kArrange, 1}};

class KeyCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
        ResetKeyCommands();
        // Comes after ResetKeyCommands, so that the reset cannot disturb the catalogue the tests
        // rely on.
        SetCommandCatalogue(kGroups, 2);
        song = mizar::song::CreateNewSong(256 * 1024);
        ASSERT_NE(song, nullptr);
        g_ran.clear();
    }
    void TearDown() override {
        ResetKeyCommands();
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
    }
    // Sets only the key half of an entry; its MIDI fields stay as they were.
    void Assign(int n, uint8_t key, uint8_t mods) {
        KeyCommands().table[n].key = key;
        KeyCommands().table[n].mods = mods;
    }
    static KeyCommandEntry Key(uint8_t key, uint8_t mods) { return {key, mods, 0, 0, 0, 0}; }
    mizar::song::SongArena* song = nullptr;
    KeyContext editor{true, 0x7049, false};
    KeyContext global{};
};

TEST_F(KeyCommandsTest, SearchOrderModifiersAndWindowRanges) {
    Assign(7, 'q', 0);
    Assign(80, 'q', 0);
    EXPECT_EQ(FindKeyCommand(Key('q', 0), editor, kRun), 0);
    EXPECT_EQ(g_ran, std::vector<int>{80}) << "40..330 is searched before 1..39";

    // 62 lies in a range searched only with an editor active.
    Assign(62, 'r', kModCtrl);
    g_ran.clear();
    EXPECT_EQ(FindKeyCommand(Key('r', kModCtrl), global, kRun), kNoKeyCommand);
    EXPECT_EQ(FindKeyCommand(Key('r', kModCtrl), editor, kRun), 0);
    EXPECT_EQ(g_ran, std::vector<int>{62});

    // Any modifiers.
    Assign(500, 'p', kModAny);
    g_ran.clear();
    for (uint8_t m : {uint8_t(0), kModShift, uint8_t(kModCtrl | kModAlt)})
        EXPECT_EQ(FindKeyCommand(Key('p', m), global, kRun), 0) << int(m);
    EXPECT_EQ(g_ran.size(), 3u);
    EXPECT_EQ(FindKeyCommand(Key('p', 0), editor, kRun), 0) << "a global runs in an editor too";

    // A window group's command needs its window.
    Assign(200, 'z', 0);
    // The key matches command 200, but its group belongs to window 0x7049, so in window 0x1010 it
    // is not found.
    EXPECT_EQ(FindKeyCommand(Key('z', 0), KeyContext{true, 0x1010, false}, kRun), kNoKeyCommand);
    EXPECT_EQ(FindKeyCommand(Key('z', 0), editor, kRun), 0);
    // Key 0 means "no key assigned". A search for it must not hit one of the many entries without
    // a key.
    EXPECT_EQ(FindKeyCommand(Key(0, 0), editor, kRun), kNoKeyCommand);
}

TEST_F(KeyCommandsTest, WithoutASongOnlySongFreeCommandsRun) {
    Assign(751, 'o', kModCtrl);
    Assign(500, 'p', 0);
    mizar::song::SetCurrentSong(nullptr);
    // The result 0 says only that the key was recognised; the log checked below shows that command
    // 500 did not run.
    EXPECT_EQ(FindKeyCommand(Key('p', 0), global, kRun), 0) << "handled, though it does not run";
    EXPECT_EQ(FindKeyCommand(Key('o', kModCtrl), global, kRun), 0);
    EXPECT_EQ(g_ran, std::vector<int>{751 & 0xFF});
    mizar::song::SetCurrentSong(song);
}

TEST_F(KeyCommandsTest, LearningAUsedKeyNamesItsCommand) {
    Assign(80, 'k', 0);
    KeyCommands().selected_command = 7;
    KeyCommands().learn_mode = 1;
    // Returns the command that already had the key, here 80. The warning does not stop the
    // learning: command 7 has the key afterwards.
    EXPECT_EQ(LearnKey(Key('k', 0), 0x7049), 80);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(1), "Eighty");
    EXPECT_EQ(KeyCommands().table[7].key, 'k');
    // Backspace clears the learned key.
    EXPECT_EQ(LearnKey(Key(8, 0), 0), -1);
    EXPECT_EQ(KeyCommands().table[7].key, 0);
}

// A name ends at '|', and leading blanks and marks are dropped. In the last title the doubled
// backslash puts a real backslash, followed by x41, into the text; all of it up to XYZ is skipped.
TEST_F(KeyCommandsTest, DisplayNamesSkipPrefixCodes) {
    struct Case {
        const char* title;
        const char* name;
    } cases[] = {{"Play|x", "Play"}, {"@a~Stop", "Stop"}, {"  ~}Go", "Go"}, {"@\\x41aXYZ", "XYZ"}};
    for (const Case& c : cases) {
        CommandRecord r{1, c.title, nullptr, 0};
        char out[64];
        CommandDisplayName(out, sizeof out, &r);
        EXPECT_STREQ(out, c.name) << c.title;
    }
}

TEST_F(KeyCommandsTest, ALearnedNoteOffRunsOnNoteOffAndZeroVelocity) {
    KeyCommands().selected_command = 500;
    KeyCommands().learn_mode = 2;
    const uint8_t off[3] = {0x83, 60, 64};
    LearnMidiCommand(off);
    const KeyCommandEntry& e = KeyCommands().table[500];
    // The note-off status 0x83 is stored as the note-on status of the same channel, 0x93, and the
    // on field of 0 records that the release was meant. One entry can so match both spellings of a
    // note-off.
    EXPECT_EQ(e.status, 0x93);
    EXPECT_EQ(e.number, 60);
    EXPECT_EQ(e.on, 0);
    KeyCommands().learn_mode = 0;

    EXPECT_TRUE(OfferMidiRemoteEvent(0x83, 60, 0));
    EXPECT_TRUE(OfferMidiRemoteEvent(0x93, 60, 0));
    EXPECT_TRUE(OfferMidiRemoteEvent(0x93, 60, 100)) << "queued; its on flag does not match";
    EXPECT_FALSE(OfferMidiRemoteEvent(0x94, 60, 0)) << "another channel";
    EXPECT_FALSE(OfferMidiRemoteEvent(0x93, 61, 0));
    // Three events were queued but two count: the one with velocity 100 is dropped here, when its
    // on state is compared with the entry.
    EXPECT_EQ(ProcessQueuedMidiCommands(global), 2);
    EXPECT_EQ(g_ran, (std::vector<int>{500 & 0xFF, 500 & 0xFF}));
}

TEST_F(KeyCommandsTest, AFullRingRefusesAndCountsWithoutAllocating) {
    KeyCommands().table[500].status = 0xB0;
    KeyCommands().table[500].number = 7;
    KeyCommands().table[500].on = 1;
    RebuildMidiCommandTables();
    g_allocs = 0;
    // Counting covers just the offers, so allocations by the test framework or by running the
    // commands stay out of the total.
    g_count_allocs = true;
    int queued = 0;
    for (int i = 0; i < 25; ++i) queued += OfferMidiRemoteEvent(0xB0, 7, 100);
    g_count_allocs = false;
    EXPECT_EQ(g_allocs.load(), 0);
    EXPECT_EQ(queued, int(MidiCommandRing::kSize));
    // 25 offers less 15 refused leaves the 10 places of the ring. A change of kSize must change
    // this number too.
    EXPECT_EQ(KeyCommands().ring.refused.load(), 15u);
    EXPECT_EQ(ProcessQueuedMidiCommands(global), int(MidiCommandRing::kSize));
    EXPECT_TRUE(OfferMidiRemoteEvent(0xB0, 7, 100)) << "room again once read";
}

TEST_F(KeyCommandsTest, TheRingKeepsEveryEventAcrossThreads) {
    KeyCommands().table[500].status = 0xB0;
    KeyCommands().table[500].number = 7;
    KeyCommands().table[500].on = 1;
    RebuildMidiCommandTables();
    std::atomic<bool> done{false};
    int offered = 0;
    std::thread producer([&] {
        // The values run from 1 to 100 and never reach 0, so each queued event matches the entry's
        // on state and runs; otherwise ran could fall short of offered.
        for (int i = 0; i < 2000; ++i) offered += OfferMidiRemoteEvent(0xB0, 7, 1 + i % 100);
        done = true;
    });
    int ran = 0;
    while (!done.load()) ran += ProcessQueuedMidiCommands(global);
    // The join also makes the plain int offered readable here, since the other thread wrote it
    // without a lock.
    producer.join();
    // Picks up events queued after the loop's last read but before done was seen.
    ran += ProcessQueuedMidiCommands(global);
    EXPECT_EQ(ran, offered);
    EXPECT_EQ(uint32_t(offered) + KeyCommands().ring.refused.load(), 2000u);
}

int g_taps = 0;

TEST_F(KeyCommandsTest, TapTempoRunsAtOnceAndASwitchedOffRemoteQueuesOnlyItsSwitch) {
    const CommandRecord extra[] = {CMD(492, "Toggle MIDI Remote"), CMD(532, "Tap Tempo"), CMD(600, "Other")};
    const CommandGroup groups[] = {{0, "Global", extra, 3}};
    SetCommandCatalogue(groups, 1);
    // The fields are key, modifiers, status, number, on and flags: note 36 for the switch, note 37
    // for the tap, controller 20 for the third command.
    KeyCommands().table[492] = {0, 0, 0x90, 36, 1, 0};
    KeyCommands().table[532] = {0, 0, 0x90, 37, 1, 0};
    KeyCommands().table[600] = {0, 0, 0xB0, 20, 1, 0};
    RebuildMidiCommandTables();
    g_taps = 0;
    KeyCommands().tap_tempo = [] { ++g_taps; };
    EXPECT_FALSE(OfferMidiRemoteEvent(0x90, 37, 90)) << "tap tempo is never queued";
    // No queue has been processed yet, so the tap must have happened inside the offering call.
    EXPECT_EQ(g_taps, 1);
    EXPECT_FALSE(OfferMidiRemoteEvent(0x80, 37, 0)) << "its note-off neither, and it does not tap";
    EXPECT_EQ(g_taps, 1);
    KeyCommands().remote_off = true;
    EXPECT_FALSE(OfferMidiRemoteEvent(0xB0, 20, 5)) << "remote off";
    EXPECT_TRUE(OfferMidiRemoteEvent(0x90, 36, 100)) << "the switch itself";
    EXPECT_TRUE(OfferMidiRemoteEvent(0x80, 36, 0)) << "its note-off taken as note-on";
    KeyCommands().remote_off = false;
    EXPECT_TRUE(OfferMidiRemoteEvent(0xB0, 20, 5));
    KeyCommands().tap_tempo = nullptr;
    // The records used above are local to this test, so the lasting catalogue goes back in before
    // they end.
    SetCommandCatalogue(kGroups, 2);
}

} // namespace
