// Combo boxes and list boxes over the toolkit's own widgets. Changes made by messages never
// notify; changes the user makes do, as on the original platform.
#include "controls_internal.h"
#include "device_context.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace mizar::gui::detail {
namespace {

// Item data lives under this role in combo and list boxes alike. OwnerDrawDelegate::paint reads it
// as Qt::UserRole + 1, so the two must change together.
constexpr int kDataRole = Qt::UserRole + 1;

// A null pointer counts as an empty text, so a null CB_ADDSTRING adds a blank item.
std::string text_of(LPARAM lparam) {
    return lparam ? reinterpret_cast<const char*>(lparam) : "";
}

// Where a sorted list takes a new text: after every text that compares lower without case.
template <class Count, class At> int sorted_index(const std::string& text, Count count, At at) {
    const QString t = QString::fromStdString(text);
    int i = 0;
    // Equal texts are passed too: "APPLE" added to "apple", "Pear" lands at 1, so duplicates keep
    // the order they came in. The scan stops at the first greater text and so relies on the list
    // being in order already.
    while (i < count() && QString::compare(at(i), t, Qt::CaseInsensitive) <= 0)
        ++i;
    return i;
}

// ---- combo boxes ----

class ComboWidget : public QComboBox {
public:
    ComboWidget(WindowObject* w, QWidget* parent) : QComboBox(parent), window_(w) {}
    // The parent hears of it before the list opens, so items it adds while handling CBN_DROPDOWN
    // are there when the list shows. This is a direct call, not a signal: the QSignalBlocker in
    // ComboBoxProc does not silence it when CB_SHOWDROPDOWN comes this way.
    void showPopup() override {
        NotifyCommand(window_, CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        NotifyCommand(window_, CBN_CLOSEUP);
    }

protected:
    // A template's height includes the dropped-down list: the field itself keeps its own height.
    void resizeEvent(QResizeEvent* event) override {
        // With a field height of 24, a resize to 200x150 is answered by resize(200, 24). That
        // raises a second event whose height no longer exceeds the field, so it reaches the base
        // class and the recursion ends there.
        const int field = sizeHint().height();
        if (event->size().height() > field) {
            resize(event->size().width(), field);
            return;
        }
        QComboBox::resizeEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QComboBox::focusInEvent(event);
        NotifyCommand(window_, CBN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QComboBox::focusOutEvent(event);
        NotifyCommand(window_, CBN_KILLFOCUS);
    }

private:
    WindowObject* window_;
};

// Null when the window's widget is not a combo box; ComboBoxProc and ChooseItemForTest both rely
// on that to tell.
ComboWidget* combo_of(HWND window) {
    return dynamic_cast<ComboWidget*>(WidgetOf(window));
}

// ---- list boxes ----

class ListBoxWidget : public QListWidget {
public:
    ListBoxWidget(WindowObject* w, QWidget* parent) : QListWidget(parent), window_(w) {}
    WindowObject* Window() const { return window_; }
    // LBS_NODATA counts as owner-drawn because LB_SETCOUNT makes its items without text, which
    // leaves the parent to paint them.
    bool OwnerDrawn() const { return window_->style & (LBS_OWNERDRAWFIXED | LBS_NODATA); }
    // In pixels. It takes effect through the delegate's size hint and the multi-column grid, so
    // call Relayout after changing it.
    int item_height = 16;
    int column_width = 0; // multi-column lists; 0 until set

    // The grid size is a copy of the two fields, not a view of them; without this call a new
    // height or column width would not show in a multi-column list.
    void Relayout() {
        if (window_->style & LBS_MULTICOLUMN) setGridSize(QSize(ColumnWidth(), item_height));
        doItemsLayout();
    }
    // Until a width is set, two columns fit: a viewport 201 wide gives 100. The floor of 1 keeps
    // the width positive while the viewport has no size yet.
    int ColumnWidth() const { return column_width > 0 ? column_width : std::max(1, viewport()->width() / 2); }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QListWidget::focusInEvent(event);
        NotifyCommand(window_, LBN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QListWidget::focusOutEvent(event);
        NotifyCommand(window_, LBN_KILLFOCUS);
    }

private:
    WindowObject* window_;
};

// Owner-drawn items: the parent draws each into an image of the item's size, whose rectangle
// it gets at (0, 0).
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's parent and so deletes it; setItemDelegate itself takes no
    // ownership.
    explicit OwnerDrawDelegate(ListBoxWidget* list) : QStyledItemDelegate(list), list_(list) {}
    // A row at (0, 32) of 120x16 is drawn by the parent into (0, 0, 120, 16) and then copied back
    // to (0, 32). Nothing is painted once the window is gone or when it has no parent.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        WindowObject* w = list_->Window();
        if (!Checked(w) || !w->parent) return;
        HBITMAP image = CreateBitmap(std::max(1, option.rect.width()), std::max(1, option.rect.height()));
        if (!image) return;
        DRAWITEMSTRUCT d;
        d.CtlType = ODT_LISTBOX;
        d.CtlID = uint32_t(w->id);
        d.itemID = uint32_t(index.row());
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState = ((option.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                      ((option.state & QStyle::State_HasFocus) ? ODS_FOCUS : 0) |
                      ((option.state & QStyle::State_Enabled) ? 0 : ODS_DISABLED);
        d.hwndItem = w;
        d.hDC = CreateBitmapDC(image);
        d.rcItem = Rect{0, 0, option.rect.width(), option.rect.height()};
        d.itemData = uintptr_t(index.data(Qt::UserRole + 1).toLongLong());
        {
            EventScope scope;
            // The message is sent, not posted: `d` is on the stack and the image is read right
            // after, so the parent must be done drawing when this returns.
            SendMessage(w->parent, WM_DRAWITEM, WPARAM(w->id), LPARAM(&d));
        }
        // The bitmap has to outlast both the device context made on it and the copy to the
        // painter, so it is deleted last.
        DeleteDC(d.hDC);
        painter->drawImage(option.rect.topLeft(), image->image);
        DeleteBitmap(image);
    }
    // The same size for every row, whatever the index; setUniformItemSizes(true) in MakeListBox
    // depends on that.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const bool columns = list_->Window()->style & LBS_MULTICOLUMN;
        return QSize(columns ? list_->ColumnWidth() : list_->viewport()->width(), list_->item_height);
    }

private:
    ListBoxWidget* list_;
};

ListBoxWidget* list_box_of(HWND window) {
    return dynamic_cast<ListBoxWidget*>(WidgetOf(window));
}

} // namespace

QWidget* MakeComboBox(WindowObject* w, QWidget* host) {
    auto* c = new ComboWidget(w, host);
    // The low two bits hold the kind of combo box as a number, not as separate flags, so they are
    // compared whole.
    const uint32_t kind = w->style & 0x3;
    c->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
    // By default Qt adds a typed text to the list on Enter, which would shift the count and
    // indexes the program keeps.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setFocusPolicy((w->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (c->isEditable()) c->setEditText(QString::fromStdString(w->title));
    // Fires for any change of index, by user or by code; it is the blocker in ComboBoxProc that
    // keeps messages from notifying. Checked(w) covers a signal that arrives when the window is
    // already gone.
    QObject::connect(c, &QComboBox::currentIndexChanged, c, [w](int) {
        if (Checked(w)) NotifyCommand(w, CBN_SELCHANGE);
    });
    // textEdited comes from typing only, not from setEditText. That matters because the line edit
    // is an object of its own, which blocking the combo's signals does not cover.
    if (QLineEdit* edit = c->lineEdit())
        QObject::connect(edit, &QLineEdit::textEdited, edit, [w](const QString&) {
            if (Checked(w)) NotifyCommand(w, CBN_EDITCHANGE);
        });
    return c;
}

LRESULT ComboBoxProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    ComboWidget* c = combo_of(window);
    if (!c) return DefWindowProc(window, message, wparam, lparam);
    // Worked out for every message but meaningful only where wparam is an index; a wparam of -1
    // arrives here as -1 and is not valid.
    const int index = int(intptr_t(wparam));
    const bool valid = index >= 0 && index < c->count();
    const QSignalBlocker quiet(c);
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        const std::string text = text_of(lparam);
        // With 3 items, an insert at 10 goes to 3, and one at -1 is appended as well. CBS_SORT
        // applies to CB_ADDSTRING alone; CB_INSERTSTRING puts the text where it is told.
        int at = message == CB_INSERTSTRING && index >= 0 ? std::min(index, c->count()) : c->count();
        if (message == CB_ADDSTRING && (Checked(window)->style & CBS_SORT))
            at = sorted_index(
                text, [c] { return c->count(); }, [c](int i) { return c->itemText(i); });
        c->insertItem(at, QString::fromStdString(text));
        c->setItemData(at, qlonglong(0), kDataRole);
        // Qt selects the first item put into an empty combo box. This takes it back, so
        // CB_GETCURSEL answers CB_ERR until something is chosen.
        if (c->count() == 1 && !c->isEditable()) c->setCurrentIndex(-1);
        return at;
    }
    case CB_DELETESTRING:
        if (!valid) return CB_ERR;
        c->removeItem(index);
        return c->count();
    case CB_RESETCONTENT:
        c->clear();
        return 0;
    case CB_GETCOUNT:
        return c->count();
    case CB_GETCURSEL:
        return c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
    case CB_SETCURSEL:
        // An index out of range, -1 included, clears the selection and still answers CB_ERR.
        c->setCurrentIndex(valid ? index : -1);
        return valid ? index : CB_ERR;
    case CB_GETLBTEXTLEN:
        // Counts UTF-8 bytes without the terminating zero, not characters: "é" answers 2.
        return valid ? LRESULT(c->itemText(index).toStdString().size()) : CB_ERR;
    case CB_GETLBTEXT: {
        if (!valid || !lparam) return CB_ERR;
        const std::string text = c->itemText(index).toStdString();
        // The message carries no buffer size, so the limit is the text's own length plus its zero.
        // The caller must have made room for CB_GETLBTEXTLEN + 1 bytes.
        return CopyText(text, text.size() + 1, lparam);
    }
    case CB_GETITEMDATA:
        return valid ? LRESULT(c->itemData(index, kDataRole).toLongLong()) : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid) return CB_ERR;
        c->setItemData(index, qlonglong(lparam), kDataRole);
        return 1;
    case CB_SHOWDROPDOWN:
        if (wparam)
            c->showPopup();
        else
            c->hidePopup();
        return 1;
    case WM_SETTEXT:
        if (c->isEditable())
            c->setEditText(QString::fromStdString(text_of(lparam)));
        else {
            // A combo box without an edit field can only show one of its items. An unknown text
            // answers CB_ERR and leaves both the selection and the title as they were.
            const int found = c->findText(QString::fromStdString(text_of(lparam)));
            if (found < 0) return CB_ERR;
            c->setCurrentIndex(found);
        }
        Checked(window)->title = text_of(lparam);
        return 1;
    case WM_GETTEXT:
        return CopyText(c->currentText().toStdString(), wparam, lparam);
    case WM_GETTEXTLENGTH:
        return LRESULT(c->currentText().toStdString().size());
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

