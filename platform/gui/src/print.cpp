/*
 * Runs the page setup and print dialogs, paints page images onto a printer or into a PDF, shows a
 * small cancel window and passes one-bit pictures through the clipboard. The dialogs fill a
 * PageSetup and a PrintRequest, and PrintOutput::Start turns these into a device with an open
 * painter. DrawPage and NewPage then work until Finish or Abort ends the job. PageSetup lengths
 * are hundredths of a millimetre. A process-wide queue of test answers can take the place of both
 * dialogs.
 */
#include "platform/gui/print.h"

#include "platform/gui/application.h"
#include "window_object.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

namespace mizar::gui {

namespace {

// Nothing here turns answering off again, so once a test has set it no real dialog opens for the
// rest of the process.
struct PrintTestState {
    bool answering = false;
    std::deque<std::string> answers;
};
PrintTestState& tests() {
    static PrintTestState s;
    return s;
}

// The next test answer, or none when the dialogs are real.
bool next_answer(std::string& answer) {
    PrintTestState& t = tests();
    if (!t.answering) return false;
    // An empty queue still answers, so a test that supplies too few answers sees a cancel instead
    // of hanging in a modal dialog.
    if (t.answers.empty()) {
        answer = "Cancel";
        return true;
    }
    answer = t.answers.front();
    t.answers.pop_front();
    return true;
}

// Converts hundredths to millimetres: 21000 by 29700 becomes 210 by 297 mm. Orientation is passed
// separately, so landscape does not swap the stored width and height.
QPageLayout layout_of(const PageSetup& s) {
    const QPageSize size(QSizeF(s.paper_width / 100.0, s.paper_height / 100.0), QPageSize::Millimeter);
    const QMarginsF margins(s.margin_left / 100.0, s.margin_top / 100.0, s.margin_right / 100.0,
                            s.margin_bottom / 100.0);
    return QPageLayout(size, s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, margins,
                       QPageLayout::Millimeter);
}

void take_layout(const QPageLayout& l, PageSetup& s) {
    s.landscape = l.orientation() == QPageLayout::Landscape;
    const QSizeF paper = l.pageSize().size(QPageSize::Millimeter);
    s.paper_width = int32_t(paper.width() * 100 + 0.5);
    s.paper_height = int32_t(paper.height() * 100 + 0.5);
    const QMarginsF m = l.margins(QPageLayout::Millimeter);
    s.margin_left = int32_t(m.left() * 100 + 0.5);
    s.margin_top = int32_t(m.top() * 100 + 0.5);
    s.margin_right = int32_t(m.right() * 100 + 0.5);
    s.margin_bottom = int32_t(m.bottom() * 100 + 0.5);
}

// The match is exact, case included, against a list fetched anew on each call. Without a running
// GUI the list is empty and every name is refused.
bool listed(const std::string& printer) {
    for (const std::string& p : PrinterNames())
        if (p == printer) return true;
    return false;
}

} // namespace

std::vector<std::string> PrinterNames() {
    std::vector<std::string> names;
    if (!GuiRunning()) return names;
    for (const QString& n : QPrinterInfo::availablePrinterNames())
        names.push_back(n.toStdString());
    return names;
}

// Replaces whatever is still queued. An empty vector is meaningful too: it makes the dialogs
// cancel.
void PrintTestAnswers(std::vector<std::string> answers) {
    PrintTestState& t = tests();
    t.answering = true;
    t.answers.assign(answers.begin(), answers.end());
}

bool PrintTestAnswering() {
    return tests().answering;
}

// Returns 1 when accepted, 0 on cancel or without a GUI, and setup changes only on 1. Test answers
// are looked at before the GUI check, so they work without one.
int RunPageSetupDialog(PageSetup& setup) {
    std::string answer;
    if (next_answer(answer)) {
        if (answer == "Landscape" || answer == "Portrait") {
            setup.landscape = answer == "Landscape";
            return 1;
        }
        return 0;
    }
    if (!GuiRunning()) return 0;
    // This printer only carries the layout into the dialog and back; nothing is printed on it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(layout_of(setup));
    QPageSetupDialog dialog(&printer, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return 0;
    take_layout(printer.pageLayout(), setup);
    return 1;
}

// Returns 1 when accepted, otherwise 0. On acceptance either printer or file is cleared, because
// Start chooses the device by whether a printer is named.
int RunPrintDialog(PrintRequest& request, PageSetup& setup) {
    // A printer name from a song only ever selects among the printers the system lists.
    if (!request.printer.empty() && !listed(request.printer)) request.printer.clear();
    std::string answer;
    if (next_answer(answer)) {
        if (answer.empty() || answer == "Cancel") return 0;
        request.printer.clear();
        request.cancel_before_page = 0;
        // A test answer is a target file with an optional page to cancel at: "out.pdf@3" gives
        // file "out.pdf" and a cancel before page 3. The last @ splits, so earlier ones stay in
        // the path. Text that is not a number gives 0, which means no forced cancel.
        if (const size_t at = answer.rfind('@'); at != std::string::npos) {
            request.cancel_before_page = std::atoi(answer.c_str() + at + 1);
            answer.resize(at);
        }
        request.file = answer;
        return 1;
    }
    if (!GuiRunning()) return 0;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(layout_of(setup));
    printer.setCopyCount(std::max(1, request.copies));
    if (!request.printer.empty()) {
        printer.setPrinterName(QString::fromStdString(request.printer));
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(request.file));
    }
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintToFile);
    if (dialog.exec() != QDialog::Accepted) return 0;
    // Read back because the print dialog can change paper and orientation as well.
    take_layout(printer.pageLayout(), setup);
    request.copies = printer.copyCount();
    // Qt reports 0 for both ends when no page range was chosen.
    request.from_page = printer.fromPage();
    request.to_page = printer.toPage();
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        request.printer.clear();
        request.file = printer.outputFileName().toStdString();
    } else {
        request.printer = printer.printerName().toStdString();
        request.file.clear();
    }
    return 1;
}

