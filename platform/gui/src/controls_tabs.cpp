/*
 * Runs a tab control on Qt's tab bar: messages are turned into calls on the bar, and a tab change
 * by the user is turned into TCN_SELCHANGE for the parent. The bar holds texts and selection,
 * while a vector beside it holds one parameter per tab in the same order, so each insertion or
 * removal has to touch both. Calls that may move the selection are wrapped in a flag that silences
 * the notification. The helper functions at the end wrap the messages for callers, except the one
 * for tests, which changes the bar directly.
 */
#include "controls_internal.h"

#include <QTabBar>

#include <cstring>

namespace mizar::gui::detail {
namespace {

// The tab texts and parameters beside the toolkit's bar, which keeps only what it shows.
struct TabBar : QTabBar {
    using QTabBar::QTabBar;
    // params[i] belongs to tab i and is as long as the bar has tabs once a message is done.
    std::vector<LPARAM> params;
    bool by_program = false; // a selection the program made notifies nothing
};

TabBar* bar_of(HWND window) {
    return dynamic_cast<TabBar*>(WidgetOf(window));
}

} // namespace

QWidget* MakeTabControl(WindowObject* w, QWidget* host) {
    auto* bar = new TabBar(host);
    bar->setExpanding(false);
    bar->setDrawBase(true);
    HWND self = w;
    // The window is captured as a handle and checked on each signal, since the bar can still
    // change its current tab when the window is already gone.
    QObject::connect(bar, &QTabBar::currentChanged, bar, [bar, self](int) {
        if (bar->by_program || !IsWindow(self)) return;
        NMHDR header;
        header.hwndFrom = self;
        header.idFrom = uintptr_t(GetWindowLongPtr(self, GWLP_ID));
        header.code = TCN_SELCHANGE;
        NotifyParent(self, &header);
    });
    return bar;
}

LRESULT TabControlProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    LRESULT answer = 0;
    if (CommonControlMessage(window, message, wparam, lparam, &answer)) return answer;
    TabBar* bar = bar_of(window);
    if (!bar) return DefWindowProc(window, message, wparam, lparam);
    const int index = int(wparam);
    switch (message) {
    case TCM_GETITEMCOUNT:
        return bar->count();
    case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lparam);
        if (!item) return -1;
        const int at = std::clamp(index, 0, bar->count());
        // The first tab put into an empty bar becomes current by itself, which would otherwise be
        // reported as a choice of the user.
        bar->by_program = true;
        const int made = bar->insertTab(at, QString::fromStdString((item->mask & TCIF_TEXT) && item->pszText
                                                                       ? WithoutMnemonics(item->pszText)
                                                                       : std::string()));
        bar->by_program = false;
        // The place Qt returns is used, so the parameter lands beside its tab. With 2 tabs, index
        // 9 is clamped to 2 and both are appended. Without TCIF_PARAM the parameter is 0.
        bar->params.insert(bar->params.begin() + made, (item->mask & TCIF_PARAM) ? item->lParam : 0);
        return made;
    }
    case TCM_SETITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lparam);
        if (!item || index < 0 || index >= bar->count()) return 0;
        if ((item->mask & TCIF_TEXT) && item->pszText)
            bar->setTabText(index, QString::fromStdString(WithoutMnemonics(item->pszText)));
        if (item->mask & TCIF_PARAM) bar->params[size_t(index)] = item->lParam;
        return 1;
    }
    case TCM_GETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(lparam);
        if (!item || index < 0 || index >= bar->count()) return 0;
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
            CopyText(bar->tabText(index).toStdString(), WPARAM(item->cchTextMax), LPARAM(item->pszText));
        if (item->mask & TCIF_PARAM) item->lParam = bar->params[size_t(index)];
        return 1;
    }
    case TCM_DELETEITEM:
        if (index < 0 || index >= bar->count()) return 0;
        // Removing the current tab makes Qt select another one, and the flag keeps that from the
        // parent.
        bar->by_program = true;
        bar->removeTab(index);
        bar->by_program = false;
        bar->params.erase(bar->params.begin() + index);
        return 1;
    case TCM_DELETEALLITEMS:
        bar->by_program = true;
        while (bar->count())
            bar->removeTab(0);
        bar->by_program = false;
        bar->params.clear();
        return 1;
    case TCM_GETCURSEL:
        return bar->currentIndex();
    case TCM_SETCURSEL: {
        // The answer is the tab that was current before, so it is read ahead of the change. An
        // index out of range answers -1 and leaves the selection alone.
        const int before = bar->currentIndex();
        if (index < 0 || index >= bar->count()) return -1;
        bar->by_program = true;
        bar->setCurrentIndex(index);
        bar->by_program = false;
        return before;
    }
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace mizar::gui::detail

namespace mizar::gui {

int TabControlInsertItem(HWND tabs, int index, const std::string& text) {
    TCITEM item;
    item.mask = TCIF_TEXT;
    // TCITEM takes a pointer to writable text, so a copy is passed; it only has to live until
    // SendMessage returns.
    std::string copy = text;
    item.pszText = copy.data();
    return int(SendMessage(tabs, TCM_INSERTITEM, WPARAM(index), reinterpret_cast<LPARAM>(&item)));
}

std::string TabControlItemText(HWND tabs, int index) {
    char text[256] = {};
    TCITEM item;
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = int(sizeof text);
    // A failed request, such as an index out of range, gives an empty string.
    if (!SendMessage(tabs, TCM_GETITEM, WPARAM(index), reinterpret_cast<LPARAM>(&item))) return {};
    return text;
}

bool TabControlClickForTest(HWND tabs, int index) {
    auto* bar = dynamic_cast<QTabBar*>(detail::WidgetOf(tabs));
    if (!bar || index < 0 || index >= bar->count()) return false;
    // by_program is false here, so the parent is notified. Choosing the tab that is already
    // current raises no signal.
    bar->setCurrentIndex(index); // as the user's click does, with its notification
    return true;
}

} // namespace mizar::gui
