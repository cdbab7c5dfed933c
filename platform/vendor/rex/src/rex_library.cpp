/*
 * Tries the known library names in turn, checks the version of the first one that loads, looks up
 * the entry points and keeps the outcome in one process-wide record. Load writes that record only
 * after every step has succeeded, so Loaded, Library and LoadedVersion see either a complete
 * binding or the empty default. Release empties it again, after which Load may start over.
 */
#include "platform/vendor/rex/rex.h"

#include "platform/modules/modules.h"

namespace mizar::rex {
namespace {

struct State {
    platform::ModuleHandle module = nullptr;
    Functions functions;
    int32_t version = 0;
};

State& S() {
    static State s;
    return s;
}

template <typename F> bool Resolve(platform::ModuleHandle m, const char* name, F& out) {
    out = platform::FindFunction<F>(m, name);
    return out != nullptr;
}

int32_t Bind(platform::ModuleHandle m, Functions& f, int32_t& version) {
    const auto version_fn = platform::FindFunction<VersionFn>(m, kVersionSymbol);
    if (!version_fn) return kLibraryCorrupt;
    int32_t major = 0, minor = 0, revision = 0;
    version_fn(&major, &minor, &revision);
    // Packs the three parts into one number: 1.1.1 becomes 10101.
    version = major * 10000 + minor * 100 + revision;
    // 1.1.0 is refused here, while 1.1.1 and 1.2.0 pass. The version is judged before the
    // functions are looked up, so an old library that lacks some of them is reported as too old
    // and not as corrupt.
    if (major < 1 || (major == 1 && (minor < 1 || (minor == 1 && revision < 1)))) return kLibraryTooOld;
    if (major > 1) return kLibraryTooNew;
    const bool all =
        Resolve(m, "REXCreate", f.create) && Resolve(m, "REXDelete", f.destroy) &&
        Resolve(m, "REXGetInfo", f.get_info) && Resolve(m, "REXGetInfoFromBuffer", f.get_info_from_buffer) &&
        Resolve(m, "REXGetCreatorInfo", f.get_creator_info) &&
        Resolve(m, "REXGetSliceInfo", f.get_slice_info) &&
        Resolve(m, "REXSetOutputSampleRate", f.set_output_sample_rate) &&
        Resolve(m, "REXRenderSlice", f.render_slice) && Resolve(m, "REXStartPreview", f.start_preview) &&
        Resolve(m, "REXStopPreview", f.stop_preview) &&
        Resolve(m, "REXRenderPreviewBatch", f.render_preview_batch) &&
        Resolve(m, "REXSetPreviewTempo", f.set_preview_tempo);
    return all ? kOk : kLibraryCorrupt;
}

} // namespace

int32_t Load() {
    State& s = S();
    if (s.module) return kOk;
    for (const char* name : kLibraryNames) {
        platform::ModuleHandle m = platform::LoadModule(name);
        if (!m) continue;
        Functions f;
        int32_t version = 0;
        const int32_t result = Bind(m, f, version);
        if (result != kOk) {
            // A library found but unusable is the answer; the next name is not tried.
            platform::FreeModule(m);
            return result;
        }
        s.module = m;
        s.functions = f;
        s.version = version;
        return kOk;
    }
    return kLibraryNotFound;
}

bool Loaded() {
    return S().module != nullptr;
}

const Functions& Library() {
    return S().functions;
}

void Release() {
    State& s = S();
    if (!s.module) return;
    platform::FreeModule(s.module);
    // Library() hands out a reference into this same record, so a caller that kept it now finds
    // null pointers instead of addresses in the freed module.
    s = State{};
}

int32_t LoadedVersion() {
    return S().version;
}

} // namespace mizar::rex
