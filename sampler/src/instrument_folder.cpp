/*
 * Keeps two structures in step: the linked list of loaded instruments and the menu tree of
 * instrument files on disk. Both hang off the shared sampler state, and a menu row is matched to
 * its instrument by file spec, or by name while the instrument is unsaved. Each instrument caches
 * its position among the menu's instrument rows, so the indexes are reset when rows are removed or
 * the tree is rebuilt. A rebuild destroys the old nodes, so node pointers must not be held across
 * it. Requests for a rebuild or a new song folder only set state; the next access to the menu
 * carries them out.
 */
#include "sampler/instrument_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "audio/engine/file_names.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/wait_cursor.h"
#include "platform/core/paths.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"
#include "sampler/vsm_manager.h"

namespace mizar::sampler {

namespace {

constexpr const char* kAlertNotInstrument = "[1][The file|\"@\"|is not an KVQ instrument file.][Cancel]";
constexpr const char* kAlertInUse = "[1][Can't delete instrument|\"@\".|It is currently in use.][Cancel]";
constexpr const char* kAlertDelete = "[2][Delete instrument|\"@\" ?][Cancel|Delete&]";
// Answers count the buttons from 1, so Cancel is 1, Yes is 2 and No is 3, which is the order
// SamplerAskSaveChanges switches on.
constexpr const char* kAlertSaveChanges = "[1][Save Changes?][Cancel|Yes|No]";
constexpr const char* kAlertQuitSave = "[1][Save changes to KVQ instrument|\"@\"?][Don't save|Save]";
constexpr uint16_t kRootInUse = kSamplerMenuInUse;
constexpr int32_t kMenuDepth = 8;
constexpr int32_t kMaxUniqueNames = 100000;
constexpr int32_t kMsgInstrumentListChanged = 523;

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

std::string program_folder() {
    SamplerState& st = Sampler();
    if (st.program_folder) return st.program_folder();
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    // readlink writes no terminating zero, so the string is built from the returned length. The
    // cut below keeps the last slash: "/opt/x/bin/app" gives "/opt/x/bin/", ready for a name to be
    // appended.
    std::string p(buf, size_t(n));
    return p.substr(0, p.rfind('/') + 1);
}

std::string user_data_folder() {
    return platform::DataDirectory();
}

// Flattens the tree into its instrument rows in walk order, leaving out folders and command rows.
// A menu position throughout this code is an index into this vector. It is built afresh on each
// call, and its pointers hold only until the tree changes.
std::vector<FileListNode*> instrument_nodes() {
    std::vector<FileListNode*> out;
    if (FileListNode* root = Sampler().menu.get())
        app::FileListWalk(root, [&](FileListNode* n) {
            if (!n->is_folder() && n->tag == kTagInstrument) out.push_back(n);
        });
    return out;
}

// Searches depth first. The erase destroys the node along with any children, so the caller's
// pointer is dead once this returns true; returning at once also avoids going on with an index
// that no longer fits the vector.
bool remove_node(FileListNode* root, FileListNode* node) {
    if (!root) return false;
    auto& c = root->children;
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i].get() == node) {
            c.erase(c.begin() + long(i));
            return true;
        }
        if (c[i]->is_folder() && remove_node(c[i].get(), node)) return true;
    }
    return false;
}

// An explicit song wins over the current document. With neither, the spec comes back empty, which
// SamplerMenuAddSongFolder takes as "no song folder".
app::FileSpec song_spec(const app::FileSpec* song) {
    if (song) return *song;
    app::FileSpec spec;
    if (Sampler().current_document) {
        std::string path = Sampler().current_document();
        if (!path.empty()) app::PathToFileSpec(path, spec);
    }
    return spec;
}

} // namespace

// ---- Instruments in memory ----

int32_t SamplerInstrumentListAdd(SamplerInstrument* in) {
    // Walking the link pointers rather than the nodes lets an empty list and a tail append share
    // one path. The new instrument starts with index -1, meaning its menu position is not known
    // yet. The value returned counts menu rows, not the instruments in this list.
    SamplerInstrument** link = &Sampler().instruments;
    while (*link)
        link = &(*link)->list_next;
    *link = in;
    in->list_next = nullptr;
    in->set_index(uint32_t(-1));
    return SamplerMenuCountInstruments();
}

