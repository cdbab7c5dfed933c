/*
 * Gives the plug-ins their shared behaviour: answers to capability queries, the bypass parameter,
 * timed parameter changes, and entering or leaving a channel's chain. Timed changes pass through a
 * linked list whose last record is a placeholder that is never due; the caller's side fills it and
 * appends a new one, while the block thread takes due records from the front. Insertion prepares
 * that list, so scheduling fails until a plug-in has been inserted.
 */
#include "audio/mixer/plugins/plug_base.h"

#include <cstdio>

#include "audio/engine/engine_workers.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/plugin_host_services.h"

namespace mizar::audio::hosting {
namespace {

bool BuiltinEq(uint32_t creator, uint32_t id) {
    return creator == kCreatorBuiltin && id <= 6;
}

bool IdIn(uint32_t id, std::initializer_list<uint32_t> ids) {
    for (uint32_t i : ids)
        if (i == id) return true;
    return false;
}

const char* CategoryOf(uint32_t creator, uint32_t id) {
    if (creator == kCreatorHelper) {
        if (id == FourCc("DLY1")) return "Delay";
        if (id == FourCc("GAIN") || id == FourCc("_IO_")) return "Helper";
        if (id == FourCc("MOD1")) return "Modulation";
        return nullptr;
    }
    if (creator != kCreatorBuiltin) return nullptr;
    if (id <= 6) return "EQ";
    switch (id) {
    case 130:
    case 132:
        return "Effect";
    case 133:
        return "Reverb";
    case 137:
        return "Delay";
    case 138:
        return "Distortion";
    default:
        return nullptr;
    }
}

std::atomic_ref<AutomationNode*> Link(AutomationNode* node) {
    return std::atomic_ref<AutomationNode*>(node->link);
}

} // namespace


void PlugCopyText(char* buffer, int32_t length, const char* text) {
    if (buffer == nullptr || length <= 0) return;
    // Cuts text that is too long and still ends it with a zero: "Gainer" in a buffer of 5 becomes
    // "Gain".
    std::snprintf(buffer, size_t(length), "%s", text != nullptr ? text : "");
}

PlugBase::PlugBase() {
    createdAt = EngineTickCount();
    // One bit per output: 3 sets bits 0 and 1.
    output_mask = 3; // the main pair
    side_mask = ~0u; // extra outputs pair up left/right by their parity
}

intptr_t PlugBase::CanDoValue(int32_t selector) {
    switch (selector) {
    case kCanDoId:
        return intptr_t(id);
    case kCanDoCreator:
        return intptr_t(creator);
    case kCanDoParameterCount:
        return parameterCount;
    case kCanDoVersion:
    case 522:
        return BuiltinEq(creator, id) ? 1 : 0;
    case 519:
        return creator == kCreatorBuiltin && (id <= 6 || IdIn(id, {130, 132, 137, 138})) ? 1 : 0;
    case 523:
        return creator == kCreatorBuiltin && IdIn(id, {0, 1, 4, 5, 6}) ? 1 : 0;
    case 525:
        return creator == kCreatorBuiltin && (id == 0 || (id >= 2 && id <= 6)) ? 1 : 0;
    case kCanDoCategory:
        // Carries the address of a constant string, or 0 if there is no category. Callers wanting
        // the text must ask here, as CanDo reduces it to 1 or 0.
        return reinterpret_cast<intptr_t>(CategoryOf(creator, id));
    default:
        return 0;
    }
}

int32_t PlugBase::CanDo(int32_t selector) {
    const intptr_t v = CanDoValue(selector);
    // The interface's word cannot carry an address: it answers whether a category exists.
    if (selector == kCanDoCategory) return v != 0 ? 1 : 0;
    return int32_t(v);
}

int32_t PlugBase::AcceptsChannels(int16_t inputs, int16_t outputs) {
    return inputs == 1 && outputs == 1 ? 1 : 0;
}

int32_t PlugBase::GetParameter(int16_t index) {
    return index == 0 ? bypass : 0;
}

int32_t PlugBase::SetParameter(int16_t index, int32_t value) {
    // Index 0 is the only parameter known here, so -1 tells the caller that the index was not
    // accepted.
    return index == 0 ? PlugBaseSetValue(value) : -1;
}

int32_t PlugBase::PlugBaseSetValue(int32_t value) {
    // Coming back from bypass after having run clears old state first, so no tail from earlier
    // audio is heard. Resetting processed stops a second 0 from flushing again until the plug-in
    // has run.
    if (value == 0 && processed) {
        processed = false;
        flushed = 1;
        Flush();
    }
    bypass = value;
    bypassed = value != 0;
    return 0;
}

// Returns 0 for a change that was queued or dropped as late, and -1 if it can't be queued.
// events_tail is a plain pointer with no lock, so calls for one plug-in must not overlap.
int32_t PlugBase::ScheduleParameter(int16_t index, int32_t value, int32_t position) {
    NativeAudioDriver* context = engineContext;
    if (position < 0 || context == nullptr) return -1;
    PlugScheduleGate& gate = PlugSchedule();
    if (position < gate.earliest.load(std::memory_order_acquire) &&
        gate.earliest_owner.load(std::memory_order_acquire) != context)
        return 0; // too late for this engine: dropped
    if (gate.closing.load(std::memory_order_acquire) == context) return -1;
    AutomationNode* end = events_tail;
    if (end == nullptr || end->position != kNeverDue) return -1; // not readied by an insertion
    ParameterChangeEvent* fresh = EventRecordTake(*context);
    // Nothing in the list has been touched yet, so running out of records leaves it intact.
    if (fresh == nullptr) return -1;
    fresh->position = kNeverDue;
    fresh->values[0] = fresh->values[1] = 0;
    fresh->link = nullptr;
    // The end record becomes the event: it is linked to the new end before its position makes it
    // due, so the block thread, which takes only due records, never takes the last one.
    end->values[0] = index;
    end->values[1] = value;
    Link(end).store(fresh, std::memory_order_release);
    events_tail = fresh;
    // This store comes last: a block thread that reads the position with acquire also sees the
    // values and the link. The mask rounds down to the grain, which must be a power of two; with a
    // grain of 8, position 21 would become 16.
    std::atomic_ref<int32_t>(end->position)
        .store(position & ~(kScheduleGrain - 1), std::memory_order_release);
    return 0;
}

bool PlugBaseReadyEvents(PlugBase* p) {
    // Already ended by a placeholder, so inserting a plug-in again keeps its list and any changes
    // still waiting in it.
    if (p->events_tail != nullptr && p->events_tail->position == kNeverDue) return true;
    if (p->engineContext == nullptr || p->events_head != nullptr) return false;
    ParameterChangeEvent* end = EventRecordTake(*p->engineContext);
    if (end == nullptr) return false;
    end->position = kNeverDue;
    end->link = nullptr;
    p->events_head = p->events_tail = end;
    return true;
}

int32_t PlugBase::SetHostChannel(int16_t kind, int16_t channel_id) {
    // With no engine there is nothing to look up; both side-chain pointers are cleared and the
    // call still succeeds.
    if (engineContext == nullptr) {
        sideChainObject = nullptr;
        side_chain_source = nullptr;
        return 0;
    }
    sideChainObject = engineContext->DriverFindEngineObject(kind, channel_id);
    EngineRequestRoutingRebuild(engineContext, 0);
    return 0;
}

int32_t PlugBaseInsert(PlugBase* p, NativeAudioDriver* context, MixGraph& graph, MixChannel* channel,
                       int32_t position) {
    if (p == nullptr || channel == nullptr) return -1;
    // Set first, because both PlugBaseReadyEvents and ContextChanged read it.
    p->engineContext = context;
    PlugBaseReadyEvents(p); // before the chain can reach it
    p->Flush();
    p->flushed = 1;
    p->ContextChanged();
    // Linking comes last, so the block thread can't meet a plug-in that is only half set up.
    graph.ChainInsert(channel, p, position);
    return 0;
}

int32_t PlugBaseRemove(PlugBase* p, MixGraph& graph, MixChannel* channel) {
    if (p == nullptr || channel == nullptr) return -1;
    bool linked = false;
    for (PluginInterface* q = channel->chain; q != nullptr; q = q->chain_next)
        if (q == p) linked = true;
    // A plug-in that is not in this channel's chain is refused before anything changes, so it
    // keeps its engine.
    if (!linked) return -1;
    const bool gone = graph.ChainRemove(channel, p);
    p->engineContext = nullptr;
    // Runs after engineContext is cleared, so an override such as IoHelper's lets go of its engine
    // objects.
    p->ContextChanged();
    // The plug-in is detached from its engine in both cases; the separate code tells the caller
    // that ChainRemove did not report it gone.
    return gone ? 0 : kRemoveStillRunning;
}

} // namespace mizar::audio::hosting
