/*
 * Shows the processing parameters in one window with five pages and rebuilds its widgets when the
 * page changes. Widget callbacks and drags hand their values to the setters from audio_process.h,
 * after which AudioProcessContent or ApRefresh writes the resulting values back into the widgets.
 * Drawings are lists of rectangles and texts made afresh from the parameters, so they hold no
 * state of their own. Widget numbers live in a single ApWindowState and belong to the window built
 * last, which is why ApBuild clears them first.
 */
#include "editors/audio_process_window.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "app/platform/handles.h"
#include "audio/files/factory_params.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_session.h"
#include "editors/audio_process.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "viewengine/position_fields.h"

namespace mizar::editors {

namespace af = audio::files;

// The position in this list is the page number. kApHeights, the switches in ApBuild and ApDraw and
// the function table in AudioProcessProcessAndPaste follow the same order.
const char* const kAudioProcessPageTitles[kAudioProcessPageCount] = {"Time and Pitch Machine", "Re-Groove",
                                                                     "Energize", "Sample Rate", "Process"};

namespace {

constexpr int kApWidth = 600;
// The 320 of page 0 appears again in kPadY, which puts the top of the pad at 212, so the two
// change together.
constexpr int kApHeights[kAudioProcessPageCount] = {320, 240, 270, 220, 250};
// Where each page draws (window coordinates).
constexpr int kPadX = 440, kPadY = 320 - 108;
constexpr int kGrooveX = 330, kGrooveY = 80, kGrooveW = 256, kGrooveH = 120;
constexpr int kEnergizeX = 8, kEnergizeY = 84;
constexpr int kScalesX = 300, kScalesY = 60, kScaleW = 16, kScaleStep = 14;

// Table rows of the time and pitch machine.
enum ApRow { kRowSamples, kRowSmpte, kRowBars, kRowTempo };

// The one window and what is needed to find its widgets again. A widget number of -1 means that
// the built page has no such widget.
struct ApWindowState {
    std::unique_ptr<gui::PlainWindow> window;
    // The page the present widgets belong to, -1 for none. It differs from AudioProcess().page
    // until the window is rebuilt.
    int built_page = -1;
    uint8_t* file = nullptr;
    // Line edits of the built page, so ApRefresh can fill them without knowing which page it is.
    std::map<AudioProcessField, int> edits;
    std::map<std::string, int> labelled; // widgets by label, for showing and hiding
    // Keyed by widget number; a missing entry means shown.
    std::map<int, bool> hidden;
    int table = -1, classic = -1, harmonic = -1, period = -1;
    PadDragStart pad;
    bool pad_dragging = false;
    // Where the last energize step happened, so the next one waits for enough movement.
    int last_drag_x = 0;
    // Scale caught by the last press, 0 to 2, or -1 when the press missed them all.
    int scale_dragged = -1;
};

ApWindowState& ApW() {
    static ApWindowState w;
    return w;
}

// The window object can still exist after it was closed, so both are tested before a widget is
// touched.
bool ApOpen() {
    return ApW().window && ApW().window->IsOpen();
}

// What a page draws, in order: fills and texts.
struct ApDrawing {
    // A later mark covers an earlier one, so the order of the calls matters.
    std::vector<gui::PlainMark> marks;
};

void ApFill(ApDrawing& d, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    gui::PlainMark m;
    m.x = x, m.y = y, m.width = w, m.height = h;
    m.red = r, m.green = g, m.blue = b;
    d.marks.push_back(m);
}

// A filled box with a black frame.
void ApBox(ApDrawing& d, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // Black first, then the colour one pixel smaller on each side, which leaves the frame.
    ApFill(d, x, y, w, h, 0, 0, 0);
    ApFill(d, x + 1, y + 1, w - 2, h - 2, r, g, b);
}

// Adds one mark of 1 x 1 per step along the longer axis: from (0,0) to (4,2) there are 4 steps and
// y runs 0, 0, 1, 1, 2. Equal end points give steps 0 and a single mark, and the tests on steps
// keep that case from dividing by 0.
void ApLine(ApDrawing& d, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        const int x = steps ? x0 + (x1 - x0) * i / steps : x0, y = steps ? y0 + (y1 - y0) * i / steps : y0;
        ApFill(d, x, y, 1, 1, r, g, b);
    }
}

void ApText(ApDrawing& d, int x, int y, const std::string& text, int width = 120) {
    gui::PlainMark m;
    m.x = x, m.y = y, m.width = width, m.height = 14;
    m.text = text;
    d.marks.push_back(m);
}

void ApFrame(ApDrawing& d, int x, int y, int w, int h, uint8_t shade) {
    ApBox(d, x, y, w, h, shade, shade, shade);
}

// Page 0: the pad with its axes and three handles (transposition, tempo change, harmonic shift).
void ApPadCells(ApDrawing& cells) {
    ApFrame(cells, kPadX, kPadY, kPadWidth, kPadHeight, 236);
    ApFill(cells, kPadX, kPadY + kPadHeight / 2, kPadWidth, 1, 150, 150, 150);
    ApFill(cells, kPadX + kPadWidth / 2, kPadY, 1, kPadHeight, 150, 150, 150);
    // Indexed by the handle number that PitchTimePadHandle takes.
    static constexpr uint8_t kHandleColour[3][3] = {{200, 40, 40}, {40, 90, 200}, {40, 160, 60}};
    for (int which : {2, 1, 0}) { // the transposition's handle over the harmonic shift's
        int x = 0, y = 0;
        PitchTimePadHandle(which, &x, &y);
        const uint8_t* c = kHandleColour[which];
        // The 7 x 7 box is centred on the handle, so at the edge of the pad it reaches up to 3
        // pixels outside.
        ApBox(cells, kPadX + x - 3, kPadY + y - 3, 7, 7, c[0], c[1], c[2]);
    }
}

// Page 1: "1 Bar Re-Groove Control": per period its number, the down-beat line, the dashed
// off-beat line after the middle by Swing, and the zigzag joining their tops.
void ApGrooveCells(ApDrawing& cells) {
    const af::FactoryParams& p = af::FactoryParamsOf();
    // Four periods are 64 pixels wide each, eight are 32.
    const int periods = p.groovePeriod ? 8 : 4;
    const int pw = kGrooveW / periods;
    const int base = kGrooveY + kGrooveH;
    ApText(cells, kGrooveX, kGrooveY - 34, "1 Bar Re-Groove Control", 200);
    ApFrame(cells, kGrooveX, kGrooveY, kGrooveW, kGrooveH, 240);
    // Levels of 0 to 200 % fill 112 of the 120 pixels, so 100 % is 56 high.
    auto height = [](int32_t level) { return int(std::clamp(level, 0, 200) * (kGrooveH - 8) / 200); };
    const int down = height(p.downBeatLevel), off = height(p.offBeatLevel);
    for (int i = 0; i < periods; ++i) {
        const int x = kGrooveX + i * pw;
        // AudioProcessGroovePeriodsShown counts the texts with a slash, so no other text on this
        // page may contain one.
        ApText(cells, x + 2, kGrooveY - 16, std::to_string(i + 1) + (p.groovePeriod ? "/8" : "/4"), pw);
        ApFill(cells, x, kGrooveY, 1, kGrooveH, 180, 180, 180);
        // Swing moves the off-beat right from the middle by up to a fifth of the half period. With
        // 64 pixels and swing 50 it stands at 32 + 32 * 50 / 500 = 35.
        const int ox = x + pw / 2 + pw / 2 * p.swing / 500;
        ApFill(cells, x + 1, base - down, 2, down, 200, 40, 40);
        // Dashes of 3 pixels with gaps of 3; the last one is cut so that it ends at the base line.
        for (int y = base - off; y < base; y += 6)
            ApFill(cells, ox, y, 2, std::min(3, base - y), 40, 90, 200);
        if (p.downBeatLevel || p.offBeatLevel) {
            ApLine(cells, x + 1, base - down, ox, base - off, 0, 0, 0);
            // The last off-beat has no following down-beat to join.
            if (i + 1 < periods) ApLine(cells, ox, base - off, x + pw + 1, base - down, 0, 0, 0);
        }
    }
}

// Page 2: the sample editor's overview from its view start (plus the drag offset) to its view end,
// a pair (two values of 128 samples) per column, a third of each value around the centre line,
// and behind it the same raised by the factor.
void ApEnergizeCells(ApDrawing& cells) {
    const af::FactoryParams& p = af::FactoryParamsOf();
    const int cy = kEnergizeY + kEnergizeHeight / 2;
    ApFrame(cells, kEnergizeX, kEnergizeY, kEnergizeWidth, kEnergizeHeight, 250);
    ApFill(cells, kEnergizeX, cy, kEnergizeWidth, 1, 150, 150, 150);
    const uint8_t* entry = af::AudioFileById(af::SampleEditorSessionOf().file_id);
    const app::Handle overview = entry ? af::OverviewOfEntry(entry) : nullptr;
    // Without a file or its overview the page shows just the frame and the centre line.
    if (!overview || !app::HandleIsValid(overview)) return;
    const uint8_t* data = app::HandleData(overview);
    const int32_t bytes = int32_t(app::HandleGetSize(overview));
    int32_t start = 0, end = 0;
    EnergizeView(&start, &end);
    start += AudioProcess().energize_offset;
    // Adds factor percent to v, takes a third and holds it within 42 pixels of the centre line: 60
    // at factor 50 gives 90 / 3 = 30, and 100 at factor 100 gives 66, cut to 42.
    auto raise = [&](int v) { return std::clamp((v + v * p.energizeFactor / 100) / 3, -42, 42); };
    for (int col = 0; col < kEnergizeWidth - 2; ++col) {
        const int64_t frame = int64_t(start) + int64_t(col) * af::kOverviewFramesPerPair;
        if (frame >= end) break;
        // Pairs of two signed bytes follow the header, the low value first.
        const int64_t at = af::kOverviewHeaderBytes + frame / af::kOverviewFramesPerPair * 2;
        // Stops before a pair that would run past the data, which matters when the view reaches
        // beyond the overview.
        if (at + 2 > bytes) break;
        const int low = int8_t(data[at]), high = int8_t(data[at + 1]);
        const int x = kEnergizeX + 1 + col;
        const int rh = raise(high), rl = raise(low);
        // The raised column goes in first so that the plain one lies over it. Both are at least 1
        // pixel high, which keeps silence visible as a line.
        ApFill(cells, x, cy - rh, 1, std::max(1, rh - rl + 1), 255, 170, 120);
        ApFill(cells, x, cy - high / 3, 1, std::max(1, (high - low) / 3 + 1), 30, 60, 160);
    }
}

// Page 4: three scales of 16 pixels with their labels, over pictures 903 and 904 (drawn here as
// graded panels).
constexpr int kScaleMax[3] = {6, 5, 6};
// The scales stand at x 300, 370 and 440.
int ApScaleX(int scale) {
    return kScalesX + scale * 70;
}
void ApScaleCells(ApDrawing& cells) {
    const af::FactoryParams& p = af::FactoryParamsOf();
    // This order gives the scale numbers that AudioProcessSetScale and AudioProcessDrag use.
    const int values[3] = {p.silencerSensitivity, p.silencerMethod, p.silencerNoise};
    static const char* const kScaleLabel[3] = {"SENSITIVITY", "METHODE", ""};
    for (int band = 0; band < 8; ++band) { // picture 903 behind the first two, 904 behind the third
        const uint8_t shade = uint8_t(200 + band * 6);
        ApFill(cells, kScalesX - 16, kScalesY + band * 14, 150, 14, shade, shade, uint8_t(shade - 30));
        ApFill(cells, ApScaleX(2) - 16, kScalesY + band * 14, 60, 14, uint8_t(shade - 30), shade, shade);
    }
    for (int s = 0; s < 3; ++s) {
        // One row per value including 0: a maximum of 6 takes 7 rows, 98 pixels.
        const int x = ApScaleX(s), h = kScaleMax[s] * kScaleStep + kScaleStep;
        ApFrame(cells, x, kScalesY, kScaleW, h, 255);
        // The top row is the highest value: with a maximum of 6, value 4 puts the knob in row 2.
        // AudioProcessDrag reverses this.
        const int knob = kScalesY + (kScaleMax[s] - std::clamp(values[s], 0, kScaleMax[s])) * kScaleStep;
        ApBox(cells, x + 1, knob + 1, kScaleW - 2, kScaleStep - 2, 60, 60, 60);
        if (*kScaleLabel[s]) ApText(cells, x - 16, kScalesY + h + 4, kScaleLabel[s], 90);
    }
    ApText(cells, ApScaleX(2) + kScaleW + 4, kScalesY, "max.", 40);
    // Row 5 stands for value 1, the lowest above "off", which is value 0 in the row below.
    ApText(cells, ApScaleX(2) + kScaleW + 4, kScalesY + (kScaleMax[2] - 1) * kScaleStep, "min.", 40);
    ApText(cells, ApScaleX(2) + kScaleW + 4, kScalesY + kScaleMax[2] * kScaleStep, "off", 40);
}

// The sample rate page has no drawing and gives an empty list.
ApDrawing ApDraw() {
    ApDrawing cells;
    switch (AudioProcess().page) {
    case 0:
        ApPadCells(cells);
        break;
    case 1:
        ApGrooveCells(cells);
        break;
    case 2:
        ApEnergizeCells(cells);
        break;
    case 4:
        ApScaleCells(cells);
        break;
    default:
        break;
    }
    return cells;
}

// The modifier word of the keys held: Shift 4, Ctrl 8, Alt 16.
int ApModifierState() {
    // The keys can be combined, but PitchTimePadMove looks at kPadHarmonicOnly first and then
    // ignores the other two. No key gives kPadKeepTranspose.
    const uint16_t held = gui::PlainModifiersHeld();
    return (held & gui::kPlainShift ? kPadHarmonicOnly : 0) | (held & gui::kPlainCtrl ? kPadKeepTempo : 0) |
           (held & gui::kPlainAlt ? kPadHarmonicFollows : 0);
}

// Files the label under its text and the edit under the same text plus "#edit", so ApRefresh can
// hide the pair. A change runs through the setter and then AudioProcessContent, which puts the
// clamped value back into the field.
void ApEdit(gui::PlainWindow& win, const std::string& label, AudioProcessField field) {
    ApWindowState& w = ApW();
    w.labelled[label] = win.AddLabel(label);
    // field is captured by value because the callback outlives this call.
    const int e = win.AddLineEdit([field](const std::string& t) {
        AudioProcessSetField(field, t);
        AudioProcessContent();
    });
    w.edits[field] = e;
    w.labelled[label + "#edit"] = e;
}

void ApFieldRow(gui::PlainWindow& win, const std::string& label, AudioProcessField field) {
    win.NewRow();
    ApEdit(win, label, field);
    // Two stretches keep the field to a third of the free width: the drawings stand beside it.
    win.AddStretch();
    win.AddStretch();
    win.EndRow();
}

// The row numbers given here come back in the cell callback of ApBuildTimePitch, so both sides use
// ApRow.
std::vector<gui::PlainRow> ApTableRows() {
    const af::FactoryParams& p = af::FactoryParamsOf();
    auto smpte = [](int32_t samples) {
        std::string t = view::FixedBlanksToSpaces(view::FormatTime(view::SamplesToTime(samples), 0x80));
        // For a text of blanks alone find_first_not_of gives npos, and erase then empties it.
        return t.erase(0, t.find_first_not_of(' '));
    };
    return {
        {{"Length (Samples)", std::to_string(p.sourceLength), std::to_string(p.destLength)},
         kRowSamples,
         false,
         false,
         false,
         false,
         0x4},
        {{"Length (SMPTE)", smpte(p.sourceLength), smpte(p.destLength)}, kRowSmpte},
        {{"Length (Bars)", view::FormatLengthBeats(p.sourceTicks >> 8),
          view::FormatLengthBeats(p.destTicks >> 8)},
         kRowBars,
         false,
         false,
         false,
         false,
         0x4},
        {{"Tempo", AudioProcessTempoText(p.originalTempo), AudioProcessTempoText(p.destTempo)},
         kRowTempo,
         false,
         false,
         false,
         false,
         0x4},
    };
}

void ApBuildTimePitch(gui::PlainWindow& win) {
    ApWindowState& w = ApW();
    w.table = win.AddList({"", "Original", "Destination"}, {120, 110, 110}, 0, nullptr);
    win.OnCellChanged(w.table, [](int row, int column, const std::string& text, int) {
        // Only the Destination column is taken over. The SMPTE row has no branch below, so a
        // change there just gets the computed text back.
        if (column != 2) return;
        if (row == kRowSamples) AudioProcessSetField(AudioProcessField::DestLength, text);
        if (row == kRowBars) AudioProcessSetField(AudioProcessField::DestTicks, text);
        if (row == kRowTempo) AudioProcessSetField(AudioProcessField::DestTempo, text);
        AudioProcessContent();
    });
    ApFieldRow(win, "Tempo Change (%)", AudioProcessField::TempoChange);
    win.NewRow();
    ApEdit(win, "Transpose (Cent)", AudioProcessField::Transpose);
    w.classic = win.AddCheckBox(
        "Classic", af::FactoryParamsOf().windowFlags & 1,
        [](bool on) {
            AudioProcessSetClassic(on);
            AudioProcessContent();
        },
        true);
    win.AddStretch();
    win.AddStretch();
    win.EndRow();
    win.NewRow();
    w.harmonic = win.AddCheckBox(
        "Harmonic Correction", af::FactoryParamsOf().harmonicCorrection,
        [](bool on) {
            AudioProcessSetHarmonicCorrection(on);
            AudioProcessContent();
        },
        true);
    ApEdit(win, "Harmonic Shift (Cent)", AudioProcessField::HarmonicShift);
    win.AddStretch();
    win.AddStretch();
    win.EndRow();
    win.NewRow();
    // The preview lasts as long as the button is held. With Shift down at the release, playback
    // that the preview started goes on at normal speed.
    win.AddHoldButton(
        "Listen", [] { PreviewTransposition(); },
        [] { PreviewTranspositionEnd(gui::PlainModifiersHeld() & gui::kPlainShift); });
    win.AddStretch();
    win.EndRow();
}

void ApBuildRegroove(gui::PlainWindow& win) {
    ApWindowState& w = ApW();
    ApFieldRow(win, "Swing", AudioProcessField::Swing);
    win.NewRow();
    w.labelled["Based on Period"] = win.AddLabel("Based on Period");
    // This caption is only the first one; ApRefresh rewrites it from groovePeriod.
    w.period =
        win.AddMenuButton(af::FactoryParamsOf().groovePeriod ? "/8" : "/4", {{"/4",
                                                                              [] {
                                                                                  AudioProcessSetPeriod(0);
                                                                                  AudioProcessContent();
                                                                              },
                                                                              {}},
                                                                             {"/8",
                                                                              [] {
                                                                                  AudioProcessSetPeriod(1);
                                                                                  AudioProcessContent();
                                                                              },
                                                                              {}}});
    win.AddStretch();
    win.EndRow();
    ApFieldRow(win, "Down Beat Level [%]", AudioProcessField::DownBeatLevel);
    ApFieldRow(win, "Off Beat Level [%]", AudioProcessField::OffBeatLevel);
    ApFieldRow(win, "corresponds with Tempo", AudioProcessField::RegrooveTempo);
    ApFieldRow(win, "to Bar Length", AudioProcessField::RegrooveBar);
}

void ApBuildEnergize(gui::PlainWindow& win) {
    win.NewRow();
    ApEdit(win, "Factor [%]", AudioProcessField::EnergizeFactor);
    ApEdit(win, "Attack [ms]", AudioProcessField::EnergizeAttack);
    ApEdit(win, "Decay [ms]", AudioProcessField::EnergizeDecay);
    win.AddStretch();
    win.EndRow();
}

void ApBuildRate(gui::PlainWindow& win) {
    ApFieldRow(win, "Source [Hz]", AudioProcessField::RateSource);
    ApFieldRow(win, "Destination [Hz]", AudioProcessField::RateDest);
    // Filed under their own text, so AudioProcessLabelShown can find them.
    for (const char* t :
         {"Source: current sample rate format of file", "Destination: desired sample rate format of file",
          "Do not change Source sample rate for true conversion.",
          "Make sure the complete file is selected."})
        ApW().labelled[t] = win.AddLabel(t);
    win.NewRow();
    win.AddButton("Convert", [] { AudioProcessConvert(); });
    win.AddStretch();
    win.EndRow();
}

// Declared ahead because the activation callback in ApBuild calls it.
void ApRefresh();

// Replaces the window by a new one for page but does not show it; that is left to the callers.
// page indexes the tables directly and has to be clamped already, as both callers do.
void ApBuild(int page) {
    ApWindowState& w = ApW();
    if (w.window && w.window->IsOpen()) w.window->Close();
    // Numbers from the former window would otherwise be used on unrelated widgets of the new one.
    w.edits.clear();
    w.labelled.clear();
    w.hidden.clear();
    w.table = w.classic = w.harmonic = w.period = -1;
    w.window = std::make_unique<gui::PlainWindow>("Factory", kApWidth, kApHeights[page]);
    gui::PlainWindow& win = *w.window;
    win.NewRow();
    std::vector<gui::PlainMenuEntry> pages;
    // Each callback holds its own copy of i, as the loop is long over when the menu is used.
    for (int i = 0; i < kAudioProcessPageCount; ++i)
        pages.push_back({kAudioProcessPageTitles[i], [i] { AudioProcessSetPage(i); }, {}});
    win.AddMenuButton(kAudioProcessPageTitles[page], pages);
    win.AddStretch();
    win.AddButton("Process && Paste", [] { AudioProcessProcessAndPaste(); });
    win.EndRow();
    switch (page) {
    case 0:
        ApBuildTimePitch(win);
        break;
    case 1:
        ApBuildRegroove(win);
        break;
    case 2:
        ApBuildEnergize(win);
        break;
    case 3:
        ApBuildRate(win);
        break;
    default:
        break;
    }
    // The time and pitch machine's table takes the room left, so its rows stand at the bottom
    // beside the pad; the other pages keep theirs at the top.
    if (page != 0) win.AddStretch();
    win.SetCells([](int) { return std::vector<gui::PlainCell>{}; }, nullptr);
    // The marks are made anew each time the window asks for them, so ApRefresh needs no more than
    // a Repaint.
    win.SetMarks([](int) { return ApDraw().marks; });
    // Coming back to the window shows the selection as it is now.
    win.OnActivation([](bool active) {
        // During a page change built_page still holds the former page, and an activation arriving
        // then is ignored because the widgets do not fit yet.
        if (active && ApW().built_page == AudioProcess().page) {
            AudioProcessTakeSelection();
            ComputeTimePitch(af::FactoryParamsOf());
            ApRefresh();
        }
    });
    win.OnCellsDragged(
        [](int x, int y, bool pressed) { AudioProcessDrag(x, y, pressed, ApModifierState()); });
    // Set last: until here the new page counts as not built.
    w.built_page = page;
}

// Writes the stored values into whatever widgets the page has and computes none of the time and
// pitch values, so ComputeTimePitch has to run before it. Without an open window it does nothing.
void ApRefresh() {
    ApWindowState& w = ApW();
    if (!ApOpen()) return;
    gui::PlainWindow& win = *w.window;
    for (const auto& [field, widget] : w.edits)
        win.SetText(widget, AudioProcessFieldText(field));
    if (w.table >= 0) win.SetRows(w.table, ApTableRows());
    const af::FactoryParams& p = af::FactoryParamsOf();
    if (w.classic >= 0) win.SetChecked(w.classic, p.windowFlags & 1);
    if (w.harmonic >= 0) win.SetChecked(w.harmonic, p.harmonicCorrection);
    auto shown = w.edits.find(AudioProcessField::HarmonicShift);
    // Without correction ComputeTimePitch overwrites the shift, so typing into the field would
    // have no effect.
    if (shown != w.edits.end()) win.SetEnabled(shown->second, p.harmonicCorrection);
    if (w.period >= 0) win.SetText(w.period, p.groovePeriod ? "/8" : "/4");
    // The tempo pair only means something while the song keeps one tempo.
    const bool one_tempo = AudioProcessTempoEventCount() == 1;
    for (const char* label : {"corresponds with Tempo", "to Bar Length"}) {
        for (const std::string& key : {std::string(label), std::string(label) + "#edit"}) {
            auto it = w.labelled.find(key);
            if (it == w.labelled.end()) continue;
            win.SetVisible(it->second, one_tempo);
            // Kept for AudioProcessLabelShown, which asks this map and not the window.
            w.hidden[it->second] = !one_tempo;
        }
    }
    win.Repaint();
}

} // namespace

