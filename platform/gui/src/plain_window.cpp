/*
 * Builds simple toolkit windows out of numbered widgets and reports user actions through
 * callbacks. Each Add call puts a widget into the open row, or else into the main column, and
 * returns the number that later calls use to find it. The toolkit deletes the window after it
 * closes, so guarded pointers tell the methods when there is nothing left to act on. List rows
 * carry the owner's own number as item data, written by SetRows and read back by the handlers. The
 * clipboard, colour and modifier functions at the end need no window.
 */
#include "platform/gui/plain_window.h"

#include "window_object.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <atomic>

#include "platform/gui/application.h"
#include "platform/gui/native_window.h"

namespace mizar::gui {

namespace {

// The window itself: it reports activation and close, and draws the cells when it has them.
class PlainWidget : public QWidget {
public:
    std::function<void(bool)> activation;
    std::function<std::vector<PlainCell>(int)> cells;
    std::function<void(int)> clicked;
    std::function<void(int, int, bool)> dragged;
    std::function<std::vector<PlainMark>(int)> marks;

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && activation) activation(isActiveWindow());
    }
    void closeEvent(QCloseEvent* event) override {
        // Reported before the base class handles the close, so the owner hears of it even if no
        // activation change follows.
        if (activation) activation(false);
        QWidget::closeEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        if (!cells) return QWidget::paintEvent(event);
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        // The cells are asked for anew, at the current width, on each paint and each press, so the
        // hit test follows the same layout as the picture after a resize.
        for (const PlainCell& c : cells(width())) {
            const QRect r(c.x, c.y, c.width, c.height);
            painter.fillRect(r, QColor(c.red, c.green, c.blue));
            painter.setPen(Qt::black);
            // A one-pixel outline covers one pixel more than the rectangle's size. A cell 20 wide
            // is drawn with 19, which keeps the outline inside it.
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (!marks) return;
        for (const PlainMark& m : marks(width())) {
            const QRect r(m.x, m.y, m.width, m.height);
            // A mark without text is a filled box; with text, the same colour is used for the
            // letters.
            if (m.text.empty()) {
                painter.fillRect(r, QColor(m.red, m.green, m.blue));
                continue;
            }
            painter.setPen(QColor(m.red, m.green, m.blue));
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m.text));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!cells) return QWidget::mousePressEvent(e);
        const QPoint p = e->position().toPoint();
        // The drag handler hears of a left press before the cell's click is looked up, and also
        // when the press hits no cell. A click itself may come from another button.
        if (dragged && e->button() == Qt::LeftButton) dragged(p.x(), p.y(), true);
        for (const PlainCell& c : cells(width()))
            if (QRect(c.x, c.y, c.width, c.height).contains(p)) {
                if (clicked) clicked(c.id);
                return;
            }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!cells || !dragged || !(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
        const QPoint p = e->position().toPoint();
        // While the button is held the toolkit keeps sending moves from outside the window, so the
        // coordinates can be negative or beyond its size.
        dragged(p.x(), p.y(), false);
    }
};

