/*
 * Holds the one state object the sampler shares, built on first use, and clears it for a fresh
 * start. The reset closes the window while its hook is still set, then drops streaming, then the
 * instruments, and clears the hooks last.
 */
#include "sampler/sampler_state.h"

#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/vsm_manager.h"

namespace mizar::sampler {

SamplerState& Sampler() {
    static SamplerState state;
    return state;
}

void SamplerStateReset() {
    SamplerState& st = Sampler();
    if (st.vsm_window && st.close_vsm_window) st.close_vsm_window(st.vsm_window);
    st.vsm_window = nullptr;
    st.vsm_shown_requests = st.vsm_shown_misses = 0;
    VsmManagerUnload();
    // The head is read afresh on each pass, so the loop relies on a deleted instrument taking
    // itself off the list.
    while (st.instruments)
        delete st.instruments;
    delete st.default_instrument;
    st.default_instrument = nullptr;
    SamplerMenuRelease();
    st.prefs = SamplerPrefs{};
    st.triggers.store(0);
    st.newer_version_silenced = false;
    st.rebuild_requested = false;
    st.song_folder_refresh = 0;
    st.relocated_from.clear();
    st.relocated_to.clear();
    st.memory_total = 0;
    st.vsm_library_name = "VSM Manager.dll";
    st.stop_voices = nullptr;
    st.plugin_take_instrument = nullptr;
    st.program_folder = nullptr;
    st.current_document = nullptr;
    st.search_roots = nullptr;
    st.same_volume = nullptr;
    st.ask_save_file_name = nullptr;
    st.convert_foreign = nullptr;
    st.close_editor = nullptr;
    st.post_message = nullptr;
}

} // namespace mizar::sampler
