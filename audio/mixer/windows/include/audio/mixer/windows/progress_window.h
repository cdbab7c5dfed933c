#pragma once
// The small windows of long audio work: the modal progress window (a title, a line and a bar,
// 300 x 100, centred) and the background jobs' status window (240 x 48: the job, its file and a
// bar with the remaining time). GUI thread only.
#include <cstdint>
#include <string>

#include "platform/gui/paint.h"

namespace mizar::audio::windows {

constexpr int32_t kProgressWidth = 300, kProgressHeight = 100, kProgressBarWidth = 280;
constexpr int32_t kProgressBarX = 10, kProgressBarY = 72, kProgressBarHeight = 10;
constexpr int32_t kStatusWidth = 240, kStatusHeight = 48, kStatusBarX = 10, kStatusBarY = 19;

// What the progress window shows.
struct AudioProgressRecord {
    int32_t current = 0;
    int32_t total = 0;
    std::string line;
    std::string title;
    bool quote = false; // the title is shown between double quotes
};

// Filled pixels of the 280-pixel bar: a total of 0 is a full bar; clamped to 0 .. 280.
int32_t AudioProgressFill(int32_t current, int32_t total);
void AudioProgressPaint(gui::HDC dc, const AudioProgressRecord& record);

void AudioProgressWindowOpen();
// Redraws the window when it is open; a null title or line keeps the one shown.
void AudioProgressWindowUpdate(int32_t current, int32_t total, const char* title, const char* line,
                               bool quote);
void AudioProgressWindowClose(int32_t code);
bool AudioProgressWindowIsOpen();
bool AudioProgressWindowToPng(const std::string& path);
// The progress scopes of the file layer show this window.
void AudioProgressWindowInstall();

// The status window of the background jobs: opened once (at the place it was left), redrawn as
// the head job moves; a double click asks about the jobs.
void BackgroundStatusWindowOpen();
void BackgroundStatusWindowRefresh();
void BackgroundStatusWindowClose();
bool BackgroundStatusWindowIsOpen();
bool BackgroundStatusWindowToPng(const std::string& path);
void BackgroundStatusPaint(gui::HDC dc, uint32_t now);
// The jobs open and refresh this window.
void BackgroundStatusWindowInstall();

} // namespace mizar::audio::windows
