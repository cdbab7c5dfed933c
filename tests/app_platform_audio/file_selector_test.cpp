/*
 * Drives the file selector without a window: scripts play the user, and the tests check the chosen
 * files, the alerts, the recent folders and the bytes on disk. The fixture's runner stands in for
 * the real dialog: it builds a fake from the spec, connects it to the events, calls init, the
 * script and destroy in that order, and returns the end code. The selector may open the dialog
 * again, which takes the next script. The runner, the alert answers and the selection outlive a
 * call, so the fixture resets them around each test.
 */
#include "app/platform/file_selector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

#include "app/platform/alert.h"
#include "app/platform/recent_folders.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;
using namespace mizar::app::selector_ids;

namespace {

// The dialog as a script drives it: what the selector sets is kept, what the user does is called
// through the events.
struct FakeDialog : SelectorDialog {
    std::string folder;
    std::vector<std::string> files, selected;
    // These maps are keyed by control id. Reading with [] creates a missing entry, so a control
    // that was not set reads as unchecked, disabled or without rows.
    std::map<int, std::vector<std::string>> items;
    std::map<int, int> combo;
    std::map<int, std::vector<int>> list_selection;
    std::map<int, bool> checked, enabled;
    std::map<int, std::string> texts;
    std::string file_name;
    // -100 means that nothing has ended the dialog yet. Scripts test for it to see that the dialog
    // stayed open, and the runner turns it into 0.
    int ended = -100;
    SelectorDialogSpec spec;

    void SetItemText(int id, const std::string& text) override { texts[id] = text; }
    void EnableItem(int id, bool on) override { enabled[id] = on; }
    void ShowItem(int, bool) override {}
    void CheckItem(int id, bool on) override { checked[id] = on; }
    bool IsItemChecked(int id) override { return checked[id]; }
    void SetItems(int id, const std::vector<std::string>& rows, int sel) override {
        items[id] = rows;
        combo[id] = sel;
    }
    // Looks before reading, because [] would create an entry of 0 and so report the first row as
    // selected.
    int ComboSelection(int id) override { return combo.count(id) ? combo[id] : -1; }
    std::vector<int> ListSelection(int id) override { return list_selection[id]; }
    std::string CurrentFolder() override { return folder; }
    std::vector<std::string> FolderFiles() override { return files; }
    std::vector<std::string> SelectedFiles() override { return selected; }
    void SetFileName(const std::string& n) override { file_name = n; }
    void Refresh() override {}
    // Only records the code; the script runs on after it, unlike a user whose window has closed.
    void End(int code) override { ended = code; }
};

using Script = std::function<void(FakeDialog&, SelectorEvents&)>;

class FileSelector : public ::testing::Test {
protected:
    mizar::test::ScopedHome home;
    mizar::test::TempDir dir;
    std::vector<Script> runs; // one script per time the dialog opens
    std::vector<SelectorDialogSpec> shown;

    void SetUp() override {
        AlertTestAnswers({});
        // The runner captures the fixture by reference, so TearDown must unset it before the
        // fixture goes.
        SetSelectorDialogRunner([this](const SelectorDialogSpec& spec, SelectorEvents& events) {
            FakeDialog d;
            d.spec = spec;
            d.folder = spec.folder;
            shown.push_back(spec);
            // The events need the dialog before init, which fills the controls through this
            // pointer. It points to a local and is valid only until the runner returns.
            events.dialog = &d;
            events.init();
            // The spec was pushed above, so the first opening has size 1 and takes runs[0]. An
            // opening beyond the last script does nothing and ends with 0, like Cancel.
            if (shown.size() <= runs.size()) runs[shown.size() - 1](d, events);
            if (d.ended == -100) d.ended = 0;
            if (events.destroy) events.destroy();
            return d.ended;
        });
    }
    void TearDown() override {
        SetSelectorDialogRunner(nullptr);
        FileSelectorFreeState();
        AlertTestReset();
    }
    // Adds the slash just when it is missing, since the tests append names directly and compare
    // with folders that end in one.
    std::string folder() const { return dir.path() + (dir.path().back() == '/' ? "" : "/"); }
    std::vector<AudioFileType> wave() const { return {{kAudioTypeWave, "Wave", {".wav"}}}; }
    // The first line of the newest alert, or an empty string when there was no alert or it had no
    // lines.
    std::string last_alert() const {
        return AlertTestLog().empty()                ? std::string()
               : AlertTestLog().back().lines.empty() ? ""
                                                     : AlertTestLog().back().lines[0];
    }
};

TEST_F(FileSelector, OkChoosesTheFileAndRecordsItsFolder) {
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        EXPECT_TRUE(e.file_ok({d.folder + "Take.WAV"}));
        // file_ok returning true only permits the close; the script supplies the OK code that the
        // real dialog would return.
        d.ended = 1;
    });
    FileSelectorRequest request{"Open", folder(), wave(), 0, false};
    FileSelectorResult result;
    ASSERT_TRUE(RunFileSelector(request, kSelectorSong, result));
    EXPECT_EQ(result.spec.path(), folder() + "Take.WAV");
    EXPECT_EQ(result.type, kAudioTypeWave);
    EXPECT_EQ(MostRecentFolder("Song"), folder());
    EXPECT_EQ(shown.at(0).layout, SelectorLayoutKind::NonAudio);
    // RunFileSelector frees the selection before it returns, whereas after FileSelectorRun it can
    // be read until FileSelectorFreeState.
    FileSpec spec;
    EXPECT_EQ(FileSelectorLastSpec(spec), -1); // the state went with the run
}

