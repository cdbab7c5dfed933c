/*
 * Brings driver families up and takes them down again. AudioFamilyStart creates a driver through
 * the installed factory, opens its device, puts it in the slot and then asks it numbered queries
 * whose answers become counts, flags and callbacks. The order matters: the counts size the record
 * lists, and the lists must exist before their records can be set up. AudioFamilyCloseDriver
 * undoes this, releasing whatever depends on the driver while the driver still exists. Both work
 * on the slots and chain kept by AudioDrivers().
 */
#include "audio/engine/driver_startup.h"

#include <algorithm>

#include "app/platform/startup_status.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/insert_slots.h"
#include "audio/engine/track_dsp.h"

namespace mizar::audio {
namespace {

// Entries stay null until a factory is installed; AudioFamilyStart answers -108 for a family
// without one.
struct FactoryTable {
    AudioDriverFactoryFn factories[kFamilyCount] = {};
};
FactoryTable& factories() {
    static FactoryTable t;
    return t;
}

// Installing a factory for any other family is silently ignored, so starting it fails with -108.
bool family_has_factory_slot(int family) {
    return family == 1 || family == 3 || family == 5 || family == 7 || family == 8 || family == 9;
}

int32_t no_meter(AudioDriverSlot*, int16_t, int16_t, int16_t) {
    return 0;
}

// Driver answers are untrusted as to range: -1 becomes 0, and 300 against a limit of 127 becomes
// 127. The limit itself must fit in 16 bits.
int16_t clamp_count(int32_t value, int32_t limit) {
    return int16_t(std::clamp<int32_t>(value, 0, limit));
}

// Channel capability bits the start-up sets.
constexpr uint32_t kCapMonoSends = 0x800, kCapScaledSends = 0x400, kCapSends = 0x1000000,
                   kCapInserts = 0x4000000, kCapDsp = 0x10000000, kCapAux = 0x8, kCapPaired = 0x400000,
                   kCapBit31 = 0x80000000u;

// Bits are only ever added here. Old ones are cleared by AudioDriverSlotReset, which
// AudioFamilyRestart reaches through AudioFamilyEnd when a driver is installed.
void learn_slot_flags(AudioDriverSlot& slot, AudioDriver& d) {
    struct SelectorFlag {
        int16_t selector;
        uint32_t flag;
    };
    static constexpr SelectorFlag kFlags[] = {
        {43, kSlotFlag43},  {37, kSlotStereoFiles}, {38, kSlotFlag38},         {36, kSlotFlag36},
        {17, kSlotFlag17},  {18, kSlotFlag18},      {24, kSlotReadsFiles},     {25, kSlotWritesWords},
        {20, kSlotAnyRate}, {22, kSlotRateOffsets}, {33, kSlotPreFaderMeters}, {57, kSlotFlag57}};
    for (const SelectorFlag& f : kFlags)
        if (d.Query(f.selector)) slot.slot_flags |= f.flag;
    if (d.Query(58)) slot.counts[kListMaster] = 1;
    // Selectors 42 and 40 count only together with 41. A driver answering 41 but not 40 ends up
    // 24-bit only in AudioSlotSupportsBits.
    if (d.Query(41)) {
        slot.slot_flags |= kSlot24BitFiles;
        if (d.Query(42)) slot.slot_flags |= kSlotFlag42;
        if (d.Query(40)) slot.slot_flags |= kSlot16BitFiles;
    }
    if (d.Query(39)) slot.slot_flags |= kSlotAiffFiles;
    slot.channel_caps |= 0x15100;
    if (d.Query(23)) slot.own_input_assignment = 1;
    if (d.Query(6) || d.Query(7)) slot.channel_caps |= 0x1;
}

// Expects the halves of the Track list to be set already, because universal mode overwrites them.
// The capability bits gathered here are copied into the records when the lists are built, so this
// has to run before that.
void learn_per_channel_counts(AudioDriverSlot& slot, AudioDriver& d, int family, bool universal) {
    slot.send_count = clamp_count(d.Query(10), 8);
    if (slot.send_count > 0) {
        slot.channel_caps |= kCapSends;
        // The sense is inverted: the bit is set when the driver answers 0 to selector 12.
        if (!d.Query(12)) slot.channel_caps |= kCapMonoSends;
        if (d.Query(11)) slot.channel_caps |= kCapScaledSends;
        slot.send_route = AudioSendRouteUpdate; // installed whatever selector 11 answers
    }
    if (d.Query(13)) slot.channel_caps |= kCapBit31;
    slot.insert_count = clamp_count(d.Query(16), 127);
    if (slot.insert_count > 0) {
        slot.channel_caps |= kCapInserts;
        if (AudioFamilyHasNativeEngine(family) && !universal && family != kFamilyDs2416)
            slot.channel_caps |= 0x40000000;
    }
    slot.dsp_count = clamp_count(d.Query(8), 4);
    TrackDspSlotsCheck(&slot);
    // The slot callback takes plain integers, so this lambda casts them back to the types
    // TrackDspUpdate wants. It captures nothing, which lets it convert to a function pointer.
    if (AudioFamilyIsNative(family) && slot.dsp_count > 0)
        slot.track_dsp = [](intptr_t channel, intptr_t object_flags, intptr_t config) -> intptr_t {
            return TrackDspUpdate(reinterpret_cast<AudioChannelState*>(channel), uint8_t(object_flags),
                                  reinterpret_cast<uint8_t*>(config));
        };
    // Unless the preference is positive, at most two are kept: 4 becomes 2, 1 stays 1. The limit
    // cannot reach 0, so it does not affect the capability bit below.
    if (AudioStartup().dsp_preference[family] <= 0) slot.dsp_count = std::min<int16_t>(slot.dsp_count, 2);
    if (slot.dsp_count > 0) slot.channel_caps |= kCapDsp;
    slot.counts[kListBus] = clamp_count(d.Query(4), 64);
    slot.halves[5] = int16_t(slot.counts[kListBus] / 2);
    slot.counts[kListAux] = clamp_count(d.Query(5), 64);
    if (slot.counts[kListAux] > 0) {
        slot.channel_caps |= kCapAux;
        slot.halves[2] = int16_t(slot.counts[kListAux] >> 1);
    }
    if (universal) {
        // Universal mode has no halves for Track, Bus and Aux. The mask 0xc00800 contains
        // kCapPaired (0x400000) and kCapMonoSends (0x800), which set_up_lists tests afterwards.
        slot.halves[0] = slot.halves[5] = slot.halves[2] = 0;
        slot.channel_caps |= 0xc00800;
    }
    if (family == kFamilyVs || family == kFamilyDs2416) {
        slot.channel_caps |= 0x800000;
        slot.halves[5] = 0;
    }
}

// Flags and callbacks of the records of every list but Track (which the track set-up handles).
void set_up_lists(AudioDriverSlot& slot, AudioDriver& d, int family) {
    bool native = AudioFamilyHasNativeEngine(family);
    // The update routine is set here, after the track set-up has built the records; rebuilding the
    // Track list puts empty_update back.
    for (AudioChannelState* r = slot.lists[kListTrack]; r; r = r->next)
        r->update = AudioTrackLevelUpdate;
    for (AudioChannelState* r = slot.lists[kListOutput]; r; r = r->next) {
        uint32_t f = 0x2040;
        if (slot.slot_flags & kSlotFlag43) f |= 0x200;
        // 0x40 is always set in f at this point, so the XOR clears it: 0x2040 becomes 0x2000.
        if (slot.channel_caps & kCapMonoSends) f ^= 0x40;
        if (d.Query(32)) f |= 0x20000;
        // For kFamilyDs2416 only the first output gets this flag.
        if (d.Query(44) && (family != kFamilyDs2416 || r->index == 0)) f |= 0x8000000;
        r->flags |= f;
        r->update = AudioOutputLevelUpdate;
    }
    for (AudioChannelState* r = slot.lists[kListMaster]; r; r = r->next) {
        r->flags |= 0x82000;
        r->update = AudioOutputLevelUpdate;
    }
    // Input records of other families keep the empty callbacks from init_record.
    if (family == kFamilyDs2416 || native) {
        for (AudioChannelState* r = slot.lists[kListInput]; r; r = r->next) {
            r->update = AudioInputLevelUpdate;
            r->flags |= 0x2000;
            if (d.Query(34)) r->flags |= 0x8000;
            if (d.Query(30)) r->flags |= 0x20000;
            if (d.Query(45)) r->flags |= 0x8000000;
            if (d.Query(46)) r->flags |= 0x2000000;
            if (d.Query(35)) {
                r->flags |= 0x20;
                r->route = AudioInputRouteUpdate;
            }
        }
    }
    for (AudioChannelState* r = slot.lists[kListAux]; r; r = r->next) {
        r->update = AudioChannelLevelUpdate;
        // 0x802a000 is 0x8000000, 0x20000, 0x8000 and 0x2000 in one. Inputs get the first three
        // only if the driver answers the matching queries; aux records get them unconditionally.
        r->flags |= 0x802a000 | 0x2;
        if (family != kFamilyDs2416) r->flags |= 0x2000000;
        if (slot.channel_caps & kCapPaired) r->flags |= 0x80;
        if (d.Query(54)) r->flags |= 0x20;
        r->route = AudioAuxRouteUpdate;
    }
    int16_t tracks = slot.counts[kListTrack];
    for (AudioChannelState* r = slot.lists[kListInstrument]; r; r = r->next) {
        r->update = AudioChannelLevelUpdate;
        r->flags |= 0x2000;
        if (d.Query(54))
            r->flags |= 0x20;
        else if (family == kFamilyDs2416)
            d.SetChannelRoute(kKindInstrument, int16_t(r->index), int16_t(tracks - 2), int16_t(tracks - 1));
        if (d.Query(53)) r->flags |= 0x8000;
        if (d.Query(51)) r->flags |= 0x20000;
        r->flags |= 0x8000000;
        if (d.Query(52)) r->flags |= 0x2000000;
        r->route = AudioInstrumentRouteUpdate;
        // The driver is given the record's address, which holds until the Instrument list is
        // rebuilt or freed.
        d.SetChannelWord(kKindInstrument, int16_t(r->index), reinterpret_cast<intptr_t>(r));
        r->word = uint32_t(d.ChannelProperty(kKindInstrument, int16_t(r->index), 770));
    }
    bool bus_flag_31 = d.Query(31) != 0;
    for (AudioChannelState* r = slot.lists[kListBus]; r; r = r->next) {
        r->update = AudioBusLevelUpdate;
        r->route = AudioBusRouteUpdate;
        if (bus_flag_31) r->flags |= family == kFamilyDs2416 ? 0x60000 : 0x20000;
        r->flags |= 0xa060;
        // With at most two outputs there is nothing to choose, so the bus is routed to 0 and 1 and
        // loses 0x20. This must follow the line that sets 0xa060, or the bit would come back.
        if (slot.counts[kListOutput] <= 2 && (slot.channel_caps & kCapMonoSends) &&
            !(slot.channel_caps & kCapBit31)) {
            r->flags &= ~0x20u;
            d.SetBusRoute(int16_t(r->index), 0, 1);
        }
        if (slot.channel_caps & kCapInserts) r->flags |= 0x8000000;
        if (slot.channel_caps & kCapPaired) r->flags |= 0x80;
    }
}

} // namespace

AudioStartupSettings& AudioStartup() {
    static AudioStartupSettings s;
    return s;
}

void AudioDriverFactoryInstall(int family, AudioDriverFactoryFn factory) {
    if (family_has_factory_slot(family)) factories().factories[family] = factory;
}

AudioDriver* AudioDriverFactory(int family) {
    if (!family_has_factory_slot(family)) return nullptr;
    AudioDriverFactoryFn f = factories().factories[family];
    return f ? f() : nullptr;
}

bool AudioDriverFactoryPresent(int family) {
    return family_has_factory_slot(family) && factories().factories[family] != nullptr;
}

// Does not release the driver it replaces, so the caller must hold on to that pointer. A null
// driver takes the slot out of the chain. The return value is the first active family, or -1 if
// none is left.
int AudioDriverSlotSetDriver(int family, AudioDriver* driver) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (slot) {
        slot->driver = slot->driver2 = driver;
        slot->parked = nullptr;
        slot->meter = no_meter;
        AudioDriverChainRebuild();
    }
    AudioDrivers().first_active_global = AudioDrivers().first_family;
    return AudioDrivers().first_family;
}