// Takes tempo and rates afresh at each opening, so rates typed earlier are replaced. A null entry
// or a stored rate below 1 falls back to the rate of the engine.
void OpenAudioProcessWindow(uint8_t* file_entry, int page) {
    ApWindowState& w = ApW();
    w.file = file_entry;
    af::FactoryParams& p = af::FactoryParamsOf();
    p.originalTempo = AudioProcessSongTempo();
    const int32_t rate = file_entry ? int32_t(platform::le32(file_entry + af::afe::kRate)) : 0;
    p.rateSource = p.rateDest = rate > 0 ? rate : AudioProcessSampleRate();
    AudioProcessRegrooveDefaults();
    AudioProcess().page = std::clamp(page, 0, kAudioProcessPageCount - 1);
    // -1 equals no valid selection length, so AudioProcessContent takes the selection over even
    // when its length is the same as last time.
    AudioProcess().last_source_length = -1;
    ApBuild(AudioProcess().page);
    AudioProcessContent();
    w.window->Show();
}

// The common path after a change: take over the selection, recompute, rebuild if the page differs,
// then refresh. The refresh comes last because it shows the recomputed values and needs the
// widgets of the right page. With no window open the parameters are still brought up to date.
void AudioProcessContent() {
    AudioProcessState& s = AudioProcess();
    s.page = std::clamp(s.page, 0, kAudioProcessPageCount - 1);
    AudioProcessTakeSelection();
    ComputeTimePitch(af::FactoryParamsOf());
    if (ApOpen() && ApW().built_page != s.page) {
        ApBuild(s.page);
        ApW().window->Show();
    }
    ApRefresh();
}

