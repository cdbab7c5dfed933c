/*
 * Draws the objects of an arrange window: launches of sequences and audio regions as coloured
 * boxes with names, miniature contents, repeats, overlaps and mute or solo marks. A row walk finds
 * one track's launches and holds each back until the next is known, then draws it in a box whose
 * size travels through the port's cell_width and cell_height. Code that changes those two fields
 * for a nested drawing puts them back afterwards. Options, the default text colour and drawing
 * counters live in one shared global record. Launch positions count from the song start and are
 * shifted to the ruler's bar 1 origin before they become x coordinates.
 */
#include "editors/arrange_objects.h"

#include "app/platform/gdi.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_drawing.h"
#include "editors/arrange_fades.h"
#include "editors/arrange_hyper_draw.h"
#include "editors/arrange_window.h"
#include "editors/cell_drawing.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "score/layout/xmap.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/signature_grid.h"
#include "viewengine/preferences.h"
#include "viewengine/value_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mizar::editors {

namespace {

using song::Addr;
namespace seq = song::seq;
namespace ev = song::ev;

constexpr int32_t kBar1 = ev::kBar1;
// Stands for "no next launch" in next_start and is tested with >=. It lies well under INT32_MAX,
// which leaves room for small additions.
constexpr int32_t kNoPosition = 0x7F000000;
constexpr uint8_t kStatusReserved = 0x28;
constexpr uint32_t kOverlapStyle = 0x8009;
constexpr uint16_t kRepeatFrameStyle = 0x9000;
constexpr int32_t kLowRowContentsLimit = 24;
// Compared with the inner height, which is the box height less 2, so a bevel needs a box at least
// 14 pixels high.
constexpr int32_t kBevelHeight = 12;
constexpr int32_t kContentsLeftSlack = 30;
// Two successive notes this far apart or further belong to separate runs, and each run gets its
// own staff lines in DrawObjectContents.
constexpr int32_t kRunGap = 0xF0000;
constexpr uint8_t kOpenNoteMark = 254;
constexpr size_t kSoloByte = 236;
constexpr int kSmallTextSize = 101;
constexpr int kPenMerge = 15, kPenCopy = 13;
constexpr uint8_t kNbsp = 0xA0;

song::SongArena* S() {
    return song::CurrentSong();
}
// Checks the whole byte range, not just its first address. Callers run it before reading through
// P, which tests neither the song nor the bounds.
bool in_song(Addr a, uint32_t bytes) {
    song::SongArena* s = S();
    return s && s->contains(a) && a + bytes <= s->end();
}
const uint8_t* P(Addr a) {
    return S()->ptr(a);
}
int32_t word_position(Addr e) {
    return song::WordPosition(song::UnitWord(e));
}

// The header of a sequence in use, else 0.
Addr header_of(int32_t n) {
    // A slot state of 2 or more counts as not in use. The full header size is checked here, so
    // callers may read any header field once they hold a nonzero result.
    if (n <= 0 || song::SequenceSlotState(n) >= 2) return 0;
    Addr h = song::SequencePointerOrNull(n);
    return h && in_song(h, seq::kSize) ? h : 0;
}

int32_t launched_number(Addr launch) {
    return platform::le16(P(launch + 12));
}
int launch_track(Addr launch) {
    // The track is stored negated in 16 bits: a stored 0xFFFD reads as -3 and gives track 3.
    // for_each_launch_on_track compares against the same negated form.
    return -int16_t(platform::le16(P(launch + 14)));
}
bool launch_muted(Addr launch) {
    // Bit 0 of byte 4 is the launch's own mute. The solo frame in draw_mute_and_solo tests the
    // whole byte instead, so any other bit set there also suppresses that frame.
    return P(launch + 4)[0] & 0x01;
}
bool launch_loops(Addr launch) {
    return P(launch + 5)[0] & 0x02;
}
bool is_launch_status(uint8_t s) {
    return s == ev::kStatusLaunch || s == ev::kStatusRegionLaunch || s == kStatusReserved;
}

// The 32-byte name field read inside its bounds, whatever it holds.
std::string name_field(Addr header) {
    const char* p = reinterpret_cast<const char*>(P(header + seq::kName));
    return std::string(p, strnlen(p, seq::kNameSize));
}

// Sets the pen along with the text colours. The box helpers below change only the foreground, so a
// caller has to call this again before it draws text.
void set_colour(const ColorRecord& fore, const ColorRecord& back) {
    app::SetForeColorRGB(fore);
    app::SetBackColorRGB(back);
    app::SetPenColorRef(app::ColorRefOf(fore));
}

// Light the frame's top and left, blended halfway with the fill, and darken its other edges.
void draw_bevel(int32_t x, int32_t y, int32_t w, int32_t h, const ColorRecord& fill) {
    app::SetForeColorRGB(BlendColors(kGreyWhite, fill, 50));
    // The light edges stop one pixel short, so the shared corners at top right and bottom left
    // belong to the dark edges drawn after them.
    app::FillBox(x, y, w - 1, 1);
    app::FillBox(x, y, 1, h - 1);
    app::SetForeColorRGB(ShadeColor(fill, -40));
    app::FillBox(x, y + h - 1, w, 1);
    app::FillBox(x + w - 1, y, 1, h);
}

void frame_in(int32_t x, int32_t y, int32_t w, int32_t h, const ColorRecord& c) {
    app::SetForeColorRGB(c);
    app::FillBox(x, y, w, 1);
    app::FillBox(x, y + h - 1, w, 1);
    app::FillBox(x, y, 1, h);
    app::FillBox(x + w - 1, y, 1, h);
}

// Dots the box with single pixels on a square grid. The spacing follows the height within 8 to 16:
// a box 20 high gives a step of 10, with dot rows at y + 5 and y + 15 and the first column at x +
// 3.
void hatch(int32_t x, int32_t y, int32_t w, int32_t h, const ColorRecord& c) {
    const int32_t step = std::clamp(h / 2, 8, 16);
    app::SetForeColorRGB(c);
    for (int32_t yy = y + step / 2; yy < y + h - 1; yy += step)
        for (int32_t xx = x + 3; xx < x + w - 1; xx += step)
            app::FillBox(xx, yy, 1, 1);
}

constexpr uint8_t kCarriedSequenceMark = 189;
// A plain launch takes this many units; anything beyond them is an extension, which
// carried_sequence searches and has_extension reports.
constexpr int kLaunchUnits = 4;
constexpr int32_t kExtensionIconWidth = 9;
const uint8_t kExtensionIcon[7] = {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10};
const uint8_t kMonoRegionIcon[5] = {0x00, 0x44, 0xAA, 0x11, 0x00};
const uint8_t kStereoRegionIcon[5] = {0x44, 0xAA, 0x11, 0x44, 0xAA};

bool has_extension(Addr launch) {
    return song::EventUnitCount(launch) > kLaunchUnits;
}

// The sequence a region launch carries in an extension unit, or 0.
int32_t carried_sequence(Addr launch) {
    // Looks only past the launch's own units and takes the first one whose byte 3 holds the mark;
    // its number is the 16-bit value at offset 4. A unit outside the song ends the search with 0,
    // the same result as no mark at all.
    const int units = song::EventUnitCount(launch);
    for (int u = kLaunchUnits; u < units; ++u) {
        const Addr unit = launch + ev::kUnit * uint32_t(u);
        if (!in_song(unit, ev::kUnit)) return 0;
        if (P(unit)[3] == kCarriedSequenceMark) return platform::le16(P(unit + 4));
    }
    return 0;
}

// Each row is one byte with its leftmost pixel in the top bit, so w may not exceed 8. Neighbouring
// set bits are joined into one fill: 0x7C at width 7 becomes a single box 5 pixels wide starting
// at x + 1.
void glyph(int32_t x, int32_t y, int w, const uint8_t* rows, int h) {
    for (int r = 0; r < h; ++r) {
        int c = 0;
        while (c < w) {
            if (!(rows[r] & (0x80 >> c))) {
                ++c;
                continue;
            }
            int run = c;
            while (run < w && (rows[r] & (0x80 >> run)))
                ++run;
            app::FillBox(x + c, y + r, run - c, 1);
            c = run;
        }
    }
}

// Draws `text` from (x, y) inside the box up to `right` and `bottom`, cut where it does not fit.
void draw_label(int32_t x, int32_t y, int32_t right, int32_t bottom, const std::string& text, bool bold,
                bool italic) {
    // The early return comes before the bold and italic calls, so those always stay paired. Style
    // is switched on before TextWidth runs, because the fit has to be judged on the text as it
    // will be drawn.
    if (right <= x || bottom <= y || text.empty()) return;
    if (bold) view::PortBeginBold();
    if (italic) view::PortBeginItalic();
    // Most names fit their box: those skip the clip's save and restore.
    const bool fits = x + app::TextWidth(text) <= right && y + app::Gdi().line_height <= bottom;
    if (fits) {
        app::DrawStringTransparent(x, y, text);
    } else {
        view::PortState saved = view::PortSave();
        view::PortClipToRect(x, y, right - x, bottom - y);
        app::DrawStringTransparent(x, y, text);
        view::PortRestore(saved);
    }
    if (italic) view::PortEndItalic();
    if (bold) view::PortEndBold();
}

int32_t line_height() {
    // The floor of 8 keeps the name bar and the icon centring sensible when the port reports a
    // tiny or zero line height.
    return std::max<int32_t>(app::Gdi().line_height, 8);
}

} // namespace

