/*
 * Builds and runs a file chooser from Qt widgets, with extra controls that calling code reads and
 * changes by number while it is open. RunFileSelectorDialog keeps the chooser's state on its stack
 * and publishes its address in a shared global, where the Selector functions find it; with no
 * chooser open they do nothing or return an empty, false or -1 result. Widget signals change the
 * folder, the list or the name field and report to the caller's optional hook. Accepting,
 * cancelling and ending from code meet in finish(), which sets the flag the modal loop tests.
 */
#include "platform/gui/file_selector.h"

#include "platform/gui/application.h"
#include "window_object.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace mizar::gui {
namespace {

using namespace selector;

// State of the one open chooser. The widgets belong to the dialog through Qt parentage, so the
// pointers here are borrowed and end with it. Signal handlers keep this object's address, so it
// must neither move nor end before the dialog is deleted.
struct SelectorObject {
    FileSelectorSpec spec;
    // Borrowed from the caller of RunFileSelectorDialog, so it must last as long as the dialog.
    // Its callbacks are tested before use and may be left empty.
    const FileSelectorHook* hook = nullptr;
    QDialog* dialog = nullptr;
    std::map<int, QWidget*> controls;
    QListWidget* view = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* path = nullptr;
    QComboBox* types = nullptr;
    // Kept with a slash at its end, so that a file name can be appended directly.
    std::string folder;
    bool finished = false;
    int result = 0;
    bool filling = false; // the layer itself changes the view: no notifications
};

struct SelectorGlobals {
    SelectorObject* current = nullptr;
    // Taken by the next chooser to open, and run once.
    std::function<void()> when_shown;
};

SelectorGlobals& globals() {
    static SelectorGlobals g;
    return g;
}

SelectorObject* current() {
    return globals().current;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

// An empty folder becomes the current directory first, so back() has a character to read. "/songs"
// gives "/songs/", and "/" stays as it is.
std::string with_slash(std::string folder) {
    if (folder.empty()) folder = QDir::currentPath().toStdString();
    if (folder.back() != '/') folder += '/';
    return folder;
}

constexpr int kIsFolderRole = Qt::UserRole + 1;

// Turns the chosen type's patterns into Qt name filters: "*.wav?;*.*" gives "*.wav" and "*". With
// no type chosen the list is empty, which QDir takes as no filtering by name.
QStringList name_filters(const SelectorObject& o) {
    const int i = o.types ? o.types->currentIndex() : -1;
    if (i < 0 || size_t(i) >= o.spec.filters.size()) return {};
    QStringList out;
    for (const QString& p : q(o.spec.filters[size_t(i)].patterns).split(';', Qt::SkipEmptyParts)) {
        QString t = p.trimmed();
        // "*.wav?" names the one type of a save: the '?' stands for the optional rest of the name.
        if (t.endsWith('?')) t.chop(1);
        // "*.*" means every file, as it does on the system the song files come from, not only
        // names with a dot.
        if (t == QLatin1String("*.*")) t = QStringLiteral("*");
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Rebuilds the view from the disk: folders first, then the files of the chosen type that the hook
// lets through, both sorted by name without regard to case. Any selection in the view is lost.
void list_folder(SelectorObject& o) {
    // Clearing the view can change its selection. The flag keeps the selection handler from
    // calling the hook while the list is half built.
    o.filling = true;
    o.view->clear();
    QDir dir(q(o.folder));
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QStyle* style = o.dialog->style();
    for (const QFileInfo& f : folders) {
        auto* item = new QListWidgetItem(style->standardIcon(QStyle::SP_DirIcon), f.fileName(), o.view);
        item->setData(kIsFolderRole, true);
    }
    // Set after the folders have been read, because QDir would apply a filter such as "*.wav" to
    // folder names too and hide them.
    dir.setNameFilters(name_filters(o));
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files) {
        if (o.hook->show_file && !o.hook->show_file(o.folder + s(f.fileName()))) continue;
        auto* item = new QListWidgetItem(style->standardIcon(QStyle::SP_FileIcon), f.fileName(), o.view);
        item->setData(kIsFolderRole, false);
    }
    o.path->setText(q(o.folder));
    o.filling = false;
}

// cleanPath resolves dots and drops a slash at the end, which with_slash puts back: "/a/b/../c"
// becomes "/a/c/". The callback comes after the listing, so it can already read the new folder's
// files.
void go_to(SelectorObject& o, const std::string& folder) {
    o.folder = with_slash(QDir::cleanPath(q(folder)).toStdString());
    list_folder(o);
    if (o.hook->folder_change) o.hook->folder_change(o.folder);
}

// Full paths of the selected files; selected folders are left out.
std::vector<std::string> selected_paths(const SelectorObject& o) {
    std::vector<std::string> out;
    for (QListWidgetItem* it : o.view->selectedItems())
        if (!it->data(kIsFolderRole).toBool()) out.push_back(o.folder + s(it->text()));
    return out;
}

// The names the name field holds: one name, or several in double quotes.
std::vector<std::string> typed_names(const QString& text) {
    std::vector<std::string> out;
    const QString t = text.trimmed();
    // Without a quote at the start, the whole trimmed text is one name, inner spaces included.
    if (!t.startsWith('"')) {
        if (!t.isEmpty()) out.push_back(s(t));
        return out;
    }
    // For "a.wav" "b.wav" the first pair of quotes is at 0 and 6 and gives a.wav; the search goes
    // on from 7 and finds the pair at 8 and 14. Text between pairs is skipped, an empty pair adds
    // nothing and an unclosed quote ends the search.
    int at = 0;
    while ((at = t.indexOf('"', at)) >= 0) {
        const int end = t.indexOf('"', at + 1);
        if (end < 0) break;
        if (end > at + 1) out.push_back(s(t.mid(at + 1, end - at - 1)));
        at = end + 1;
    }
    return out;
}

// The first call decides the result, and later ones return at once. The dialog is merely hidden
// here, because RunFileSelectorDialog still needs its controls for the destroy callback and
// deletes it afterwards.
void finish(SelectorObject& o, int code) {
    if (o.finished) return;
    o.result = code;
    o.finished = true;
    o.dialog->hide();
    PostMessage(nullptr, WM_NULL, 0, 0); // wakes the modal loop
}

// Typed names come first; the rows selected in the view count when the field gives none. If
// file_ok returns false, the dialog stays open and the user can choose again.
void accept(SelectorObject& o) {
    std::vector<std::string> paths;
    for (const std::string& n : typed_names(o.name->text())) {
        const std::string path = !n.empty() && n[0] == '/' ? n : o.folder + n;
        // A typed folder is entered instead of accepted, and names collected before it are
        // dropped.
        if (QFileInfo(q(path)).isDir()) {
            o.name->clear();
            go_to(o, path);
            return;
        }
        // One missing name stops the whole accept, so file_ok does not see part of a choice.
        if (!o.spec.save && !QFileInfo::exists(q(path))) return; // an open needs an existing file
        paths.push_back(path);
    }
    if (paths.empty()) paths = selected_paths(o);
    if (paths.empty()) return;
    if (!o.hook->file_ok || o.hook->file_ok(paths)) finish(o, 1);
}

void command(SelectorObject& o, int id, int code) {
    if (o.hook->command) o.hook->command(id, code);
}

// The button gets its parent when the caller adds it to a layout. Auto-default is off so that
// focus on it does not take Return away from the Open or Save button.
QPushButton* button(SelectorObject& o, int id, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setAutoDefault(false);
    o.controls[id] = b;
    SelectorObject* op = &o;
    QObject::connect(b, &QPushButton::clicked, b, [op, id] { command(*op, id, kClicked); });
    return b;
}

QCheckBox* check(SelectorObject& o, int id, const char* text) {
    auto* c = new QCheckBox(QString::fromUtf8(text));
    o.controls[id] = c;
    SelectorObject* op = &o;
    // clicked does not come from setChecked, so SelectorCheckItem changes the box without calling
    // the command hook.
    QObject::connect(c, &QCheckBox::clicked, c, [op, id] { command(*op, id, kClicked); });
    return c;
}

// The view takes Return as accept and F5 as a new listing, as the system's chooser does.
class KeyFilter : public QObject {
public:
    // The view owns its filter, so closing the dialog frees both.
    KeyFilter(SelectorObject* o, QObject* owner) : QObject(owner), o_(o) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        // F5 is used up here; other events go on to the view.
        if (key == Qt::Key_F5) {
            list_folder(*o_);
            return true;
        }
        return false;
    }

private:
    SelectorObject* o_;
};

// Creates and connects the controls but lists no files: list_folder needs the view, the path field
// and the type combo, so it is called after this returns. The connections have the dialog or the
// button itself as context and end with it.
void build(SelectorObject& o, QWidget* parent) {
    auto* d = new QDialog(parent);
    o.dialog = d;
    d->setWindowTitle(q(o.spec.title));
    d->setModal(true);
    d->setSizeGripEnabled(true);
    SelectorObject* op = &o;

    auto* outer = new QHBoxLayout(d);
    auto* main = new QGridLayout;
    outer->addLayout(main, 3);

    main->addWidget(new QLabel(QStringLiteral("Look in:")), 0, 0);
    o.path = new QLineEdit;
    main->addWidget(o.path, 0, 1);
    auto* up = new QToolButton;
    up->setIcon(d->style()->standardIcon(QStyle::SP_FileDialogToParent));
    main->addWidget(up, 0, 2);
    QObject::connect(up, &QToolButton::clicked, d, [op] {
        QDir dir(q(op->folder));
        // cdUp fails at the root, and the chooser then stays where it is.
        if (dir.cdUp()) go_to(*op, s(dir.absolutePath()));
    });
    QObject::connect(o.path, &QLineEdit::returnPressed, d, [op] {
        // Text that names no folder leaves the list and the current folder unchanged.
        if (QFileInfo(op->path->text()).isDir()) go_to(*op, s(op->path->text()));
    });

    o.view = new QListWidget;
    o.view->setSelectionMode(o.spec.multi_select ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
    o.view->setMinimumSize(360, 220);
    o.view->installEventFilter(new KeyFilter(op, o.view));
    o.controls[kFileView] = o.view;
    main->addWidget(o.view, 1, 0, 1, 3);
    QObject::connect(o.view, &QListWidget::itemSelectionChanged, d, [op] {
        if (op->filling) return;
        QStringList names;
        for (QListWidgetItem* it : op->view->selectedItems())
            if (!it->data(kIsFolderRole).toBool()) names << it->text();
        // Several names are written as "a.wav" "b.wav", the form typed_names() takes apart. With
        // no file selected, the field keeps its text.
        if (names.size() == 1)
            op->name->setText(names[0]);
        else if (names.size() > 1)
            op->name->setText('"' + names.join(QStringLiteral("\" \"")) + '"');
        if (op->hook->selection_change) op->hook->selection_change();
    });
    QObject::connect(o.view, &QListWidget::itemDoubleClicked, d, [op](QListWidgetItem* it) {
        if (it->data(kIsFolderRole).toBool()) {
            go_to(*op, op->folder + s(it->text()));
            return;
        }
        // accept() reads the name field before the selection, so the clicked file has to be put
        // there first.
        op->name->setText(it->text());
        accept(*op);
    });

    main->addWidget(new QLabel(QStringLiteral("File name:")), 2, 0);
    o.name = new QLineEdit(q(o.spec.name));
    o.controls[kFileName] = o.name;
    main->addWidget(o.name, 2, 1);
    auto* ok = new QPushButton(o.spec.save ? QStringLiteral("&Save") : QStringLiteral("&Open"));
    ok->setDefault(true);
    o.controls[kOk] = ok;
    main->addWidget(ok, 2, 2);
    QObject::connect(ok, &QPushButton::clicked, d, [op] { accept(*op); });
    QObject::connect(o.name, &QLineEdit::returnPressed, d, [op] { accept(*op); });

    main->addWidget(new QLabel(QStringLiteral("Files of type:")), 3, 0);
    o.types = new QComboBox;
    for (const SelectorFilter& f : o.spec.filters)
        o.types->addItem(q(f.name + " (" + f.patterns + ")"));
    // Done before the signal below is connected, so the starting type causes neither a listing nor
    // a type_change call. An index out of range leaves the combo on its first entry.
    if (o.spec.filter_index >= 0 && o.spec.filter_index < o.types->count())
        o.types->setCurrentIndex(o.spec.filter_index);
    o.controls[kFileTypes] = o.types;
    main->addWidget(o.types, 3, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    o.controls[kCancel] = cancel;
    main->addWidget(cancel, 3, 2);
    QObject::connect(cancel, &QPushButton::clicked, d, [op] { finish(*op, 0); });
    QObject::connect(o.types, qOverload<int>(&QComboBox::currentIndexChanged), d, [op](int index) {
        // Listed before the hook is told, so type_change sees the files of the new type.
        list_folder(*op);
        if (op->hook->type_change) op->hook->type_change(index);
    });

    auto* recent_label = new QLabel(QStringLiteral("Recent Directories:"));
    o.controls[kRecentLabel] = recent_label;
    main->addWidget(recent_label, 4, 0);
    auto* recent = new QComboBox;
    o.controls[kRecentFolders] = recent;
    main->addWidget(recent, 4, 1, 1, 2);
    // activated also comes when the entry already shown is picked again, and does not come when
    // code fills the combo or sets its index.
    QObject::connect(recent, qOverload<int>(&QComboBox::activated), d,
                     [op](int) { command(*op, kRecentFolders, kSelectionChosen); });

    // This layout ends here. The numbers of the controls below are then not in the map, and calls
    // that use them have no effect.
    if (o.spec.layout == SelectorLayout::NonAudio) return;
    auto* side = new QVBoxLayout;
    outer->addLayout(side, 2);
    if (o.spec.layout == SelectorLayout::AudioMulti) {
        auto* list = new QListWidget;
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setMinimumWidth(220);
        o.controls[kCollection] = list;
        QObject::connect(list, &QListWidget::itemDoubleClicked, d,
                         [op](QListWidgetItem*) { command(*op, kCollection, kDoubleClicked); });
        side->addWidget(list, 1);
        auto* row1 = new QHBoxLayout;
        row1->addWidget(button(o, kRemoveFile, "&Remove File"));
        row1->addWidget(button(o, kAddAll, "A&dd All"));
        row1->addWidget(button(o, kRemoveAll, "Re&move All"));
        side->addLayout(row1);
        auto* row2 = new QHBoxLayout;
        row2->addWidget(button(o, kPlay, "&Play"));
        row2->addWidget(button(o, kShowPath, "Sho&w Path"));
        row2->addWidget(button(o, kDone, "&Done"));
        side->addLayout(row2);
        side->addWidget(check(o, kAutoPlay, "Auto-Play"));
    } else {
        side->addWidget(button(o, kPlay, "&Play"));
        side->addWidget(check(o, kAutoPlay, "Auto-Play"));
        side->addWidget(check(o, kAutoExchange, "Auto-Exchange"));
        side->addWidget(check(o, kFilterUsed, "Filter used"));
        side->addStretch(1);
    }
    auto* status = new QLabel;
    status->setMinimumWidth(200);
    status->setWordWrap(true);
    o.controls[kStatus] = status;
    side->addWidget(status);
}

// Gives null when no chooser is open, when its layout lacks the number, or when the widget is not
// a W. The type check lets the functions below try one widget class after another on the same
// number.
template <class W> W* control(int id) {
    SelectorObject* o = current();
    if (!o) return nullptr;
    auto it = o->controls.find(id);
    return it == o->controls.end() ? nullptr : qobject_cast<W*>(it->second);
}

} // namespace

// Returns the code passed to finish(): 1 for an accepted choice, 0 for a cancel or a closed
// window, or the caller's own from EndFileSelector. -1 means that no dialog was shown, because the
// GUI is not running or a chooser is already open.
int RunFileSelectorDialog(const FileSelectorSpec& spec, const FileSelectorHook& hook) {
    if (!GuiRunning() || current()) return -1;
    SelectorObject o;
    o.spec = spec;
    o.hook = &hook;
    o.folder = with_slash(spec.folder);
    QWidget* owner = detail::WidgetOf(spec.owner);
    build(o, owner ? owner->window() : nullptr);
    // Escape and the window's close button arrive here as a rejection; without this the modal loop
    // would go on waiting.
    QObject::connect(o.dialog, &QDialog::rejected, o.dialog, [&o] { finish(o, 0); });
    // Published before the first listing, so that show_file and init can already use the Selector
    // functions.
    globals().current = &o;
    list_folder(o);
    if (hook.init) hook.init();
    o.dialog->show();
    if (std::function<void()> action = std::move(globals().when_shown)) {
        // A moved-from std::function has no specified content, so it is emptied to keep the action
        // from running again with the next chooser.
        globals().when_shown = nullptr;
        // Left to the event loop instead of being called here, so the action meets a shown dialog
        // that is being served and may itself end it. With the dialog as context, it is dropped if
        // the dialog goes first.
        QTimer::singleShot(0, o.dialog, [action] { action(); });
    }
    RunModalLoop([](void* p) { return static_cast<SelectorObject*>(p)->finished; }, &o);
    // The chooser is still published here, so destroy can read the controls one last time. The
    // pointer is cleared before the widgets are deleted, so later calls find no chooser.
    if (hook.destroy) hook.destroy();
    globals().current = nullptr;
    delete o.dialog;
    return o.result;
}

bool FileSelectorShowing() {
    return current() != nullptr;
}

void EndFileSelector(int code) {
    if (SelectorObject* o = current()) finish(*o, code);
}

// QAbstractButton covers push buttons and check boxes alike. Other kinds of control are left as
// they are.
void SelectorSetItemText(int id, const std::string& text) {
    if (auto* b = control<QAbstractButton>(id))
        b->setText(q(text));
    else if (auto* l = control<QLabel>(id))
        l->setText(q(text));
    else if (auto* e = control<QLineEdit>(id))
        e->setText(q(text));
}

std::string SelectorItemText(int id) {
    if (auto* b = control<QAbstractButton>(id)) return s(b->text());
    if (auto* l = control<QLabel>(id)) return s(l->text());
    if (auto* e = control<QLineEdit>(id)) return s(e->text());
    if (auto* c = control<QComboBox>(id)) return s(c->currentText());
    return {};
}

void SelectorEnableItem(int id, bool enabled) {
    if (auto* w = control<QWidget>(id)) w->setEnabled(enabled);
}

bool SelectorIsItemEnabled(int id) {
    auto* w = control<QWidget>(id);
    return w && w->isEnabled();
}

void SelectorShowItem(int id, bool shown) {
    if (auto* w = control<QWidget>(id)) w->setVisible(shown);
}

// Reports the control's own setting. isVisible would also be false while the dialog is not yet on
// screen, as during init.
bool SelectorIsItemShown(int id) {
    auto* w = control<QWidget>(id);
    return w && !w->isHidden();
}

void SelectorCheckItem(int id, bool checked) {
    if (auto* c = control<QCheckBox>(id)) c->setChecked(checked);
}

bool SelectorIsItemChecked(int id) {
    auto* c = control<QCheckBox>(id);
    return c && c->isChecked();
}

// Replaces the entries with signals blocked, so the change is not taken for a user's choice; new
// entries in the file type combo, for one, cause no listing. In a combo, a selected value of -1
// leaves nothing chosen; a list does not use the value.
void SelectorSetItems(int id, const std::vector<std::string>& items, int selected) {
    if (auto* c = control<QComboBox>(id)) {
        QSignalBlocker block(c);
        c->clear();
        for (const std::string& i : items)
            c->addItem(q(i));
        c->setCurrentIndex(selected);
    } else if (auto* l = control<QListWidget>(id)) {
        QSignalBlocker block(l);
        l->clear();
        for (const std::string& i : items)
            l->addItem(q(i));
    }
}

std::vector<std::string> SelectorItems(int id) {
    std::vector<std::string> out;
    if (auto* c = control<QComboBox>(id))
        for (int i = 0; i < c->count(); ++i)
            out.push_back(s(c->itemText(i)));
    else if (auto* l = control<QListWidget>(id))
        for (int i = 0; i < l->count(); ++i)
            out.push_back(s(l->item(i)->text()));
    return out;
}

// -1 stands both for a missing combo and for one with nothing chosen.
int SelectorComboSelection(int id) {
    auto* c = control<QComboBox>(id);
    return c ? c->currentIndex() : -1;
}

// Walks the rows from the top, so the numbers ascend whatever the order of selection.
std::vector<int> SelectorListSelection(int id) {
    std::vector<int> rows;
    if (auto* l = control<QListWidget>(id))
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->isSelected()) rows.push_back(i);
    return rows;
}

// Replaces the old selection; row numbers outside the list are skipped.
void SelectorSelectListItems(int id, const std::vector<int>& rows) {
    auto* l = control<QListWidget>(id);
    if (!l) return;
    l->clearSelection();
    for (int r : rows)
        if (r >= 0 && r < l->count()) l->item(r)->setSelected(true);
}

std::string SelectorCurrentFolder() {
    SelectorObject* o = current();
    return o ? o->folder : std::string();
}

// Also calls folder_change, as a user's move does. A folder_change callback must therefore not
// call this unconditionally, or the two would call each other without end.
void SelectorSetFolder(const std::string& folder) {
    if (SelectorObject* o = current()) go_to(*o, folder);
}

// Bare names in the order shown, already narrowed by the file type and show_file.
// SelectorSelectedFiles gives full paths instead.
std::vector<std::string> SelectorFolderFiles() {
    std::vector<std::string> out;
    SelectorObject* o = current();
    if (!o) return out;
    for (int i = 0; i < o->view->count(); ++i)
        if (!o->view->item(i)->data(kIsFolderRole).toBool()) out.push_back(s(o->view->item(i)->text()));
    return out;
}

std::vector<std::string> SelectorSelectedFiles() {
    SelectorObject* o = current();
    return o ? selected_paths(*o) : std::vector<std::string>{};
}

// Leaves the selection in the view alone. Since accept() looks at this field first, a name set
// here outweighs the selected rows, and an empty one lets them count.
void SelectorSetFileName(const std::string& name) {
    if (SelectorObject* o = current()) o->name->setText(q(name));
}

std::string SelectorFileName() {
    SelectorObject* o = current();
    return o ? s(o->name->text()) : std::string();
}

int SelectorFilterIndex() {
    SelectorObject* o = current();
    return o ? o->types->currentIndex() : -1;
}

// Reads the same folder again without calling folder_change.
void SelectorRefresh() {
    if (SelectorObject* o = current()) list_folder(*o);
}

// Has the effect of a user's click, signal included: kOk accepts and kCancel ends with 0.
void SelectorClick(int id) {
    SelectorObject* o = current();
    if (!o) return;
    if (auto* b = control<QAbstractButton>(id)) {
        if (b->isEnabled()) b->click();
    }
}

void SelectorChooseItem(int id, int index) {
    auto* c = control<QComboBox>(id);
    if (!c || index < 0 || index >= c->count()) return;
    c->setCurrentIndex(index);
    // setCurrentIndex does not send activated, which the recent folders combo waits for, so it is
    // sent by hand.
    emit c->activated(index);
}

void SelectorDoubleClickItem(int id, int row) {
    auto* l = control<QListWidget>(id);
    if (!l || row < 0 || row >= l->count()) return;
    // Sends the signal of a real double click but does not select the row; a handler that reads
    // the selection needs it set beforehand.
    emit l->itemDoubleClicked(l->item(row));
}

// Names must match a whole row's text, and unknown ones are skipped. The selection handler runs as
// rows change, so the name field follows and selection_change may be called several times.
void SelectorSelectFiles(const std::vector<std::string>& names) {
    SelectorObject* o = current();
    if (!o) return;
    o->view->clearSelection();
    for (const std::string& n : names)
        for (QListWidgetItem* it : o->view->findItems(q(n), Qt::MatchExactly))
            it->setSelected(true);
}

// A different index lists the folder anew and calls type_change through the combo's signal; the
// current index does neither.
void SelectorChooseFilter(int index) {
    SelectorObject* o = current();
    if (o && index >= 0 && index < o->types->count()) o->types->setCurrentIndex(index);
}

// Has to be called before the chooser opens; an action set while one is showing waits for the
// next. A second call replaces an action not yet taken.
void WhenFileSelectorShows(std::function<void()> action) {
    globals().when_shown = std::move(action);
}

// The dialog draws itself into the picture, so windows lying over it do not appear. False means
// that no chooser is open or that the file could not be saved.
bool GrabFileSelectorToPng(const std::string& path) {
    SelectorObject* o = current();
    if (!o) return false;
    return o->dialog->grab().save(q(path), "PNG");
}

} // namespace mizar::gui
