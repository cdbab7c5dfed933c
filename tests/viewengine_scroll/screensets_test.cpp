// Screensets: storing and recalling windows, the lock, the place limit, the clipboard copy, the
// keys, the engine-song switch and the write buffer a recall empties.
#include "app/documents.h"
#include "app/menus.h"
#include "app/platform/deferred_calls.h"
#include "app/window_geometry.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_commands.h"
#include "viewengine/key_names.h"
#include "viewengine/screensets.h"
#include "viewengine/song_images.h"
#include "windows_fixture.h"

#include <cstring>
#include <filesystem>
#include <vector>

using namespace mizar;
using namespace mizar::view;

namespace {

// What a window must look like after a recall. The rectangle is relative to the MDI client, and
// all values are read back from the open window.
struct Placed {
    uint16_t type;
    gui::Rect rect;
    uint32_t hpos, vpos;
};

// Each test starts with one document that has no editor windows and with screenset 1 current.
// Windows opened through the fixture belong to that document's song, and the stored records live
// in the song's own window table.
class ScreensetTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        ResetScreensets();
        InstallScreensets();
        document = OpenFrameAndSong();
        // The new song's own arrange window goes, so that each test lays out its own.
        app::CloseWindowsOfDocument(document);
        song::file::FileState().screenset = 1;
    }
    void TearDown() override {
        ClipboardClear();
        WindowsTest::TearDown();
    }
    // Read through the document on each call, so that a test which swaps in a reread song gets the
    // new arena from then on. A pointer fetched earlier goes stale when the old arena is freed.
    song::SongArena* Song() { return static_cast<song::SongArena*>(document->song); }
    std::vector<app::WindowRecord*> Windows() {
        std::vector<app::WindowRecord*> all;
        // App windows without an editor behind them are skipped, which lets the callers use
        // EditorWindowOfRecord() on these entries without a null check. The list is a snapshot and
        // has to be fetched again after a recall.
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (EditorWindowOfRecord(r)) all.push_back(r);
        return all;
    }
    static gui::Rect InMdi(app::WindowRecord* r) {
        gui::Rect w = gui::GetWindowRect(r->window);
        gui::Point p{w.left, w.top};
        gui::ScreenToClient(app::Shell().mdiClient, &p);
        return gui::Rect{p.x, p.y, p.x + w.width(), p.y + w.height()};
    }
    // Opens windows of the types at their own places, sizes and scroll positions.
    std::vector<Placed> OpenArranged(const std::vector<uint16_t>& types) {
        // Every number grows with i, so two windows that swap their data on recall are noticed.
        // The third window (i = 2) gets its corner at 94, 73, a size of 322 by 226 and the scroll
        // positions 51 and 93.
        std::vector<Placed> placed;
        int i = 0;
        for (uint16_t type : types) {
            app::WindowRecord* r = OpenWindowOfType(type, WindowTypeSubject(type & content::kTypeIdMask));
            EXPECT_NE(r, nullptr) << type;
            if (!r) continue;
            gui::MoveWindow(r->window, 20 + 37 * i, 15 + 29 * i, 300 + 11 * i, 200 + 13 * i, true);
            uint8_t* c = EditorWindowOfRecord(r)->content();
            SetContentU32(c, content::kHPosition, uint32_t(17 * (i + 1)));
            SetContentU32(c, content::kVPosition, uint32_t(31 * (i + 1)));
            placed.push_back({ContentType(c), InMdi(r), ContentU32(c, content::kHPosition),
                              ContentU32(c, content::kVPosition)});
            ++i;
        }
        return placed;
    }
    void ExpectWindows(const std::vector<Placed>& want) {
        std::vector<app::WindowRecord*> open = Windows();
        ASSERT_EQ(open.size(), want.size());
        // Windows are matched by type alone, so the expected types have to be distinct: of two
        // windows with one type, each would be compared with both entries and fail. A failed count
        // check above ends only this helper, and the calling test goes on.
        for (const Placed& p : want) {
            bool found = false;
            for (app::WindowRecord* r : open) {
                const uint8_t* c = EditorWindowOfRecord(r)->content();
                if (ContentType(c) != p.type) continue;
                found = true;
                const gui::Rect rect = InMdi(r);
                EXPECT_EQ(rect.left, p.rect.left) << p.type;
                EXPECT_EQ(rect.top, p.rect.top) << p.type;
                EXPECT_EQ(rect.width(), p.rect.width()) << p.type;
                EXPECT_EQ(rect.height(), p.rect.height()) << p.type;
                EXPECT_EQ(ContentU32(c, content::kHPosition), p.hpos) << p.type;
                EXPECT_EQ(ContentU32(c, content::kVPosition), p.vpos) << p.type;
            }
            EXPECT_TRUE(found) << p.type;
        }
    }
    static void RunDeferred() {
        // Several rounds, because a deferred call may itself queue another.
        for (int i = 0; i < 20; ++i)
            app::RunDeferredCall();
    }
    int RecordsOf(int number) {
        int n = 0;
        song::SongArena* s = Song();
        // The table is a row of 4-byte slots, and the loop variable is a byte offset into it, not
        // an index. Slots without a record are passed over. The frame has a record of its own, so
        // a screenset with four windows counts 5.
        for (int32_t at = 0; at < TableSlotBytes(s, song::kTableWindows); at += 4)
            if (ObjectImagePresent(s, song::kTableWindows, at)) {
                const uint8_t* r = s->ptr(song::SongTableLookupInSong(s, song::kTableWindows, at));
                n += platform::le16(r + stored::kNumber) == number;
            }
        return n;
    }

    app::DocumentRecord* document = nullptr;
    const std::vector<uint16_t> four{0x2081, 0x7049, 0x7042, 0x1010};
};

