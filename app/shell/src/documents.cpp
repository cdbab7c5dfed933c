/*
 * Keeps the open documents in a linked list, with at most one of them current, and takes them
 * through opening, saving, reverting and closing. Work on the data itself is left to the routines
 * in each DocumentRecord, and an absent read or write routine counts as success. CreateDocument
 * lists a record before its file is read, so a failed read is undone through CloseDocument, the
 * one place where records are deleted. Paths opened or saved go into the recent file list in the
 * registry, which also feeds the folder where the next Open starts.
 */
#include "app/documents.h"

#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/error_reports.h"
#include "app/platform/file_layer.h"
#include "app/platform/file_selector.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/recent_folders.h"
#include "app/shell_globals.h"
#include "app/shell_hooks.h"
#include "app/window_record.h"
#include "platform/store/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace mizar::app {
namespace {

namespace fs = std::filesystem;

// The order value is a string of letters, newest first, and each letter completes an entry name:
// "BA" means that RecentFile5B is the newest file and RecentFile5A the one before.
constexpr const char* kRecentOrderValue = "RecentFileOrder5";
constexpr const char* kRecentEntryPrefix = "RecentFile5";
constexpr const char* kDefaultExtension = ".MZG";
constexpr int kMaxBackupNumbers = 100;
constexpr size_t kBackupNameCut = 247;

struct DocumentState {
    DocumentRecord* first = nullptr;
    DocumentRecord* current = nullptr;
    int backup_count = 3;
    // Without an asker each question for a name comes back empty, which callers treat as a cancel.
    FileNameAsker asker = nullptr;
};

DocumentState& documents() {
    static DocumentState s;
    return s;
}

void close_document_now(intptr_t document, intptr_t, intptr_t) {
    CloseDocument(reinterpret_cast<DocumentRecord*>(document));
}

std::string upper(std::string s) {
    // The cast matters because toupper is undefined for negative values, which bytes above 127 are
    // where char is signed.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string strip_extension(const std::string& name) {
    std::string ext = FileExtensionOf(name);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size());
}

// A name that an open document carries already gets its last character before the first '.'
// counted up from '1', so a song and its copies keep distinct titles.
std::string unique_name(const std::string& name) {
    auto taken = [](const std::string& n) {
        for (DocumentRecord* d = documents().first; d; d = d->next)
            if (upper(d->name) == upper(n)) return true;
        return false;
    };
    // Names compare without regard to case. With "Song.MZG" open, a second one becomes "Son1.MZG"
    // and a third "Son2.MZG".
    if (!taken(name)) return name;
    size_t dot = name.find('.');
    size_t at = (dot == std::string::npos ? name.size() : dot);
    // A name that starts with a dot has no character to replace and is kept.
    if (at == 0) return name;
    std::string n = name;
    for (char c = '1'; c <= '9'; ++c) {
        n[at - 1] = c;
        if (!taken(n)) return n;
    }
    return n;
}

std::string ask_name(bool save, const std::string& prompt, const std::string& suggested) {
    if (documents().asker) return documents().asker(save, prompt, suggested);
    return {};
}

// Copies the file into the next free numbered slot of its backup folder, first deleting the oldest
// copies beyond the count kept. A failure is reported and the save goes on.
void make_backup(const DocumentRecord* d) {
    int keep = documents().backup_count;
    if (keep <= 0) return;
    std::error_code ec;
    std::string folder = BackupFolder(d);
    fs::create_directories(folder, ec);
    // The cut leaves room for the number and extension: at most 247 + 3 + 4 = 254 characters in a
    // backup's name.
    std::string stem = strip_extension(d->name).substr(0, kBackupNameCut);
    std::string ext = FileExtensionOf(d->name);
    auto copy_name = [&](int n) {
        // Always two digits, so number 7 of "Song.MZG" is "Song.07.MZG".
        char digits[3] = {char('0' + n / 10), char('0' + n % 10), 0};
        return folder + stem + "." + digits + ext;
    };
    for (;;) {
        int existing = 0, oldest = -1;
        fs::file_time_type oldest_time;
        for (int n = 0; n < kMaxBackupNumbers; ++n) {
            auto t = fs::last_write_time(copy_name(n), ec);
            // A number whose time cannot be read counts as free.
            if (ec) continue;
            ++existing;
            if (oldest < 0 || t < oldest_time) oldest = n, oldest_time = t;
        }
        // Stops one below the count so that the new copy brings it up to it. With 3 kept and 00 to
        // 02 present, the oldest goes and its number is used again; age is therefore told by the
        // file time, not by the number.
        if (existing < keep || oldest < 0) break;
        fs::remove(copy_name(oldest), ec);
    }
    // The count kept is at most 100, and fewer copies than that remain, so one of the numbers 00
    // to 99 is free.
    for (int n = 0; n < kMaxBackupNumbers; ++n) {
        if (fs::exists(copy_name(n), ec)) continue;
        fs::copy_file(DocumentPath(d), copy_name(n), fs::copy_options::overwrite_existing, ec);
        if (ec) ReportFileError(FileErrorFromErrno(ec.value()));
        return;
    }
}

