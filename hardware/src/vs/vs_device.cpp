// Making and releasing the recorder device of a model, and its entries in the hook table.
#include <algorithm>
#include <cstring>
#include <new>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"

#include "app/platform/vs_hooks.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/files/overview.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/vs_channel_record.h"
#include "hardware/vs/vs_device.h"
#include "hardware/vs/vs_effects.h"
#include "hardware/vs/vs_mixer.h"
#include "hardware/vs/vs_overview.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_playlist.h"
#include "hardware/vs/vs_playlist_ops.h"
#include "hardware/vs/vs_song.h"
#include "hardware/vs/vs_transmit.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/vs_link.h"
#include "platform/core/clock.h"

namespace mizar::hardware::vs {
namespace {

// Returns a reference, so creating and releasing a device can write the slot itself. Model numbers
// start at 1: model 1 uses entry 0 and model 3 uses entry 2. A number outside the range falls back
// to entry 0 instead of reading past the array.
VsRecorderDevice*& device_slot(VsModel m) {
    static VsRecorderDevice* devices[kVsModelCount] = {};
    int i = int(m) - 1;
    if (i < 0 || i >= kVsModelCount) i = 0;
    return devices[i];
}

// The hook table holds plain function pointers, which cannot carry a device along. The model is
// therefore a template argument, and the device is looked up at call time, so a hook that outlives
// its device finds an empty slot and drops the bytes.
template <VsModel M> void hook_sysex(const uint8_t* bytes, int32_t count) {
    if (device_slot(M)) VsSysexInput(bytes, count);
}
template <VsModel M> void hook_reset_transfer() {
    if (VsRecorderDevice* d = device_slot(M)) d->transfer_state = 0;
}
template <VsModel M> void hook_one_shot(void (*fn)(intptr_t, intptr_t), intptr_t a1, intptr_t a2) {
    // There is room for one call: a second one replaces the function and both arguments of the
    // first.
    if (VsRecorderDevice* d = device_slot(M)) {
        d->one_shot = fn;
        d->one_shot_args[0] = a1;
        d->one_shot_args[1] = a2;
    }
}

template <VsModel M> int32_t hook_read_song(void (*callback)(intptr_t), intptr_t argument) {
    return VsReadSongOf(device_slot(M), callback, argument);
}
template <VsModel M> const char* hook_status_text(int32_t* total, int32_t* done) {
    return VsStatusTextOf(device_slot(M), total, done);
}

template <VsModel M> intptr_t hook_make_overview(void* record, void*, int32_t fetch) {
    // The cast is only valid when the void pointer was made from a VsPlaceholderFile pointer, as
    // VsFamilyInstall does after its dynamic_cast. Passing a StreamFile pointer through the void
    // argument would skip the conversion between the two types.
    return VsMakeOverview(device_slot(M), static_cast<VsPlaceholderFile*>(record), fetch);
}

template <VsModel M> void hook_transmit() {
    VsTransmitPlaylistOf(device_slot(M));
}

template <VsModel M> void install_hooks() {
    // All models share one table, so the model installed last receives every hook call.
    app::VsHookTable& t = app::VsHooks();
    t.sysex_input = hook_sysex<M>;
    t.reset_transfer = hook_reset_transfer<M>;
    t.one_shot = hook_one_shot<M>;
    t.read_song = hook_read_song<M>;
    t.status_text = hook_status_text<M>;
    t.transmit_playlist = hook_transmit<M>;
    t.make_overview = hook_make_overview<M>;
}

} // namespace

// Time, transport state, sending and the pool are reached through callable members set here, so
// the rest of the device code calls those members and not the engine directly.
VsRecorderDevice::VsRecorderDevice(VsModel m)
    : model(m), info(&VsModelInfoOf(m)), clock([] { return platform::TickCount(); }),
      song_playing([] { return midi::TransportPlaying(); }), sender(VsSendSysexNow),
      recalibrate([](int32_t rate) { audio::AudioRecalibrate(rate); }),
      apply_region_edits(
          [](intptr_t argument, uint32_t end) { return audio::files::ApplyVsRegionEdits(argument, end); }) {
    // The windows redraw a saved overview (message 515) and follow a new frame rate (1042).
    overview_saved = [] { audio::files::AudioPoolPost(kVsOverviewSavedMessage, -1); };
    frame_rate_changed = [] { audio::files::AudioPoolPost(kVsFrameRateMessage, -1); };
    handlers.reply = VsHandleReply;
    // The order matters: VsSendPendingEffects prefers settings that a read left in song.effects to
    // the plug-in's own, so it runs after the playlist has been completed.
    handlers.playlist_complete = [](VsRecorderDevice& d) {
        VsPlaylistComplete(d);
        VsSendPendingEffects(d);
    };
    // These two are the opposite directions of the mixer: the first sends changed values out, the
    // second takes in a value the recorder reports.
    handlers.mixer_changes = VsSendMixerChanges;
    handlers.parameter_change = VsMixerParameterChange;
    mixer_record = [](int kind, int index, int controller, int value) {
        audio::ChannelRecordSetByController(kind, index, controller, value);
    };
    VsOpenDevice(*this);
}

// Channel objects belong to the device and die with it. Plug-ins are only cut loose: SetParameter
// and SendAll both test for a null device before sending.
VsRecorderDevice::~VsRecorderDevice() {
    for (VsChannelObject* c : channels)
        delete c;
    // The mixer still owns its plug-ins: they stop sending.
    for (VsEffectPlugin* p : plugins)
        p->device = nullptr;
}

// The new object stays in the channels list, which owns it until DeleteTrackChannel or the
// destructor. A track out of range or a failed allocation gives null.
audio::TrackChannel* VsRecorderDevice::CreateTrackChannel(int16_t track) {
    if (track < 0 || track >= kVsMaxTracks) return nullptr;
    auto* c = new (std::nothrow) VsChannelObject(this, track);
    if (c) channels.push_back(c);
    return c;
}

// The list is searched by address, so null or a pointer this device did not make gives -1 without
// being dereferenced.
int32_t VsRecorderDevice::DeleteTrackChannel(audio::TrackChannel* channel) {
    auto it = std::find(channels.begin(), channels.end(), channel);
    if (it == channels.end()) return -1;
    delete *it;
    channels.erase(it);
    return 0;
}

int32_t VsChannelObject::RecorderRegions(audio::TrackRegion* out) {
    return VsEventsAsRegions(*device, track, out);
}

int32_t VsChannelObject::TakeRegions(audio::TrackRegion* regions, int32_t count) {
    // A region of a file that is no track's placeholder matches no event and is left alone.
    VsTakeTrackRegions(*device, track, regions, count);
    return 0;
}

// The old device of the same model is released before the hooks are installed, because
// ReleaseVsDevice resets the whole hook table. In the other order the new entries would be wiped
// at once.
VsRecorderDevice* CreateVsDevice(VsModel model) {
    if (int(model) < 1 || int(model) > kVsModelCount) return nullptr;
    ReleaseVsDevice(model);
    switch (model) {
    case VsModel::Vs880:
        install_hooks<VsModel::Vs880>();
        break;
    case VsModel::Vs880Ex:
        install_hooks<VsModel::Vs880Ex>();
        break;
    case VsModel::Vs1680:
        install_hooks<VsModel::Vs1680>();
        break;
    }
    auto* d = new (std::nothrow) VsRecorderDevice(model);
    if (!d) return nullptr;
    // Until the recorder answers, SysEx from any port may be its identity reply.
    midi::SetVsInputPort(-1);
    VsQueueMmcStop(*d, false);
    VsRequest identity;
    // This is the universal MIDI identity request; 0x7F as the device number addresses every unit,
    // so the recorder's own number need not be known yet.
    const uint8_t ask[6] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    std::copy(ask, ask + 6, identity.message.begin());
    identity.length = 6;
    identity.reply_size = 14;
    VsQueueInsert(*d, std::move(identity), false);
    // From here on the hooks reach the device. Until this store they find the slot empty, even
    // though they are already installed.
    device_slot(model) = d;
    // The arrange's playlist exchange and import run against this recorder.
    VsInstallPlaylistOps(d);
    return d;
}

VsRecorderDevice* CreateVs880Device() {
    return CreateVsDevice(VsModel::Vs880);
}
VsRecorderDevice* CreateVs880ExDevice() {
    return CreateVsDevice(VsModel::Vs880Ex);
}
VsRecorderDevice* CreateVs1680Device() {
    return CreateVsDevice(VsModel::Vs1680);
}

audio::AudioDriver* CreateVsRecorder() {
    // This is a reference into the preferences block, so the assignment below changes the stored
    // preference itself and has to be followed by MarkPreferencesChanged.
    uint8_t& type = app::Preferences().bytes[audio::prefs::kVsType];
    if (type < 1 || type > kVsModelCount) {
        int answer = app::ShowAlert(1, kVsChooseAlert);
        // An answer inside the model range is taken as the model number, so 2 picks model 2;
        // anything else, such as 0, picks model 1.
        type = uint8_t(answer >= 1 && answer <= kVsModelCount ? answer : 1);
        app::MarkPreferencesChanged();
    }
    return CreateVsDevice(VsModel(type));
}

// Only registers functions; no device is made until the factory is called.
void VsFamilyInstall() {
    audio::AudioDriverFactoryInstall(audio::kFamilyVs, &CreateVsRecorder);
    audio::config::RecorderPluginCheck() = VsRecorderTakesPlugin;
    // The pool's overviews of 'DRFI' files come from the recorder: the driver's placeholder
    // record of the entry's file goes to the make-overview hook.
    audio::files::SetRecorderOverviewHook([](uint8_t* entry, int32_t request) -> app::Handle {
        audio::AudioDriver* driver = audio::AudioDriverOfFamily(audio::kFamilyVs);
        if (!entry || !driver) return nullptr;
        app::FileSpec spec;
        audio::files::AudioFileGetSpec(spec, entry);
        audio::StreamFile* file = nullptr;
        // With the recorder device as driver, opening is a lookup by path among the placeholders.
        // Every failure along this way gives a null handle.
        if (driver->OpenStreamFile(&spec, &file, 0, 0) != 0) return nullptr;
        auto* record = dynamic_cast<VsPlaceholderFile*>(file);
        if (!record) return nullptr;
        return reinterpret_cast<app::Handle>(app::VsHooks().make_overview(record, driver, request));
    });
}

// The constructor has already run VsOpenDevice once, so this is a repeat for the same object. The
// strip EQ is hooked up here because it needs the family's driver slot.
int32_t VsRecorderDevice::OpenDevice() {
    VsOpenDevice(*this);
    // The strips' EQ bands of the family's tracks drive the recorder's channel EQ.
    VsInstallStripEq();
    return 0;
}

// The object is gone after either branch, so no member may be touched afterwards. A device that is
// still in its slot goes through ReleaseVsDevice, which also takes out its playlist operations and
// the hooks; one that is not there is simply deleted.
int32_t VsRecorderDevice::Release() {
    if (VsDeviceOf(model) == this) {
        ReleaseVsDevice(model);
    } else {
        delete this;
    }
    return 0;
}

int32_t VsRecorderDevice::Idle() {
    return VsServiceDriver(*this);
}

int32_t VsRecorderDevice::Query(int16_t selector) {
    return VsValueBySelector(*this, selector);
}

int32_t VsRecorderDevice::SampleRateAt(int16_t code) {
    return VsRateOfCode(code);
}

// The rate is only remembered; nothing is sent to the recorder.
int32_t VsRecorderDevice::SetSampleRate(int32_t rate) {
    sample_rate = rate;
    return 0;
}

int32_t VsRecorderDevice::SampleRate() {
    return sample_rate;
}

int32_t VsRecorderDevice::Start() {
    Prepare();
    return 0;
}

void VsRecorderDevice::Prepare() {
    if (recognised) hold_set = false;
}

// Meter polling also drives the device's service pass, so queued work moves on whenever meters are
// updated.
int32_t VsRecorderDevice::UpdateMeters(int32_t) {
    Idle();
    return 0;
}

int16_t VsRecorderDevice::StreamFileCount() {
    int16_t n = 0;
    for (const VsPlaceholderFile& p : placeholders)
        n = int16_t(n + (p.in_use ? 1 : 0));
    return n;
}

audio::StreamFile* VsRecorderDevice::StreamFileAt(int16_t n) {
    // The number counts only entries in use, since n is lowered only when in_use holds. With
    // entries 0, 2 and 5 in use, n = 1 gives entry 2.
    for (VsPlaceholderFile& p : placeholders)
        if (p.in_use && n-- == 0) return &p;
    return nullptr;
}

// The result is cleared first, so a failed open leaves null. Opens are not counted: opening the
// same path twice gives the same entry, and a single close marks it free.
int32_t VsRecorderDevice::OpenStreamFile(const audio::FileSpec* spec, audio::StreamFile** result, int32_t,
                                         int32_t) {
    if (result) *result = nullptr;
    // Only the tracks' placeholder files open here, found by path (a spec the pool gives back
    // from a recorder's file name carries no volume of its own).
    for (VsPlaceholderFile& p : placeholders)
        if (spec && p.file.path() == spec->path()) {
            p.in_use = true;
            if (result) *result = &p;
            return 0;
        }
    return -43;
}

namespace {
// Compares addresses and never dereferences the argument, so null or a file of another driver
// gives null, and the callers then do nothing or answer with null or 0.
VsPlaceholderFile* placeholder_of(VsRecorderDevice& d, audio::StreamFile* file) {
    for (VsPlaceholderFile& p : d.placeholders)
        if (&p == file) return &p;
    return nullptr;
}
} // namespace

int32_t VsRecorderDevice::CloseStreamFile(audio::StreamFile* file, int32_t) {
    // The overview handle is the pool's to free; only the reference is dropped.
    if (VsPlaceholderFile* p = placeholder_of(*this, file)) p->in_use = false, p->overview = 0;
    return 0;
}

const audio::FileSpec* VsRecorderDevice::StreamFileRecord(audio::StreamFile* file) {
    VsPlaceholderFile* p = placeholder_of(*this, file);
    return p ? &p->file : nullptr;
}

// The tag is the placeholder's overview handle, kept as an integer; closing the file resets it to
// 0.
void VsRecorderDevice::SetStreamFileTag(audio::StreamFile* file, intptr_t tag) {
    if (VsPlaceholderFile* p = placeholder_of(*this, file)) p->overview = tag;
}

intptr_t VsRecorderDevice::StreamFileTag(audio::StreamFile* file) {
    VsPlaceholderFile* p = placeholder_of(*this, file);
    return p ? p->overview : 0;
}

// A placeholder yields silence. The count is in 16-bit samples, so 512 clears 1024 bytes.
int32_t VsRecorderDevice::ReadStreamFile(audio::StreamFile*, void* buffer, int32_t, int32_t count) {
    if (buffer && count > 0) std::memset(buffer, 0, size_t(count) * sizeof(int16_t));
    return 0;
}

VsRecorderDevice* VsDeviceOf(VsModel model) {
    return device_slot(model);
}

// The playlist operations are removed while the device still exists, because they are given its
// pointer. An empty slot returns early and leaves the hook table as it is.
void ReleaseVsDevice(VsModel model) {
    VsRecorderDevice*& slot = device_slot(model);
    if (!slot) return;
    VsRemovePlaylistOps(slot);
    delete slot;
    slot = nullptr;
    app::ResetVsHooks();
}

} // namespace mizar::hardware::vs