void SamplerInstrumentListRemove(SamplerInstrument* in) {
    SamplerState& st = Sampler();
    for (SamplerInstrument** link = &st.instruments; *link; link = &(*link)->list_next)
        if (*link == in) {
            *link = in->list_next;
            break;
        }
    in->list_next = nullptr;
    // The menu walk remembers the last instrument it returned; forgetting it here keeps a later
    // walk from resuming on an instrument that has left the list.
    if (st.next_instrument == in) st.next_instrument = nullptr;
}

SamplerInstrument* SamplerInstrumentListFirst() {
    return Sampler().instruments;
}

// Unsaved instruments have an empty file name and are skipped, so they can't match an equally
// empty spec.
SamplerInstrument* SamplerFindInstrumentBySpec(const app::FileSpec& spec) {
    for (SamplerInstrument* in = Sampler().instruments; in; in = in->list_next)
        if (!in->spec.name.empty() && in->spec.folder == spec.folder && in->spec.name == spec.name) return in;
    return nullptr;
}

// ---- Menu ----

std::string SamplerDataFolder(const std::string& name) {
    // A folder of that name already beside the program (one an earlier install kept there) stays
    // in use while it can be written; a new one is made in the user's folder, never in the
    // program's, which may be shared or read-only.
    app::FileSpec spec{0, program_folder(), name};
    // The call moves spec.folder down into the named folder, so the access test that follows
    // checks that folder and not its parent. The exists test must come first, or the folder could
    // be created beside the program.
    if (exists(spec.folder + name) && audio::files::FolderSpecMakeSubfolder(spec) == 0 &&
        access(spec.folder.c_str(), W_OK) == 0)
        return spec.folder;
    app::FileSpec user{0, user_data_folder(), name};
    if (audio::files::FolderSpecMakeSubfolder(user) == 0) return user.folder;
    // When the folder can't be made the path is still returned, so a caller must be ready for file
    // operations in it to fail.
    return user_data_folder() + name + "/";
}

std::string SamplerFolder() {
    return SamplerDataFolder(kSamplerFolderName);
}

// The access point that carries out pending requests. A requested rebuild waits while the root is
// marked in use by SamplerMenuNextInstrument, because it would destroy the nodes under that walk.
// A missing menu is built regardless.
FileListNode* SamplerMenu() {
    SamplerState& st = Sampler();
    if (!st.menu || (st.rebuild_requested && !(st.menu->user_flags & kRootInUse))) SamplerMenuBuild(false);
    if (st.song_folder_refresh) {
        SamplerMenuAddSongFolder(nullptr);
        // A song folder sits ahead of the scanned rows, so adding or dropping it shifts the
        // position of the instruments after it.
        SamplerMenuResetIndexes();
    }
    return st.menu.get();
}

// Returns the instrument tag for a file that belongs in the menu, or 0. Foreign formats give way
// to their converted form: "Loop.rex" is left out once "Loop.kvq" stands beside it, and
// "Piano.sf2" once "Piano" or "Piano.Bank" does. Extensions are compared in lower case.
uint32_t SamplerMenuFilter(const app::FileSpec& file, bool check_contents) {
    const size_t dot = file.name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : lower(file.name.substr(dot));
    const std::string stem = dot == std::string::npos ? file.name : file.name.substr(0, dot);
    const bool bank = ext == ".bnk" || ext == ".sf2" || ext == ".dls" || ext == ".gig";
    if (bank && (exists(file.folder + stem) || exists(file.folder + stem + ".Bank"))) return 0;
    if (bank || ext == ".ins" || ext == ".rex" || ext == ".rx2" || ext == ".rcy")
        return exists(file.folder + stem + ".kvq") ? 0 : kTagInstrument;
    // Without the content check, any other file is accepted unopened, which keeps a scan quick. A
    // file that is no instrument is then found out only when it is loaded.
    if (!check_contents) return kTagInstrument;
    app::FileRef ref = 0;
    if (app::FileOpenRead(file, ref) != 0) return 0;
    uint8_t head[hdr::kSize] = {};
    int32_t err = app::FileReadAt(ref, head, 0, hdr::kSize);
    app::FileClose(ref);
    if (err != 0) return 0;
    // The same four letters are accepted in either byte order. A file that can't be opened, or
    // whose header can't be read in full, has already been turned away.
    const bool tagged =
        std::memcmp(head + hdr::kTag, "TBOS", 4) == 0 || std::memcmp(head + hdr::kTag, "SOBT", 4) == 0;
    return tagged ? kTagInstrument : 0;
}

