/*
 * Loads the external streaming manager, checks it and, with streaming on, builds the cache used
 * for streamed samples. Settings are edited in a working copy, which VsmApplySettings compares
 * with the preferences to choose between clearing statistics, rebuilding the cache and also
 * reloading samples. Loading starts by unloading, so module, manager and cache are replaced
 * together.
 */
#include "sampler/vsm_manager.h"

#include <string>

#include "app/platform/alert.h"
#include "audio/engine/block_hooks.h"
#include "audio/mixer/wait_cursor.h"
#include "platform/modules/modules.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"
#include "vsm/vsm_manager.h"

namespace mizar::sampler {

namespace {

vsm::VsmManager* manager() {
    return Sampler().vsm;
}

void validate(SamplerPrefs& p) {
    p.block_size_setting = uint8_t(ValidStreamSetting(p.block_size_setting));
    p.buffer_count_setting = uint8_t(ValidStreamSetting(p.buffer_count_setting));
}

VsmSettings settings_of(const SamplerPrefs& p) {
    return {p.streaming_on, p.streaming_extra, p.block_size_setting, p.buffer_count_setting};
}

// SamplerPreloadSize takes the block setting from the shared preferences, so the trial value is
// swapped in and put back. The rate is only a common yardstick for comparing two settings.
int32_t preload_under(uint8_t block_setting) {
    SamplerPrefs& p = Sampler().prefs;
    uint8_t saved = p.block_size_setting;
    p.block_size_setting = block_setting;
    int32_t n = SamplerPreloadSize(44100);
    p.block_size_setting = saved;
    return n;
}

} // namespace

VsmSettings& VsmWorkingSettings() {
    return Sampler().vsm_working;
}

// Refreshes the working copy from validated preferences first, so edits left from an earlier
// opening are dropped. Answers false when no window hook is set.
bool VsmOpenWindow() {
    SamplerState& st = Sampler();
    validate(st.prefs);
    st.vsm_working = settings_of(st.prefs);
    return st.open_vsm_window && st.open_vsm_window();
}

// The order matters: the block hook goes before the cache it serves, and the manager is destroyed
// before the module holding its code is freed. Calling it with nothing loaded is harmless.
void VsmManagerUnload() {
    SamplerState& st = Sampler();
    audio::EngineBlockHookRemove(SamplerStreamBlock);
    if (StreamCache* cache = st.cache.exchange(nullptr)) StreamCacheDestroy(cache);
    if (vsm::VsmManager* m = manager()) m->Destroy(1);
    st.vsm = nullptr;
    if (st.vsm_library) platform::FreeModule(st.vsm_library);
    st.vsm_library = nullptr;
}

void VsmManagerLoad() {
    VsmManagerUnload();
    SamplerState& st = Sampler();
    validate(st.prefs);
    st.vsm_library = platform::LoadModule(st.vsm_library_name);
    if (!st.vsm_library) return;
    auto get = platform::FindFunction<vsm::GetVsmManagerFn>(st.vsm_library, "GetVSMManager");
    vsm::VsmManager* m = get ? get() : nullptr;
    if (!m) return;
    // A manager of another identity or version is destroyed and st.vsm stays null; the module
    // handle is kept until the next unload.
    if (m->Identity() != vsm::kVsmIdentity || m->Version() != vsm::kVsmVersion) {
        m->Destroy(1);
        return;
    }
    st.vsm = m;
    // Only bit 0 switches streaming. When it is clear, the manager stays loaded without a cache.
    if (!(st.prefs.streaming_on & 1)) return;
    const int32_t wanted = StreamBufferCount(st.prefs.buffer_count_setting);
    StreamCache* cache = StreamCacheConstruct(wanted, StreamBlockSize(st.prefs.block_size_setting));
    if (!cache) return;
    if (cache->buffer_count < 2) {
        StreamCacheDestroy(cache);
        return;
    }
    // A smaller cache of at least two buffers is still used, and the user is told the count
    // obtained.
    if (cache->buffer_count < wanted)
        app::ShowAlertFormatted(1, m->Text(vsm::kVsmTextFewerBuffers), {cache->buffer_count});
    st.cache.store(cache);
    // The engine's block publishes the reads the voices prepare.
    audio::EngineBlockHookInstall(SamplerStreamBlock);
}

void VsmApplySettings(bool reset_statistics) {
    SamplerState& st = Sampler();
    const VsmSettings old = settings_of(st.prefs);
    const VsmSettings next = VsmWorkingSettings();
    // Preloaded sample starts depend on the block size, so a different preload length means
    // loading again. Going from streaming_on 1 to 3 changes only bit 1 and forces no reload. This
    // is worked out before the preferences are overwritten below.
    const bool reload = ((old.streaming_on ^ next.streaming_on) & 1) ||
                        preload_under(old.block_size) != preload_under(next.block_size);
    const bool rebuild = old.block_size != next.block_size || old.buffer_count != next.buffer_count;
    st.prefs.streaming_on = next.streaming_on;
    st.prefs.streaming_extra = next.extra;
    st.prefs.block_size_setting = next.block_size;
    st.prefs.buffer_count_setting = next.buffer_count;
    // Past this point without reload or rebuild, the settings are identical, and the call can only
    // clear statistics.
    if (!reload && !rebuild && !(old == next)) return;
    if (!reload && !rebuild) {
        if (!reset_statistics) return;
        if (StreamCache* c = st.cache.load()) {
            c->misses = 0;
            c->pending_hits = 0;
            c->requests = 0;
            // Only idle buffers forget their sample; one in another state may still be in use.
            for (StreamBuffer* b = c->fixed; b; b = b->fixed_next)
                if (b->state.load() == kStreamIdle) b->sample.store(nullptr);
        }
        return;
    }
    audio::WaitCursorScope wait;
    if (reload) {
        for (SamplerInstrument* in = st.instruments; in; in = in->list_next) {
            bool any = false;
            for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next) {
                auto* s = static_cast<SamplerSample*>(o);
                const bool held = s->memory.float_memory || s->memory.raw_memory || s->memory.preload;
                // Freeing erases the evidence of what was loaded, so the mark carries it to the
                // second pass. Clearing it on the others keeps a stale mark from loading them.
                held ? s->add_flags(kFlagUsedMark) : s->clear_flags(kFlagUsedMark);
                any |= held;
            }
            if (any && in->key_map.load()) {
                // No voice may start from the memory about to be freed, and none may still play.
                SamplerKeyMapFree(in);
                SamplerKeyMapAllocate(in);
            }
            if (any && st.stop_voices) st.stop_voices(in);
            for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next)
                if (o->flags() & kFlagUsedMark) SamplerFreeSamples(static_cast<SamplerSample*>(o));
        }
    }
    // Runs between the two passes, so samples are loaded again under the new settings and cache.
    VsmManagerLoad();
    if (reload) {
        for (SamplerInstrument* in = st.instruments; in; in = in->list_next) {
            bool any = false;
            for (SamplerObject* o = in->heads[kKindSample]; o; o = o->next)
                if (o->flags() & kFlagUsedMark) {
                    o->clear_flags(kFlagUsedMark);
                    SamplerLoadSamples(static_cast<SamplerSample*>(o), in, false);
                    any = true;
                }
            // Built once after the instrument's marked samples are back, so the map is made from
            // reloaded memory.
            if (any) SamplerBuildKeyMap(in);
        }
    }
}

} // namespace mizar::sampler
