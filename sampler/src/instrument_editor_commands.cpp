/*
 * Applies what the user does in the instrument editor to the zones and groups of the shown
 * instrument. Field edits reach SamplerEditorFieldChanged or SamplerEditorFrameEdited, which
 * settle conflicting values, mark the instrument modified, and return flags saying what to redraw.
 * The SamplerCmd functions answer a query bit before they act, so a menu can ask whether they are
 * enabled. Deleting sets a flag and leaves the object in its list, so loops here often have to
 * skip deleted objects. Changes that affect playing end in SamplerBuildKeyMap, after the objects
 * are final. The view mask and options live in the shared preferences.
 */
#include "sampler/instrument_editor_commands.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_prefs.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

// The seven % signs take the zone count and then the six counters of SamplerCmdUpdateFromFiles, in
// that order. The buttons answer 1, 2 and 3 from the left, so moving one changes what the code
// does with the answer.
constexpr const char* kAlertDifferences =
    "[1][Differences detected for % zone(s).|Start: %|End: %|Loop ON: %|Loop start: %|Loop end: %|Other "
    "differences: %][Select|Cancel|CHANGE]";
constexpr const char* kAlertChanged =
    "[1][% zone(s) have been changed.|Sample start: %|Samle end: %|Loop ON: "
    "%|Loop start: %|Loop end: %|Other changes: %][Ok]";

// May point to an instrument that has since been closed. Read it through SamplerCopySource, which
// checks it against the list first.
SamplerInstrument* g_copy_source = nullptr;
// Counts zones changed by SamplerZonesFollowRegion until SamplerTakeZoneChanges collects the
// number.
int32_t g_zone_changes = 0;

uint16_t options() {
    return uint16_t(Sampler().prefs.sampler_flags);
}
bool option(uint16_t bit) {
    return (options() & bit) != 0;
}

// Visits deleted objects too, so f has to filter them. The next pointer is read after f returns,
// so f must not unlink or free the object it is given.
template <typename F> void each(SamplerInstrument* in, int kind, F f) {
    for (SamplerObject* o = in->heads[kind]; o; o = o->next)
        f(o);
}
template <typename F> void each_zone(SamplerInstrument* in, F f) {
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
        f(static_cast<SamplerZone*>(o));
}

// Sets the flag and nothing more; a caller whose change affects playing must also rebuild the key
// map.
void modified(SamplerInstrument* in) {
    in->add_flags(SamplerFlagModified);
}

// The same sample data again after a change of where it starts playing. No voice or key map
// may reach the memory replaced: the key map is empty meanwhile and published whole again.
void reload(SamplerInstrument* in, SamplerSample* s) {
    // An instrument that is not open is left alone, as is a sample without audio.
    if (!s || !s->HasAudio() || in->open_count <= 0) return;
    if (Sampler().stop_voices) Sampler().stop_voices(in);
    SamplerKeyMapFree(in);
    SamplerKeyMapAllocate(in);
    const int32_t e = SamplerLoadSamples(s, in, false);
    // Built even when the load failed, so that the instrument is not left with the empty map. The
    // error is reported after that.
    SamplerBuildKeyMap(in);
    if (e != 0) app::ReportFileError(e);
}

// True when exactly one section of the given side is shown; none and several both give false.
bool sections_one(uint32_t mask, uint32_t side) {
    return std::popcount(mask & side) == 1;
}

// An empty mask gives -1, where countr_zero alone would give 32, which is no valid bit.
int lowest_bit(uint32_t m) {
    return m ? std::countr_zero(m) : -1;
}

void deselect_close_all(SamplerInstrument* in) {
    SamplerInstrumentClearFlags(in, kKindZone, kFlagSelected);
    SamplerInstrumentClearFlags(in, kKindZone, kFlagOpen);
    SamplerInstrumentClearFlags(in, kKindGroup, kFlagSelected);
    SamplerInstrumentClearFlags(in, kKindGroup, kFlagOpen);
}

bool any_flagged(SamplerInstrument* in, int kind, uint32_t bits) {
    return SamplerInstrumentCountFlagged(in, kind, bits, false) > 0;
}

bool any_selected(SamplerInstrument* in) {
    return any_flagged(in, kKindZone, kFlagSelected) || any_flagged(in, kKindGroup, kFlagSelected);
}

// Deleted objects stay in the list until they are purged, so the list length is not the number the
// user sees.
int32_t count_live(SamplerInstrument* in, int kind) {
    int32_t n = 0;
    each(in, kind, [&](SamplerObject* o) { n += !o->deleted(); });
    return n;
}

} // namespace

// ---- View ----

uint32_t SamplerViewMaskToggle(uint32_t mask, int bit) {
    // Bits 0 to 3 hold modes, 4 to 17 belong to the zone side and 18 to 31 to the group side. The
    // result is a new mask; nothing is stored here.
    bit &= 31;
    const uint32_t m = 1u << bit;
    // Bit 0 is an action, not a state: it shows everything on both sides and leaves the low four
    // bits as they were.
    if (bit == 0) {
        mask |= 0xFFFFFFF0u;
    } else if ((mask & kSamplerViewToggleMode) && bit >= 4 && bit != 13 && !(mask & m)) {
        // In toggle mode a hidden section replaces the one shown on its own side, while the other
        // side keeps its bits. With bit 4 shown, asking for bit 10 leaves bit 10 alone. The
        // crossfade bit survives because it belongs to the loop row and is no section of its own.
        if (bit < 18)
            mask = (mask & (0xFu | kSamplerViewCrossfade | 0xFFFC0000u)) | m;
        else
            mask = (mask & 0x3FFFFu) | m;
    } else {
        // Outside toggle mode, or for a section already shown, the bit just flips. If that hides
        // the last section of a side, the fallback at the end shows its first one.
        mask ^= m;
    }
    // On entering toggle mode a side with several sections falls back to its first, bit 4 or bit
    // 18. A side that already shows exactly one keeps it. The mask 0x3DFE0 leaves out bit 13, so
    // the crossfade setting is kept.
    if (bit == 1 && (mask & kSamplerViewToggleMode)) {
        if (!sections_one(mask, kSamplerZoneSections)) mask = (mask & ~0x3DFE0u) | 0x10u;
        if (!sections_one(mask, kSamplerGroupSections)) mask = (mask & 0x3FFFFu) | 0x40000u;
    }
    // Neither side may end up empty, so bit 4 or bit 18 is put back.
    if (!(mask & kSamplerZoneSections)) mask |= 0x10u;
    if (!(mask & kSamplerGroupSections)) mask |= 0x40000u;
    return mask;
}

