/*
 * Shows an application-modal message box laid out from a ready-made spec and returns the one-based
 * number of the button chosen. RunAlertBox builds an AlertDialog on the stack, records it in
 * shared state as the open box and runs the modal loop until the dialog has an answer. Clicks,
 * keys and the optional poll all end in finish(), where the first valid answer wins. The Press and
 * Save functions act on the recorded box, so they work only while RunAlertBox is still on the
 * stack.
 */
#include "platform/gui/alert_box.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "window_object.h"

namespace mizar::gui {
namespace {

constexpr int kIconSize = 32;

class AlertDialog;

// The open pointer refers to a dialog on RunAlertBox's stack; it is not owned and is put back
// before that dialog goes.
struct AlertBoxState {
    AlertDialog* open = nullptr;
    std::function<void()> shown_hook;
};

AlertBoxState& alert_boxes() {
    static AlertBoxState s;
    return s;
}

QStyle::StandardPixmap pixmap_of(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Exclamation: return QStyle::SP_MessageBoxWarning;
    case BoxIcon::Question: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_MessageBoxCritical;
    }
}

class AlertDialog : public QDialog {
public:
    // Places everything at the spec's own coordinates without a layout, so the caller must have
    // measured the text beforehand. The spec is copied because key() and the poll timer read it
    // later.
    AlertDialog(const AlertBoxSpec& spec, QWidget* parent) : QDialog(parent), spec_(spec) {
        setWindowTitle(QString::fromStdString(spec.title));
        setWindowModality(Qt::ApplicationModal);
        setFixedSize(spec.width, spec.height);
        if (spec.icon != BoxIcon::None) {
            auto* icon = new QLabel(this);
            icon->setPixmap(style()->standardIcon(pixmap_of(spec.icon)).pixmap(kIconSize, kIconSize));
            icon->setGeometry(spec.icon_x, spec.icon_y, kIconSize, kIconSize);
        }
        const int line_height = fontMetrics().height();
        for (const AlertBoxSpec::Line& l : spec.lines) {
            auto* label = new QLabel(QString::fromStdString(l.text), this);
            // Stops the label from taking text that looks like markup for rich text.
            label->setTextFormat(Qt::PlainText);
            label->setGeometry(l.x, l.y, l.width, line_height);
        }
        for (size_t i = 0; i < spec.buttons.size(); ++i) {
            const AlertBoxSpec::Button& b = spec.buttons[i];
            auto* button = new QPushButton(QString::fromStdString(b.label), this);
            button->setGeometry(b.x, b.y, b.width, b.height);
            // Push buttons in a dialog are auto-default otherwise, and focus would then move the
            // default away from the one the spec names.
            button->setAutoDefault(false);
            // Numbers start at 1 so that 0 can mean no answer yet: the button at index 0 answers
            // 1.
            const int number = int(i) + 1;
            QObject::connect(button, &QPushButton::clicked, this, [this, number] { finish(number); });
            if (b.is_default) {
                button->setDefault(true);
                button->setFocus();
            }
            buttons_.push_back(button);
        }
        // The poll runs about every millisecond; a positive result answers as if that button had
        // been chosen, zero or less keeps the box open.
        if (spec.poll) {
            timer_.setInterval(1);
            QObject::connect(&timer_, &QTimer::timeout, this, [this] {
                if (const int n = spec_.poll(); n > 0) finish(n);
            });
            timer_.start();
        }
    }

    bool finished() const { return answer_ != 0; }
    int answer() const { return answer_; }
    QPushButton* button(int n) const {
        return n >= 1 && n <= int(buttons_.size()) ? buttons_[size_t(n - 1)] : nullptr;
    }

    // Takes only the first answer in range: with two buttons, finish(3) does nothing, and a poll
    // result after a click is ignored.
    void finish(int n) {
        if (answer_ != 0 || n < 1 || n > int(buttons_.size())) return;
        answer_ = n;
        timer_.stop();
        hide();
        PostMessage(nullptr, WM_NULL, 0, 0); // wakes the modal loop
    }

