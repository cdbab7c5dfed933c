/*
 * Keeps one slot per driver family and answers the engine's questions about them. Slots with an
 * installed driver are linked into a chain, and the mask, notify, rate and polling functions walk
 * that chain, so a change to a driver pointer has to be followed by AudioDriverChainRebuild. A
 * slot owns its channel records in one block per list, reachable by index through the block or by
 * following next. Counts are filled in first and the records are then built from them. Codes
 * returned by the drivers end in AudioDriverReportError, which turns them into alerts.
 */
#include "audio/engine/driver_slots.h"

#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/sample_rate_follower.h"

namespace mizar::audio {
namespace {

// Indexed by family number, so the order is significant: family 9 reads "ASIO".
constexpr const char* kFamilyNames[kFamilyCount] = {
    "( DAE )", "PC AV",      "( CBX )", "VS",          "( SSHDR )", "Klangdeck",     "( 1212 I/O )",
    "DS2416",  "Direct I/O", "ASIO",    "( StudI/O )", "( KAPI )",  "( Direct TDM )"};

// The routines every slot callback starts as: they answer 0.
int32_t zero_meter(AudioDriverSlot*, int16_t, int16_t, int16_t) {
    return 0;
}
int32_t zero_start_check(AudioDriverSlot*, int32_t) {
    return 0;
}
int32_t zero_send_route(AudioSendItem*, const RoutingTarget*, int16_t) {
    return 0;
}
// New records start with this and empty_route, so their callbacks are non-null even before the
// start-up code installs real ones.
int32_t empty_update(AudioChannelState*, int16_t, int32_t, int32_t) {
    return 0;
}
int32_t empty_route(AudioChannelState*, const RoutingTarget*) {
    return 0;
}

constexpr int32_t kListSizes[kChannelListCount] = {kRecordSizeTrack,      kRecordSizeInput,  kRecordSizeAux,
                                                   kRecordSizeInstrument, kRecordSizeOutput, kRecordSizeBus,
                                                   kRecordSizeMaster};

// Wipes the record before filling it, so callbacks, input and flags from an earlier use are lost.
// The slot must already have its family, channel_caps and input count, because they are copied or
// read here.
void init_record(AudioChannelState& r, AudioDriverSlot* slot, int index, int type) {
    r = AudioChannelState{};
    r.slot = slot;
    r.index = uint16_t(index);
    r.type = uint16_t(type);
    r.family = uint16_t(slot->family);
    r.update = empty_update;
    r.route = empty_route;
    r.flags = slot->channel_caps;
    int inputs = slot->counts[kListInput];
    // A track gets an input here only when one with the same number exists: with 2 inputs, tracks
    // 0 and 1 take inputs 0 and 1, and track 2 is left for AudioTrackChannelAssignInput. Testing
    // index < inputs first also keeps the modulo from dividing by zero.
    if ((type == kTypeTrack || type == kTypeInput) && index < inputs) r.input = int16_t(index % inputs);
    switch (type) {
    case kTypeTrack:
        r.tail_word = -1;
        r.tail_bytes[0] = -1;
        break;
    case kTypeAux:
        r.tail_half = -1;
        r.tail_bytes[0] = -1;
        break;
    case kTypeInstrument:
        r.tail_bytes[0] = r.tail_bytes[1] = -1;
        break;
    case kTypeBus:
        r.tail_half = -1;
        break;
    default:
        break;
    }
}

// An empty result means the code is not one of the card's own, and AudioDriverReportError goes on
// to the other text sources.
std::string ds2416_text(int32_t code) {
    switch (code) {
    case -2000:
        return "No DS2416 card found.";
    case -2001:
        return "No more insert of this type|available on this object.";
    case -2002:
        return "Type of insert not possible|on this object.";
    case -2005:
        return "DS2416 card not installed.";
    case -2007:
        return "YMIX2416.DLL not found.";
    case -2008:
        return "YMIX2416.DLL version 1.2 or higher required.";
    default:
        return {};
    }
}

} // namespace

intptr_t HostNoOpRoutine(intptr_t, intptr_t, intptr_t) {
    return 0;
}

int32_t AudioDriver::Release() {
    delete this;
    return 0;
}

// Default for drivers without channel names: it leaves an empty string and reports success.
int32_t AudioDriver::ChannelName(int16_t, int16_t, int16_t max_length, char* text) {
    if (text && max_length >= 0) text[0] = 0;
    return 0;
}

// The slots are set up on the first call. The initialiser works on s directly; calling
// AudioDrivers() from inside it would re-enter the static's own initialisation.
AudioDriverState& AudioDrivers() {
    static AudioDriverState s;
    static const bool initialised = [] {
        for (int f = 0; f < kFamilyCount; ++f)
            AudioDriverSlotReset(&s.slots[f], f);
        return true;
    }();
    (void)initialised;
    return s;
}

const char* AudioDriverFamilyName(int family) {
    return family >= 0 && family < kFamilyCount ? kFamilyNames[family] : "Unknown";
}

bool AudioFamilyHasNativeEngine(int family) {
    return family == 1 || family == 5 || family == 7 || family == 8 || family == 9;
}
bool AudioFamilyIsNative(int family) {
    return AudioFamilyHasNativeEngine(family) || family == 31;
}

// The number is narrowed to 16 bits before the range test. Out-of-range families give null, which
// the callers here take as "no such slot".
AudioDriverSlot* AudioDriverSlotByFamily(int family) {
    int16_t n = int16_t(family);
    return n >= 0 && n < kFamilyCount ? &AudioDrivers().slots[n] : nullptr;
}

// Falls back to the kFamilyPcAv slot when nothing is active, so the result is never null, but its
// driver may be. Loops that call through driver start from the chain field instead.
AudioDriverSlot* AudioDriverChainHead() {
    AudioDriverState& s = AudioDrivers();
    return s.chain ? s.chain : &s.slots[kFamilyPcAv];
}

AudioDriver* AudioDriverOfFamily(int family) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    return slot ? slot->driver : nullptr;
}