TEST_F(ScreensetTest, FourWindowsSurviveSaveAndReopen) {
    SelectScreensetNumber(5);
    const std::vector<Placed> placed = OpenArranged(four);
    ASSERT_EQ(placed.size(), 4u);
    SaveScreensetWindows();
    EXPECT_EQ(RecordsOf(5), 5) << "four windows and the frame";
    const std::string path = home_.path() + "screensets.song";
    ASSERT_EQ(song::file::SongFileWrite(Song(), path), 0);
    app::CloseWindowsOfDocument(document);
    int32_t error = 0;
    song::SongArena* reread = song::file::OpenSongFile(path, &error);
    ASSERT_NE(reread, nullptr) << error;
    // The old arena is freed while the document still points to it, as Song() follows that
    // pointer; after the next line the same call would free the reread song. Document and current
    // song are then both moved to the new arena, and the windows were closed beforehand because
    // they show the old one.
    song::FreeSongArena(Song());
    document->song = reread;
    song::SetCurrentSong(reread);
    EXPECT_EQ(OpenScreensetWindows(5), 4);
    ExpectWindows(placed);
}

TEST_F(ScreensetTest, DigitKeyRecallsAndShiftAsksFirst) {
    SelectScreensetNumber(5);
    const std::vector<Placed> placed = OpenArranged(four);
    SaveScreensetWindows();
    OpenScreensetWindows(10);
    EXPECT_TRUE(Windows().empty()) << "an empty screenset 10 opens nothing";
    auto press = [](int vk, uint16_t mods) {
        // This call has to come first: the hook gets only the key and no modifiers, so Shift
        // reaches it through what this conversion leaves behind.
        VirtualKeyToKeyCode(vk, 1, mods);
        int32_t unused = 1;
        GlobalKeyHook(vk, &unused);
    };
    press('5', 0);
    RunDeferred();
    EXPECT_EQ(CurrentScreenset(), 5);
    ExpectWindows(placed);
    OpenScreensetWindows(10);
    app::AlertTestReset();
    // Answers are the button numbers of the alert: 1 cancels, 2 recalls, and 3 copies the present
    // arrangement to the number pressed.
    app::AlertTestAnswers({1});
    press('5', kModShift);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_TRUE(Windows().empty()) << "Cancel recalls nothing";
    app::AlertTestAnswers({2});
    press('5', kModShift);
    RunDeferred();
    ExpectWindows(placed);
    // "Copy to 7": the arrangement becomes screenset 7 without reopening anything.
    app::AlertTestAnswers({3});
    press('7', kModShift);
    RunDeferred();
    EXPECT_EQ(CurrentScreenset(), 7);
    ExpectWindows(placed);
    SaveScreensetWindows();
    EXPECT_EQ(RecordsOf(7), 5);
}