// With side 0 this switches toggle mode, and leaving the mode shows all sections again. Otherwise
// side is the first bit of the side to step, and the next section after the shown one takes its
// place, starting over after the last.
uint32_t SamplerViewMaskStep(uint32_t mask, int side) {
    if (side == 0) {
        mask = SamplerViewMaskToggle(mask, 1);
        return (mask & kSamplerViewToggleMode) ? mask : SamplerViewMaskToggle(mask, 0);
    }
    if (!(mask & kSamplerViewToggleMode)) return mask;
    const uint32_t sections = side < 18 ? kSamplerZoneSections : kSamplerGroupSections;
    const int shown = lowest_bit(mask & sections & (~0u << side));
    // With bit 6 shown, the mask keeps sections from bit 7 up. Bit 31 is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    const uint32_t after = shown < 0 || shown >= 31 ? 0 : sections & (~0u << (shown + 1));
    const int next = after ? lowest_bit(after) : lowest_bit(sections);
    return SamplerViewMaskToggle(mask, next);
}

namespace {

// The preferences hold the mask that later toggles and steps start from; the editor gets a copy.
// Both are set before the redraw so that it sees the new mask.
void store_mask(SamplerEditorContent& ed, uint32_t mask) {
    Sampler().prefs.editor_view_mask = mask;
    ed.view_mask = mask;
    SamplerPrefsWrite();
    if (ed.redraw) ed.redraw();
}

} // namespace

int32_t InstrumentEditorToggleView(SamplerEditorContent& ed, int32_t param) {
    const int bit = param & 31;
    const uint32_t mask = Sampler().prefs.editor_view_mask;
    // The low five bits of param name the view bit and the flags above them select the question.
    // Bit 0 is never reported as checked, since it is an action.
    if (param & kSamplerCmdChecked) return bit != 0 && (mask & (1u << bit)) != 0;
    // Auto crossfade (bit 13) can be chosen only while the loop section, bit 12, is shown, because
    // its row hangs below the loop row.
    if (param & kSamplerCmdQuery) return ed.instrument && (bit != 13 || (mask & 0x1000u));
    if (!ed.instrument) return 0;
    store_mask(ed, SamplerViewMaskToggle(mask, bit));
    return 1;
}

void InstrumentEditorStepView(SamplerEditorContent& ed, int32_t side) {
    if (!ed.instrument) return;
    const uint32_t mask = Sampler().prefs.editor_view_mask;
    const uint32_t now = SamplerViewMaskStep(mask, side);
    // An unchanged mask, as when stepping outside toggle mode, causes no write of the preferences
    // and no redraw.
    if (now != mask) store_mask(ed, now);
}

// ---- Rows and heights ----

bool SamplerZoneShowsPan(const SamplerZone& z) {
    // Pan is hidden only when the zone uses its own output and that output is 5 or higher.
    // SamplerEditorFieldChanged asks for a refresh when an output crosses 5.
    return !((z.u8(zone::kFlags) & zone::kOwnOutput) && z.u8(zone::kOutput) >= 5);
}

// Returns the visible rows from top to bottom. The order of the calls decides the order on screen,
// which is not bit order: row 14 stands between 10 and 11.
std::vector<SamplerEditorRow> SamplerZoneRows(const SamplerZone& z, uint32_t mask, int32_t line_height) {
    std::vector<SamplerEditorRow> rows;
    const bool one_shot = (z.u8(zone::kFlags) & zone::kOneShot) != 0;
    auto row = [&](int bit, const char* label, int32_t h) {
        if (mask & (1u << bit)) rows.push_back({bit, label, h});
    };
    // The header height is taken off because SamplerZoneBlockHeight adds it once for the block.
    // Header and this row together come to line_height + 41.
    row(4, "Audio File", line_height + 41 - kSamplerHeaderHeight);
    row(5, "Group", 21);
    row(6, "Key Note", kSamplerRowHeight);
    row(7, "Zone Range", kSamplerRowHeight);
    row(8, "Select Range", kSamplerRowHeight);
    row(9, "One Shot", kSamplerRowHeight);
    row(10, "Volume", kSamplerRowHeight);
    row(14, "KVQ Output", kSamplerRowHeight);
    row(11, "Start Frame", kSamplerRowHeight);
    // A one-shot zone has no loop, so its loop row is dropped. If the loop is the only zone
    // section in view, the row stays, or the open block would be empty.
    if (mask & 0x1000u) {
        if (!one_shot) {
            rows.push_back({12, "Loop", kSamplerRowHeight});
            if (mask & kSamplerViewCrossfade) rows.push_back({13, "Auto Crossfade", kSamplerRowHeight});
        } else if ((mask & kSamplerZoneSections) == 0x1000u) {
            rows.push_back({12, "Loop", kSamplerRowHeight}); // the one-shot notice
        }
    }
    return rows;
}

std::vector<SamplerEditorRow> SamplerGroupRows(const SamplerGroup& g, uint32_t mask) {
    std::vector<SamplerEditorRow> rows;
    auto row = [&](int bit, const char* label, int32_t h) {
        if (mask & (1u << bit)) rows.push_back({bit, label, h});
    };
    row(18, "Volume", kSamplerRowHeight);
    row(20, "KVQ Output", kSamplerRowHeight);
    row(19, "Voices", kSamplerRowHeight);
    row(23, "Trigger on", kSamplerRowHeight);
    if (mask & (1u << 24)) {
        // The row grows by 18 when the first selection is set and by 36 when the second is set as
        // well. A third adds nothing. The second is tested only under the first, matching the
        // clean-up in SamplerEditorFieldChanged.
        int32_t h = kSamplerRowHeight;
        if (g.u8(group::kSelectBy1)) h += g.u8(group::kSelectBy2) ? 36 : 18;
        rows.push_back({24, "Select by", h});
    }
    row(25, "Key Range", kSamplerRowHeight);
    if (g.u8(group::kTrigger) != 1) row(21, "ADSR Offset", 29);
    row(22, "Cutoff Offset", kSamplerRowHeight);
    return rows;
}