// --- Colours -----------------------------------------------------------------------------------

ColorRecord ObjectPaletteColour(int index) {
    // Starts at zero, so channels the lookup leaves unwritten come out as black rather than as
    // random values.
    uint16_t rgb[3] = {};
    view::PreferenceColour(index, rgb);
    return ColorRecord{rgb[0], rgb[1], rgb[2]};
}

ArrangeObjectGlobals& ArrangeObjects() {
    static ArrangeObjectGlobals g;
    return g;
}
void ResetArrangeObjects() {
    // Assigns a fresh value into the same static object, so references obtained earlier from
    // ArrangeObjects stay valid and see the defaults.
    ArrangeObjects() = ArrangeObjectGlobals{};
}

bool ObjectColourIsDark(const ColorRecord& c) {
    // A weighted brightness test on the channels as stored. The weights add up to 1100, so a grey
    // counts as dark up to 29789 per channel (32767900) and as light from 29790 (32769000).
    return 325 * int64_t(c.red) + 625 * int64_t(c.green) + 150 * int64_t(c.blue) < 32768000LL;
}

// Picks text and fill colours and tells the caller whether to invert the box afterwards. With
// contents set, the result is for the miniature area under the name, which never shows selection,
// so invert stays false there.
ObjectColours ObjectColoursFor(int index, bool muted, bool selected, bool contents) {
    const ArrangeObjectGlobals& g = ArrangeObjects();
    const ArrangeObjectOptions& o = g.options;
    if (o.textured_mutes) muted = false; // muted objects are hatched instead
    ObjectColours r;
    r.fore = g.default_text;
    // Index 0 means no colour, and an index past the palette is handled alike: grey fill and
    // default text. The mute state does not alter this fill; it shows only through the frames and
    // hatching drawn later.
    if (index <= 0 || index >= kObjectColourCount) {
        r.back = kGreyC0;
        r.invert = selected && !contents;
        return r;
    }
    const ColorRecord base = ObjectPaletteColour(index);
    if (contents) {
        // Without the colourful option the contents sit on light grey in text tinted with the
        // object's colour. With it they fall through to the normal colours, treated as unselected.
        if (!o.more_colorful) {
            r.fore = BlendColors(g.default_text, base, 75);
            r.back = kGreyD8;
            return r;
        }
        selected = false;
    }
    r.dark = ObjectColourIsDark(base);
    r.back = muted ? ShadeColor(base, 50) : base;
    // Dark fills take white text, light ones keep the default text. A muted selected object is
    // shown by its own colours and not by inversion, so invert is set only for selected objects
    // that are not muted.
    if (r.dark) {
        if (!selected) {
            r.fore = muted ? kGreyD8 : kGreyWhite;
        } else if (muted) {
            r.fore = kGrey60;
            r.back = kGreyD8;
        } else {
            r.fore = kGreyWhite;
            r.invert = true;
        }
    } else {
        if (muted) r.fore = selected ? kGrey60 : kGrey80;
        r.invert = selected && !muted;
    }
    return r;
}

