// A score window over a two-staff song of 500 bars: one update cycle with its paint after a burst
// of 100 messages (layout, redraw and value messages mixed), against the 30 ms update cycle.
#include <cstdint>
#include <vector>

#include "editor_shell.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "score/draw/display_drawing.h"
#include "score/draw/score_view.h"
#include "score/draw/score_window_commands.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/staff_table.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/messages.h"

namespace {

using namespace mizar;

// StartBenchShell receives this as its callback. The resets come before the two installs, so the
// score window is set up on cleared state.
void install() {
    environment::InstallEnvironmentSongServices();
    score::ResetScoreStyleState();
    score::ResetScoreWindows();
    score::ResetScoreViews();
    score::ResetScoreGlyphState();
    score::ResetScoreDrawing();
    score::InitScoreFontTables(score::ScoreFontBlockTable());
    view::InstallCommandCatalogue();
    score::InstallScoreWindow();
}

// Writes a MIDI variable-length number. The loop collects 7-bit groups from the low end, and the
// second loop emits them in reverse with the top bit set on all but the last byte. 480 gives 0x60
// then 3, written as 0x83 0x60; 0 still gives one byte. The four-byte buffer limits v to 28 bits.
void put_var(std::vector<uint8_t>& b, uint32_t v) {
    uint8_t tmp[4];
    int n = 0;
    do {
        tmp[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--)
        b.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
}

// Two tracks of 500 bars, quarter notes on channel 1 and eighths on channel 2, at 480 per quarter.
std::vector<uint8_t> song_file() {
    // Format 1, two tracks, and a division of 0x01E0, which is 480 ticks per quarter.
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0};
    for (int track = 0; track < 2; ++track) {
        std::vector<uint8_t> t;
        // A bar is 1920 ticks, so the notes last 480 ticks on the first track and 240 on the
        // second.
        const int steps = track == 0 ? 4 : 8, length = 1920 / steps;
        for (int i = 0; i < 500 * steps; ++i) {
            // The first track climbs through 48 to 59. In the second, steps of 5 modulo 24 reach
            // all pitches from 60 to 83 before repeating.
            const uint8_t note = uint8_t(track == 0 ? 48 + i % 12 : 60 + (i * 5) % 24);
            put_var(t, 0);
            t.insert(t.end(), {uint8_t(0x90 | track), note, 90});
            put_var(t, uint32_t(length));
            t.insert(t.end(), {uint8_t(0x80 | track), note, 0});
        }
        t.insert(t.end(), {0, 0xFF, 0x2F, 0});
        // The chunk length is big-endian and counts the end-of-track event, so the header can only
        // be written once t is complete.
        f.insert(f.end(), {'M', 'T', 'r', 'k', uint8_t(t.size() >> 24), uint8_t(t.size() >> 16),
                           uint8_t(t.size() >> 8), uint8_t(t.size())});
        f.insert(f.end(), t.begin(), t.end());
    }
    return f;
}

// The bound of 50 keeps windows that go on posting messages from holding the loop forever.
void pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

void BM_UpdateCycleAfter100Messages(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; the
    // static starts the shell only once.
    static app::DocumentRecord* d = benchsupport::StartBenchShell("bench_score_window_messages", install);
    benchmark::DoNotOptimize(d);
    score::CreateDefaultScoreStyles();
    score::StoreScoreSettings();
    std::vector<uint8_t> file = song_file();
    if (midifunctions::SmfReadFile(file.data(), file.size()) < 0) {
        state.SkipWithError("the song did not import");
        return;
    }
    app::WindowRecord* r = view::OpenWindowOfType(0x7048, 4);
    if (!r) {
        state.SkipWithError("no score window");
        return;
    }
    gui::MoveWindow(r->window, 0, 0, 1200, 700, true);
    // These untimed rounds let the opening work of the window settle before the measurement.
    for (int i = 0; i < 4; ++i) {
        view::RunUpdateCycle();
        pump();
    }
    uint8_t* c = view::EditorWindowOfRecord(r)->content();
    // Taken in turn, the five codes give 20 messages of each kind per burst.
    const uint16_t codes[] = {526, 538, 546, 1027, 72};
    score::ScoreView* v = score::ScoreViewOf(c);
    // The count so far is subtracted at the end, so the counter covers the timed loop alone.
    const int relayouts = v ? v->relayouts : 0;
    const uint64_t start = platform::MicrosecondsNow();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const uint16_t code = codes[i % 5];
            if (code == 546)
                view::PostMsgToWindowValue(code, c, 0, score::scorerequest::kRedrawContent);
            else
                view::PostMsg(code);
        }
        view::RunUpdateCycle();
        benchsupport::RepaintWindow(r);
    }
    benchsupport::ReportAgainstCycle(state, start, "us_per_cycle");
    // The burst costs one layout a cycle, not one a message.
    if (v)
        state.counters["layouts_per_cycle"] = double(v->relayouts - relayouts) / double(state.iterations());
}
BENCHMARK(BM_UpdateCycleAfter100Messages)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
