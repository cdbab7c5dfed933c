#pragma once
// Documents: one per open song, in a list with a current one. A document keeps its file's name
// and folder, its changed state and its data (a song arena); the file commands (New, Open, Save,
// Save As, Save a Copy, Revert, Close) work through its handlers, the recent-files list lives in
// the registry, and the quit closes documents one by one and stops at the first the user keeps.
// GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::app {

// SaveDocument modes (low byte) and flags.
constexpr int kSaveNormal = 0;
constexpr int kSaveAs = 1;
constexpr int kSaveBeforeClose = 2;
constexpr int kSaveBeforeQuit = 3;
constexpr int kSaveNoBackup = 0x100;
constexpr int kSaveNoRecent = 0x200;
constexpr int kSaveAskName = 0x400;
constexpr int kSaveCopy = 0x800;
constexpr int kSaveACopy = 0xB01;

constexpr int32_t kErrNoMemory = -108;
constexpr int32_t kErrCancelled = -128;
constexpr int32_t kErrNameClash = -48;

constexpr const char* kAutoloadName = "AUTOLOAD.MZG";
constexpr int kMaxRecentFiles = 24;
constexpr uint16_t kFirstDocumentMenuId = 1800;

struct DocumentRecord {
    std::string name;   // the file name, also the title
    std::string folder; // ends in '/'; empty for a document without a file
    std::string defaultFolder;
    bool changed = false;
    bool saveNeedsName = false;
    bool opened = false;
    void* song = nullptr; // the document's data: a song::SongArena
    uint16_t windowMenuId = 0;
    // Replaces the whole save (a document type that saves itself): 0 to go on, kErrCancelled or
    // an error to keep the document.
    int32_t (*save)(DocumentRecord* document, int mode) = nullptr;
    // Reads the file at `path` into the document (open and revert); 0 or an error.
    int32_t (*readFile)(DocumentRecord* document, const std::string& path) = nullptr;
    // Fills a new, empty document.
    int32_t (*newDocument)(DocumentRecord* document) = nullptr;
    // Writes the document to `path`, replacing the file only when the whole write succeeded.
    int32_t (*writeFile)(DocumentRecord* document, const std::string& path) = nullptr;
    // The document became current (its song becomes the current song).
    void (*activate)(DocumentRecord* document) = nullptr;
    // Frees what the document holds before the record goes.
    void (*close)(DocumentRecord* document) = nullptr;
    // Opens a window of the given type for the document (the first window after an open).
    void (*openWindow)(DocumentRecord* document, int type) = nullptr;
    DocumentRecord* next = nullptr;
};

void InitDocumentList();
// A new document at the end of the list (the new-document hook sees it and fills its handlers),
// made current.
DocumentRecord* CreateDocument(const std::string& name);
DocumentRecord* FirstDocument();
DocumentRecord* CurrentDocument();
void SetCurrentDocument(DocumentRecord* document);
int DocumentCount();
bool IsDocumentListed(DocumentRecord* document);
std::string DocumentPath(const DocumentRecord* document);
void MarkDocumentChanged(DocumentRecord* document, bool changed);

// Opens a file as a new document; 0, kErrCancelled or an error (reported to the user).
int32_t OpenDocumentPath(const std::string& path, DocumentRecord** out = nullptr);
// A new document: from the autoload song of the program folder when there is one, else empty.
int32_t NewDocumentFromAutoload(bool use_autoload, DocumentRecord** out = nullptr);
// Start-up: the autoload song, or an empty song when none can be read.
void OpenAutoloadSong();
int32_t SaveDocument(DocumentRecord* document, int mode);
int32_t RevertDocument(DocumentRecord* document);
void CloseDocument(DocumentRecord* document);
// 0 when every document closed, 1 when one was kept (cancelled, or its save failed).
int CloseAllDocuments(int mode);
void PostCloseDocument(DocumentRecord* document);
// Saves when the close question is answered so, then closes; false when the document stays.
bool CloseDocumentAsking(DocumentRecord* document);

// The number of numbered copies a save keeps ("Auto Backup"); 0 turns backups off.
void SetBackupCount(int count);
int BackupCount();
// Where a song's copies go: its folder, then its name without extension and ".bak".
std::string BackupFolder(const DocumentRecord* document);

// Recent files, most recent first; paths are full paths.
void AddRecentFile(const std::string& path);
bool RecentFilePath(int index, std::string* path);
int32_t OpenRecentFile(int index);

// Names.
std::string FileExtensionOf(const std::string& name); // ".MZG" as written, empty when none
std::string SetFileExtension(const std::string& name, const std::string& extension);
bool IsValidFileName(const std::string& name);

// The file-name questions (tests answer them): the path chosen, or empty for a cancel.
using FileNameAsker = std::string (*)(bool save, const std::string& prompt, const std::string& suggested);
void SetFileNameAsker(FileNameAsker asker);
std::string AskOpenFileName();

// Installs the song documents' handlers as the new-document hook and the openers of songs.
void InstallSongDocuments();

} // namespace mizar::app