// Returns the palette index from bits 8 to 14 of the flags or colour word: 0x8512 gives 0x85, and
// masking with 0x7F gives 5. Everything that cannot be resolved returns 0, which ObjectColoursFor
// turns into grey.
int ObjectColourIndexOf(Addr launch) {
    if (!in_song(launch, 24)) return 0;
    const uint8_t status = song::UnitStatus(launch);
    if (status == ev::kStatusLaunch) {
        Addr h = header_of(launched_number(launch));
        return h ? (platform::le16(P(h + seq::kFlags)) >> 8) & 0x7F : 0;
    }
    if (status == ev::kStatusRegionLaunch) {
        uint8_t* region = audio::files::AudioRegionOfEvent(P(launch));
        return region ? (platform::le16(region + audio::files::arg::kColour) >> 8) & 0x7F : 0;
    }
    return 0;
}

// --- Geometry ----------------------------------------------------------------------------------

int32_t ArrangeXOfPosition(const ArrangeView& view, int32_t position) {
    // A launch counts from the song start; the song position it plays at, which the ruler, the
    // song position line and the clicks map, counts from bar 1.
    const int32_t start = S() ? int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) : kBar1;
    // Wide so a song start far from bar 1 cannot overflow the shifted position.
    const int64_t shifted = int64_t(position) - start + kBar1;
    return ArrangePositionToX(view.content, int32_t(std::clamp<int64_t>(shifted, INT32_MIN, INT32_MAX)));
}

// Gives the launch's position range and its box in pixels. end keeps the real length even when
// width is stretched for a short object, so overlaps and repeats are worked out from the true end.
ObjectSpan ArrangeObjectSpan(const ArrangeView& view, Addr launch) {
    ObjectSpan s;
    s.start = word_position(launch);
    int32_t length = song::UnitStatus(launch) == kStatusReserved ? song::EventLengthIfAny(launch)
                                                                 : song::GetEventLength(launch);
    length = std::max<int32_t>(length, 0);
    // A length from the song may reach past the last position: the end stops there.
    s.end = int32_t(std::min<int64_t>(int64_t(s.start) + length, INT32_MAX - kQuarterNoteLength));
    s.x = ArrangeXOfPosition(view, s.start);
    // Very short objects stay wide enough to see and grab.
    const int32_t drawn_end = std::max(s.end, s.start + kQuarterNoteLength);
    // The width is the difference of two mapped x values, not a scaled length, so an object's
    // right edge lands on the same pixel as the left edge of one starting where it ends.
    s.width = std::max<int32_t>(1, ArrangeXOfPosition(view, drawn_end) - s.x);
    return s;
}

// --- Labels ------------------------------------------------------------------------------------

std::string ObjectLabel(Addr launch) {
    // The first character of a sequence or region label is a mark, '*' for the launch's own mute
    // and a blank otherwise. draw_loop_repeats relies on this and changes or removes that
    // character.
    if (!in_song(launch, 24)) return {};
    const uint8_t status = song::UnitStatus(launch);
    if (status == kStatusReserved) return kReservedLabel;
    if (status == ev::kStatusRegionLaunch) {
        uint8_t* region = audio::files::AudioRegionOfEvent(P(launch));
        if (!region) return {};
        const char* name = reinterpret_cast<const char*>(region + audio::files::arg::kName);
        // The region name has no room for a mark, so one is put in front: "Take" becomes " Take",
        // or "*Take" when muted.
        std::string label(1, launch_muted(launch) ? '*' : ' ');
        label.append(name, strnlen(name, audio::files::arg::kNameFieldSize - 1));
        return label;
    }
    Addr h = header_of(launched_number(launch));
    if (!h) return {};
    std::string name = name_field(h);
    // A sequence name already carries a leading character, which is overwritten: " Bass" becomes
    // "*Bass" when muted. An empty name is first made one blank long so that name[0] exists.
    if (name.empty()) name = " ";
    name[0] = launch_muted(launch) ? '*' : ' ';
    const int32_t original = int32_t(platform::le32(P(h + seq::kAliasOriginal)));
    // An alias whose name is just the mark and one no-break space shows its original's name,
    // keeping the alias launch's own mark. With an original called " Bass", a muted alias reads
    // "*Bass". An alias with any other name keeps that name.
    if (original != 0 && name.size() == 2 && uint8_t(name[1]) == kNbsp) {
        Addr oh = header_of(original);
        if (!oh) return kOrphanAliasLabel;
        const std::string on = name_field(oh);
        return name.substr(0, 1) + (on.size() > 1 ? on.substr(1) : std::string());
    }
    return name;
}

std::string AliasDescription(int32_t sequence) {
    Addr h = header_of(sequence);
    if (!h) return {};
    const int32_t original = int32_t(platform::le32(P(h + seq::kAliasOriginal)));
    if (original == 0) return {};
    Addr oh = header_of(original);
    if (!oh) return kOrphanAliasLabel + 1; // the text without the leading marker blank
    // Names keep their leading character here, and it serves as the separator: "->" with " Bass"
    // gives "-> Bass", and " in" with " Strings" gives " in Strings" further down.
    std::string text = "->" + name_field(oh);
    if (Addr launch = song::FindLaunchOfSequenceInParent(original)) {
        // The parent comes from shared model state and not from the search's return value, so it
        // is copied straight after the search, before other song calls run.
        const int32_t parent = song::SongModel().found_parent;
        const int32_t position = word_position(launch);
        const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
        const song::SignatureGrid grid = song::SignatureGridAt(S(), position);
        // Counts bars in the length of the grid that holds the launch: a bar starting 46080 after
        // the song start with a bar length of 15360 gives 3, shown as Bar 4. A bar length of zero
        // or less gives Bar 1 and avoids the division.
        const int32_t bar_of_grid = grid.bar_length > 0 ? (grid.bar_start - start) / grid.bar_length : 0;
        text += ", Track " + std::to_string(launch_track(launch));
        text += ", Bar " + std::to_string(bar_of_grid + 1);
        const int32_t root = midifunctions::RootFolderOffset();
        // The parent is named only when the original lies inside some folder other than the root.
        if (parent != root) {
            if (Addr ph = header_of(parent)) text += " in" + name_field(ph);
        }
    }
    return text;
}

// --- Contents ----------------------------------------------------------------------------------

