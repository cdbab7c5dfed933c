#pragma once
// Every message to the user is an alert text of three bracketed groups: the icon digit (with an
// optional "|Title"), the lines separated by '|', and the buttons separated by '|' (a "||" splits
// the button row), as in "[1][Not enough memory][Cancel]". ShowAlert expands its placeholders
// ("^P" the product name, "^0".."^3" the alert parameters), hands the parsed alert to the
// presenter (the alert box of the window layer, or a test's answerer) and returns the 1-based
// number of the chosen button. GUI thread only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace mizar::app {

constexpr const char* kProductName = "Mizar Obsidian";
constexpr const char* kAlertParameterError = "[3][Error in alert message parameter.][OK]";

enum class AlertIcon : uint8_t { None = 0, Exclamation = 1, Question = 2, Stop = 3 };

struct ParsedAlert {
    AlertIcon icon = AlertIcon::Stop;
    std::string title = kProductName;
    std::vector<std::string> lines;   // paragraphs as given (the box wraps them); at most 20 shown
    std::vector<std::string> buttons; // at most 10
    int right_aligned_from = -1;      // index of the first button after "||", -1 when none
    int default_button = 1;           // 1-based
    // The buttons whose label (access-key markers removed) is "Cancel", "Abort" or "Help", in
    // English or in the current language; 1-based, 0 when the alert has none.
    int cancel_button = 0;
    int abort_button = 0;
    int help_button = 0;
};

// A text argument that is either a literal string or a TextId (0xFF in the top byte) resolved by
// the localized texts. Null means none.
struct AlertString {
    const char* literal = nullptr;
    uint32_t text_id = 0;
    AlertString() = default;
    AlertString(const char* s) : literal(s) {}
    static AlertString Id(uint32_t id) {
        AlertString a;
        a.text_id = id;
        return a;
    }
    bool is_null() const { return !literal && !text_id; }
};

// The four alert parameters, kept until the next call.
void SetAlertParams(AlertString p0, AlertString p1 = {}, AlertString p2 = {}, AlertString p3 = {});

// The parameters as they are, to be put back after an alert of one's own.
struct AlertParamsSnapshot {
    AlertString params[4];
};
AlertParamsSnapshot SaveAlertParams();
void RestoreAlertParams(const AlertParamsSnapshot& saved);

// Shows the alert and answers the chosen button. While an alert is showing, answers
// `default_button` at once. A text that does not start with '[' shows the parameter error alert.
int ShowAlert(int default_button, AlertString text);

// Fills "%" (decimal, optional width digit), "$" (hexadecimal), "&" (string), "@" (string with
// brackets turned into parentheses) and "~" (string stored with every bit inverted) from `args`,
// then shows the result with ShowAlert.
using AlertArg = std::variant<int32_t, const char*>;
int ShowAlertFormatted(int default_button, AlertString format, std::initializer_list<AlertArg> args);
std::string FormatAlertText(const std::string& format, std::initializer_list<AlertArg> args);

// The expanded text as the box reads it: groups separated by zero bytes, '|' turned into line feeds.
std::string ExpandAlertText(const std::string& text);
ParsedAlert ParseAlertText(const std::string& text, int default_button);

// A button label without its access-key markers ("&Cancel" -> "Cancel", "&&" -> "&").
std::string AlertButtonWord(const std::string& label);
// The button that Escape (the cancel button), the abort command and F1 (the help button) choose;
// 0 when the alert has none, and the box then stays open.
int AlertEscapeButton(const ParsedAlert& alert);
int AlertAbortButton(const ParsedAlert& alert);
int AlertHelpButton(const ParsedAlert& alert);

// The alert box's layout in pixels, from the font's measures. Long lines wrap at blanks; a wide,
// flat box is laid out again with two thirds of the line width until it is less than three times
// as wide as high or holds more than 10 lines.
struct AlertMetrics {
    int average_char_width = 6; // width of the alphabet / 26, halved rounding up
    int line_height = 13;
    int monitor_width = 1280;
    std::function<int(const std::string&)> text_width; // pixels of a text in the box's font
};
struct AlertLayout {
    struct Line {
        std::string text;
        int x = 0, y = 0, width = 0;
    };
    struct Button {
        std::string label; // with '&' put in front: its first character is its access key
        int number = 0;    // 1-based
        int x = 0, y = 0, width = 0, height = 0;
        bool is_default = false;
    };
    std::vector<Line> lines; // at most 20
    std::vector<Button> buttons;
    int icon_x = 0, icon_y = 0; // when the alert has an icon
    int width = 0, height = 0;  // client size
    int max_line_width = 0;     // of the last layout pass
};
AlertLayout LayoutAlert(const ParsedAlert& alert, const AlertMetrics& metrics);

// The control-surface mirror of an open alert (installed by the control-surface layer): the
// surfaces show the lines and buttons, and an answer given there closes the box.
struct AlertSurfaceMirror {
    std::function<void(int icon)> begin;
    std::function<void(const std::string& line)> add_line;
    std::function<void(const std::string& label)> add_button;
    std::function<void()> show;
    std::function<void()> poll; // about every millisecond while no answer has come
    std::function<void()> end;
};
void SetAlertSurfaceMirror(AlertSurfaceMirror mirror);
// Written by the surface layer while an alert is mirrored: 0 none yet, n > 0 button n, -1 the
// default button, other negative values cancel.
int16_t& AlertSurfaceAnswer();
// For the box's timer: polls the mirror while no answer has come and answers the button the
// surface chose, or 0 when the box stays open.
int AlertPollSurface(const ParsedAlert& alert);

// Presenter: shows a parsed alert and answers the chosen button (1-based). The window layer
// installs the alert box; without one, alerts go to standard error and answer the default button.
using AlertPresenter = std::function<int(const ParsedAlert&)>;
void SetAlertPresenter(AlertPresenter presenter);
// Resolves a TextId to its text (installed by the localized texts); unresolved ids read as empty.
using AlertTextResolver = std::function<std::string(uint32_t)>;
void SetAlertTextResolver(AlertTextResolver resolver);
// Called around the box: raise and lower the busy and modal counters, save and restore state.
struct AlertModalHooks {
    std::function<void()> begin;
    std::function<void()> end;
};
void SetAlertModalHooks(AlertModalHooks hooks);
bool AlertShowing();

// Test support: answers the next alerts with these buttons in order (then the default button),
// and records every alert shown.
void AlertTestAnswers(std::vector<int> answers);
const std::vector<ParsedAlert>& AlertTestLog();
void AlertTestReset();
// Ends the test answers: alerts go to the presenter again.
void AlertTestEnd();

} // namespace mizar::app
