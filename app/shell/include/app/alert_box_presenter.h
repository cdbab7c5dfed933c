#pragma once
// The window layer's alert box as the presenter behind ShowAlert: the alert is laid out with the
// box's font and shown modally; mirrored answers from the control surfaces close it. Only code that links the
// window layer includes this (the program and the window tests); the alert layer stays free of it.
#include "app/platform/alert.h"
#include "app/platform/texts.h"
#include "platform/gui/alert_box.h"

namespace mizar::app {

static_assert(int(gui::BoxIcon::None) == int(AlertIcon::None) && int(gui::BoxIcon::Stop) == int(AlertIcon::Stop) &&
              int(gui::BoxIcon::Exclamation) == int(AlertIcon::Exclamation) &&
              int(gui::BoxIcon::Question) == int(AlertIcon::Question));

inline gui::AlertBoxSpec AlertBoxSpecOf(const ParsedAlert& alert, const AlertLayout& layout) {
    gui::AlertBoxSpec s;
    s.title = alert.title;
    s.icon = static_cast<gui::BoxIcon>(int(alert.icon));
    s.icon_x = layout.icon_x;
    s.icon_y = layout.icon_y;
    s.width = layout.width;
    s.height = layout.height;
    for (const AlertLayout::Line& l : layout.lines) s.lines.push_back({l.text, l.x, l.y, l.width});
    for (const AlertLayout::Button& b : layout.buttons)
        s.buttons.push_back({b.label, b.x, b.y, b.width, b.height, b.is_default});
    s.default_button = alert.default_button;
    s.cancel_button = AlertEscapeButton(alert);
    s.help_button = AlertHelpButton(alert);
    return s;
}

// The presenter: SetAlertPresenter([](const ParsedAlert& a) { return PresentAlertInBox(a, frame); }).
inline int PresentAlertInBox(const ParsedAlert& alert, gui::HWND owner = nullptr) {
    // Japanese texts need the desktop's general font.
    const gui::AlertBoxFont font = gui::AlertBoxFontMetrics(LanguageBase() == kLanguageJapanese * 100);
    if (!font.text_width) return alert.default_button;
    AlertMetrics metrics;
    metrics.average_char_width = font.average_char_width;
    metrics.line_height = font.line_height;
    metrics.monitor_width = font.monitor_width;
    metrics.text_width = font.text_width;
    gui::AlertBoxSpec spec = AlertBoxSpecOf(alert, LayoutAlert(alert, metrics));
    spec.owner = owner;
    spec.poll = [&alert] { return AlertPollSurface(alert); };
    return gui::RunAlertBox(spec);
}

} // namespace mizar::app
