/*
 * Keeps menus as trees of plain items and mirrors them into Qt menus when they are shown. Creating
 * and editing calls change the item trees alone; a frame's bar follows them when SetMenu or
 * DrawMenuBar rebuilds it, and a submenu follows them each time it opens. A chosen item goes back
 * to the frame as a posted WM_COMMAND, or comes back as a return value when the popup was asked to
 * report it. Handles are looked up in a shared set of live menus before use, so a destroyed handle
 * makes a call fail instead of being followed.
 */
#include "platform/gui/menu.h"

#include "platform/gui/window.h"
#include "window_object.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mizar::gui {

struct MenuObject {
    struct Item {
        // MF_ bits as given to InsertMenu, less MF_BYPOSITION; the enable and check calls rewrite
        // some of them later.
        uint32_t flags = 0;
        // Command number; stays 0 for an MF_POPUP item, which uses `sub` instead.
        uintptr_t id = 0;
        // Set only with MF_POPUP. Destroying the parent destroys this menu too, unless RemoveMenu
        // detached it first.
        HMENU sub = nullptr;
        std::string text;
    };
    std::vector<Item> items;
    bool popup = false;
};

namespace {

struct MenuState {
    std::unordered_set<MenuObject*> live;
    // An entry outlives its menu: DestroyMenu sets the handle to null and leaves the frame's key
    // in place.
    std::map<HWND, HMENU> bars;
    // Guarded pointers, because a bar rebuild can delete these menus before CloseMenusForTest
    // reaches them.
    std::vector<QPointer<QMenu>> open_for_test;
};

MenuState& menus() {
    static MenuState s;
    return s;
}

// Compares the pointer value with the live set and never reads through it, so null and already
// destroyed handles both come back as null.
MenuObject* checked(HMENU m) {
    return m && menus().live.count(m) ? m : nullptr;
}

// The item at a position, or the first item with that command number searching submenus too.
MenuObject::Item* find_item(HMENU menu, uint32_t item, uint32_t flags, HMENU* owner = nullptr) {
    MenuObject* m = checked(menu);
    if (!m) return nullptr;
    // Positions count within this one menu, separators included; submenus are searched only for
    // command numbers.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        return &m->items[item];
    }
    // Depth first in item order: with a submenu holding command 7 placed before a direct item 7,
    // the submenu's item wins. `owner` receives the menu that directly holds the match. The
    // returned pointer is good only until that menu's items are inserted or erased.
    for (MenuObject::Item& it : m->items) {
        if (!(it.flags & MF_POPUP) && it.id == item) {
            if (owner) *owner = m;
            return &it;
        }
        if (it.flags & MF_POPUP)
            if (MenuObject::Item* found = find_item(it.sub, item, flags, owner)) return found;
    }
    return nullptr;
}

// A command search can match inside a submenu, so the erase goes through `owner` and not through
// `menu`. Popup items never match by command, so a submenu can be taken out by position only.
bool remove_item(HMENU menu, uint32_t item, uint32_t flags, bool destroy) {
    HMENU owner = nullptr;
    MenuObject::Item* it = find_item(menu, item, flags, &owner);
    if (!it) return false;
    // Read before the erase, which leaves `it` pointing at another item or past the end.
    HMENU sub = (it->flags & MF_POPUP) ? it->sub : nullptr;
    owner->items.erase(owner->items.begin() + (it - owner->items.data()));
    if (destroy && sub) DestroyMenu(sub);
    return true;
}

QString shown_text(const std::string& text) {
    return QString::fromStdString(text);
}

void fill_qmenu(QMenu* q, HMENU menu, HWND frame);

// While a popup answers its command to the caller, choosing posts nothing.
bool& returning_command() {
    static bool on = false;
    return on;
}

struct PopupTestChoice {
    bool pending = false;
    uint32_t command = 0;
    std::string grab_path; // the open popup is saved there before the choice
};
PopupTestChoice& popup_test_choice() {
    static PopupTestChoice c;
    return c;
}

// Looks at one level only; entries that open submenus are passed over, since they carry no
// command.
QAction* find_command(QMenu* q, uint32_t command) {
    for (QAction* a : q->actions())
        if (!a->isSeparator() && !a->menu() && a->data().toULongLong() == command) return a;
    return nullptr;
}