// Returns 0 on success, -1 for an unknown family, -108 when no driver could be created, or the
// code from OpenDevice. If opening fails, the driver is released and never enters the slot, so the
// family stays closed.
int32_t AudioFamilyStart(int family) {
    AudioFamilyCloseDriver(family);
    // The literal stands in for the localized "Initializing" until the texts carry it.
    AudioStartup().last_status = std::string("Initializing ") + AudioDriverFamilyName(family);
    app::ShowStartupStatus(AudioStartup().last_status.c_str());
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (!slot) return -1;
    AudioDriver* d = AudioDriverFactory(family);
    if (!d) return -108;
    int32_t result = d->OpenDevice();
    if (result != 0) {
        d->Release();
        return result;
    }
    AudioDriverSlotSetDriver(family, d);
    bool universal = AudioStartup().universal_trackmode[family];
    if (universal) d->Query(49);

    slot->counts[kListTrack] = clamp_count(d->Query(1), 128);
    slot->counts[kListOutput] = clamp_count(d->Query(3), 0x7fff);
    slot->counts[kListInput] = clamp_count(d->Query(2), 0x7fff);
    slot->counts[kListInstrument] = clamp_count(d->Query(50), 0x7fff);
    learn_slot_flags(*slot, *d);
    slot->counts[kListInstrument] = std::min<int16_t>(slot->counts[kListInstrument], 160);
    // Rounded down, so an odd last channel has no pair: 9 inputs give 4.
    slot->halves[0] = int16_t(slot->counts[kListTrack] >> 1);
    slot->halves[1] = int16_t(slot->counts[kListInput] >> 1);
    slot->halves[4] = int16_t(slot->counts[kListOutput] >> 1);
    slot->halves[3] = 0;
    slot->meter = AudioSlotMeterLevel;
    learn_per_channel_counts(*slot, *d, family, universal);
    if (family == 1 || family == 5 || family == 8 || family == 9 || family == 10 || family == 11)
        slot->start_check = AudioSlotStartCheck;

    // Builds the lists from the counts above and starts the driver, so it comes after the queries
    // and before set_up_lists, which needs the records. Until that has run, the records outside
    // the Track list answer with the empty routines.
    AudioFamilyTrackChannelsSetUp(family, 0);
    set_up_lists(*slot, *d, family);
    PluginListsBuild(slot);
    return result;
}