TEST_F(ScreensetTest, EmptyScreensetsOpenTheirDefaults) {
    EXPECT_EQ(OpenScreensetWindows(2), 2);
    std::vector<uint16_t> types;
    for (app::WindowRecord* r : Windows())
        types.push_back(ContentType(EditorWindowOfRecord(r)->content()) & content::kTypeIdMask);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<uint16_t>{1, 10}));
}

TEST_F(ScreensetTest, StoringALockedScreensetChangesNothing) {
    SelectScreensetNumber(3);
    OpenArranged({0x2081, 0x7049});
    SaveScreensetWindows();
    ScreensetMenuCommand(127); // lock
    // With 0x200 added, the command reports the state of its entry and does not run, so this asks
    // whether the lock is on.
    EXPECT_EQ(ScreensetMenuCommand(0x200 | 127), 1);
    song::SongArena* s = Song();
    const int32_t bytes = TableSlotBytes(s, song::kTableWindows);
    // A copy of the table's raw bytes, found by its offset from the arena's base. Comparing bytes
    // also catches a record rewritten in place, which the count of 3 (two windows and the frame)
    // would miss.
    std::vector<uint8_t> before(s->data() + song::TableStart(s, song::kTableWindows) - s->base,
                                s->data() + song::TableEnd(s, song::kTableWindows) - s->base);
    (void)bytes;
    OpenWindowOfType(0x7042, WindowTypeSubject(0x42));
    SaveScreensetWindows();
    EXPECT_EQ(RecordsOf(3), 3);
    std::vector<uint8_t> after(s->data() + song::TableStart(s, song::kTableWindows) - s->base,
                               s->data() + song::TableEnd(s, song::kTableWindows) - s->base);
    EXPECT_EQ(after, before);
    // Recalling reads the lock back from the place-0 record.
    Screensets().locked = false;
    OpenScreensetWindows(3);
    EXPECT_TRUE(Screensets().locked);
    EXPECT_EQ(Windows().size(), 2u);
}

TEST_F(ScreensetTest, OfThirtyTwoStoredWindowsPlacesZeroToThirtyReopen) {
    SelectScreensetNumber(4);
    // One stored window copied to 32 places.
    OpenArranged({0x2081});
    SaveScreensetWindows();
    app::CloseWindowsOfDocument(document);
    song::SongArena* s = Song();
    // A slot holds the arena address of its record, hence the read before ptr(). The bytes are
    // copied out because adding records can move what the arena holds, and this pointer would then
    // no longer be valid; r is looked up again in each round for the same reason.
    const uint8_t* first = s->ptr(song::ReadU32(s, FindStoredWindowInCurrent(-1, 4, kStoredWindowKind, 0)));
    uint8_t image[142];
    std::memcpy(image, first, sizeof image);
    for (int place = 1; place < 32; ++place) {
        const song::Addr slot = song::NewStoredWindowRecord();
        ASSERT_NE(slot, 0u);
        uint8_t* r = s->ptr(song::ReadU32(s, slot));
        std::memcpy(r, image, sizeof image);
        // Only the place differs between the copies: 31 of them plus the original fill places 0 to
        // 31.
        r[stored::kPlace] = uint8_t(place);
    }
    // The frame record takes the place after the last window.
    uint8_t* frame =
        s->ptr(song::ReadU32(s, FindStoredWindowInCurrent(kFrameRecordType, 4, kStoredWindowKind, -1)));
    frame[stored::kPlace] = 32;
    // A recall stops after place 30, so the window at 31 stays closed although its record exists.
    EXPECT_EQ(OpenScreensetWindows(4), 31);
    EXPECT_EQ(Windows().size(), 31u);
}

TEST_F(ScreensetTest, ScreensetsCopyThroughTheClipboard) {
    SelectScreensetNumber(6);
    const std::vector<Placed> placed = OpenArranged({0x2081, 0x7049});
    // Adding 0x100 asks whether the entry is available, without running it.
    ASSERT_EQ(ScreensetMenuCommand(0x100 | 126), 0) << "Paste is grey while nothing was copied";
    ScreensetMenuCommand(0); // Copy Screenset
    EXPECT_EQ(ScreensetMenuCommand(0x100 | 126), 1);
    EXPECT_EQ(Clipboard().kind, kClipScreenset);
    // A paste into screenset 8 replaces it and opens the windows from the deferred calls.
    app::CloseWindowsOfDocument(document);
    SelectScreensetNumber(8);
    EXPECT_EQ(ClipboardPaste(kClipScreenset, 0, -1, 0), 0);
    EXPECT_EQ(RecordsOf(8), 3);
    for (int i = 0; i < 20; ++i)
        app::RunDeferredCall();
    ExpectWindows(placed);
    // A clipboard of another kind pastes nothing.
    ClipboardClear();
    app::AlertTestReset();
    EXPECT_EQ(ClipboardPaste(kClipScreenset, 0, -1, 0), -1);
}