// Adds up the same rows that SamplerZoneRows returns, so a row added or resized there changes the
// height too. A closed block has a fixed height whatever the mask.
int32_t SamplerZoneBlockHeight(const SamplerZone& z, uint32_t mask, int32_t line_height) {
    if (!(z.flags() & kFlagOpen)) return kSamplerClosedHeight;
    int32_t h = kSamplerHeaderHeight;
    for (const SamplerEditorRow& r : SamplerZoneRows(z, mask, line_height))
        h += r.height;
    return h;
}

int32_t SamplerGroupBlockHeight(const SamplerGroup& g, uint32_t mask) {
    if (!(g.flags() & kFlagOpen)) return kSamplerClosedHeight;
    int32_t h = kSamplerHeaderHeight;
    for (const SamplerEditorRow& r : SamplerGroupRows(g, mask))
        h += r.height;
    return h;
}

// ---- Value fields ----

namespace {

// The same byte compares differently by type: 0xFE is 254 unsigned but -2 signed, which decides
// whether a low and high pair is out of order.
int32_t value_of(const SamplerObject* o, int32_t offset, bool is_signed) {
    return is_signed ? o->s8(offset) : o->u8(offset);
}

// Ctrl on a selected object: every other selected object of its kind takes the same bits.
int32_t to_selected(SamplerInstrument* in, SamplerObject* o, int32_t offset, uint8_t bits, int modifiers) {
    if (!(modifiers & kEditCtrl) || !(o->flags() & kFlagSelected)) return 0;
    int32_t changed = 0;
    each(in, o->kind(), [&](SamplerObject* p) {
        if (p == o || p->deleted() || !(p->flags() & kFlagSelected)) return;
        // Only the given bits are taken over. With bits 0x04, an edited byte 0x05 and another
        // object's 0x02, the other becomes 0x06 and keeps its remaining flags. An object that
        // already agrees is not counted.
        const uint8_t v = uint8_t((p->u8(offset) & ~bits) | (o->u8(offset) & bits));
        if (v != p->u8(offset)) {
            p->set_u8(offset, v);
            ++changed;
        }
    });
    return changed;
}

void set_group(SamplerInstrument* in, SamplerObject* o, int32_t index_offset, int32_t position) {
    auto* g = static_cast<SamplerGroup*>(SamplerInstrumentObjectAt(in, kKindGroup, position));
    // A position without a group is stored as -1 with a null pointer. Index and pointer must
    // agree, so both are set here.
    if (!g) position = -1;
    o->set_u32(index_offset, uint32_t(position));
    if (o->kind() == kKindZone)
        static_cast<SamplerZone*>(o)->group = g;
    else
        static_cast<SamplerGroup*>(o)->select_group = g;
}

} // namespace