// Builds the whole tree again and returns the number of instrument rows. The in-use mark lives on
// the root node, so it disappears with the old tree, and the remembered walk node is cleared
// because it pointed into that tree.
int32_t SamplerMenuBuild(bool check_contents) {
    audio::WaitCursorScope wait;
    SamplerState& st = Sampler();
    SamplerMenuResetIndexes();
    st.menu.reset();
    st.next_node = nullptr;
    st.rebuild_requested = false;
    st.sampler_folder = SamplerFolder();
    st.menu = app::FileListScanFolder(
        st.sampler_folder, kSamplerFolderName, kMenuExtensions,
        [check_contents](const app::FileSpec& f) {
            audio::WaitCursorPoll();
            return SamplerMenuFilter(f, check_contents);
        },
        kMenuDepth);
    struct Fixed {
        const char* title;
        uint32_t tag;
    };
    static constexpr Fixed fixed[] = {{"No Instrument", 0},
                                      {"-", 0},
                                      {"Clear Find:", kTagClearFind},
                                      {"Find ...", kTagFind},
                                      {"-", 0},
                                      {"Refresh menu", kTagRefresh},
                                      {"-", 0}};
    for (int i = 0; i < 7; ++i) {
        auto n = app::FileListNodeInit(fixed[i].title);
        n->tag = fixed[i].tag;
        // Inserting at 0 to 6 in turn puts the command rows ahead of the scanned files and in
        // table order. SamplerMenuAddSongFolder counts on this block being at the top.
        app::FileListInsert(st.menu.get(), std::move(n), i);
    }
    SamplerMenuAddSongFolder(nullptr);
    SamplerMenuResetIndexes();
    // The scan can't find unsaved instruments, nor files known to lie outside it, so their rows
    // are put back from the list of loaded instruments. The indexes were reset just before,
    // otherwise the cached position would be returned and no row made.
    for (SamplerInstrument* in = st.instruments; in; in = in->list_next)
        if (in->spec.name.empty() || in->listed_outside_scan) SamplerInstrumentMenuIndex(in, true);
    return SamplerMenuCountInstruments();
}

// Replaces the song's instrument folder at the top of the menu. Positions may shift and the
// indexes are not reset here, so the callers do it straight afterwards.
void SamplerMenuAddSongFolder(const app::FileSpec* song) {
    SamplerState& st = Sampler();
    st.song_folder_refresh = 0;
    if (!st.menu) return;
    auto& c = st.menu->children;
    // Stops at the first folder or instrument, which is the place just below the command rows. An
    // earlier song folder is found at exactly this spot and erased before any of the returns
    // below, so a song without such a folder leaves none behind.
    size_t at = 0;
    while (at < c.size() && !c[at]->is_folder() && c[at]->tag != kTagInstrument)
        ++at;
    if (at < c.size() && c[at]->tag == kTagSongFolder) c.erase(c.begin() + long(at));
    app::FileSpec spec = song_spec(song);
    if (spec.name.empty() || spec.folder.empty() || spec.folder == program_folder()) return;
    const std::string folder = spec.folder + kSamplerFolderName + "/";
    // When the song's folder is the one already scanned as the main folder, listing it again would
    // show its instruments twice.
    if (!exists(folder) || folder == st.sampler_folder) return;
    auto node = app::FileListScanFolder(
        folder, kSamplerFolderName, kMenuExtensions,
        [](const app::FileSpec& f) { return SamplerMenuFilter(f, false); }, kMenuDepth);
    node->tag = kTagSongFolder;
    app::FileListInsert(st.menu.get(), std::move(node), int32_t(at));
}

void SamplerMenuRequestRebuild() {
    Sampler().rebuild_requested = true;
}

void SamplerMenuRequestSongFolder() {
    // A count rather than a switch, but any non-zero value leads to a single scan, which sets it
    // back to 0.
    ++Sampler().song_folder_refresh;
}