// A toolkit submenu mirroring `menu`; it refills itself from the model each time it opens, after
// the frame had WM_INITMENUPOPUP to bring the states up to date.
QMenu* make_qmenu(HMENU menu, HWND frame, int bar_position, const std::string& title, QWidget* parent) {
    auto* q = new QMenu(shown_text(title), parent);
    // The handle is checked at each opening because the menu may have been destroyed since this
    // mirror was built. The frame's handler may destroy it as well; fill_qmenu then checks again
    // and leaves the mirror empty.
    QObject::connect(q, &QMenu::aboutToShow, q, [q, menu, frame, bar_position] {
        if (!checked(menu)) return;
        // Nested submenus are made with position -1, so the frame is told only about menus opened
        // straight from the bar.
        if (bar_position >= 0 && IsWindow(frame)) {
            detail::EventScope scope;
            SendMessage(frame, WM_INITMENUPOPUP, WPARAM(menu), LPARAM(bar_position));
        }
        fill_qmenu(q, menu, frame);
    });
    // Filled once up front, without a message to the frame, so the menu has entries before its
    // first opening.
    fill_qmenu(q, menu, frame);
    return q;
}

void fill_qmenu(QMenu* q, HMENU menu, HWND frame) {
    q->clear();
    MenuObject* m = checked(menu);
    if (!m) return;
    for (const MenuObject::Item& it : m->items) {
        if (it.flags & MF_SEPARATOR) {
            q->addSeparator();
            continue;
        }
        // The toolkit's menus wrap into columns by height alone; a column break shows as a
        // dividing line so the grouping stays visible.
        if ((it.flags & (MF_MENUBREAK | MF_MENUBARBREAK)) && !q->actions().isEmpty()) q->addSeparator();
        if (it.flags & MF_POPUP) {
            QMenu* sub = make_qmenu(it.sub, frame, -1, it.text, q);
            sub->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
            q->addMenu(sub);
            continue;
        }
        QAction* a = q->addAction(shown_text(it.text));
        a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        if (it.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        uintptr_t id = it.id;
        // find_command and TrackPopupMenuReturnCommand read the command back from here.
        a->setData(QVariant::fromValue<qulonglong>(id));
        // Frame and id are captured by value, as the item itself may move or vanish while the
        // action exists. The command is posted, so the frame handles it later from its message
        // queue and not inside the menu's own signal.
        QObject::connect(a, &QAction::triggered, a, [frame, id] {
            if (!returning_command()) PostMessage(frame, WM_COMMAND, id, 0);
        });
        QObject::connect(a, &QAction::hovered, a, [frame, id, menu] {
            if (!IsWindow(frame)) return;
            detail::EventScope scope;
            // Only the low 16 bits of the command travel here: id 0x12345 arrives as 0x2345.
            SendMessage(frame, WM_MENUSELECT, WPARAM(id & 0xFFFF), LPARAM(menu));
        });
    }
}

void rebuild_bar(HWND frame) {
    QMainWindow* main = detail::FrameOf(frame);
    if (!main) return;
    QMenuBar* bar = main->menuBar();
    bar->clear();
    // Clearing the bar drops its actions but not the menus parented to it. They are deleted later
    // rather than at once because a rebuild can be started by a frame handling WM_INITMENUPOPUP,
    // while one of these menus is still emitting its signal.
    for (QObject* child : bar->children())
        if (auto* old = qobject_cast<QMenu*>(child)) old->deleteLater();
    auto it = menus().bars.find(frame);
    MenuObject* m = it == menus().bars.end() ? nullptr : checked(it->second);
    if (!m) {
        bar->hide();
        return;
    }
    // Counts separators too, so it equals the index in the model: with File, a separator and Help,
    // Help reports position 2.
    int position = 0;
    for (const MenuObject::Item& item : m->items) {
        if (item.flags & MF_POPUP) {
            QMenu* q = make_qmenu(item.sub, frame, position, item.text, bar);
            q->menuAction()->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            bar->addMenu(q);
        } else if (!(item.flags & MF_SEPARATOR)) {
            QAction* a = bar->addAction(shown_text(item.text));
            uintptr_t id = item.id;
            QObject::connect(a, &QAction::triggered, a,
                             [frame, id] { PostMessage(frame, WM_COMMAND, id, 0); });
        }
        ++position;
    }
    bar->show();
}

uint32_t state_bits(const MenuObject::Item& it) {
    return it.flags &
           (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK);
}

} // namespace