// Keys pressed in a list go to the owner first.
class KeyFilter : public QObject {
public:
    KeyFilter(QObject* parent, PlainKeyHandler keys) : QObject(parent), keys_(std::move(keys)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            uint32_t data = 0;
            const int vk = VirtualKeyOfToolkitKey(k->key(), uint32_t(k->modifiers()), &data);
            uint16_t mods = 0;
            if (k->modifiers() & Qt::ShiftModifier) mods |= kPlainShift;
            if (k->modifiers() & Qt::ControlModifier) mods |= kPlainCtrl;
            if (k->modifiers() & Qt::AltModifier) mods |= kPlainAlt;
            const bool arrow = k->key() == Qt::Key_Up || k->key() == Qt::Key_Down;
            // A key with no virtual key code is left to the list. When the handler returns true
            // the list never sees the key; with false it acts on it as usual.
            if (vk && keys_(vk, data, mods, arrow)) return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PlainKeyHandler keys_;
};

uint16_t PlainModifiersOf(Qt::KeyboardModifiers m) {
    return uint16_t((m & Qt::ShiftModifier ? kPlainShift : 0) | (m & Qt::ControlModifier ? kPlainCtrl : 0) |
                    (m & Qt::AltModifier ? kPlainAlt : 0));
}

// A press on a cell that `may_drag` accepts, held and released over another cell: the two cells
// and the modifiers held at the press. The closed hand shows while the cell is carried.
class CellDropFilter : public QObject {
public:
    CellDropFilter(QTreeWidget* tree, std::function<bool(int, int)> may_drag,
                   std::function<void(int, int, int, int, uint16_t)> dropped)
        : QObject(tree), tree_(tree), may_drag_(std::move(may_drag)), dropped_(std::move(dropped)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
            return QObject::eventFilter(watched, event);
        auto* m = static_cast<QMouseEvent*>(event);
        // The filter sits on the viewport, so event positions are already in the coordinates
        // indexAt expects.
        const QModelIndex at = tree_->indexAt(m->position().toPoint());
        QTreeWidgetItem* item = tree_->itemFromIndex(at.siblingAtColumn(0));
        // Only rows with an owner's number count as cells; headings and empty space do not. The
        // number is kept in column 0, whichever column was hit.
        const bool cell = item && item->data(0, Qt::UserRole).isValid();
        const int data = cell ? item->data(0, Qt::UserRole).toInt() : 0;
        if (t == QEvent::MouseButtonPress) {
            carrying_ = m->button() == Qt::LeftButton && cell && may_drag_(data, at.column());
            if (carrying_) {
                from_data_ = data, from_column_ = at.column();
                modifiers_ = PlainModifiersOf(m->modifiers());
                tree_->viewport()->setCursor(Qt::ClosedHandCursor);
                // The press, moves and release of a carry are kept from the tree, so it neither
                // selects the row nor reports a click for them.
                return true;
            }
        } else if (carrying_ && t == QEvent::MouseButtonRelease) {
            carrying_ = false;
            tree_->viewport()->unsetCursor();
            // A press on row 7, column 2, released on row 9, column 2, calls dropped_(7, 2, 9, 2,
            // modifiers). Releasing on the starting cell or outside the cells just ends the carry.
            if (cell && (data != from_data_ || at.column() != from_column_))
                dropped_(from_data_, from_column_, data, at.column(), modifiers_);
            return true;
        } else if (carrying_) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget* tree_;
    std::function<bool(int, int)> may_drag_;
    std::function<void(int, int, int, int, uint16_t)> dropped_;
    bool carrying_ = false;
    int from_data_ = 0, from_column_ = 0;
    uint16_t modifiers_ = 0;
};

} // namespace

// The window's children are deleted along with it, which turns the guarded pointers null. The
// layout pointers are not guarded, so widgets may be added only while the window is open.
struct PlainWindow::Impl {
    QPointer<PlainWidget> window;
    QVBoxLayout* layout = nullptr;
    QHBoxLayout* row = nullptr;
    std::vector<QPointer<QWidget>> widgets;

    int add(QWidget* w) {
        if (row)
            row->addWidget(w);
        else
            layout->addWidget(w);
        // Entries are never removed, so a widget's number stays the same for the life of the
        // window.
        widgets.emplace_back(w);
        return int(widgets.size()) - 1;
    }
    // A number out of range and a widget already deleted both give null, which makes the calls
    // that look it up do nothing.
    QWidget* widget(int n) const {
        return n >= 0 && size_t(n) < widgets.size() ? widgets[size_t(n)].data() : nullptr;
    }
};

PlainWindow::PlainWindow(const std::string& title, int width, int height) : impl_(std::make_unique<Impl>()) {
    auto* w = new PlainWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QString::fromStdString(title));
    w->resize(width, height);
    impl_->window = w;
    impl_->layout = new QVBoxLayout(w);
}

PlainWindow::~PlainWindow() {
    if (!impl_->window) return;
    // An activation handler still set is called with false during this close, so the owner must be
    // able to take that call while destroying the window.
    impl_->window->close(); // deleted by the toolkit once it closed
    // The widget may live on until the event loop deletes it, and must not call into an owner that
    // is gone. Clearing cells also silences marks and dragged, as the paint and mouse handlers
    // return before reaching them.
    impl_->window->activation = nullptr;
    impl_->window->cells = nullptr;
    impl_->window->clicked = nullptr;
}

bool PlainWindow::IsOpen() const {
    return !impl_->window.isNull();
}

bool PlainWindow::IsActive() const {
    return impl_->window && impl_->window->isActiveWindow();
}

