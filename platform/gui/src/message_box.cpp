/*
 * Shows a message box with caller-supplied button labels and returns the 1-based number of the
 * button pressed. The box runs in the program's own modal loop, which ends when the dialog's
 * finished signal sets a flag. Shared state records the innermost open box so a test can press its
 * buttons, and can hold a fixed answer that keeps boxes from being shown.
 */
#include "platform/gui/message_box.h"

#include "platform/gui/application.h"
#include "window_object.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace mizar::gui {
namespace {

struct BoxState {
    // Zero means boxes are really shown.
    int test_answer = 0;
    int test_count = 0;
    QMessageBox* open = nullptr;
    std::vector<QAbstractButton*> open_buttons;
};

BoxState& boxes() {
    static BoxState s;
    return s;
}

// Lives on ShowMessageBox's stack and links the dialog's signals to the loop's stop test.
struct RunningBox {
    bool finished = false;
    int answer = 0;
};

QMessageBox::Icon icon_of(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Exclamation:
        return QMessageBox::Warning;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::Stop:
        return QMessageBox::Critical;
    case BoxIcon::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int ShowMessageBox(const MessageBoxSpec& spec) {
    BoxState& s = boxes();
    int count = int(spec.buttons.size());
    // An out-of-range default falls back to the first button: 5 with three buttons gives 1.
    int default_button = spec.default_button >= 1 && spec.default_button <= count ? spec.default_button : 1;
    // Tested before the GUI check, so prepared answers work without a running GUI; the answer is
    // not compared with the button count.
    if (s.test_answer) {
        ++s.test_count;
        return s.test_answer;
    }
    if (!GuiRunning() || count == 0) return default_button;

    QWidget* owner = detail::WidgetOf(spec.owner);
    QMessageBox box(icon_of(spec.icon), QString::fromStdString(spec.title), QString::fromStdString(spec.text),
                    QMessageBox::NoButton, owner ? owner->window() : nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<QAbstractButton*> buttons;
    for (const std::string& label : spec.buttons)
        buttons.push_back(box.addButton(QString::fromStdString(label), QMessageBox::AcceptRole));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons[size_t(default_button - 1)]));
    // Escape counts as the default button, matching the fallback at the end.
    box.setEscapeButton(buttons[size_t(default_button - 1)]);

    RunningBox running;
    QObject::connect(&box, &QMessageBox::buttonClicked, [&](QAbstractButton* b) {
        // Turns the index into a button number: the second button, index 1, answers 2.
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == b) running.answer = int(i) + 1;
    });
    QObject::connect(&box, &QDialog::finished, [&](int) {
        running.finished = true;
        PostMessage(nullptr, WM_NULL, 0, 0); // wakes the loop below
    });
    // A box can open while another is showing. The outer one is put back afterwards, because `box`
    // and its buttons die with this call.
    QMessageBox* outer_open = s.open;
    auto outer_buttons = s.open_buttons;
    s.open = &box;
    s.open_buttons = buttons;
    box.show();
    RunModalLoop([](void* r) { return static_cast<RunningBox*>(r)->finished; }, &running);
    s.open = outer_open;
    s.open_buttons = outer_buttons;
    // Still 0 if the dialog finished without a button click.
    return running.answer ? running.answer : default_button;
}

void MessageBoxOk(HWND owner, const std::string& text, const std::string& title) {
    MessageBoxSpec spec;
    spec.owner = owner;
    spec.text = text;
    spec.title = title;
    spec.buttons = {"OK"};
    ShowMessageBox(spec);
}

// Buttons count from 1. The click runs through the same handlers as a user's press, so
// ShowMessageBox returns this number.
bool AnswerOpenMessageBox(int button) {
    BoxState& s = boxes();
    if (!s.open || button < 1 || button > int(s.open_buttons.size())) return false;
    s.open_buttons[size_t(button - 1)]->click();
    return true;
}

// Passing 0 brings real boxes back; either way the count starts again.
void SetMessageBoxTestAnswer(int button) {
    boxes().test_answer = button;
    boxes().test_count = 0;
}

int MessageBoxTestCount() {
    return boxes().test_count;
}

} // namespace mizar::gui