void split_path(const std::string& path, std::string* folder, std::string* name) {
    // The folder keeps its closing '/', so folder + name gives the path back. A bare name has an
    // empty folder, which callers replace with "./" because an empty folder marks a document
    // without a file.
    size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

void refresh_after_list_change() {
    if (auto rebuild = InstalledShellHooks().rebuild_document_menu_entries) rebuild();
    if (auto refresh = InstalledShellHooks().refresh_window_menus) refresh(ActiveWindowRecord(), -1);
}

} // namespace

void InitDocumentList() {
    DocumentState& s = documents();
    // Closes without asking; each close unlinks the head, which ends the loop.
    while (s.first)
        CloseDocument(s.first);
    s.current = nullptr;
}

DocumentRecord* CreateDocument(const std::string& name) {
    auto* d = new DocumentRecord;
    // The name is settled before the record is listed, otherwise it would clash with itself.
    d->name = unique_name(name);
    DocumentRecord** tail = &documents().first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = d;
    // Runs once the record is listed but before it is current, so an activate routine set by the
    // hook is already called by SetCurrentDocument.
    if (MainLoop().hooks.new_document) MainLoop().hooks.new_document(d);
    SetCurrentDocument(d);
    return d;
}

DocumentRecord* FirstDocument() {
    return documents().first;
}
DocumentRecord* CurrentDocument() {
    return documents().current;
}

// Compares addresses without looking into the record, so it can be asked about null or a document
// already deleted; both answer false unless the address is in use again.
bool IsDocumentListed(DocumentRecord* d) {
    for (DocumentRecord* p = documents().first; p; p = p->next)
        if (p == d) return true;
    return false;
}

void SetCurrentDocument(DocumentRecord* document) {
    // A document that is no longer listed is ignored and the current one stays; null is accepted
    // and means none.
    if (document && !IsDocumentListed(document)) return;
    bool was_none = documents().current == nullptr;
    documents().current = document;
    if (document && document->activate) document->activate(document);
    if (was_none != (document == nullptr))
        if (auto enable = InstalledShellHooks().enable_document_menus) enable(document != nullptr);
}

int DocumentCount() {
    int n = 0;
    for (DocumentRecord* p = documents().first; p; p = p->next)
        ++n;
    return n;
}

// Empty for null and for a document that has no file yet.
std::string DocumentPath(const DocumentRecord* d) {
    return d && !d->folder.empty() ? d->folder + d->name : std::string();
}

void MarkDocumentChanged(DocumentRecord* d, bool changed) {
    if (IsDocumentListed(d)) d->changed = changed;
}

int32_t OpenDocumentPath(const std::string& path, DocumentRecord** out) {
    if (out) *out = nullptr;
    if (path.empty()) return kErrCancelled;
    std::string folder, name;
    split_path(path, &folder, &name);
    if (folder.empty()) folder = "./";
    DocumentRecord* previous = CurrentDocument();
    // The record must exist first because the read routine fills it. CreateDocument may change the
    // title to keep it distinct, so the file is read and recorded under the name from the path.
    DocumentRecord* d = CreateDocument(name);
    d->folder = folder;
    int32_t result = d->readFile ? d->readFile(d, folder + name) : 0;
    if (result != 0) {
        CloseDocument(d);
        // CloseDocument has made the first document current, so the earlier one is put back if it
        // is still listed.
        SetCurrentDocument(IsDocumentListed(previous) ? previous : FirstDocument());
        FileSpec spec{0, folder, name};
        // The error is shown here, with the file's name; the answer only tells the caller the
        // outcome.
        ReportFileErrorWithName(result, spec);
        return result;
    }
    d->opened = true;
    AddRecentFile(folder + name);
    if (d->openWindow) d->openWindow(d, 0);
    refresh_after_list_change();
    if (out) *out = d;
    return 0;
}