void SamplerMenuRelease() {
    SamplerState& st = Sampler();
    st.menu.reset();
    st.next_node = nullptr;
    SamplerMenuResetIndexes();
}

void SamplerMenuResetIndexes() {
    for (SamplerInstrument* in = Sampler().instruments; in; in = in->list_next)
        in->set_index(uint32_t(-1));
}

int32_t SamplerMenuCountInstruments() {
    return int32_t(instrument_nodes().size());
}

FileListNode* SamplerMenuInstrumentNode(int32_t position) {
    auto nodes = instrument_nodes();
    return position >= 0 && size_t(position) < nodes.size() ? nodes[size_t(position)] : nullptr;
}

// Starts after the given node, so passing the previous result steps through rows whose titles
// differ only in case. If that node is no longer in the menu, nothing is found.
FileListNode* SamplerMenuFindByName(const std::string& name, FileListNode* after) {
    bool started = after == nullptr;
    for (FileListNode* n : instrument_nodes()) {
        if (!started) {
            started = n == after;
            continue;
        }
        if (strcasecmp(n->title.c_str(), name.c_str()) == 0) return n;
    }
    return nullptr;
}

int32_t SamplerMenuNodeIndex(const FileListNode* node) {
    auto nodes = instrument_nodes();
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == node) return int32_t(i);
    return -1;
}

// Returns the cached position when there is one, else looks the row up and caches the result. An
// unsaved instrument always gets a row, whatever add_missing says, while a saved one missing from
// the menu gives -1 unless add_missing is set.
int32_t SamplerInstrumentMenuIndex(SamplerInstrument* in, bool add_missing) {
    if (int32_t(in->index()) >= 0) return int32_t(in->index());
    SamplerState& st = Sampler();
    if (!st.menu) return -1;
    FileListNode* node = nullptr;
    if (in->spec.name.empty()) {
        // Unsaved instruments have no file to compare, so the name identifies the row, and two of
        // them with the same name share one.
        for (FileListNode* n : instrument_nodes())
            if (n->spec.name.empty() && n->title == in->name()) {
                node = n;
                break;
            }
        if (!node) {
            auto n = app::FileListNodeInit(in->name());
            n->tag = kTagInstrument;
            n->user_flags |= kNodeUnsaved;
            // The large position puts the row at the end, so positions already cached for earlier
            // rows stay right.
            node = app::FileListInsert(st.menu.get(), std::move(n), 0x7fffffff);
        }
    } else {
        node = app::FileListFindFile(st.menu.get(), in->spec);
        if (!node && add_missing) {
            node = app::FileListAddFile(st.menu.get(), in->spec);
            node->tag = kTagInstrument;
            // Remembered on the instrument because the node does not survive a rebuild;
            // SamplerMenuBuild reads it to list the file again.
            if (node->added_outside_scan) in->listed_outside_scan = true;
        }
    }
    int32_t position = node ? SamplerMenuNodeIndex(node) : -1;
    in->set_index(uint32_t(position));
    return position;
}

// Gives the loaded instrument for a row, loading its file if needed. With convert set, errors are
// reported and a foreign file may be converted, after which *ref can point to a different row.
// Without it, loading is silent, as the menu walk and the plug-in search need.
SamplerInstrument* SamplerInstrumentFromMenuNode(FileListNode** ref, bool convert) {
    if (!ref || !*ref) return nullptr;
    FileListNode* node = *ref;
    if (node->spec.name.empty()) {
        for (SamplerInstrument* in = Sampler().instruments; in; in = in->list_next)
            if (in->spec.name.empty() && in->name() == node->title) return in;
        return nullptr;
    }
    if (SamplerInstrument* in = SamplerFindInstrumentBySpec(node->spec)) return in;
    SamplerInstrument* in = SamplerInstrumentConstruct(true);
    if (!in) return nullptr;
    int32_t err = SamplerInstrumentLoad(in, &node->spec);
    // Only a file without an instrument chunk goes on to conversion. With any other error the
    // instrument is still returned, so a non-null result does not prove that the load succeeded.
    if (err != kErrNoInstrumentChunk) {
        if (convert && err != 0) app::ReportFileError(err);
        return in;
    }
    if (convert) {
        // Copied because the spec is compared after the converter has run, when the instrument may
        // carry a new file name.
        const app::FileSpec foreign = node->spec;
        audio::WaitCursorScope wait;
        int32_t result = Sampler().convert_foreign ? Sampler().convert_foreign(in, foreign) : 0;
        // Above 0 means converted, and 0 means not recognised and brings up the alert. A negative
        // result ends in the same failure without that alert.
        if (result > 0) {
            if (in->spec.name != foreign.name) {
                FileListNode* entry = app::FileListFindFile(Sampler().menu.get(), in->spec);
                if (!entry) {
                    entry = app::FileListAddFile(Sampler().menu.get(), in->spec);
                    entry->tag = kTagInstrument;
                }
                *ref = entry;
                SamplerMenuRequestRebuild();
            } else {
                app::ListNodeSetName(node, in->spec.name);
            }
            return in;
        }
        if (result == 0) app::ShowAlertFormatted(1, kAlertNotInstrument, {node->title.c_str()});
    }
    delete in;
    node->user_flags |= kNodeFailed;
    node->flags |= app::kFileListDisabled; // shown greyed from now on
    return nullptr;
}

