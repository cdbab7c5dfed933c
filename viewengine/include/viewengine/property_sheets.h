#pragma once
// Tabbed dialogs of BuiltDialog pages: a row of tabs along the top (one per page, showing the
// page's caption), the chosen page below, and a Close button. Modal or modeless; a shown sheet deletes
// itself once its window is gone. GUI thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/messages.h"
#include "viewengine/built_dialog.h"

namespace mizar::view {

constexpr int kMaxSheetPages = 20;
constexpr size_t kMaxSheetCaption = 39;
// The tab row; a command of kSheetTabFirstId + n chooses page n as its tab does.
constexpr uint16_t kSheetTabsId = 999;
constexpr uint16_t kSheetTabFirstId = 1000;

class PropertySheet {
public:
    virtual ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    // Takes the page; false (and the page stays the caller's) beyond 20 pages or once shown.
    virtual bool AddPage(BuiltDialog* page);
    virtual void SetOwner(gui::HWND owner) { owner_ = owner; }
    // The sheet's window, or null when it could not be made (the sheet then stays the caller's).
    virtual gui::HWND ShowModeless(int start_page);
    // Returns when the sheet is closed, the sheet deleted; -1 when it could not be made.
    virtual intptr_t ShowModal(int start_page);

    // Shows page `index` (out of range: nothing); it is told it was activated.
    void SelectPage(int index);
    int CurrentPage() const { return current_; }
    int PageCount() const { return int(pages_.size()); }
    BuiltDialog* Page(int index) const;
    gui::HWND Window() const { return window_; }
    const std::string& Title() const { return title_; }

    static PropertySheet* FromWindow(gui::HWND window);
    // The window of the first sheet whose first page's callback data the predicate accepts.
    static gui::HWND Find(const std::function<bool(void*)>& accepts);
    // The main loop's hook: drops sheets whose windows went, destroys a closed modeless sheet and
    // enables the frame again; true when an open sheet took the message.
    static bool IsPropertySheetMessage(gui::Msg* msg);
    // Closes and destroys every sheet.
    static void CloseAll();
    static int Count();

private:
    explicit PropertySheet(const std::string& caption);
    friend PropertySheet* PropertySheetNew(const std::string& caption);
    static intptr_t SheetProc(gui::HWND dialog, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    static intptr_t PropertyPageProc(gui::HWND dialog, uint32_t message, gui::WPARAM wparam, gui::LPARAM lparam);
    std::vector<uint8_t> SheetTemplate() const;
    void CreatePages();
    void CloseSheet();

    struct PageEntry {
        BuiltDialog* dialog = nullptr;
        gui::HWND window = nullptr;
    };
    std::string title_;
    std::vector<PageEntry> pages_;
    gui::HWND owner_ = nullptr;
    gui::HWND window_ = nullptr;
    int current_ = -1;
    int start_page_ = 0;
    bool modal_ = false;
    bool shown_ = false;
    bool closed_ = false; // the Close button was pressed on a modeless sheet
    PropertySheet* next_ = nullptr;
};

// A new sheet, linked into the list of sheets; null for a caption of more than 39 characters.
PropertySheet* PropertySheetNew(const std::string& caption);
inline gui::HWND FindPropertySheet(const std::function<bool(void*)>& accepts) { return PropertySheet::Find(accepts); }
inline bool IsPropertySheetMessage(gui::Msg* msg) { return PropertySheet::IsPropertySheetMessage(msg); }
inline void CloseAllPropertySheets() { PropertySheet::CloseAll(); }
// An open sheet whose first page's callback data the predicate accepts is brought forward at
// `page` (a panel reopened while open); false when none is open.
bool ActivatePropertySheetAtPage(const std::function<bool(void*)>& accepts, int page);

} // namespace mizar::view