void PlainWindow::Show() {
    if (!impl_->window) return;
    // Shown the first time without a place of the owner's: the next step of the cascade.
    if (!impl_->window->isVisible() && !impl_->window->testAttribute(Qt::WA_Moved))
        impl_->window->move(detail::CascadePosition(impl_->window->size()));
    impl_->window->show();
    impl_->window->raise();
}

void PlainWindow::PlaceOnScreen(int x, int y) {
    if (!impl_->window) return;
    const Rect area = GetWorkArea();
    const QRect frame = impl_->window->frameGeometry();
    // The far edge is applied first and the near edge last, so a window too big for the area keeps
    // its top left corner visible. In an area from 0 to 1920, a frame 400 wide asked for at 1800
    // lands at 1520, and one 2000 wide lands at 0.
    x = std::max(area.left, std::min(x, area.right - frame.width()));
    y = std::max(area.top, std::min(y, area.bottom - frame.height()));
    impl_->window->move(x, y);
}

// Gives the corner of the frame, title bar included, which is what PlaceOnScreen takes. Either
// pointer may be null.
bool PlainWindow::FrameTopLeft(int* x, int* y) const {
    if (!impl_->window) return false;
    const QPoint at = impl_->window->frameGeometry().topLeft();
    if (x) *x = at.x();
    if (y) *y = at.y();
    return true;
}

void PlainWindow::Close() {
    if (impl_->window) impl_->window->close();
}

bool PlainWindow::SavePicture(const std::string& path) const {
    if (!impl_->window) return false;
    // Texts set since the last event pass have not been laid out yet.
    if (impl_->window->layout()) impl_->window->layout()->activate();
    return impl_->window->grab().save(QString::fromStdString(path), "PNG");
}

void PlainWindow::OnActivation(std::function<void(bool active)> handler) {
    if (impl_->window) impl_->window->activation = std::move(handler);
}

void PlainWindow::NewRow() {
    impl_->row = new QHBoxLayout;
    impl_->layout->addLayout(impl_->row);
}

void PlainWindow::EndRow() {
    // Only forgets the row, so the next widget goes below it; the layout and its widgets stay in
    // the window.
    impl_->row = nullptr;
}

void PlainWindow::AddStretch() {
    if (impl_->row)
        impl_->row->addStretch();
    else
        impl_->layout->addStretch();
}

int PlainWindow::AddButton(const std::string& text, std::function<void()> clicked, bool repeats) {
    auto* b = new QPushButton(QString::fromStdString(text), impl_->window);
    if (repeats) {
        // Held, the button repeats.
        b->setAutoRepeat(true);
        // Times are in milliseconds: half a second until the first repeat, then about 14 clicks a
        // second.
        b->setAutoRepeatDelay(500);
        b->setAutoRepeatInterval(71);
    }
    QObject::connect(b, &QPushButton::clicked, [clicked = std::move(clicked)] {
        if (clicked) clicked();
    });
    return impl_->add(b);
}

// Sliding off the button while it is held also counts as a release, and sliding back on as a
// press, so one hold can bring several pairs.
int PlainWindow::AddHoldButton(const std::string& text, std::function<void()> pressed,
                               std::function<void()> released) {
    auto* b = new QPushButton(QString::fromStdString(text), impl_->window);
    QObject::connect(b, &QPushButton::pressed, [pressed = std::move(pressed)] {
        if (pressed) pressed();
    });
    QObject::connect(b, &QPushButton::released, [released = std::move(released)] {
        if (released) released();
    });
    return impl_->add(b);
}

int PlainWindow::AddCheckBox(const std::string& text, bool checked, std::function<void(bool)> changed,
                             bool by_click_only) {
    auto* c = new QCheckBox(QString::fromStdString(text), impl_->window);
    // Set before the signals are connected, so the starting state is not reported as a change.
    c->setChecked(checked);
    auto call = [changed = std::move(changed)](bool on) {
        if (changed) changed(on);
    };
    // The clicked signal comes from the user alone, while toggled also fires when SetChecked
    // changes the box.
    if (by_click_only)
        QObject::connect(c, &QCheckBox::clicked, call);
    else
        QObject::connect(c, &QCheckBox::toggled, call);
    return impl_->add(c);
}