// Only stores the page; AudioProcessContent notices the difference from built_page and rebuilds
// the window.
void AudioProcessSetPage(int page) {
    AudioProcess().page = std::clamp(page, 0, kAudioProcessPageCount - 1);
    if (AudioProcess().page == 1) AudioProcessRegrooveDefaults();
    AudioProcessContent();
}

bool AudioProcessWindowOpen() {
    return ApOpen();
}

bool AudioProcessLabelShown(const std::string& label) {
    if (!ApOpen()) return false;
    auto it = ApW().labelled.find(label);
    if (it == ApW().labelled.end()) return false;
    // operator[] adds false for a widget that was never hidden, so it counts as shown.
    return !ApW().hidden[it->second];
}

// Counts the period labels in a fresh drawing, which gives 8 for "/8" and 4 for "/4". With no
// window, or on another page, the result is 0.
int AudioProcessGroovePeriodsShown() {
    if (!ApOpen() || AudioProcess().page != 1) return 0;
    int periods = 0;
    // Binding to the member of the temporary ApDrawing keeps the whole object alive for the loop.
    for (const gui::PlainMark& c : ApDraw().marks)
        if (c.text.size() > 1 && c.text.find('/') != std::string::npos) ++periods;
    return periods;
}

// Gives the top left corner in window coordinates. The sample rate page, which draws nothing, gets
// the corner of the scales.
void AudioProcessDrawingOrigin(int* x, int* y) {
    switch (AudioProcess().page) {
    case 0:
        *x = kPadX, *y = kPadY;
        break;
    case 1:
        *x = kGrooveX, *y = kGrooveY;
        break;
    case 2:
        *x = kEnergizeX, *y = kEnergizeY;
        break;
    default:
        *x = kScalesX, *y = kScalesY;
        break;
    }
}