// The surfaces hear when the dialog opens and when it has closed, once each, around its run.
TEST_F(FileSelector, TheSurfacesHearTheDialogOpenAndClose) {
    // Static, so that the hooks can be lambdas without captures; it must be cleared because it
    // keeps its text if the test is repeated.
    static std::string events;
    events.clear();
    SetFileSelectorSurfaceHooks([] { events += "open "; }, [] { events += "closed"; });
    runs.push_back([&](FakeDialog& d, SelectorEvents&) {
        events += "shown ";
        d.ended = 0;
    });
    FileSelectorResult result;
    EXPECT_FALSE(RunFileSelector({"Open", folder(), wave(), 0, false}, kSelectorSong, result));
    EXPECT_EQ(events, "open shown closed");
    // TearDown doesn't unset these hooks, so the test does it itself.
    SetFileSelectorSurfaceHooks(nullptr, nullptr);
}

TEST_F(FileSelector, RefusesASecondSelectorNoTypesAndUnknownKinds) {
    int32_t inner = 0;
    runs.push_back([&](FakeDialog&, SelectorEvents&) {
        // Runs while the outer dialog is still open, which is what makes it the second selector.
        inner = FileSelectorRun({"Inner", folder(), wave(), 0, false}, kSelectorSong, {});
    });
    // A cancelled run also returns 0; the selection count tells it from a choice, and -1 is kept
    // for refusals.
    EXPECT_EQ(FileSelectorRun({"Outer", folder(), wave(), 0, false}, kSelectorSong, {}), 0);
    EXPECT_EQ(inner, -1);
    EXPECT_EQ(last_alert(), "There can be only one!");
    EXPECT_EQ(FileSelectorSelectionCount(), 0); // Cancel chose nothing
    FileSelectorFreeState();

    EXPECT_EQ(FileSelectorRun({"None", folder(), {}, 0, false}, kSelectorSong, {}), -1);
    EXPECT_EQ(last_alert(), "Please don't call FileSel with less than one file type!");
    EXPECT_EQ(FileSelectorRun({"Odd", folder(), wave(), 0, false}, 7, {}), -1);
    EXPECT_EQ(last_alert(), "Unknown File Selector Box Type: 7");
    // The three refusals came before a dialog was opened, so just the outer run was shown.
    EXPECT_EQ(shown.size(), 1u);
}