namespace {

const uint8_t kSmallNote[2] = {0xE0, 0xE0};                   // 3 x 2
const uint8_t kLargeNote[3] = {0x70, 0xF8, 0x70};             // 5 x 3
const uint8_t kSysexIcon[5] = {0xF8, 0x88, 0xA8, 0x88, 0xF8}; // a framed dot
const uint8_t kMetaIcon[5] = {0x20, 0x70, 0xF8, 0x70, 0x20};  // a diamond

void mono(int32_t x, int32_t y, int32_t w, const uint8_t* rows, int h) {
    glyph(x, y, w, rows, h);
}

// Holds the last value per event kind at one position, indexed by the high nibble of the status.
// -1 means empty, because 0 is a real value.
struct KindSlots {
    int16_t value[16];
    void clear() { std::fill(std::begin(value), std::end(value), int16_t(-1)); }
};

void draw_slots(KindSlots& k, int32_t x, int32_t y, int32_t h, uint32_t options) {
    // One value bar is drawn per position; kind 0xD wins over 0xB, and 0xB over 0xA. A value of 64
    // in a height of 20 gives 64 * 20 / 127 = 10 pixels, grown up from the bottom.
    const int16_t bar = k.value[0xD] >= 0 ? k.value[0xD] : k.value[0xB] >= 0 ? k.value[0xB] : k.value[0xA];
    if (bar >= 0) {
        const int32_t bh = bar * h / 127;
        app::FillBox(x, y + h - bh, 1, bh);
    }
    if (k.value[0xE] >= 0) {
        // Kind 0xE is drawn away from the middle line. With h = 20, 127 gives 10 pixels upward, 0
        // gives 10 downward, and 64 gives 0, which draws nothing.
        const int32_t d = k.value[0xE] * h / 127 - h / 2;
        if (d > 0)
            app::FillBox(x, y + h / 2 - d, 1, d);
        else if (d < 0)
            app::FillBox(x, y + h / 2, 1, -d);
    }
    if (k.value[0xC] >= 0) {
        char text[16];
        view::NumToText(text, k.value[0xC], 65);
        const uint32_t rop = app::Gdi().text_rop;
        app::Gdi().text_rop = app::kRopCopy;
        // Bit 2 of the options draws the number without a background, which the region path asks
        // for so that the waveform behind stays visible.
        if (options & 2)
            app::DrawStringTransparent(x, y + 4, text);
        else
            app::DrawString(x, y + 4, text);
        app::Gdi().text_rop = rop;
    }
    if (k.value[0xF] >= 0) mono(x, y + 1, 5, kSysexIcon, 5);
    if (k.value[0x7] >= 0) mono(x, y + h - 6, 5, kMetaIcon, 5);
    k.clear();
}

} // namespace

// Draws a list's events as a miniature in an area sized by the port's cell_width and cell_height,
// so callers set those first. position_offset is added to each event position to get its place in
// the song. Bit 1 of the options skips the erase, for callers that have already painted the
// background. Events must be in position order, since the walk stops at the first one past the
// right edge.
void DrawObjectContents(int32_t x, int32_t y, Addr events, int32_t position_offset, uint32_t options,
                        const ArrangeView& view) {
    const view::PortState& p = view::Port();
    const int32_t w = p.cell_width, h = p.cell_height;
    if (w <= 0 || h <= 0 || !in_song(events, ev::kUnit)) return;
    ++ArrangeObjects().contents_drawn;
    if (!(options & 1)) app::EraseBox(x, y, w, h);
    const int32_t kept_size = app::Gdi().size_index;
    app::SetFontSize(kSmallTextSize);
    app::SetPenMode(kPenMerge);
    view::PortState saved = view::PortSave();
    view::PortClipToRect(x, y, w, h);

    const int32_t right = std::min(x + w, view.visible_right);
    const int32_t unit = h < 19 ? 3 : 10;
    // Start at the first event near the left edge rather than walking from the list's start.
    const int32_t left_position = score::EditorXToClock(view.content, view.visible_left - kContentsLeftSlack);
    // Undoes the shift in ArrangeXOfPosition: a ruler clock plus start_offset is a launch
    // position, and taking off position_offset turns that into a position inside this list.
    const int32_t start_offset = S() ? int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) - kBar1 : 0;
    Addr e = song::FindEventAtOrAfter(events, left_position + start_offset - position_offset);
    if (!e) e = song::FirstEventAt(events);

    KindSlots slots;
    slots.clear();
    // run_last_pos starts more than one gap before zero, so the first note opens a run and sets
    // run_first_x.
    int32_t run_first_x = 0, run_last_x = 0, run_last_pos = -kRunGap - 1, run_count = 0, slot_x = 0;
    bool slots_used = false;
    const auto end_run = [&] {
        // A run of two or more notes gets three thin lines, 2 pixels apart, from 2 pixels left of
        // its first note to 6 past the x of its last. A lone note gets none.
        if (run_count > 1)
            for (int i = 0; i < 3; ++i)
                app::FillBox(run_first_x - 2, y + unit + 2 * i, run_last_x - run_first_x + 8, 1);
        run_count = 0;
    };
    int32_t last_position = -1;
    for (; e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const int32_t position = word_position(e);
        const int32_t ex = ArrangeXOfPosition(view, position + position_offset);
        if (ex >= right) break;
        // Values that share a position are gathered first and drawn once when the position
        // changes. The last group has no following event to trigger this, so it is drawn after the
        // loop.
        if (position != last_position && slots_used) {
            draw_slots(slots, slot_x, y, h, options);
            slots_used = false;
        }
        last_position = position;
        const uint8_t status = song::UnitStatus(e);
        const uint8_t* u = P(e);
        const uint8_t kind = status >> 4;
        if (kind == 0x9 && u[4] != 0) {
            if (song::EventUnitCount(e) > 1 && P(e + ev::kUnit)[0] == kOpenNoteMark) continue;
            const int32_t pitch = song::UnitData1(e);
            // Maps three semitones to one pixel, higher notes further up: pitch 60 gives (84 - 60)
            // / 3 = 8. The inner max keeps the upper bound from falling below -1 in a very low
            // box, because std::clamp needs its bounds in order.
            const int32_t ny = std::clamp((84 - pitch) / 3, -1, std::max(-1, h - 7));
            if (ny > unit)
                mono(ex, y + ny, 5, kLargeNote, 3);
            else
                mono(ex, y + ny, 3, kSmallNote, 2);
            if (song::UnitSelected(e)) app::FrameBox(ex - 1, y + ny - 2, 7, 7);
            if (position - run_last_pos >= kRunGap) {
                // The previous run has to be drawn before run_first_x is overwritten, since
                // end_run reads it.
                end_run();
                run_first_x = ex;
            }
            run_last_x = ex;
            run_last_pos = position;
            ++run_count;
        } else if (status == ev::kStatusLaunch && song::EventUnitCount(e) >= 3) {
            // Launches inside a folder appear as thin bars, 4 pixels per track, so track 2 sits at
            // 8. Tracks too far down share the bar position nearest the bottom.
            const int32_t ly = std::min(4 * launch_track(e), h - 2);
            const int32_t lx2 =
                ArrangeXOfPosition(view, position + position_offset + song::GetEventLength(e));
            app::FillBox(ex, y + std::max(0, ly), std::max(1, std::min(lx2, right) - ex), 3);
        } else if (kind >= 0xA || kind == 0x7) {
            slots.value[kind] = int16_t(u[4] & 0x7F); // the value, or a program's number
            slot_x = ex;
            slots_used = true;
        }
    }
    if (slots_used) draw_slots(slots, slot_x, y, h, options);
    end_run();

    view::PortRestore(saved);
    app::SetPenMode(kPenCopy);
    // A negative size index is not a size to return to, so size 2 is set in that case.
    app::SetFontSize(kept_size < 0 ? 2 : kept_size);
}

// --- One launch --------------------------------------------------------------------------------

namespace {

// The box as it is finally drawn, which may be inset from the cell. muted includes the track's
// mute, while own_mute is the launch's alone and decides the mark on the repeats' names.
struct BoxState {
    int32_t x, y, w, h;
    bool muted, own_mute, selected;
    ObjectColours colours;
};

void draw_mute_and_solo(const BoxState& b, Addr launch) {
    const ArrangeObjectOptions& o = ArrangeObjects().options;
    if (b.muted) {
        frame_in(b.x, b.y, b.w, b.h, kGrey80);
        if (o.textured_mutes) hatch(b.x, b.y, b.w, b.h, (b.selected || b.colours.dark) ? kGreyC0 : kGrey18);
    }
    // While the song's solo byte is set, launches with nothing set in their mute byte get a yellow
    // frame, unless the track's mute already covers them.
    if (!b.muted && S() && P(S()->base + kSoloByte)[0] != 0 && P(launch + 4)[0] == 0)
        frame_in(b.x, b.y, b.w, b.h, kSoloYellow);
}

// Paints the grey area after a looping launch, with a line and, where there is room, a name for
// each repeat. It ends at the next launch, at the launch's own loop end, or at the visible right
// edge when neither sets a limit.
void draw_loop_repeats(Addr launch, const ObjectSpan& span, const BoxState& b, const ObjectDrawContext& ctx,
                       const std::string& label) {
    if (!launch_loops(launch)) return;
    int32_t loop_end = ctx.next_start;
    const uint32_t continuation = platform::le32(P(launch + 6));
    // A stored value above kLoopUnlimited replaces the next launch as the limit. It is read as
    // signed and subtracted, so 0xFFFF0000, which is -65536, ends the repeats 65536 after the
    // launch's start.
    if (continuation > ev::kLoopUnlimited)
        loop_end = int32_t(std::min<int64_t>(int64_t(span.start) - int32_t(continuation), kNoPosition));
    const int32_t from = ArrangeXOfPosition(ctx.view, span.end);
    int32_t to = loop_end >= kNoPosition ? ctx.view.visible_right : ArrangeXOfPosition(ctx.view, loop_end);
    to = std::min(to, ctx.view.visible_right);
    if (to <= from) return;
    const ColorRecord fill = b.selected ? kGrey60 : b.muted ? kGreyA0 : kGreyC0;
    app::SetForeColorRGB(fill);
    app::FillBox(from, b.y, to - from, b.h);
    app::DrawStyledBox(from, b.y, to - from, b.h, kRepeatFrameStyle);
    // The end of the first repeat is mapped to x to get the period in pixels. It is summed in 64
    // bits because a long object near the last position would overflow.
    const int64_t second_end = int64_t(span.end) + (span.end - span.start);
    const int32_t period =
        ArrangeXOfPosition(ctx.view, int32_t(std::min<int64_t>(second_end, INT32_MAX))) - from;
    app::SetForeColorRGB(kGrey60);
    // At small zoom a repeat can shrink to zero pixels, and a step of zero would never leave this
    // loop.
    if (period > 0)
        for (int32_t lx = from; lx < to; lx += period)
            app::FillBox(lx, b.y, 1, b.h);
    if (period > 22 && b.h >= 8) {
        // The repeat's name keeps the mute mark only for the launch's own mute.
        std::string name = label;
        if (!name.empty()) {
            if (b.own_mute)
                name[0] = '*';
            else
                name.erase(0, 1);
        }
        set_colour(b.selected ? kGrey30 : kGrey60, kGreyC0);
        const uint32_t rop = app::Gdi().text_rop;
        app::Gdi().text_rop = app::kRopPaint;
        // Names are cut at their own repeat and at the end of the area. With from = 300, to = 450
        // and a period of 100, the labels start at 303 and 403 and the second is cut at 450.
        for (int32_t lx = from; lx < to; lx += period)
            draw_label(lx + 3, b.y + 1, std::min(lx + period, to), b.y + b.h, name, false, false);
        app::Gdi().text_rop = rop;
        app::RestoreBackColor();
        app::Gdi().text_rop = app::kRopCopy;
    }
}

void draw_overlap(const ObjectSpan& span, const BoxState& b, const ObjectDrawContext& ctx) {
    // Nothing is shaded without a next launch or when this one ends by its start. Otherwise the
    // styled box covers the part from the next start on, and the whole box if both start together.
    if (ctx.next_start >= kNoPosition || span.end <= ctx.next_start) return;
    const int32_t nx = std::max(b.x, ArrangeXOfPosition(ctx.view, ctx.next_start));
    const int32_t right = b.x + b.w;
    if (nx >= right) return;
    app::SetForeColorRGB(kGrey48);
    app::DrawStyledBox(nx, b.y, right - nx, b.h, kOverlapStyle);
}

// Draws a sequence or folder launch in one of two ways: low rows may show only the contents, while
// the others get a name, with contents below it on tall rows. b is changed to the inset box near
// the end, so the mute, solo and repeat drawing follows the visible frame.
void draw_sequence_launch(Addr launch, const ObjectSpan& span, BoxState& b, const ObjectDrawContext& ctx) {
    const int32_t n = launched_number(launch);
    Addr h = header_of(n);
    const std::string label = ObjectLabel(launch);
    const bool folder = h && (P(h + seq::kFolderByte)[0] & seq::kFolderBit);
    const bool alias = h && platform::le32(P(h + seq::kAliasOriginal)) != 0;
    const std::string field = h ? name_field(h) : std::string();
    // A name whose second character is '@' asks for contents in a low row even when the option is
    // off.
    const bool at_sign = field.size() > 1 && field[1] == '@';
    const ArrangeObjectOptions& o = ArrangeObjects().options;
    const int32_t inner = b.h - 2;

    if (h && ctx.row_height < kLowRowContentsLimit && (o.contents_in_low_rows || at_sign)) {
        set_colour(b.colours.back, b.colours.back);
        app::FillBox(b.x, b.y, b.w, b.h);
        set_colour(b.colours.fore, b.colours.back);
        view::PortState& p = view::Port();
        // DrawObjectContents reads its size from the port, so the cell is narrowed to the area
        // inside the frame and put back after the call. p is a reference, so the change is visible
        // there.
        const int16_t cw = p.cell_width, ch = p.cell_height;
        p.cell_width = int16_t(std::max(0, b.w - 3));
        p.cell_height = int16_t(std::max(0, b.h - 4));
        // Positions inside a sequence start at kBar1, hence the offset: an event at kBar1 lands
        // exactly on span.start.
        DrawObjectContents(b.x + 1, b.y + 2, song::EventsOfObject(song::kTableSequences, n),
                           span.start - kBar1, 1, ctx.view);
        p.cell_width = cw, p.cell_height = ch;
        // The inversion follows the contents so that both flip together, and the frame comes later
        // so that it keeps its own colour.
        if (b.selected) app::InvertBox(b.x, b.y, b.w, b.h);
        if (b.muted) app::OverlayPatternBox(b.x, b.y, b.w, b.h);
        frame_in(b.x, b.y, b.w, b.h, b.muted ? kGrey80 : b.colours.fore);
        draw_overlap(span, b, ctx);
        draw_mute_and_solo(b, launch);
        draw_loop_repeats(launch, span, b, ctx, label);
        return;
    }

    int32_t bx = b.x, by = b.y, bw = b.w, bh = b.h;
    // Only boxes 10 to 13 pixels high are inset by one pixel and later get a plain frame. Higher
    // ones take the bevel at full size, and lower ones have no pixels to spare.
    if (inner < kBevelHeight && inner >= 8) bx += 1, by += 1, bw -= 2, bh -= 2;
    set_colour(b.colours.back, b.colours.back);
    app::FillBox(bx, by, bw, bh);
    if (folder) {
        // Folders carry a darker tab along their top.
        app::SetForeColorRGB(ShadeColor(b.colours.back, -25));
        app::FillBox(bx, by, bw, std::min(3, bh));
    }
    // The height given to the name: a line height of 11 reserves 13 pixels, less if the box itself
    // is lower.
    const int32_t name_bar = std::min(bh, line_height() + 2);
    if (ctx.row_height >= kTallRowHeight && h && !o.hide_tall_contents) {
        const ObjectColours cc = ObjectColoursFor(ObjectColourIndexOf(launch), b.muted, false, true);
        set_colour(cc.fore, cc.back);
        view::PortState& p = view::Port();
        const int16_t cw = p.cell_width, ch = p.cell_height;
        p.cell_width = int16_t(std::max(0, bw - 2));
        p.cell_height = int16_t(std::max(0, bh - name_bar - 1));
        // A sequence with hyper draw on shows its line there instead of its events.
        if (ArrangeHyperDrawShows(n)) {
            DrawArrangeHyperDraw(ctx.view, launch, bx, by, bw, bh, name_bar);
        } else {
            // The area is erased in the contents colours set above, which is why
            // DrawObjectContents is told not to erase again. The frame and the name are drawn
            // after this step so that they stay on top.
            app::EraseBox(bx + 1, by + name_bar, bw - 2, bh - name_bar - 1);
            DrawObjectContents(bx + 1, by + name_bar, song::EventsOfObject(song::kTableSequences, n),
                               span.start - kBar1, 1, ctx.view);
        }
        p.cell_width = cw, p.cell_height = ch;
    }
    if (inner >= kBevelHeight) {
        draw_bevel(bx, by, bw, bh, b.colours.back);
    } else if (inner < 8) {
        // Too low for a frame: only the filled box.
    } else {
        frame_in(bx, by, bw, bh, ShadeColor(b.colours.back, -40));
    }
    if (inner >= 6) {
        set_colour(b.colours.fore, b.colours.back);
        int32_t lx = bx + 2;
        if (has_extension(launch) && bw > kExtensionIconWidth + 4) {
            app::SetForeColorRGB(b.colours.fore);
            glyph(lx, by + 1 + std::max(0, (std::min(bh, line_height()) - 7) / 2), 7, kExtensionIcon, 7);
            lx += kExtensionIconWidth;
        }
        set_colour(b.colours.fore, b.colours.back);
        // Folder names are bold and alias names italic, so the two kinds can be told apart at a
        // glance.
        draw_label(lx, by + 1, bx + bw - 1, by + bh, label, folder, alias);
    }
    if (b.colours.invert)
        app::InvertBox(bx, by, bw, std::min(bh, ctx.row_height >= kTallRowHeight ? name_bar : bh));
    if (b.selected && ctx.row_height >= kTallRowHeight) {
        app::SetForeColorRGB(b.colours.fore);
        app::FillBox(bx, by + name_bar - 1, bw, 1);
    }
    draw_overlap(span, b, ctx);
    b.x = bx, b.y = by, b.w = bw, b.h = bh;
    draw_mute_and_solo(b, launch);
    draw_loop_repeats(launch, span, b, ctx, label);
}

void draw_region_launch(Addr launch, const ObjectSpan& span, BoxState& b, const ObjectDrawContext& ctx) {
    uint8_t* region = audio::files::AudioRegionOfEvent(P(launch));
    int32_t inner = b.h - 2;
    // inner was taken before this inset and is not updated, so the later tests on it still refer
    // to the full cell height.
    if (inner >= 8) b.x += 1, b.y += 1, b.w -= 2, b.h -= 2;
    set_colour(b.colours.back, b.colours.back);
    // A launch whose region cannot be found, or one in a very low row, gets just a framed box
    // without name, overlap or repeats.
    if (inner < 6 || !region) {
        app::FillBox(b.x, b.y, b.w, b.h);
        frame_in(b.x, b.y, b.w, b.h, b.muted ? kGrey80 : ShadeColor(b.colours.back, -40));
        return;
    }
    app::FillBox(b.x, b.y, b.w, b.h);
    const int32_t name_bar = std::min(b.h, line_height() + 2);
    if (b.h >= 20) {
        const ObjectColours cc = ObjectColoursFor(ObjectColourIndexOf(launch), b.muted, false, true);
        set_colour(cc.fore, cc.back);
        audio::files::WaveformDrawRegion(region, b.x + 1, b.y + name_bar, b.w - 2, b.h - name_bar - 1);
        ArrangeDrawRegionFades(ctx.view.content, launch, span.x, b.x + 1, b.y + name_bar, b.w - 2,
                               b.h - name_bar - 1);
        const int32_t carried = carried_sequence(launch);
        if (carried && header_of(carried) && inner > 23) {
            view::PortState& p = view::Port();
            const int16_t cw = p.cell_width, ch = p.cell_height;
            p.cell_width = int16_t(b.w - 2), p.cell_height = int16_t(b.h - name_bar - 1);
            // Options 3 keeps the waveform: nothing is erased and numbers are drawn without a
            // background. The carried sequence's events are laid over it on the same time scale.
            DrawObjectContents(b.x + 1, b.y + name_bar, song::EventsOfObject(song::kTableSequences, carried),
                               span.start - kBar1, 3, ctx.view);
            p.cell_width = cw, p.cell_height = ch;
        }
    }
    set_colour(b.colours.fore, b.colours.back);
    const std::string label = ObjectLabel(launch);
    draw_label(b.x + 2, b.y + 1, b.x + b.w - 1, b.y + b.h, label, false, false);
    // The region icon behind the name when there is room: two waves for a stereo pair.
    const int32_t icon_x = b.x + 4 + app::TextWidth(label);
    if (icon_x + 10 < b.x + b.w) {
        const uint8_t* entry = audio::files::AudioFileById(platform::le16(P(launch + 12)));
        const bool stereo = entry && platform::le32(entry + audio::files::afe::kPartner) != 0;
        app::SetForeColorRGB(b.colours.fore);
        glyph(icon_x, b.y + std::max(0, (name_bar - 5) / 2), 8, stereo ? kStereoRegionIcon : kMonoRegionIcon,
              5);
    }
    if (inner >= kBevelHeight) draw_bevel(b.x, b.y, b.w, b.h, b.colours.back);
    if (b.colours.invert) app::InvertBox(b.x, b.y, b.w, name_bar);
    draw_overlap(span, b, ctx);
    draw_mute_and_solo(b, launch);
    draw_loop_repeats(launch, span, b, ctx, ObjectLabel(launch));
}

} // namespace

// Draws one launch at (x, y) in a box of the port's cell size, which the caller sets. The pushed
// colours are popped in reverse order on the single way out, and the pen and text modes return to
// plain copying. Returns before the pushes leave nothing to undo.
void DrawArrangeObjects(Addr launch, int32_t x, int32_t y, const ObjectDrawContext& ctx) {
    if (!in_song(launch, 24)) return;
    const view::PortState& p = view::Port();
    const ObjectSpan span = ArrangeObjectSpan(ctx.view, launch);
    BoxState b{x, y, p.cell_width, p.cell_height, false, false, false, {}};
    if (b.w <= 0 || b.h <= 0) return;
    ++ArrangeObjects().objects_drawn;
    b.own_mute = launch_muted(launch);
    b.muted = b.own_mute || ctx.track_muted;
    b.selected = song::UnitSelected(launch);
    b.colours = ObjectColoursFor(ObjectColourIndexOf(launch), b.muted, b.selected, false);
    app::PushTextColor();
    app::PushBackColor();
    const uint8_t status = song::UnitStatus(launch);
    // Tested before the status, so a pass over the selected objects can refresh an unselected
    // loop's repeats without painting its box again.
    if (ctx.repeats_only) {
        draw_loop_repeats(launch, span, b, ctx, ObjectLabel(launch));
    } else if (status == ev::kStatusLaunch) {
        draw_sequence_launch(launch, span, b, ctx);
    } else if (status == ev::kStatusRegionLaunch) {
        draw_region_launch(launch, span, b, ctx);
    } else if (status == kStatusReserved) {
        set_colour(kGreyA0, kGreyA0);
        app::DrawStyledBox(x, y, b.w, b.h, 15);
        if (b.h > line_height()) {
            set_colour(kGrey30, kGreyA0);
            draw_label(x + 2, y + 1, x + b.w - 1, y + b.h, kReservedLabel, false, false);
        }
    }
    app::PopBackColor();
    app::PopTextColor();
    app::SetPenMode(kPenCopy);
    app::Gdi().text_rop = app::kRopCopy;
}