// Relinks the chain from scratch in kFamilyStartOrder, not in slot order, and recomputes the
// counts and first_family with it. Slots without a driver are skipped, which is why the chain
// walkers can use s->driver without a null test. With no driver at all the chain is null and
// first_family is -1.
void AudioDriverChainRebuild() {
    AudioDriverState& s = AudioDrivers();
    s.chain = nullptr;
    s.active_count = 0;
    s.first_family = -1;
    s.native_count = 0;
    AudioDriverSlot* tail = nullptr;
    for (int f : kFamilyStartOrder) {
        AudioDriverSlot& slot = s.slots[f];
        if (!slot.driver) continue;
        ++s.active_count;
        // A slot may still hold a link from the previous chain; clearing it ends the list here
        // unless a later slot is appended.
        slot.next = nullptr;
        if (tail)
            tail->next = &slot;
        else {
            s.chain = &slot;
            s.first_family = f;
        }
        tail = &slot;
        if (AudioFamilyHasNativeEngine(f)) ++s.native_count;
    }
}

// Swaps driver and parked in every slot, so a second call undoes the first. While parked, driver
// is null and the slot drops out of the chain, but driver2 keeps its old pointer, so
// AudioChannelDisplayName can still ask for names. Unparking brings driver2 back in line with
// driver.
void AudioDriversPark(int unpark) {
    for (AudioDriverSlot& slot : AudioDrivers().slots) {
        std::swap(slot.driver, slot.parked);
        if (unpark) slot.driver2 = slot.driver;
    }
    AudioDriverChainRebuild();
}

// Assigning a fresh slot frees the record blocks it owned, while a driver pointer is dropped
// without being released. It also clears next, so a slot that is still in the chain would cut off
// those behind it: close the driver first, as AudioFamilyEnd does, or rebuild the chain
// afterwards, as AudioDriverSlotsReset does.
void AudioDriverSlotReset(AudioDriverSlot* slot, int family) {
    if (!slot) return;
    *slot = AudioDriverSlot{};
    slot->family = int16_t(family);
    slot->counts[kListTrack] = 4;
    // Family 9 gets 0x200; the mask functions combine these bits.
    slot->family_bit = 1u << family;
    slot->meter = zero_meter;
    slot->start_check = zero_start_check;
    slot->send_route = zero_send_route;
    slot->track_dsp = HostNoOpRoutine;
    slot->insert_create = HostNoOpRoutine;
    slot->notice = HostNoOpRoutine;
}

void AudioDriverSlotsReset() {
    AudioDriverState& s = AudioDrivers();
    for (int f = 0; f < kFamilyCount; ++f)
        AudioDriverSlotReset(&s.slots[f], f);
    AudioDriverChainRebuild();
}

