/*
 * Tests what happens around instrument files on disk: the menu built from the instrument folder,
 * saving and deleting, finding moved audio, moving and backing up files, and the choice of the
 * folder itself. The tests work on real files below the fixture's own folder and compare paths,
 * file contents and the instruments held in memory. Questions to the user are answered by queued
 * button numbers, and hooks in the global sampler state stand in for the song, the search roots
 * and the volumes. Much of the state is shared through the menu and the instrument list, so the
 * order of saving, building the menu and loading matters in most tests.
 */
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using namespace sampler_test;
using mizar::app::FileSpec;

namespace {

std::vector<std::string> instrument_titles() {
    std::vector<std::string> out;
    // Goes through the instrument nodes by index until none is left, including those in submenus.
    // Sorting afterwards makes the result independent of the menu's order.
    for (int i = 0; FileListNode* n = SamplerMenuInstrumentNode(i); ++i)
        out.push_back(n->title);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class InstrumentFolderTest : public SamplerTest {
protected:
    std::string Instruments() { return Folder("program/Sampler Instruments"); }
    // Saves an empty instrument of that name into the folder.
    void SaveInstrument(const std::string& folder, const std::string& name) {
        // The instrument is freed on return, so only its file is left for the menu to find.
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
        in->SetName(name);
        FileSpec spec{0, folder, name};
        ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
    }
    SamplerSample* SampleOf(SamplerInstrument* in, const FileSpec& file) {
        SamplerSample* s = SamplerSampleConstruct(&file, nullptr);
        SamplerInstrumentAddObject(in, s, false);
        // The zone is what keeps the sample in use; without it the sample would be purged when the
        // saved instrument is loaded again.
        SamplerZone* z = SamplerZoneConstruct(0, nullptr);
        z->sample = s;
        SamplerInstrumentAddObject(in, z, false);
        return s;
    }
};

// A bank is hidden when an instrument file or a folder of the same name stands beside it:
// Piano.sf2 and Strings.rex have a file, Organ.sf2 has a folder. Bells.dls has neither and is
// listed.
TEST_F(InstrumentFolderTest, MenuListsInstrumentsAndHidesConvertedBanks) {
    const std::string f = Instruments();
    SaveInstrument(f, "Piano.kvq");
    SaveInstrument(f, "Strings.kvq");
    Write({0, f, "Piano.sf2"}, Bytes(10, 1));
    Write({0, f, "Strings.rex"}, Bytes(10, 1));
    Write({0, f, "Organ.sf2"}, Bytes(10, 1));
    Folder("program/Sampler Instruments/Organ");
    Write({0, f, "Bells.dls"}, Bytes(10, 1));
    // The name alone gets this file into the menu. Its 100 zero bytes hold no valid chunk, so it
    // is dropped as soon as contents are checked.
    Write({0, f, "junk.kvq"}, Bytes(100, 0));
    Write({0, f, "notes.txt"}, Bytes(10, 0));
    SaveInstrument(Folder("program/Sampler Instruments/Sub"), "Deep.kvq");

    // Without the content check five entries count, among them Deep.kvq from the subfolder;
    // notes.txt has no fitting extension.
    EXPECT_EQ(5, SamplerMenuBuild(false));
    EXPECT_EQ((std::vector<std::string>{"Bells.dls", "Deep.kvq", "Piano.kvq", "Strings.kvq", "junk.kvq"}),
              instrument_titles());
    FileListNode* root = SamplerMenu();
    ASSERT_GE(root->children.size(), 7u);
    EXPECT_EQ("No Instrument", root->children[0]->title);
    // The five top-level places before Refresh are "No Instrument" and further entries, so this
    // index moves if the menu gains or loses a node.
    EXPECT_EQ(kTagRefresh, root->children[5]->tag);
    EXPECT_EQ(4, SamplerMenuBuild(true)) << "the content check drops what is no instrument file";

    // An unsaved instrument in memory is listed by its name.
    std::unique_ptr<SamplerInstrument> fresh(SamplerInstrumentConstruct(false));
    fresh->SetName("Scratch");
    SamplerMenuBuild(false);
    // The search ignores case: "scratch" finds "Scratch".
    ASSERT_NE(nullptr, SamplerMenuFindByName("scratch", nullptr));
    FileListNode* node = SamplerMenuFindByName("Scratch", nullptr);
    // The node leads to the instrument already in memory, so the same pointer comes back and
    // nothing is read from disk.
    EXPECT_EQ(fresh.get(), SamplerInstrumentFromMenuNode(&node, false));
}

TEST_F(InstrumentFolderTest, SongFolderBecomesASubmenu) {
    // Called only to make the program's instrument folder, which stays empty, so that Local.kvq
    // can come from the song's folder alone.
    Instruments();
    const std::string song = Folder("song");
    SaveInstrument(Folder("song/Sampler Instruments"), "Local.kvq");
    // The hook names the document file; the instruments are then looked for in the folder beside
    // it. The string is captured by copy because the hook is kept in the global state.
    Sampler().current_document = [song] { return song + "Tune.son"; };
    SamplerMenuBuild(false);
    EXPECT_EQ((std::vector<std::string>{"Local.kvq"}), instrument_titles());
    auto& c = SamplerMenu()->children;
    EXPECT_TRUE(std::any_of(c.begin(), c.end(), [](auto& n) { return n->tag == kTagSongFolder; }));
    SamplerMenuRequestSongFolder();
    SamplerMenu();
    // The refresh must replace the song submenu and not add a second one. The reference c is read
    // again here, so the root node has to remain the same object.
    EXPECT_EQ(1, std::count_if(c.begin(), c.end(), [](auto& n) { return n->tag == kTagSongFolder; }));
}

TEST_F(InstrumentFolderTest, SavesUnderFreeNamesAndCleanedFolders) {
    const std::string f = Instruments();
    SaveInstrument(f, "Strings.kvq");
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
    // The leading dash is dropped from the file name. That leaves "Strings", which is taken, so
    // the number 2 is added.
    in->SetName("-Strings");
    ASSERT_TRUE(SamplerSaveUnique(in.get()));
    EXPECT_EQ(f + "Strings #2.kvq", in->spec.path());
    std::unique_ptr<SamplerInstrument> next(SamplerInstrumentConstruct(false));
    next->SetName("Strings");
    // Characters that do not suit a folder name become spaces, and spaces and dots at the ends are
    // cut, so " a:b?c. " becomes "a b c". No file of this name exists in that folder, so "Strings"
    // needs no number.
    ASSERT_TRUE(SamplerSaveNewInstrument(next.get(), "Bank.bk", " a:b?c. "));
    EXPECT_EQ(f + "Bank.bk/a b c/Strings.kvq", next->spec.path());
}

TEST_F(InstrumentFolderTest, DeleteOffersTheNextOnlyWhenThereIsOne) {
    const std::string f = Instruments();
    SaveInstrument(f, "Only.kvq");
    SamplerMenuBuild(false);
    FileListNode* node = SamplerMenuInstrumentNode(0);
    SamplerInstrument* only = SamplerInstrumentFromMenuNode(&node, false);
    ASSERT_NE(nullptr, only);
    // An instrument with open users is not deleted; the call returns the same pointer.
    only->open_count = 1;
    EXPECT_EQ(only, SamplerInstrumentDelete(only, true, false)) << "in use";
    only->open_count = 0;
    mizar::app::AlertTestReset();
    // Button 1 is Cancel, which also returns the same instrument. With a single instrument there
    // is no next one to offer, hence only two buttons.
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(only, SamplerInstrumentDelete(only, true, false));
    EXPECT_EQ((std::vector<std::string>{"Cancel", "Delete"}), mizar::app::AlertTestLog().back().buttons);

    SaveInstrument(f, "Second.kvq");
    // The menu has to be built again before the deletion, as the next instrument is taken from it.
    SamplerMenuBuild(false);
    mizar::app::AlertTestAnswers({3});
    SamplerInstrument* next = SamplerInstrumentDelete(only, true, false);
    EXPECT_EQ((std::vector<std::string>{"Cancel", "Delete", "Delete and choose next"}),
              mizar::app::AlertTestLog().back().buttons);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ("Second.kvq", next->spec.name);
    EXPECT_FALSE(fs::exists(f + "Only.kvq"));
    // The deleted entry must be gone from the menu although the test does not build it again.
    EXPECT_EQ((std::vector<std::string>{"Second.kvq"}), instrument_titles());
}

TEST_F(InstrumentFolderTest, MovedSamplesAreFoundAndTheMoveIsRemembered) {
    FileSpec a1 = Spec("disk/A", "one.wav"), a2 = Spec("disk/A", "two.wav");
    ASSERT_TRUE(Sox(a1, 500, 44100, 16, 1, "wav"));
    ASSERT_TRUE(Sox(a2, 700, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerSample* s1 = SampleOf(in.get(), a1);
    SamplerSample* s2 = SampleOf(in.get(), a2);
    const std::string b = Folder("disk/B");
    fs::rename(a1.path(), b + "one.wav");
    fs::rename(a2.path(), b + "two.wav");
    // This first search has to come before the second one: it finds the new folder and records
    // that disk/A became disk/B.
    ASSERT_TRUE(SamplerFindAudioFile(s1));
    EXPECT_EQ(b, s1->folder());
    // The second is looked for where the first was found, without a search.
    Sampler().search_roots = [](int32_t) { return std::vector<std::string>{}; };
    ASSERT_TRUE(SamplerFindAudioFile(s2));
    EXPECT_EQ(b, s2->folder());
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

TEST_F(InstrumentFolderTest, OfIdenticalCandidatesTheCloserPathWins) {
    FileSpec original = Spec("old/Kits/Drums", "kick.wav");
    ASSERT_TRUE(Sox(original, 500, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerSample* s = SampleOf(in.get(), original);
    // Both copies have the same bytes, so only the path can decide. The first shares the last two
    // folder names, Kits and Drums, with the old place and the other shares none.
    fs::copy_file(original.path(), Folder("new/Kits/Drums") + "kick.wav");
    fs::copy_file(original.path(), Folder("new/Other") + "kick.wav");
    fs::remove(original.path());
    ASSERT_TRUE(SamplerFindAudioFile(s));
    EXPECT_EQ(Folder("new/Kits/Drums"), s->folder());
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());

    // Two equally close ones: the user chooses.
    FileSpec again = Spec("x/Pads", "pad.wav");
    ASSERT_TRUE(Sox(again, 500, 44100, 16, 1, "wav"));
    SamplerSample* p = SampleOf(in.get(), again);
    // Both copies now share just "Pads" with the old folder, so neither is closer and an alert has
    // to ask.
    fs::copy_file(again.path(), Folder("y1/Pads") + "pad.wav");
    fs::copy_file(again.path(), Folder("y2/Pads") + "pad.wav");
    fs::remove(again.path());
    // The third button stands for the second candidate, the one in y2.
    mizar::app::AlertTestAnswers({3});
    ASSERT_TRUE(SamplerFindAudioFile(p));
    ASSERT_EQ(1u, mizar::app::AlertTestLog().size());
    EXPECT_EQ(3u, mizar::app::AlertTestLog()[0].buttons.size());
    EXPECT_NE(std::string::npos, p->folder().find("/y2/Pads/"));
}

TEST_F(InstrumentFolderTest, MovesRenameOnOneFileSystemAndCopyAcross) {
    FileSpec f = Spec("src", "take.wav");
    ASSERT_TRUE(Sox(f, 500, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerSample* s = SampleOf(in.get(), f);
    struct stat before {};
    // The inode number is taken before the move. A rename keeps it while a copy would get a new
    // one, which tells the two apart.
    stat(f.path().c_str(), &before);
    int32_t alerts = 0;
    ASSERT_TRUE(SamplerSampleMoveFile(s, Spec("within", ""), false, &alerts));
    struct stat after {};
    stat((Folder("within") + "take.wav").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "renamed, not copied";
    EXPECT_FALSE(fs::exists(dir_ / "src")) << "the emptied folder goes";

    // Reporting different volumes forces the copying path without a second file system. The hook
    // stays in place for the following moves in this test.
    Sampler().same_volume = [](const std::string&, const std::string&) { return false; };
    // The source is made read-only, so the move has to carry the permission over to the copy and
    // still be able to delete the source.
    fs::permissions(Folder("within") + "take.wav", fs::perms::owner_read);
    const Bytes bytes = Read({0, Folder("within"), "take.wav"});
    ASSERT_TRUE(SamplerSampleMoveFile(s, Spec("across", ""), false, &alerts));
    EXPECT_EQ(Folder("across"), s->folder());
    EXPECT_FALSE(fs::exists(Folder("within") + "take.wav"));
    EXPECT_EQ(bytes, Read({0, Folder("across"), "take.wav"}));
    EXPECT_EQ(fs::perms::none,
              fs::status(Folder("across") + "take.wav").permissions() & fs::perms::owner_write)
        << "read-only travels";

    // A different file standing at the target: nothing is deleted.
    fs::permissions(Folder("across") + "take.wav", fs::perms::owner_all);
    Write({0, Folder("blocked"), "take.wav"}, Bytes(10, 7));
    // The ten bytes at the target differ from the audio file. The move must fail, leave both files
    // and keep the sample's folder unchanged.
    EXPECT_FALSE(SamplerSampleMoveFile(s, Spec("blocked", ""), false, &alerts));
    EXPECT_TRUE(fs::exists(Folder("across") + "take.wav"));
    EXPECT_EQ(Folder("across"), s->folder());
    // The same file standing there counts as done.
    fs::copy_file(Folder("across") + "take.wav", Folder("same") + "take.wav");
    // With equal contents at the target there is nothing to copy. The source is deleted and the
    // sample points to the file already there.
    EXPECT_TRUE(SamplerSampleMoveFile(s, Spec("same", ""), false, &alerts));
    EXPECT_EQ(Folder("same"), s->folder());
    EXPECT_FALSE(fs::exists(Folder("across") + "take.wav"));

    // A missing source alerts once per operation after "No Message".
    fs::remove(Folder("same") + "take.wav");
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2});
    // The counter belongs to one operation and is passed by the caller. Starting at 0 allows the
    // first alert; the answer "No Message" is kept in it, so the second call fails silently.
    alerts = 0;
    EXPECT_FALSE(SamplerSampleMoveFile(s, Spec("x", ""), true, &alerts));
    EXPECT_FALSE(SamplerSampleMoveFile(s, Spec("x", ""), true, &alerts));
    EXPECT_EQ(1u, mizar::app::AlertTestLog().size());
}

TEST_F(InstrumentFolderTest, MoveAudioCopiesAnInstrumentWithItsFiles) {
    Instruments();
    FileSpec f = Spec("src", "loop.wav");
    ASSERT_TRUE(Sox(f, 500, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
    in->SetName("Loops");
    SampleOf(in.get(), f);
    FileSpec own = Spec("program/Sampler Instruments", "Loops.kvq");
    ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &own, nullptr));
    // The target names only a folder. Audio goes into a subfolder with the instrument's name and
    // the instrument file into "Sampler Instruments" beside it.
    FileSpec target{0, Folder("backup"), ""};
    SamplerInstrumentMoveAudio(in.get(), target, true, false);
    EXPECT_TRUE(fs::exists(f.path())) << "a copy keeps the source";
    EXPECT_TRUE(fs::exists(Folder("backup/Loops") + "loop.wav"));
    // The instrument in memory keeps its own file; only the written copy refers to the new audio
    // folder, which the load below confirms.
    EXPECT_EQ(own, in->spec);
    std::unique_ptr<SamplerInstrument> copy(SamplerInstrumentConstruct(false));
    FileSpec copied{0, Folder("backup/Sampler Instruments"), "Loops.kvq"};
    ASSERT_EQ(0, SamplerInstrumentLoad(copy.get(), &copied));
    EXPECT_EQ(Folder("backup/Loops"), static_cast<SamplerSample*>(copy->heads[kKindSample])->folder());
}

TEST_F(InstrumentFolderTest, PluginsFindTheirInstrumentByName) {
    const std::string f = Instruments();
    const std::string long_name = "A Very Long Instrument Name Of Many Words.kvq";
    SaveInstrument(f, long_name);
    SaveInstrument(f, "Short.kvq");
    SamplerMenuBuild(false);
    std::unique_ptr<SamplerInstrument> probe(SamplerInstrumentConstruct(false));
    // The probe is not loaded. It merely supplies the file name that the link is to store.
    probe->spec = {0, f, long_name};
    SamplerPluginLink link;
    SamplerPluginSetInstrument(link, probe.get(), false);
    EXPECT_EQ(nullptr, link.instrument) << "found again by name";
    // A link keeps at most 28 characters of the name, here "A Very Long Instrument Name " with its
    // last space. Finding the instrument again has to work from this beginning alone.
    EXPECT_EQ(long_name.substr(0, 28), SamplerPluginStoredName(link));
    // The probe must go first, as it carries the same spec and could otherwise be found in memory
    // in place of the file.
    probe.reset();
    SamplerInstrument* found = SamplerFindInstrumentForPlugin(link);
    ASSERT_NE(nullptr, found) << "loaded from the menu";
    EXPECT_EQ(long_name, found->spec.name);
    EXPECT_EQ(found, SamplerFindInstrumentForPlugin(link)) << "then found in memory";
    // The title shows the full file name from the instrument's spec, not the shortened name in the
    // link.
    EXPECT_EQ("KVQ36 Instrument Editor:" + long_name, SamplerEditorTitle(found));
}

TEST_F(InstrumentFolderTest, NextInstrumentWalksTheMenuAndQuitAsksForChanges) {
    const std::string f = Instruments();
    for (const char* n : {"One.kvq", "Two.kvq", "Three.kvq"})
        SaveInstrument(f, n);
    std::vector<std::string> walked;
    // Null starts at the first entry, and null comes back after the last. The order is that of the
    // menu, by name, and not the order in which the files were saved.
    for (SamplerInstrument* in = SamplerMenuNextInstrument(nullptr); in; in = SamplerMenuNextInstrument(in))
        walked.push_back(in->spec.name);
    EXPECT_EQ((std::vector<std::string>{"One.kvq", "Three.kvq", "Two.kvq"}), walked);

    // Walking the menu has loaded the instruments, so this one is found in memory by its spec.
    SamplerInstrument* two = SamplerFindInstrumentBySpec({0, f, "Two.kvq"});
    ASSERT_NE(nullptr, two);
    SamplerInstrumentAddObject(two, SamplerZoneConstruct(0, nullptr), false); // modified
    mizar::app::AlertTestAnswers({2});                                        // "Save"
    SamplerCloseAll();
    // Closing has emptied the list, so the pointer two is not used again; the saved zone is
    // checked by loading the file anew.
    EXPECT_EQ(nullptr, SamplerInstrumentListFirst());
    ASSERT_EQ(1u, mizar::app::AlertTestLog().size());
    // Only the changed instrument is asked about, and its name is shown without the extension.
    EXPECT_EQ("\"Two\"?", mizar::app::AlertTestLog()[0].lines[1]);
    std::unique_ptr<SamplerInstrument> back(SamplerInstrumentConstruct(false));
    FileSpec spec{0, f, "Two.kvq"};
    ASSERT_EQ(0, SamplerInstrumentLoad(back.get(), &spec));
    EXPECT_NE(nullptr, back->heads[kKindZone]);
}

// A name typed without an extension is saved with ".kvq", as the save dialog gives it, and so
// the menu's scan lists it.
TEST_F(InstrumentFolderTest, ANameTypedWithoutExtensionIsSavedAsAnInstrumentFile) {
    const std::string f = Instruments();
    SamplerMenuBuild(false);
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
    std::string typed = "My Sine";
    // The hook refers to typed, so assigning a new name below changes what the next dialog
    // returns.
    Sampler().ask_save_file_name = [&](FileSpec& spec, const std::string&, const std::string&,
                                       const std::string&) {
        spec = {0, f, typed};
        return true;
    };
    ASSERT_TRUE(SamplerInstrumentSaveAs(in.get(), 1));
    EXPECT_EQ("My Sine.kvq", in->spec.name);
    EXPECT_TRUE(fs::exists(f + "My Sine.kvq"));
    EXPECT_FALSE(fs::exists(f + "My Sine"));
    // The new file must appear in the menu without the test building it again.
    EXPECT_EQ((std::vector<std::string>{"My Sine.kvq"}), instrument_titles());
    // A name with its own extension is kept as typed.
    typed = "Pad.KVQ";
    ASSERT_TRUE(SamplerInstrumentSaveAs(in.get(), 1));
    EXPECT_EQ("Pad.KVQ", in->spec.name);
}

// A termination request ends the program without questions: a changed instrument is let go, its
// file left as it was saved.
TEST_F(InstrumentFolderTest, QuitWithoutQuestionsLetsChangedInstrumentsGo) {
    const std::string f = Instruments();
    SaveInstrument(f, "Two.kvq");
    SamplerMenuBuild(false);
    SamplerInstrument* two = SamplerMenuNextInstrument(nullptr);
    ASSERT_NE(nullptr, two);
    SamplerInstrumentAddObject(two, SamplerZoneConstruct(0, nullptr), false); // modified
    mizar::app::AlertTestReset();
    // If a question were asked after all, this answer would save the zone. The empty alert log and
    // the file without zones both show that none was.
    mizar::app::AlertTestAnswers({2});
    SamplerCloseAll(false);
    EXPECT_EQ(nullptr, SamplerInstrumentListFirst());
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    std::unique_ptr<SamplerInstrument> back(SamplerInstrumentConstruct(false));
    FileSpec spec{0, f, "Two.kvq"};
    ASSERT_EQ(0, SamplerInstrumentLoad(back.get(), &spec));
    EXPECT_EQ(nullptr, back->heads[kKindZone]);
}

TEST_F(InstrumentFolderTest, ChangedAudioFileReloadsOpenInstruments) {
    FileSpec f = Spec("audio", "hit.wav");
    ASSERT_TRUE(Sox(f, 4000, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerSample* s = SampleOf(in.get(), f);
    auto* z = static_cast<SamplerZone*>(in->heads[kKindZone]);
    // The zone covers all 4000 frames, so a shorter file must bring its end down.
    z->set_u32(zone::kSampleEnd, 4000);
    int stopped = 0;
    // Counts only calls for this instrument, so a total of 1 means its voices were stopped exactly
    // once.
    Sampler().stop_voices = [&](SamplerInstrument* which) { stopped += which == in.get(); };
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    ASSERT_TRUE(Sox(f, 1000, 44100, 16, 1, "wav"));
    const uint32_t mask = Sampler().prefs.editor_view_mask;
    // Neither the folder nor the case matches the file in use. The reload goes by the file name,
    // ignoring case.
    SamplerReloadAudioFile({0, "/elsewhere/", "HIT.wav"});
    EXPECT_EQ(1, stopped);
    EXPECT_EQ(1000u, s->frames());
    // The end follows the new length, from 4000 down to 1000.
    EXPECT_EQ(1000u, z->u32(zone::kSampleEnd));
    // Key 60 must lead to the same zone object as before, since the reload changes the zone in
    // place.
    EXPECT_EQ(z, in->key_map.load()->keys[60][0].zone);
    EXPECT_NE(mask, Sampler().prefs.editor_view_mask);
    // Balances the open call above before the instrument is freed.
    SamplerInstrumentClose(in.get());
}

TEST_F(InstrumentFolderTest, UnusableProgramFolderFallsBackToTheUserDataFolder) {
    Write({0, Folder("program"), "Sampler Instruments"}, Bytes(1, 0)); // a file where the folder should be
    const std::string data = Folder("xdg-data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The value is copied into a string because the pointer from getenv may no longer hold once
    // the variable is unset.
    const std::string home = std::getenv("MIZAR_HOME");
    // With this variable set its folder would be used, and the one from XDG_DATA_HOME would not be
    // tested.
    unsetenv("MIZAR_HOME");
    const std::string folder = SamplerFolder();
    // The environment belongs to the whole process, so it is restored right after the call, before
    // anything is checked.
    setenv("MIZAR_HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data + "mizar-obsidian/Sampler Instruments/", folder);
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(InstrumentFolderTest, DataFoldersMissingBesideTheProgramAreMadeInTheUsersFolderOnly) {
    // The program's folder may be shared or read-only: new folders go to the user's data folder
    // (below MIZAR_HOME here), and one already beside the program stays in use.
    for (const char* name : {"Sampler Instruments", "AKAI Samples"}) {
        EXPECT_EQ(SamplerDataFolder(name), Folder("data") + name + "/") << name;
        // The name is appended to the path as text; passing it to Folder would make the very
        // folder that must not exist.
        EXPECT_FALSE(fs::exists(Folder("program") + name)) << name;
    }
    const std::string beside = Folder("program/Sampler Instruments");
    // The same call now gives a different answer, so the choice is made anew on each call and not
    // remembered from above.
    EXPECT_EQ(SamplerFolder(), beside);
}

TEST_F(InstrumentFolderTest, BackupOfAllInstrumentsCopiesEachWithItsAudio) {
    const std::string f = Instruments();
    for (const char* name : {"Keys", "Pads"}) {
        FileSpec audio = Spec(std::string("src/") + name, std::string(name) + ".wav");
        ASSERT_TRUE(Sox(audio, 300, 44100, 16, 1, "wav"));
        // Each instrument is freed at the end of its pass, so the backup has to load it from its
        // file.
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
        in->SetName(name);
        SampleOf(in.get(), audio);
        FileSpec spec{0, f, std::string(name) + ".kvq"};
        ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
    }
    // No answer is queued, as the alert only informs.
    mizar::app::AlertTestAnswers({});
    SamplerCmdMoveUsedOrAll(2); // only instruments in use: none is open
    ASSERT_EQ(1u, mizar::app::AlertTestLog().size());
    EXPECT_EQ("No instrument(s) in use.", mizar::app::AlertTestLog()[0].lines[0]);

    const std::string backup = Folder("usb");
    Sampler().ask_save_file_name = [&](FileSpec& spec, const std::string&, const std::string&,
                                       const std::string& prompt) {
        EXPECT_EQ("Backup/Copy ALL into folder:", prompt);
        // The name typed into the dialog becomes a new folder inside the chosen one, so everything
        // lands below usb/Backup.
        spec = {0, backup, "Backup"};
        return true;
    };
    SamplerCmdMoveUsedOrAll(1);
    // Each instrument gets an audio folder of its own, as in Backup/Keys/Keys.wav, while the
    // instrument files share one folder.
    for (const char* name : {"Keys", "Pads"}) {
        EXPECT_TRUE(fs::exists(backup + "Backup/" + name + "/" + name + ".wav")) << name;
        EXPECT_TRUE(fs::exists(backup + "Backup/Sampler Instruments/" + name + ".kvq")) << name;
        EXPECT_TRUE(fs::exists(dir_ / "src" / name / (std::string(name) + ".wav")))
            << "a backup keeps the source";
    }
}