int PlainWindow::AddLabel(const std::string& text) {
    return impl_->add(new QLabel(QString::fromStdString(text), impl_->window));
}

int PlainWindow::AddLineEdit(std::function<void(const std::string&)> changed) {
    auto* e = new QLineEdit(impl_->window);
    QObject::connect(e, &QLineEdit::textChanged, [changed = std::move(changed)](const QString& t) {
        if (changed) changed(t.toStdString());
    });
    return impl_->add(e);
}

namespace {

void fill_menu(QMenu* menu, const std::vector<PlainMenuEntry>& entries) {
    for (const PlainMenuEntry& e : entries) {
        if (e.text == "-")
            menu->addSeparator();
        else if (!e.submenu.empty())
            fill_menu(menu->addMenu(QString::fromStdString(e.text)), e.submenu);
        else
            menu->addAction(QString::fromStdString(e.text), [action = e.action] {
                if (action) action();
            });
    }
}

} // namespace

int PlainWindow::AddMenuButton(const std::string& text, std::vector<PlainMenuEntry> entries) {
    auto* b = new QToolButton(impl_->window);
    b->setText(QString::fromStdString(text));
    b->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the button is made the menu's parent to have them
    // deleted together.
    auto* menu = new QMenu(b);
    fill_menu(menu, entries);
    b->setMenu(menu);
    return impl_->add(b);
}

int PlainWindow::AddList(const std::vector<std::string>& headers, const std::vector<int>& widths,
                         int monospace_points, std::function<void(int data)> current_changed,
                         PlainKeyHandler keys) {
    // A list closes any open row and takes the full width below it.
    impl_->row = nullptr;
    QWidget* view = nullptr;
    // No headers gives a one-column list, otherwise a tree with columns. The later row methods
    // test which of the two they were given.
    if (headers.empty()) {
        auto* list = new QListWidget(impl_->window);
        QObject::connect(list, &QListWidget::currentItemChanged,
                         [current_changed](QListWidgetItem* item, QListWidgetItem*) {
                             // Clearing the rows can leave no current item, and rows without a
                             // number are not reported.
                             if (item && current_changed && item->data(Qt::UserRole).isValid())
                                 current_changed(item->data(Qt::UserRole).toInt());
                         });
        view = list;
    } else {
        auto* tree = new QTreeWidget(impl_->window);
        tree->setColumnCount(int(headers.size()));
        QStringList labels;
        for (const std::string& h : headers)
            labels << QString::fromStdString(h);
        tree->setHeaderLabels(labels);
        tree->setRootIsDecorated(false);
        for (size_t i = 0; i < widths.size(); ++i)
            tree->header()->resizeSection(int(i), widths[i]);
        // Only the columns a row names are edited, on a double click.
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [tree](QTreeWidgetItem* item, int column) {
            // Bit n of the row's mask allows editing of column n: a mask of 5 opens columns 0 and
            // 2. The limit of 32 keeps the shift within the mask's bits.
            if (item && column >= 0 && column < 32 &&
                (item->data(0, Qt::UserRole + 2).toUInt() & (1u << column)))
                tree->editItem(item, column);
        });
        QObject::connect(tree, &QTreeWidget::currentItemChanged,
                         [current_changed](QTreeWidgetItem* item, QTreeWidgetItem*) {
                             if (item && current_changed && item->data(0, Qt::UserRole).isValid())
                                 current_changed(item->data(0, Qt::UserRole).toInt());
                         });
        view = tree;
    }
    if (monospace_points > 0) view->setFont(QFont("Monospace", monospace_points));
    // The filter has the view as its parent, so it lasts exactly as long as the view it serves.
    if (keys) view->installEventFilter(new KeyFilter(view, std::move(keys)));
    return impl_->add(view);
}

void PlainWindow::SetColumns(int n, const std::vector<std::string>& headers, const std::vector<int>& widths) {
    auto* tree = qobject_cast<QTreeWidget*>(impl_->widget(n));
    if (!tree || headers.empty()) return;
    QStringList labels;
    for (const std::string& h : headers)
        labels << QString::fromStdString(h);
    tree->setColumnCount(int(headers.size()));
    tree->setHeaderLabels(labels);
    // Widths beyond the headers are ignored, and columns without a given width keep their present
    // one.
    for (size_t i = 0; i < widths.size() && i < headers.size(); ++i)
        tree->header()->resizeSection(int(i), widths[i]);
}