// Called once the new value is already in the object; previous is the value from before the edit.
// It repairs what the edit upset and returns kEdit flags, where 0 means nothing needs redrawing.
int32_t SamplerEditorFieldChanged(SamplerEditorContent& ed, SamplerObject* o, int32_t offset,
                                  int32_t previous, int modifiers) {
    SamplerInstrument* in = ed.instrument;
    if (!in || !o) return 0;
    const bool is_zone = o->kind() == kKindZone;
    const bool ctrl = (modifiers & kEditCtrl) != 0;
    int32_t result = 0;
    // With Ctrl the field goes back to 0, overwriting the value just entered. It clears a single
    // byte, so wider fields are reset with set_u32 instead.
    auto ctrl_zero = [&](bool is_signed) {
        if (ctrl) o->set_u8(offset, 0);
        (void)is_signed;
    };
    // Repairs a pair whose low end has passed its high end and leaves an ordered pair alone. Say
    // low is raised to 60 while high is 50: with move_other high becomes 60, without it low falls
    // back to 50.
    auto low_high = [&](int32_t low, int32_t high, bool is_signed, bool move_other) {
        const int32_t lo = value_of(o, low, is_signed), hi = value_of(o, high, is_signed);
        if (lo <= hi) return false;
        if (move_other) {
            // The other end of the pair takes the edited value.
            o->set_u8(offset == low ? high : low, o->u8(offset));
        } else {
            // The edited end stops at the other.
            o->set_u8(offset, o->u8(offset == low ? high : low));
        }
        return true;
    };
    const int32_t key_low = is_zone ? zone::kKeyLow : group::kKeyLow;
    const int32_t key_high = is_zone ? zone::kKeyHigh : group::kKeyHigh;
    if (offset == key_low || offset == key_high) {
        low_high(key_low, key_high, false, false);
        // An edit stopped by the other end may leave the old value. With low and high both 60,
        // raising low to 61 gives 60 again, so the instrument is not marked modified and the key
        // map is not rebuilt.
        if (o->u8(offset) == previous) return kEditRedrawObject;
        modified(in);
        SamplerBuildKeyMap(in);
        return kEditRedrawObject | (is_zone ? kEditKeyMapBars : 0);
    }
    if ((is_zone && offset == zone::kKeyNote) || (!is_zone && offset == group::kSelectNote)) {
        modified(in);
        SamplerBuildKeyMap(in);
        return kEditRedrawObject;
    }
    const bool velocity = is_zone ? (offset == zone::kVelLow || offset == zone::kVelHigh)
                                  : (offset == group::kVelLow || offset == group::kVelHigh);
    if (velocity) {
        const int32_t low = is_zone ? zone::kVelLow : group::kVelLow;
        // Unlike the key range, the edited velocity wins and pushes the other end along. This
        // relies on the high byte lying directly after the low one.
        low_high(low, low + 1, false, true);
        modified(in);
        SamplerBuildKeyMap(in);
        return kEditRedrawObject;
    }
    if (!is_zone && (offset == 86 || offset == 87)) {
        low_high(86, 87, false, true);
        modified(in);
        return kEditRedrawObject;
    }
    if (!is_zone && (offset == 94 || offset == 95)) {
        // This pair is compared as signed bytes, so -2 counts as below 1. The pair at 86 and 87 is
        // unsigned.
        low_high(94, 95, true, true);
        modified(in);
        return kEditRedrawObject;
    }
    const bool level = is_zone ? (offset == zone::kVolume || offset == zone::kPan || offset == zone::kScale)
                               : (offset == group::kVolume || offset == group::kPan);
    const bool tune =
        is_zone && (offset == zone::kCoarseTune || offset == zone::kFineTune || offset == zone::kLoopTune);
    if (level || tune) {
        ctrl_zero(true);
        modified(in);
        SamplerBuildKeyMap(in);
        return kEditRedrawObject;
    }
    if (is_zone && offset == zone::kLoopCrossfade) {
        // The field is 32 bits wide; clearing one byte would leave part of the old length.
        if (ctrl) o->set_u32(offset, 0);
        modified(in);
        return kEditRedrawObject;
    }
    if (!is_zone && offset >= 56 && offset <= 68) { // the ADSR offsets
        if (ctrl) o->set_u32(offset, 0);
        modified(in);
        return kEditRedrawObject;
    }
    if (!is_zone && (offset == 41 || offset == 43)) {
        ctrl_zero(true);
        modified(in);
        return kEditRedrawObject;
    }
    if (!is_zone && (offset == group::kVoices || offset == group::kReleaseDecay)) {
        modified(in);
        return 0;
    }
    if (!is_zone && offset == group::kTrigger) {
        modified(in);
        SamplerBuildKeyMap(in);
        // The trigger decides whether SamplerGroupRows includes the ADSR row, so the block height
        // can change and a plain redraw is not enough.
        return kEditRefresh;
    }
    if ((is_zone && offset == zone::kOutput) || (!is_zone && offset == group::kOutput)) {
        modified(in);
        SamplerBuildKeyMap(in);
        // Crossing from below 5 to 5 or above, or back, can change which controls are shown, so
        // that needs a full refresh. A change on one side of the limit needs only a redraw.
        return ((previous >= 5) != (o->u8(offset) >= 5)) ? kEditRefresh : kEditRedrawObject;
    }
    if (!is_zone &&
        (offset == group::kSelectBy1 || offset == group::kSelectBy2 || offset == group::kSelectBy3)) {
        uint8_t k1 = o->u8(group::kSelectBy1), k2 = o->u8(group::kSelectBy2), k3 = o->u8(group::kSelectBy3);
        // The three selections must be distinct and filled from the first on. With 2, 2, 3 the
        // second repeats the first and becomes 0, and then the third is dropped too, giving 2, 0,
        // 0. The select mask is updated after the bytes are settled and before the key map is
        // built.
        if (k3 == k2 || k3 == k1) k3 = 0;
        if (k2 == k1) k2 = 0;
        if (k1 == 0) k2 = 0;
        if (k2 == 0) k3 = 0;
        o->set_u8(group::kSelectBy2, k2);
        o->set_u8(group::kSelectBy3, k3);
        SamplerGroupUpdateSelectMask(static_cast<SamplerGroup*>(o));
        modified(in);
        SamplerBuildKeyMap(in);
        return kEditRefresh;
    }
    if ((is_zone && offset == zone::kGroupIndex) || (!is_zone && offset == group::kSelectGroupIndex)) {
        // The edited field holds a list position; set_group checks it and sets the matching
        // pointer. With Ctrl on a selected object, the other selected objects of its kind move to
        // the same group.
        const int32_t position = o->s32(offset);
        set_group(in, o, offset, position);
        int32_t others = 0;
        if (ctrl && (o->flags() & kFlagSelected))
            each(in, o->kind(), [&](SamplerObject* p) {
                if (p == o || p->deleted() || !(p->flags() & kFlagSelected)) return;
                set_group(in, p, offset, position);
                ++others;
            });
        modified(in);
        SamplerBuildKeyMap(in);
        const bool own_output = is_zone && (o->u8(zone::kFlags) & zone::kOwnOutput);
        // Groups and zones without their own output get a full refresh. A zone with its own output
        // needs only a redraw, unless other zones were changed along with it.
        return kEditKeyMapBars | ((!own_output || others) ? kEditRefresh : kEditRedrawObject);
    }
    if (is_zone && (offset == zone::kFlags || offset == zone::kLoopFlags)) {
        // The exclusive or leaves just the bits flipped by this edit: 0x05 before and 0x01 now
        // gives 0x04. Ctrl therefore passes on that one change and not the whole byte.
        const uint8_t changed_bits = uint8_t(o->u8(offset) ^ uint8_t(previous));
        const int32_t others = to_selected(in, o, offset, changed_bits, modifiers);
        auto* z = static_cast<SamplerZone*>(o);
        int32_t r = kEditRedrawObject;
        const uint8_t refreshing = offset == zone::kFlags
                                       ? uint8_t(zone::kOneShot | zone::kVelocityRange | zone::kOwnOutput)
                                       : zone::kLoopOn;
        // These flags affect which rows or controls a zone shows. Changes to other selected zones
        // also need the refresh, since redrawing one object would not show them.
        if ((changed_bits & refreshing) || others) r |= kEditRefresh;
        if (offset == zone::kFlags && (changed_bits & zone::kReverse)) reload(in, z->sample);
        modified(in);
        if (offset == zone::kFlags && (changed_bits & (zone::kPitchOff | zone::kOwnOutput)))
            SamplerBuildKeyMap(in);
        return r;
    }
    // Fields without a rule of their own only mark the instrument modified; neither the key map
    // nor the display is touched.
    modified(in);
    return result;
}

bool SamplerEditorEndAsLength() {
    return option(kSamplerOptionEndAsLength);
}

int64_t SamplerEditorFrameShown(const SamplerZone& z, int32_t offset) {
    // Ends are stored as absolute frames and turned into lengths only for display: start 1000 and
    // end 5000 show as 4000. The 64-bit type keeps an end below its start negative instead of
    // letting it wrap.
    const int64_t v = z.u32(offset);
    if (!SamplerEditorEndAsLength()) return v;
    if (offset == zone::kSampleEnd) return v - int64_t(z.u32(zone::kSampleStart));
    if (offset == zone::kLoopEnd) return v - int64_t(z.u32(zone::kLoopStart));
    return v;
}