int32_t NewDocumentFromAutoload(bool use_autoload, DocumentRecord** out) {
    if (use_autoload) {
        DocumentRecord* d = nullptr;
        std::string path = Shell().programFolder + kAutoloadName;
        std::error_code ec;
        if (fs::exists(path, ec)) {
            DocumentRecord* previous = CurrentDocument();
            d = CreateDocument(kAutoloadName);
            d->folder = Shell().programFolder;
            int32_t r = d->readFile ? d->readFile(d, path) : 0;
            if (r == 0) {
                d->opened = true;
                // The copy no longer belongs to the file: saving asks for a name.
                d->defaultFolder = d->folder;
                // An empty folder makes DocumentPath answer nothing, so the program's autoload
                // file is not written over by a plain save.
                d->folder.clear();
                d->saveNeedsName = true;
                if (d->openWindow) d->openWindow(d, 0);
                refresh_after_list_change();
                if (out) *out = d;
                return 0;
            }
            // An autoload file that cannot be read is dropped without a message, and an untitled
            // document is made instead.
            CloseDocument(d);
            SetCurrentDocument(IsDocumentListed(previous) ? previous : FirstDocument());
        }
    }
    DocumentRecord* d = CreateDocument("Untitled.MZG");
    int32_t r = d->newDocument ? d->newDocument(d) : 0;
    if (r != 0) {
        CloseDocument(d);
        return r;
    }
    d->opened = true;
    d->defaultFolder = Shell().programFolder;
    if (d->openWindow) d->openWindow(d, 0);
    refresh_after_list_change();
    if (out) *out = d;
    return 0;
}

void OpenAutoloadSong() {
    ReportFileError(NewDocumentFromAutoload(true));
}

int32_t SaveDocument(DocumentRecord* d, int mode) {
    if (!IsDocumentListed(d)) return 0;
    // A document with its own save routine handles everything itself, including questions, backups
    // and the changed flag.
    if (d->save) return d->save(d, mode);
    // The low byte is the kind of save; the option flags are tested on the whole mode.
    int kind = mode & 0xFF;
    bool need_name = kind == kSaveAs || d->folder.empty() || d->saveNeedsName || (mode & kSaveAskName);
    // An unchanged document that has a file needs no writing, except for Save As.
    if (kind != kSaveAs && !d->changed && !d->folder.empty()) return 0;
    if (kind == kSaveBeforeClose || kind == kSaveBeforeQuit) {
        if (!d->changed) return 0;
        SetAlertParams(d->name.c_str());
        int answer =
            ShowAlert(2, kind == kSaveBeforeClose
                             ? "[2][Save Changes to \"^0\" before closing?][Don't save||Cancel|Save]"
                             : "[2][Save Changes to \"^0\" before quitting?][Don't save||Cancel|Save]");
        // Answer 1 is Don't save: 0 lets the close go on with nothing written. Only 3 goes on to
        // save, and any other answer cancels.
        if (answer == 1) return 0;
        if (answer != 3) return kErrCancelled;
    }
    // A save always uses the song extension: a document opened as "Tune.mid" is written as
    // "Tune.MZG".
    std::string name = SetFileExtension(d->name, kDefaultExtension);
    std::string folder = d->folder;
    if (need_name) {
        // A title with characters a file name cannot have is not suggested; the dialog then gets
        // only the folder.
        std::string suggested = IsValidFileName(name) ? name : std::string();
        std::string start = folder.empty() ? d->defaultFolder : folder;
        std::string chosen = ask_name(true, "Save Document as:", start + suggested);
        if (chosen.empty()) return kErrCancelled;
        split_path(chosen, &folder, &name);
        if (folder.empty()) folder = "./";
        name = SetFileExtension(name, kDefaultExtension);
    } else if (!(mode & kSaveNoBackup)) {
        // Taken before the write so that it holds the earlier contents. A save that asked for a
        // name makes no backup.
        make_backup(d);
    }
    int32_t result = d->writeFile ? d->writeFile(d, folder + name) : 0;
    // A copy leaves the document with its own path and still marked as changed. A failed write
    // does the same, and its error is left for the caller to report.
    if (mode & kSaveCopy) return result;
    if (result != 0) return result;
    // Compared before the record takes the new path, since afterwards there would be no difference
    // to find.
    bool renamed = folder != d->folder || name != d->name;
    d->folder = folder;
    d->name = name;
    if (!(mode & kSaveNoRecent)) AddRecentFile(folder + name);
    d->changed = false;
    d->saveNeedsName = false;
    if (renamed) {
        BroadcastDocumentRenamed(d);
        if (auto rebuild = InstalledShellHooks().rebuild_document_menu_entries) rebuild();
    }
    return 0;
}