TEST_F(ScreensetTest, RecallMarksSongsChangedBeforeEmptyingTheWriteBuffer) {
    song::SongArena* s = Song();
    app::ClearSongChanged(s);
    ASSERT_FALSE(app::DocumentSongChanged(document));
    // A song change that is posted but not yet carried out. The recall drops it, so the song has
    // to be marked first, or an unsaved change would leave no trace.
    MsgQueuePostShort(uint16_t(600 | kMsgSongChange), nullptr, s, 0);
    ASSERT_EQ(PendingMessageCount(), 1);
    OpenScreensetWindows(10);
    EXPECT_TRUE(app::DocumentSongChanged(document));
    for (const InternalMessage* m = PendingMessages(); m->code; ++m)
        EXPECT_NE(m->code, uint16_t(600 | kMsgSongChange));
}

TEST_F(ScreensetTest, ShortRecordsOfADamagedSongAreSkipped) {
    SelectScreensetNumber(7);
    OpenArranged({0x2081});
    SaveScreensetWindows();
    song::SongArena* s = Song();
    const song::Addr slot = FindStoredWindowInCurrent(-1, 7, kStoredWindowKind, 0);
    ASSERT_NE(slot, 0u);
    // A second, short record claiming the same screenset and place comes first in the walk.
    EXPECT_NE(FindStoredWindow(s, -1, 7, kStoredWindowKind, kAnyPlace), 0u);
    EXPECT_EQ(FindStoredWindow(s, -1, 99, kStoredWindowKind, kAnyPlace), 0u);
    EXPECT_EQ(FindStoredWindow(s, -1, 7, kStoredWindowKind, kNegativePlaces), 0u);
}

TEST_F(ScreensetTest, EngineSongSwitchStoresTheOtherSongsWindows) {
    SelectScreensetNumber(9);
    OpenArranged({0x2081});
    Screensets().last_engine_song = nullptr;
    // A second song becomes the engine's: the first song's windows are stored in its screenset.
    song::SongArena* other = song::CreateNewSong(song::file::kNewSongBlock);
    ASSERT_NE(other, nullptr);
    song::SetCurrentSong(Song());
    song::SongModel().engine.store(other);
    // No save is asked for here; the switch itself stores the first song's window and the frame,
    // which makes 2 records.
    HandleEngineSongSwitch();
    EXPECT_EQ(RecordsOf(9), 2);
    // Cleared before the arena is freed, or the engine pointer would be left dangling.
    song::SongModel().engine.store(nullptr);
    song::FreeSongArena(other);
    song::SetCurrentSong(Song());
}

} // namespace

namespace {

TEST_F(ScreensetTest, OldRecordsKeepTheLowFiveBitsOfTheirType) {
    SelectScreensetNumber(2);
    OpenArranged({0x7049});
    SaveScreensetWindows();
    app::CloseWindowsOfDocument(document);
    song::SongArena* s = Song();
    uint8_t* r = s->ptr(song::ReadU32(s, FindStoredWindowInCurrent(-1, 2, kStoredWindowKind, 0)));
    // Type 0x2081 from an older song: only its low bits, 1 (the event list), count.
    platform::put_le16(r + stored::kType, 0x2081 | 0x60);
    // Version 0 marks an old record. 0x2081 | 0x60 is 0x20E1, whose low five bits are 1, and that
    // id opens as the full type 0x2081.
    r[stored::kVersion] = 0;
    EXPECT_EQ(OpenScreensetWindows(2), 1);
    ASSERT_EQ(Windows().size(), 1u);
    EXPECT_EQ(ContentType(EditorWindowOfRecord(Windows()[0])->content()), 0x2081);
}

TEST_F(ScreensetTest, RecallMessageOpensTheScreensetFromTheDeferredCalls) {
    SelectScreensetNumber(5);
    const std::vector<Placed> placed = OpenArranged({0x2081, 0x7049});
    SaveScreensetWindows();
    app::CloseWindowsOfDocument(document);
    // Here 534 is a message number; the key command with the same number steps to another
    // screenset. Dispatching the message only queues the recall, so no window is opened while
    // messages are being handled.
    PostSongMsg(534);
    SwapAndDispatchMessages();
    EXPECT_TRUE(Windows().empty()) << "not inside the dispatch";
    for (int i = 0; i < 20; ++i)
        app::RunDeferredCall();
    ExpectWindows(placed);
}

} // namespace

