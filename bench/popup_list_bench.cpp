// A popup list of 2,000 values, from the call that opens it to its first paint (laid out in
// columns on the offscreen screen), then closed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/gui/application.h"
#include "viewengine/popup_list.h"

namespace {

void BM_PopupList2000ToFirstPaint(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char arg0[] = "bench_popup_list";
    static char* argv[] = {arg0, nullptr};
    if (!mizar::gui::GuiStartup(1, argv)) {
        state.SkipWithError("no screen");
        return;
    }
    mizar::view::PopupListRequest r;
    r.count = 2000;
    r.current = 1000;
    r.item_width = 60;
    r.text = [](int32_t i) { return std::to_string(i - 1000); };
    r.at = {300, 300};
    for (auto _ : state) {
        mizar::view::RunListWindow(r);
        mizar::gui::UpdateWindow(mizar::view::PopupListBox());
        mizar::gui::ProcessPendingEvents();
        mizar::view::ClosePopupList();
    }
}

BENCHMARK(BM_PopupList2000ToFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace
