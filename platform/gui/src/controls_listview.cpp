// The list view in report view over a tree widget without branches, with check boxes as state
// images 1 and 2, small images from an image list, and icons and image lists themselves. The
// list keeps each item's state itself, so a change made by the user and one made by a message
// notify the parent alike.
#include "controls_internal.h"

#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

namespace mizar::gui {

// Images are kept at exactly width by height: ImageList_AddIcon scales an icon of another size
// before it stores it, so a drawing caller needs no size check.
struct ImageListObject {
    int32_t width = 16;
    int32_t height = 16;
    std::vector<QImage> images;
};

namespace detail {
namespace {

// The handles that ImageList_Create gave out and ImageList_Destroy has not yet taken back. A
// handle is looked up here before its memory is read, so a list view that still holds a destroyed
// list draws no icon instead of reading freed memory. The set owns nothing; the two functions
// create and delete the objects.
std::unordered_set<ImageListObject*>& live_lists() {
    static std::unordered_set<ImageListObject*> s;
    return s;
}

// One row as the program sees it. texts[0] is the item's own text and higher places are its
// sub-items; there is at least one entry, which Insert relies on. An image of -1 means no icon.
// state holds the selected and focused flags in its low bits and the state image number from bit
// 12 up, so 0x2002 is a selected row with its box checked.
struct ItemRecord {
    std::vector<std::string> texts{std::string()};
    int image = -1;
    LPARAM param = 0;
    uint32_t state = 0;
};

// Row i of the tree and items_[i] describe the same item, so both have to be inserted and removed
// together. The records are the truth: Show copies a record to the tree, while UserToggled and
// UserSelected carry the user's changes from the tree back through SetState.
class ListViewWidget : public QTreeWidget {
public:
    ListViewWidget(WindowObject* w, QWidget* parent) : QTreeWidget(parent), window_(w) {
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setIconSize(QSize(16, 16));
        setColumnCount(0);
        setSelectionMode((w->style & LVS_SINGLESEL) ? SingleSelection : ExtendedSelection);
        if (w->style & LVS_NOCOLUMNHEADER) header()->hide();
        header()->setStretchLastSection(false);
        setFrameStyle((w->style & WS_BORDER) || (w->ex_style & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel
                                                                                 : QFrame::NoFrame);
        // Qt sends itemChanged for changes made by code as well as by the user. quiet_ keeps the
        // widget's own writes out, and only column 0 can carry a check box.
        connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
            if (!quiet_ && column == 0) UserToggled(item);
        });
        connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
            if (!quiet_) UserSelected();
        });
        connect(this, &QTreeWidget::itemDoubleClicked, this,
                [this](QTreeWidgetItem* item, int column) { Activate(NM_DBLCLK, item, column); });
        connect(this, &QTreeWidget::itemClicked, this,
                [this](QTreeWidgetItem* item, int column) { Activate(NM_CLICK, item, column); });
    }

