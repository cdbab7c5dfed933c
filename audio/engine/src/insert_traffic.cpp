/*
 * Moves parameter values between the host's controls, the plug-in and a song being recorded, with
 * the cached value in the insert record as the meeting point. A change from outside is stored
 * there and sent at once, or marked pending for a later flush; a change made in the plug-in
 * arrives as a report or is read back on idle. One insert at a time is the touched one, and just
 * its changes are recorded. Indexes count from 1 towards the plug-in, but from 0 in the record
 * hook and several entry points.
 */
#include "audio/engine/insert_traffic.h"

#include <algorithm>

#include "audio/engine/plugin_interface.h"
#include "platform/core/clock.h"

namespace mizar::audio {

namespace {

constexpr int32_t kCanDoNamedParameter = 531;
constexpr uint16_t kSlotPending = 0x0001;
constexpr uint32_t kVendorHost3 = 3; // plug-ins that report changes without a begin

InsertTrafficHooks g_hooks;
InsertRecord* g_touched = nullptr;
InsertNamedParameter g_last_named;

uint32_t Ticks() {
    return g_hooks.tick_count ? g_hooks.tick_count() : platform::TickCount();
}
AudioDriverSlot* SlotOf(const InsertRecord* r) {
    return r && r->channel ? r->channel->slot : nullptr;
}
// Index 0, the on/off switch, has no cache entry. Param needs this test first, as it subtracts 1
// and indexes without a bound.
bool HasParam(const InsertRecord* r, int index) {
    return index >= 1 && index <= r->param_count && size_t(index) <= r->params.size();
}
InsertParam& Param(InsertRecord* r, int index) {
    return r->params[size_t(index - 1)];
}
bool Automatable(InsertRecord* r, int index) {
    return !(r->instance->ParameterFlags(int16_t(index)) & kParamFlagNotAutomatable);
}
bool OwnEditorShown(const InsertRecord* r) {
    return (r->flags & kPluginOwnEditor) && r->view >= 0;
}
// A touched value goes into the song only while a song is open and the insert is the touched one.
void Record(InsertRecord* r, int index, uint32_t value, int mode) {
    if (r != g_touched || !g_hooks.song_open || !g_hooks.song_open() || !g_hooks.record) return;
    g_hooks.record(r, index - 1, value, mode);
}
void Refresh(InsertRecord* r, int index) {
    if (g_hooks.refresh_field) g_hooks.refresh_field(r, index);
}
// Modes 0-2 of a report: takes the plug-in's value and records it.
void ReportValue(InsertRecord* r, int index, int mode) {
    if (!Automatable(r, index)) return;
    const uint32_t v = uint32_t(r->instance->GetParameter(int16_t(index)));
    InsertParam& p = Param(r, index);
    // A change report with an unchanged value ends here. A begin or end goes on, so the recording
    // gets its start and end marks even when the value didn't move.
    if (v == p.value && mode == kReportChange) return;
    p.value = v;
    if (r == g_touched) {
        p.flags |= kParamChanged;
        if (r->vendor != kVendorHost3) p.flags |= kParamTouched;
    }
    Record(r, index, v, mode == kReportBegin ? kTouchBegin : mode == kReportEnd ? kTouchEnd : kTouchChange);
}

} // namespace

InsertTrafficHooks& InsertTrafficHooksOf() {
    return g_hooks;
}
InsertRecord*& InsertTouched() {
    return g_touched;
}
InsertNamedParameter& InsertLastNamed() {
    return g_last_named;
}
void InsertTrafficForget(const InsertRecord* r) {
    if (!r) return;
    if (g_touched == r) g_touched = nullptr;
    if (g_last_named.insert == r) g_last_named = InsertNamedParameter{};
}

// Above 127 steps the value is scaled, otherwise capped: 100 gives 157 for 200 steps and 10 for 10
// steps. A negative value counts as 0.
int32_t InsertValueFrom7Bit(uint32_t steps, int32_t value) {
    if (value < 0) value = 0;
    if (steps > 127) return int32_t(int64_t(value) * steps / 127);
    return std::min<int32_t>(value, int32_t(steps));
}

int32_t InsertSendOnOff(InsertRecord* r) {
    if (!r) return 0;
    return InsertSendParameter(SlotOf(r), r, 0, r->on_off, true, -1);
}

void InsertFlushParameters(AudioDriverSlot* slot, InsertRecord* r) {
    if (!r) return;
    if (r->state & kInsertOnOffPending) {
        r->state = uint16_t((r->state & ~kInsertOnOffPending) | kInsertOnOffSent);
        InsertSendOnOff(r);
    }
    // Played-back automation keeps the bits: its values keep coming.
    const bool automation = r->automation_active != 0;
    // Without automation the marks are cleared before the sends, so a value deferred by
    // SetFromOutside during a send is marked again and waits for the next flush instead of being
    // lost.
    if (!automation) r->state &= uint16_t(~(kInsertPending | kInsertOnOffPending));
    for (int i = 1; HasParam(r, i); ++i) {
        InsertParam& p = Param(r, i);
        if (!(p.flags & kParamSendPending)) continue;
        if (!automation) p.flags &= uint16_t(~kParamSendPending);
        InsertSendParameter(slot, r, i, int32_t(p.value), false, -1);
    }
}

void AudioSlotFlushParameters(AudioDriverSlot* slot) {
    if (!slot) return;
    slot->flags16 &= uint16_t(~kSlotPending);
    for (AudioChannelState* list : slot->lists)
        for (AudioChannelState* c = list; c; c = c->next)
            for (InsertRecord* head : c->insert_lists)
                for (InsertRecord* r = head; r; r = r->next)
                    if (r->state & (kInsertPending | kInsertOnOffPending)) InsertFlushParameters(slot, r);
}

// Reads and clears the changed mark, so a change is answered once. The first list that has the
// number decides, even when its answer is false.
bool InsertParameterTakeChanged(AudioChannelState* channel, int number, int index) {
    if (!channel) return false;
    for (bool pair : {false, true}) {
        InsertRecord* r = ChannelInsert(channel, number, pair);
        if (!r) continue;
        if (index < 0 || !HasParam(r, index + 1)) return false;
        InsertParam& p = Param(r, index + 1);
        if (!(p.flags & kParamChanged)) return false;
        p.flags &= uint16_t(~kParamChanged);
        return true;
    }
    return false;
}

namespace {

// A parameter (0-based) takes value `v` of its range from a control or played automation.
int32_t SetFromOutside(AudioDriverSlot* slot, InsertRecord* r, int index, uint32_t v, int32_t stamp) {
    // The answer is 1 when a new value was taken, whether sent or deferred, and 0 when the
    // parameter is touched or already has it. The index was checked by the caller.
    InsertParam& p = Param(r, index + 1);
    if (p.flags & kParamTouched) return 0; // the user's hand on the editor wins
    if (v == p.value) return 0;
    p.value = v;
    if (!(r->state & kInsertSetting) && Automatable(r, index + 1)) {
        InsertSendParameter(slot, r, index + 1, int32_t(v), true, stamp);
        if (r->automation_active) {
            p.flags |= kParamSendPending;
            r->state |= kInsertPending;
        }
    } else {
        // Sent by the next flush, after the value being set now.
        if (slot) slot->flags16 |= kSlotPending;
        p.flags |= kParamSendPending;
        r->state |= kInsertPending;
    }
    return 1;
}

} // namespace

int32_t InsertParameterFromControl(AudioDriverSlot* slot, InsertRecord* r, int index, int32_t value,
                                   int32_t stamp) {
    if (!r || !r->instance || !HasParam(r, index + 1)) return 0;
    return SetFromOutside(slot, r, index, uint32_t(InsertValueFrom7Bit(Param(r, index + 1).steps, value)),
                          stamp);
}

// step is already in the parameter's own range and is capped, not scaled: 300 of 200 steps becomes
// 200. The field is redrawn just when the value changed.
int32_t InsertParameterFromPlayback(AudioDriverSlot* slot, InsertRecord* r, int index, uint32_t step,
                                    bool show) {
    if (!r || !r->instance || !HasParam(r, index + 1)) return 0;
    if (SetFromOutside(slot, r, index, std::min(step, Param(r, index + 1).steps), -1) == 0) return 0;
    if (show) Refresh(r, index + 1);
    return 1;
}

void InsertParameterShow(InsertRecord* r, int index) {
    if (r && r->instance && HasParam(r, index + 1)) Refresh(r, index + 1);
}

// The view has already put the new value in the cache; this sends it. Mode 1 begins a touch, 2
// ends it and 0 is a change between. The touch is set before recording, since Record ignores an
// insert that isn't touched, and released after it. The end also asks InsertEditorIdle for a
// read-back.
int32_t InsertParameterSetFromView(InsertRecord* r, int index, int mode) {
    if (!r || !r->instance || !HasParam(r, index) || mode < 0 || mode > 2) return 0;
    if (mode == 1) InsertTouchSet(r);
    if (g_hooks.mark_song_changed) g_hooks.mark_song_changed();
    const int32_t flags = r->instance->ParameterFlags(int16_t(index));
    // The top byte names a parameter that moves along with this one: 0x05000000 means parameter 5,
    // and 0 means none.
    const int linked = int((uint32_t(flags) >> 24) & 0xff);
    InsertParam& p = Param(r, index);
    if (!(flags & kParamFlagNotAutomatable) && r == g_touched && g_hooks.song_open && g_hooks.song_open()) {
        p.flags |= kParamTouched;
        Record(r, index, p.value, mode == 1 ? kTouchBegin : mode == 2 ? kTouchEnd : kTouchChange);
    }
    InsertSendParameter(SlotOf(r), r, index, int32_t(p.value), false, -1);
    if (flags & kParamFlagReadAfterSet) p.value = uint32_t(r->instance->GetParameter(int16_t(index)));
    if (linked != 0 && linked != index && HasParam(r, linked)) {
        const uint32_t v = uint32_t(r->instance->GetParameter(int16_t(linked)));
        if (v != Param(r, linked).value) {
            Param(r, linked).value = v;
            Refresh(r, linked);
        }
    }
    if (mode == 2) {
        InsertTouchRelease(r, -1, false);
        r->state |= kInsertHostChanged;
    }
    return 0;
}

// Takes reports from a plug-in whose own editor is shown. Reports made while the host is setting a
// value are dropped, as they merely echo that value.
int32_t InsertPluginReport(InsertRecord* r, int index, int mode) {
    if (!r || !r->instance || r->type != 1 || !OwnEditorShown(r) || !HasParam(r, index)) return 0;
    if ((r->state & kInsertSetting) || mode < kReportBegin || mode > kReportRelease) return 0;
    switch (mode) {
    case kReportBegin:
        InsertTouchSet(r);
        ReportValue(r, index, kReportBegin);
        break;
    case kReportChange:
        // These plug-ins send no begin, so the first change while untouched is recorded as one.
        if (r->vendor == kVendorHost3 && r != g_touched) {
            InsertTouchSet(r);
            ReportValue(r, index, kReportBegin);
        }
        ReportValue(r, index, kReportChange);
        break;
    case kReportEnd:
        // The end is recorded before the touch is released, because Record needs the insert to be
        // the touched one.
        ReportValue(r, index, kReportEnd);
        InsertTouchRelease(r, index, false);
        break;
    case kReportSelect:
        InsertTouchSet(r);
        break;
    default:
        InsertTouchRelease(r, -1, true);
        break;
    }
    return 1;
}

void InsertTouchRelease(InsertRecord* r, int index, bool report) {
    if (!r) return;
    bool remaining = false;
    for (int i = 1; HasParam(r, i); ++i) {
        InsertParam& p = Param(r, i);
        if (!(p.flags & kParamTouched)) continue;
        if (index >= 0 && index != i) {
            remaining = true;
            continue;
        }
        p.flags &= uint16_t(~kParamTouched);
        // The report comes back here through kReportEnd with this one index. ReportValue may have
        // set the touched mark again, and that inner call clears it; it drops the touched insert
        // once no other parameter is marked.
        if (report) InsertPluginReport(r, i, kReportEnd);
    }
    if (r == g_touched && !remaining) g_touched = nullptr;
}

// The previously touched insert is released without end reports.
void InsertTouchSet(InsertRecord* r) {
    if (g_touched && g_touched != r) InsertTouchRelease(g_touched, -1, false);
    g_touched = r;
}

// The values read are also marked for sending, on the parameter, the insert and the slot, so the
// next flush picks them up.
void InsertReadAllParameters(InsertRecord* r) {
    if (!r || !r->instance) return;
    for (int i = 1; HasParam(r, i); ++i) {
        InsertParam& p = Param(r, i);
        p.value = uint32_t(r->instance->GetParameter(int16_t(i)));
        p.flags |= kParamSendPending;
    }
    r->state |= kInsertPending;
    if (AudioDriverSlot* slot = SlotOf(r)) slot->flags16 |= kSlotPending;
}

void InsertEditorIdle(InsertRecord* r, bool force) {
    if (!r || !r->instance) return;
    AudioDriverSlot* slot = SlotOf(r);
    // The editor's own idle comes from its window; the values of such an editor are read back
    // only on request, for plug-ins that ask for it.
    if (OwnEditorShown(r) && !(force && r->flag40_count > 0)) return;
    const uint32_t now = Ticks();
    // The signed difference keeps working when the tick counter wraps: now 5 and due 0xFFFFFFF0
    // differ by 21, so the read-back is due.
    if (slot && slot->driver && int32_t(now - uint32_t(r->next_read_back)) >= 0) {
        int32_t named = r->instance->CanDo(kCanDoNamedParameter);
        if (named > r->param_count) named = 0; // a name beyond the parameters names nothing
        if (named > 0 || force || (r->state & kInsertHostChanged)) {
            r->state &= uint16_t(~kInsertHostChanged);
            for (int i = 1; HasParam(r, i); ++i) {
                InsertParam& p = Param(r, i);
                const uint32_t v = uint32_t(r->instance->GetParameter(int16_t(i)));
                // The parameter the plug-in names is marked even when its value is unchanged, so
                // its field is redrawn.
                if (v == p.value && i != named) continue;
                p.value = v;
                p.flags |= kParamChanged | kParamReadBack;
                r->state |= kInsertPending;
            }
            if (named > 0) g_last_named = InsertNamedParameter{r, named};
        }
        r->next_read_back = int32_t(now + uint32_t(kReadBackInterval));
    }
    if (!(r->state & kInsertPending)) return;
    if (slot && (slot->flags16 & kSlotPending)) InsertFlushParameters(slot, r);
    r->state &= uint16_t(~kInsertPending);
    for (int i = 1; HasParam(r, i); ++i) {
        InsertParam& p = Param(r, i);
        if (!(p.flags & (kParamReadBack | kParamSendPending))) continue;
        p.flags &= uint16_t(~(kParamReadBack | kParamSendPending));
        Refresh(r, i);
    }
}

} // namespace mizar::audio
