/*
 * Prints the score and copies parts of it as a bitmap. The print settings live in four byte
 * objects in the song: SongPageSetup and SongPrintRequest read them with range checks,
 * StoreSongPrintSettings writes them, and the dialogs run between reading and writing. PrintJob
 * draws page after page into a surface by making it the current GDI device, then hands the surface
 * to the print output. One PrintState, shared through Printing, carries the page metrics, the
 * progress of the job and the bitmap file hook.
 */
#include "app/printing.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/bitmap_file.h"
#include "app/platform/file_selector.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/text_fonts.h"
#include "app/shell_globals.h"
#include "platform/core/byteorder.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "score/score_print.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <algorithm>
#include <cstring>

namespace mizar::app {

namespace {

namespace po = printobj;
// Bits in a menu handler's argument that ask for the item's state instead of running the command.
constexpr uint16_t kAskEnabled = 0x100, kAskChecked = 0x200;
constexpr uint16_t kMsgPrintSettings = 529;
constexpr int32_t kMinimumArea = 8;
constexpr uint32_t kSettingsTable = song::kTableScoreObjects;
constexpr uint32_t kFields = 8; // our fields follow the object's size words

// Page set-up object fields.
constexpr uint32_t kSetupValid = kFields, kSetupLandscape = kFields + 1, kSetupUnit = kFields + 2,
                   kSetupMarginsSet = kFields + 3, kSetupPaper = kFields + 4, kSetupMargins = kFields + 12;
// Print dialog object fields.
constexpr uint32_t kDialogCopies = kFields, kDialogFrom = kFields + 2, kDialogTo = kFields + 4,
                   kDialogFlags = kFields + 6;
// Device names: the printer's name, ended by a zero within the object.
constexpr uint32_t kPrinterName = kFields;
// Readers and writers both use at most one byte less than this, which leaves room for the ending
// zero.
constexpr size_t kPrinterNameBytes = po::kDeviceNamesSize - kFields;
// Device mode: the orientation of the chosen device.
constexpr uint32_t kModeOrientation = kFields;

struct SettingsObject {
    int32_t number, size;
};
// The objects PrintSettingsOpen creates when they are missing. StoreSongPrintSettings writes to
// all four without further checks, so an object it uses must be listed here.
constexpr SettingsObject kObjects[] = {{po::kPageSetup, po::kPageSetupSize},
                                       {po::kDialog, po::kDialogSize},
                                       {po::kDeviceMode, po::kDeviceModeSize},
                                       {po::kDeviceNames, po::kDeviceNamesSize}};

// The object's bytes when it holds at least `size` of them; an older, shorter object is left
// as it is.
uint8_t* object_bytes(int32_t number, int32_t size) {
    song::SongArena* s = song::CurrentSong();
    // A slot state above 1 counts as no object; PrintSettingsOpen creates the object in that same
    // case.
    if (!s || song::ObjectSlotState(s, kSettingsTable, number) > 1) return nullptr;
    const song::Addr a = song::SongTableLookupInSong(s, kSettingsTable, number);
    if (!a || song::ObjectSizeInSong(s, kSettingsTable, number) < size) return nullptr;
    // This points into the song itself, so writing through it changes the stored settings.
    return s->ptr(a);
}

int32_t i32(const uint8_t* p) {
    return int32_t(platform::le32(p));
}
void put_i32(uint8_t* p, int32_t v) {
    platform::put_le32(p, uint32_t(v));
}

WindowRecord* active_window() {
    return ActiveWindowRecord();
}

// True only for a window of the current document whose editor content is the score; a null record
// gives false.
bool is_score_window(WindowRecord* r) {
    if (!r || r->document != CurrentDocument()) return false;
    view::EditorWindow* w = view::EditorWindowOfRecord(r);
    return w && view::ContentType(w->content()) == kScoreWindowType;
}

// The printer's message for a job that could not start (there is no device context to name).
void start_failed(int32_t error) {
    const std::string text =
        "[1][Unable to start print job- Error " + std::to_string(error) + ", hdc = 0][OK]";
    ShowAlert(1, text.c_str());
}

PrintState& state() {
    static PrintState s;
    return s;
}

// The frame stays disabled and the printer's fonts stay in the cache only while the job runs:
// whatever way the job ends, the destructor puts both back.
class JobScope {
public:
    JobScope() {
        PrintState& s = state();
        s.printing = true;
        s.pages_printed = 0;
        BeginPrinterFonts();
        if (gui::HWND frame = Shell().frameWindow) {
            gui::EnableWindow(frame, false);
            s.frame_disabled = true;
        }
        // PrintJob replaces the device for each page and leaves it null afterwards, so the one in
        // use before the job has to be remembered here.
        saved_device_ = Gdi().device;
    }
    ~JobScope() {
        SetGdiDevice(saved_device_);
        EndPrinterFonts();
        PrintState& s = state();
        // The flag tells whether the constructor really disabled a frame; without one there is
        // nothing to enable again.
        if (s.frame_disabled) {
            if (gui::HWND frame = Shell().frameWindow) gui::EnableWindow(frame, true);
            s.frame_disabled = false;
        }
        s.printing = false;
        s.abort_title.clear();
    }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    GdiDevice* saved_device_ = nullptr;
};

} // namespace

PrintState& Printing() {
    return state();
}

// Not for use during a job: it clears frame_disabled, and JobScope's destructor would then leave
// the frame disabled.
void ResetPrinting() {
    state() = PrintState{};
}

// Makes sure all four objects exist and are long enough, creating missing ones. It gives false
// without a song, when creation fails, or when an existing object is too short, since such an
// object is not enlarged.
bool PrintSettingsOpen() {
    if (!song::CurrentSong()) return false;
    for (const SettingsObject& o : kObjects) {
        if (song::ObjectSlotState(song::CurrentSong(), kSettingsTable, o.number) > 1 &&
            !song::SongObjectGetOrCreate(kSettingsTable, o.number, o.size))
            return false;
        if (!object_bytes(o.number, o.size)) return false;
    }
    return true;
}

// Sizes are in hundredths of a millimetre. Without the object, or while its valid byte is zero,
// the caller gets the default page set-up.
gui::PageSetup SongPageSetup() {
    gui::PageSetup setup;
    const uint8_t* p = object_bytes(po::kPageSetup, po::kPageSetupSize);
    if (!p || !p[kSetupValid]) return setup;
    setup.landscape = p[kSetupLandscape] != 0;
    // Sizes out of any paper's range (a damaged song) keep the defaults.
    const int32_t w = i32(p + kSetupPaper), h = i32(p + kSetupPaper + 4);
    // The limits are 10 mm and 2 m. Width and height are taken together or not at all, so a stored
    // size never mixes with a default one.
    if (w >= 1000 && w <= 200000 && h >= 1000 && h <= 200000) setup.paper_width = w, setup.paper_height = h;
    if (p[kSetupMarginsSet]) {
        int32_t m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = i32(p + kSetupMargins + 4 * uint32_t(i));
        // Margins also stand or fall together: each is at most 100 mm, and opposite ones must
        // leave some paper. With 100 mm left and right, a 210 mm width passes and a 150 mm width
        // keeps the default margins.
        if (std::all_of(m, m + 4, [](int32_t v) { return v >= 0 && v <= 10000; }) &&
            m[0] + m[2] < setup.paper_width && m[1] + m[3] < setup.paper_height)
            setup.margin_left = m[0], setup.margin_top = m[1], setup.margin_right = m[2],
            setup.margin_bottom = m[3];
    }
    return setup;
}

gui::PrintRequest SongPrintRequest() {
    gui::PrintRequest r;
    if (const uint8_t* d = object_bytes(po::kDialog, po::kDialogSize)) {
        // A stored count of 0 becomes one copy.
        r.copies = std::clamp<int32_t>(platform::le16(d + kDialogCopies), 1, 999);
        r.from_page = platform::le16(d + kDialogFrom);
        r.to_page = platform::le16(d + kDialogTo);
        // A range that ends before it starts becomes 0 to 0, which PrintJob takes as the whole
        // score: 5 to 3 prints every page.
        if (r.to_page < r.from_page) r.from_page = r.to_page = 0;
    }
    if (const uint8_t* n = object_bytes(po::kDeviceNames, po::kDeviceNamesSize)) {
        const char* name = reinterpret_cast<const char*>(n + kPrinterName);
        // The length is bounded, so a name stored without its ending zero cannot be read past the
        // object.
        r.printer.assign(name, strnlen(name, kPrinterNameBytes - 1));
    }
    return r;
}

void StoreSongPrintSettings(const gui::PageSetup& setup, const gui::PrintRequest& request) {
    // After this succeeds, the object_bytes calls below find their objects, which is why their
    // results are used without a null test.
    if (!PrintSettingsOpen()) return;
    song::SongChange change;
    uint8_t* p = object_bytes(po::kPageSetup, po::kPageSetupSize);
    p[kSetupValid] = 1;
    p[kSetupLandscape] = setup.landscape;
    p[kSetupUnit] = 0; // hundredths of a millimetre
    p[kSetupMarginsSet] = 1;
    put_i32(p + kSetupPaper, setup.paper_width);
    put_i32(p + kSetupPaper + 4, setup.paper_height);
    const int32_t m[4] = {setup.margin_left, setup.margin_top, setup.margin_right, setup.margin_bottom};
    for (int i = 0; i < 4; ++i)
        put_i32(p + kSetupMargins + 4 * uint32_t(i), m[i]);
    uint8_t* d = object_bytes(po::kDialog, po::kDialogSize);
    platform::put_le16(d + kDialogCopies, uint16_t(std::clamp(request.copies, 1, 999)));
    platform::put_le16(d + kDialogFrom, uint16_t(std::clamp(request.from_page, 0, 9999)));
    platform::put_le16(d + kDialogTo, uint16_t(std::clamp(request.to_page, 0, 9999)));
    d[kDialogFlags] = 0;
    // The orientation is stored twice, here and in the page set-up object; both are written from
    // the same value so that they agree.
    object_bytes(po::kDeviceMode, po::kDeviceModeSize)[kModeOrientation] = setup.landscape;
    uint8_t* n = object_bytes(po::kDeviceNames, po::kDeviceNamesSize);
    // Clearing the whole field first removes the tail of a longer old name and supplies the ending
    // zero for a name that is cut.
    std::memset(n + kPrinterName, 0, kPrinterNameBytes);
    std::memcpy(n + kPrinterName, request.printer.data(),
                std::min(request.printer.size(), kPrinterNameBytes - 1));
}

// Works out the printable area in units of 1024 to the millimetre, less 10. A 21000 wide page with
// margins of 1000 each leaves 19000, and 19000 * 1024 / 100 - 10 = 194550. If the margins leave
// nothing, it returns false and the old metrics stay.
bool PrintPageMetrics() {
    gui::PageSetup s = SongPageSetup();
    int32_t w = s.paper_width - s.margin_left - s.margin_right;
    int32_t h = s.paper_height - s.margin_top - s.margin_bottom;
    // The margins come off before the swap, so the left and right ones reduce paper_width in
    // either orientation.
    if (s.landscape) std::swap(w, h);
    if (w <= 0 || h <= 0) return false;
    PrintState& st = state();
    st.page_width = int32_t(int64_t(w) * 1024 / 100) - 10;
    st.page_height = int32_t(int64_t(h) * 1024 / 100) - 10;
    st.resolution = kPrintResolution;
    return true;
}

bool PageSetupDialog() {
    if (!PrintSettingsOpen()) return false;
    gui::PageSetup setup = SongPageSetup();
    if (!gui::RunPageSetupDialog(setup)) return false;
    // The print request is read back from the song and stored again, because the store call writes
    // both halves; this dialog changes only the page set-up.
    StoreSongPrintSettings(setup, SongPrintRequest());
    PrintPageMetrics();
    if (DocumentRecord* d = CurrentDocument()) MarkDocumentChanged(d, true);
    view::PostMsg(kMsgPrintSettings);
    return true;
}

int32_t PrintDialogRun(DocumentRecord* document) {
    if (!PrintSettingsOpen()) return kPrintCancelled;
    gui::PageSetup setup = SongPageSetup();
    gui::PrintRequest request = SongPrintRequest();
    const gui::PageSetup before = setup;
    const std::string printer_before = request.printer;
    if (!gui::RunPrintDialog(request, setup)) return kPrintCancelled;
    // The choices are stored before the job starts, so they are kept even when printing fails or
    // is cancelled.
    StoreSongPrintSettings(setup, request);
    if (setup.landscape != before.landscape || request.printer != printer_before ||
        setup.paper_width != before.paper_width || setup.paper_height != before.paper_height)
        PrintPageMetrics();
    if (document) MarkDocumentChanged(document, true);
    view::PostMsg(kMsgPrintSettings);
    return PrintJob(request, setup);
}

// Returns 0 when the job finished or had nothing to print, -1 after an alert about a failure, and
// kPrintCancelled when it was stopped. The page function has two uses: with page -1 it returns the
// page count, otherwise it draws that page, counted from 0, and returns 0 if nothing was drawn.
int32_t PrintJob(const gui::PrintRequest& request, const gui::PageSetup& setup) {
    auto* pages = MainLoop().hooks.score_printing;
    if (!pages) pages = score::PrintScore;
    WindowRecord* window = active_window();
    const std::string title = window && window->window ? gui::GetWindowText(window->window) : "Score";
    gui::PrintOutput output;
    if (!output.Start(request, setup, kPrintResolution, title)) {
        start_failed(output.error());
        return -1;
    }
    gui::AbortDialog abort(Shell().frameWindow, request.cancel_before_page);
    if (!abort.created()) {
        ShowAlert(1, "[1][NULL Abort window handle][OK]");
        output.Abort();
        return -1;
    }
    // Made only after both early failures are past, so those never disable the frame. Being
    // declared after the abort dialog, it is destroyed first, and the frame is enabled again
    // before the dialog goes away.
    JobScope scope;
    state().abort_title = abort.title();
    const int32_t w = output.page_width(), h = output.page_height();
    const int32_t count = pages(-1, w, h);
    // The request counts pages from 1, with 0 for no limit; the loop counts from 0. Pages 2 to 4
    // of a three-page score give first = 1 and last = min(4, 3) - 1 = 2.
    const int32_t first = request.from_page > 0 ? request.from_page - 1 : 0;
    const int32_t last = request.to_page > 0 ? std::min(request.to_page, count) - 1 : count - 1;
    // Copies are repeated here only when no printer is named. With a named printer the pages go
    // out once, and the count stays in the request given to Start.
    const int32_t copies = request.printer.empty() ? std::max(1, request.copies) : 1;
    bool cancelled = false, started = false;
    for (int32_t copy = 0; copy < copies && !cancelled; ++copy) {
        for (int32_t page = first; page <= last; ++page) {
            if (abort.Cancelled(page + 1)) {
                cancelled = true;
                break;
            }
            // The first page needs no NewPage. The flag lives outside the copy loop, so a second
            // copy starts on a fresh page; a failing NewPage ends the job like a cancel.
            if (started && !output.NewPage()) {
                cancelled = true;
                break;
            }
            started = true;
            gui::DrawSurface surface(w, h);
            view::SurfaceDevice device(surface);
            SetGdiDevice(&device);
            const int32_t drawn = pages(page, w, h);
            // The device is a local of this loop turn, so the global pointer must be cleared
            // before it goes out of scope.
            SetGdiDevice(nullptr);
            if (!drawn) break;
            output.DrawPage(surface);
            ++state().pages_printed;
        }
    }
    // A score with no pages in the range never starts a page: the output is dropped and the result
    // is 0, not an error.
    if (cancelled || !started) {
        output.Abort();
        return cancelled ? kPrintCancelled : 0;
    }
    if (!output.Finish()) {
        start_failed(output.error());
        return -1;
    }
    if (window && window->window) gui::InvalidateRect(window->window, nullptr, false);
    return 0;
}

// A query returns the state without side effects: enabled for a score window, never checked.
// Otherwise the window is tested again, so the command does nothing while another kind of window
// is active.
int16_t MenuPrint(int16_t a) {
    if ((a & 0x300) == kAskEnabled) return is_score_window(active_window());
    if ((a & 0x300) == kAskChecked) return 0;
    if (!is_score_window(active_window())) return 0;
    PrintDialogRun(CurrentDocument());
    return 0;
}

int16_t MenuPageSetup(int16_t a) {
    if ((a & 0x300) == kAskEnabled) return CurrentDocument() != nullptr && song::CurrentSong() != nullptr;
    if ((a & 0x300) == kAskChecked) return 0;
    PageSetupDialog();
    return 0;
}

// Returns 0 both on success and when the area is refused, -1 when the clipboard does not take the
// bitmap, and kPrintCancelled when no file path was chosen.
int32_t CopyAreaAsBitmap(WindowRecord* window, int32_t x, int32_t y, int32_t width, int32_t height,
                         bool to_file) {
    if (!is_score_window(window)) return 0;
    if (window->window) {
        // The area is cut to the window's view.
        const gui::Rect client = gui::GetClientRect(window->window);
        // The far edges are computed before x and y move. With x = -5, width 100 and a client left
        // of 0, right is 95, x becomes 0 and the width 95.
        const int32_t right = std::min(x + width, client.right), bottom = std::min(y + height, client.bottom);
        x = std::max(x, client.left), y = std::max(y, client.top);
        width = right - x, height = bottom - y;
    }
    if (width < kMinimumArea || height < kMinimumArea || width > kBitmapMaxSide || height > kBitmapMaxSide)
        return 0;
    if (x < 0 || y < 0) return 0;
    // Drawn in window pixels, as the window draws; the area is cut out afterwards.
    gui::DrawSurface surface(x + width, y + height);
    bool drawn = false;
    {
        view::SurfaceDevice device(surface);
        // Device and clip are saved separately. On the way back the restored device is also given
        // the clip again, and all this happens before the local device is destroyed.
        GdiDevice* saved = Gdi().device;
        const GdiRect saved_clip = Gdi().clip;
        SetGdiDevice(&device);
        drawn = score::ScoreDrawArea(window, x, y, width, height);
        SetGdiDevice(saved);
        Gdi().clip = saved_clip;
        if (saved) saved->SetClip(&Gdi().clip);
    }
    if (!drawn) return 0;
    MonoBitmap bitmap(width, height);
    // Each pixel that is not pure white becomes ink, so pale colours turn solid in the bitmap.
    for (int32_t py = 0; py < height; ++py)
        for (int32_t px = 0; px < width; ++px)
            bitmap.set_ink(px, py, surface.Pixel(x + px, y + py) != 0xFFFFFF);
    if (!to_file)
        return gui::SetClipboardMonoBitmap(bitmap.width, bitmap.height, bitmap.row_bytes, bitmap.bits.data())
                   ? 0
                   : -1;
    std::string path;
    // When this hook is set it supplies the path in place of the file selector; an empty path
    // counts as a cancel either way.
    if (state().ask_bitmap_file) {
        path = state().ask_bitmap_file();
    } else {
        FileSpec spec;
        spec.name = "Untitled.bmp";
        int32_t type_index = 0;
        const std::vector<AudioFileType> types = {{0x424D5020, "Bitmap Files (*.BMP)", {"bmp", "BMP"}}};
        if (AskSaveFileWithSelector(spec, kSelectorSong, types, type_index, "Save Bitmap File as:"))
            path = spec.path();
    }
    if (path.empty()) return kPrintCancelled;
    return WriteBitmapFile(bitmap, path);
}

} // namespace mizar::app