// Each call adds a handler beside the earlier ones. In a tree, a double click on an editable
// column opens the editor and also reports the row. The function is called untested, so it must
// not be empty.
void PlainWindow::OnRowActivated(int n, std::function<void(int data)> activated) {
    QWidget* w = impl_->widget(n);
    if (auto* list = qobject_cast<QListWidget*>(w))
        QObject::connect(list, &QListWidget::itemDoubleClicked, [activated](QListWidgetItem* item) {
            if (item && item->data(Qt::UserRole).isValid()) activated(item->data(Qt::UserRole).toInt());
        });
    else if (auto* tree = qobject_cast<QTreeWidget*>(w))
        QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [activated](QTreeWidgetItem* item, int) {
            if (item && item->data(0, Qt::UserRole).isValid()) activated(item->data(0, Qt::UserRole).toInt());
        });
}

void PlainWindow::OnCellClicked(
    int n,
    std::function<void(int data, int column, int screen_x, int screen_y, uint16_t modifiers)> clicked) {
    auto* tree = qobject_cast<QTreeWidget*>(impl_->widget(n));
    if (!tree) return;
    QObject::connect(tree, &QTreeWidget::itemClicked, [tree, clicked](QTreeWidgetItem* item, int column) {
        if (!item || !item->data(0, Qt::UserRole).isValid()) return;
        const QRect r = tree->visualItemRect(item);
        // Row and column positions are both relative to the viewport, so scrolling is accounted
        // for. The point passed on is the cell's lower left corner on the screen, where a popup
        // can open.
        const int x = tree->header()->sectionViewportPosition(column);
        const QPoint at = tree->viewport()->mapToGlobal(QPoint(x, r.bottom()));
        clicked(item->data(0, Qt::UserRole).toInt(), column, at.x(), at.y(),
                PlainModifiersOf(QGuiApplication::keyboardModifiers()));
    });
}

void PlainWindow::OnCellDropped(
    int n, std::function<bool(int data, int column)> may_drag,
    std::function<void(int from_data, int from_column, int to_data, int to_column, uint16_t modifiers)>
        dropped) {
    auto* tree = qobject_cast<QTreeWidget*>(impl_->widget(n));
    if (!tree) return;
    // Mouse events of a tree arrive at its viewport, not at the tree itself as keys do. The tree
    // owns the filter.
    tree->viewport()->installEventFilter(new CellDropFilter(tree, std::move(may_drag), std::move(dropped)));
}

void PlainWindow::OnCellChanged(
    int n, std::function<void(int data, int column, const std::string& text, int check)> changed) {
    auto* tree = qobject_cast<QTreeWidget*>(impl_->widget(n));
    if (!tree) return;
    QObject::connect(tree, &QTreeWidget::itemChanged, [changed](QTreeWidgetItem* item, int column) {
        if (!item || !item->data(0, Qt::UserRole).isValid()) return;
        const int data = item->data(0, Qt::UserRole).toInt();
        // The check state kept beside the cell tells a check box's change from an edit.
        const QVariant kept = item->data(column, Qt::UserRole + 1);
        if (kept.isValid()) {
            // With 0 kept and the box ticked, now is 1, so 1 is stored and changed(data, column,
            // "", 1) is called. A later text edit in that cell finds the two equal and is reported
            // below with its text and -1.
            const int now = item->checkState(column) == Qt::Checked ? 1 : 0;
            if (now != kept.toInt()) {
                // Storing the state would itself raise itemChanged. The block lasts through the
                // callback too, so changes the handler makes to the tree are not reported back.
                QSignalBlocker block(item->treeWidget());
                item->setData(column, Qt::UserRole + 1, now);
                changed(data, column, std::string(), now);
                return;
            }
        }
        changed(data, column, item->text(column).toStdString(), -1);
    });
}

