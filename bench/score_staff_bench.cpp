// The staff model: 10,000 slurs and thick lines drawn by the score's line routines beside QPainter
// stroking and filling the same paths (Qt's raster engine), alternating in one run; and the score
// parameter edit over 10,000 selected notes (a stem unit made and removed on each, and a relative
// pitch change through the song's value edit) against the 30 ms update cycle; and the staff table
// of a folder of 500 sequences on 64 instruments, built afresh as the update cycle would.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/layout/attributes.h"
#include "score/layout/score_fonts.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/score_handles.h"
#include "score/window/score_lines.h"
#include "score/window/staff_table.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_content.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Times shape drawing, note edits and staff table builds, keeping the setup outside the measured
// loops. The drawing benchmark reads its own clock, because one iteration holds both contestants
// and only its counters tell them apart. The two edit benchmarks take their song from notes_song
// and alternate an edit with its opposite, so the song does not drift as iterations add up. Song,
// score and drawing state is global, so a benchmark sets up what it needs before its loop and
// releases it afterwards.
constexpr int kShapes = 10000, kSide = 800;

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values: four samples yield the third smallest. No samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_SlursAndLinesVersusQt(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_score_staff";
    static char* argv[] = {name, nullptr};
    // The final 0 leaves a platform already set in the environment in force; offscreen is only the
    // default.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::GuiStartup(argc, argv);
    ResetScoreGlyphState();
    SetScoreZoomFactor(150); // slurs as filled outlines, lines of 1 unit as 2-pixel boxes
    WorkingScoreSettings()[ss::kSlurThickness] = 3;
    gui::DrawSurface surface(kSide, kSide);
    view::SurfaceDevice device(surface);
    app::ResetGdi();
    app::SetGdiDevice(&device);
    QImage target(kSide, kSide, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::black);
    const QPen pen(Qt::black, 2.0);
    auto at = [](int i) {
        return std::pair<int32_t, int32_t>{20 + (i * 37) % (kSide - 200), 40 + (i * 53) % (kSide - 100)};
    };
    using Clock = std::chrono::steady_clock;
    std::vector<double> mine, peer, ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kShapes; ++i) {
            const auto [x, y] = at(i);
            // Odd shapes are slurs and even ones lines, 5,000 of each; the Qt loop splits them the
            // same way at the same places.
            if (i & 1) {
                const app::GdiPoint p[4] = {{x, y + 20}, {x + 40, y}, {x + 100, y}, {x + 140, y + 20}};
                DrawSlurCurve(p);
            } else {
                DrawThickLine(x, y, 120, 30, 2);
            }
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kShapes; ++i) {
            const auto [x, y] = at(i);
            if (i & 1) {
                // The slur's outline: the outer curve there and a flatter inner one back.
                QPainterPath path(QPointF(x, y + 20));
                path.cubicTo(x + 40, y, x + 100, y, x + 140, y + 20);
                path.cubicTo(x + 100, y + 4, x + 40, y + 4, x, y + 20);
                // The outline is filled by the brush alone, since a pen would thicken it. The line
                // branch needs the pen back, so the switch happens on every shape and counts in
                // Qt's time.
                painter.setPen(Qt::NoPen);
                painter.drawPath(path);
            } else {
                painter.setPen(pen);
                painter.drawLine(x, y, x + 120, y + 30);
            }
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(target.bits());
        mine.push_back(std::chrono::duration<double>(t1 - t0).count());
        peer.push_back(std::chrono::duration<double>(t2 - t1).count());
        // Each ratio pairs two halves of one iteration, so a change in machine speed between
        // iterations largely cancels out. Above 1 means Qt took longer. The median of these need
        // not equal qt_us divided by ours_us.
        ratios.push_back(peer.back() / mine.back());
    }
    // The global device pointer refers to a local, so it is cleared before device and surface are
    // destroyed.
    app::SetGdiDevice(nullptr);
    state.counters["ours_us"] = median(mine) * 1e6;
    state.counters["qt_us"] = median(peer) * 1e6;
    state.counters["ratio_vs_qt"] = median(ratios);
}
BENCHMARK(BM_SlursAndLinesVersusQt)->Unit(benchmark::kMillisecond);