// --- Rows --------------------------------------------------------------------------------------

namespace {

// The launches of one track in position order: a plain walk over the list's units (first units
// only), bounded by the song's end, so a damaged list cannot lead it astray.
template <typename Visit> void for_each_launch_on_track(Addr list, int track, Visit visit) {
    song::SongArena* s = S();
    const Addr limit = s->end();
    const int16_t word = int16_t(-track);
    // 24 bytes are required because the checks below read up to offset 15 and DrawArrangeObjects
    // refuses a launch with fewer than 24.
    for (Addr a = list; a + 24 <= limit; a += ev::kUnit) {
        const uint8_t* u = s->ptr(a);
        const uint32_t w = platform::le32(u);
        if (song::IsEndWord(w)) return;
        if (w & ev::kContinuation) continue;
        // A launch's status alone is not enough: the words at offsets 6 and 12 must also be
        // continuations, otherwise the entry is too short to hold a track number.
        if (!is_launch_status(uint8_t(w & 0xFF)) || !(platform::le32(u + 6) & ev::kContinuation) ||
            !(platform::le32(u + 12) & ev::kContinuation))
            continue;
        const bool ours = int16_t(platform::le16(u + 14)) == word;
        // The visitor stops the walk by returning false, which saves reading the rest of the list
        // once the visible range has been passed.
        if (ours && !visit(a)) return;
        // The two units just read are continuations (neither a first unit nor the end): on past them.
        a += 2 * ev::kUnit;
    }
}

} // namespace

