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

} // namespace mizar::app