// Steps through the saved instruments, loading each as it is reached. Pass null to start and the
// previous result to go on; any other instrument starts again from the first row. A caller that
// stops early must call SamplerMenuEndWalk, or requested rebuilds stay held back.
SamplerInstrument* SamplerMenuNextInstrument(SamplerInstrument* previous) {
    SamplerState& st = Sampler();
    FileListNode* root = SamplerMenu();
    if (!root) return nullptr;
    root->user_flags |= kRootInUse;
    auto nodes = instrument_nodes();
    size_t i = 0;
    if (previous && previous == st.next_instrument && st.next_node) {
        // If the remembered node is gone, the index runs past the end and the walk simply
        // finishes.
        while (i < nodes.size() && nodes[i] != st.next_node)
            ++i;
        ++i;
    }
    for (; i < nodes.size(); ++i) {
        if (nodes[i]->spec.name.empty()) continue;
        FileListNode* n = nodes[i];
        if (SamplerInstrument* in = SamplerInstrumentFromMenuNode(&n, false)) {
            st.next_node = nodes[i];
            st.next_instrument = in;
            return in;
        }
    }
    SamplerMenuEndWalk();
    return nullptr;
}

void SamplerMenuEndWalk() {
    SamplerState& st = Sampler();
    st.next_node = nullptr;
    st.next_instrument = nullptr;
    if (st.menu) st.menu->user_flags &= uint16_t(~kRootInUse);
}

// ---- Saving and deleting ----

bool SamplerAskSaveFileName(app::FileSpec& spec, const std::string& type_name, const std::string& folder,
                            const std::string& prompt) {
    SamplerState& st = Sampler();
    // The first hook replaces the standard dialog entirely. With neither hook set the answer is
    // false, the same as a cancelled dialog.
    if (st.ask_save_file_name) return st.ask_save_file_name(spec, type_name, folder, prompt);
    return st.save_file_dialog && st.save_file_dialog(spec, type_name, folder, prompt);
}

// Mode 0 saves to the instrument's own file, 1 asks for a new one and 2 renames. An instrument
// without a file can't do 0 or 2, so it is treated as 1.
bool SamplerInstrumentSaveAs(SamplerInstrument* in, int mode) {
    if (in->spec.name.empty()) mode = 1;
    if (mode == 0) return app::ReportFileError(SamplerInstrumentSave(in, nullptr, nullptr));
    SamplerState& st = Sampler();
    app::FileSpec chosen = in->spec;
    if (chosen.name.empty()) chosen = {0, SamplerFolder(), in->name() + ".kvq"};
    const char* prompt = mode == 2 ? "Rename Sampler Instrument:" : "Save Sampler Instrument As:";
    if (!SamplerAskSaveFileName(chosen, "Sampler Instrument", SamplerFolder(), prompt)) return false;
    // A name typed without an extension gets the type's, as the save dialog gives it.
    if (chosen.name.find('.') == std::string::npos) chosen.name += ".kvq";
    const app::FileSpec old = in->spec;
    // Choosing the old name again is not a rename. Without this test the file would be refused as
    // its own duplicate, or deleted right after being saved.
    const bool renaming = mode == 2 && !old.name.empty() && !(old == chosen);
    if (renaming && exists(chosen.path())) {
        app::ReportFileError(app::kDuplicateFileErr);
        return false;
    }
    int32_t err = SamplerInstrumentSave(in, &chosen, nullptr);
    // The old file goes only once the instrument stands in its new one.
    if (err == 0 && renaming) app::FileDeleteWithOverview(old);
    bool ok = app::ReportFileError(err);
    SamplerMenuBuild(false);
    if (st.post_message) st.post_message(kMsgInstrumentListChanged);
    return ok;
}