// Takes window coordinates. pressed is true for the press that begins a drag and false for the
// moves after it.
void AudioProcessDrag(int x, int y, bool pressed, int modifiers) {
    ApWindowState& w = ApW();
    const int page = AudioProcess().page;
    if (page == 0) {
        const bool inside = x >= kPadX && x < kPadX + kPadWidth && y >= kPadY && y < kPadY + kPadHeight;
        if (pressed) {
            // After a press outside the pad its moves change nothing, while a drag begun inside
            // goes on beyond the edge.
            w.pad_dragging = inside;
            if (inside) w.pad = PitchTimePadBegin(x, y);
        } else if (w.pad_dragging) {
            PitchTimePadMove(w.pad, x, y, modifiers);
        }
    } else if (page == 2) {
        const bool inside = x >= kEnergizeX && x < kEnergizeX + kEnergizeWidth && y >= kEnergizeY &&
                            y < kEnergizeY + kEnergizeHeight;
        // One step on the press, then one whenever the pointer is 4 or more pixels away from the
        // last step.
        if (inside && (pressed || std::abs(x - w.last_drag_x) >= 4)) {
            EnergizeDragStep(x - kEnergizeX);
            w.last_drag_x = x;
        }
    } else if (page == 4) {
        if (pressed) {
            // The press chooses the scale by x alone; later moves keep it even when the pointer
            // strays sideways.
            w.scale_dragged = -1;
            for (int s = 0; s < 3; ++s)
                if (x >= ApScaleX(s) && x < ApScaleX(s) + kScaleW) w.scale_dragged = s;
        }
        if (w.scale_dragged >= 0) {
            const int s = w.scale_dragged;
            // Rows count down from the top: 30 pixels below it is row 2, which gives 4 on a scale
            // up to 6. Beyond either end AudioProcessSetScale clamps the value.
            AudioProcessSetScale(s, kScaleMax[s] - (y - kScalesY) / kScaleStep);
        }
    }
    ApRefresh();
}

bool SaveAudioProcessPicture(const std::string& path) {
    return ApOpen() && ApW().window->SavePicture(path);
}

// Only the window goes; the parameters and AudioProcessState keep their values for the next
// opening.
void CloseAudioProcessWindow() {
    if (ApOpen()) ApW().window->Close();
    ApW().window.reset();
    ApW().built_page = -1;
}

} // namespace mizar::editors