int32_t RevertDocument(DocumentRecord* d) {
    // An unlisted, unchanged or fileless document has nothing to go back to. The answer is 0 here
    // and also when the user refuses, so 0 does not prove that the file was read again.
    if (!IsDocumentListed(d) || !d->changed || d->folder.empty()) return 0;
    SetAlertParams(d->name.c_str());
    if (ShowAlert(1, "[1][Revert to the last saved version of \"^0\"? ][Cancel|Revert]") != 2) return 0;
    // The windows close first and open again on the song as it is afterwards (the one read, or
    // the one kept when the file could not be read), so that none goes on showing what it showed.
    CloseWindowsOfDocument(d);
    AddRecentFile(DocumentPath(d));
    // The song read back is unchanged unless the read itself changed it; a failed read keeps
    // the song and its changes.
    const bool was_changed = d->changed;
    // Cleared before the read, not after, so that a change flagged by the read routine itself
    // survives.
    d->changed = false;
    int32_t result = d->readFile ? d->readFile(d, DocumentPath(d)) : 0;
    if (result != 0) d->changed = was_changed;
    ReportFileError(result);
    if (d->openWindow) d->openWindow(d, 0);
    BroadcastDocumentRenamed(d);
    return result;
}

void CloseDocument(DocumentRecord* document) {
    DocumentState& s = documents();
    if (!IsDocumentListed(document)) return;
    // The windows go first, while the record and its data still exist for their handlers, and the
    // close routine runs before the record is unlinked and freed.
    CloseWindowsOfDocument(document);
    if (document->close) document->close(document);
    DocumentRecord** link = &s.first;
    // Needs no test for the end of the list because the document was found listed above.
    while (*link != document)
        link = &(*link)->next;
    *link = document->next;
    if (s.current == document) s.current = nullptr;
    // A close still waiting would run with the address of a freed record; a new document could
    // have been given that same address and would be closed in its place.
    CancelDeferredCall(close_document_now, reinterpret_cast<intptr_t>(document));
    delete document;
    // The first document left becomes current, whichever was current before; callers that want
    // another one set it afterwards.
    SetCurrentDocument(s.first);
    refresh_after_list_change();
    // With the last document gone, the windows that belong to no document close too.
    if (!s.first) CloseWindowsOfDocument(nullptr);
}

bool CloseDocumentAsking(DocumentRecord* d) {
    if (!IsDocumentListed(d)) return false;
    int32_t r = SaveDocument(d, kSaveBeforeClose);
    // A cancel is tested first so that it is not reported as an error. Either way the document
    // stays open.
    if (r == kErrCancelled || !ReportFileError(r)) return false;
    CloseDocument(d);
    return true;
}

// Answers 0 when everything is closed and 1 when it stopped early; documents closed before the
// stop stay closed.
int CloseAllDocuments(int mode) {
    while (DocumentRecord* first = FirstDocument()) {
        SetCurrentDocument(first);
        int32_t r = SaveDocument(first, mode);
        // A cancel or a failed save keeps this document and every one after it.
        if (r != 0) {
            // Errors from a document's own save routine are not reported here.
            if (r != kErrCancelled && !first->save) ReportFileError(r);
            return 1;
        }
        CloseDocument(first);
    }
    // Needed for a list that was empty from the start, when no CloseDocument ran to do it.
    CloseWindowsOfDocument(nullptr);
    return 0;
}

void PostCloseDocument(DocumentRecord* document) {
    // The close waits for the deferred call, so the caller can finish with the record first.
    // CloseDocument ignores it if the document has gone by then.
    PostDeferredCall(close_document_now, reinterpret_cast<intptr_t>(document));
}

void SetBackupCount(int count) {
    // 0 turns backups off; the upper limit matches the two-digit numbers.
    documents().backup_count = std::clamp(count, 0, kMaxBackupNumbers);
}
int BackupCount() {
    return documents().backup_count;
}

std::string BackupFolder(const DocumentRecord* d) {
    if (!d) return {};
    // For "Song.MZG" in "/songs/" this is "/songs/Song.bak/".
    return d->folder + strip_extension(d->name).substr(0, kBackupNameCut) + ".bak/";
}