namespace {

// Takes the first free file name in the folder. Leading hyphens are dropped, so "--Bass" is tried
// as "Bass.kvq" first and then with names made from "Bass" and a rising number. A name of hyphens
// alone becomes empty and gets the default one.
bool save_in_folder(SamplerInstrument* in, app::FileSpec folder) {
    std::string base = in->name();
    base.erase(0, base.find_first_not_of('-'));
    if (base.empty()) base = SamplerDefaultName("Instrument", 0);
    for (int32_t i = 0; i < kMaxUniqueNames; ++i) {
        app::FileSpec target = folder;
        target.name = (i == 0 ? base : SamplerDefaultName(base, i)) + ".kvq";
        if (exists(target.path())) continue;
        return app::ReportFileError(SamplerInstrumentSave(in, &target, nullptr));
    }
    return false;
}

// Makes the subfolder if needed and moves the spec into it, so successive calls nest. The name
// left behind does no harm, since save_in_folder sets its own.
bool descend(app::FileSpec& folder, const std::string& name) {
    folder.name = name;
    return audio::files::FolderSpecMakeSubfolder(folder) == 0;
}

} // namespace

bool SamplerSaveUnique(SamplerInstrument* in) {
    return save_in_folder(in, {0, SamplerFolder(), ""});
}

bool SamplerSaveNewInstrument(SamplerInstrument* in, const std::string& sub1, const std::string& sub2) {
    app::FileSpec folder{0, SamplerFolder(), ""};
    SamplerPrefs& prefs = Sampler().prefs;
    audio::FileNameSanitize(prefs.cdrom_subfolder, ' ');
    // An empty level is skipped rather than treated as an error, so with all three empty the file
    // lands directly in the sampler folder.
    if (!prefs.cdrom_subfolder.empty() && !descend(folder, prefs.cdrom_subfolder)) return false;
    if (!sub1.empty() && !descend(folder, sub1)) return false;
    std::string second = sub2;
    audio::FileNameSanitize(second, ' ');
    if (!second.empty() && !descend(folder, second)) return false;
    return save_in_folder(in, folder);
}

// Returns the instrument to go on with: the same one if it is in use or the user cancels, the next
// one if that was chosen, or null. After any other result than the same pointer, the instrument
// passed in has been deleted.
SamplerInstrument* SamplerInstrumentDelete(SamplerInstrument* in, bool offer_next, bool close_editor) {
    if (SamplerMenuCountInstruments() < 2) offer_next = false;
    const std::string name = SamplerInstrumentDisplayName(in);
    if (in->open_count > 0) {
        app::ShowAlertFormatted(1, kAlertInUse, {name.c_str()});
        return in;
    }
    int answer =
        app::ShowAlertFormatted(1, kAlertDelete, {name.c_str(), offer_next ? "|Delete and choose next" : ""});
    // 1 is Cancel, 2 deletes and 3 deletes and moves on; the third button is there only when
    // offer_next is still set.
    if (answer < 2) return in;
    if (!in->spec.name.empty()) app::FileDeleteWithOverview(in->spec);
    SamplerInstrument* next = nullptr;
    FileListNode* node = Sampler().menu ? app::FileListFindFile(Sampler().menu.get(), in->spec) : nullptr;
    if (answer == 3) {
        auto nodes = instrument_nodes();
        FileListNode* candidate = nullptr;
        // The following row is taken, or the first when the deleted one is last: of A, B and C,
        // deleting C chooses A. This has to happen before the node is removed, since its neighbour
        // is found through it.
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == node && i + 1 < nodes.size()) candidate = nodes[i + 1];
        if (!candidate && !nodes.empty()) candidate = nodes[0];
        if (candidate && candidate != node) next = SamplerInstrumentFromMenuNode(&candidate, false);
    }
    if (node) remove_node(Sampler().menu.get(), node);
    SamplerMenuResetIndexes();
    if (close_editor && Sampler().close_editor) Sampler().close_editor(in);
    delete in;
    return next == in ? nullptr : next;
}

