/*
 * Samples the audio and disk loads, smooths them and draws them as two columns with peak marks.
 * All functions share one state: PerformanceMetersDue() decides when to redraw and sets the time
 * that DrawPerformanceMeters() then feeds to the meters, so it should be asked first. A command
 * opens the window.
 */
#include "midiwindows/performance_meters.h"

#include <algorithm>
#include <climits>
#include <string>

#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "audio/engine/section_timers.h"
#include "midiwindows/transport_window.h"
#include "platform/core/clock.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/forms.h"
#include "viewengine/spec.h"

namespace mizar::midiwin {

namespace {

constexpr int kCommandSystemPerformance = 685;
constexpr int kCpuWindow = 0;
constexpr uint32_t kOpenFlags = 21; // open, bring forward or close
constexpr int kFromMenu = 1;

int32_t read_audio_load() {
    return audio::EngineMeterTable()[0].read();
}
int32_t read_disk_load() {
    return audio::EngineMeterTable()[1].read();
}

PerformanceMeterState fresh_state() {
    PerformanceMeterState s;
    s.meters[0].sample = read_audio_load;
    s.meters[1].sample = read_disk_load;
    // The first update samples at once, whatever the redraw time.
    for (PerformanceMeter& m : s.meters)
        m.next_sample = m.peak_deadline = INT64_MIN;
    return s;
}

// Only the low byte of the parameter is passed on.
int command_system_performance(int parameter) {
    return OpenSystemPerformance(parameter & 0xFF);
}

} // namespace

void PerformanceMeterUpdate(PerformanceMeter& m, int64_t now) {
    if (now > m.next_sample) {
        // One is added because the fall below takes at least one off in the same update: a load of
        // 40 becomes 41 and shows as 40. No sampler counts as 0.
        const int32_t s = std::clamp(m.sample ? m.sample() : 0, 0, 100) + 1;
        if (s <= m.value) {
            // Larger drops fall faster: from 100 to 51 the step is 49 / 25 + 1 = 2 per update.
            m.fall_step = (m.value - s) / 25 + 1;
        } else {
            m.value = s;
            m.fall_step = 1;
        }
        m.next_sample = now + kMeterSampleMs;
    }
    m.value = std::max(m.value - m.fall_step, 0);
    // A value at or above the peak renews the hold; after the deadline the mark drops to the
    // present value.
    if (m.value >= m.peak || now > m.peak_deadline) {
        m.peak = m.value;
        m.peak_deadline = now + kMeterPeakHoldMs;
    }
}

PerformanceMeterState& PerformanceMeters() {
    static PerformanceMeterState s = fresh_state();
    return s;
}

// Assigns over the same object, so references to the state stay valid.
void ResetPerformanceMeters() {
    PerformanceMeters() = fresh_state();
}

int64_t PerformanceMeterClock() {
    const PerformanceMeterState& s = PerformanceMeters();
    return s.clock ? s.clock() : int64_t(platform::TickCount());
}

bool PerformanceMetersDue() {
    PerformanceMeterState& s = PerformanceMeters();
    const int64_t now = PerformanceMeterClock();
    if (now < s.next_redraw) return false;
    // Counted from now, not from the missed time, so a late call causes no burst of redraws.
    s.next_redraw = now + kMeterRedrawMs;
    ++s.redraws;
    return true;
}

void DrawPerformanceMeters(int32_t x, int32_t y, int32_t width, int32_t height) {
    PerformanceMeterState& s = PerformanceMeters();
    // The meters move on even in a pass that does not draw.
    for (PerformanceMeter& m : s.meters)
        PerformanceMeterUpdate(m, s.next_redraw);
    if (!view::Port().drawing) return;
    // Two level columns side by side, each with its peak mark and caption, full scale 100.
    const int32_t previous = app::SetFontSize(9);
    view::FormBeginPlain(x, y, width, height, 0);
    // Centres the columns; when the area is too narrow they start at its left edge.
    view::Form().column_x =
        x + std::max<int32_t>(0, (width - kPerformanceMeterCount * view::kMeterColumnWidth) / 2);
    for (int i = 0; i < kPerformanceMeterCount; ++i) {
        const PerformanceMeter& m = s.meters[i];
        view::FormAddMeterColumn(s.labels[i], 100, m.value, m.peak, 0, i ? 1 : 0, 0);
    }
    const std::string text =
        std::to_string(s.meters[0].value) + "% " + std::to_string(s.meters[1].value) + "%";
    app::DrawStringTransparent(x + 4, y + height - 14, text);
    app::SetFontSize(previous);
}

// Returns the pointer by reference so that callers can assign it.
void (*&AudioSyncStatusDisplayHook())() {
    static void (*hook)() = nullptr;
    return hook;
}

int OpenSystemPerformance(int argument) {
    // Only Ctrl alone counts. The window stays shut then, even without a hook.
    if (argument == kFromMenu && app::MainLoop().modifierState == app::kModCtrl) {
        if (AudioSyncStatusDisplayHook()) AudioSyncStatusDisplayHook()();
        return 1;
    }
    OpenSmallDisplayWindow(kCpuWindow, kOpenFlags, 40, 40);
    return 1;
}

void InstallSystemPerformanceCommand() {
    view::SetCommandHandler(kCommandSystemPerformance, command_system_performance, 0);
}

} // namespace mizar::midiwin
