/*
 * Shows a Qt file chooser as a blocking call on the program's own modal loop, and lets other code
 * answer that chooser in the user's place. A state object shared by the whole process links the
 * two: the running dialog is entered there, and an answer given meanwhile is left there for the
 * waiting call to return. Either way of closing passes through the dialog's finished signal, which
 * sets a flag and posts an empty message so that the loop tests the flag again.
 */
#include "platform/gui/file_dialog.h"

#include "platform/gui/application.h"
#include "window_object.h"

#include <QFileDialog>

namespace mizar::gui {
namespace {

struct DialogState {
    QFileDialog* open = nullptr;
    bool answered = false; // chosen through AnswerOpenFileDialog
    std::string answer;
    void (*opened)() = nullptr;
    void (*closed)() = nullptr;
};

DialogState& dialogs() {
    static DialogState s;
    return s;
}

struct RunningDialog {
    bool finished = false;
};

} // namespace

std::string ShowFileDialog(const FileDialogSpec& spec) {
    if (!GuiRunning()) return {};
    QWidget* owner = detail::WidgetOf(spec.owner);
    QFileDialog dialog(owner ? owner->window() : nullptr, QString::fromStdString(spec.title),
                       QString::fromStdString(spec.folder), QString::fromStdString(spec.filter));
    // Qt's own chooser: the same look everywhere and no desktop portal to wait for.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(spec.save       ? QFileDialog::AnyFile
                       : spec.multiple ? QFileDialog::ExistingFiles
                                       : QFileDialog::ExistingFile);
    if (!spec.suggested.empty()) dialog.selectFile(QString::fromStdString(spec.suggested));
    dialog.setWindowModality(Qt::ApplicationModal);

    RunningDialog running;
    QObject::connect(&dialog, &QDialog::finished, [&](int) {
        running.finished = true;
        PostMessage(nullptr, WM_NULL, 0, 0); // wakes the loop below
    });
    DialogState& s = dialogs();
    // A hook, or a message handled by the loop, may show a second chooser. The outer one is put
    // back afterwards, so an answer goes to the innermost dialog still running.
    QFileDialog* outer = s.open;
    s.open = &dialog;
    s.answered = false;
    dialog.show();
    if (s.opened) s.opened();
    RunModalLoop([](void* r) { return static_cast<RunningDialog*>(r)->finished; }, &running);
    if (s.closed) s.closed();
    s.open = outer;
    // A given path is returned as it came, without asking the dialog what it has selected; an
    // empty one reads as a cancel to the caller.
    if (s.answered) {
        s.answered = false;
        return s.answer;
    }
    if (dialog.result() != QDialog::Accepted) return {};
    QStringList files = dialog.selectedFiles();
    if (spec.multiple) return files.join('\n').toStdString();
    return files.isEmpty() ? std::string() : files.first().toStdString();
}

bool AnswerOpenFileDialog(const std::string& path) {
    QFileDialog* d = dialogs().open;
    if (!d) return false;
    dialogs().answered = true;
    dialogs().answer = path;
    // Ends the chooser as its accept button would, without waiting for its folder listing.
    static_cast<QDialog*>(d)->done(path.empty() ? QDialog::Rejected : QDialog::Accepted);
    return true;
}

void SetFileDialogHooks(void (*opened)(), void (*closed)()) {
    dialogs().opened = opened;
    dialogs().closed = closed;
}

} // namespace mizar::gui
