/*
 * Drives the DS2416 card as an extension of the ASIO driver: the base class handles the device
 * while levels, routes, patches and inserts go to the card's mixer and parts. OpenDevice binds the
 * card library, makes the parts, sends the patches, builds the insert lists and then opens the
 * base driver; CloseDevice undoes this and also serves as the failure path. Each track channel is
 * a wrapper around a native channel that splits calls between that channel and the shared mixer.
 * The insert lists hold plain pointers to parts owned by the card object, so they must be emptied
 * before the parts go. Patch bytes live in the preferences, and SendPatches passes on those that
 * differ from the last ones sent.
 */
#include "hardware/ds2416/ds2416_driver.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/driver_startup.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "platform/audio/audio_device.h"

namespace mizar::hardware::ds2416 {
namespace {

using app::PreferencesBlock;

// Reads the live preference byte each time, so a changed patch counts at the next call. The index
// is not checked here; channel objects pass 0 to 15, the range CreateTrackChannel admits.
uint8_t InPatch(int channel) {
    return app::Preferences().bytes[PreferencesBlock::kCardInPatches + size_t(channel)];
}

// The slot can still be empty afterwards, because allocation was not allowed or memory ran out.
// Callers therefore test the slot itself, as there is no result to look at.
template <typename T> void Make(std::unique_ptr<T>& slot) {
    if (Ds2416AllocationAllowed()) slot.reset(new (std::nothrow) T);
}

} // namespace

// ---- channel object -----------------------------------------------------------------------------

Ds2416ChannelObject::Ds2416ChannelObject(Ds2416Driver& driver, audio::TrackChannel* native, int channel)
    : driver_(driver), native_(native), channel_(channel) {
    // Even channels start hard left and odd ones hard right. Pan is kept on two scales, 0 to 32
    // for the card mixer and 0 to 127 for the native channel.
    const bool odd = (channel & 1) != 0;
    pan_ = odd ? 32 : 0;
    raw_pan_ = odd ? 127 : 0;
    native_->SetPairValue(int16_t(odd ? 3 : 2));
    native_->SetPan(int16_t(raw_pan_));
    // The 32-bit level carries the same 90 in its top byte; 127 is the largest value that fits
    // there without reaching the sign bit.
    native_->SetLevel(90, int32_t(uint32_t(90) << 24));
}

Ds2416ChannelObject::~Ds2416ChannelObject() {
    // The wrapper gives its native channel back when it dies. The qualified name goes straight to
    // the base version, not to this driver's override, which deals with wrappers.
    driver_.AsioDriver::DeleteTrackChannel(native_);
}

bool Ds2416ChannelObject::PatchedToHardware() const {
    return (InPatch(channel_) & 3) != 0;
}

// Opens or closes the card path that feeds a recording. An unpatched channel takes its signal from
// one of the four input strips, 16 to 19, chosen by its linked input; a patched one uses its own
// strip and a bus derived from its number. Switching off does nothing unless a switch-on came
// before.
void Ds2416ChannelObject::Route(bool on) {
    Ds2416Card& card = driver_.card;
    if (on) {
        routing_ = true;
        if (!PatchedToHardware()) {
            if (input_ >= 0 && input_ <= 3) {
                Ds2416ChannelParts& in = card.channels[16 + input_];
                if (in.meter) in.meter->SetSignal(1);
                if (in.assign) {
                    in.assign->SetBusAssign(input_, 1);
                    in.assign->SetBusValue(input_, 127);
                }
            }
        } else {
            // Sixteen channels share eight buses: 0 to 7 map to themselves, 8 to 11 to buses 4 to
            // 7, and 12 to 15 to buses 0 to 3. Channel 9 gets bus 5 and channel 13 gets bus 1.
            const int bus = channel_ < 8 ? channel_ : channel_ < 12 ? channel_ - 4 : channel_ - 12;
            // Besides linking the native channel, this stores the bus in input_, which is where
            // the switch-off branch finds it again.
            LinkInput(bus);
            if (auto& a = card.channels[channel_].assign) {
                a->SetBusAssign(bus, 1);
                a->SetBusValue(bus, 127);
            }
        }
        return;
    }
    if (!routing_) return;
    if (!PatchedToHardware()) {
        if (input_ >= 0 && input_ <= 3) {
            Ds2416ChannelParts& in = card.channels[16 + input_];
            if (in.meter) in.meter->SetSignal(1);
            if (in.assign) {
                in.assign->SetBusAssign(input_, 0);
                in.assign->SetBusValue(input_, 0);
            }
        }
    } else {
        const int bus = input_ & 7;
        if (auto& a = card.channels[channel_].assign) {
            a->SetBusAssign(bus, 0);
            a->SetBusValue(bus, 0);
        }
    }
    routing_ = false;
}

// The route is set up before the native channel arms, because routing a patched channel also
// changes its linked input. If arming fails, the route is taken down again; a failed disarm needs
// no such step, as the route is already off.
int32_t Ds2416ChannelObject::RecordArm(int32_t on) {
    Route(on != 0);
    const int32_t result = native_->RecordArm(on);
    if (result != 0 && on != 0) Route(false);
    return result;
}

int32_t Ds2416ChannelObject::MeterLevel(int16_t) {
    return driver_.mixer.ChannelMeter(channel_, level_);
}

// Only the 16-bit volume is used, clamped to 0 to 127. Level and pan always go to the mixer
// together, which is why SetPan ends by calling this with the stored level.
int32_t Ds2416ChannelObject::SetLevel(int16_t volume, int32_t) {
    level_ = volume < 0 ? 0 : volume > 127 ? 127 : volume;
    driver_.mixer.SetPlaybackLevel(channel_, level_, pan_);
    return 0;
}

int32_t Ds2416ChannelObject::SetPan(int16_t pan) {
    raw_pan_ = pan < 0 ? 0 : pan > 127 ? 127 : pan;
    // Scales 0..127 to 0..32 with integer division: 64 gives 2048 / 127 = 16, and only 127 reaches
    // 32.
    pan_ = raw_pan_ * 32 / 127;
    return SetLevel(int16_t(level_), 0);
}

int32_t Ds2416ChannelObject::LinkInput(int32_t input) {
    const int32_t result = native_->LinkInput(input);
    // The input is remembered whatever the native channel answered, since Route relies on it
    // later.
    input_ = int16_t(input);
    return result;
}

int32_t Ds2416ChannelObject::SetOutputRoute(int16_t a, int16_t b) {
    driver_.mixer.SetDestinations(channel_, int8_t(a), int8_t(b));
    return 0;
}

int32_t Ds2416ChannelObject::SetSendRoute(int16_t send, int16_t destination, int16_t) {
    driver_.mixer.SetSendDestination(channel_, send, int8_t(destination));
    return 0;
}

// The mixer addresses a send level by destination, not by send number, so the send is first looked
// up. A send that points at one of the channel's two main destinations is skipped, so it cannot
// alter the level of the main path.
int32_t Ds2416ChannelObject::SetSendLevel(int16_t send, int32_t level) {
    if (send < 0 || send >= kDs2416Sends) return 0;
    const Ds2416Mixer::Channel& m = driver_.mixer.channels[channel_];
    const int8_t d = m.sends[send];
    if (d != m.a && d != m.b) driver_.mixer.SetSendLevel(channel_, d, Ds2416Level(level));
    return 0;
}

int32_t Ds2416ChannelObject::Ability(int16_t selector) {
    switch (selector) {
    case 0x101:
    case 0x104:
    case 0x105:
    case 0x107:
        return 1;
    case 0x106:
        // This answer follows the patch preference, so it can change during the life of the
        // channel.
        return PatchedToHardware() ? 0 : 1;
    default:
        return native_->Ability(selector);
    }
}

int32_t Ds2416ChannelObject::InsertPlugin(audio::PluginInterface* plugin, int32_t position) {
    // Card blocks go into this channel's own insert lists and ignore the position; other plugins
    // stay with the native channel.
    if (Ds2416Block* block = Ds2416AsBlock(plugin)) return Ds2416InsertOnChannel(block, lists);
    return native_->InsertPlugin(plugin, position);
}

int32_t Ds2416ChannelObject::RemovePlugin(audio::PluginInterface* plugin) {
    if (Ds2416Block* block = Ds2416AsBlock(plugin)) {
        block->Remove();
        return 0;
    }
    return native_->RemovePlugin(plugin);
}

// ---- driver -------------------------------------------------------------------------------------

Ds2416Driver::Ds2416Driver() {
    family = kDs2416Family;
    family_name = "DS2416";
    asio = audio::AsioFamilySettings();
    mixer.count = 2; // the open raises it
    // Filling with 255 marks the patches as not yet sent, so the first SendPatches passes on every
    // byte that holds another value.
    std::memset(in_patches_sent, 255, sizeof in_patches_sent);
    std::memset(out_patches_sent, 255, sizeof out_patches_sent);
}

Ds2416Driver::~Ds2416Driver() {
    if (library_bound) CloseDevice();
}

// Brings the card up step by step; the order matters because the insert lists and patches need
// their parts to exist. A call while the library is bound returns 0 at once.
int32_t Ds2416Driver::OpenDevice() {
    if (library_bound) return 0;
    const bool bound = BindDs2416Library(&Ds2416Table(), library.c_str());
    if (!bound) {
        const int32_t e = Ds2416BindError(Ds2416Table(), false);
        FreeDs2416Library(&Ds2416Table());
        return e;
    }
    library_bound = true;
    // A part that cannot be made fails the open and everything made is closed again.
    auto fail = [this](int32_t code) {
        CloseDevice();
        return code;
    };
    Make(card.caps);
    if (!card.caps) return fail(kDs2416NoMemory);
    if (card.caps->GetNumBoards() < 1) {
        card.caps.reset();
        return kDs2416NoBoard; // the library stays bound until the close
    }
    Make(card.clock);
    if (!card.clock) return fail(kDs2416NoMemory);
    card.clock->SetPart(0);
    card.clock->Set(1);
    card.clock->SetVariFS(0);
    // The count ends as 6 when the connect status is positive (2 + 4) and as 4 otherwise. Query
    // reports it for selector 3.
    mixer.count = 2;
    if (card.clock->GetConnectStatus() > 0) mixer.count += 4;
    if (mixer.count == 2) mixer.count = 4;
    Make(card.stats);
    if (!card.stats) return fail(kDs2416NoMemory);
    card.stats->SetStats(1);
    card.stats->SetTime(1);
    if (card.MakeParts() != 0) return fail(kDs2416NoMemory);
    for (int n = 0; n < kDs2416OutPatches; ++n) {
        Make(card.out_patches[n]);
        if (!card.out_patches[n]) return fail(kDs2416NoMemory);
        card.out_patches[n]->SetPart(0);
        card.out_patches[n]->SetDst(n);
    }
    // Must follow the making of the parts: SendPatches records a byte as sent even when the part
    // for it is absent, and would not send it again until it changes.
    SendPatches();
    Make(card.effect);
    if (!card.effect) return fail(kDs2416NoMemory);
    card.effect->SetPart(0);
    // The lists copy raw pointers out of the parts, the effect included, so this waits until all
    // of them are made.
    BuildLists();
    // These two switches start at 0; AttachToBus later hands the one for its pair to an effect
    // block.
    card.channels[36].on->SetValue(0);
    card.channels[37].on->SetValue(0);

    // The card's own ASIO driver comes with the card.
    platform::AudioDeviceRegisterCard(kDs2416AsioName, 8, 16);
    // The refresh comes after the card is registered and before the name lookups below.
    audio::AsioDriversRefresh();
    PreferencesBlock& prefs = app::Preferences();
    std::string name = prefs.Text(PreferencesBlock::kAsioDriverName, PreferencesBlock::kAsioDriverNameLength);
    int index = name.empty() ? -1 : audio::AsioDriverIndexByName(name);
    // The short name in the preferences is replaced by the full one and saved back. If the driver
    // list knows the full name, the channel counts become 8 inputs and 16 outputs.
    if (name == kDs2416AsioShortName) {
        name = kDs2416AsioName;
        prefs.SetText(PreferencesBlock::kAsioDriverName, PreferencesBlock::kAsioDriverNameLength, name);
        index = audio::AsioDriverIndexByName(name);
        if (index >= 0) {
            prefs.bytes[PreferencesBlock::kAsioInputs] = 8;
            prefs.bytes[PreferencesBlock::kAsioOutputs] = 16;
        }
    }
    // An empty preference leaves the driver name from the family settings in place. Likewise, the
    // channel counts are taken over only when the name was found in the list.
    if (!name.empty()) asio.driver_name = name;
    if (index >= 0) {
        prefs.bytes[PreferencesBlock::kAsioDriverKnown] = 16;
        asio.inputs_to_use = prefs.bytes[PreferencesBlock::kAsioInputs];
        asio.outputs_to_use = prefs.bytes[PreferencesBlock::kAsioOutputs];
    }

    card_mode = true;
    DriverAddSampleRate(44100);
    DriverAddSampleRate(48000);
    const int32_t result = AsioDriver::OpenDevice();
    // Assigned again after the base open, so the value holds whatever that call left in the field.
    family = kDs2416Family;
    if (result == 0)
        AsioClockSourceSelect(int16_t(prefs.bytes[PreferencesBlock::kAsioClockSource]));
    else
        CloseDevice();
    return result;
}

// Also runs after a partly completed open, so each step copes with parts that were never made. The
// base driver closes first, then the lists are emptied, then the parts go, and the library is
// freed last.
int32_t Ds2416Driver::CloseDevice() {
    const int32_t result = AsioDriver::CloseDevice();
    // Blocks still inserted must not reach the parts once they are gone.
    for (auto* lists : {&aux_lists[0], &aux_lists[1], &output_lists, &input_lists[0], &input_lists[1],
                        &input_lists[2], &input_lists[3]})
        *lists = Ds2416ChannelLists{};
    for (int k = 0; k < 2; ++k) {
        effect_nodes[k] = {};
        effect_lists[k] = nullptr;
    }
    // Channel objects outlive a close, but their lists point into the card's parts. They are
    // filled only in CreateTrackChannel, so BuildLists does not restore them.
    for (Ds2416ChannelObject* object : channel_objects)
        object->lists = Ds2416ChannelLists{};
    // The clock is made before all parts other than the caps, so without it there is nothing else
    // to destroy.
    if (card.clock) card.DestroyParts();
    card.caps.reset();
    if (library_bound) FreeDs2416Library(&Ds2416Table());
    library_bound = false;
    return result;
}

// Links the parts into insert lists: bus pairs use strips 20/21 and 22/23 with left and right
// parts together, the inputs use strips 16 to 19. Only the input lists get a delay part here. Both
// effect lists share the single effect part.
void Ds2416Driver::BuildLists() {
    for (int k = 0; k < 2; ++k) {
        Ds2416ChannelParts& l = card.channels[20 + 2 * k];
        Ds2416ChannelParts& r = card.channels[21 + 2 * k];
        aux_lists[k].Build(&l.eq, &r.eq, nullptr, l.att.get(), r.att.get(), l.dyn.get(), r.dyn.get(), false);
        effect_nodes[k] = {nullptr, card.effect.get(), nullptr};
        effect_lists[k] = &effect_nodes[k];
    }
    Ds2416ChannelParts& out = card.channels[kDs2416StereoOut];
    output_lists.Build(&out.eq, nullptr, nullptr, out.att.get(), nullptr, out.dyn.get(), nullptr, false);
    for (int i = 0; i < 4; ++i) {
        Ds2416ChannelParts& in = card.channels[16 + i];
        input_lists[i].Build(&in.eq, nullptr, in.delay.get(), in.att.get(), nullptr, in.dyn.get(), nullptr,
                             true);
    }
}

// Handles a reset request on the idle call, where an alert can be shown; the atomic flag lets the
// request be raised from another thread.
int32_t Ds2416Driver::Idle() {
    if (reset_requested.load(std::memory_order_acquire)) {
        const int button = app::ShowAlert(1, audio::kAsioResetAlert);
        // Cleared only after the alert closes, so a request that arrives while it is shown is
        // merged with this one.
        reset_requested.store(false, std::memory_order_release);
        // The restart may end this object: nothing of it is touched afterwards.
        if (button == 2) audio::AudioFamilyRestart(kDs2416Family);
        return 0;
    }
    return NativeAudioDriver::Idle();
}

// Answers for the card where it differs from the base driver and passes other selectors on. The
// card caps some base answers: selector 1 asks the base for its selector 3 and never reports more
// than 16.
int32_t Ds2416Driver::Query(int16_t selector) {
    switch (selector) {
    case 1: {
        const int32_t v = AsioDriver::Query(3);
        return v > 16 ? 16 : v;
    }
    case 2: {
        const int32_t v = AsioDriver::Query(2);
        return v > 4 ? 4 : v;
    }
    case 3:
        return mixer.count;
    case 4:
        return 2;
    case 8:
        return 4;
    case 10:
        return 6;
    case 11:
    case 12:
    case 31:
    case 32:
    case 34:
    case 35:
    case 44:
    case 45:
    case 46:
        return 1;
    case 15:
        // Adds the card's blocks to the base answer, in line with CreatePlugin, which numbers the
        // blocks first.
        return AsioDriver::Query(15) + kDs2416BlockCount;
    case 16: {
        const int32_t v = AsioDriver::Query(16);
        // The base answer is capped at 4 before 7 is added: 6 gives 11, while 2 gives 9.
        return (v > 4 ? 4 : v) + 7;
    }
    case 20:
    case 33:
    case 43:
    case 52:
    case 57:
    case 58:
        return 0;
    default:
        return AsioDriver::Query(selector);
    }
}

int32_t Ds2416Driver::SetSampleRate(int32_t rate) {
    // Kept before the base driver answers, so it holds the wish even if the rate is refused.
    requested_rate = rate;
    return AsioDriver::SetSampleRate(rate);
}

// Patch changes made while the driver runs reach the card through this periodic call.
int32_t Ds2416Driver::UpdateMeters(int32_t flag) {
    mixer.Update();
    if (Ds2416PatchesChanged()) {
        // Cleared before sending, so a change flagged during the send is picked up on the next
        // call.
        Ds2416PatchesChanged() = false;
        SendPatches();
    }
    return AsioDriver::UpdateMeters(flag);
}

int32_t Ds2416Driver::MeterLevel(int16_t kind, int16_t index, int16_t sub) {
    if (kind == 3) {
        const int32_t v = AsioDriver::MeterLevel(kind, index, sub);
        // For kind 3 the base's lowest value is turned into the highest one; other values pass
        // unchanged.
        return v == INT32_MIN ? INT32_MAX : v;
    }
    return mixer.Meter(kind, index, sub);
}

int32_t Ds2416Driver::SetOutputLevel(int16_t output, int32_t level) {
    mixer.SetOutputLevel(output, level);
    return 0;
}

int32_t Ds2416Driver::SetInputLevel(int16_t input, int32_t left, int32_t right) {
    mixer.SetInputLevels(input, left, right);
    return 0;
}

int32_t Ds2416Driver::SetInputRoute(int16_t input, int16_t a, int16_t b) {
    if (input >= 0 && input <= 3) mixer.SetDestinations(16 + input, int8_t(a), int8_t(b));
    return 0;
}

// Both strips of the pair get the same destinations: pair 1 sets strips 22 and 23.
int32_t Ds2416Driver::SetBusRoute(int16_t pair, int16_t a, int16_t b) {
    if (pair == 0 || pair == 1) {
        mixer.SetDestinations(20 + 2 * pair, int8_t(a), int8_t(b));
        mixer.SetDestinations(21 + 2 * pair, int8_t(a), int8_t(b));
    }
    return 0;
}

int32_t Ds2416Driver::SetBusLevel(int16_t pair, int32_t left, int32_t right) {
    mixer.SetAuxLevels(pair, left, right);
    return 0;
}

int32_t Ds2416Driver::SetChannelSource(int16_t kind, int16_t a, int16_t b) {
    if (kind != 0) return 0;
    // Kind 0 here corresponds to kind 4 in the base driver; other kinds are accepted and ignored.
    return AsioDriver::SetChannelSource(4, a, b);
}

int32_t Ds2416Driver::SetSendRoute(int16_t kind, int16_t input, int16_t send, int16_t destination, int16_t) {
    if (kind != 1) return -1;
    if (input >= 0 && input <= 3) mixer.SetSendDestination(16 + input, send, int8_t(destination));
    return 0;
}

int32_t Ds2416Driver::SetSendLevel(int16_t kind, int16_t input, int16_t send, int32_t level) {
    if (kind != 1) return -1;
    if (input < 0 || input > 3 || send < 0 || send >= kDs2416Sends) return 0;
    const Ds2416Mixer::Channel& m = mixer.channels[16 + input];
    const int8_t d = m.sends[send];
    // As with track channels, a send that shares a main destination of the strip leaves that level
    // alone.
    if (d != m.a && d != m.b) mixer.SetSendLevel(16 + input, d, Ds2416Level(level));
    return 0;
}

// Meant for the bus and output lists, which are built without a delay part. Effects are refused
// too, because they go through effect_lists instead.
int32_t Ds2416Driver::InsertBlock(Ds2416Block* block, Ds2416ChannelLists& lists) {
    if (block->kind() == kDs2416KindDelay || block->kind() == kDs2416KindEffect)
        return kDs2416InsertImpossible;
    return Ds2416InsertOnChannel(block, lists);
}

int32_t Ds2416Driver::AttachToBus(audio::PluginInterface* plugin, int16_t pair, int16_t) {
    Ds2416Block* block = Ds2416AsBlock(plugin);
    if (block == nullptr || (pair != 0 && pair != 1)) return kDs2416InsertImpossible;
    if (block->kind() == kDs2416KindEffect) {
        auto* effect = static_cast<Ds2416EffectBlock*>(block);
        // The pitch effect runs only on the second processor.
        if (effect->type() == kDs2416HqPitch && pair == 0) return kDs2416InsertImpossible;
        // The block learns its processor and that processor's switch before it is inserted. Insert
        // then gets the address of the list head, not just the first node.
        effect->SetProcessor(pair, card.channels[36 + pair].on.get());
        return effect->Insert(&effect_lists[pair]);
    }
    return InsertBlock(block, aux_lists[pair]);
}

int32_t Ds2416Driver::DetachFromBus(audio::PluginInterface* plugin, int16_t) {
    if (Ds2416Block* block = Ds2416AsBlock(plugin)) block->Remove();
    return 0;
}

// Plugins that are not card blocks are accepted only on instruments, through the base driver. Card
// blocks fit output 0 and inputs 0 to 3, where a delay is allowed but an effect is not.
int32_t Ds2416Driver::AttachToChannel(audio::PluginInterface* plugin, int16_t kind, int16_t index,
                                      int16_t position) {
    Ds2416Block* block = Ds2416AsBlock(plugin);
    if (block == nullptr) {
        if (kind == audio::kKindInstrument) return AsioDriver::AttachToChannel(plugin, kind, index, position);
        return kDs2416InsertImpossible;
    }
    if (kind == audio::kKindOutput) {
        if (index == 0) return InsertBlock(block, output_lists);
        if (index == 1) return 0; // accepted without parts
        return kDs2416InsertImpossible;
    }
    if (kind == audio::kKindInput && index >= 0 && index <= 3) {
        if (block->kind() == kDs2416KindEffect) return kDs2416InsertImpossible;
        return Ds2416InsertOnChannel(block, input_lists[index]);
    }
    return kDs2416InsertImpossible;
}

int32_t Ds2416Driver::DetachFromChannel(audio::PluginInterface* plugin, int16_t kind, int16_t index) {
    if (Ds2416Block* block = Ds2416AsBlock(plugin)) {
        block->Remove();
        return 0;
    }
    if (kind == audio::kKindInstrument) AsioDriver::DetachFromChannel(plugin, kind, index);
    return 0;
}

// One number range covers both sources: indices below kDs2416BlockCount are card blocks, and the
// rest are shifted down to the base driver's own numbering.
audio::PluginInterface* Ds2416Driver::CreatePlugin(int32_t index) {
    if (index < 0) return nullptr;
    if (index < kDs2416BlockCount) return Ds2416CreateBlock(index);
    return AsioDriver::CreatePlugin(index - kDs2416BlockCount);
}

int32_t Ds2416Driver::DeletePlugin(audio::PluginInterface* plugin) {
    if (Ds2416Block* block = Ds2416AsBlock(plugin)) {
        delete block; // its destructor gives its parts back
        return 0;
    }
    return AsioDriver::DeletePlugin(plugin);
}

int32_t Ds2416Driver::CreatePluginInstance(audio::PluginInterface** out, int32_t index, int16_t inputs,
                                           int16_t outputs) {
    if (index >= kDs2416BlockCount)
        return AsioDriver::CreatePluginInstance(out, index - kDs2416BlockCount, inputs, outputs);
    // Cleared first, so every failure below leaves the caller with null. Blocks exist only as one
    // input and one output; a negative index also ends here, since CreatePlugin returns null for
    // it.
    if (out) *out = nullptr;
    if (inputs != 1 || outputs != 1 || out == nullptr) return -1;
    *out = CreatePlugin(index);
    return *out ? 0 : -1;
}

int32_t Ds2416Driver::ReleasePluginInstance(audio::PluginInterface* plugin) {
    if (Ds2416AsBlock(plugin) != nullptr) return DeletePlugin(plugin);
    return AsioDriver::ReleasePluginInstance(plugin);
}

// Wraps a native channel for numbers 0 to 15. If the wrapper cannot be made, the native channel is
// handed back, so nothing is left over.
audio::TrackChannel* Ds2416Driver::CreateTrackChannel(int16_t channel) {
    if (channel < 0 || channel >= 16) return nullptr;
    audio::TrackChannel* native = AsioDriver::CreateTrackChannel(channel);
    if (native == nullptr) return nullptr;
    auto* object = new (std::nothrow) Ds2416ChannelObject(*this, native, channel);
    if (object == nullptr) {
        AsioDriver::DeleteTrackChannel(native);
        return nullptr;
    }
    // Clearing the low bit finds the pair: channel 5 sets outputs 4 and 5. The qualified calls set
    // the base driver's levels, whereas this driver's own SetOutputLevel would change the card
    // mixer.
    const int16_t first = int16_t(channel & ~1);
    AsioDriver::SetOutputLevel(first, 90);
    AsioDriver::SetOutputLevel(int16_t(first + 1), 90);
    channel_objects.push_back(object);
    Ds2416ChannelParts& p = card.channels[channel];
    object->lists.Build(&p.eq, nullptr, p.delay.get(), p.att.get(), nullptr, p.dyn.get(), nullptr, true);
    return object;
}

int32_t Ds2416Driver::DeleteTrackChannel(audio::TrackChannel* channel) {
    auto* object = dynamic_cast<Ds2416ChannelObject*>(channel);
    if (object == nullptr) return AsioDriver::DeleteTrackChannel(channel);
    // Removed from the list before deletion, because CloseDevice walks the list and would
    // otherwise touch a dead object.
    channel_objects.erase(std::remove(channel_objects.begin(), channel_objects.end(), object),
                          channel_objects.end());
    delete object;
    return 0;
}

// Sends only the patches whose preference byte changed. The raw byte is remembered, not the
// converted value, so the comparison matches what the preferences hold.
void Ds2416Driver::SendPatches() {
    const PreferencesBlock& prefs = app::Preferences();
    for (int c = 0; c < kDs2416MirrorChannels; ++c) {
        const uint8_t byte = prefs.bytes[PreferencesBlock::kCardInPatches + size_t(c)];
        if (byte == in_patches_sent[c]) continue;
        // Only the low two bits select the input. Strips 0 to 7 know just 0 and 3, so 1 becomes 3;
        // strips from 20 up shift nonzero values by one, so 1 becomes 2; strips 8 to 19 take the
        // value as it is.
        int32_t v = byte & 3;
        if (c < 8 && v != 0) v = 3;
        if (c >= 20 && v != 0) v += 1;
        if (const auto& patch = card.channels[c].in_patch) patch->SetValue(v);
        in_patches_sent[c] = byte;
    }
    for (int n = 0; n < kDs2416OutPatches; ++n) {
        const uint8_t byte = prefs.bytes[PreferencesBlock::kCardOutPatches + size_t(n)];
        if (byte == out_patches_sent[n]) continue;
        if (const auto& patch = card.out_patches[n]) {
            patch->SetDst(n);
            patch->SetSrc(byte);
        }
        out_patches_sent[n] = byte;
    }
}

// Returns null when memory runs out. The object touches no card yet; that starts with OpenDevice.
audio::AudioDriver* CreateDs2416Driver() {
    return new (std::nothrow) Ds2416Driver;
}

// Registers the factory under the card's family, so this must run before a driver of that family
// is requested.
void Ds2416FamilyInstall() {
    audio::AudioDriverFactoryInstall(kDs2416Family, &CreateDs2416Driver);
}

} // namespace mizar::hardware::ds2416