HMENU CreateMenu() {
    auto* m = new MenuObject;
    menus().live.insert(m);
    return m;
}

HMENU CreatePopupMenu() {
    HMENU m = CreateMenu();
    m->popup = true;
    return m;
}

// Destroys the whole tree below the menu. The handle leaves the live set before the submenus are
// visited, so a menu reached twice is deleted once. Bars that used it lose their handle, but the
// toolkit bar changes only at the next rebuild.
bool DestroyMenu(HMENU menu) {
    MenuObject* m = checked(menu);
    if (!m) return false;
    menus().live.erase(m);
    for (MenuObject::Item& it : m->items)
        if (it.flags & MF_POPUP) DestroyMenu(it.sub);
    for (auto& [frame, bar] : menus().bars)
        if (bar == m) bar = nullptr;
    delete m;
    return true;
}

bool IsMenu(HMENU menu) {
    return checked(menu) != nullptr;
}

// With MF_POPUP, `id` carries a submenu handle, which must be live and must not be the menu
// itself; otherwise nothing is inserted.
bool InsertMenu(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const std::string& text) {
    MenuObject* m = checked(menu);
    if (!m) return false;
    MenuObject::Item it;
    it.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP) {
        it.sub = checked(reinterpret_cast<HMENU>(id));
        if (!it.sub || it.sub == m) return false;
    } else {
        it.id = id;
    }
    it.text = (flags & MF_SEPARATOR) ? std::string() : text;
    // Positions past the end are clamped: AppendMenu passes 0xFFFFFFFF, which becomes 3 in a menu
    // of three items.
    size_t at = std::min<size_t>(position, m->items.size());
    m->items.insert(m->items.begin() + at, std::move(it));
    return true;
}

bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t id, const std::string& text) {
    return InsertMenu(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, id, text);
}

bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags) {
    return remove_item(menu, item, flags, true);
}

// Unlike DeleteMenu, leaves a detached submenu alive, and the caller must then destroy it or
// insert it again.
bool RemoveMenu(HMENU menu, uint32_t item, uint32_t flags) {
    return remove_item(menu, item, flags, false);
}

// Gives -1 for a handle that is not live, which keeps it apart from an empty menu's 0.
int GetMenuItemCount(HMENU menu) {
    MenuObject* m = checked(menu);
    return m ? int(m->items.size()) : -1;
}