uint32_t AudioDriversActiveMask() {
    uint32_t mask = 0;
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        mask |= s->family_bit;
    return mask;
}

// The upper 32 bits hold the families that take stereo files, the lower 32 the remaining active
// ones. If family 1 has the flag and family 9 does not, the result is 0x2 in the upper half and
// 0x200 in the lower.
uint64_t AudioDriversFamilyMasks(uint32_t* stereo_mask) {
    uint32_t stereo = 0, other = 0;
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        (s->slot_flags & kSlotStereoFiles ? stereo : other) |= s->family_bit;
    if (stereo_mask) *stereo_mask = stereo;
    return (uint64_t(stereo) << 32) | other;
}

// A negative family asks about the whole chain; otherwise the result is that family's bit or 0.
uint32_t AudioDriversFlag80Mask(int family) {
    uint32_t mask = 0;
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        if ((s->slot_flags & kSlotAnyRate) && (family < 0 || s->family == family)) mask |= s->family_bit;
    return mask;
}

// Without the 24-bit flag a slot takes 16 bits only. With it, 24 is accepted, and 16 only if
// kSlot16BitFiles is set too, so a slot can be 24-bit only.
bool AudioSlotSupportsBits(const AudioDriverSlot* slot, int bits) {
    if (!slot) return false;
    if (slot->slot_flags & kSlot24BitFiles)
        return bits == 24 || (bits == 16 && (slot->slot_flags & kSlot16BitFiles));
    return bits == 16;
}

bool AudioFamilyPresentOrAlert(int family) {
    if (AudioDriverOfFamily(family)) return true;
    app::ShowAlertFormatted(1, "[1][& is not available.][Ok]", {AudioDriverFamilyName(family)});
    return false;
}

void AudioDriversNotify(uint32_t value) {
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        s->driver->NotifyValue(value);
}

// Streaming is switched off before the engine state changes, whichever way it goes. The drivers'
// results are ORed together, so nonzero means at least one reported something, but with several
// failures the value need not be any driver's real code.
int32_t AudioDriversSetEngineActive(int16_t on) {
    int32_t result = 0;
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next) {
        s->driver->SetStreaming(0);
        result |= s->driver->SetEngineActive(on);
    }
    if (on == 1) AudioDrivers().config_changed |= 1;
    return result;
}

// Returns the playing state from before the call, so a caller can restore it later. Start and Stop
// are called only on a real change.
int32_t AudioPcAvSetPlaying(int on) {
    AudioDriver* d = AudioDriverOfFamily(kFamilyPcAv);
    if (!d) return 0;
    int32_t was = d->IsPlaying();
    if (on && !was) d->Start();
    if (!on && was) d->Stop();
    return was;
}

// Files match on folder and name together. Null covers a missing slot, a missing driver and a file
// that is not open.
StreamFile* AudioSlotFindStreamFile(AudioDriverSlot* slot, const FileSpec& spec) {
    if (!slot || !slot->driver) return nullptr;
    AudioDriver& d = *slot->driver;
    for (int16_t i = 0, n = d.StreamFileCount(); i < n; ++i) {
        StreamFile* f = d.StreamFileAt(i);
        const FileSpec* record = f ? d.StreamFileRecord(f) : nullptr;
        if (record && record->folder == spec.folder && record->name == spec.name) return f;
    }
    return nullptr;
}

// A file that is already open is handed back as it is, without looking at data_offset again.
// Failures to open are reported to the user here, whereas AudioFamilyOpenStreamFile leaves the
// code to its caller.
StreamFile* AudioSlotOpenStreamFile(AudioDriverSlot* slot, const FileSpec& spec, int32_t data_offset,
                                    int channels) {
    if (!slot || !slot->driver) return nullptr;
    if (channels == 2 && !(slot->slot_flags & kSlotStereoFiles)) return nullptr;
    if (StreamFile* open = AudioSlotFindStreamFile(slot, spec)) return open;
    StreamFile* f = nullptr;
    int32_t err = slot->driver->OpenStreamFile(&spec, &f, data_offset, 0);
    if (err) {
        AudioDriverReportError(slot->family, err);
        return nullptr;
    }
    return f;
}