// Here the typed value arrives unsaved, as the display shows it. It is turned into an absolute
// frame, limited to the sample, and reconciled with the other three positions before all four are
// written. An offset that is none of the four changes nothing.
int32_t SamplerEditorFrameEdited(SamplerEditorContent& ed, SamplerZone* z, int32_t offset, int64_t shown,
                                 int modifiers) {
    SamplerInstrument* in = ed.instrument;
    if (!in || !z) return 0;
    SamplerSample* s = z->sample;
    if (!s) {
        // Without a sample there are no frames to point at, so the field is 0 whatever was typed.
        z->set_u32(offset, 0);
        return kEditRedrawObject;
    }
    const int64_t frames = s->frames();
    const bool as_length = SamplerEditorEndAsLength();
    int64_t start = z->u32(zone::kSampleStart), end = z->u32(zone::kSampleEnd);
    int64_t loop_start = z->u32(zone::kLoopStart), loop_end = z->u32(zone::kLoopEnd);
    const int64_t old_start = start, old_end = end;
    int64_t value = std::clamp<int64_t>(shown, 0, 99'999'999);
    if (modifiers & kEditCtrl) {
        // Ctrl resets to a natural value: the sample end goes to the last frame position, the loop
        // end to the loop start, which makes the loop empty, and both starts go to 0.
        value = offset == zone::kSampleEnd ? frames : offset == zone::kLoopEnd ? loop_start : 0;
    } else if (as_length) {
        // A typed length becomes an end by adding the start, so 4000 with start 1000 is stored as
        // 5000.
        if (offset == zone::kSampleEnd) value += start;
        if (offset == zone::kLoopEnd) value += loop_start;
    }
    value = std::min(value, frames);
    switch (offset) {
    case zone::kSampleStart:
        // When ends are shown as lengths, moving the start carries the end along to keep the
        // length. Start 1000 to 2000 moves end 5000 to 6000. If the sample has only 5500 frames,
        // the end stops there and the length shrinks to 3500.
        if (as_length) end = std::min(end + (value - start), frames);
        start = value;
        break;
    case zone::kSampleEnd:
        end = value;
        break;
    case zone::kLoopStart:
        if (as_length) loop_end = std::min(loop_end + (value - loop_start), frames);
        loop_start = value;
        break;
    case zone::kLoopEnd:
        loop_end = value;
        break;
    default:
        return 0;
    }
    // The edited end stops at the one not edited. This also guarantees start <= end, which
    // std::clamp requires further down.
    if (start > end)
        (offset == zone::kSampleStart ? start : end) = offset == zone::kSampleStart ? end : start;
    if (loop_start > loop_end)
        (offset == zone::kLoopStart ? loop_start : loop_end) =
            offset == zone::kLoopStart ? loop_end : loop_start;
    int32_t forced = 0;
    auto inside = [&](int64_t& v, int32_t field) {
        const int64_t was = v;
        // The loop must lie inside the sample range. With start 2000 and end 5000, a loop of 1000
        // to 6000 becomes 2000 to 5000. Loop fields moved this way without being edited are
        // counted, because their displayed values then need a refresh.
        v = std::clamp(v, start, end);
        if (v != was && field != offset) ++forced;
    };
    inside(loop_start, zone::kLoopStart);
    inside(loop_end, zone::kLoopEnd);
    z->set_u32(zone::kSampleStart, uint32_t(start));
    z->set_u32(zone::kSampleEnd, uint32_t(end));
    z->set_u32(zone::kLoopStart, uint32_t(loop_start));
    z->set_u32(zone::kLoopEnd, uint32_t(loop_end));
    modified(in);
    const bool reversed = (z->u8(zone::kFlags) & zone::kReverse) != 0;
    // A reversed zone plays from its end, so there a new end calls for a reload; otherwise a new
    // start does. The comparison with the old values catches an end carried along by an edit of
    // the start.
    if (reversed ? (offset == zone::kSampleEnd || end != old_end)
                 : (offset == zone::kSampleStart || start != old_start))
        reload(in, s);
    return kEditRedrawObject | (forced ? kEditRefresh : 0);
}

// ---- Edit commands ----

bool SamplerCmdUndo(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    // Deleted objects can be brought back as long as they are still in the lists. Undo clears the
    // flag on all of them together, not one step at a time.
    const bool any = SamplerInstrumentCountFlagged(in, -1, SamplerFlagDeleted, true) > 0;
    if (param & kSamplerCmdQuery) return any;
    if (!any) return false;
    SamplerInstrumentClearFlags(in, -1, SamplerFlagDeleted);
    SamplerBuildKeyMap(in);
    return true;
}

SamplerInstrument* SamplerCopySource() {
    // Compares addresses without following g_copy_source, so a pointer to a closed instrument does
    // no harm. If it is not in the list it is forgotten.
    for (SamplerInstrument* p = Sampler().instruments; p; p = p->list_next)
        if (p == g_copy_source) return p;
    g_copy_source = nullptr;
    return nullptr;
}

bool SamplerCmdCopy(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    if (param & kSamplerCmdQuery) return any_selected(in);
    if (!any_selected(in)) return false;
    // Nothing is duplicated yet. Copy remembers the instrument and marks its selected objects;
    // Paste builds the duplicates from those objects as they are by then, including edits made in
    // between.
    g_copy_source = in;
    SamplerInstrumentPurgeDeleted(in);
    for (int k : {kKindZone, kKindGroup})
        each(in, k, [](SamplerObject* o) {
            // Marks from an earlier Copy are cleared, so that only the present selection is
            // pasted.
            o->clear_flags(kFlagCopyMark);
            if (o->flags() & kFlagSelected) o->add_flags(kFlagCopyMark);
        });
    return true;
}

bool SamplerCmdClear(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    if (param & kSamplerCmdQuery) return any_selected(in);
    if (!any_selected(in)) return false;
    // Purging earlier deletions first means Undo brings back only what this Clear removes.
    SamplerInstrumentPurgeDeleted(in);
    for (int k : {kKindZone, kKindGroup})
        each(in, k, [](SamplerObject* o) {
            if (o->flags() & kFlagSelected) o->add_flags(SamplerFlagDeleted);
        });
    modified(in);
    SamplerBuildKeyMap(in);
    return true;
}

bool SamplerCmdCut(SamplerEditorContent& ed, int32_t param) {
    if (param & kSamplerCmdQuery) return SamplerCmdCopy(ed, param);
    return SamplerCmdCopy(ed, 0) && SamplerCmdClear(ed, 0);
}