// Returns 0 in every case, so success has to be read from the records. With no tracks it leaves
// before Start is called.
int32_t AudioFamilyTrackChannelsSetUp(int family, int keep_lists) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (!slot || !slot->driver) return 0;
    // Rebuilds just the Track list; records of the other lists stay where they are, as do
    // addresses the driver was given.
    if (keep_lists)
        AudioChannelStateListAlloc(slot, kListTrack, slot->counts[kListTrack], kRecordSizeTrack, kTypeTrack);
    else
        AudioChannelStatesBuild(family, 1);
    if (!slot->lists[kListTrack]) return 0;
    // Stops at the first channel that cannot be set up; the tracks after it keep no track channel.
    for (int n = 0; n < slot->counts[kListTrack]; ++n)
        if (!AudioTrackChannelSetUp(family, n)) break;
    AudioDriverState& st = AudioDrivers();
    // Cleared before Start so that the count read afterwards belongs to this start.
    st.start_counter = 0;
    slot->driver->Start();
    int64_t limit = AudioFamilyIsNative(family) ? st.start_counter : int64_t(2) * st.sample_rate;
    if (st.start_counter > limit)
        st.start_overrun_mask |= slot->family_bit;
    else
        st.start_overrun_mask &= ~slot->family_bit;
    return 0;
}