QWidget* MakeListBox(WindowObject* w, QWidget* host) {
    auto* l = new ListBoxWidget(w, host);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setUniformItemSizes(true);
    // Scroll bars only where the style asks for them, as the platform's list boxes have them.
    l->setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    l->setHorizontalScrollBarPolicy((w->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Items run down a column and wrap into the next one; Adjust lays them out again when the list
    // is resized.
    if (w->style & LBS_MULTICOLUMN) {
        l->setFlow(QListView::TopToBottom);
        l->setWrapping(true);
        l->setResizeMode(QListView::Adjust);
    }
    if (l->OwnerDrawn()) {
        l->setItemDelegate(new OwnerDrawDelegate(l));
        // The parent says how tall its items are, once, as the list is made.
        MEASUREITEMSTRUCT m;
        m.CtlType = ODT_LISTBOX;
        m.CtlID = uint32_t(w->id);
        // Filled in beforehand, so a parent that ignores WM_MEASUREITEM leaves the default height.
        m.itemHeight = uint32_t(l->item_height);
        if (w->parent) {
            EventScope scope;
            SendMessage(w->parent, WM_MEASUREITEM, WPARAM(w->id), LPARAM(&m));
        }
        // Clamped while still unsigned, so a huge value cannot turn negative in the cast: 0
        // becomes 1 and 300 becomes 255.
        l->item_height = int(std::clamp<uint32_t>(m.itemHeight, 1, 255));
    }
    l->Relayout();
    l->setFrameStyle((w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel
                                                                                : QFrame::NoFrame);
    l->setFocusPolicy((w->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    // Selection and double-click notices need LBS_NOTIFY; the focus notices of ListBoxWidget are
    // sent without it.
    QObject::connect(l, &QListWidget::currentRowChanged, l, [w](int) {
        if (Checked(w) && (w->style & LBS_NOTIFY)) NotifyCommand(w, LBN_SELCHANGE);
    });
    QObject::connect(l, &QListWidget::itemDoubleClicked, l, [w](QListWidgetItem*) {
        if (Checked(w) && (w->style & LBS_NOTIFY)) NotifyCommand(w, LBN_DBLCLK);
    });
    return l;
}

LRESULT ListBoxProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    ListBoxWidget* l = list_box_of(window);
    if (!l) return DefWindowProc(window, message, wparam, lparam);
    const int index = int(intptr_t(wparam));
    const bool valid = index >= 0 && index < l->count();
    // Holds back the list's own signals, and with them LBN_SELCHANGE. The model and selection
    // model are separate objects and still update the view.
    const QSignalBlocker quiet(l);
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        if (Checked(window)->style & LBS_NODATA) return LB_ERR; // its items are only counted
        const std::string text = text_of(lparam);
        int at = message == LB_INSERTSTRING && index >= 0 ? std::min(index, l->count()) : l->count();
        if (message == LB_ADDSTRING && (Checked(window)->style & LBS_SORT))
            at = sorted_index(
                text, [l] { return l->count(); }, [l](int i) { return l->item(i)->text(); });
        auto* item = new QListWidgetItem(QString::fromStdString(text));
        item->setData(kDataRole, qlonglong(0));
        l->insertItem(at, item);
        return at;
    }
    case LB_DELETESTRING:
        if (!valid) return LB_ERR;
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete l->takeItem(index);
        return l->count();
    case LB_RESETCONTENT:
        l->clear();
        return 0;
    case LB_GETCOUNT:
        return l->count();
    case LB_GETCURSEL:
        // Qt can have a current row that is not selected; that counts as no selection.
        return l->currentRow() >= 0 && l->currentItem() && l->currentItem()->isSelected() ? l->currentRow()
                                                                                          : LB_ERR;
    case LB_SETCURSEL:
        if (valid) {
            l->setCurrentRow(index);
        } else {
            l->clearSelection();
            l->setCurrentRow(-1);
        }
        return valid ? index : LB_ERR;
    case LB_GETTEXTLEN:
        return valid ? LRESULT(l->item(index)->text().toStdString().size()) : LB_ERR;
    case LB_GETTEXT: {
        if (!valid || !lparam) return LB_ERR;
        const std::string text = l->item(index)->text().toStdString();
        return CopyText(text, text.size() + 1, lparam);
    }
    case LB_SETCOUNT: {
        // For this message wparam is the count: 5 gives rows 0 to 4, blank and with item data 0.
        // The old rows go first, and the selection with them.
        if (!(Checked(window)->style & LBS_NODATA) || index < 0) return LB_ERR;
        l->clear();
        for (int i = 0; i < index; ++i) {
            auto* item = new QListWidgetItem;
            item->setData(kDataRole, qlonglong(0));
            l->addItem(item);
        }
        return 0;
    }
    case LB_SETITEMHEIGHT:
        // wparam is ignored: one height serves all rows.
        l->item_height = int(std::clamp<LPARAM>(lparam, 1, 255));
        l->Relayout();
        return 0;
    case LB_GETITEMHEIGHT:
        return l->item_height;
    case LB_SETCOLUMNWIDTH:
        // Here wparam is a width in pixels. Even 0 is stored as 1, so the half-viewport default
        // does not come back after this message.
        l->column_width = std::max(1, index);
        l->Relayout();
        return 0;
    case LB_GETITEMRECT: {
        auto* r = reinterpret_cast<Rect*>(lparam);
        if (!valid || !r) return LB_ERR;
        const QRect q = l->visualItemRect(l->item(index));
        // visualItemRect answers in viewport coordinates, while the caller expects the control's
        // own. With a frame of 1, a 120x16 row at (0, 32) becomes (1, 33, 121, 49), right and
        // bottom exclusive.
        const QPoint at = l->viewport()->mapTo(l, q.topLeft());
        *r = Rect{at.x(), at.y(), at.x() + q.width(), at.y() + q.height()};
        return 1;
    }
    case LB_GETTOPINDEX: {
        // The item under the viewport's top left corner, one pixel in; an empty list answers 0.
        const QModelIndex top = l->indexAt(QPoint(1, 1));
        return top.isValid() ? top.row() : 0;
    }
    case LB_SETTOPINDEX:
        if (!valid) return LB_ERR;
        l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
        return 0;
    case LB_GETITEMDATA:
        return valid ? LRESULT(l->item(index)->data(kDataRole).toLongLong()) : LB_ERR;
    case LB_SETITEMDATA:
        if (!valid) return LB_ERR;
        l->item(index)->setData(kDataRole, qlonglong(lparam));
        return 1;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace mizar::gui::detail

namespace mizar::gui {

// Acts as the user would: no signals are blocked, so the parent gets its selection notice, a list
// box's only with LBS_NOTIFY. Choosing the item that is already current answers true but notifies
// nobody.
bool ChooseItemForTest(HWND control, int index) {
    if (detail::ComboWidget* c = detail::combo_of(control)) {
        if (index < 0 || index >= c->count()) return false;
        c->setCurrentIndex(index);
        return true;
    }
    if (detail::ListBoxWidget* l = detail::list_box_of(control)) {
        if (index < 0 || index >= l->count()) return false;
        l->setCurrentRow(index);
        return true;
    }
    return false;
}

} // namespace mizar::gui