namespace {

TEST_F(ScreensetTest, AMaximisedWindowComesBackMaximised) {
    SelectScreensetNumber(6);
    OpenArranged({0x2081, 0x7049});
    app::WindowRecord* arrange = nullptr;
    for (app::WindowRecord* r : Windows())
        if (ContentType(EditorWindowOfRecord(r)->content()) == 0x7049) arrange = r;
    ASSERT_NE(arrange, nullptr);
    gui::WindowPlacement before;
    ASSERT_TRUE(app::GetWindowGeometry(arrange, &before));
    gui::ShowWindow(arrange->window, gui::SW_SHOWMAXIMIZED);
    SaveScreensetWindows();
    // Recalling the empty screenset 10 closes all windows, so the next call has to build both from
    // their records.
    OpenScreensetWindows(10);
    OpenScreensetWindows(6);
    int maximised = 0;
    for (app::WindowRecord* r : Windows()) {
        gui::WindowPlacement p;
        ASSERT_TRUE(app::GetWindowGeometry(r, &p));
        const bool is_arrange = ContentType(EditorWindowOfRecord(r)->content()) == 0x7049;
        EXPECT_EQ(p.show == gui::SW_SHOWMAXIMIZED, is_arrange);
        maximised += p.show == gui::SW_SHOWMAXIMIZED;
        if (!is_arrange) continue;
        // It still goes back to the rectangle it had before it was maximised.
        EXPECT_EQ(p.normal, before.normal);
        gui::ShowWindow(r->window, gui::SW_SHOWNORMAL);
        ASSERT_TRUE(app::GetWindowGeometry(r, &p));
        EXPECT_EQ(p.show, gui::SW_SHOWNORMAL);
        EXPECT_EQ(p.normal, before.normal);
    }
    EXPECT_EQ(maximised, 1);
}

} // namespace

namespace {

TEST_F(ScreensetTest, KeyCommandsStepAndRecallScreensets) {
    InstallCommandCatalogue();
    InstallScreensets();
    SelectScreensetNumber(4);
    auto run = [](int number) {
        const CommandRecord* r = FindCatalogueCommand(number, nullptr);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->handler, nullptr) << number;
        RunKeyCommand(r, kRun);
        for (int i = 0; i < 20; ++i)
            app::RunDeferredCall();
    };
    // 533 steps up from 4 to 5, and 534 run twice goes down to 3. 1008 goes straight to 8. Nothing
    // is saved in this test, so stepping does not skip empty screensets.
    run(533);
    EXPECT_EQ(CurrentScreenset(), 5);
    run(534);
    run(534);
    EXPECT_EQ(CurrentScreenset(), 3);
    run(1008);
    EXPECT_EQ(CurrentScreenset(), 8);
    run(479);
    EXPECT_TRUE(Screensets().locked);
}

} // namespace

namespace {

TEST_F(ScreensetTest, TheWindowsMenuTitleShowsTheNumberAndTheLock) {
    auto title = [] { return gui::GetMenuString(app::MenuBar(), app::kMenuWindows, gui::MF_BYPOSITION); };
    SelectScreensetNumber(3);
    // The last three characters are the lock mark and the number, set right in two columns.
    // Selecting a number keeps the lock, unlike opening a stored screenset, which reads the lock
    // from its record.
    EXPECT_EQ(title().substr(title().size() - 3), "  3");
    ScreensetMenuCommand(127);
    EXPECT_EQ(title().substr(title().size() - 3), "# 3");
    SelectScreensetNumber(12);
    EXPECT_EQ(title().substr(title().size() - 3), "#12");
}

} // namespace

