/*
 * Builds alert boxes from a one-string markup, "[icon|title][lines][buttons]", and answers with a
 * button number counted from 1. ShowAlert resolves the text, ParseAlertText expands its '^'
 * parameters and splits it into a ParsedAlert, and present hands that to the test queue, the
 * installed presenter or stderr, in that order of preference. One shared AlertState holds the
 * parameters, callbacks, surface answer and test data. The parameters must be set before
 * ShowAlert, which reads them while parsing and leaves them set afterwards. FormatAlertText is an
 * earlier stage that fills in its arguments before the markup is read.
 */
#include "app/platform/alert.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "app/platform/texts.h"

namespace mizar::app {
namespace {

struct AlertState {
    AlertString params[4];
    // True from just before the hooks run until the alert is answered; a ShowAlert call in that
    // time is not displayed.
    bool showing = false;
    AlertPresenter presenter;
    AlertTextResolver resolver;
    AlertModalHooks hooks;
    AlertSurfaceMirror mirror;
    // 0 means no answer yet, a positive value is a button number, -1 the default button, and other
    // negative values the cancel or else the abort button.
    int16_t surface_answer = 0;
    bool labels_resolved = false;
    std::string cancel_label, abort_label, help_label; // in the current language
    bool testing = false;
    std::deque<int> test_answers;
    std::vector<ParsedAlert> test_log;
};

AlertState& alerts() {
    static AlertState s;
    return s;
}

// A literal wins over a text id, and a value with neither gives an empty string. An installed
// resolver replaces LookupText here, but not for the special button labels.
std::string resolve(const AlertString& s) {
    if (s.literal) return s.literal;
    if (!s.text_id) return {};
    if (alerts().resolver) return alerts().resolver(s.text_id);
    return LookupText(s.text_id);
}

// The localized words of the three special buttons, looked up on the first alert and kept.
void resolve_special_labels() {
    AlertState& s = alerts();
    if (s.labels_resolved) return;
    s.labels_resolved = true; // first: a missing text shows an alert of its own
    // A missing text must not turn every button that shows it into a special button.
    auto label = [](TextId id) {
        const std::string t = LookupText(id);
        return t == kTextNotFound ? std::string() : t;
    };
    s.cancel_label = label(MakeTextId('G', 'H', '5'));
    s.abort_label = label(MakeTextId('H', 'p', '2'));
    s.help_label = label(MakeTextId('G', 't', 'o'));
}

// Button numbers count from 1, so that 0 can mean "no such button". The English words match in
// every language, next to the localized ones; if two buttons match the same word, the later one
// wins.
void find_special_buttons(ParsedAlert& a) {
    resolve_special_labels();
    const AlertState& s = alerts();
    for (size_t i = 0; i < a.buttons.size(); ++i) {
        const std::string word = AlertButtonWord(a.buttons[i]);
        const int n = int(i) + 1;
        auto is = [&word](const char* english, const std::string& local) {
            return word == english || (!local.empty() && word == local);
        };
        if (is("Cancel", s.cancel_label)) a.cancel_button = n;
        else if (is("Abort", s.abort_label)) a.abort_button = n;
        else if (is("Help", s.help_label)) a.help_button = n;
    }
}

// True when only blanks and tabs stand between position i and a '[' or the end.
bool closes_group(const std::string& t, size_t i) {
    for (size_t j = i; j < t.size(); ++j) {
        if (t[j] == ' ' || t[j] == '\t') continue;
        return t[j] == '[';
    }
    return true;
}

// Gives a parameter named by text id the same treatment as the alert text itself, so a localized
// text may hold line breaks. A '^' in it is not expanded again.
void append_translated(std::string& out, const std::string& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '|') out.push_back('\n');
        else if (c == ']' && closes_group(t, i + 1)) out.push_back('\0');
        else out.push_back(c);
    }
}

// In test mode each alert is logged and takes the next queued answer, or its default button once
// the queue is empty. Without a presenter the text goes to stderr and the default button is the
// answer.
int present(const ParsedAlert& alert) {
    AlertState& s = alerts();
    if (s.testing) {
        s.test_log.push_back(alert);
        if (!s.test_answers.empty()) {
            int a = s.test_answers.front();
            s.test_answers.pop_front();
            return a;
        }
        return alert.default_button;
    }
    if (s.presenter) return s.presenter(alert);
    std::fprintf(stderr, "%s:", alert.title.c_str());
    for (const auto& l : alert.lines) std::fprintf(stderr, " %s", l.c_str());
    std::fprintf(stderr, "\n");
    return alert.default_button;
}

// Gives at least one piece, even for an empty string, so an empty button group still yields one
// button with a blank label.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

} // namespace

void SetAlertParams(AlertString p0, AlertString p1, AlertString p2, AlertString p3) {
    auto& p = alerts().params;
    p[0] = p0;
    p[1] = p1;
    p[2] = p2;
    p[3] = p3;
}