// True means the caller may go on: nothing was changed, the save succeeded, or the user chose not
// to save.
bool SamplerAskSaveChanges(SamplerInstrument* in) {
    if (!(in->flags() & SamplerFlagModified)) return true;
    switch (app::ShowAlert(1, kAlertSaveChanges)) {
    case 1:
        return false;
    case 2:
        return SamplerInstrumentSaveAs(in, 0);
    default:
        return true;
    }
}

std::string SamplerInstrumentBaseName(const SamplerInstrument* in) {
    std::string n = SamplerInstrumentDisplayName(in);
    // The extension is cut in any case of letters, so "Piano.KVQ" gives "Piano"; other extensions
    // stay.
    if (n.size() >= 4 && strcasecmp(n.c_str() + n.size() - 4, ".kvq") == 0) n.resize(n.size() - 4);
    return n;
}

// ---- Start and end ----

void SamplerStartup() {
    SamplerMenuBuild(false);
    SamplerBuildDefaultInstrument();
    VsmManagerLoad();
}

void SamplerCloseAll(bool ask) {
    SamplerState& st = Sampler();
    // The head is read afresh on each pass, so the loop relies on deletion taking the instrument
    // off the list.
    while (SamplerInstrument* in = st.instruments) {
        if (ask && (in->flags() & SamplerFlagModified)) {
            std::string n = SamplerInstrumentBaseName(in);
            if (app::ShowAlertFormatted(1, kAlertQuitSave, {n.c_str()}) == 2) SamplerInstrumentSaveAs(in, 0);
        }
        delete in;
    }
    SamplerMenuRelease();
    VsmManagerUnload();
}

// Matches samples by file name alone, ignoring case and folder, and only in instruments that are
// open.
void SamplerReloadAudioFile(const app::FileSpec& file) {
    for (SamplerInstrument* in = Sampler().instruments; in; in = in->list_next) {
        if (in->open_count < 1) continue;
        bool reloaded = false;
        for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next) {
            auto* s = static_cast<SamplerSample*>(o);
            if (!s->HasAudio() || strcasecmp(s->name().c_str(), file.name.c_str()) != 0) continue;
            // The key map is freed and the voices stopped once per instrument, before its first
            // matching sample is loaded. Further matches only load, and the map is rebuilt once
            // after the last.
            if (!reloaded) {
                // No voice may play from the memory that is about to be replaced.
                SamplerKeyMapFree(in);
                SamplerKeyMapAllocate(in);
                if (Sampler().stop_voices) Sampler().stop_voices(in);
            }
            reloaded = true;
            // The file changed: its format is read first, else a new size would refuse the load.
            SamplerSampleReadInfo(s);
            SamplerLoadSamples(s, in, true);
        }
        if (reloaded) {
            SamplerBuildKeyMap(in);
            Sampler().prefs.editor_view_mask ^= 0x80000000u;
        }
    }
}

// ---- Titles and the plug-in link ----

std::string SamplerEditorTitle(const SamplerInstrument* in) {
    return std::string("KVQ36 Instrument Editor") + ":" +
           (in ? SamplerInstrumentDisplayName(in) : std::string());
}

// Spreads the name over three fields of 20, 4 and 4 bytes: 22 characters fill the first and put
// two in the second. Unused bytes are zero, and there is no terminator when all 28 are taken. The
// length is kept up to 255 even though the text stops at 28.
void SamplerPluginStoreName(SamplerPluginLink& link, const SamplerInstrument* in) {
    const std::string n = in ? SamplerInstrumentDisplayName(in) : std::string();
    link.name_length = uint8_t(std::min<size_t>(n.size(), 255));
    char all[28] = {};
    std::memcpy(all, n.data(), std::min<size_t>(n.size(), sizeof all));
    std::memcpy(link.name_a, all, 20);
    std::memcpy(link.name_b, all + 20, 4);
    std::memcpy(link.name_c, all + 24, 4);
}