// The collection keeps one entry per file; Add All takes the folder's files; removing more than
// 512 at once is refused; Done ends the run with what was collected.
TEST_F(FileSelector, CollectionAddsOnceRemovesAtMost512AndEndsWithDone) {
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        EXPECT_EQ(d.spec.layout, SelectorLayoutKind::AudioMulti);
        // The two names differ in case alone and count as one file, with the first spelling kept.
        // When collecting, false doesn't mean a refusal: the file is added and the dialog stays
        // open for more.
        EXPECT_FALSE(e.file_ok({d.folder + "a.wav", d.folder + "A.WAV"})); // stays open
        EXPECT_EQ(d.items[kCollection], (std::vector<std::string>{"a.wav"}));
        // None of these is a.wav, so Add All gives 1 + 600 = 601 rows.
        for (int i = 0; i < 600; ++i)
            d.files.push_back("f" + std::to_string(i) + ".wav");
        e.command(kAddAll, kClicked);
        ASSERT_EQ(d.items[kCollection].size(), 601u);
        // Rows 0 to 512 are 513 items, one over the limit, and the whole removal is refused rather
        // than cut short.
        for (int i = 0; i < 513; ++i)
            d.list_selection[kCollection].push_back(i);
        e.command(kRemoveFile, kClicked);
        EXPECT_EQ(last_alert(), "Too many items selected.");
        EXPECT_EQ(d.items[kCollection].size(), 601u);
        d.list_selection[kCollection].pop_back();
        // A double click in the collection removes the selected rows just as the button does. Rows
        // 0 to 511 are a.wav and f0 to f510, so f511.wav becomes the first of 601 - 512 = 89.
        e.command(kCollection, kDoubleClicked);
        EXPECT_EQ(d.items[kCollection].size(), 89u);
        EXPECT_EQ(d.items[kCollection].front(), "f511.wav");
        e.command(kDone, kClicked);
    });
    EXPECT_EQ(FileSelectorRun({"Collect", folder(), wave(), 0, false}, kSelectorAudio | kSelectorCollect, {}),
              0);
    EXPECT_EQ(FileSelectorSelectionCount(), 89);
    FileSpec first;
    // A successful call returns the file's type index instead of -1 and here fills in the first
    // row of the collection.
    EXPECT_EQ(FileSelectorLastSpec(first), int32_t(kAudioTypeWave));
    EXPECT_EQ(first.name, "f511.wav");
}

// Choosing a recent folder opens the dialog again there; a folder that is gone is reported and
// leaves the list. A long folder shows without its first component.
TEST_F(FileSelector, RecentFoldersRestartTheDialogOrLeaveTheList) {
    // This folder is never created. It is recorded before the other one, and the newest comes
    // first, so it sits in row 1 of the list.
    const std::string gone = folder() + "gone/";
    const std::string there = folder() + std::string(60, 'x') + "/";
    mkdir(there.c_str(), 0700);
    RecordRecentFolder("Audio", gone);
    RecordRecentFolder("Audio", there);
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        ASSERT_EQ(d.items[kRecentFolders].size(), 2u);
        EXPECT_EQ(d.items[kRecentFolders][0], RecentFolderDisplayName(there));
        EXPECT_LT(d.items[kRecentFolders][0].size(), there.size());
        // Row 1 is the missing folder: choosing it raises the alert and drops the entry, but the
        // dialog stays open. The remaining folder then moves into the list alone, and choosing row
        // 0 restarts the dialog there.
        d.combo[kRecentFolders] = 1;
        e.command(kRecentFolders, kSelectionChosen);
        EXPECT_EQ(d.ended, -100);
        EXPECT_EQ(RecentFolders("Audio"), (std::vector<std::string>{there}));
        d.combo[kRecentFolders] = 0;
        e.command(kRecentFolders, kSelectionChosen);
    });
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        EXPECT_EQ(d.folder, there);
        EXPECT_EQ(d.combo[kRecentFolders], 0);
        EXPECT_TRUE(e.file_ok({there + "b.wav"}));
        d.ended = 1;
    });
    FileSelectorResult result;
    // The second opening starts in the chosen recent folder, so the requested one no longer
    // matters.
    EXPECT_TRUE(RunFileSelector({"Open", "/nowhere/", wave(), 0, false}, kSelectorAudio, result));
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(result.spec.path(), there + "b.wav");
    EXPECT_NE(last_alert().find("doesn't exist anymore"), std::string::npos);
}

