// Importing MIDI files into the devices: the bytes of a Standard MIDI File's tracks or of a raw
// SysEx file are played into the input step as if they had come from the ports, so that each
// device's module takes the dumps meant for it.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/progress_scope.h"
#include "hardware/surface/files.h"
#include "hardware/surface/refresh.h"
#include "platform/gui/application.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
const char* const kAlertNothingTaken =
    "[2][No suitable SysEx data found. The file does not appear to contain "
    "SysEx messages.][OK]"; // C7
const char* const kAlertOfferGeneric = "[2][No suitable SysEx data found.|Either there is no suitable device "
                                       "installed in the Setup, or the dump "
                                       "message is not supported by the Module or Adaptation.|Either install "
                                       "a suitable device, or import the file "
                                       "to a \"Generic SysEx\" device.][Cancel|Install|Generic SysEx]"; // C.
const char* const kGenericName = "Generic SysEx";
constexpr int kGenericType = 255;
constexpr int kInstallAnswer = 2, kGenericAnswer = 3;
constexpr int kVkEscape = 0x1B;
constexpr int kVarLengthBytes = 4;

// The byte source the input step reads while a file is imported.
struct ImportSource {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t pos = 0;
    bool track = false;
    uint32_t message_end = 0;  // track: where the current message's bytes end
    int16_t given_status = -1; // track: a status byte the file holds elsewhere (running status, F0)
    uint8_t running = 0;
    bool abort = false;
};
ImportSource g_source;
SurfaceImportCounters g_counters;
SurfaceImportHooks g_hooks;