// Item data holds three things: the owner's number at UserRole in column 0, the last known check
// state at UserRole + 1 in each column with a box, and the edit mask at UserRole + 2 in column 0.
void PlainWindow::SetRows(int n, const std::vector<PlainRow>& rows) {
    QWidget* w = impl_->widget(n);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        list->clear();
        for (const PlainRow& r : rows) {
            auto* item =
                new QListWidgetItem(QString::fromStdString(r.columns.empty() ? "" : r.columns[0]), list);
            // A negative number means the row has none, so the handlers pass over it; 0 is a valid
            // number.
            if (r.data >= 0) item->setData(Qt::UserRole, r.data);
            if (r.gray) item->setForeground(Qt::gray);
            if (r.bold) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            // Signals are not blocked for a plain list, so this calls current_changed at once. The
            // row's number must be set by then.
            if (r.current) list->setCurrentItem(item);
        }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        // Filling the rows is no edit of theirs.
        QSignalBlocker block(tree);
        tree->clear();
        QTreeWidgetItem* current = nullptr;
        for (const PlainRow& r : rows) {
            auto* item = new QTreeWidgetItem(tree);
            for (size_t c = 0; c < r.columns.size(); ++c)
                item->setText(int(c), QString::fromStdString(r.columns[c]));
            if (r.editable) {
                // The flag permits editing for the whole row and the mask narrows it to columns;
                // editItem needs the flag as well.
                item->setFlags(item->flags() | Qt::ItemIsEditable);
                item->setData(0, Qt::UserRole + 2, uint32_t(r.editable));
            }
            for (size_t c = 0; c < r.checks.size(); ++c) {
                // A negative entry means no box: checks of -1 and 1 leave column 0 plain and tick
                // column 1.
                if (r.checks[c] < 0) continue;
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(int(c), r.checks[c] ? Qt::Checked : Qt::Unchecked);
                item->setData(int(c), Qt::UserRole + 1, r.checks[c] ? 1 : 0);
            }
            if (r.heading) {
                item->setFirstColumnSpanned(true);
                // Replaces the flags set above, so a heading can be neither selected, edited nor
                // ticked.
                item->setFlags(Qt::ItemIsEnabled);
            }
            if (r.bold || r.heading) {
                QFont f = item->font(0);
                f.setBold(true);
                item->setFont(0, f);
            }
            if (r.gray) item->setForeground(0, Qt::gray);
            if (r.data >= 0) item->setData(0, Qt::UserRole, r.data);
            if (r.current) current = item;
        }
        if (current) tree->setCurrentItem(current);
    }
}

void PlainWindow::ScrollToCurrent(int n) {
    if (auto* tree = qobject_cast<QTreeWidget*>(impl_->widget(n))) {
        if (QTreeWidgetItem* item = tree->currentItem())
            tree->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    } else if (auto* list = qobject_cast<QListWidget*>(impl_->widget(n))) {
        if (QListWidgetItem* item = list->currentItem())
            list->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    }
}

void PlainWindow::SetEnabled(int n, bool enabled) {
    if (QWidget* w = impl_->widget(n)) w->setEnabled(enabled);
}

void PlainWindow::SetVisible(int n, bool visible) {
    if (QWidget* w = impl_->widget(n)) w->setVisible(visible);
}

void PlainWindow::Focus(int n) {
    if (QWidget* w = impl_->widget(n)) w->setFocus(Qt::OtherFocusReason);
}

void PlainWindow::SetChecked(int n, bool checked) {
    // Reaches the changed callback if the state differs, unless the box was added as
    // by_click_only.
    if (auto* c = qobject_cast<QCheckBox*>(impl_->widget(n))) c->setChecked(checked);
}

void PlainWindow::SetText(int n, const std::string& text) {
    QWidget* w = impl_->widget(n);
    // Text set by the program must not look like typing, so a line edit's textChanged is held
    // back. The blocker accepts the null of an unknown number, and the casts below then all fail.
    const QSignalBlocker quiet(w);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(QString::fromStdString(text));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(QString::fromStdString(text));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(QString::fromStdString(text)); // a menu button shows the chosen entry
}

void PlainWindow::SetSwatch(int n, uint8_t red, uint8_t green, uint8_t blue) {
    auto* b = qobject_cast<QAbstractButton*>(impl_->widget(n));
    if (!b) return;
    QPixmap square(14, 14);
    square.fill(QColor(red, green, blue));
    QPainter frame(&square);
    frame.setPen(Qt::black);
    frame.drawRect(0, 0, 13, 13);
    // The painter has to let go of the pixmap before the icon takes it.
    frame.end();
    b->setIcon(QIcon(square));
    // Packed with red in the highest byte, so 255, 128, 0 is stored as 0xFF8000. SwatchColour
    // reads it back; packed colours are never negative, which leaves -1 free for "no swatch".
    b->setProperty("mizarSwatch", int(uint32_t(red) << 16 | uint32_t(green) << 8 | blue));
}

