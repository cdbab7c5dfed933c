#pragma once
// The menu model of panel lists and popup menus is the numbered item list: one type under the
// names the panel plug-in layer uses.
#include "widgets/core/link_list.h"

namespace mizar::widgets {

using PanelMenu = LinkList;
using PanelMenuItem = LinkItem;

inline PanelMenuItem* PanelMenuFindItem(PanelMenu& menu, int32_t number) {
    return menu.LinkListFindByNumber(number);
}

} // namespace mizar::widgets
