// Making and releasing the recorder device of a model, and its entries in the hook table.
#include <new>

#include "app/platform/vs_hooks.h"
#include "audio/engine/audio_rates.h"
#include "hardware/vs/vs_device.h"
#include "hardware/vs/vs_song.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/vs_link.h"
#include "platform/core/clock.h"

namespace mizar::hardware::vs {
namespace {

VsRecorderDevice*& device_slot(VsModel m) {
    static VsRecorderDevice* devices[kVsModelCount] = {};
    int i = int(m) - 1;
    if (i < 0 || i >= kVsModelCount) i = 0;
    return devices[i];
}

template <VsModel M>
void hook_sysex(const uint8_t* bytes, int32_t count) {
    if (device_slot(M)) VsSysexInput(bytes, count);
}
template <VsModel M>
void hook_reset_transfer() {
    if (VsRecorderDevice* d = device_slot(M)) d->transfer_state = 0;
}
template <VsModel M>
void hook_one_shot(void (*fn)(intptr_t, intptr_t), intptr_t a1, intptr_t a2) {
    if (VsRecorderDevice* d = device_slot(M)) {
        d->one_shot = fn;
        d->one_shot_args[0] = a1;
        d->one_shot_args[1] = a2;
    }
}

template <VsModel M>
int32_t hook_read_song(void (*callback)(intptr_t), intptr_t argument) {
    return VsReadSongOf(device_slot(M), callback, argument);
}
template <VsModel M>
const char* hook_status_text(int32_t* total, int32_t* done) {
    return VsStatusTextOf(device_slot(M), total, done);
}

template <VsModel M>
void install_hooks() {
    app::VsHookTable& t = app::VsHooks();
    t.sysex_input = hook_sysex<M>;
    t.reset_transfer = hook_reset_transfer<M>;
    t.one_shot = hook_one_shot<M>;
    t.read_song = hook_read_song<M>;
    t.status_text = hook_status_text<M>;
}

} // namespace

VsRecorderDevice::VsRecorderDevice(VsModel m)
    : model(m), info(&VsModelInfoOf(m)), clock([] { return platform::TickCount(); }),
      song_playing([] { return midi::TransportPlaying(); }), sender(VsSendSysexNow),
      recalibrate([](int32_t rate) { audio::AudioRecalibrate(rate); }) {
    handlers.reply = VsHandleReply;
    VsOpenDevice(*this);
}

VsRecorderDevice* CreateVsDevice(VsModel model) {
    if (int(model) < 1 || int(model) > kVsModelCount) return nullptr;
    ReleaseVsDevice(model);
    switch (model) {
    case VsModel::Vs880: install_hooks<VsModel::Vs880>(); break;
    case VsModel::Vs880Ex: install_hooks<VsModel::Vs880Ex>(); break;
    case VsModel::Vs1680: install_hooks<VsModel::Vs1680>(); break;
    }
    auto* d = new (std::nothrow) VsRecorderDevice(model);
    if (!d) return nullptr;
    // Until the recorder answers, SysEx from any port may be its identity reply.
    midi::SetVsInputPort(-1);
    VsQueueMmcStop(*d, false);
    VsRequest identity;
    const uint8_t ask[6] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    std::copy(ask, ask + 6, identity.message.begin());
    identity.length = 6;
    identity.reply_size = 14;
    VsQueueInsert(*d, std::move(identity), false);
    device_slot(model) = d;
    return d;
}

VsRecorderDevice* VsDeviceOf(VsModel model) {
    return device_slot(model);
}

void ReleaseVsDevice(VsModel model) {
    VsRecorderDevice*& slot = device_slot(model);
    if (!slot) return;
    delete slot;
    slot = nullptr;
    app::ResetVsHooks();
}

} // namespace mizar::hardware::vs