uint32_t GetMenuItemID(HMENU menu, int position) {
    MenuObject* m = checked(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return kMenuItemMissing;
    const MenuObject::Item& it = m->items[size_t(position)];
    return (it.flags & MF_POPUP) ? kMenuItemMissing : uint32_t(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
    MenuObject* m = checked(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
    const MenuObject::Item& it = m->items[size_t(position)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

// Replaces both bits at once, so flags with neither of them enable the item. Returns the earlier
// bits, 0 for an item that was enabled. An open toolkit menu keeps its look until it is filled
// again.
uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags) {
    MenuObject::Item* it = find_item(menu, item, flags);
    if (!it) return kMenuItemMissing;
    uint32_t before = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return before;
}

uint32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags) {
    MenuObject::Item* it = find_item(menu, item, flags);
    if (!it) return kMenuItemMissing;
    uint32_t before = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return before;
}

uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags) {
    MenuObject::Item* it = find_item(menu, item, flags);
    return it ? state_bits(*it) : kMenuItemMissing;
}

std::string GetMenuString(HMENU menu, uint32_t item, uint32_t flags) {
    MenuObject::Item* it = find_item(menu, item, flags);
    return it ? it->text : std::string();
}

bool SetMenuItemText(HMENU menu, uint32_t item, uint32_t flags, const std::string& text) {
    MenuObject::Item* it = find_item(menu, item, flags);
    if (!it || (it->flags & MF_SEPARATOR)) return false;
    it->text = text;
    return true;
}

// A null menu is accepted and hides the bar. The previous menu is not destroyed and stays with the
// caller.
bool SetMenu(HWND frame, HMENU menu) {
    if (!detail::FrameOf(frame)) return false;
    if (menu && !checked(menu)) return false;
    menus().bars[frame] = menu;
    rebuild_bar(frame);
    return true;
}

HMENU GetMenu(HWND frame) {
    auto it = menus().bars.find(frame);
    if (it == menus().bars.end() || !IsWindow(frame)) return nullptr;
    return checked(it->second);
}

bool DrawMenuBar(HWND frame) {
    if (!detail::FrameOf(frame)) return false;
    rebuild_bar(frame);
    return true;
}

// False means either a dead handle or a popup closed without a choice; the command itself reaches
// `owner` as WM_COMMAND.
bool TrackPopupMenu(HMENU menu, int32_t x, int32_t y, HWND owner) {
    if (!checked(menu)) return false;
    QMenu q;
    fill_qmenu(&q, menu, owner);
    QAction* chosen = q.exec(QPoint(x, y));
    return chosen != nullptr;
}

// Returns 0 for a dead handle or a dismissed popup, so an item with command 0 can't be told apart
// from no choice.
uint32_t TrackPopupMenuReturnCommand(HMENU menu, int32_t x, int32_t y, HWND owner) {
    if (!checked(menu)) return 0;
    // A popup takes the mouse: whoever held the capture loses it.
    detail::CaptureLost(nullptr);
    QMenu q;
    fill_qmenu(&q, menu, owner);
    PopupTestChoice& choice = popup_test_choice();
    uint32_t nested = 0;
    if (choice.pending) {
        // Consumed before the popup runs, so one prepared choice serves one popup.
        choice.pending = false;
        const uint32_t command = choice.command;
        const QString grab = QString::fromStdString(std::exchange(choice.grab_path, std::string()));
        // Fires once exec() below is running its event loop. The captured references stay good
        // because `q` and `nested` outlive that call.
        QTimer::singleShot(0, &q, [&q, menu, command, grab, &nested] {
            if (!grab.isEmpty()) q.grab().save(grab, "PNG");
            QAction* a = command ? find_command(&q, command) : nullptr;
            if (!a) {
                // A command in a submenu is chosen as the submenu would choose it.
                const MenuObject::Item* it = command ? find_item(menu, command, MF_BYCOMMAND) : nullptr;
                // The popup is closed without a chosen action, so `nested` carries the result out;
                // a disabled item leaves it 0.
                if (it && !(it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) nested = command;
            }
            if (!a || !a->isEnabled()) {
                q.close();
                return;
            }
            q.setActiveAction(a);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&q, &press);
        });
    }
    // The old value is put back, not plain false: a popup opened while another is running finds
    // true and restores true, so the outer one still posts nothing.
    const bool before = std::exchange(returning_command(), true);
    QPointer<QAction> chosen = q.exec(QPoint(x, y));
    returning_command() = before;
    if (nested) return nested;
    return chosen ? uint32_t(chosen->data().toULongLong()) : 0;
}

// Replaces the whole record, including the picture path, so call it before GrabNextPopupForTest.
// Command 0 closes the popup with no choice.
void ChoosePopupCommandForTest(uint32_t command) {
    popup_test_choice() = PopupTestChoice{true, command, {}};
}

void GrabNextPopupForTest(const std::string& png_path) {
    popup_test_choice().grab_path = png_path;
}

// `position` counts the toolkit bar's actions, which leave out separators: with File, a separator
// and Help, Help is 1 here.
bool OpenMenuBarItemForTest(HWND frame, int position) {
    QMainWindow* main = detail::FrameOf(frame);
    if (!main) return false;
    QList<QAction*> actions = main->menuBar()->actions();
    if (position < 0 || position >= actions.size() || !actions[position]->menu()) return false;
    QMenu* q = actions[position]->menu();
    QRect title = main->menuBar()->actionGeometry(actions[position]);
    main->menuBar()->setActiveAction(actions[position]);
    // Activating the title may already have opened the menu.
    if (!q->isVisible()) q->popup(main->menuBar()->mapToGlobal(title.bottomLeft()));
    menus().open_for_test.push_back(q);
    QApplication::processEvents();
    return true;
}

void CloseMenusForTest() {
    for (QPointer<QMenu>& q : menus().open_for_test)
        if (q) q->close();
    menus().open_for_test.clear();
    QApplication::processEvents();
}

} // namespace mizar::gui
