#include "app/platform/alert.h"

#include <cstdio>
#include <deque>

namespace mizar::app {
namespace {

struct AlertState {
    AlertString params[4];
    bool showing = false;
    AlertPresenter presenter;
    AlertTextResolver resolver;
    AlertModalHooks hooks;
    bool testing = false;
    std::deque<int> test_answers;
    std::vector<ParsedAlert> test_log;
};

AlertState& alerts() {
    static AlertState s;
    return s;
}

std::string resolve(const AlertString& s) {
    if (s.literal) return s.literal;
    if (s.text_id && alerts().resolver) return alerts().resolver(s.text_id);
    return {};
}

// True when only blanks and tabs stand between position i and a '[' or the end.
bool closes_group(const std::string& t, size_t i) {
    for (size_t j = i; j < t.size(); ++j) {
        if (t[j] == ' ' || t[j] == '\t') continue;
        return t[j] == '[';
    }
    return true;
}

void append_translated(std::string& out, const std::string& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '|') out.push_back('\n');
        else if (c == ']' && closes_group(t, i + 1)) out.push_back('\0');
        else out.push_back(c);
    }
}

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

ParsedAlert ParseAlertText(const std::string& text, int default_button) {
    std::string expanded = ExpandAlertText(text);
    // Groups follow each other directly: "[icon" 0 "[lines" 0 "[buttons" 0.
    std::vector<std::string> groups;
    size_t pos = 0;
    while (pos < expanded.size() && groups.size() < 3) {
        if (expanded[pos] != '[') break;
        size_t end = expanded.find('\0', pos);
        if (end == std::string::npos) end = expanded.size();
        groups.push_back(expanded.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    ParsedAlert a;
    a.default_button = default_button;
    if (groups.size() < 3) return ParseAlertText(kAlertParameterError, 1);
    const std::string& icon = groups[0];
    char digit = icon.empty() ? '3' : icon[0];
    a.icon = digit == '0' ? AlertIcon::None : digit == '1' ? AlertIcon::Exclamation
           : digit == '2' ? AlertIcon::Question : AlertIcon::Stop;
    if (icon.size() > 1 && icon[1] == '\n') a.title = icon.substr(2);
    a.lines = split(groups[1], '\n');
    if (a.lines.size() > 20) a.lines.resize(20);
    // A "||" became two line feeds: the buttons after it go to the right edge.
    std::vector<std::string> raw = split(groups[2], '\n');
    for (const std::string& b : raw) {
        if (b.empty() && a.right_aligned_from < 0 && !a.buttons.empty()) {
            a.right_aligned_from = int(a.buttons.size());
            continue;
        }
        a.buttons.push_back(b);
    }
    if (a.buttons.size() > 10) a.buttons.resize(10);
    return a;
}

int ShowAlert(int default_button, AlertString text) {
    AlertState& s = alerts();
    if (s.showing) return default_button;
    std::string t = resolve(text);
    if (t.empty() || t[0] != '[') t = kAlertParameterError;
    ParsedAlert alert = ParseAlertText(t, default_button);
    s.showing = true;
    if (s.hooks.begin) s.hooks.begin();
    int answer = present(alert);
    if (s.hooks.end) s.hooks.end();
    s.showing = false;
    return answer;
}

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
            int digits = 8;
            if (n >= '0' && n <= '9') {
                digits = n - '0';
                ++i;
            }
            uint32_t v = uint32_t(next_int());
            out.push_back('$');
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08X", v);
            if (digits > 0) out += std::string(buf).substr(8 - size_t(digits));
            break;
        }
        case '&': out += next_str(); break;
        case '@':
            for (const char* p = next_str(); *p; ++p) out.push_back(*p == '[' ? '(' : *p == ']' ? ')' : *p);
            break;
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
    std::string text = FormatAlertText(resolve(format), args);
    if (text.size() >= 1000) text.resize(999); // the box reads at most 1000 bytes
    return ShowAlert(default_button, text.c_str());
}

void SetAlertPresenter(AlertPresenter presenter) { alerts().presenter = std::move(presenter); }
void SetAlertTextResolver(AlertTextResolver resolver) { alerts().resolver = std::move(resolver); }
void SetAlertModalHooks(AlertModalHooks hooks) { alerts().hooks = std::move(hooks); }
bool AlertShowing() { return alerts().showing; }

void AlertTestAnswers(std::vector<int> answers) {
    AlertState& s = alerts();
    s.testing = true;
    s.test_answers.assign(answers.begin(), answers.end());
}

const std::vector<ParsedAlert>& AlertTestLog() { return alerts().test_log; }

void AlertTestReset() {
    AlertState& s = alerts();
    s.testing = true;
    s.test_answers.clear();
    s.test_log.clear();
}

} // namespace mizar::app