TEST_F(FileSelector, PreviewFollowsAutoPlayAndStopsAtTheEnd) {
    std::vector<std::string> played;
    int stops = 0;
    // The callbacks refer to locals of this test, so they are replaced by empty ones before it
    // returns.
    SetSelectorPreview({[&](const FileSpec& s) {
                            played.push_back(s.name);
                            return true;
                        },
                        [&] { ++stops; }, nullptr});
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        // Nothing is selected after init, so there is nothing to play.
        EXPECT_FALSE(d.enabled[kPlay]);
        d.selected = {d.folder + "one.wav"};
        e.selection_change(); // auto-play is off: nothing plays
        // The fake doesn't toggle a box on a click, so the script sets the state before it sends
        // the command. Switching auto-play on doesn't play one.wav, which is already selected;
        // playing waits for the next selection change.
        d.checked[kAutoPlay] = true;
        e.command(kAutoPlay, kClicked);
        d.selected = {d.folder + "two.wav"};
        e.selection_change();
        e.command(kPlay, kClicked); // stops what plays
    });
    // The Play click is the one stop; closing the dialog afterwards doesn't send a second.
    EXPECT_EQ(FileSelectorRun({"Open", folder(), wave(), 0, false}, kSelectorAudio, {}), 0);
    EXPECT_EQ(played, (std::vector<std::string>{"two.wav"}));
    EXPECT_EQ(stops, 1);
    SetSelectorPreview({});
    runs.clear();
}

} // namespace

namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The save dialogs of the audio side go through the selector: the chosen name's extension picks
// the type, otherwise the filter's type sets its extension; the folder is remembered.
TEST_F(FileSelector, AudioSaveTakesTheTypeByExtensionOrFilter) {
    // The order matters: the index that comes back counts in this list, 0 for Wave and 1 for AIFF.
    const std::vector<AudioFileType> types = {{kAudioTypeWave, "Wave", {".wav"}},
                                              {kAudioTypeAiff, "AIFF", {".aif"}}};
    struct Case {
        std::string typed;
        int filter;
        std::string name;
        int32_t type_index;
    } cases[] = {{"Mix.aif", 0, "Mix.aif", 1}, {"Mix", 1, "Mix.aif", 1}, {"Mix.txt", 9, "Mix.wav", 0}};
    for (const Case& c : cases) {
        runs.clear();
        shown.clear();
        runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
            EXPECT_TRUE(d.spec.save);
            e.type_change(c.filter);
            EXPECT_TRUE(e.file_ok({d.folder + c.typed}));
            d.ended = 1;
        });
        FileSpec spec{0, folder(), "Old.wav"};
        int32_t index = 0;
        ASSERT_TRUE(AskSaveAudioFiles(spec, index, types, {}));
        EXPECT_EQ(spec.name, c.name) << c.typed;
        EXPECT_EQ(index, c.type_index) << c.typed;
        EXPECT_EQ(shown.at(0).title, "Save Audio File(s) as");
        EXPECT_EQ(shown.at(0).name, "Old.wav");
    }
    // Without a script the dialog ends as cancelled; this call is made just to see the folder it
    // opens in.
    runs.clear();
    FileSpec elsewhere{0, "/tmp/", "x.wav"};
    int32_t index = 0;
    EXPECT_FALSE(AskSaveAudioFiles(elsewhere, index, types, {}));
    EXPECT_EQ(shown.back().folder, folder()); // the remembered save folder, not the caller's
}

// A song saved over an existing file asks first, also when the name was typed without its
// extension; "No" keeps the dialog open, "Yes" takes the name. A new name asks nothing.
TEST_F(FileSelector, SavingASongOverAnExistingFileAsksFirst) {
    write_bytes(folder() + "Song.MZG", {1});
    const std::vector<AudioFileType> songs = {{1, "Songs", {".MZG"}}};
    // Answer 1 is "No" and 2 is "Yes". The existence check uses the completed name, so "Song" and
    // "Song.txt" both ask about Song.MZG.
    struct Case {
        const char* typed;
        std::vector<int> answers;
        bool taken;
        size_t questions;
    } cases[] = {{"Song.MZG", {1}, false, 1},
                 {"Song", {2}, true, 1},
                 {"Song.txt", {2}, true, 1},
                 {"New.MZG", {}, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        runs.clear();
        shown.clear();
        // Empties the log, so that the number of questions counted below belongs to this case
        // alone.
        AlertTestReset();
        AlertTestAnswers(c.answers);
        bool accepted = false;
        runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
            accepted = e.file_ok({d.folder + c.typed});
            d.ended = accepted ? 1 : 0;
        });
        FileSpec spec{0, folder(), "Untitled.MZG"};
        int32_t index = 0;
        EXPECT_EQ(AskSaveFileWithSelector(spec, kSelectorSong, songs, index, "Save Document as:"), c.taken);
        EXPECT_EQ(accepted, c.taken);
        ASSERT_EQ(AlertTestLog().size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(last_alert(), "\"Song.MZG\" already exists.");
        }
    }
    // Opening an existing song asks nothing.
    runs.clear();
    shown.clear();
    AlertTestReset();
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        EXPECT_TRUE(e.file_ok({d.folder + "Song.MZG"}));
        d.ended = 1;
    });
    FileSpec spec{0, folder(), ""};
    int32_t index = 0;
    EXPECT_TRUE(AskOpenFileWithSelector(spec, kSelectorSong, songs, index, "Open Document:"));
    EXPECT_TRUE(AlertTestLog().empty());
}