// On failure the record is left without a track channel and false is returned. Flags are assigned,
// not added, so anything set on the record earlier is replaced by the slot's capabilities.
bool AudioTrackChannelSetUp(int family, int n) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    AudioChannelState* r = AudioDriverChannelRecord(family, n);
    if (!slot || !slot->driver || !r) return false;
    AudioDriver& d = *slot->driver;
    r->flags = slot->channel_caps;
    TrackChannel* tc = d.CreateTrackChannel(int16_t(n));
    r->track_channel = r->track_channel_b = tc;
    const AudioDriverState& ds = AudioDrivers();
    // A family's own routine takes precedence over the shared one.
    d.SetPositionCallback(ds.family_playlist_routines[family] ? ds.family_playlist_routines[family]
                                                              : ds.playlist_routine);
    d.SetLevelCallback(ds.family_record_target_routines[family] ? ds.family_record_target_routines[family]
                                                                : ds.record_target_routine);
    // -108 is the one code treated as failure; other nonzero results are let through.
    bool ok = tc && tc->AttachRecord(r) != -108 && tc->PrepareRecord(r) != -108;
    if (!ok) {
        if (tc) d.DeleteTrackChannel(tc);
        r->track_channel = r->track_channel_b = nullptr;
        return false;
    }
    r->flags |= 0x2000;
    if (d.Query(29)) r->flags |= 0x20000;
    uint32_t caps = slot->channel_caps;
    struct Ability {
        int16_t selector;
        uint32_t flag;
        uint32_t needs_cap;
    };
    // The third column ties an ability to a slot capability: 1 << 28 is kCapDsp, 1 << 24 kCapSends
    // and 1 << 26 kCapInserts. A channel that answers 261 therefore gets no 0x8000000 if the slot
    // has no inserts.
    static constexpr Ability kAbilities[] = {
        {259, 0x8000, 0}, {258, 0x200, 0}, {257, 0x20000000, 1u << 28}, {260, 0x2000000, 1u << 24},
        {262, 0x2, 0},    {263, 0x20, 0},  {261, 0x8000000, 1u << 26}};
    for (const Ability& a : kAbilities)
        if ((a.needs_cap == 0 || (caps & a.needs_cap)) && tc->Ability(a.selector)) r->flags |= a.flag;
    // Comes after the ability loop because it reads the 0x2 and 0x200 flags set there.
    AudioTrackChannelAssignInput(slot, r);
    if (caps & (1u << 22)) r->flags |= 0x80;
    // Without any of these three flags the record keeps empty_route.
    if (r->flags & (0x2 | 0x20 | 0x80)) r->route = AudioInstrumentRouteUpdate;
    return true;
}