// A variable-length number of at most four bytes, never read past the track.
uint32_t track_var_number(ImportSource& s) {
    uint32_t v = 0;
    for (int i = 0; i < kVarLengthBytes && s.pos < s.size; ++i) {
        const uint8_t b = s.bytes[s.pos++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    return v;
}
uint32_t end_after(const ImportSource& s, uint32_t length) {
    return uint32_t(std::min<uint64_t>(uint64_t(s.pos) + length, s.size));
}

// Moves to the next message of the track: delta times, meta events and stray bytes are passed over.
bool track_waiting() {
    ImportSource& s = g_source;
    if (s.given_status >= 0 || s.pos < s.message_end) return true;
    while (s.pos < s.size) {
        track_var_number(s); // the delta time
        if (s.pos >= s.size) break;
        const uint8_t b = s.bytes[s.pos];
        if (b == 0xFF) {
            s.pos = std::min(s.pos + 2, s.size);
            const uint32_t length = track_var_number(s);
            s.pos = end_after(s, length);
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            ++s.pos;
            const uint32_t length = track_var_number(s);
            s.message_end = end_after(s, length);
            // F0 gives its status and data; the escape form gives its data alone.
            if (b == 0xF0) s.given_status = 0xF0;
            if (b == 0xF0 || s.message_end > s.pos) return true;
            continue;
        }
        if (b > 0xF0) {
            ++s.pos; // ends the event
            continue;
        }
        if (b >= 0x80) {
            s.running = b;
            s.message_end = end_after(s, (b & 0xE0) == 0xC0 ? 2 : 3);
            return true;
        }
        if (s.running) {
            s.given_status = s.running;
            s.message_end = end_after(s, (s.running & 0xE0) == 0xC0 ? 1 : 2);
            return true;
        }
        ++s.pos; // a data byte with no status to repeat
    }
    return false;
}
int track_next() {
    ImportSource& s = g_source;
    if (s.given_status >= 0) {
        const int b = s.given_status;
        s.given_status = -1;
        return b;
    }
    return s.pos < s.message_end ? s.bytes[s.pos++] : -1;
}

// Raw SysEx: every byte but the real-time ones.
bool raw_waiting() {
    ImportSource& s = g_source;
    while (s.pos < s.size && s.bytes[s.pos] >= 0xF8)
        ++s.pos;
    return s.pos < s.size;
}
int raw_next() {
    return raw_waiting() ? g_source.bytes[g_source.pos++] : -1;
}

bool escape_pressed() {
    return gui::GetAsyncKeyState(kVkEscape) < 0;
}

// The input step run until the source is used up; -1 when the user stopped it.
int32_t feed(const uint8_t* bytes, uint32_t size, bool track, app::ProgressScope* progress) {
    const uint32_t taken_before = g_counters.taken;
    ImportSource& s = g_source;
    s = ImportSource{};
    s.bytes = bytes;
    s.size = size;
    s.track = track;
    SetSurfaceInputSource(track ? &track_next : &raw_next, track ? &track_waiting : &raw_waiting);
    const int16_t flag = SurfaceImportFlag();
    SurfaceImportFlag() = 1;
    int32_t result = 0;
    while (track ? track_waiting() : raw_waiting()) {
        const uint32_t before = s.pos;
        const bool had_status = s.given_status >= 0;
        if (!ProcessSurfaceInput()) {
            if (s.pos == before && !had_status) break;
        } else {
            ++g_counters.messages;
        }
        if (progress) app::ProgressScopeUpdate(*progress, int32_t(s.pos), int32_t(s.size), "", "", 0);
        if (s.abort || escape_pressed()) {
            result = -1;
            break;
        }
    }
    SurfaceImportFlag() = flag;
    SetSurfaceInputSource(nullptr, nullptr);
    g_source = ImportSource{};
    return result < 0 ? result : int32_t(g_counters.taken - taken_before);
}

int32_t track_handler(SurfaceFile* f, uint32_t code, uint32_t size, intptr_t argument) {
    if (code != FourCC("MTrk") || size == 0) return kChunkGoOn;
    Handle h = SurfaceNewHandle(size);
    if (!h) return kChunkAbort;
    int32_t r = ReadSurfaceChunkBody(f, h, 0) ? -1 : 0;
    if (r == 0) r = feed(h->data, size, true, reinterpret_cast<app::ProgressScope*>(argument));
    SurfaceForgetObject(h);
    app::HandleFree(h);
    return r < 0 ? kChunkAbort : kChunkGoOn;
}

int32_t import_smf(const app::FileSpec& spec) {
    SurfaceFile f;
    f.spec = spec;
    app::ProgressScope progress;
    const int32_t r =
        ReadSurfaceChunkFile(&f, 0, &track_handler, nullptr, reinterpret_cast<intptr_t>(&progress));
    return r == -128 ? -1 : 0;
}

int32_t import_raw(const app::FileSpec& spec) {
    SurfaceFile f;
    f.spec = spec;
    if (OpenSurfaceFileRead(&f)) return 0;
    app::ProgressScope progress;
    const std::string line = "Loading SYX File " + spec.name + " ..."; // FB
    app::ProgressScopeUpdate(progress, 0, 0, line.c_str(), "", 0);
    const int32_t size = SurfaceFileSize(&f);
    int32_t r = 0;
    Handle h = size > 0 ? SurfaceNewHandle(uint32_t(size)) : nullptr;
    if (h && !ReadSurfaceFile(&f, size, h->data)) r = feed(h->data, uint32_t(size), false, &progress);
    CloseSurfaceFile(&f);
    if (h) {
        SurfaceForgetObject(h);
        app::HandleFree(h);
    }
    return r < 0 ? -1 : 0;
}

bool generic_device_exists() {
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (d->data[devhdr::kType] == kGenericType && SurfaceDeviceName(d) == kGenericName) return true;
    return false;
}

Handle add_generic_device() {
    SurfaceModule* m = SurfaceModuleForType(kGenericType);
    if (!m || LoadSurfaceModule(m) != 0 || !m->modinfo) return nullptr;
    for (int k = 0; k < m->modinfo->model_count; ++k) {
        const SurfaceModelRecord* model = SurfaceDeviceDescriptionAt(m->modinfo, k);
        if (model && model->name && std::strcmp(model->name, kGenericName) == 0)
            return AddSurfaceDeviceOfModel(kGenericType, k);
    }
    return nullptr;
}
} // namespace

int16_t& SurfaceImportFlag() {
    return L().import_flag;
}
const SurfaceImportCounters& SurfaceImportStatistics() {
    return g_counters;
}
SurfaceImportHooks& SurfaceImportHookSet() {
    return g_hooks;
}
void detail::CountImportedMessage(bool taken) {
    if (L().import_flag && taken) ++g_counters.taken;
}

int32_t FeedSurfaceTrack(const uint8_t* bytes, uint32_t size) {
    return feed(bytes, size, true, nullptr);
}
int32_t FeedSurfaceSysEx(const uint8_t* bytes, uint32_t size) {
    return feed(bytes, size, false, nullptr);
}

int32_t ImportMidiFileToDevices(const app::FileSpec& spec, const std::string& type) {
    if (g_hooks.stash_clipboard) g_hooks.stash_clipboard();
    if (g_hooks.begin_undo) g_hooks.begin_undo("Import"); // UP
    const bool smf = strcasecmp(type.c_str(), ".MID") == 0;
    int32_t result = 0;
    // A second round runs after a Generic SysEx device was added for the file.
    for (int round = 0; round < 2; ++round) {
        g_counters = SurfaceImportCounters{};
        const int32_t r = smf ? import_smf(spec) : import_raw(spec);
        if (r < 0) {
            result = -1;
            break;
        }
        if (g_counters.taken) {
            RunSurfaceRefresh();
            result = 1;
            break;
        }
        if (generic_device_exists()) {
            ShowSurfaceAlert(kAlertNothingTaken);
            break;
        }
        const int answer = app::ShowAlert(1, kAlertOfferGeneric);
        if (answer == kInstallAnswer && g_hooks.show_install) g_hooks.show_install();
        if (answer != kGenericAnswer || !add_generic_device()) break;
    }
    if (g_hooks.restore_clipboard) g_hooks.restore_clipboard();
    return result;
}

} // namespace mizar::hardware::surface