void AddRecentFile(const std::string& path) {
    using platform::Hive;
    using platform::Registry;
    std::string folder, name;
    split_path(path, &folder, &name);
    if (upper(name) == upper(kAutoloadName) || path.empty()) return;
    std::string full = path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // Makes the path absolute and plain, so "./Song.MZG" and its full path share one entry instead
    // of taking two.
    if (!ec) full = absolute.lexically_normal().string();
    const char* key = ProgramRegistryKey();
    std::string order = Registry::GetString(Hive::CurrentUser, key, kRecentOrderValue).value_or("");
    if (order.size() > size_t(kMaxRecentFiles)) order.resize(kMaxRecentFiles);
    size_t found = std::string::npos;
    for (size_t i = 0; i < order.size(); ++i) {
        auto stored = Registry::GetString(Hive::CurrentUser, key, std::string(kRecentEntryPrefix) + order[i]);
        if (stored && *stored == full) {
            found = i;
            break;
        }
    }
    char letter;
    if (found != std::string::npos) {
        letter = order[found];
        // A known file keeps its letter and only moves to the front: in "BAC", the file under A
        // gives "ABC".
        order.erase(found, 1);
    } else if (order.size() < size_t(kMaxRecentFiles)) {
        // Letters are handed out in sequence and reused, never dropped, so the next one is free:
        // after "BAC" comes 'D', giving "DBAC".
        letter = char('A' + order.size());
    } else {
        // In a full list the oldest file gives up its letter, and its entry is overwritten below.
        letter = order.back();
        order.pop_back();
    }
    order.insert(order.begin(), letter);
    Registry::SetString(Hive::CurrentUser, key, std::string(kRecentEntryPrefix) + letter, full);
    Registry::SetString(Hive::CurrentUser, key, kRecentOrderValue, order);
    if (auto build = InstalledShellHooks().build_recent_files_menu) build();
    // A song opened or saved by any way (the recent files, the command line, a drop) also leads the
    // song selector's recent folders, so the next Open starts there.
    std::string full_folder, full_name;
    split_path(full, &full_folder, &full_name);
    RecordRecentFolder(SelectorKindWord(kSelectorSong), full_folder);
}

bool RecentFilePath(int index, std::string* path) {
    using platform::Hive;
    using platform::Registry;
    const char* key = ProgramRegistryKey();
    std::string order = Registry::GetString(Hive::CurrentUser, key, kRecentOrderValue).value_or("");
    // Index 0 is the newest file. On false, `path` is left as it was.
    if (index < 0 || index >= kMaxRecentFiles || size_t(index) >= order.size()) return false;
    auto stored =
        Registry::GetString(Hive::CurrentUser, key, std::string(kRecentEntryPrefix) + order[size_t(index)]);
    if (!stored || stored->empty() || stored->size() > 260) return false;
    if (path) *path = *stored;
    return true;
}

int32_t OpenRecentFile(int index) {
    std::string path;
    // An index without a usable entry opens nothing and answers 0.
    if (!RecentFilePath(index, &path)) return 0;
    return OpenDocumentPath(path);
}

std::string FileExtensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    // Only a dot with exactly three characters after it counts: "a.MZG" gives ".MZG", while "a.c"
    // and "a.wave" give nothing.
    if (dot == std::string::npos || name.size() - dot != 4) return {};
    // In "my.d/a" the last four characters are ".d/a", which belong to a folder name and not to an
    // extension.
    if (name.find('/', dot) != std::string::npos) return {};
    // A number after the dot is part of the name, so "Take.250" has no extension.
    if (std::isdigit(static_cast<unsigned char>(name[dot + 1]))) return {};
    return name.substr(dot);
}

std::string SetFileExtension(const std::string& name, const std::string& extension) {
    std::string ext = extension.empty() || extension[0] == '.' ? extension : "." + extension;
    std::string own = FileExtensionOf(name);
    // An extension that differs only in case is kept: "Tune.mzg" stays as it is.
    if (!own.empty() && upper(own) == upper(ext)) return name;
    // "Tune.mid" becomes "Tune.MZG", but "Tune.wave" becomes "Tune.wave.MZG" because ".wave" is
    // not seen as an extension. An empty `extension` just removes the old one.
    return name.substr(0, name.size() - own.size()) + ext;
}

// Judges a bare name, not a path, since '/' is refused. The unsigned cast keeps bytes above 127
// from counting as control characters.
bool IsValidFileName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == '*' || c == '/' || c == ':' || c == '?' || c == '\\')
            return false;
    return true;
}

std::string AskOpenFileName() {
    // The Open dialog starts where the last song was opened or saved, which its recent folders list
    // first; the program's folder only before there is one.
    std::string start = MostRecentFolder(SelectorKindWord(kSelectorSong));
    std::error_code ec;
    // The remembered folder may have been removed or renamed since.
    if (start.empty() || !fs::is_directory(start, ec)) start = Shell().programFolder;
    // An empty answer can go straight to OpenDocumentPath, which turns it into kErrCancelled.
    return ask_name(false, "Open Document:", start);
}

void SetFileNameAsker(FileNameAsker asker) {
    documents().asker = asker;
}

} // namespace mizar::app