// Returns -43 without an alert when the file is not open in this slot. The partner link is removed
// before the close, the same order AudioFamilyCloseDriver uses.
int32_t AudioSlotCloseStreamFile(AudioDriverSlot* slot, const FileSpec& spec, int32_t value) {
    StreamFile* f = AudioSlotFindStreamFile(slot, spec);
    if (!f) return -43;
    slot->driver->SetStreamFilePartner(f, nullptr);
    int32_t err = slot->driver->CloseStreamFile(f, value);
    AudioDriverReportError(slot->family, err);
    return err;
}

int32_t AudioFamilyOpenStreamFile(int family, const FileSpec& spec, StreamFile** result, int32_t a,
                                  int32_t b) {
    AudioDriver* d = AudioDriverOfFamily(family);
    if (!d) {
        if (result) *result = nullptr;
        return -1;
    }
    int32_t err = d->OpenStreamFile(&spec, result, a, b);
    if (err && result) *result = nullptr;
    return err;
}

// Clears the low four bits, which rounds down even below zero: 37 gives 32 and -5 gives -16. A
// nonzero flag gives 0.
int32_t AudioMaskMultipleOf16(int flag, int32_t value) {
    return flag == 0 ? (value & ~0xF) : 0;
}

// Frees the old block first, so pointers to its records are invalid after this call even if the
// count is unchanged. A count of zero or less leaves the list empty.
void AudioChannelStateListAlloc(AudioDriverSlot* slot, int list, int count, int32_t, int type) {
    if (!slot || list < 0 || list >= kChannelListCount) return;
    slot->blocks[list].reset();
    slot->lists[list] = nullptr;
    if (count <= 0) return;
    slot->blocks[list] = std::make_unique<AudioChannelState[]>(size_t(count));
    AudioChannelState* block = slot->blocks[list].get();
    for (int i = 0; i < count; ++i) {
        init_record(block[i], slot, i, type);
        // Neighbours in the block are also neighbours in the list, so a stereo pair is a record
        // and its next.
        block[i].next = i + 1 < count ? &block[i + 1] : nullptr;
    }
    slot->lists[list] = block;
}

// With allocate 0 it runs the same loop with zero counts, which frees the lists, and then drops
// the rate follower. With allocate set, the slot's counts must be final.
void AudioChannelStatesBuild(int family, int allocate) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (!slot) return;
    // Built in the order Track, Input, Aux, Instrument, Master, Output, Bus.
    static constexpr int kOrder[kChannelListCount] = {kListTrack,  kListInput,  kListAux, kListInstrument,
                                                      kListMaster, kListOutput, kListBus};
    for (int list : kOrder)
        AudioChannelStateListAlloc(slot, list, allocate ? slot->counts[list] : 0, kListSizes[list],
                                   kTypeTrack + list);
    if (allocate) {
        slot->rate_set = AudioDrivers().sample_rate;
        slot->rate_follower = std::make_unique<SampleRateFollower>();
        SampleRateFollowerInit(slot->rate_follower.get(), AudioDrivers().sample_rate);
    } else {
        slot->rate_follower.reset();
    }
}

// Stereo types address pairs: index 3 means records 6 and 7, and record 6 is returned. The bound
// comes from counts, not from the block, so counts must not grow without the list being rebuilt.
AudioChannelState* AudioDriverChannelState(AudioDriverSlot* slot, int type, int index) {
    if (!slot || index < 0) return nullptr;
    int list, record;
    if (type >= kTypeTrack && type <= kTypeMaster) {
        list = type - kTypeTrack;
        record = index;
    } else if (type >= kTypeStereoFirst && type <= kTypeStereoLast) {
        list = type - kTypeStereoFirst;
        record = 2 * index;
    } else {
        return nullptr;
    }
    if (record >= slot->counts[list] || !slot->blocks[list]) return nullptr;
    return &slot->blocks[list][size_t(record)];
}

AudioChannelState* AudioDriverChannelStateOfFamily(int family, int type, int index) {
    // Tested on the full int because AudioDriverSlotByFamily narrows it: 65537 would arrive there
    // as family 1.
    if (family >= kFamilyCount) return nullptr;
    return AudioDriverChannelState(AudioDriverSlotByFamily(family), type, index);
}

AudioChannelState* AudioDriverChannelRecord(int family, int n) {
    return AudioDriverChannelStateOfFamily(family, kTypeTrack, n);
}

bool AudioTrackChannelActive(int family, int n) {
    // With no active driver first_family is -1 as well, the lookup gives null and the answer is
    // false.
    if (family < 0) family = AudioDrivers().first_family;
    AudioChannelState* r = AudioDriverChannelRecord(family, n);
    return r && r->active > 0;
}