    int Count() const { return int(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // The index is clamped, so a large iItem appends: with 3 rows, 99 becomes 3. The parent gets
    // no LVN_ITEMCHANGED for the state an item starts with.
    int Insert(const LVITEM& in) {
        int index = std::clamp(in.iItem, 0, Count());
        ItemRecord rec;
        if (in.mask & LVIF_TEXT) rec.texts[0] = in.pszText ? in.pszText : "";
        if (in.mask & LVIF_IMAGE) rec.image = in.iImage;
        if (in.mask & LVIF_PARAM) rec.param = in.lParam;
        // A new item starts unchecked, which is state image 1 or 0x1000. Only then is the caller's
        // state merged, so a stateMask of 0xF000 with state 0x2000 replaces the default and the
        // row starts checked.
        if (checkboxes_) rec.state = IndexToStateImageMask(1);
        if (in.mask & LVIF_STATE) rec.state = (rec.state & ~in.stateMask) | (in.state & in.stateMask);
        // The record has to exist before Show runs, since Show reads items_ at the index of the
        // tree row.
        items_.insert(items_.begin() + index, rec);
        auto* item = new QTreeWidgetItem;
        Quiet q(this);
        insertTopLevelItem(index, item);
        Show(index);
        return index;
    }

    bool Delete(int index) {
        if (!Valid(index)) return false;
        // Taking out a selected row changes the tree's selection. Unless that signal is silenced,
        // UserSelected would run while the tree is one row shorter than items_.
        Quiet q(this);
        delete takeTopLevelItem(index);
        items_.erase(items_.begin() + index);
        return true;
    }

    void DeleteAll() {
        Quiet q(this);
        clear();
        items_.clear();
    }

    // Applies a state change and tells the parent when anything changed.
    void SetState(int index, uint32_t state, uint32_t mask) {
        if (!Valid(index)) return;
        const uint32_t before = items_[size_t(index)].state;
        // Only bits in the mask can change. With before 0x1003, state 0x2000 and mask 0xF000 the
        // result is 0x2003: the box becomes checked, and selection and focus stay.
        const uint32_t after = (before & ~mask) | (state & mask);
        // An equal state ends here, so setting what is already set sends nothing. This also stops
        // itemChanged signals that had another cause than the check box.
        if (after == before) return;
        // Record and tree are both up to date before the parent is told, so a handler that asks
        // for the state gets the new one.
        items_[size_t(index)].state = after;
        Show(index);
        Changed(index, before, after);
    }

    uint32_t State(int index, uint32_t mask) const {
        return Valid(index) ? items_[size_t(index)].state & mask : 0;
    }

    // Fills only the fields named in the mask. iSubItem matters for the text alone; image,
    // parameter and state belong to the whole row. A negative cchTextMax counts as 0.
    bool Get(LVITEM* out) const {
        if (!out || !Valid(out->iItem)) return false;
        const ItemRecord& r = items_[size_t(out->iItem)];
        if (out->mask & LVIF_TEXT)
            CopyText(SubText(r, out->iSubItem), WPARAM(std::max(0, out->cchTextMax)), LPARAM(out->pszText));
        if (out->mask & LVIF_IMAGE) out->iImage = r.image;
        if (out->mask & LVIF_PARAM) out->lParam = r.param;
        if (out->mask & LVIF_STATE) out->state = r.state & out->stateMask;
        return true;
    }

    bool Set(const LVITEM& in) {
        if (!Valid(in.iItem) || in.iSubItem < 0) return false;
        ItemRecord& r = items_[size_t(in.iItem)];
        if (in.mask & LVIF_TEXT) SetText(in.iItem, in.iSubItem, in.pszText ? in.pszText : "");
        if (in.mask & LVIF_IMAGE) r.image = in.iImage;
        if (in.mask & LVIF_PARAM) r.param = in.lParam;
        Show(in.iItem);
        // State comes last because SetState can run the parent's handler. By then the other new
        // values are stored and shown, and r is no longer used, which matters as a handler that
        // inserts or deletes items can invalidate the reference.
        if (in.mask & LVIF_STATE) SetState(in.iItem, in.state, in.stateMask);
        return true;
    }

    void SetText(int index, int sub, const std::string& text) {
        if (!Valid(index) || sub < 0 || sub > 255) return;
        auto& texts = items_[size_t(index)].texts;
        // Sub-item texts grow on demand and the gap is filled with empty strings: setting sub-item
        // 3 on a row with one text makes four entries. The bound of 255 above limits what one
        // message can make a row allocate.
        if (size_t(sub) >= texts.size()) texts.resize(size_t(sub) + 1);
        texts[size_t(sub)] = text;
        Show(index);
    }

    std::string Text(int index, int sub) const {
        return Valid(index) ? SubText(items_[size_t(index)], sub) : std::string();
    }

    int InsertColumn(int index, const LVCOLUMN& c) {
        const int n = columnCount();
        index = std::clamp(index, 0, n);
        titles_.insert(titles_.begin() + index, (c.mask & LVCF_TEXT) && c.pszText ? c.pszText : "");
        setColumnCount(n + 1);
        // The new column is added at the right end of the tree, while its title may belong further
        // left. Setting all labels again from titles_ puts each title in its place.
        setHeaderLabels([this] {
            QStringList l;
            for (const std::string& t : titles_)
                l << QString::fromStdString(t);
            return l;
        }());
        if (c.mask & LVCF_WIDTH) setColumnWidth(index, c.cx);
        if (c.mask & LVCF_FMT) {
            const Qt::Alignment a = c.fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                                    : c.fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                             : Qt::AlignLeft;
            headerItem()->setTextAlignment(index, a | Qt::AlignVCenter);
        }
        for (int i = 0; i < Count(); ++i)
            Show(i);
        return index;
    }

    void SetExtendedStyle(uint32_t mask, uint32_t style) {
        // A mask of 0 means that all bits are replaced. Otherwise bits outside the mask keep their
        // value.
        if (mask == 0) mask = 0xFFFFFFFF;
        ex_style_ = (ex_style_ & ~mask) | (style & mask);
        const bool boxes = ex_style_ & LVS_EX_CHECKBOXES;
        // When boxes are turned on, rows without a state image become unchecked, and rows that
        // have one keep it. Turning boxes off leaves these bits in the records, so turning them on
        // again brings back the earlier checks.
        if (boxes && !checkboxes_)
            for (ItemRecord& r : items_)
                if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= IndexToStateImageMask(1);
        checkboxes_ = boxes;
        setSelectionBehavior(SelectRows);
        for (int i = 0; i < Count(); ++i)
            Show(i);
    }
    uint32_t ExtendedStyle() const { return ex_style_; }

    // Returns the list that was in the slot before, and neither deletes it nor takes ownership of
    // the new one. Rows draw their icons from the small list only; the other two slots are just
    // stored.
    HIMAGELIST SetImageList(int which, HIMAGELIST list) {
        HIMAGELIST& slot = which == LVSIL_SMALL ? small_ : which == LVSIL_STATE ? state_ : normal_;
        HIMAGELIST old = slot;
        slot = list;
        if (list) setIconSize(QSize(list->width, list->height));
        for (int i = 0; i < Count(); ++i)
            Show(i);
        return old;
    }

    // The search begins after start, so -1 looks from row 0 and passing each result back in walks
    // through all matches until -1 comes. If both flags are given, a row has to be selected and
    // focused.
    int NextItem(int start, uint32_t flags) const {
        for (int i = std::max(0, start + 1); i < Count(); ++i) {
            const uint32_t s = items_[size_t(i)].state;
            if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
            if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
            return i;
        }
        return -1;
    }

    // Counts from the records, not from the tree's selection, so it agrees with what State and
    // NextItem report.
    int SelectedCount() const {
        return int(std::count_if(items_.begin(), items_.end(),
                                 [](const ItemRecord& r) { return r.state & LVIS_SELECTED; }));
    }

    void EnsureVisible(int index) {
        if (Valid(index)) scrollToItem(topLevelItem(index));
    }

    // As a click of the user on the item's box.
    bool ClickCheckBox(int index) {
        if (!Valid(index) || !checkboxes_) return false;
        QTreeWidgetItem* item = topLevelItem(index);
        // No Quiet is held here on purpose: the change has to raise itemChanged, so that
        // UserToggled stores it and the parent is notified as for a real click.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return true;
    }

private:
    // Silences the signal handlers for a scope. It restores the earlier value instead of false,
    // because scopes nest: Insert holds one while it calls Show, which opens another, and the
    // inner one must not end the outer silence.
    struct Quiet {
        explicit Quiet(ListViewWidget* v) : v_(v), was_(v->quiet_) { v->quiet_ = true; }
        ~Quiet() { v_->quiet_ = was_; }
        ListViewWidget* v_;
        bool was_;
    };

    // A missing sub-item reads as empty text, so rows need not hold a text for each column.
    static std::string SubText(const ItemRecord& r, int sub) {
        return sub >= 0 && size_t(sub) < r.texts.size() ? r.texts[size_t(sub)] : std::string();
    }

    // Rewrites the whole tree row from its record. Everything here runs under Quiet, since each
    // write could otherwise come back as a change by the user and end in SetState again.
    void Show(int index) {
        QTreeWidgetItem* item = topLevelItem(index);
        if (!item) return;
        const ItemRecord& r = items_[size_t(index)];
        Quiet q(this);
        for (int c = 0; c < std::max(1, columnCount()); ++c)
            item->setText(c, QString::fromStdString(SubText(r, c)));
        // The picture is copied into a pixmap at once. The pointer leads into the list's vector
        // and does not outlast an added image or the list itself.
        const QImage* image = r.image >= 0 ? ImageListImage(small_, r.image) : nullptr;
        item->setIcon(0, image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The state image number sits in bits 12 to 15: 0x2000 gives 2, which is checked, and
        // 0x1000 gives 1, which is unchecked.
        const uint32_t state_image = (r.state & LVIS_STATEIMAGEMASK) >> 12;
        if (checkboxes_) {
            item->setFlags(flags | Qt::ItemIsUserCheckable);
            item->setCheckState(0, state_image == 2 ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(flags);
            // Removing the check state data is what makes the box disappear; clearing the
            // checkable flag alone would leave it drawn.
            item->setData(0, Qt::CheckStateRole, QVariant());
        }
        item->setSelected(r.state & LVIS_SELECTED);
        // NoUpdate moves the focus without touching the selection, which the line above has just
        // set from the record.
        if ((r.state & LVIS_FOCUSED) && currentItem() != item)
            setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }

    // Both states are sent whole, so the parent compares uOldState with uNewState to learn whether
    // the check, the selection or the focus changed.
    void Changed(int index, uint32_t before, uint32_t after) {
        NMLISTVIEW n;
        n.hdr.code = LVN_ITEMCHANGED;
        n.iItem = index;
        n.uOldState = before;
        n.uNewState = after;
        n.uChanged = LVIF_STATE;
        n.lParam = items_[size_t(index)].param;
        NotifyParent(window_, &n.hdr);
    }

    // The tree has already flipped the box when this runs. For a row at 0x2000 that the user
    // unchecks, want is 0x1000, and SetState then stores it and notifies with the old and new
    // values.
    void UserToggled(QTreeWidgetItem* item) {
        const int index = indexOfTopLevelItem(item);
        if (!Valid(index) || !checkboxes_) return;
        const uint32_t want = IndexToStateImageMask(item->checkState(0) == Qt::Checked ? 2 : 1);
        SetState(index, want, LVIS_STATEIMAGEMASK);
    }

    // Qt only says that the selection changed, not where, so each row is compared with its record
    // and SetState drops the equal ones. Moving from row 0 to row 2 gives two notifications: row 0
    // goes from selected and focused to neither, and row 2 the other way.
    void UserSelected() {
        QTreeWidgetItem* current = currentItem();
        for (int i = 0; i < Count() && Checked(window_); ++i) {
            QTreeWidgetItem* item = topLevelItem(i);
            uint32_t want = (item->isSelected() ? LVIS_SELECTED : 0) | (item == current ? LVIS_FOCUSED : 0);
            SetState(i, want, LVIS_SELECTED | LVIS_FOCUSED);
        }
    }

    // Reports a click or double click with its row and column. It changes no state; selection and
    // check changes come through their own signals.
    void Activate(int32_t code, QTreeWidgetItem* item, int column) {
        NMLISTVIEW n;
        n.hdr.code = code;
        n.iItem = indexOfTopLevelItem(item);
        n.iSubItem = column;
        NotifyParent(window_, &n.hdr);
    }

    WindowObject* window_;
    std::vector<ItemRecord> items_;
    std::vector<std::string> titles_;
    uint32_t ex_style_ = 0;
    bool checkboxes_ = false;
    bool quiet_ = false;
    HIMAGELIST normal_ = nullptr, small_ = nullptr, state_ = nullptr;
};

// Gives null when the window's widget is not a list view, which callers have to check.
ListViewWidget* list_of(HWND window) {
    return dynamic_cast<ListViewWidget*>(WidgetOf(window));
}

} // namespace

// Returns null for a list that is no longer live and for an index out of range. The result points
// into the list, so it has to be used before another image is added.
const QImage* ImageListImage(HIMAGELIST list, int index) {
    if (!list || !live_lists().count(list) || index < 0 || size_t(index) >= list->images.size())
        return nullptr;
    return &list->images[size_t(index)];
}

QWidget* MakeListView(WindowObject* window, QWidget* host) {
    // The host becomes the Qt parent and so deletes the widget with itself.
    return new ListViewWidget(window, host);
}

LRESULT ListViewProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    ListViewWidget* v = list_of(window);
    if (!v) return DefWindowProc(window, message, wparam, lparam);
    // This is only a cast. For some messages lparam is a mask, a width or a handle, so item may be
    // read only in the cases whose lparam is an LVITEM.
    auto* item = reinterpret_cast<LVITEM*>(lparam);
    switch (message) {
    case LVM_GETITEMCOUNT:
        return v->Count();
    case LVM_INSERTITEM:
        return item ? v->Insert(*item) : -1;
    case LVM_DELETEITEM:
        return v->Delete(int(intptr_t(wparam)));
    case LVM_DELETEALLITEMS:
        v->DeleteAll();
        return 1;
    case LVM_GETITEM:
        return v->Get(item);
    case LVM_SETITEM:
        return item && v->Set(*item);
    case LVM_SETITEMSTATE: {
        if (!item) return 0;
        const int index = int(intptr_t(wparam));
        // An index of -1 addresses all rows. Each row that really changes sends its own
        // notification, and Count is read anew each round as a handler may remove rows.
        if (index == -1)
            for (int i = 0; i < v->Count(); ++i)
                v->SetState(i, item->state, item->stateMask);
        else
            v->SetState(index, item->state, item->stateMask);
        return 1;
    }
    case LVM_GETITEMSTATE:
        return LRESULT(v->State(int(intptr_t(wparam)), uint32_t(lparam)));
    case LVM_GETITEMTEXT: {
        if (!item) return 0;
        return CopyText(v->Text(int(intptr_t(wparam)), item->iSubItem), WPARAM(std::max(0, item->cchTextMax)),
                        LPARAM(item->pszText));
    }
    case LVM_SETITEMTEXT:
        if (!item) return 0;
        v->SetText(int(intptr_t(wparam)), item->iSubItem, item->pszText ? item->pszText : "");
        return 1;
    case LVM_INSERTCOLUMN: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(lparam);
        return c ? v->InsertColumn(int(wparam), *c) : -1;
    }
    case LVM_SETCOLUMNWIDTH:
        if (int(wparam) >= v->columnCount()) return 0;
        v->setColumnWidth(int(wparam), int(lparam));
        return 1;
    case LVM_GETCOLUMNWIDTH:
        return int(wparam) < v->columnCount() ? v->columnWidth(int(wparam)) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // The old style is read first because it is the answer the caller expects.
        const uint32_t old = v->ExtendedStyle();
        v->SetExtendedStyle(uint32_t(wparam), uint32_t(lparam));
        return LRESULT(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return LRESULT(v->ExtendedStyle());
    case LVM_SETIMAGELIST:
        return LRESULT(v->SetImageList(int(wparam), reinterpret_cast<HIMAGELIST>(lparam)));
    case LVM_GETNEXTITEM:
        return v->NextItem(int(intptr_t(wparam)), uint32_t(lparam));
    case LVM_GETSELECTEDCOUNT:
        return v->SelectedCount();
    case LVM_ENSUREVISIBLE:
        v->EnsureVisible(int(wparam));
        return 1;
    case LVM_SETVIEW:
        // Every view shows as the report view.
        if (WindowObject* w = Checked(window)) w->style = (w->style & ~LVS_TYPEMASK) | LVS_REPORT;
        // Views other than details are answered with -1, although the style is set to report for
        // them too.
        return wparam == LV_VIEW_DETAILS ? 1 : -1;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace detail

using namespace detail;

// argb holds width times height pixels row after row without gaps, so with width 16 row 2 starts
// at element 32. The pixels are copied and the caller keeps its array. The caller owns the icon
// until DestroyIcon.
HICON CreateIconFromPixels(int32_t width, int32_t height, const uint32_t* argb) {
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || !argb) return nullptr;
    auto* icon = new IconObject;
    icon->image = QImage(width, height, QImage::Format_ARGB32);
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(argb + size_t(y) * size_t(width), size_t(width),
                    reinterpret_cast<uint32_t*>(icon->image.scanLine(y)));
    return icon;
}

namespace {
// Maps a resource id to an icon without owning it. One icon may stand under several ids.
std::map<int, HICON>& icon_resources() {
    static std::map<int, HICON> icons;
    return icons;
}
} // namespace

// All ids of the icon are removed before it is deleted, so LoadIcon cannot hand out a freed icon.
// Null does nothing.
void DestroyIcon(HICON icon) {
    // A registered icon that goes is no longer a resource.
    std::erase_if(icon_resources(), [icon](const auto& e) { return e.second == icon; });
    delete icon;
}

// A null icon removes the id. Replacing an entry does not delete the icon that was there, which
// stays with its owner.
void SetIconResource(int id, HICON icon) {
    if (icon)
        icon_resources()[id] = icon;
    else
        icon_resources().erase(id);
}

// Hands out the registered icon itself, not a copy. Destroying it also removes the resource for
// other users.
HICON LoadIcon(int id) {
    auto it = icon_resources().find(id);
    return it == icon_resources().end() ? nullptr : it->second;
}

int32_t IconWidth(HICON icon) {
    return icon ? icon->image.width() : 0;
}

// Outside the image the answer is 0, which looks the same as a fully transparent black pixel.
uint32_t IconPixel(HICON icon, int32_t x, int32_t y) {
    if (!icon || !icon->image.valid(x, y)) return 0;
    return icon->image.pixel(x, y);
}

// initial only reserves memory, at most for 1024 images; the list starts empty. The two unnamed
// parameters have no effect.
HIMAGELIST ImageList_Create(int32_t width, int32_t height, uint32_t, int initial, int) {
    if (width <= 0 || height <= 0 || width > 256 || height > 256) return nullptr;
    auto* list = new ImageListObject;
    list->width = width;
    list->height = height;
    list->images.reserve(size_t(std::clamp(initial, 0, 1024)));
    live_lists().insert(list);
    return list;
}

bool ImageList_Destroy(HIMAGELIST list) {
    // Erasing the handle is also the test whether it is live, so a second call with the same
    // handle returns false before delete.
    if (!list || !live_lists().erase(list)) return false;
    delete list;
    return true;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    if (!list || !live_lists().count(list) || !icon) return -1;
    // The list keeps its own image, so the icon may be destroyed afterwards. Scaling ignores the
    // proportions: a 32 by 16 icon in a 16 by 16 list is squeezed to half its width.
    QImage image = icon->image;
    if (image.width() != list->width || image.height() != list->height)
        image = image.scaled(list->width, list->height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    list->images.push_back(std::move(image));
    return int(list->images.size()) - 1;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    return list && live_lists().count(list) ? int(list->images.size()) : 0;
}

// State image 2 means checked. A row that does not exist reports state 0 and so counts as
// unchecked.
bool ListViewGetCheckState(HWND list, int item) {
    return ((uint32_t(SendMessage(list, LVM_GETITEMSTATE, WPARAM(item), LVIS_STATEIMAGEMASK)) >> 12) == 2);
}

// Takes the same way as any state message, so the parent is notified if the check really changes.
// An item of -1 sets all rows.
void ListViewSetCheckState(HWND list, int item, bool checked) {
    LVITEM it;
    it.stateMask = LVIS_STATEIMAGEMASK;
    it.state = IndexToStateImageMask(checked ? 2 : 1);
    SendMessage(list, LVM_SETITEMSTATE, WPARAM(item), LPARAM(&it));
}

// The cast is needed as LVITEM has a pointer to writable text; Insert only reads it and copies it
// into the record. An index past the end appends, and an image of -1 shows no icon.
int ListViewInsertItem(HWND list, int index, const std::string& text, int image) {
    LVITEM it;
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = index;
    it.pszText = const_cast<char*>(text.c_str());
    it.iImage = image;
    return int(SendMessage(list, LVM_INSERTITEM, 0, LPARAM(&it)));
}

std::string ListViewGetItemText(HWND list, int item, int sub_item) {
    // The zeroed buffer gives an empty string if nothing is copied into it. Its size bounds the
    // text that can come back.
    char buffer[1024] = {};
    LVITEM it;
    it.iSubItem = sub_item;
    it.pszText = buffer;
    it.cchTextMax = int(sizeof buffer);
    SendMessage(list, LVM_GETITEMTEXT, WPARAM(item), LPARAM(&it));
    return buffer;
}

// Goes to the widget directly instead of sending a state message, so the path from Qt's signal to
// the notification is exercised too.
bool ListViewClickCheckBoxForTest(HWND list, int item) {
    ListViewWidget* v = list_of(list);
    return v && v->ClickCheckBox(item);
}

} // namespace mizar::gui