// "New name" in the join's question writes the stereo file under the chosen name and leaves the
// existing one alone.
TEST_F(FileSelector, JoinIntoANewNameLeavesTheExistingFile) {
    // Each side holds two samples of two bytes. The join alternates them, left first: 1 2, 5 6, 3
    // 4, 7 8.
    const std::vector<uint8_t> left = {1, 2, 3, 4}, right = {5, 6, 7, 8};
    write_bytes(folder() + "Take.L", left);
    write_bytes(folder() + "Take.R", right);
    // The joined file would be called Take.wav, so this one brings up the question; answer 3 is
    // "New name".
    write_bytes(folder() + "Take.wav", {9});
    AlertTestAnswers({3});
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        EXPECT_TRUE(e.file_ok({folder() + "Other.wav"}));
        d.ended = 1;
    });
    AudioFileLayout layout;
    layout.channels = 1;
    FileSpec dest;
    ASSERT_TRUE(JoinSplitStereoFile(layout, {0, folder(), "Take.L"}, {0, folder(), "Take.R"}, &dest));
    EXPECT_EQ(dest.name, "Other.wav");
    EXPECT_EQ(read_bytes(folder() + "Other.wav"), (std::vector<uint8_t>{1, 2, 5, 6, 3, 4, 7, 8}));
    EXPECT_EQ(read_bytes(folder() + "Take.wav"), (std::vector<uint8_t>{9}));
}

// The answers are 1 to abort, 2 to replace and 3 to choose another name. On success the call hands
// back an open file, which the caller must close.
TEST_F(FileSelector, MixdownOverAnExistingFileAbortsReplacesOrRenames) {
    write_bytes(folder() + "Mix.wav", {9, 9});
    FileRef ref = 0;
    uint32_t type = kAudioTypeWave;
    FileSpec spec{0, folder(), "Mix.wav"};
    AlertTestAnswers({1});
    // Aborting returns -128 without opening the selector and leaves the two old bytes in place.
    EXPECT_EQ(AskMixdownFileName(spec, nullptr, ref, nullptr, 10, 44100, type, 16, 2), -128);
    EXPECT_EQ(read_bytes(folder() + "Mix.wav").size(), 2u);

    AlertTestAnswers({3});
    runs.push_back([&](FakeDialog& d, SelectorEvents& e) {
        EXPECT_TRUE(e.file_ok({folder() + "Mix 2.wav"}));
        d.ended = 1;
    });
    // The type is both input and output, and the name chosen in the selector is written back to
    // the spec.
    ASSERT_EQ(AskMixdownFileName(spec, nullptr, ref, nullptr, 10, 44100, type, 16, 2), 0);
    EXPECT_EQ(spec.name, "Mix 2.wav");
    EXPECT_EQ(type, kAudioTypeHeaderless); // no header writer in these tests
    FileClose(ref);
    // 10 frames * 2 channels * 2 bytes = 40. The test writes no samples, so the call itself gives
    // the file its full length, and with no header the size is sample data alone.
    EXPECT_EQ(read_bytes(folder() + "Mix 2.wav").size(), 40u);

    // Replacing needs no selector; the old two bytes give way to a file of the full 40.
    AlertTestAnswers({2});
    FileSpec again{0, folder(), "Mix.wav"};
    ASSERT_EQ(AskMixdownFileName(again, nullptr, ref, nullptr, 10, 44100, type, 16, 2), 0);
    FileClose(ref);
    EXPECT_EQ(read_bytes(folder() + "Mix.wav").size(), 40u);
}

} // namespace