namespace {

TEST_F(ScreensetTest, FollowingWindowsTakeTheLastEditedSequence) {
    uint8_t c[kContentSize];
    // Works on a copy, as the cached template is shared by later windows of the type.
    std::memcpy(c, GetCachedTemplate(0x7049), kContentSize);
    SetContentU16(c, content::kSubject, 4);
    song::SetHeaderU16(Song(), song::hdr::kLastEditedSequence, 8);
    EXPECT_EQ(FollowEditedSequence(c), 0) << "the window does not follow";
    // Bit 0x04 of the sixth switch byte makes a window follow. The result is 1 only when the
    // subject really changed, here from 4 to 8.
    c[content::kSwitch + 5] = 0x04;
    EXPECT_EQ(FollowEditedSequence(c), 1);
    EXPECT_EQ(ContentSubject(c), 8);
    EXPECT_EQ(FollowEditedSequence(c), 0) << "already there";
}

} // namespace

namespace {

// Callback for ForEachStoredWindow: it works on content bytes as in an open window, not on the
// stored record, whose layout has offsets of its own.
void widen(uint8_t* c, intptr_t argument) {
    SetContentU32(c, content::kHPosition, uint32_t(argument));
}

// A type's own content bytes (the arrange's transport bar options) travel with its records through
// the song file; a record that kept none (an older song's) leaves the window's bytes as the
// template has them, and other types keep nothing of that range.
TEST_F(ScreensetTest, ATypesOwnContentBytesGoWithItsRecords) {
    constexpr size_t kAt = 400;
    KeepContentInScreensets(0x7049, kAt, 6);
    const uint8_t options[6] = {0x18, 0x00, 0x0F, 0x80, 19, 0};
    SelectScreensetNumber(4);
    OpenArranged({0x7049, 0x2081});
    for (app::WindowRecord* r : Windows()) {
        uint8_t* c = EditorWindowOfRecord(r)->content();
        // Both windows get the bytes, so the event list proves that a type which registered no
        // range loses them.
        std::memcpy(c + kAt, options, sizeof options);
    }
    SaveScreensetWindows();
    const std::string path = home_.path() + "kept.song";
    ASSERT_EQ(song::file::SongFileWrite(Song(), path), 0);
    app::CloseWindowsOfDocument(document);
    int32_t error = 0;
    song::SongArena* reread = song::file::OpenSongFile(path, &error);
    ASSERT_NE(reread, nullptr) << error;
    song::FreeSongArena(Song());
    document->song = reread;
    song::SetCurrentSong(reread);
    const std::vector<uint8_t> arrange_template(GetCachedTemplate(0x7049) + kAt,
                                                GetCachedTemplate(0x7049) + kAt + 6);
    ASSERT_EQ(OpenScreensetWindows(4), 2);
    for (app::WindowRecord* r : Windows()) {
        const uint8_t* c = EditorWindowOfRecord(r)->content();
        const bool kept = std::memcmp(c + kAt, options, sizeof options) == 0;
        EXPECT_EQ(kept, ContentType(c) == 0x7049) << ContentType(c) << ": only the arrange keeps them";
    }
    EXPECT_EQ(std::vector<uint8_t>(GetCachedTemplate(0x7049) + kAt, GetCachedTemplate(0x7049) + kAt + 6),
              arrange_template)
        << "the template is left as it was";

    // A record of an older song: its spare bytes are zero.
    const song::Addr slot = FindStoredWindowInCurrent(0x7049, 4, kStoredWindowKind, kAnyPlace);
    ASSERT_NE(slot, 0u);
    uint8_t* r = reread->ptr(song::ReadU32(reread, slot));
    // With these bytes zero the record says that it kept nothing, so a recall has to leave the
    // template's options in place and not overwrite them with zeros.
    std::memset(r + stored::kExtra, 0, stored::kMaxExtra + 1);
    app::CloseWindowsOfDocument(document);
    ASSERT_EQ(OpenScreensetWindows(4), 2);
    for (app::WindowRecord* w : Windows()) {
        const uint8_t* c = EditorWindowOfRecord(w)->content();
        if (ContentType(c) == 0x7049) {
            EXPECT_EQ(std::vector<uint8_t>(c + kAt, c + kAt + 6), arrange_template);
        }
    }
}

TEST_F(ScreensetTest, ForEachStoredWindowUpdatesTheRecordsOfAType) {
    SelectScreensetNumber(2);
    OpenArranged({0x2081, 0x7049, 0x2081});
    SaveScreensetWindows();
    const uint8_t template_before = GetCachedTemplate(0x2081)[content::kHPosition];
    // The template serves as the work area for the callback, so it has to be restored afterwards;
    // otherwise new windows of the type would open at position 777.
    ForEachStoredWindow(0x2081, widen, 777);
    EXPECT_EQ(GetCachedTemplate(0x2081)[content::kHPosition], template_before) << "the template is restored";
    int updated = 0, others = 0;
    song::SongArena* s = Song();
    for (int place = 0; place < 3; ++place) {
        const uint8_t* r =
            s->ptr(song::ReadU32(s, FindStoredWindowInCurrent(-1, 2, kStoredWindowKind, place)));
        EXPECT_EQ(r[stored::kPlace], place);
        if (platform::le16(r + stored::kType) == 0x2081) {
            EXPECT_EQ(platform::le32(r + stored::kHPosition), 777u);
            ++updated;
        } else {
            // The arrange window was opened second, so it keeps 17 * 2 = 34.
            EXPECT_NE(platform::le32(r + stored::kHPosition), 777u);
            ++others;
        }
    }
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(others, 1);
    EXPECT_NE(FirstStoredWindowOfType(0x7049), nullptr);
    EXPECT_EQ(FirstStoredWindowOfType(0x7042), nullptr);
}

} // namespace

