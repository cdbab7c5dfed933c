/*
 * Runs the toolkit's colour chooser modally and hands back the colour picked. ChooseColour keeps
 * the dialog on its stack and records it as the open one while the modal loop runs;
 * AnswerColourDialog uses that record to accept or reject it from code.
 */
#include "platform/gui/colour_dialog.h"

#include "platform/gui/application.h"
#include "window_object.h"

#include <QColorDialog>

namespace mizar::gui {
namespace {

struct ColourDialogState {
    QColorDialog* open = nullptr;
};

ColourDialogState& colour_dialogs() {
    static ColourDialogState s;
    return s;
}

// Red is in the low byte: 0x00FF8000 becomes red 0, green 128, blue 255. The top byte is ignored.
QColor qt_colour(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
uint32_t our_colour(const QColor& q) {
    return uint32_t(q.red()) | uint32_t(q.green()) << 8 | uint32_t(q.blue()) << 16;
}

struct Running {
    bool finished = false;
};

} // namespace

bool ChooseColour(HWND owner, uint32_t current, uint32_t* chosen, const std::string& title) {
    // One chooser at a time: a call made while another is open returns false, the same answer as a
    // cancel.
    if (!GuiRunning() || colour_dialogs().open) return false;
    QWidget* parent = detail::WidgetOf(owner);
    QColorDialog dialog(qt_colour(current), parent ? parent->window() : nullptr);
    dialog.setWindowTitle(QString::fromStdString(title));
    // The toolkit's own chooser: the same everywhere and nothing of the desktop to wait for.
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    Running running;
    // Emitted for accept and reject alike; the empty message wakes the modal loop so that it tests
    // the flag.
    QObject::connect(&dialog, &QDialog::finished, [&](int) {
        running.finished = true;
        PostMessage(nullptr, WM_NULL, 0, 0);
    });
    ColourDialogState& s = colour_dialogs();
    s.open = &dialog;
    dialog.show();
    RunModalLoop([](void* r) { return static_cast<Running*>(r)->finished; }, &running);
    s.open = nullptr;
    if (dialog.result() != QDialog::Accepted) return false;
    // Written only on acceptance, so a cancel leaves the caller's value untouched.
    if (chosen) *chosen = our_colour(dialog.selectedColor());
    return true;
}

// A negative value cancels; others are set as the current colour and then accepted, which ends the
// loop in ChooseColour.
bool AnswerColourDialog(int64_t colour) {
    QColorDialog* d = colour_dialogs().open;
    if (!d) return false;
    if (colour < 0) {
        d->reject();
        return true;
    }
    d->setCurrentColor(qt_colour(uint32_t(colour)));
    d->accept();
    return true;
}

bool ColourDialogShowing() {
    return colour_dialogs().open != nullptr;
}

} // namespace mizar::gui
