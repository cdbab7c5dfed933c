// The program: start-up, the main loop and shutdown of Mizar Obsidian.
//
// For tests that run the program from outside, three environment variables:
//   MIZAR_ALERT_ANSWERS  buttons that answer the alerts in order ("1,2"); each alert is written to
//                        standard error as "alert: <lines> [<buttons>]"
//   MIZAR_SCREENSHOT_DIR writes "splash.png" once start-up shows its last line and "frame.png"
//                        when the main loop starts
//   MIZAR_QUIT_AFTER_MS  asks the frame to close after that many milliseconds of the main loop
//   MIZAR_PRINT_ANSWERS  answers the page set-up and print dialogs in order, ";" between them:
//                        "Portrait", "Landscape", "Cancel", or a PDF file's name to print to
//                        (with "@n": Cancel is pressed in the abort dialog before page n)
#include "app/main_loop.h"
#include "app/platform/alert.h"
#include "app/splash.h"
#include "app/startup.h"
#include "platform/core/clock.h"
#include "platform/gui/print.h"
#include "platform/gui/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace mizar;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

void quit_timer(gui::HWND window, uint32_t, uintptr_t id, uint32_t) {
    gui::KillTimer(window, id);
    gui::PostMessage(app::Shell().frameWindow, gui::WM_CLOSE, 0, 0);
}

void loop_started() {
    std::string dir = env("MIZAR_SCREENSHOT_DIR");
    if (!dir.empty()) {
        gui::ProcessPendingEvents();
        gui::GrabWindowToPng(app::Shell().frameWindow, dir + "/frame.png");
    }
    long ms = std::atol(env("MIZAR_QUIT_AFTER_MS").c_str());
    if (ms > 0) gui::SetTimer(app::Shell().frameWindow, 77, uint32_t(ms), quit_timer);
}

void splash_line(const char* text) {
    // The last line of start-up is the moment of the picture.
    if (text && std::string(text) == "Control Surface init finished") {
        std::string dir = env("MIZAR_SCREENSHOT_DIR");
        if (!dir.empty()) gui::GrabWindowToPng(app::SplashWindow(), dir + "/splash.png");
    }
}

std::vector<int> parse_answers(const std::string& text) {
    std::vector<int> answers;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        answers.push_back(std::atoi(part.c_str()));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return answers;
}

void write_alert_log() {
    for (const app::ParsedAlert& a : app::AlertTestLog()) {
        std::string lines, buttons;
        for (const auto& l : a.lines)
            lines += (lines.empty() ? "" : "|") + l;
        for (const auto& b : a.buttons)
            buttons += (buttons.empty() ? "" : "|") + b;
        std::fprintf(stderr, "alert: %s [%s]\n", lines.c_str(), buttons.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    bool answering = std::getenv("MIZAR_ALERT_ANSWERS") != nullptr;
    if (answering) app::AlertTestAnswers(parse_answers(env("MIZAR_ALERT_ANSWERS")));
    if (std::getenv("MIZAR_PRINT_ANSWERS")) {
        std::vector<std::string> prints;
        const std::string all = env("MIZAR_PRINT_ANSWERS");
        for (size_t at = 0; at <= all.size();) {
            const size_t end = std::min(all.find(';', at), all.size());
            prints.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        gui::PrintTestAnswers(prints);
    }
    if (!env("MIZAR_SCREENSHOT_DIR").empty() || !env("MIZAR_QUIT_AFTER_MS").empty()) {
        app::SetMainLoopObserver(loop_started);
        if (!env("MIZAR_SCREENSHOT_DIR").empty()) app::SetSplashStatusObserver(splash_line);
    }
    int code = app::ProgramEntry(argc, argv);
    if (answering) write_alert_log();
    return code;
}