// Leaves an input that is already assigned alone. Inputs are dealt out in rotation: with 4 of
// them, track 5 gets input 1. If the slot has none, 2 are assumed, which also avoids a modulo by
// zero.
void AudioTrackChannelAssignInput(AudioDriverSlot* slot, AudioChannelState* r) {
    if (!slot || !r) return;
    if ((r->flags & 0x2) || r->input >= 0 || !(r->flags & 0x200)) return;
    int inputs = slot->counts[kListInput] > 0 ? slot->counts[kListInput] : 2;
    r->input = int16_t(r->index % inputs);
}

// Does nothing when no driver is installed, so AudioFamilyStart can call it unconditionally. The
// steps go from dependants to owner: inserts, track channels, plug-in lists, records, slot, and
// finally the device.
void AudioFamilyCloseDriver(int family) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (!slot || !slot->driver) return;
    AudioDriver* d = slot->driver;
    // Both callbacks are redirected first, so the driver does not call the engine's routines
    // during the teardown.
    d->SetPositionCallback(HostNoOpRoutine);
    d->SetLevelCallback(HostNoOpRoutine);
    // The native families share one engine and its stream files: the last of them closes them.
    bool shared = false;
    if (AudioFamilyHasNativeEngine(family))
        for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
            if (s != slot && AudioFamilyHasNativeEngine(s->family)) shared = true;
    // Counts down so that files removed by the close do not shift the indexes still to be visited.
    if (!shared)
        for (int16_t i = d->StreamFileCount(); i > 0; --i)
            if (StreamFile* f = d->StreamFileAt(int16_t(i - 1))) {
                d->SetStreamFilePartner(f, nullptr);
                d->CloseStreamFile(f, 0);
            }
    // Inserts hold plug-in instances of the driver: released while it is still there, and before
    // the track channels they sit in go (a track insert is detached from its channel).
    SlotInsertsRelease(slot);
    // The records hold the track channel pointers, so the channels are deleted before the lists
    // are freed.
    for (AudioChannelState* r = slot->lists[kListTrack]; r; r = r->next)
        if (r->track_channel) {
            d->DeleteTrackChannel(r->track_channel);
            r->track_channel = r->track_channel_b = nullptr;
        }
    PluginListsClear(slot);
    AudioChannelStatesBuild(family, 0);
    // Takes the driver out of the chain before it is closed, so chain walkers no longer reach it.
    // The local d keeps the pointer for the last two calls.
    AudioDriverSlotSetDriver(family, nullptr);
    d->CloseDevice();
    d->Release();
}

// The slot is reset even if no driver was installed. busy is a counter, so this can run inside
// another busy section.
void AudioFamilyEnd(int family) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (!slot) return;
    ++AudioDrivers().busy;
    AudioFamilyCloseDriver(family);
    AudioDriverSlotReset(slot, family);
    --AudioDrivers().busy;
}

void AudioDriversStopAll() {
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        if (s->driver->IsPlaying()) AudioDriverReportError(s->family, s->driver->Stop());
}

// Stops playback in every active family, not just this one. The result is reported and
// config_changed set whether or not the start succeeded.
int32_t AudioFamilyRestart(int family) {
    AudioDriversStopAll();
    if (AudioDriverOfFamily(family)) AudioFamilyEnd(family);
    int32_t result = AudioFamilyStart(family);
    AudioDriverReportError(family, result);
    AudioDrivers().config_changed = 1;
    return result;
}

void AudioFamiliesEndAll() {
    for (int f = 0; f < kFamilyCount; ++f)
        AudioFamilyEnd(f);
    // The workers are stopped last, after all drivers have been closed.
    EngineWorkersStop();
}

int32_t AudioWavePlayerStartHook() {
    AudioDrivers().wave_player_ready = true;
    // The wave player opens on its own device when the preferences have it on.
    WavePlayerPrefsInit();
    return 0;
}

} // namespace mizar::audio