// Draws the visible launches of one track and returns the furthest right x they reach, at least
// the visible left edge. The optional automation lane takes its height off first, and nothing is
// drawn if none is left.
int32_t DrawArrangeRow(const ArrangeView& view, const ArrangeRowPlace& row) {
    int32_t last_right = view.visible_left;
    if (!S() || row.height < 1) return last_right;
    Addr list = song::EventsOfObject(song::kTableSequences, row.folder);
    if (!in_song(list, ev::kUnit)) return last_right;
    int32_t height = row.height;
    if (auto lane = ArrangeObjects().options.automation_lane)
        height -= std::max(0, lane(row.folder, row.track, row.y, row.height));
    if (height < 1) return last_right;
    ObjectDrawContext ctx;
    ctx.view = view;
    ctx.row_height = height;
    if (Addr t = song::FolderTrackRecordOf(row.folder, row.track); t && in_song(t, song::trk::kSize))
        ctx.track_muted = P(t + song::trk::kFlags3)[0] & 0x01;
    view::PortState& p = view::Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    // What drawing can change: the port's clip and the window's own, when the port clips at all.
    // Objects wholly outside it are passed over before their names are looked up or measured.
    const view::PortGlobals& layer = view::PortLayer();
    // Without a current window the bounds stay at the extremes, so no object is passed over on
    // account of the clip.
    view::RectRecord clip{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    if (layer.window_current) {
        clip = view::RectRecord{p.clip_left, p.clip_top, p.clip_right, p.clip_bottom};
        if (layer.has_extra_clip) {
            clip.left = std::max(clip.left, layer.extra_clip.left);
            clip.top = std::max(clip.top, layer.extra_clip.top);
            clip.right = std::min(clip.right, layer.extra_clip.right);
            clip.bottom = std::min(clip.bottom, layer.extra_clip.bottom);
        }
    }
    const bool row_shown = row.y < clip.bottom && row.y + height > clip.top && clip.left < clip.right;
    bool passed_over = false;
    // A pass draws the launches its filter lets through; each is drawn once the next one on the
    // track is known, since its overlap and repeats end there.
    const auto pass = [&](bool selected_only, bool unselected_only) {
        Addr pending = 0;
        const auto draw = [&](Addr e, int32_t next_start) {
            const ObjectSpan span = ArrangeObjectSpan(view, e);
            const bool selected = song::UnitSelected(e);
            // An object ending left of the visible area is dropped, except a looping one, whose
            // repeats may still reach into view, and a selected one in the pass over selected
            // objects.
            if (span.x + span.width < view.visible_left && !launch_loops(e) && !(selected_only && selected))
                return;
            if (unselected_only && selected) return;
            // In a selected-only pass unselected launches are skipped, but when draw_mode is
            // exactly 8 a looping one still draws its repeats.
            ctx.repeats_only = selected_only && !selected;
            if (ctx.repeats_only && !(view.draw_mode == 8 && launch_loops(e))) return;
            // A looped object's repeats may reach the visible right edge.
            const int32_t reach =
                launch_loops(e) ? std::max(span.x + span.width, view.visible_right) : span.x + span.width;
            if (!row_shown || span.x >= clip.right || reach <= clip.left) {
                // Still counted although nothing is painted, because the return value and the
                // erase at the end depend on where the objects end, not on what the clip lets
                // through.
                last_right = std::max(last_right, span.x + span.width);
                passed_over = true;
                return;
            }
            ctx.next_start = next_start;
            // The cell width has 16 bits, and a long object at high zoom can be wider than 32767
            // pixels, so it is capped below that.
            p.cell_width = int16_t(std::min<int32_t>(span.width, 32000));
            p.cell_height = int16_t(height);
            DrawArrangeObjects(e, span.x, row.y, ctx);
            last_right = std::max(last_right, span.x + span.width);
        };
        bool past_right = false;
        for_each_launch_on_track(list, row.track, [&](Addr e) {
            // With launches at positions 100 and 200, the first is drawn on reaching the second,
            // with next_start 200; the second is drawn after the walk with kNoPosition.
            if (pending) draw(pending, word_position(e));
            pending = 0;
            if (past_right) return false;
            if (ArrangeXOfPosition(view, word_position(e)) >= view.visible_right)
                past_right = true;
            else
                pending = e;
            return true;
        });
        if (pending) draw(pending, kNoPosition);
    };
    if (view.draw_mode & 0x80) {
        // Two passes put the selected objects on top of the unselected ones where they overlap.
        pass(false, true);
        pass(true, false);
    } else {
        pass(view.draw_mode & 0x08, view.draw_mode & 0x10);
    }
    p.cell_width = cw, p.cell_height = ch;
    if (passed_over) {
        // The pen and text modes an object's drawing leaves behind, as if it had been drawn.
        app::SetPenMode(kPenCopy);
        app::Gdi().text_rop = app::kRopCopy;
    }
    if ((view.draw_mode & 0x02) && last_right < view.visible_right)
        app::EraseBox(last_right, row.y, view.visible_right - last_right, height);
    return last_right;
}

// Shows a sequence being recorded as a plain frame around its events, before it has a launch. The
// frame reaches from the recording position to the latest event found.
void DrawRecordingPreview(const ArrangeView& view, const RecordingPreview& r) {
    Addr h = header_of(r.sequence);
    if (!h || r.height < 1) return;
    Addr list = song::EventsOfObject(song::kTableSequences, r.sequence);
    int32_t last = r.position;
    for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        last = std::max(last, r.position + word_position(e) - kBar1);
    const int32_t x = ArrangeXOfPosition(view, r.position);
    // The 6 extra pixels leave room for the symbol of the last event, which is drawn rightward
    // from its x.
    const int32_t w = std::max(1, ArrangeXOfPosition(view, last) - x) + 6;
    app::PushTextColor();
    app::SetForeColorRGB(ArrangeObjects().default_text);
    app::FrameBox(x, r.y + 1, w, r.height - 2);
    view::PortState& p = view::Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    p.cell_width = int16_t(w), p.cell_height = int16_t(std::max(0, r.height - 2));
    DrawObjectContents(x, r.y + 1, list, r.position - kBar1, 1, view);
    p.cell_width = cw, p.cell_height = ch;
    app::PopTextColor();
}

} // namespace mizar::editors