    // A key as the box reads it: Escape and F1 choose the cancel and help buttons when there are.
    bool key(int qt_key) {
        // Escape counts as handled even without a cancel button, so the base dialog does not see
        // it and the box stays open.
        if (qt_key == Qt::Key_Escape) {
            if (spec_.cancel_button) finish(spec_.cancel_button);
            return true;
        }
        if (qt_key == Qt::Key_F1) {
            if (spec_.help_button) finish(spec_.help_button);
            return true;
        }
        if (qt_key == Qt::Key_Return || qt_key == Qt::Key_Enter) {
            // A focused button takes Enter ahead of the default one; its click reaches finish()
            // through the connected signal.
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
                focused->click();
                return true;
            }
            for (size_t i = 0; i < spec_.buttons.size(); ++i)
                if (spec_.buttons[i].is_default) finish(int(i) + 1);
            return true;
        }
        return false;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!key(e->key())) QDialog::keyPressEvent(e);
    }
    // The base version would hide the dialog with no answer set, leaving the modal loop waiting.
    void reject() override { key(Qt::Key_Escape); }
    void closeEvent(QCloseEvent* e) override {
        // The close is refused; the box goes away only if the cancel button gives an answer and
        // finish() hides it.
        e->ignore();
        key(Qt::Key_Escape);
    }

private:
    AlertBoxSpec spec_;
    std::vector<QPushButton*> buttons_;
    QTimer timer_;
    int answer_ = 0;
};

} // namespace

AlertBoxFont AlertBoxFontMetrics(bool gui_font) {
    AlertBoxFont f;
    if (!GuiRunning()) return f;
    const QFont font = gui_font ? QApplication::font() : QApplication::font("QMessageBox");
    const QFontMetrics fm(font);
    const int alphabet = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Half the width of an upper and lower case pair, rounded: an alphabet of 390 pixels gives 390
    // / 26 = 15, then (15 + 1) / 2 = 8.
    f.average_char_width = (alphabet / 26 + 1) / 2;
    f.line_height = fm.height();
    const QScreen* screen = QGuiApplication::primaryScreen();
    f.monitor_width = screen ? screen->geometry().width() : 1024;
    // The metrics are captured by value because the function is called after this one has
    // returned.
    f.text_width = [fm](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); };
    return f;
}

int RunAlertBox(const AlertBoxSpec& spec) {
    // With no toolkit or no buttons nothing could be answered, so the default is returned at once.
    if (!GuiRunning() || spec.buttons.empty()) return spec.default_button;
    QWidget* owner = detail::WidgetOf(spec.owner);
    AlertDialog box(spec, owner ? owner->window() : nullptr);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        box.move(area.x() + (area.width() - spec.width) / 2, area.y() + (area.height() - spec.height) / 2);
    }
    AlertBoxState& s = alert_boxes();
    // Boxes can nest: the outer one is remembered and becomes the open box again when this one
    // ends.
    AlertDialog* outer = s.open;
    s.open = &box;
    box.show();
    // Queued so that it runs inside the modal loop, with the box already up. The hook is tested
    // again there since it may have been cleared meanwhile.
    if (s.shown_hook) QTimer::singleShot(0, &box, [&s] {
            if (s.shown_hook) s.shown_hook();
        });
    RunModalLoop([](void* b) { return static_cast<AlertDialog*>(b)->finished(); }, &box);
    s.open = outer;
    // The loop can end without an answer; the default button stands in then.
    return box.finished() ? box.answer() : spec.default_button;
}

bool AlertBoxShowing() { return alert_boxes().open != nullptr; }

void SetAlertBoxShownHook(std::function<void()> hook) { alert_boxes().shown_hook = std::move(hook); }

// Goes through click(), so a press from code takes the same path as the mouse.
bool PressAlertBoxButton(int button) {
    AlertDialog* box = alert_boxes().open;
    if (!box || !box->button(button)) return false;
    box->button(button)->click();
    return true;
}

bool PressAlertBoxKey(int virtual_key) {
    AlertDialog* box = alert_boxes().open;
    if (!box) return false;
    // Other keys map to 0 and are refused without reaching the box.
    const int qt_key = virtual_key == VK_ESCAPE ? Qt::Key_Escape
                       : virtual_key == VK_F1   ? Qt::Key_F1
                       : virtual_key == VK_RETURN ? Qt::Key_Return
                                                  : 0;
    return qt_key != 0 && box->key(qt_key);
}

bool SaveAlertBoxImage(const std::string& path) {
    AlertDialog* box = alert_boxes().open;
    return box && box->grab().save(QString::fromStdString(path), "PNG");
}

} // namespace mizar::gui