// During a job one of pdf and printer is set and the painter draws on it. The painter is declared
// after both, so it is destroyed first and never outlives its device. While temp is not empty,
// this object owns that partial file and has to rename or remove it.
struct PrintOutput::Impl {
    std::unique_ptr<QPdfWriter> pdf;
    std::unique_ptr<QPrinter> printer;
    QPainter painter;
    std::string file, temp;
    int32_t error = 0;
    int32_t dpi = 0;
    bool finished = false;

    void drop() {
        // The printer is aborted while the painter is still active, since ending the painter first
        // would complete the job and send it. The painter must in turn end before its device is
        // destroyed.
        if (painter.isActive()) {
            if (printer) printer->abort();
            painter.end();
        }
        pdf.reset();
        printer.reset();
        if (!temp.empty()) std::remove(temp.c_str());
        temp.clear();
    }
};

PrintOutput::PrintOutput() : impl_(std::make_unique<Impl>()) {}

// A job that reached neither Finish nor Abort is discarded along with its partial file.
PrintOutput::~PrintOutput() {
    if (!impl_->finished) impl_->drop();
}

// On failure returns false and leaves an errno-style code in error(). The printer name is checked
// again here, and one that is not listed falls through to the file branch, where an empty file
// name gives EINVAL.
bool PrintOutput::Start(const PrintRequest& request, const PageSetup& setup, int32_t dpi,
                        const std::string& title) {
    Impl& d = *impl_;
    d.dpi = dpi;
    QPagedPaintDevice* device = nullptr;
    if (!request.printer.empty() && listed(request.printer)) {
        d.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        d.printer->setPrinterName(QString::fromStdString(request.printer));
        d.printer->setResolution(dpi);
        d.printer->setCopyCount(std::max(1, request.copies));
        d.printer->setDocName(QString::fromStdString(title));
        device = d.printer.get();
    } else {
        if (request.file.empty()) {
            d.error = EINVAL;
            return false;
        }
        // The pages go to a file beside the target that becomes it only when the job is whole.
        d.file = request.file;
        d.temp = request.file + ".part";
        // Opening the file first gives a reason for failure, which the QPdfWriter constructor does
        // not report. Any failure other than permissions is given as ENOENT. Clearing temp then
        // keeps drop() from removing a file this job never opened.
        QFile probe(QString::fromStdString(d.temp));
        if (!probe.open(QIODevice::WriteOnly)) {
            d.error = probe.error() == QFileDevice::PermissionsError ? EACCES : ENOENT;
            d.temp.clear();
            return false;
        }
        probe.close();
        d.pdf = std::make_unique<QPdfWriter>(QString::fromStdString(d.temp));
        d.pdf->setResolution(dpi);
        d.pdf->setTitle(QString::fromStdString(title));
        d.pdf->setCreator("Mizar Obsidian");
        device = d.pdf.get();
    }
    // The layout has to be in place before begin(), which opens the first page with it.
    device->setPageLayout(layout_of(setup));
    if (!d.painter.begin(device)) {
        d.error = EIO;
        d.drop();
        return false;
    }
    return true;
}

int32_t PrintOutput::error() const {
    return impl_->error;
}
// The paintable width in device pixels at the job's resolution, or 0 when no job is open.
int32_t PrintOutput::page_width() const {
    return impl_->painter.isActive() ? impl_->painter.device()->width() : 0;
}
int32_t PrintOutput::page_height() const {
    return impl_->painter.isActive() ? impl_->painter.device()->height() : 0;
}
int32_t PrintOutput::resolution() const {
    return impl_->dpi;
}

