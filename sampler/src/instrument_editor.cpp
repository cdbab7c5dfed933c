/*
 * Ties an editor to one instrument and carries out saving and unloading for it. Both commands
 * answer a query bit without acting, then bring the plug-in's link up to date before
 * SamplerEditorShow works out the list position and title again.
 */
#include "sampler/instrument_editor.h"

#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

namespace {

int32_t list_position(const SamplerInstrument* in) {
    int32_t i = 0;
    for (SamplerInstrument* p = Sampler().instruments; p; p = p->list_next, ++i)
        if (p == in) return i;
    return -1;
}

} // namespace

void SamplerEditorShow(SamplerEditorContent& ed, SamplerInstrument* in) {
    ed.instrument = in;
    ed.position = in ? list_position(in) : -1;
    ed.title = SamplerEditorTitle(in);
}

bool SamplerCmdSave(SamplerEditorContent& ed, int32_t mode) {
    if (mode & kSamplerCmdQuery) return ed.instrument != nullptr;
    if (!ed.instrument) return false;
    // A failed save is only remembered here: the plug-in and title are still refreshed below, and
    // the caller learns the result from the return value.
    const bool saved = SamplerInstrumentSaveAs(ed.instrument, mode & 3);
    // A save as or rename changes the name the plug-in finds its instrument by.
    if (ed.plugin) SamplerPluginSetInstrument(*ed.plugin, ed.instrument, true);
    SamplerEditorShow(ed, ed.instrument);
    return saved;
}

bool SamplerCmdUnload(SamplerEditorContent& ed, int32_t flags) {
    if (flags & kSamplerCmdQuery) return ed.instrument != nullptr;
    if (!ed.instrument) return false;
    if (!SamplerAskSaveChanges(ed.instrument)) return false;
    if (ed.plugin) SamplerPluginLinkInstrument(*ed.plugin, nullptr);
    SamplerEditorShow(ed, nullptr);
    if (ed.redraw_panel) ed.redraw_panel();
    return true;
}

} // namespace mizar::sampler
