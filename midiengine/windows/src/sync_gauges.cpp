/*
 * Draws three horizontal gauges for the audio page of the sync window and keeps their numbers
 * current. SyncGaugesUpdate copies the measured time-code rate and the values of the audio
 * driver's rate follower into one shared gauge table, and the drawing code turns each value into a
 * marker position. DrawSyncStatus updates that table, lays the gauges out and walks them as
 * painted objects, which lead back to paint_gauge. RefreshSyncStatus runs between drawings and
 * tells its caller whether a new one is needed.
 */
#include "midiwindows/sync_gauges.h"

#include <algorithm>

#include "app/platform/gdi.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/sample_rate_follower.h"
#include "editors/midi_clipboard.h"
#include "midiengine/engine_clock.h"
#include "song/model_state.h"
#include "viewengine/draw/port.h"
#include "viewengine/messages.h"
#include "viewengine/spec.h"
#include "viewengine/spec_window.h"
#include "viewengine/value_formats.h"

namespace mizar::midiwin {

namespace {

// The marker's width comes off the span to give the room for its left edge: on a span of 203
// pixels the edge runs from 0 to 200, so the marker stays whole at both ends.
constexpr int32_t kTickLength = 4, kMarkerWidth = 3;
// The marker's colour: the dark red of the text palette's entry 11.
constexpr app::ColorRecord kMarkerColour{0xB000, 0x1000, 0x1000};
constexpr int32_t kGaugeTextSize = 100;
constexpr uint16_t kFormatLeftEnd = 227, kFormatRightEnd = 226;
constexpr int32_t kLabelGap = 12, kBetweenRates = 8, kAfterGauges = 20;

struct GaugeState {
    SyncGauge gauges[kSyncGaugeCount] = {
        {"MTC [Hz]", -10, 0, 234, 0, 0, 20},
        {"Sample Rate", -10, 1, 12, 0, 0, 20},
        {"Deviation [ms]", -10, 0, 12, 0, 0, 1760},
    };
    // Where each gauge stood when it was drawn last, so the message phase can redraw its marker.
    int32_t x[kSyncGaugeCount] = {}, y[kSyncGaugeCount] = {}, width[kSyncGaugeCount] = {};
    bool placed = false;
    uint32_t marker_draws = 0;
    view::SpecEntry objects[kSyncGaugeCount];
};

void paint_gauge(view::SpecEntry*, int32_t x, int32_t y, uint8_t* data);

GaugeState& gauge_state() {
    static GaugeState s = [] {
        GaugeState g;
        // The entries share one paint routine, which tells the gauges apart by the entry's place
        // in this array.
        for (view::SpecEntry& e : g.objects) {
            e.kind = view::kSpecPainted;
            e.op2 = view::SpecOperand::Of(static_cast<view::SpecRoutine>(paint_gauge));
        }
        return g;
    }();
    return s;
}

int32_t char_width() {
    // A width of zero would turn a negative label reserve into zero, and the label would lose its
    // room.
    return std::max<int32_t>(app::Gdi().char_width, 1);
}

void paint_gauge(view::SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    GaugeState& s = gauge_state();
    // The entry's distance from the start of the array is the gauge's index, so this routine may
    // be hung on entries of s.objects alone.
    const int i = int(e - s.objects);
    if (i < 0 || i >= kSyncGaugeCount || !view::Port().drawing) return;
    const SyncGauge& g = s.gauges[i];
    const int32_t w = view::Port().cell_width;
    const int32_t previous = app::SetFontSize(kGaugeTextSize);
    // The label stands in the reserve left of the gauge, on the line of the bar.
    app::DrawStringTransparent(x, y + kSyncGaugeHeight / 2 - 7, g.label);
    SyncGaugeScale(g, x, y, w);
    SyncGaugeMarker(g, x, y, w);
    app::SetFontSize(previous);
}

// The measured frame rate of received time code, frames per second x 10,000 (160 units a
// frame at the nominal rate).
int32_t measured_mtc_rate(int32_t nominal) {
    // At a nominal 250000 an interval of 200 gives 250000 * 160 / 200 = 200000, or 20 frames per
    // second. While the interval is zero the nominal rate is returned, which puts the marker in
    // the middle.
    const int32_t interval = midi::Clock().timecode_interval.load();
    return interval > 0 ? int32_t(int64_t(nominal) * 160 / interval) : nominal;
}

int song_frame_type() {
    song::SongArena* s = song::CurrentSong();
    if (!s || s->block_size() <= midi::songhdr::kFrameRate) return 0;
    // A type outside the table counts as the last one.
    return std::clamp<int>(s->data()[midi::songhdr::kFrameRate], 0, 5);
}

} // namespace

SyncGauge* SyncGauges() {
    return gauge_state().gauges;
}

// The driver slot keeps ownership of the follower. The functions here fetch the pointer anew on
// each call, because the follower can come and go between two drawings.
audio::SampleRateFollower* SyncPageFollower() {
    const audio::AudioDriverState& d = audio::AudioDrivers();
    if (audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(d.first_family);
        slot && slot->rate_follower)
        return slot->rate_follower.get();
    return nullptr;
}

void SyncGaugesUpdate(const audio::SampleRateFollower& f) {
    SyncGauge* g = SyncGauges();
    const int32_t nominal = editors::SmpteFrameRates[song_frame_type()];
    g[0].reference = nominal;
    g[0].value = measured_mtc_rate(nominal);
    g[1].reference = f.nominal;
    g[1].value = f.current;
    g[2].reference = 0;
    // The sign is turned round, so a positive smoothed value moves the marker to the left of the
    // middle.
    g[2].value = -f.smoothed;
}

int32_t SyncGaugeSpan(const SyncGauge& g, int32_t object_width, int32_t* left_offset) {
    // A negative reserve counts label characters: -10 at a character width of 7 takes 70 pixels,
    // so an object 300 wide keeps a span of 230 that starts at offset 70.
    int32_t reserve = g.label_reserve * char_width();
    // The reserve holds the label: a font wider than the characters counted widens it.
    if (reserve < 0 && g.label && view::Port().drawing)
        reserve = std::min(reserve, -(app::TextWidth(g.label) + 6));
    int32_t offset = 0, span = object_width + reserve;
    if (reserve < 0) offset = -reserve;
    if (left_offset) *left_offset = offset;
    // The span never falls below the marker's width, so the room in SyncGaugeMarkerPosition cannot
    // turn negative and its clamp keeps valid bounds.
    return std::max<int32_t>(span, kMarkerWidth);
}

int32_t SyncGaugeMarkerPosition(const SyncGauge& g, int32_t span) {
    // With a reference, the range is the whole span in percent. For reference 44100, value 44541,
    // range 20 and span 203 the offset is 441 * 100 * 200 / 882000 = 10, and the marker stands at
    // 10 + 101 = 111. The products are formed in 64 bits because they can exceed 32.
    const int64_t r = g.reference, v = g.value, range = g.range, room = span - kMarkerWidth;
    int64_t offset;
    if (r != 0) {
        const int64_t div = range * r;
        offset = div == 0 ? kSyncGaugeFar : (v - r) * 100 * room / div;
    } else {
        offset = range == 0 ? kSyncGaugeFar : room * v / range;
    }
    return int32_t(std::clamp<int64_t>(offset + span / 2, 0, room));
}

int SyncGaugeScale(const SyncGauge& g, int32_t x, int32_t y, int32_t object_width) {
    if (!view::Port().drawing) return 0;
    int32_t offset = 0;
    const int32_t w = SyncGaugeSpan(g, object_width, &offset), left = x + offset;
    const bool below = g.tick_side & 1;
    const int32_t bar_y = y + kSyncGaugeHeight / 2 - 2;
    const int32_t tick_y = below ? bar_y + 5 : bar_y - kTickLength;
    for (int32_t tx : {left + 1 + w / 2, left, left - 1 + w})
        app::DrawVLine(tx, tick_y, kTickLength);
    app::DrawHLine(left, below ? bar_y + 5 : bar_y - 1, w);
    // Percentages need a reference to relate to, so a gauge around zero gets ticks and line but no
    // labels. The result is the number of labels drawn.
    if (g.reference == 0) return 0;
    const int32_t text_y = below ? tick_y + kTickLength : tick_y - 13;
    const int32_t half = g.range / 2;
    const std::string centre = view::FormattedText(g.reference, g.format);
    app::DrawStringTransparent(left + 1 + w / 2 - app::TextWidth(centre) / 2, text_y, centre);
    // The end labels draw themselves (percentages) at the two ends.
    view::FormatValue(-half, kFormatLeftEnd, left, text_y);
    // FormatValue draws its text itself, so the same text is built here just to measure how far
    // left of the end it must start.
    const std::string right = std::to_string(half) + "%";
    view::FormatValue(half, kFormatRightEnd, left + w - app::TextWidth(right) - 4, text_y);
    return 3;
}

void SyncGaugeMarker(const SyncGauge& g, int32_t x, int32_t y, int32_t object_width) {
    if (!view::Port().drawing) return;
    int32_t offset = 0;
    const int32_t w = SyncGaugeSpan(g, object_width, &offset), left = x + offset;
    const int32_t at = SyncGaugeMarkerPosition(g, w);
    const int32_t bar_y = y + kSyncGaugeHeight / 2 - 1, bar_h = 5;
    // The bar is cleared on both sides of the marker and not beneath it; this also wipes the
    // marker's former place.
    app::EraseBox(left, bar_y, at, bar_h);
    app::EraseBox(left + at + kMarkerWidth, bar_y, w - at - kMarkerWidth, bar_h);
    view::PortPushForeColor();
    view::PortSetForeColor(&kMarkerColour);
    app::FillBox(left + at, bar_y, kMarkerWidth, bar_h);
    view::PortPopForeColor();
    ++gauge_state().marker_draws;
}

int32_t DrawSyncStatus(int32_t x, int32_t y, int32_t width) {
    GaugeState& s = gauge_state();
    audio::SampleRateFollower* f = SyncPageFollower();
    // Cleared before the early return, so that RefreshSyncStatus knows when the page was last
    // drawn without gauges.
    s.placed = false;
    if (!f) return y;
    SyncGaugesUpdate(*f);
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 14);
    int32_t at = y + line + kLabelGap;
    view::PortState& p = view::Port();
    // Each leaf takes its size from the port's cell, and paint_gauge reads its width there. The
    // caller's cell is put back after the loop.
    const int16_t cw = p.cell_width, ch = p.cell_height;
    for (int i = 0; i < kSyncGaugeCount; ++i) {
        if (i == 2) at += line + kBetweenRates + line;
        s.x[i] = x;
        s.y[i] = at;
        s.width[i] = width;
        p.cell_width = int16_t(width);
        p.cell_height = int16_t(kSyncGaugeHeight);
        view::Walk().leaf(&s.objects[i], x, at, nullptr);
        at += kSyncGaugeHeight;
    }
    p.cell_width = cw;
    p.cell_height = ch;
    s.placed = true;
    return at + kAfterGauges;
}

bool RefreshSyncStatus() {
    GaugeState& s = gauge_state();
    audio::SampleRateFollower* f = SyncPageFollower();
    // A follower that came or went changes the page's layout.
    if (!f) return s.placed;
    // A follower is there but the page was drawn without one, so the gauges still need their
    // place.
    if (!s.placed) return true;
    // The copy must be taken before the update, which writes into the same table.
    SyncGauge before[kSyncGaugeCount];
    std::copy(std::begin(s.gauges), std::end(s.gauges), before);
    SyncGaugesUpdate(*f);
    view::SpecRefreshData(reinterpret_cast<uint8_t*>(f), sizeof *f);
    for (int i = 0; i < kSyncGaugeCount; ++i)
        if (before[i].value != s.gauges[i].value || before[i].reference != s.gauges[i].reference) return true;
    return false;
}

uint32_t SyncGaugeMarkerDraws() {
    return gauge_state().marker_draws;
}

} // namespace mizar::midiwin
