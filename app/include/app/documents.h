#pragma once
// Documents: one per open song, in a list with a current one. Its handlers (installed by the
// new-document hook) save and close it; the quit closes them one by one and stops at the first
// that the user keeps.
#include <cstdint>
#include <string>

namespace mizar::app {

// Modes of SaveDocument: 3 asks "before quitting".
constexpr int kSaveBeforeQuit = 3;

struct DocumentRecord {
    std::string name;
    void* song = nullptr;
    // Asks to save (by mode) and saves: 0 to go on, kUserCancelled or an error to keep the document.
    int32_t (*save)(DocumentRecord* document, int mode) = nullptr;
    // Frees what the document holds before the record goes.
    void (*close)(DocumentRecord* document) = nullptr;
    DocumentRecord* next = nullptr;
};

void InitDocumentList();
// A new document at the end of the list (the new-document hook sees it), made current.
DocumentRecord* CreateDocument(const std::string& name);
DocumentRecord* FirstDocument();
DocumentRecord* CurrentDocument();
void SetCurrentDocument(DocumentRecord* document);
int DocumentCount();
int32_t SaveDocument(DocumentRecord* document, int mode);
void CloseDocument(DocumentRecord* document);
// 0 when every document closed, 1 when one was kept (cancelled, or its save failed).
int CloseAllDocuments(int mode);
void PostCloseDocument(DocumentRecord* document);

} // namespace mizar::app