int32_t PlainWindow::SwatchColour(int n) const {
    const QWidget* w = impl_->widget(n);
    const QVariant v = w ? w->property("mizarSwatch") : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void PlainWindow::SetCells(std::function<std::vector<PlainCell>(int width)> cells,
                           std::function<void(int id)> clicked) {
    if (!impl_->window) return;
    impl_->window->cells = std::move(cells);
    impl_->window->clicked = std::move(clicked);
    impl_->window->update();
}

void PlainWindow::OnCellsDragged(std::function<void(int x, int y, bool pressed)> dragged) {
    if (impl_->window) impl_->window->dragged = std::move(dragged);
}

// Marks are painted over the cells, and only while a cells callback is set.
void PlainWindow::SetMarks(std::function<std::vector<PlainMark>(int width)> marks) {
    if (!impl_->window) return;
    impl_->window->marks = std::move(marks);
    impl_->window->update();
}

void PlainWindow::Repaint() {
    if (impl_->window) impl_->window->update();
}

namespace {
std::atomic<uint32_t> g_clipboard_changes{0};
// The toolkit's notices count every change, ours and other programs'.
void watch_clipboard() {
    static bool watching = false;
    // Counting begins with the first call made once the application exists, and the connection is
    // made a single time. Earlier changes by other programs are not in the count.
    if (watching || !qApp) return;
    watching = true;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                     [] { g_clipboard_changes.fetch_add(1, std::memory_order_relaxed); });
}
} // namespace

// Compare two readings for a difference, not for how many changes took place. A write from here
// adds one itself and the toolkit's notice may add another.
uint32_t ClipboardChangeCount() {
    watch_clipboard();
    return g_clipboard_changes.load(std::memory_order_relaxed);
}

bool SetClipboardText(const std::string& text) {
    if (!qApp) return false;
    watch_clipboard();
    g_clipboard_changes.fetch_add(1, std::memory_order_relaxed);
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    return true;
}

std::string ClipboardText() {
    if (!qApp) return {};
    return QGuiApplication::clipboard()->text().toStdString();
}

bool SetClipboardData(const std::string& mime_type, const std::vector<uint8_t>& data) {
    if (!qApp) return false;
    watch_clipboard();
    g_clipboard_changes.fetch_add(1, std::memory_order_relaxed);
    auto* mime = new QMimeData;
    mime->setData(QString::fromStdString(mime_type),
                  QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
    // The clipboard takes ownership of the object, and what it held before is replaced in all
    // formats.
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

bool ClipboardData(const std::string& mime_type, std::vector<uint8_t>& data) {
    // Emptied before the tests, so a false result leaves no old bytes. An empty vector with true
    // means the format is there but has no content.
    data.clear();
    if (!qApp) return false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QString type = QString::fromStdString(mime_type);
    if (!mime || !mime->hasFormat(type)) return false;
    const QByteArray bytes = mime->data(type);
    data.assign(bytes.begin(), bytes.end());
    return true;
}

bool ClipboardHasData(const std::string& mime_type) {
    if (!qApp) return false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(QString::fromStdString(mime_type));
}

bool PickColour(uint8_t rgb[3], const std::string& title) {
    if (!qApp) return false;
    const QColor chosen =
        QColorDialog::getColor(QColor(rgb[0], rgb[1], rgb[2]), nullptr, QString::fromStdString(title));
    // Cancelling the dialog gives an invalid colour, and the caller's three bytes stay as they
    // were.
    if (!chosen.isValid()) return false;
    rgb[0] = uint8_t(chosen.red());
    rgb[1] = uint8_t(chosen.green());
    rgb[2] = uint8_t(chosen.blue());
    return true;
}

bool ModifierKeysHeld() {
    // Tells the state as of the last input event the toolkit handled, not a fresh reading of the
    // keyboard.
    return QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

uint16_t PlainModifiersHeld() {
    const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    return uint16_t((m & Qt::ShiftModifier ? kPlainShift : 0) | (m & Qt::ControlModifier ? kPlainCtrl : 0) |
                    (m & Qt::AltModifier ? kPlainAlt : 0));
}

} // namespace mizar::gui