std::string SamplerPluginStoredName(const SamplerPluginLink& link) {
    // The extra byte guarantees a terminator. A stored length of 40 is held to 28 here, as no more
    // text than that was kept.
    char all[29] = {};
    std::memcpy(all, link.name_a, 20);
    std::memcpy(all + 20, link.name_b, 4);
    std::memcpy(all + 24, link.name_c, 4);
    return std::string(all, strnlen(all, std::min<size_t>(link.name_length, 28)));
}

void SamplerPluginLinkInstrument(SamplerPluginLink& link, SamplerInstrument* in) {
    SamplerPluginStoreName(link, in);
    // With global defaults only the name is recorded, and the instrument and position are left as
    // they were.
    if (link.global_defaults) return;
    link.instrument = in;
    link.position = -1;
    int32_t i = 0;
    for (SamplerInstrument* x = Sampler().instruments; x && in; x = x->list_next, ++i)
        if (x == in) link.position = i;
}

// The plug-in is handed the instrument before the link lets go of it. Without editor settings only
// the name stays in the link, and SamplerFindInstrumentForPlugin can find the instrument again by
// it.
void SamplerPluginSetInstrument(SamplerPluginLink& link, SamplerInstrument* in, bool editor_settings) {
    SamplerPluginLinkInstrument(link, in);
    if (link.plugin && Sampler().plugin_take_instrument) Sampler().plugin_take_instrument(link.plugin, in);
    if (!editor_settings) {
        link.instrument = nullptr;
        link.position = -1;
    }
}

SamplerInstrument* SamplerFindInstrumentForPlugin(const SamplerPluginLink& link) {
    const std::string name = SamplerPluginStoredName(link);
    if (name.empty()) return nullptr;
    auto matches = [&](const std::string& display) {
        // The display name is cut to the stored length before comparing, as a name longer than 28
        // characters could never equal its stored form otherwise.
        return strcasecmp(display.substr(0, std::min<size_t>(link.name_length, 28)).c_str(), name.c_str()) ==
               0;
    };
    for (SamplerInstrument* in = Sampler().instruments; in; in = in->list_next)
        if (matches(SamplerInstrumentDisplayName(in))) return in;
    // Called for its effect: it builds the menu, or brings it up to date, before the rows are
    // collected. Loaded instruments were tried first, which avoids reading a file needlessly.
    SamplerMenu();
    for (FileListNode* n : instrument_nodes()) {
        if (!matches(n->title)) continue;
        FileListNode* node = n;
        if (SamplerInstrument* in = SamplerInstrumentFromMenuNode(&node, false)) return in;
    }
    return nullptr;
}

// ---- Names and files ----

void FileSpecWithExtension(app::FileSpec& target, const app::FileSpec& source, const std::string& extension) {
    target = source;
    size_t dot = target.name.rfind('.');
    if (dot != std::string::npos) target.name.resize(dot);
    target.name += extension;
}

void FileSpecSetName31(app::FileSpec& spec, const std::string& name) {
    spec.name = name.substr(0, 31);
}

// Works on the folder part and ignores the file name. rmdir removes empty directories only, so a
// folder with files in it returns an error and stays.
int32_t RemoveFolderOfSpec(const app::FileSpec& folder) {
    return rmdir(folder.folder.c_str()) == 0 ? 0 : app::FileErrorFromErrno(errno);
}

// Returns whether the file was read-only, so a caller can put that state back with
// FileSetReadOnly. Only the owner's write bit is tested and set, and a file that can't be examined
// gives false.
bool FileClearReadOnly(const app::FileSpec& spec) {
    struct stat st {};
    if (stat(spec.path().c_str(), &st) != 0) return false;
    bool read_only = (st.st_mode & S_IWUSR) == 0;
    if (read_only) chmod(spec.path().c_str(), st.st_mode | S_IWUSR);
    return read_only;
}

void FileSetReadOnly(const app::FileSpec& spec) {
    struct stat st {};
    if (stat(spec.path().c_str(), &st) == 0)
        chmod(spec.path().c_str(), st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
}

bool SamplerFloatStorage() {
    return Sampler().prefs.float_storage;
}

} // namespace mizar::sampler