// max_length includes the terminator. The text is emptied up front, so it is a valid string on
// every later return.
void AudioChannelDisplayName(int family, int type, int index, char* text, int max_length) {
    if (!text || max_length <= 0) return;
    text[0] = 0;
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    AudioChannelState* r = AudioDriverChannelState(slot, type, index);
    if (!r || !slot->driver2) return;
    std::string buf(size_t(max_length) + 1, '\0');
    slot->driver2->ChannelName(int16_t(r->type & 7), int16_t(r->index), int16_t(max_length - 1), buf.data());
    std::string name(buf.c_str());
    if (type >= kTypeStereoFirst && r->next) {
        std::fill(buf.begin(), buf.end(), '\0');
        slot->driver2->ChannelName(int16_t(r->next->type & 7), int16_t(r->next->index),
                                   int16_t(max_length - 1), buf.data());
        std::string partner(buf.c_str());
        // Leaves out the prefix the two names share: "Out 1" and "Out 2" have four characters in
        // common and become "Out 1/2". If the joined name does not fit, the first name stands
        // alone.
        if (!name.empty() && !partner.empty() && name != partner) {
            size_t common = 0;
            while (common < name.size() && common < partner.size() && name[common] == partner[common])
                ++common;
            std::string joined = name + "/" + partner.substr(common);
            if (joined.size() < size_t(max_length)) name = joined;
        }
    }
    if (name.size() >= size_t(max_length)) name.resize(size_t(max_length) - 1);
    std::memcpy(text, name.c_str(), name.size() + 1);
}

void AudioChannelStatesResetTrackState() {
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next)
        for (int list : {kListTrack, kListInstrument})
            for (AudioChannelState* r = s->lists[list]; r; r = r->next)
                r->state_byte = -1;
    AudioDrivers().last_routing = 0;
}

// The first driver in the chain sets the rate and the others are counted against it: 44100, 48000,
// 44100 returns 44100 with disagreeing_rates at 1. No driver, or a first rate of 0, gives the
// default.
int32_t AudioDriversCommonRate() {
    AudioDriverState& st = AudioDrivers();
    st.disagreeing_rates = 0;
    int32_t first = 0;
    bool have = false;
    for (AudioDriverSlot* s = st.chain; s; s = s->next) {
        int32_t rate = s->driver->SampleRate();
        if (!have) {
            first = rate;
            have = true;
        } else if (rate != first) {
            ++st.disagreeing_rates;
        }
    }
    return have && first != 0 ? first : kDefaultSampleRate;
}

bool AudioRateIsStandard(int32_t rate) {
    return rate == 44100 || rate == 48000;
}

// Hands the code back unchanged so callers can report and return in one step. 0 and -128 raise no
// alert, nor does -43 from kFamilyVs.
int32_t AudioDriverReportError(int family, int32_t code) {
    if (code == 0 || code == -128) return code;
    if (family == kFamilyVs && code == -43) return code;
    std::string name = AudioDriverFamilyName(family);
    std::string text;
    if (AudioFamilyHasNativeEngine(family)) {
        if (family == kFamilyDs2416) {
            text = ds2416_text(code);
            // The code is not the card's own, so the alert names the ASIO family instead.
            if (text.empty()) name = AudioDriverFamilyName(kFamilyAsio);
        }
        if (text.empty())
            if (const char* t = NativeDriverErrorText(code)) text = t;
        // The ASIO drivers' own codes (and the card's, which runs on an ASIO driver).
        if (text.empty() && (family == kFamilyAsio || family == kFamilyDs2416))
            if (const char* t = AsioErrorText(code)) text = t;
    }
    if (!text.empty())
        app::ShowAlertFormatted(1, "[1][&:|&|(%)][Continue]", {name.c_str(), text.c_str(), code});
    else
        app::ShowAlertFormatted(1, "[1][Error code %|was returned by the|& driver.][Continue]",
                                {code, name.c_str()});
    return code;
}

// Gives each active driver its idle call and returns how many answered with a nonzero code,
// including codes that raise no alert.
int AudioDriversPollErrors() {
    int reported = 0;
    for (AudioDriverSlot* s = AudioDrivers().chain; s; s = s->next) {
        int32_t code = s->driver->Idle();
        if (code) {
            AudioDriverReportError(s->family, code);
            ++reported;
        }
    }
    return reported;
}

} // namespace mizar::audio