bool SamplerCmdPaste(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    // The source may have been closed since Copy: it is looked up now, not remembered as valid.
    SamplerInstrument* source = SamplerCopySource();
    const bool marked = source && (any_flagged(source, kKindZone, kFlagCopyMark) ||
                                   any_flagged(source, kKindGroup, kFlagCopyMark));
    if (param & kSamplerCmdQuery) return marked;
    if (!marked) return false;
    const bool same = source == in;
    SamplerInstrumentPurgeDeleted(in);
    // The old selection is dropped so that the pasted objects alone end up selected.
    SamplerInstrumentClearFlags(in, kKindZone, kFlagSelected);
    SamplerInstrumentClearFlags(in, kKindGroup, kFlagSelected);
    each(source, kKindGroup, [](SamplerObject* o) { static_cast<SamplerGroup*>(o)->copy = nullptr; });
    // Copies are gathered first, so that the lists walked are not the ones grown.
    std::vector<SamplerZone*> zones;
    std::vector<SamplerGroup*> groups;
    each_zone(source, [&](SamplerZone* z) {
        if ((z->flags() & kFlagCopyMark) && !z->deleted()) zones.push_back(z);
    });
    each(source, kKindGroup, [&](SamplerObject* o) {
        if ((o->flags() & kFlagCopyMark) && !o->deleted()) groups.push_back(static_cast<SamplerGroup*>(o));
    });
    int32_t added = 0;
    auto copy_group = [&](SamplerGroup* g) -> SamplerGroup* {
        // Hands back the copy noted in the source group, if there is one, since a group can be
        // reached through several zones and once more in the final loop.
        if (g->copy) return g->copy;
        SamplerGroup* c = SamplerGroupConstruct(SamplerInstrumentNextIndex(in, kKindGroup), g);
        if (!c) return nullptr;
        c->set_flags((c->flags() & ~(kFlagCopyMark | SamplerFlagDeleted)) | kFlagSelected);
        // The link points to a group of the source, which may be another instrument, so the copy
        // starts without one. Pointer and index are reset together.
        c->select_group = nullptr;
        c->set_u32(group::kSelectGroupIndex, uint32_t(-1));
        SamplerInstrumentAddObject(in, c, false);
        ++added;
        return c;
    };
    for (SamplerZone* z : zones) {
        SamplerZone* c = SamplerZoneConstruct(SamplerInstrumentNextIndex(in, kKindZone), z);
        // Zones pasted before the failure stay in the instrument, and the steps after the loop
        // still run for them.
        if (!c) break;
        c->set_flags((c->flags() & ~(kFlagCopyMark | SamplerFlagDeleted)) | kFlagSelected);
        if (same) {
            // Within one instrument the copy shares the sample and stays in the same group, even
            // if that group is pasted as well.
            c->sample = z->sample;
            c->group = z->group;
        } else {
            if (z->sample) {
                app::FileSpec spec;
                SamplerSample* s = nullptr;
                // In another instrument, a sample already there for the same file is reused.
                // Otherwise a new one is made from the source's, and loaded at once only if the
                // instrument is open.
                if (SamplerSampleGetFileSpec(z->sample, spec)) s = SamplerInstrumentFindSample(in, spec);
                if (!s) {
                    s = SamplerSampleConstruct(nullptr, z->sample);
                    if (s) {
                        SamplerInstrumentAddObject(in, s, true);
                        if (in->open_count > 0)
                            if (int32_t e = SamplerLoadSamples(s, in, false); e != 0) app::ReportFileError(e);
                    }
                }
                c->sample = s;
            }
            // A group comes along only if it was copied too. A zone whose group was not marked
            // arrives without a group instead of pointing into the source.
            c->group = z->group && (z->group->flags() & kFlagCopyMark) ? copy_group(z->group) : nullptr;
        }
        SamplerInstrumentAddObject(in, c, false);
        ++added;
    }
    for (SamplerGroup* g : groups)
        copy_group(g);
    // Cleared again so that the next paste cannot pick up a copy made by this one.
    each(source, kKindGroup, [](SamplerObject* o) { static_cast<SamplerGroup*>(o)->copy = nullptr; });
    if (added) {
        SamplerInstrumentPurgeDeleted(in);
        modified(in);
    }
    SamplerBuildKeyMap(in);
    return added > 0;
}

bool SamplerCmdSelectAll(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    // Zones alone decide whether the command is enabled, though groups are selected with them.
    const bool zones = in->heads[kKindZone] != nullptr;
    if (param & kSamplerCmdQuery) return zones;
    if (!zones) return false;
    SamplerInstrumentSetFlags(in, kKindZone, kFlagSelected, 0);
    SamplerInstrumentSetFlags(in, kKindGroup, kFlagSelected, 0);
    return true;
}

void SamplerMoveSelectedToTop(SamplerInstrument* in, int kind) {
    // Splits the list in two and joins them again, keeping the order within each part: A, B, C, D
    // with B and D selected becomes B, D, A, C. The tail pointers address the link to fill next,
    // so an empty part needs no special case. Objects are relinked, not copied.
    SamplerObject *sel = nullptr, **sel_tail = &sel, *rest = nullptr, **rest_tail = &rest;
    for (SamplerObject* o = in->heads[kind]; o;) {
        SamplerObject* n = o->next;
        o->next = nullptr;
        if (o->flags() & kFlagSelected) {
            *sel_tail = o;
            sel_tail = &o->next;
        } else {
            *rest_tail = o;
            rest_tail = &o->next;
        }
        o = n;
    }
    *sel_tail = rest;
    in->heads[kind] = sel;
}

bool SamplerCmdSelectZonesOfGroups(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    const bool enabled =
        in->heads[kKindZone] && in->heads[kKindGroup] && any_flagged(in, kKindGroup, kFlagSelected);
    if (param & kSamplerCmdQuery) return enabled;
    if (!enabled) return false;
    each_zone(in, [](SamplerZone* z) {
        // The former zone selection is discarded: afterwards just the zones of selected groups are
        // selected and open. The groups stay selected.
        z->clear_flags(kFlagSelected | kFlagOpen);
        if (z->group && (z->group->flags() & kFlagSelected)) z->add_flags(kFlagSelected | kFlagOpen);
    });
    if (option(kSamplerOptionMoveSelectedToTop)) SamplerMoveSelectedToTop(in, kKindZone);
    return true;
}

bool SamplerCmdToggleSelection(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    const bool enabled = in->heads[kKindZone] || in->heads[kKindGroup];
    if (param & kSamplerCmdQuery) return enabled;
    if (!enabled) return false;
    for (int k : {kKindZone, kKindGroup})
        each(in, k, [](SamplerObject* o) { o->set_flags(o->flags() ^ kFlagSelected); });
    return true;
}

