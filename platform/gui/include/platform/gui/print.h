#pragma once
// Printing through the toolkit: the page set-up and print dialogs, the printer context (a PDF
// file, or a printer the system lists) that takes pages drawn into back buffers, and the modeless
// "Printing..." dialog with its Cancel button. A PDF file appears only once the job is whole.
// Tests answer the dialogs in order (PrintTestAnswers; the program reads MIZAR_PRINT_ANSWERS):
// "Cancel", "Portrait" or "Landscape" for the page set-up, and for the print dialog the PDF
// file's name, optionally followed by "@n" to press Cancel in the abort dialog before page n.
// GUI thread.
#include "platform/gui/draw_surface.h"
#include "platform/gui/messages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mizar::gui {

struct PageSetup {
    bool landscape = false;
    int32_t paper_width = 21000, paper_height = 29700; // hundredths of a millimetre, portrait
    int32_t margin_left = 1000, margin_top = 1000, margin_right = 1000, margin_bottom = 1000;
};

struct PrintRequest {
    std::string printer; // one of PrinterNames(); empty: a PDF file
    std::string file;    // the PDF file when no printer is chosen
    int32_t copies = 1;
    int32_t from_page = 0, to_page = 0; // from 1; 0 and 0: every page
    int32_t cancel_before_page = 0;     // a test answer's "@n"
};

// The printers the system offers (none without a print system).
std::vector<std::string> PrinterNames();

void PrintTestAnswers(std::vector<std::string> answers);
bool PrintTestAnswering();

// 1 when the user chose, 0 when cancelled.
int RunPageSetupDialog(PageSetup& setup);
// The request comes in with the song's choice; a printer the system does not list is dropped.
int RunPrintDialog(PrintRequest& request, PageSetup& setup);

class PrintOutput {
public:
    PrintOutput();
    ~PrintOutput(); // an unfinished job is abandoned: no partial file stays
    PrintOutput(const PrintOutput&) = delete;
    PrintOutput& operator=(const PrintOutput&) = delete;

    // Opens the output; false with error() when it cannot. Pages are drawn at `dpi`.
    bool Start(const PrintRequest& request, const PageSetup& setup, int32_t dpi, const std::string& title);
    int32_t error() const;
    int32_t page_width() const; // pixels of the printable area at the resolution
    int32_t page_height() const;
    int32_t resolution() const;
    // Begins the next page (the first begins with Start).
    bool NewPage();
    void DrawPage(const DrawSurface& page);
    bool Finish();
    void Abort();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Puts a one-bit picture (rows from the top, bit 7 first, a set bit black) on the clipboard.
bool SetClipboardMonoBitmap(int32_t width, int32_t height, int32_t row_bytes, const uint8_t* bits);
// The clipboard's picture as one-bit rows the same way; false when it holds none.
bool ClipboardMonoBitmap(int32_t& width, int32_t& height, std::vector<uint8_t>& bits);

// The modeless abort dialog, titled "Printing...", its focus on Cancel.
class AbortDialog {
public:
    AbortDialog(HWND owner, int32_t cancel_before_page);
    ~AbortDialog();
    AbortDialog(const AbortDialog&) = delete;
    AbortDialog& operator=(const AbortDialog&) = delete;
    bool created() const;
    std::string title() const;
    // Handles the dialog's messages; true once Cancel was pressed (before `next_page`, from 1).
    bool Cancelled(int32_t next_page);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mizar::gui
