/*
 * Answers queries about monitors, window positions, fonts and system colours from Qt's current
 * state, keeping nothing between calls. Most functions check GuiRunning first and otherwise return
 * a fallback such as an empty list, a 1024 by 768 screen or a classic colour. Rectangles leave out
 * their right and bottom edges, and colours hold red in the lowest byte.
 */
#include "platform/gui/screens.h"

#include "platform/gui/application.h"
#include "window_object.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace mizar::gui {

namespace {

// Adds the width because QRect::right() is one less than the edge wanted here: a screen 1920 wide
// at 0 gives right = 1920, not 1919.
Rect to_rect(const QRect& r) {
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

MonitorInfo info_of(QScreen* s) {
    MonitorInfo m;
    m.screen = to_rect(s->geometry());
    const QRect work = s->availableGeometry();
    // A screen that reports no available area counts as wholly usable.
    m.work = work.isEmpty() ? m.screen : to_rect(work);
    m.depth = s->depth();
    m.name = s->name().toStdString();
    return m;
}

// Red 58, green 110, blue 165 gives 0xA56E3A, the same byte order as kClassic. Alpha is dropped.
uint32_t from_qcolor(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// The classic desktop colours, for indexes the toolkit's palette has no role for.
constexpr uint32_t kClassic[31] = {0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000,
                                   0x000000, 0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A,
                                   0xFFFFFF, 0xC8D0D4, 0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF,
                                   0x404040, 0xC8D0D4, 0x000000, 0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6,
                                   0xC0C0C0, 0x6A240A, 0xC8D0D4};

} // namespace

// The primary screen comes first, and the loop skips it so that it is not listed twice.
std::vector<MonitorInfo> EnumerateMonitors() {
    std::vector<MonitorInfo> list;
    if (!GuiRunning()) return list;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) list.push_back(info_of(primary));
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) list.push_back(info_of(s));
    return list;
}

MonitorInfo PrimaryMonitor() {
    QScreen* primary = GuiRunning() ? QGuiApplication::primaryScreen() : nullptr;
    if (primary) return info_of(primary);
    // Callers get a usable size even without a screen.
    MonitorInfo m;
    m.screen = m.work = Rect{0, 0, 1024, 768};
    m.name = "DISPLAY";
    return m;
}

// Gives the widget's area in global coordinates, or relative to the enclosing MDI client when
// asked. With the widget at (300, 200) and that client at (100, 50), the result starts at (200,
// 150). Returns false for a null out or a window without a widget.
bool ClientRectOf(HWND window, bool in_mdi_client, Rect* out) {
    QWidget* widget = detail::WidgetOf(window);
    if (!out || !widget) return false;
    QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    if (in_mdi_client) {
        // The walk starts at the parent and stops at the nearest MDI client that has a widget. If
        // there is none, the origin stays global.
        for (WindowObject* p = detail::Checked(window) ? window->parent : nullptr; p; p = p->parent) {
            if (p->kind != detail::Kind::MdiClient || !p->widget) continue;
            origin -= p->widget->mapToGlobal(QPoint(0, 0));
            break;
        }
    }
    *out = Rect{origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
    return true;
}

std::string DefaultGuiFontFamily(bool japanese) {
    if (!GuiRunning()) return std::string();
    const std::string general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
    if (!japanese) return general;
    // The font configuration's families with Japanese glyphs: a Gothic (sans-serif) one first.
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    // The first family whose name contains either word wins, in the order Qt lists them.
    for (const QString& f : families)
        if (f.contains("Gothic", Qt::CaseInsensitive) || f.contains("Sans", Qt::CaseInsensitive))
            return f.toStdString();
    // Without such a name any Japanese family will do, and the general font is the last resort.
    return families.isEmpty() ? general : families.front().toStdString();
}

bool FontFamilyAvailable(const std::string& family) {
    if (!GuiRunning() || family.empty()) return false;
    // The database answers for aliases too; only a family of its own list is the face itself.
    const QString name = QString::fromStdString(family);
    // Compares whole names, ignoring case: "arial" finds "Arial", but a mere part of a name does
    // not match.
    for (const QString& f : QFontDatabase::families())
        if (f.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::vector<std::string> FontFamilies() {
    std::vector<std::string> names;
    for (const QString& family : QFontDatabase::families())
        names.push_back(family.toStdString());
    return names;
}

// Indexes outside 0 to 30 give 0, which is black and keeps the table reads in bounds. The palette
// is read on each call, so a theme change shows at the next query.
uint32_t SystemColour(int index) {
    if (index < 0 || index > 30) return 0;
    if (!GuiRunning()) return kClassic[index];
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 5: // window
        return from_qcolor(pal.color(QPalette::Base));
    case 8: // window text
        return from_qcolor(pal.color(QPalette::Text));
    case 13: // highlight
        return from_qcolor(pal.color(QPalette::Highlight));
    case 14: // highlighted text
        return from_qcolor(pal.color(QPalette::HighlightedText));
    case 15: // button face
        return from_qcolor(pal.color(QPalette::Button));
    case 16: // button shadow
        return from_qcolor(pal.color(QPalette::Dark));
    case 17: // grey text
        // Taken from the disabled group, since the palette has no separate role for grey text.
        return from_qcolor(pal.color(QPalette::Disabled, QPalette::Text));
    case 18: // button text
        return from_qcolor(pal.color(QPalette::ButtonText));
    case 20: // button highlight
        return from_qcolor(pal.color(QPalette::Light));
    case 21: // dark shadow
        return from_qcolor(pal.color(QPalette::Shadow));
    case 23: // tooltip text
        return from_qcolor(pal.color(QPalette::ToolTipText));
    case 24: // tooltip background
        return from_qcolor(pal.color(QPalette::ToolTipBase));
    // Index 1, for example, has no case above and keeps its classic 0xA56E3A even while the GUI
    // runs.
    default:
        return kClassic[index];
    }
}

} // namespace mizar::gui
