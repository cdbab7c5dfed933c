#pragma once
// Shorthands for writing a menu list as a table, one item per line. Include in a source file's
// menu section only: the names are short because the tables are long.
#include "app/menu_items.h"

#define ITEM(title, handler, parameter) ::mizar::app::MenuCommandItem(title, handler, parameter)
#define SEP ::mizar::app::MenuSeparator()
#define SUB(title, list) ::mizar::app::MenuSubmenu(title, list)
#define END ::mizar::app::MenuEnd()