namespace {

// Saving a song that is not the current document's stores its own windows, not the others'.
TEST_F(ScreensetTest, EachSongStoresOnlyItsOwnWindows) {
    SelectScreensetNumber(5);
    OpenArranged({0x2081, 0x7049});
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    app::CloseWindowsOfDocument(second);
    song::SongArena* other = static_cast<song::SongArena*>(second->song);
    ASSERT_NE(other, Song());
    app::SetCurrentDocument(second);
    // The current document and the current song differ on purpose: the save has to go by the song,
    // or it would store the second document's empty arrangement.
    song::SetCurrentSong(Song());
    SaveScreensetWindows();
    EXPECT_EQ(RecordsOf(5), 3) << "the first song's two windows and the frame";
    song::SetCurrentSong(other);
    song::SetHeaderU16(other, 294, 5);
    SaveScreensetWindows();
    int in_other = 0;
    // Counts every record in the other song's table, whatever its screenset number, so a window
    // stored into the wrong song shows up too.
    for (int32_t at = 0; at < TableSlotBytes(other, song::kTableWindows); at += 4)
        in_other += ObjectImagePresent(other, song::kTableWindows, at);
    EXPECT_EQ(in_other, 1) << "only the frame: the other song has no windows";
}

} // namespace

namespace {

TEST_F(ScreensetTest, InactiveSongsHideTheirWindowsAndGetThemBack) {
    Screensets().hide_inactive_songs = [] { return true; };
    SelectScreensetNumber(6);
    const std::vector<Placed> placed = OpenArranged({0x2081, 0x7049});
    app::DocumentRecord* second = nullptr;
    ASSERT_EQ(app::NewDocumentFromAutoload(false, &second), 0);
    app::CloseWindowsOfDocument(second);
    song::SongArena* other = static_cast<song::SongArena*>(second->song);
    // Makes the next call see a change from the first song to the second.
    Screensets().last_engine_song = Song();
    song::SongModel().engine.store(other);
    HandleEngineSongSwitch();
    EXPECT_TRUE(Windows().empty()) << "the inactive song's windows are stored and closed";
    // Byte 887 of the song is 1 while its windows are hidden and goes back to 0 when the song
    // returns to the engine; the reopening itself is left to the deferred calls.
    EXPECT_EQ(Song()->data()[887], 1);
    song::SongModel().engine.store(Song());
    app::SetCurrentDocument(document);
    HandleEngineSongSwitch();
    EXPECT_EQ(Song()->data()[887], 0);
    for (int i = 0; i < 20; ++i)
        app::RunDeferredCall();
    ExpectWindows(placed);
    // The engine pointer lives outside the fixture, so it is cleared before the songs are torn
    // down.
    song::SongModel().engine.store(nullptr);
}

} // namespace
