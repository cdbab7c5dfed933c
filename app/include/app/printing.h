#pragma once
// Printing the score and copying an area of it as a bitmap: the song's print settings (page
// set-up, print dialog choices, the device and the printer's name, kept as four objects of the
// song's settings table within their sizes), the page set-up and print dialogs, the page metrics
// for the score's layout, and the print job with its abort dialog. GUI thread.
#include "app/documents.h"
#include "app/window_record.h"
#include "platform/gui/print.h"

#include <cstdint>
#include <string>

namespace mizar::app {

// Objects of the settings table and the bytes they hold at least.
namespace printobj {
constexpr int32_t kDeviceMode = 96, kDialog = 100, kDeviceNames = 104, kPageSetup = 108;
constexpr int32_t kDeviceModeSize = 1180, kDialogSize = 66, kDeviceNamesSize = 264, kPageSetupSize = 84;
} // namespace printobj

constexpr uint16_t kScoreWindowType = 0x7048;
constexpr int32_t kPrintCancelled = -128;
constexpr int32_t kPrintResolution = 150; // dots per inch of the pages drawn

struct PrintState {
    // The page metrics for the score: 1/1024 of the page unit (hundredths of a millimetre) minus
    // 10, and the resolution.
    int32_t page_width = 0, page_height = 0, resolution = 0;
    bool printing = false;
    int32_t pages_printed = 0;
    bool frame_disabled = false;
    std::string abort_title; // the abort dialog's title while it shows
    // Where a copied area goes as a file; tests install it (empty: nothing is written).
    std::string (*ask_bitmap_file)() = nullptr;
};
PrintState& Printing();
void ResetPrinting();

// The song's settings as the dialogs see them.
bool PrintSettingsOpen();
gui::PageSetup SongPageSetup();
gui::PrintRequest SongPrintRequest();
void StoreSongPrintSettings(const gui::PageSetup& setup, const gui::PrintRequest& request);

bool PageSetupDialog();
bool PrintPageMetrics();
// 0 printed (or only set up), kPrintCancelled, or an error.
int32_t PrintDialogRun(DocumentRecord* document);
int32_t PrintJob(const gui::PrintRequest& request, const gui::PageSetup& setup);

// Menu handlers: with 0x100 whether they are enabled.
int16_t MenuPrint(int16_t a);
int16_t MenuPageSetup(int16_t a);

// Renders the area (x, y, w, h) of a score window as one-bit pixels and puts it on the
// clipboard or writes it as a bitmap file. Areas under 8 x 8 are ignored; 0, or an error.
int32_t CopyAreaAsBitmap(WindowRecord* window, int32_t x, int32_t y, int32_t width, int32_t height,
                         bool to_file);

} // namespace mizar::app