bool SamplerCmdNewObject(SamplerEditorContent& ed, int kind, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in || (kind != kKindZone && kind != kKindGroup)) return false;
    if (param & kSamplerCmdQuery) return true;
    SamplerInstrumentPurgeDeleted(in);
    const int32_t index = SamplerInstrumentNextIndex(in, kind);
    SamplerObject* o = kind == kKindZone ? static_cast<SamplerObject*>(SamplerZoneConstruct(index, nullptr))
                                         : SamplerGroupConstruct(index, nullptr);
    // The object is made before the selection is touched, so a failure leaves the selection as it
    // was.
    if (!o) return false;
    SamplerInstrumentClearFlags(in, kKindZone, kFlagSelected);
    SamplerInstrumentClearFlags(in, kKindGroup, kFlagSelected);
    // Only blocks of the new object's kind are closed; the other kind keeps its open ones.
    SamplerInstrumentClearFlags(in, kind, kFlagOpen);
    o->add_flags(kFlagSelected | kFlagOpen);
    SamplerInstrumentAddObject(in, o, false);
    if (option(kSamplerOptionMoveSelectedToTop)) SamplerMoveSelectedToTop(in, kind);
    modified(in);
    SamplerBuildKeyMap(in);
    return true;
}

bool SamplerCmdOption(SamplerEditorContent& ed, int bit, int32_t param) {
    const uint16_t m = uint16_t(1u << bit);
    // The checked state can be asked for even with no instrument shown, unlike the change itself.
    if (param & kSamplerCmdChecked) return option(m);
    if (param & kSamplerCmdQuery) return ed.instrument != nullptr;
    if (!ed.instrument) return false;
    Sampler().prefs.sampler_flags ^= m;
    SamplerPrefsWrite();
    return true;
}

bool SamplerCmdSort(SamplerEditorContent& ed, int kind, int key, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    // Sorting needs at least two objects that are not deleted. Keys 4 and 5 also need a zone that
    // uses a velocity range.
    bool enabled = count_live(in, kind) >= 2;
    if (enabled && kind == kKindZone && (key == 4 || key == 5)) {
        bool ranged = false;
        each_zone(in, [&](SamplerZone* z) {
            ranged |= !z->deleted() && (z->u8(zone::kFlags) & zone::kVelocityRange);
        });
        enabled = ranged;
    }
    if (param & kSamplerCmdQuery) return enabled;
    if (!enabled) return false;
    SamplerInstrumentSort(in, kind, key);
    SamplerBuildKeyMap(in);
    return true;
}

bool SamplerCmdDeleteUnusedGroups(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    if (param & kSamplerCmdQuery) return true;
    // The query does not look for unused groups, so the command may be enabled and still return
    // false.
    return SamplerInstrumentMarkUnusedGroups(in) > 0;
}

bool SamplerCmdShiftZones(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    if (param & kSamplerCmdQuery) return any_flagged(in, kKindZone, kFlagSelected);
    // Bit 0 of param means up, bit 2 an octave, and bit 1 moves the key note too. So 5 shifts by
    // +12 and 2 shifts by -1 with the note.
    const int32_t step = ((param & 1) ? 1 : -1) * ((param & 4) ? 12 : 1);
    const bool with_note = (param & 2) != 0;
    auto moved = [&](int32_t v, bool* ok) {
        // A value that would leave 0 to 127 is returned unchanged with ok set to false; the check
        // below decides whether that matters.
        const int32_t n = v + step;
        *ok = n >= 0 && n <= 127;
        return *ok ? n : v;
    };
    // The first pass only checks, so that a zone that cannot move stops the whole shift.
    for (int pass = 0; pass < 2; ++pass) {
        bool stop = false;
        each_zone(in, [&](SamplerZone* z) {
            if (stop || z->deleted() || !(z->flags() & kFlagSelected)) return;
            bool note_ok = true, low_ok = true, high_ok = true;
            const int32_t note = with_note ? moved(z->u8(zone::kKeyNote), &note_ok) : z->u8(zone::kKeyNote);
            const int32_t low = moved(z->u8(zone::kKeyLow), &low_ok),
                          high = moved(z->u8(zone::kKeyHigh), &high_ok);
            const bool single = z->u8(zone::kKeyLow) >= z->u8(zone::kKeyHigh);
            if (pass == 0) {
                // A wide range may lose keys at the limit: 5 to 20 shifted by -12 becomes 5 to 8.
                // The range 5 to 14 would become 5 to 2, which stops the shift. A single key or a
                // moved key note must fit completely.
                if ((with_note && !note_ok) || (single && (!low_ok || !high_ok)) || low > high) stop = true;
                return;
            }
            z->set_u8(zone::kKeyNote, uint8_t(note));
            z->set_u8(zone::kKeyLow, uint8_t(low));
            z->set_u8(zone::kKeyHigh, uint8_t(high));
        });
        if (stop) return false;
    }
    modified(in);
    SamplerBuildKeyMap(in);
    return true;
}

bool SamplerCmdStep(SamplerEditorContent& ed, bool next, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    SamplerObject* current = nullptr;
    int kind = kKindZone;
    // The first selected zone counts as current, and a selected group only if no zone is selected.
    // Stepping stays within that kind.
    for (int k : {kKindZone, kKindGroup}) {
        if (current) break;
        for (SamplerObject* o = in->heads[k]; o && !current; o = o->next)
            if (!o->deleted() && (o->flags() & kFlagSelected)) {
                current = o;
                kind = k;
            }
    }
    if (!current && !in->heads[kKindZone]) return false;
    if (param & kSamplerCmdQuery) return true;
    std::vector<SamplerObject*> live;
    each(in, kind, [&](SamplerObject* o) {
        if (!o->deleted()) live.push_back(o);
    });
    // The list can hold nothing but deleted zones, which the check of its head does not notice.
    if (live.empty()) return false;
    SamplerObject* chosen = nullptr;
    const auto at = std::find(live.begin(), live.end(), current);
    // With nothing selected, current is null and is not found, so next takes the first object and
    // previous the last. Otherwise stepping wraps: next from the last returns to the first.
    if (at == live.end())
        chosen = next ? live.front() : live.back();
    else if (next)
        chosen = at + 1 == live.end() ? live.front() : *(at + 1);
    else
        chosen = at == live.begin() ? live.back() : *(at - 1);
    deselect_close_all(in);
    chosen->add_flags(kFlagSelected | kFlagOpen);
    // The zone's group is opened but not selected, so that a further step still moves among the
    // zones.
    if (kind == kKindZone)
        if (SamplerGroup* g = static_cast<SamplerZone*>(chosen)->group) g->add_flags(kFlagOpen);
    return true;
}