// Turns the markup into control characters: '|' becomes a line feed and a group's closing ']' a
// zero byte, which ParseAlertText then splits on. "^P" inserts the product name and "^0" to "^3"
// the parameters; a '^' before another character drops both, and one at the very end is dropped.
std::string ExpandAlertText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '^') {
            if (i + 1 >= text.size()) break;
            char n = text[++i];
            if (n == 'P') {
                out += kProductName;
            } else if (n >= '0' && n <= '3') {
                const AlertString& p = alerts().params[n - '0'];
                if (p.literal) out += p.literal; // literal parameters are inserted verbatim
                else if (p.text_id) append_translated(out, resolve(p));
            }
            continue;
        }
        if (c == '|') out.push_back('\n');
        else if (c == ']' && closes_group(text, i + 1)) out.push_back('\0');
        else out.push_back(c);
    }
    return out;
}

// For example "[1][Disk full][OK|Cancel]" gives the groups "1", "Disk full" and "OK\nCancel",
// hence the exclamation icon, one line, two buttons and cancel_button 2.
ParsedAlert ParseAlertText(const std::string& text, int default_button) {
    std::string expanded = ExpandAlertText(text);
    // Groups follow each other directly: "[icon" 0 "[lines" 0 "[buttons" 0.
    std::vector<std::string> groups;
    size_t pos = 0;
    while (pos < expanded.size() && groups.size() < 3) {
        if (expanded[pos] != '[') break;
        size_t end = expanded.find('\0', pos);
        // A last group without its closing bracket runs to the end of the text.
        if (end == std::string::npos) end = expanded.size();
        groups.push_back(expanded.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    ParsedAlert a;
    a.default_button = default_button;
    // A text with fewer than three groups is replaced by the parameter error alert, with button 1
    // as default instead of the caller's. That constant must itself have three groups, or this
    // call would never end.
    if (groups.size() < 3) return ParseAlertText(kAlertParameterError, 1);
    const std::string& icon = groups[0];
    // An empty icon group and any character other than 0, 1 or 2 give the stop icon.
    char digit = icon.empty() ? '3' : icon[0];
    a.icon = digit == '0' ? AlertIcon::None : digit == '1' ? AlertIcon::Exclamation
           : digit == '2' ? AlertIcon::Question : AlertIcon::Stop;
    if (icon.size() > 1 && icon[1] == '\n') a.title = icon.substr(2);
    a.lines = split(groups[1], '\n');
    if (a.lines.size() > 20) a.lines.resize(20);
    // A "||" became two line feeds: the buttons after it go to the right edge.
    std::vector<std::string> raw = split(groups[2], '\n');
    for (const std::string& b : raw) {
        // Only the first empty piece after a button is the marker: "OK||Help" gives the buttons OK
        // and Help with right_aligned_from 1. Later empty pieces become blank buttons.
        if (b.empty() && a.right_aligned_from < 0 && !a.buttons.empty()) {
            a.right_aligned_from = int(a.buttons.size());
            continue;
        }
        a.buttons.push_back(b);
    }
    if (a.buttons.size() > 10) a.buttons.resize(10);
    // Drops a marker that no button follows, as in "OK|", or whose buttons were cut off by the
    // limit of ten.
    if (a.right_aligned_from >= int(a.buttons.size())) a.right_aligned_from = -1;
    find_special_buttons(a);
    return a;
}

// While one alert is showing, a nested one is answered at once with its default button.
int ShowAlert(int default_button, AlertString text) {
    AlertState& s = alerts();
    if (s.showing) return default_button;
    std::string t = resolve(text);
    if (t.empty() || t[0] != '[') t = kAlertParameterError;
    ParsedAlert alert = ParseAlertText(t, default_button);
    // Set only after resolving and parsing, because a text lookup in those steps may show its own
    // "not found" alert, which would otherwise be suppressed.
    s.showing = true;
    if (s.hooks.begin) s.hooks.begin();
    if (s.mirror.begin) {
        s.mirror.begin(int(alert.icon));
        for (const std::string& l : alert.lines)
            if (s.mirror.add_line) s.mirror.add_line(l);
        for (const std::string& b : alert.buttons)
            if (s.mirror.add_button) s.mirror.add_button(b);
        if (s.mirror.show) s.mirror.show();
    }
    // Cleared right before presenting, so an answer left from an earlier alert cannot answer this
    // one.
    s.surface_answer = 0;
    int answer = present(alert);
    if (s.mirror.end) s.mirror.end();
    if (s.hooks.end) s.hooks.end();
    s.showing = false;
    return answer;
}

// Each of '%', '$', '&', '@' and '~' takes the next argument, and none can be escaped: "%%"
// inserts two numbers. An argument of the wrong type is used up and reads as 0 or an empty string,
// as does a missing one.
std::string FormatAlertText(const std::string& format, std::initializer_list<AlertArg> args) {
    std::string out;
    auto arg = args.begin();
    auto next_int = [&]() -> int32_t {
        if (arg == args.end()) return 0;
        const AlertArg& a = *arg++;
        return std::holds_alternative<int32_t>(a) ? std::get<int32_t>(a) : 0;
    };
    auto next_str = [&]() -> const char* {
        if (arg == args.end()) return "";
        const AlertArg& a = *arg++;
        const char* s = std::holds_alternative<const char*>(a) ? std::get<const char*>(a) : nullptr;
        return s ? s : "";
    };
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        char n = i + 1 < format.size() ? format[i + 1] : '\0';
        switch (c) {
        case '%': {
            // "%5" with 42 gives "  42", four characters; a longer number is not cut.
            int width = 0;
            if (n >= '0' && n <= '9') {
                width = n - '0';
                ++i;
            }
            std::string num = std::to_string(next_int());
            // A width digit d pads to d - 1 characters.
            while (width > 1 && int(num.size()) < width - 1) num.insert(num.begin(), ' ');
            out += num;
            break;
        }
        case '$': {
            // The digit keeps that many of the lowest hex digits: "$4" with 0x12345 prints
            // "$2345". Without a digit all eight are shown.
            int digits = 8;
            if (n >= '0' && n <= '9') {
                digits = n - '0';
                ++i;
            }
            uint32_t v = uint32_t(next_int());
            out.push_back('$');
            // Nine digits are a leading zero and the eight of the 32-bit value.
            char buf[16];
            std::snprintf(buf, sizeof buf, "%09X", v);
            if (digits > 0) out += std::string(buf).substr(9 - size_t(digits));
            break;
        }
        case '&': out += next_str(); break;
        // Square brackets become round ones, so that a name cannot open or close a group of the
        // alert.
        case '@':
            for (const char* p = next_str(); *p; ++p) out.push_back(*p == '[' ? '(' : *p == ']' ? ')' : *p);
            break;
        // The argument holds its text with every bit inverted, so the byte 0xBE comes out as 'A'.
        case '~':
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(next_str()); *p; ++p)
                out.push_back(char(~*p));
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

int ShowAlertFormatted(int default_button, AlertString format, std::initializer_list<AlertArg> args) {
    // The text grows as it needs: long names are never cut off, nor do they overrun anything.
    const std::string text = FormatAlertText(resolve(format), args);
    // The local string has to outlive this call, since only a pointer to its characters is passed.
    return ShowAlert(default_button, text.c_str());
}

void SetAlertPresenter(AlertPresenter presenter) { alerts().presenter = std::move(presenter); }
void SetAlertTextResolver(AlertTextResolver resolver) { alerts().resolver = std::move(resolver); }
void SetAlertModalHooks(AlertModalHooks hooks) { alerts().hooks = std::move(hooks); }
bool AlertShowing() { return alerts().showing; }

// With RestoreAlertParams this lets a caller show an alert of its own without losing parameters
// already set for another.
AlertParamsSnapshot SaveAlertParams() {
    AlertParamsSnapshot snap;
    for (int i = 0; i < 4; ++i) snap.params[i] = alerts().params[i];
    return snap;
}

void RestoreAlertParams(const AlertParamsSnapshot& saved) {
    for (int i = 0; i < 4; ++i) alerts().params[i] = saved.params[i];
}

// Removes the '&' marks so that labels compare by their words, keeping "&&" as one '&': "&Save &&
// Close" gives "Save & Close".
std::string AlertButtonWord(const std::string& label) {
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '&') {
            out.push_back(label[i]);
        } else if (i + 1 < label.size() && label[i + 1] == '&') {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

int AlertEscapeButton(const ParsedAlert& alert) { return alert.cancel_button; }
int AlertAbortButton(const ParsedAlert& alert) { return alert.abort_button; }
int AlertHelpButton(const ParsedAlert& alert) { return alert.help_button; }

void SetAlertSurfaceMirror(AlertSurfaceMirror mirror) { alerts().mirror = std::move(mirror); }
int16_t& AlertSurfaceAnswer() { return alerts().surface_answer; }

// Answers 0 while there is nothing to act on, which includes a button number past the last button.
// The stored answer is not cleared here; ShowAlert does that for the next alert.
int AlertPollSurface(const ParsedAlert& alert) {
    AlertState& s = alerts();
    if (s.surface_answer == 0 && s.mirror.poll) s.mirror.poll();
    const int answer = s.surface_answer;
    if (answer == 0) return 0;
    if (answer > 0) return answer <= int(alert.buttons.size()) ? answer : 0;
    if (answer == -1) return alert.default_button;
    return alert.cancel_button ? alert.cancel_button : alert.abort_button;
}

void AlertTestAnswers(std::vector<int> answers) {
    AlertState& s = alerts();
    s.testing = true;
    s.test_answers.assign(answers.begin(), answers.end());
}

const std::vector<ParsedAlert>& AlertTestLog() { return alerts().test_log; }

// Leaves test mode on, and keeps the parameters, hooks and presenter. The special labels are
// looked up again at the next alert, so a changed language takes effect.
void AlertTestReset() {
    AlertState& s = alerts();
    s.testing = true;
    s.test_answers.clear();
    s.test_log.clear();
    s.labels_resolved = false;
    s.surface_answer = 0;
}

void AlertTestEnd() {
    // The reset switches test mode on, so the flag has to be cleared after it.
    AlertTestReset();
    alerts().testing = false;
}

} // namespace mizar::app
