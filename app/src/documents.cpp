/*
 * Keeps the open documents in a singly linked list, in order of creation, with one of them
 * current. This code allocates the records and frees them in CloseDocument. Saving, closing and
 * selecting first check that a pointer is still in the list, so a stale one is ignored. A close
 * can also be posted, to run later through the deferred calls.
 */
#include "app/documents.h"

#include "app/platform/deferred_calls.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"

namespace mizar::app {
namespace {

struct DocumentState {
    DocumentRecord* first = nullptr;
    DocumentRecord* current = nullptr;
};

DocumentState& documents() {
    static DocumentState s;
    return s;
}

// Compares addresses without reading through d, so null or an already deleted record simply gives
// false.
bool is_listed(DocumentRecord* d) {
    for (DocumentRecord* p = documents().first; p; p = p->next)
        if (p == d) return true;
    return false;
}

void close_document_now(intptr_t document, intptr_t, intptr_t) {
    CloseDocument(reinterpret_cast<DocumentRecord*>(document));
}

} // namespace

void InitDocumentList() {
    DocumentState& s = documents();
    while (s.first)
        CloseDocument(s.first);
    s = DocumentState{};
}

DocumentRecord* CreateDocument(const std::string& name) {
    auto* d = new DocumentRecord;
    d->name = name;
    DocumentRecord** tail = &documents().first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = d;
    documents().current = d;
    // The hook runs last, when the document is already listed and current.
    if (MainLoop().hooks.new_document) MainLoop().hooks.new_document(d);
    return d;
}

DocumentRecord* FirstDocument() {
    return documents().first;
}
DocumentRecord* CurrentDocument() {
    return documents().current;
}

void SetCurrentDocument(DocumentRecord* document) {
    if (!document || is_listed(document)) documents().current = document;
}

int DocumentCount() {
    int n = 0;
    for (DocumentRecord* p = documents().first; p; p = p->next)
        ++n;
    return n;
}

// An unlisted document, or one without a save function, gives 0, which CloseAllDocuments takes as
// permission to close.
int32_t SaveDocument(DocumentRecord* document, int mode) {
    if (!is_listed(document) || !document->save) return 0;
    return document->save(document, mode);
}

void CloseDocument(DocumentRecord* document) {
    DocumentState& s = documents();
    if (!is_listed(document)) return;
    if (document->close) document->close(document);
    // Walking the links instead of the records lets the first document be unlinked like any other.
    DocumentRecord** link = &s.first;
    while (*link != document)
        link = &(*link)->next;
    *link = document->next;
    if (s.current == document) s.current = s.first;
    // A close still waiting would otherwise run later with a freed address, which a new document
    // might by then occupy.
    CancelDeferredCall(close_document_now, reinterpret_cast<intptr_t>(document));
    delete document;
}

int CloseAllDocuments(int mode) {
    while (DocumentRecord* first = FirstDocument()) {
        SetCurrentDocument(first);
        // A cancel or a failed save keeps this document and every one after it.
        if (SaveDocument(first, mode) != 0) return 1;
        CloseDocument(first);
    }
    return 0;
}

void PostCloseDocument(DocumentRecord* document) {
    PostDeferredCall(close_document_now, reinterpret_cast<intptr_t>(document));
}

} // namespace mizar::app