bool SamplerCmdUpdateFromFiles(SamplerEditorContent& ed, int32_t param) {
    SamplerInstrument* in = ed.instrument;
    if (!in) return false;
    if (param & kSamplerCmdQuery) return any_flagged(in, kKindZone, kFlagSelected);
    // Counters: start, end, loop on, loop start, loop end, then the sample's differences.
    int32_t counts[6] = {}, zones = 0;
    // Runs once to compare and mark, then again with copy set if the user chooses CHANGE. The
    // counters restart each time, so the second alert reports what the second run found.
    auto pass = [&](bool copy) {
        zones = 0;
        std::fill(std::begin(counts), std::end(counts), 0);
        each_zone(in, [&](SamplerZone* z) {
            if (!copy) z->clear_flags(kFlagUsedMark);
            if (z->deleted() || !(z->flags() & kFlagSelected) || !z->sample) return;
            // The second run touches only zones that the first one marked, which are those the
            // alert counted.
            if (copy && !(z->flags() & kFlagUsedMark)) return;
            SamplerAutoMapInfo info = {};
            // A temporary sample is read from disk and compared with the zone's own. The
            // unique_ptr frees it on each early return.
            std::unique_ptr<SamplerSample> fresh(SamplerSampleConstruct(nullptr, z->sample));
            if (!fresh) return;
            bool read =
                SamplerSampleReadInfo(fresh.get()) && SamplerAutoMapInfoFromFile(fresh.get(), info, false);
            // If the file cannot be read where it is expected, it is searched for and read once
            // more. A zone whose file stays unreadable is skipped and not counted.
            if (!read && SamplerFindAudioFile(fresh.get()))
                read = SamplerSampleReadInfo(fresh.get()) &&
                       SamplerAutoMapInfoFromFile(fresh.get(), info, false);
            if (!read) return;
            const uint32_t zone_mask = SamplerZoneCompareFileInfo(z, info, copy);
            const uint32_t sample_mask = SamplerSampleCompare(z->sample, fresh.get(), copy);
            // When differences are taken over, the folder comes too, since the file may have been
            // found in another place.
            if (copy && sample_mask && !fresh->folder().empty()) z->sample->set_folder(fresh->folder());
            if (!zone_mask && !sample_mask) return;
            z->add_flags(kFlagUsedMark);
            ++zones;
            counts[0] += (zone_mask & 0x10000) != 0;
            counts[1] += (zone_mask & 0x20000) != 0;
            counts[2] += (zone_mask & 0x100000) != 0;
            counts[3] += (zone_mask & 0x40000) != 0;
            counts[4] += (zone_mask & 0x80000) != 0;
            // The first five counters grow by at most one per zone, but this one adds every
            // differing property of the sample, so it can exceed the zone count.
            counts[5] += std::popcount(sample_mask);
        });
    };
    pass(false);
    if (zones == 0) return false;
    auto show = [&](const char* text) {
        return app::ShowAlertFormatted(
            1, text, {zones, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]});
    };
    const int answer = show(kAlertDifferences);
    if (answer == 2) return false;
    if (answer == 3) pass(true);
    // Select and CHANGE both narrow the selection to the zones that differed; Cancel has already
    // returned with the selection untouched.
    deselect_close_all(in);
    each_zone(in, [](SamplerZone* z) {
        if (z->flags() & kFlagUsedMark) z->add_flags(kFlagSelected | kFlagOpen);
    });
    if (option(kSamplerOptionMoveSelectedToTop)) SamplerMoveSelectedToTop(in, kKindZone);
    if (answer == 3) {
        modified(in);
        SamplerBuildKeyMap(in);
        show(kAlertChanged);
    }
    SamplerClearUsedMarks(in, kKindZone);
    return true;
}

// ---- Regions from the sample editor ----

void SamplerZonesFollowRegion(const app::FileSpec& file, int64_t start, int64_t length, int64_t loop_start,
                              int64_t loop_length, int which) {
    // Keeps a region within what the 32-bit zone fields can hold: -5 becomes 0, and larger sums
    // stop at 0xFFFFFFFF instead of wrapping.
    auto clamp32 = [](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 0xFFFFFFFFll)); };
    // Goes through the whole instrument list, not just the one being edited, because several
    // instruments may use the same file.
    for (SamplerInstrument* in = Sampler().instruments; in; in = in->list_next) {
        bool any = false;
        each_zone(in, [&](SamplerZone* z) {
            if (!(z->flags() & kFlagSelected) || !z->sample || !SamplerSampleIsFile(z->sample, file)) return;
            // A which of 0 moves the sample range and any other value the loop. The region gives a
            // length, so start 1000 with length 4000 is stored as end 5000.
            const int32_t a = which == 0 ? zone::kSampleStart : zone::kLoopStart;
            const int32_t b = which == 0 ? zone::kSampleEnd : zone::kLoopEnd;
            const uint32_t na = clamp32(which == 0 ? start : loop_start);
            const uint32_t nb = clamp32(which == 0 ? start + length : loop_start + loop_length);
            const bool start_changed = z->u32(a) != na, end_changed = z->u32(b) != nb;
            // A zone that already matches is neither counted nor reloaded, and does not mark its
            // instrument modified.
            if (!start_changed && !end_changed) return;
            z->set_u32(a, na);
            z->set_u32(b, nb);
            any = true;
            ++g_zone_changes;
            const bool reversed = (z->u8(zone::kFlags) & zone::kReverse) != 0;
            // Loop changes need no reload. For the sample range it depends on the end where
            // playing begins, which is the last frame for a reversed zone.
            if (which == 0 && (reversed ? end_changed : start_changed)) reload(in, z->sample);
        });
        if (any) modified(in);
    }
}

int32_t SamplerTakeZoneChanges() {
    // Reading resets the count, so a change is reported to one caller only.
    const int32_t n = g_zone_changes;
    g_zone_changes = 0;
    return n;
}

} // namespace mizar::sampler