// A sequence of 10,000 selected eighth notes.
int32_t notes_song() {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::CreateNewSong(8 * 1024 * 1024);
    const int32_t n = song::AllocSequenceNumber();
    // Two six-byte units per note and one more for the end of the list, 120,006 bytes in all. The
    // vector starts zeroed, so bytes not written below are 0.
    std::vector<uint8_t> units(12 * 10000 + 6);
    for (int i = 0; i < 10000; ++i) {
        uint8_t* u = units.data() + 12 * i;
        platform::put_le32(u, (0x960000u + uint32_t(i) * 0x1E000u) | 0x90); // eighths apart
        // The pitch runs from 40 to 79 and never reaches bit 7, which is set in every note: note
        // 41 gets 0x80 | 41 = 0xA9.
        u[4] = 100, u[5] = uint8_t(0x80 | (40 + i % 40));
        // The length is stored negated: -0x1E000 is 0xFFFE2000, and the low byte makes it
        // 0xFFFE2080. Its top bit is set, while the first unit of every note here has that bit
        // clear.
        platform::put_le32(u + 6, uint32_t(-0x1E000) | 0x80);
    }
    platform::put_le32(units.data() + 12 * 10000, 0x7FFFFFF1u);
    song::ReplaceEventUnits(song::kTableSequences, n, units);
    InstallScoreParameterEdit();
    return n;
}

void BM_StemUnitOn10000Notes(benchmark::State& state) {
    const int32_t n = notes_song();
    song::SongModel().edit.absolute = true;
    int value = 1;
    for (auto _ : state) {
        // The list is walked afresh: every insertion moves the events behind it.
        for (song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, n));
             !song::EventListEndsAt(e); e = song::NextEvent(e))
            ApplyScoreParameter(e, value, sp::kStem);
        // One iteration is therefore either a pass of insertions or a pass of removals, and the
        // reported time is an average over both kinds.
        value ^= 1; // made, then removed
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    song::ResetSongModel();
}
BENCHMARK(BM_StemUnitOn10000Notes)->Unit(benchmark::kMillisecond);

void BM_RelativePitchOn10000SelectedNotes(benchmark::State& state) {
    const int32_t n = notes_song();
    song::SongModel().edit.absolute = false;
    song::SongModel().edit.clip = true;
    // Steps of +1 and -1 alternate, so pitches move from 40..79 to 41..80 and back. They never
    // creep towards a limit where clipping would turn the edit into no change.
    int step = 1;
    for (auto _ : state) {
        song::ChangeEventValues(song::kTableSequences, n, step, sp::kPitch);
        step = -step;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    song::ResetSongModel();
}
BENCHMARK(BM_RelativePitchOn10000SelectedNotes)->Unit(benchmark::kMillisecond);

void BM_StaffTableOf500SequencesOn64Instruments(benchmark::State& state) {
    constexpr int kInstruments = 64, kSequences = 500;
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::SongArena* s = song::CreateNewSong(8 * 1024 * 1024);
    ResetScoreSettingsState();
    ResetScoreStyleState();
    ResetScoreWindows();
    CreateDefaultScoreStyles();
    StoreScoreSettings();
    SetScoreMemoryBudget(256 << 20);
    const int32_t root = kRootFolderNumber;
    // Only the missing tracks are added, so a root folder that already has enough is left alone.
    if (song::GetFolderTrackCount(root) < kInstruments)
        song::AppendFolderTracks(root, kInstruments - song::GetFolderTrackCount(root), -1);
    environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
    for (int t = 1; t <= kInstruments; ++t) {
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        // An object is referred to by the byte offset of its slot from the start of the
        // environment table, not by a running count; the track record holds it in 16 bits.
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        platform::put_le16(s->ptr(song::FolderTrackRecordOf(root, t) + song::trk::kObject), uint16_t(n));
    }
    const int32_t start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    // Sequences fill the tracks in rounds, each round four bars after the last and each sequence
    // four bars long, so those on one track follow without overlapping. For k = 130 the start is 2
    // * 4 = 8 bars in, on track 3. The eighth round reaches only 52 tracks.
    for (int k = 0; k < kSequences; ++k) {
        const song::Addr e = song::CreateLaunch(root, start + (k / kInstruments) * 4 * kFourFourBar, -1,
                                                1 + k % kInstruments, false);
        const int32_t n = song::ReadI16(s, e + 12);
        song::SetSequenceLength(n, 4 * kFourFourBar, 0);
        s->ptr(song::SequenceByNumber(n))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
    }
    std::vector<uint8_t> content(view::kContentSize, 0);
    // Type and subject go into the content block before the window data is created from it.
    view::SetContentU16(content.data(), view::content::kType, kScoreWindowTypeWord);
    view::SetContentU16(content.data(), view::content::kSubject, uint16_t(root));
    CreateScoreWindowData(content.data());
    BuildScoreStaffTable(content.data()); // the styles are applied once, on the first build
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildScoreStaffTable(content.data()));
    const ScoreWindowData* w = ScoreWindowDataOf(content.data());
    state.counters["staves"] = w ? w->staff_count : 0;
    // A fixed figure printed beside the measured time for comparison; nothing here measures it.
    state.counters["cycle_ms"] = 30;
    // The window data was made for content, so it is dropped while that buffer still exists.
    ResetScoreWindows();
    song::ResetSongModel();
}
BENCHMARK(BM_StaffTableOf500SequencesOn64Instruments)->Unit(benchmark::kMillisecond);

} // namespace