// Start has already opened page one, so this belongs between pages: a three-page job calls it
// twice.
bool PrintOutput::NewPage() {
    Impl& d = *impl_;
    if (!d.painter.isActive()) return false;
    if (d.pdf) return d.pdf->newPage();
    return d.printer && d.printer->newPage();
}

// The target rectangle has the surface's size in device pixels, so a surface of page_width() by
// page_height() fills the paintable area.
void PrintOutput::DrawPage(const DrawSurface& page) {
    Impl& d = *impl_;
    if (!d.painter.isActive()) return;
    d.painter.drawImage(QRect(0, 0, page.width(), page.height()), SurfaceImage(page));
}

bool PrintOutput::Finish() {
    Impl& d = *impl_;
    if (!d.painter.isActive()) return false;
    // Painter and device are closed before the rename, so that the PDF is written out completely
    // before it takes the target's name.
    d.painter.end();
    d.pdf.reset();
    d.printer.reset();
    d.finished = true;
    if (d.temp.empty()) return true;
    const bool ok = std::rename(d.temp.c_str(), d.file.c_str()) == 0;
    if (!ok) {
        // errno is saved before remove(), which could overwrite it.
        d.error = errno;
        std::remove(d.temp.c_str());
    }
    d.temp.clear();
    return ok;
}

// After Finish this finds no active painter and no partial file, so the finished output stays.
void PrintOutput::Abort() {
    impl_->drop();
    impl_->finished = true;
}

// A set bit is black, with the leftmost pixel in the highest bit. Ten pixels need (10 + 7) / 8 = 2
// bytes a row; row_bytes may be larger and the padding is skipped.
bool SetClipboardMonoBitmap(int32_t width, int32_t height, int32_t row_bytes, const uint8_t* bits) {
    if (!GuiRunning() || width <= 0 || height <= 0 || row_bytes < (width + 7) / 8 || !bits) return false;
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Copied row by row because QImage pads its rows to four bytes, which need not match
    // row_bytes.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bits + size_t(y) * size_t(row_bytes), size_t((width + 7) / 8));
    QGuiApplication::clipboard()->setImage(image);
    return true;
}

// Rows come out packed without padding, and pixels with a grey value below 128 become set bits. At
// width 10, pixel x = 9 lands in byte 1 as 0x80 >> 1 = 0x40. The outputs are untouched when false
// is returned.
bool ClipboardMonoBitmap(int32_t& width, int32_t& height, std::vector<uint8_t>& bits) {
    if (!GuiRunning()) return false;
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) return false;
    width = image.width(), height = image.height();
    const int32_t row = (width + 7) / 8;
    bits.assign(size_t(row) * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (qGray(image.pixel(x, y)) < 128) bits[size_t(y * row + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return true;
}

struct AbortDialog::Impl {
    std::unique_ptr<QDialog> dialog;
    // Owned by the dialog through Qt's parent link; null without a GUI.
    QPushButton* cancel = nullptr;
    bool cancelled = false;
    int32_t cancel_before_page = 0;
};

AbortDialog::AbortDialog(HWND owner, int32_t cancel_before_page) : impl_(std::make_unique<Impl>()) {
    if (!GuiRunning()) return;
    Impl& d = *impl_;
    d.cancel_before_page = cancel_before_page;
    // A top-level window of its own: the owner is disabled while the job runs, and a disabled
    // parent would take the Cancel button with it.
    (void)owner;
    d.dialog = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    d.dialog->setObjectName("ABORTDLG");
    d.dialog->setWindowTitle("Printing...");
    d.dialog->setModal(false);
    auto* layout = new QVBoxLayout(d.dialog.get());
    layout->addWidget(new QLabel("Printing...", d.dialog.get()));
    d.cancel = new QPushButton("Cancel", d.dialog.get());
    layout->addWidget(d.cancel);
    // The lambda keeps a reference to Impl, which lives on the heap and owns the dialog, so it
    // stays valid for as long as the button exists.
    QObject::connect(d.cancel, &QPushButton::clicked, [&d] { d.cancelled = true; });
    d.dialog->show();
    d.cancel->setFocus();
}

AbortDialog::~AbortDialog() = default;

bool AbortDialog::created() const {
    return impl_->dialog != nullptr;
}

std::string AbortDialog::title() const {
    return impl_->dialog ? impl_->dialog->windowTitle().toStdString() : std::string();
}

// Call before each page: the dialog runs no event loop of its own, so clicks and repaints are
// handled here. With cancel_before_page at 3, pages 1 and 2 pass and the call for page 3 presses
// the real button, taking the same path as a user's click. Once set, the result stays true.
bool AbortDialog::Cancelled(int32_t next_page) {
    Impl& d = *impl_;
    if (d.cancel && d.cancel_before_page > 0 && next_page >= d.cancel_before_page) d.cancel->click();
    QCoreApplication::processEvents();
    return d.cancelled;
}

} // namespace mizar::gui
