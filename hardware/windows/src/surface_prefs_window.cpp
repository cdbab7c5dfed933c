// The control surfaces' "Preferences" window: a panel over the preferences block with a page
// selector (block byte 176) and five pages, opened as a tabbed window through the view engine.
#include "hardware/windows/surface_prefs_window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/gdi.h"
#include "app/platform/texts.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/surface_windows.h"
#include "viewengine/panel_hosts.h"
#include "viewengine/spec.h"

namespace mizar::hardware::surface {

using view::SpecEntry;
using view::SpecOperand;

namespace {

// Offsets of the block the pages edit.
constexpr int kPrefsFeedbackFlags = 6427, kPrefsFlashTime = 6428, kPrefsControlsPower = 6430,
              kPrefsLongNames = 6431, kPrefsTouchFlags = 7455, kPrefsResolution = 8992, kPrefsPacing = 8994;
// Rows advance by 22, so a page starting at y 32 has its next rows at 54, 76 and 98. Values sit at
// x 250, to the right of labels that start at x 8.
constexpr int kPrefsRow = 22, kPrefsValueColumn = 250;

// The panel's entries: leaves are kept at stable addresses, since an adapter's value object is
// the entry right behind it.
// A fixed pool: an adapter and its value object must lie side by side, and no entry may move.
struct LeafPool {
    // With twelve port rows the five pages take 13, 13, 11, 2 and 1 entries and the selector one
    // more, 41 of the 64 places. Recount before adding controls, since a full pool ends the
    // program.
    std::array<SpecEntry, 64> entries;
    size_t count = 0;
    SpecEntry& push_back(const SpecEntry& e) {
        if (count == entries.size()) std::abort(); // the panel below is fixed: a programming error
        entries[count] = e;
        return entries[count++];
    }
    // Valid only after a first push_back; with a count of zero the index would wrap round.
    SpecEntry& back() { return entries[count - 1]; }
    size_t size() const { return count; }
    SpecEntry& operator[](size_t i) { return entries[i]; }
};
// The list, the choice and the groups refer to one another by address, so their storage sits in
// one object that is filled once and then left alone.
struct PrefsPanel {
    LeafPool leaves;
    std::vector<SpecEntry> pages[5];
    std::vector<SpecEntry> root;
    SpecEntry* page_lists[5] = {};
    uint8_t page_counts[5] = {};
    SpecEntry list;
    SpecEntry page_value;
    bool built = false;
};
// The panel is created on first use and lasts until the program ends, so the addresses inside it
// stay valid from one opening of the window to the next.
PrefsPanel& prefs_panel() {
    static PrefsPanel p;
    return p;
}

SpecEntry prefs_leaf(uint16_t kind, int16_t x, int16_t y, int16_t w, int16_t h) {
    SpecEntry e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.width = w;
    e.height = h;
    return e;
}
// A group handing its leaf the block's byte at `offset`; the leaf's place moves to the group.
SpecEntry prefs_at(int32_t offset, SpecEntry* leaf) {
    SpecEntry g;
    g.kind = view::kSpecSingle;
    g.op1 = SpecOperand::Of(leaf);
    g.op2 = SpecOperand(offset);
    g.x = leaf->x;
    g.y = leaf->y;
    g.width = leaf->width;
    g.height = leaf->height;
    // A value placed at 250, 54 thus becomes a group at 250, 54 holding a leaf at 0, 0; keeping
    // both would state the position twice.
    leaf->x = leaf->y = 0;
    return g;
}

// The entry passed in is the adapter. The number pushed right after it holds the range and width,
// and e + 1 reaches it.
int32_t tenths_get(SpecEntry* e, const uint8_t* data) {
    return view::SpecGetValue(e + 1, data);
}
// The old value has to be read before the store overwrites it. For the display duration,
// SurfacePreferenceChanged only applies the block again, as the offset matches neither of its
// special cases.
void tenths_set(SpecEntry* e, uint8_t* data, int32_t value) {
    const int32_t old = view::SpecGetValue(e + 1, data);
    view::SpecSetValue(e + 1, data, value);
    SurfacePreferenceChanged(data, value, old);
}
// Options with side effects go through this setter so the change action hears of them.
int32_t option_get(SpecEntry* e, const uint8_t* data) {
    return view::SpecGetValue(e + 1, data);
}
// The new value is read back instead of passing the argument on, so both values come from the same
// getter and can be compared bit by bit.
void option_set(SpecEntry* e, uint8_t* data, int32_t value) {
    const int32_t old = view::SpecGetValue(e + 1, data);
    view::SpecSetValue(e + 1, data, value);
    SurfacePreferenceChanged(data, view::SpecGetValue(e + 1, data), old);
}

// Fills one page from top to bottom, with y as the cursor. check, number and tenths step y by one
// row, but label does not, so a value can share its label's row; a caller using a label as a
// heading must step y itself.
struct PageBuilder {
    PrefsPanel& p;
    int page;
    int16_t y = 32; // the page's own controls start below the selector (its tabs)
    void add(int32_t offset, const SpecEntry& leaf) {
        p.leaves.push_back(leaf);
        // The group must point at the pool's copy, because the leaf passed in is a local of the
        // caller.
        p.pages[page].push_back(prefs_at(offset, &p.leaves.back()));
    }
    void label(const char* text, int16_t x = 8) {
        SpecEntry l = prefs_leaf(view::kSpecLabel, x, y, 230, 16);
        l.op1 = SpecOperand::Text(text);
        add(0, l);
    }
    // A check box of one bit; through the change action when `notify`.
    void check(const char* text, int32_t offset, uint8_t mask, bool notify = false) {
        SpecEntry b = prefs_leaf(view::kSpecBitSwitch, 8, y, 340, 16);
        b.op1 = SpecOperand::Text(text);
        b.mask = mask;
        if (notify) {
            SpecEntry a = prefs_leaf(view::kSpecAdapter, 8, y, 340, 16);
            a.getter = &option_get;
            a.setter = &option_set;
            // The adapter goes in first and the box directly behind it, as option_get and
            // option_set expect. With 20 entries in use they land at 20 and 21, and size() - 2
            // gives 20, the adapter. prefs_at clears only the adapter's position, so the box's is
            // cleared by hand.
            p.leaves.push_back(a);
            p.leaves.push_back(b);
            p.leaves.back().x = p.leaves.back().y = 0;
            p.pages[page].push_back(prefs_at(offset, &p.leaves[p.leaves.size() - 2]));
        } else {
            add(offset, b);
        }
        y = int16_t(y + kPrefsRow);
    }
    void number(const char* text, int32_t offset, int32_t lo, int32_t hi, bool wide, bool notify = false) {
        label(text);
        SpecEntry n = prefs_leaf(view::kSpecNumber, kPrefsValueColumn, y, 60, 16);
        n.minimum = lo;
        n.maximum = hi;
        // A maximum such as 16383 does not fit in a byte, so a wide number spans 16 bits, written
        // as 15 because the field holds the count minus one.
        if (wide) n.bit_position = 1, n.bit_count_minus_one = 15;
        if (notify) {
            SpecEntry a = prefs_leaf(view::kSpecAdapter, kPrefsValueColumn, y, 60, 16);
            a.getter = &option_get;
            a.setter = &option_set;
            p.leaves.push_back(a);
            p.leaves.push_back(n);
            p.leaves.back().x = p.leaves.back().y = 0;
            p.pages[page].push_back(prefs_at(offset, &p.leaves[p.leaves.size() - 2]));
        } else {
            add(offset, n);
        }
        y = int16_t(y + kPrefsRow);
    }
    void tenths(const char* text, int32_t offset, int32_t lo, int32_t hi) {
        label(text);
        SpecEntry a = prefs_leaf(view::kSpecAdapter, kPrefsValueColumn, y, 60, 16);
        // The block stores whole tenths, so the range 1 to 999 reads as 0.1 to 99.9 seconds; only
        // the drawing divides.
        a.op1 = SpecOperand::Of(static_cast<view::SpecRoutine>(&DrawTenthsValue));
        a.getter = &tenths_get;
        a.setter = &tenths_set;
        SpecEntry n = prefs_leaf(view::kSpecNumber, 0, 0, 60, 16);
        n.minimum = lo;
        n.maximum = hi;
        n.bit_position = 1, n.bit_count_minus_one = 15;
        p.leaves.push_back(a);
        p.leaves.push_back(n);
        p.pages[page].push_back(prefs_at(offset, &p.leaves[p.leaves.size() - 2]));
        y = int16_t(y + kPrefsRow);
    }
};

void build_prefs_panel() {
    PrefsPanel& p = prefs_panel();
    // A second run would append every page again. It also means the number of port rows stays as
    // it was at the first opening, while their text is worked out at each drawing.
    if (p.built) return;
    p.built = true;
    {
        PageBuilder b{p, 0};
        b.label("MIDI ports of the control surfaces:");
        b.y = int16_t(b.y + kPrefsRow);
        // One drawn row per output port (the ports known when the window is first opened).
        const int ports = std::min(SurfaceOutPortCount(), 12);
        for (int i = 0; i < std::max(ports, 1); ++i) {
            SpecEntry row = prefs_leaf(view::kSpecPainted, 8, b.y, 360, 18);
            row.op2 = SpecOperand::Of(static_cast<view::SpecRoutine>(&DrawCommunicationList));
            // The field carries the row's port index here, not a limit. Without ports one row
            // still remains, and its -1 makes DrawCommunicationList say so.
            row.minimum = ports ? i : -1;
            b.add(0, row);
            b.y = int16_t(b.y + kPrefsRow);
        }
    }
    {
        PageBuilder b{p, 1};
        b.check("Touching fader selects track", kPrefsTouchFlags, 0x04);
        b.number("Relative control resolution", kPrefsResolution, 1, 16383, true);
        b.number("Use multiple controls per parameter:", kPrefsControlsPower, 0, 3, false, true);
        // This bit shares its byte with the five info options of the next page. The boxes that
        // notify are those whose bits SurfacePreferenceChanged tests: 0x20, 0x08 and 0x10.
        b.check("only when all parameters fit on one page", kPrefsFeedbackFlags, 0x20, true);
        b.tenths("Display duration (s)", kPrefsFlashTime, 1, 999);
        b.number("Maximum MIDI band width (%)", kPrefsPacing, 1, 100, false);
    }
    {
        PageBuilder b{p, 2};
        b.label("Show value unit for");
        b.y = int16_t(b.y + kPrefsRow);
        b.check("Parameter Name", kPrefsFeedbackFlags, 0x01);
        b.check("Parameter value", kPrefsFeedbackFlags, 0x02);
        b.check("Allow multiple infos", kPrefsFeedbackFlags, 0x04);
        b.check("Show info when selecting tracks", kPrefsFeedbackFlags, 0x08, true);
        b.check("Show info when editing volume", kPrefsFeedbackFlags, 0x10, true);
        b.label("Show long names while editing:");
        b.y = int16_t(b.y + kPrefsRow);
        b.check("Instrument/Plug-In parameters", kPrefsLongNames, 0x02);
        b.check("Volume and other parameters", kPrefsLongNames, 0x01);
    }
    {
        PageBuilder b{p, 3};
        b.label("Colors");
        b.y = int16_t(b.y + kPrefsRow);
        b.label("The surfaces' displays show the program's colours.");
    }
    {
        PageBuilder b{p, 4};
        b.check("Ask before saving the surface preferences at quit", gprefs::kQuitFlags, 0x02);
    }
    // The page selector: the first popup of the panel, on block byte 176.
    SpecEntry selector = prefs_leaf(view::kSpecPopup, 8, 8, 160, 16);
    selector.minimum = 0;
    selector.maximum = 4;
    selector.name_width = 16;
    // The names are packed without separators, each padded to 16 characters, so page 2 starts at
    // character 32. A new name needs the same padding and a higher maximum.
    selector.names = SpecOperand::Text("Communication   Global Settings Display Settings"
                                       "Colors          Safety Messages ");
    p.leaves.push_back(selector);
    p.root.push_back(prefs_at(kSurfacePrefsPage, &p.leaves.back()));
    // A vector may move its entries while it grows, so these pointers are taken only once every
    // page is complete; the same holds for root below.
    for (int i = 0; i < 5; ++i) {
        p.page_lists[i] = p.pages[i].data();
        p.page_counts[i] = uint8_t(p.pages[i].size());
    }
    p.page_value = prefs_leaf(view::kSpecNumber, 0, 0, 0, 0);
    p.page_value.minimum = 0;
    p.page_value.maximum = 4;
    SpecEntry choice;
    choice.kind = view::kSpecChoice;
    choice.op1 = SpecOperand::Of(&p.page_value);
    // The choice finds the page byte by a fixed address, the selector by its offset in the block
    // given to the window. They agree only if the panel is opened over SurfaceGlobalPrefs().
    choice.op2 = SpecOperand::Of(SurfaceGlobalPrefs() + kSurfacePrefsPage);
    choice.choice_lists = p.page_lists;
    choice.choice_counts = p.page_counts;
    p.root.push_back(choice);
    p.list.kind = view::kSpecList;
    p.list.op1 = SpecOperand::Of(p.root.data());
    p.list.count = int16_t(p.root.size());
}

int32_t open_from_kind(int32_t page) {
    return OpenSurfacePreferences(page);
}
} // namespace

SpecEntry* SurfacePreferencesPanel() {
    build_prefs_panel();
    return &prefs_panel().list;
}

int32_t OpenSurfacePreferences(int32_t page) {
    uint8_t* g = SurfaceGlobalPrefs();
    g[kSurfacePrefsLanguage] = uint8_t(app::ReadRegistryLanguage());
    // A negative page keeps the stored one, and a request for 9 opens page 4. A stored value above
    // 4 falls back to page 0.
    if (page >= 0) g[kSurfacePrefsPage] = uint8_t(std::min(page, 4));
    if (g[kSurfacePrefsPage] > 4) g[kSurfacePrefsPage] = 0;
    const std::string title = "Preferences";
    const uint8_t shown = g[kSurfacePrefsPage];
    view::OpenPanelWindow(title, SurfacePreferencesPanel(), g, 40, 40, kSurfacePrefsWidth,
                          kSurfacePrefsHeight, view::kPanelActivate);
    // Building the pages walks the selector through every page: the one shown is the stored one.
    g[kSurfacePrefsPage] = shown;
    return 0;
}

void DrawTenthsValue(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data) {
    const int32_t v = entry ? view::SpecGetValue(entry, data) : 0;
    char text[16];
    // A stored 25 is drawn as 2.5, padded to four characters; a null entry gives 0.0.
    std::snprintf(text, sizeof text, "%4.1f", double(v) / 10.0);
    app::DrawString(x + 2, y, text);
}

void DrawCommunicationList(SpecEntry* entry, int32_t x, int32_t y, uint8_t*) {
    if (SurfaceGlobalPrefs()[kSurfacePrefsPage] != 0 || !entry) return;
    const int32_t port = entry->minimum;
    // The ports are counted again here because a row can outlast the port it was built for.
    if (port < 0 || port >= SurfaceOutPortCount()) {
        app::DrawString(x + 4, y + 1, "No MIDI ports");
        return;
    }
    std::string name = OutputPortNameAt(port);
    if (name.empty()) name = "Port " + std::to_string(port + 1);
    // The port, and how many surface devices send through it.
    int devices = 0;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        devices += d->data[devhdr::kOutPort] == port;
    // Port index 0 named Synth with two devices reads "1  Synth  (2 devices)"; with no device the
    // bracket is left out.
    const std::string text =
        std::to_string(port + 1) + "  " + name +
        (devices ? "  (" + std::to_string(devices) + (devices == 1 ? " device)" : " devices)")
                 : std::string());
    app::DrawString(x + 4, y + 1, text);
}

void SurfacePreferenceChanged(const uint8_t* data, int32_t value, int32_t old) {
    uint8_t* g = SurfaceGlobalPrefs();
    // The option is recognised by its place alone, so data must point into the global block.
    const intptr_t at = data - g;
    // Old 0x01 and new 0x21 give 0x20, the one bit that was switched. For other offsets no bit
    // counts as changed.
    const uint8_t changed = at == kPrefsFeedbackFlags ? uint8_t(value ^ old) : 0;
    if (at == kPrefsControlsPower || (changed & 0x20)) {
        // How plug-in parameters spread over the controls: the old spread is taken down, the new
        // one shown, in one batch.
        BeginSurfaceUpdate();
        // The setter has already stored the new value, so the old one is put back while the old
        // spread is taken down. Both options handled here fit in one byte.
        g[at] = uint8_t(old);
        ApplySurfaceGlobalPrefs();
        SurfaceNotifyPluginParameters(true);
        g[at] = uint8_t(value);
        ApplySurfaceGlobalPrefs();
        SurfaceNotifyPluginParameters(false);
        EndSurfaceUpdate();
    }
    // Runs for every notified change, including one just handled in the batch above.
    ApplySurfaceGlobalPrefs();
    // The info displays: every record shows again.
    if (changed & 0x18) SurfaceNotifyAll(0, -1);
}

// Until this has run, the hook does not lead to this window.
void InstallSurfacePreferencesWindow() {
    SurfacePreferencesWindowHook() = &open_from_kind;
}

} // namespace mizar::hardware::surface
