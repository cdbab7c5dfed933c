/*
 * Runs the control side of a sampler plug-in: values from the host, the panel, a stored chunk or
 * an instrument's own settings land in one parameter array, from which a table of derived numbers
 * is built for the audio block. Changes pass through SetParameterIndex, which checks the range,
 * keeps paired parameters in order and calls ApplyEffect to run a command, switch the instrument
 * or publish a new table. Loads raise batch_ around many changes and publish once at the end. An
 * instrument must be opened before SetInstrument takes it over, and is exchanged only while no
 * block renders. Dirty bits and last_shown_ tell the host, through CanDoValue, what to redraw.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/plugin_registry.h"
#include "plugins/framework/sampler_voice_filter.h"
#include "plugins/instrumentdsp/sampler_module.h"
#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/plugin/sampler_plugin.h"
#include "sampler/rex_support.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_state.h"

namespace mizar::sampler {

using audio::hosting::FourCc;

namespace {

// Written into the chunk header by WriteChunk. ReadChunk refuses a chunk whose kId or kCreator
// differs, so changing either one makes stored songs unreadable; kSamp is written but not
// compared.
constexpr uint32_t kId = FourCc("SAM1");
constexpr uint32_t kCreator = FourCc("NOVK");
constexpr uint32_t kSamp = FourCc("SAMP");

// Alert strings hold bracketed groups, the last being the buttons, with '|' separating lines or
// buttons. The answer counts buttons from 1, which is why the confirmations further down compare
// with 2 for "Yes".
const char* const kNoticeSoundFont =
    "[1][Just move a SoundFont file into your \"Sampler Instruments\" folder beside Mizar.|The SoundFont "
    "file "
    "names will be added the next time the instrument menu is opened in the KVQ.|The first time a SoundFont "
    "file is chosen, it will get converted automatically into an KVQ instrument. The original SoundFont "
    "files "
    "are not changed or deleted.][Ok]";
const char* const kNoticeSampleCell =
    "[1][Just move a SampleCell file (*.ins or *.bnk) into your \"Sampler Instruments\" folder beside "
    "Mizar.|The SampleCell bank or instrument file names will be added the next time the instrument menu is "
    "opened in the KVQ.|The first time a SampleCell file is chosen, it will get converted automatically into "
    "an KVQ instrument. The original SampleCell files are not changed or deleted.][Ok]";
const char* const kNoticeDls =
    "[1][Just move a DLS file into your \"Sampler Instruments\" folder beside Mizar.|The DLS file names will "
    "be "
    "added the next time the instrument menu is opened in the KVQ.|The first time a DLS file is chosen, it "
    "will get converted automatically into an KVQ instrument. The original DLS files are not changed or "
    "deleted.][Ok]";
const char* const kNoticeGiga =
    "[1][Just move a Giga file into your \"Sampler Instruments\" folder beside Mizar.|The Giga file names "
    "will "
    "be added the next time the instrument menu is opened in the KVQ.|The first time a Giga file is chosen, "
    "it "
    "will get converted automatically into an KVQ instrument. The original Giga files are not changed or "
    "deleted.][Ok]";

// Low byte first whatever the machine: 0x01020304 becomes 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
// Each byte is widened before the shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int.
uint32_t Get32(const uint8_t* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint16_t Get16(const uint8_t* p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

// The name in the spec wins over the instrument's own name. The cut at 63 bytes leaves room for a
// closing zero in the chunk, where the name starts at byte 24 and the pairs at byte 88.
std::string StoredName(const SamplerInstrument* in) {
    std::string n = in->spec.name.empty() ? in->name() : in->spec.name;
    if (n.size() > 63) n.resize(63);
    return n;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// accented bytes become where char is signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The stored name's counterpart: without its ".kvq" ending, or with one added.
std::string Counterpart(const std::string& name) {
    // The ending is compared in lower case but cut from the original spelling: "Piano.KVQ" gives
    // "Piano", and "Piano" gives "Piano.kvq". A name that is nothing but ".kvq" fails the length
    // test, so the result is never empty.
    const std::string l = Lower(name);
    if (l.size() > 4 && l.compare(l.size() - 4, 4, ".kvq") == 0) return name.substr(0, name.size() - 4);
    return name + ".kvq";
}

} // namespace

// The defaults go straight into the array first, because SetParameterIndex compares with partner
// values already there and ResetParameters leaves out the instrument and the options. The bridge
// comes last, when the values it can ask for are set and published.
SamplerPlugin::SamplerPlugin(int32_t variant) : variant_(variant) {
    link_.plugin = this;
    id = kId;
    creator = kCreator;
    parameterCount = kSamplerParamCount;
    takesMidi = 1;
    for (int32_t i = 1; i < kSamplerParamCount; ++i)
        values_[i] = SamplerParameter(i).def;
    std::fill(std::begin(last_velocity_), std::end(last_velocity_), uint8_t(64));
    ResetParameters(false);
    bridge_ = SamplerModuleBridgeCreate(adapter_, variant);
}

// The bridge goes first, while the adapter and the values behind it still exist. Leaving the list
// comes last: closing the instrument can call back into StopVoices through that list, and this
// sampler's voices must still be found then.
SamplerPlugin::~SamplerPlugin() {
    bridge_.reset();
    ClosePlugin();
    SetInstrument(nullptr);
    auto& all = Samplers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// A static inside the function is built on first use, so the list exists however early a sampler
// is created. SamplerPluginCreate adds to it, not the constructor.
std::vector<SamplerPlugin*>& SamplerPlugin::Samplers() {
    static std::vector<SamplerPlugin*> all;
    return all;
}

int32_t SamplerPlugin::PluginName(int16_t max_length, char* text) {
    audio::hosting::PlugCopyText(text, max_length, "KVQ36");
    return 0;
}

intptr_t SamplerPlugin::CanDoValue(int32_t selector) {
    switch (selector) {
    case 518: // an editor of its own: the panel module's, once the panels gave it one
        return plugins::SamplerModuleHasPanel() ? 1 : 0;
    case 526:
        return 0;
    case 528:
    case 529:
        return 1;
    // Answers one parameter per call. Bits 1 to 10 stand for the amounts of slots 1 to 10 and bits
    // 11 to 20 for their via amounts, so a new destination in slot 3 (bits 3 and 13) takes two
    // calls. What is left, such as bit 31, gives a single -1 for a change not tied to one
    // parameter.
    case audio::hosting::kCanDoRedisplay: {
        if (dirty_ != 0) {
            for (int32_t k = 1; k <= 10; ++k)
                for (int32_t via = 0; via < 2; ++via) {
                    const uint32_t bit = 1u << (k + 10 * via);
                    if (dirty_ & bit) {
                        dirty_ &= ~bit;
                        return SamplerSlotIndex(k) + kSlotAmount + via;
                    }
                }
            dirty_ = 0;
            return -1;
        }
        // With nothing dirty, the menu position last read through GetParameter is compared with
        // the present one, so a menu that was rebuilt or reordered also causes a redraw.
        return last_shown_ == InstrumentPosition() ? 0 : -1;
    }
    case 535: {
        // The text is kept in a member because the caller gets only a pointer; it holds until the
        // next such request or the end of the plug-in.
        name_text_ = instrument_ ? StoredName(instrument_) : display_name_;
        return reinterpret_cast<intptr_t>(name_text_.c_str());
    }
    default:
        return PlugBase::CanDoValue(selector);
    }
}

int32_t SamplerPlugin::AcceptsChannels(int16_t inputs, int16_t outputs) {
    // No inputs, and either mono or an even number of outputs up to 16: 1, 2 and 6 pass, 3 and 18
    // do not.
    if (inputs != 0) return 0;
    return outputs == 1 || (outputs >= 2 && outputs <= 16 && outputs % 2 == 0) ? 1 : 0;
}

int32_t SamplerPlugin::ParameterName(int16_t index, int16_t max_length, char* text) {
    if (index < 1 || index >= kSamplerParamCount) {
        audio::hosting::PlugCopyText(text, max_length, "");
        return 0;
    }
    const SamplerParameterInfo& p = SamplerParameter(index);
    audio::hosting::PlugCopyText(text, max_length, (max_length < 9 ? p.short_name : p.name).c_str());
    return 0;
}

// Taking the offset within the slot from the index leads to the slot's first parameter, which is
// its destination. Parameters outside the slots have a negative offset and give 0.
int32_t SamplerPlugin::SlotDestination(int32_t index) const {
    const int32_t o = SamplerSlotOffsetOf(index);
    return o >= 0 ? values_[index - o] : 0;
}

int32_t SamplerPlugin::ParameterText(int16_t index, int32_t value, int16_t max_length, char* text) {
    if (index < 1 || index >= kSamplerParamCount) {
        audio::hosting::PlugCopyText(text, max_length, "");
        return 0;
    }
    // The host counts from 0, while the tables and values_ use the parameter's own range; a
    // minimum of -50 turns host value 20 into -30.
    const int32_t v = value + SamplerParameter(index).minimum;
    std::string s;
    if (index == kParInstrument) {
        // A position outside the menu shows display_name_, which after a failed load reads
        // "MISSING: " and the stored name.
        s = v >= 0 && v < SamplerMenuCountInstruments() ? EntryName(v) : display_name_;
        const std::string l = Lower(s);
        if (l.size() > 4 && l.compare(l.size() - 4, 4, ".kvq") == 0) s.resize(s.size() - 4);
        if (max_length > 0 && int32_t(s.size()) > max_length) s.resize(size_t(max_length));
    } else {
        s = SamplerValueText(index, v, max_length, variant_, SlotDestination(index));
    }
    audio::hosting::PlugCopyText(text, max_length, s.c_str());
    return 0;
}

int32_t SamplerPlugin::ParameterFlags(int16_t index) {
    if (index < 1 || index >= kSamplerParamCount) return 0;
    const SamplerParameterInfo& p = SamplerParameter(index);
    // The partner's index sits in the top byte and the flags in the lowest one. A partner of 0
    // means none, as in SetParameterIndex.
    return int32_t(uint32_t(p.partner()) << 24 | (p.flags & 0xFF));
}

int32_t SamplerPlugin::ParameterUnit(int16_t index, int16_t max_length, char* text) {
    std::string unit = SamplerParameter(index).unit;
    const int32_t o = SamplerSlotOffsetOf(index);
    // The two amounts of a slot have no fixed unit; the table's unit is replaced when the slot's
    // destination calls for dB or cents.
    if (o == kSlotAmount || o == kSlotAmountVia) {
        const int32_t d = SlotDestination(index);
        if (d == 12 || d == 13) unit = "dB";
        if (d == 6) unit = "cent";
    }
    audio::hosting::PlugCopyText(text, max_length, unit.c_str());
    return 0;
}

int32_t SamplerPlugin::ParameterSteps(int16_t index) {
    if (index < 1 || index >= kSamplerParamCount) return 0;
    // The full count, not one less: host value 0 is "no instrument" and 1 up to the count are the
    // menu positions.
    if (index == kParInstrument) return SamplerMenuCountInstruments();
    const SamplerParameterInfo& p = SamplerParameter(index);
    return MaximumOf(index) - p.minimum;
}

// The upper limit of the instrument follows the menu as it grows or shrinks, and is -1 when the
// menu is empty, which leaves only "none" to choose.
int32_t SamplerPlugin::MaximumOf(int32_t index) const {
    if (index == kParInstrument) return SamplerMenuCountInstruments() - 1;
    if (index == kParOptions) return options_max_;
    return SamplerParameter(index).maximum;
}

int32_t SamplerPlugin::InstrumentPosition() const {
    // The position is looked up each time. SelectInstrument resets the array entry to -1, so
    // values_[kParInstrument] can't be used to find the current instrument.
    return instrument_ ? SamplerInstrumentMenuIndex(instrument_, false) : -1;
}

std::string SamplerPlugin::EntryName(int32_t position) const {
    FileListNode* node = SamplerMenuInstrumentNode(position);
    return node ? node->title : std::string();
}

int32_t SamplerPlugin::GetParameter(int16_t index) {
    if (index < 1 || index >= kSamplerParamCount) return PlugBase::GetParameter(index);
    if (index == kParInstrument) {
        // While the instrument is being exchanged it is not looked up. last_shown_ stays as it
        // was, so a later redisplay request can still notice the new position.
        if (switching_.load()) return 0;
        const int32_t pos = InstrumentPosition();
        last_shown_ = pos;
        return pos + 1;
    }
    const SamplerParameterInfo& p = SamplerParameter(index);
    // The clamp comes before the minimum is taken off, so the host gets a value between 0 and
    // ParameterSteps even if the stored one lies outside the range.
    return std::clamp(values_[index], int32_t(p.minimum), MaximumOf(index)) - p.minimum;
}

int32_t SamplerPlugin::SetParameter(int16_t index, int32_t value) {
    if (index < 1 || index >= kSamplerParamCount) return PlugBase::SetParameter(index, value);
    const int32_t result = SetParameterIndex(index, value + SamplerParameter(index).minimum);
    // The panel shows what the host set; commands are not values to show. A new instrument and
    // the Options commands change other values too.
    if (index == kParInstrument || index == kParOptions)
        ShowAllOnPanel();
    else if (bridge_ && !(ParameterFlags(index) & 0x20))
        bridge_->ParameterChanged(index, adapter_.Get(index));
    return result;
}

// Commands are left out by flag 0x20. Callers use it after changes that can touch many values at
// once, where a single ParameterChanged would leave the panel stale.
void SamplerPlugin::ShowAllOnPanel() {
    if (!bridge_) return;
    for (int16_t i = 1; i < kSamplerParamCount; ++i)
        if (!(ParameterFlags(i) & 0x20)) bridge_->ParameterChanged(i, adapter_.Get(i));
}

int32_t SamplerPlugin::OpenEditor(void* window, int32_t value) {
    // The bridge's answer is translated by SamplerPanelResult; without a bridge the caller gets a
    // fixed error code.
    return bridge_ ? SamplerPanelResult(bridge_->OpenPanel(window, value)) : -10108;
}

int32_t SamplerPlugin::CloseEditor() {
    return bridge_ ? bridge_->ClosePanel() : 0;
}

void SamplerPlugin::EditorRect(void* rect) {
    if (bridge_ && rect) bridge_->EditorRect(static_cast<int32_t*>(rect));
}

int32_t SamplerPlugin::EditorMessage(void* event) {
    if (bridge_ && bridge_->module())
        bridge_->module()->DeliverPanelMessage(static_cast<const widgets::PanelInputEvent*>(event));
    return 0;
}

int32_t SamplerPlugin::SetParameterValue(int32_t index, int32_t value) {
    // Takes values in the parameter's own range, unlike SetParameter, which adds the minimum. The
    // instrument and the options are ignored with result 0, so this path can neither switch
    // instruments nor run an options command.
    if (index == kParInstrument || index == kParOptions || index < 1 || index >= kSamplerParamCount) return 0;
    return SetParameterIndex(index, value);
}

// An out-of-range value returns an error and changes nothing. Inside a batch the result is still
// stored at once; only the rebuilding of the derived table waits.
int32_t SamplerPlugin::SetParameterIndex(int32_t index, int32_t v) {
    const SamplerParameterInfo& p = SamplerParameter(index);
    if (v < p.minimum || v > MaximumOf(index)) return kSamplerErrParam;
    if (!SamplerValueAllowed(index, v)) {
        // In range but not selectable: the old value stays, and bit 31 makes the host redraw so
        // that it doesn't keep showing the refused one. The result is still 0.
        dirty_ |= 1u << 31;
        return 0;
    }
    // Of two partners, the one with the lower index must not exceed the other, and the one just
    // set wins. With a pair at 60 and 72, setting the lower to 80 moves the upper to 80; setting
    // the upper to 50 moves the lower to 50. The partner is written directly, and the Publish for
    // this index takes it along.
    if (const int32_t partner = p.partner(); partner != 0) {
        if (index < partner && v > values_[partner]) values_[partner] = v;
        if (index > partner && v < values_[partner]) values_[partner] = v;
    }
    const int32_t previous = values_[index];
    values_[index] = v;
    // A new destination changes the units of the slot's two amounts: the host shows them anew.
    if (SamplerSlotOffsetOf(index) == kSlotDestination && previous != v) {
        // A slot has nine parameters, so a destination 18 places after the first slot parameter
        // gives 18 / 9 + 1 = 3 and sets bits 3 and 13, the pair CanDoValue hands out.
        const int32_t k = (index - kParFirstSlot) / 9 + 1;
        dirty_ |= 1u << k | 1u << (k + 10);
    }
    ApplyEffect(index);
    return 0;
}

// Cases that return are commands or the instrument switch and do not publish here; the others end
// in one Publish unless a batch is open.
void SamplerPlugin::ApplyEffect(int32_t index) {
    const int32_t v = values_[index];
    switch (index) {
    case kParInstrument:
        SelectInstrument(v);
        return;
    case kParEdit:
        // Commands go back to 0 before they run, so they read as idle afterwards and can be given
        // again.
        values_[index] = 0;
        if (v == 1 && instrument_ && Sampler().open_editor) Sampler().open_editor(instrument_, this);
        return;
    case kParOptions:
        values_[index] = 0;
        RunOption(v);
        return;
    case kParCTuneRemote:
        remote_clear_.store(true);
        break;
    case kParPrevInst:
    case kParNextInst:
        // Only the direction is left for Idle, because SelectInstrument may open an instrument and
        // waits for the running block to end. A second request before Idle runs replaces the
        // first.
        if (v == 1) step_request_.store(index == kParPrevInst ? -1 : 1);
        values_[index] = 0;
        return;
    case kParLfo1Rate:
        // The period depends on sample rate and tempo as well as on the value, so it is kept
        // beside the array and recomputed by SetTempo too.
        lfo_period_[0] = SamplerLfoPeriod(v, rate_, tempo_);
        break;
    case kParLfo2Rate:
        lfo_period_[1] = SamplerLfoPeriod(v, rate_, tempo_);
        break;
    case kParLfo3Rate:
        lfo_period_[2] = SamplerLfoPeriod(v, rate_, tempo_);
        break;
    default:
        break;
    }
    if (!batch_) Publish();
}

// Fills whichever of the two tables is not published, then swaps the pointer, so a reader sees
// either the old table or the finished new one. Two calls must not overlap, or both would fill the
// same table, and a thread counted in derived_readers_ must not call it, since the wait at the end
// would never finish.
void SamplerPlugin::Publish() {
    SamplerDerived* current = published_.load();
    SamplerDerived* d = current == &derived_[0] ? &derived_[1] : &derived_[0];
    const int32_t* p = values_;
    const double vol = p[kParOutputVolume], ks = p[kParKeyScale];
    // Key 60 gets exactly the output volume and the slope turns around it. With a key scale of 6,
    // key 0 is 6 dB quieter and key 120 is 6 dB louder.
    for (int k = 0; k < 128; ++k)
        d->key_gain[k] = float(std::pow(10.0, (vol - ks + k * ks / 60.0) / 20.0));
    // Levels are stored in half dB. A fixed level of -40 and a velocity level of -10 give a curve
    // between -20 dB and -5 dB; a velocity level below the fixed one is raised to it, which makes
    // the curve flat.
    const double base = p[kParLevelFixed] / 2.0, top = std::max(p[kParLevelFixed], p[kParLevelVel]) / 2.0;
    const double curve = Sampler().prefs.velocity_curve;
    for (int v = 0; v < 128; ++v)
        d->level_curve[v] =
            float(std::pow(10.0, (base + (top - base) * SamplerFadeShape(v / 127.0, curve)) / 20.0));
    const int32_t voices = p[kParVoices];
    // Three layouts: one voice in tune, a pair at -0.75 and 0.75, or up to eight spread evenly
    // from -1 to 1. Five voices give -1, -0.5, 0, 0.5 and 1. The last branch has at least three
    // voices, so n - 1 is never 0.
    if (!p[kParUnison] || voices < 2) {
        d->unison_count = 1;
        d->unison[0] = 0.f;
    } else if (p[kParMonoMode] == 0 || voices < 3) {
        d->unison_count = 2;
        d->unison[0] = -0.75f;
        d->unison[1] = 0.75f;
    } else {
        const int32_t n = std::min(voices, 8);
        d->unison_count = n;
        for (int32_t i = 0; i < n; ++i)
            d->unison[i] = float(-1.0 + 2.0 * i / (n - 1));
    }
    d->unison_on = p[kParUnison] != 0;
    d->tune_cents = p[kParFineTune] + 100 * p[kParCoarseTune];
    d->glide_ms = SamplerGlideCurve(p[kParGlideTime], 127, 5000, 100);
    // Turns milliseconds into whole frames: 10 ms at 44100 Hz is 441. Envelope 1 is handed on in
    // frames, envelope 2 in milliseconds.
    auto exact = [&](int32_t value) { return int64_t(SamplerEnvelopeMsExact(value) * rate_ / 1000.0); };
    d->env2_attack_ms = SamplerEnvelopeMs(p[kParEnv2Attack]);
    d->env2_decay_ms = SamplerEnvelopeMs(p[kParEnv2Decay]);
    d->env2_release_ms = SamplerEnvelopeMs(p[kParEnv2Release]);
    // The squared level is cut to whole percent: 64 gives 25.4, so 0.25. A setting of 5 would give
    // 0.155 and drop to 0, so settings above zero keep at least 1 percent. Envelope 1 keeps its
    // level unrounded.
    int32_t sus = int32_t(100.0 * (p[kParEnv2Sustain] / 127.0) * (p[kParEnv2Sustain] / 127.0));
    if (p[kParEnv2Sustain] > 0) sus = std::max(sus, 1);
    d->env2_sustain = sus / 100.0;
    d->env1_attack = exact(p[kParEnv1Attack]);
    d->env1_decay = exact(p[kParEnv1Decay]);
    d->env1_release = exact(p[kParEnv1Release]);
    d->env1_sustain = (p[kParEnv1Sustain] / 127.0) * (p[kParEnv1Sustain] / 127.0);
    d->attack_curve = float(p[kParAttackCurve]);
    d->bend_up = p[kParBendUp];
    d->bend_down = p[kParBendDown];
    d->mono_mode = p[kParMonoMode];
    d->voices = voices;
    d->velocity_offset = p[kParVelocityOffset];
    d->random_detune = p[kParRandomDetune];
    d->transpose = p[kParTranspose];
    d->remote_key = p[kParCTuneRemote];
    d->filter_on = p[kParFilter] != 0;
    d->filter_type = p[kParFilterType];
    d->filter_fat = p[kParFilterFat] != 0;
    d->cutoff = p[kParCutoff] / 1000.0;
    d->resonance = p[kParResonance] / 1000.0;
    // Drive has a floor of 0.001, so the filter never gets a zero, unlike cutoff and resonance,
    // which are only scaled.
    d->drive = std::clamp(p[kParDrive] / 1000.0, 0.001, 1.0);
    // The pitcher: both values 0 is portamento; else a base offset and a velocity amount.
    d->portamento = p[kParPitcher] == 0 && p[kParPitcherVel] == 0;
    // With a negative base and no positive velocity amount, the velocity value becomes the base:
    // -12 with -5 gives -5, while -12 with 3 stays -12.
    d->pitcher_base = p[kParPitcher] < 0 && p[kParPitcherVel] <= 0 ? p[kParPitcherVel] : p[kParPitcher];
    for (int32_t i = 0; i < 3; ++i)
        d->lfo_period[i] = lfo_period_[i];
    d->lfo1_wave = p[kParLfo1Wave];
    d->lfo2_wave = p[kParLfo2Wave];
    {
        // Negative settings count back from -10000 and keep a negative sign: 500 gives 500 ms, or
        // 22050 frames at 44100 Hz, and -9500 gives -500 ms, or -22050 frames.
        const int32_t v = p[kParLfo1Delay];
        d->lfo1_delay = int64_t((v >= 0 ? v : -10000 - v) * rate_ / 1000.0);
    }
    d->xfade_width = p[kParVelXFade];
    d->xfade_type = p[kParXFadeType];
    SamplerLinkModRoutings(p, rate_, d->routings);
    // The pointer is stored only after the last field is written; any field set later could be
    // read half done.
    published_.store(d);
    // The block that may still read the table just replaced ends before the next rebuild.
    while (derived_readers_.load() != 0)
        std::this_thread::yield();
}

// Commands that need an instrument or a callback do nothing when it is absent, and no result is
// returned. SetParameter refreshes the whole panel afterwards, so the cases don't do it
// themselves.
void SamplerPlugin::RunOption(int32_t value) {
    switch (value) {
    case 1:
        ResetParameters(false);
        break;
    case 3:
        RecallSettings();
        break;
    case 4:
        SaveSettings(true);
        break;
    case 5:
        DeleteSettings();
        break;
    case 7:
    case 8:
        RenameOrSaveAs(value == 7);
        break;
    case 10:
        DeleteInstrument();
        break;
    case 12:
        ResetParameters(true);
        break;
    case 14:
        // "Extract sequence(s) from ReCycle Instrument".
        if (instrument_ && RexSupport().extract_sequences) RexSupport().extract_sequences(instrument_, false);
        break;
    case 16:
        if (Sampler().open_akai_window) Sampler().open_akai_window(this);
        break;
    case 17:
        app::ShowAlert(1, kNoticeSoundFont);
        break;
    case 18:
        app::ShowAlert(1, kNoticeSampleCell);
        break;
    case 19:
        app::ShowAlert(1, kNoticeDls);
        break;
    case 20:
        app::ShowAlert(1, kNoticeGiga);
        break;
    case 22:
        if (Sampler().open_preferences) Sampler().open_preferences(true);
        break;
    default:
        break; // the windows behind the other commands are not part of this program yet
    }
}

void SamplerPlugin::RenameOrSaveAs(bool rename) {
    SamplerInstrument* in = instrument_;
    if (in == nullptr) return;
    // Save As first writes the present parameters into the instrument, unasked and without saving
    // the file, so the copy carries them. A rename leaves the stored settings alone.
    if (!rename) SaveSettings(false);
    SamplerInstrumentSaveAs(in, rename ? 2 : 1);
    // -2 is neither "none", which is -1, nor a menu position, so the next redisplay request finds
    // a difference and the host reads the name again.
    last_shown_ = -2;
}

void SamplerPlugin::DeleteInstrument() {
    SamplerInstrument* in = instrument_;
    if (in == nullptr) return;
    // The plug-in lets go first, so that its own use doesn't count against the deletion. The
    // pointer was copied beforehand because this call clears instrument_.
    SelectInstrument(-1);
    SamplerInstrument* next = SamplerInstrumentDelete(in, true, true);
    // Not deleted (cancelled, or in use elsewhere): the plug-in keeps playing it.
    if (next != nullptr) {
        const int32_t position = SamplerInstrumentMenuIndex(next, false);
        // Reselecting opens the instrument again and recalls the settings stored in it, if there
        // are any.
        if (position >= 0) SelectInstrument(position);
    }
    last_shown_ = -2;
}

void SamplerPlugin::ResetParameters(bool mk1) {
    batch_ = true;
    // Goes through SetParameterIndex so that partners and LFO periods follow. The instrument and
    // the options are left out because setting them would switch the instrument or run a command.
    for (int32_t i = 1; i < kSamplerParamCount; ++i)
        if (i != kParInstrument && i != kParOptions) SetParameterIndex(i, SamplerParameter(i).def);
    auto slot = [&](int32_t k, int32_t offset, int32_t v) {
        SetParameterIndex(SamplerSlotIndex(k) + offset, v);
    };
    slot(1, kSlotDestination, 2);
    slot(1, kSlotSource, -3);
    slot(1, kSlotAmountVia, 1000);
    slot(1, kSlotAmount, 1000);
    slot(2, kSlotDestination, 6);
    slot(2, kSlotSource, -12);
    slot(2, kSlotVia, 1);
    slot(2, kSlotAmountVia, 343);
    // Adds five more routings, in slots 3 to 7, to the two that both kinds of reset set up.
    if (mk1) {
        slot(3, kSlotDestination, 4);
        slot(3, kSlotSource, -3);
        slot(3, kSlotInvert, 1);
        slot(4, kSlotDestination, 8);
        slot(4, kSlotSource, -11);
        slot(4, kSlotVia, 1);
        slot(5, kSlotDestination, 8);
        slot(5, kSlotSource, -3);
        slot(6, kSlotDestination, 8);
        slot(6, kSlotSource, -14);
        slot(6, kSlotVia, -3);
        slot(7, kSlotDestination, 11);
        slot(7, kSlotSource, -11);
        slot(7, kSlotVia, 1);
    }
    // Ends the batch even if the caller had one open, which is why callers with more values to set
    // raise batch_ after this method and not before.
    batch_ = false;
    Publish();
    dirty_ |= 1u << 31;
    last_shown_ = -2;
}

void SamplerPlugin::SetTempo(float bpm) {
    // All three periods are renewed, since the new tempo may alter any of them although their rate
    // parameters are unchanged.
    tempo_ = bpm;
    lfo_period_[0] = SamplerLfoPeriod(values_[kParLfo1Rate], rate_, tempo_);
    lfo_period_[1] = SamplerLfoPeriod(values_[kParLfo2Rate], rate_, tempo_);
    lfo_period_[2] = SamplerLfoPeriod(values_[kParLfo3Rate], rate_, tempo_);
    if (!batch_) Publish();
}

// The chunk.

void SamplerPlugin::WriteChunk(uint8_t* out) const {
    // Layout: size at 0, version at 4, byte order at 6, pair count at 8, three tags from 12, name
    // at 24, pairs of eight bytes from 88. Clearing everything first ends the name with a zero and
    // leaves unused pairs empty.
    std::memset(out, 0, kSamplerChunkSize);
    Put32(out, kSamplerChunkSize);
    out[4] = kSamplerChunkVersion;
    out[5] = 0;
    // ReadChunk takes a 0 here as big-endian. Put32 writes low byte first, so this must stay
    // nonzero.
    out[6] = 1;
    Put32(out + 12, kCreator);
    Put32(out + 16, kSamp);
    Put32(out + 20, kId);
    if (instrument_) {
        const std::string n = StoredName(instrument_);
        std::memcpy(out + 24, n.data(), n.size());
    }
    int32_t pairs = 0;
    for (int32_t i = 1; i < kSamplerParamCount && pairs < kSamplerChunkMaxPairs; ++i) {
        // A value left out here comes back as its default, because ReadChunk resets the parameters
        // before it applies the pairs.
        if (SamplerParamNeverStored(i) || SamplerParamSkipWhenDefault(i, values_[i])) continue;
        uint8_t* pair = out + 88 + 8 * pairs++;
        // Pairs carry the parameter's id, not its index, so the order of the parameter table can
        // change without breaking stored chunks. Pair 3 starts at 88 + 8 * 3 = 112.
        Put32(pair, uint32_t(int32_t(SamplerParameter(i).id)));
        Put32(pair + 4, uint32_t(values_[i]));
    }
    Put32(out + 8, uint32_t(pairs));
}

int32_t SamplerPlugin::ReadChunk(const uint8_t* c, int32_t size) {
    // The header is checked before anything changes, so a refused chunk leaves the plug-in as it
    // was. Once it passes, the result is 0 even if the named instrument can't be found.
    if (c == nullptr || size < 88) return kSamplerErrParam;
    const bool big = c[6] == 0;
    const uint16_t version = Get16(c + 4, big);
    if (version != kSamplerChunkVersion || Get32(c + 12, big) != kCreator || Get32(c + 20, big) != kId)
        return kSamplerErrParam;
    // The stored count is trusted only as far as the bytes given and the format's limit.
    const uint32_t room = uint32_t((std::min(size, kSamplerChunkSize) - 88) / 8);
    // A size of 120 bytes has room for (120 - 88) / 8 = 4 pairs, so a stored count of 50 is cut to
    // 4. Being unsigned, a count with its top bit set is simply very large and is cut as well.
    const uint32_t pairs = std::min({Get32(c + 8, big), room, uint32_t(kSamplerChunkMaxPairs)});
    const char* name_field = reinterpret_cast<const char*>(c + 24);
    const std::string name(name_field, strnlen(name_field, kSamplerChunkNameBytes - 1));

    if (name.empty()) {
        SelectInstrument(-1);
        display_name_.clear();
    } else {
        SelectInstrument(-1);
        // Set before the search, so it stays in place both when no entry matches and when the
        // matching one fails to open.
        display_name_ = "MISSING: " + name;
        const int32_t count = SamplerMenuCountInstruments();
        // Names match without regard to case and with or without the ".kvq" ending, so "Piano"
        // also finds "piano.kvq". The first match in menu order is taken.
        const std::string a = Lower(name), b = Lower(Counterpart(name));
        for (int32_t pos = 0; pos < count; ++pos) {
            const std::string entry = Lower(EntryName(pos));
            if (entry != a && entry != b) continue;
            SelectInstrument(pos);
            if (instrument_) display_name_.clear();
            break;
        }
    }
    // Choosing the instrument may have recalled its own settings. The reset clears them, so the
    // chunk alone decides the values.
    ResetParameters(false);
    batch_ = true;
    SamplerOldParamState old;
    for (uint32_t i = 0; i < pairs; ++i) {
        int32_t pid = int32_t(Get32(c + 88 + 8 * i, big));
        const int32_t value = int32_t(Get32(c + 92 + 8 * i, big));
        ApplyStoredPair(old, pid, value);
    }
    batch_ = false;
    Publish();
    dirty_ |= 1u << 31;
    last_shown_ = -2;
    ShowAllOnPanel();
    return 0;
}

int32_t SamplerPlugin::GetChunk(void** data) {
    // A null pointer asks for the size only. Otherwise the caller gets the plug-in's own buffer,
    // which the next call overwrites and the caller must not free.
    if (data == nullptr) return kSamplerChunkSize;
    WriteChunk(chunk_);
    *data = chunk_;
    return kSamplerChunkSize;
}

int32_t SamplerPlugin::SetChunk(const void* data, int32_t size) {
    return ReadChunk(static_cast<const uint8_t*>(data), size);
}

// Instruments.

void SamplerPlugin::SelectInstrument(int32_t position) {
    // The array entry is only a carrier for the request; InstrumentPosition finds the real
    // position from instrument_.
    values_[kParInstrument] = -1;
    if (position < 0) {
        SetInstrument(nullptr);
        return;
    }
    FileListNode* node = SamplerMenuInstrumentNode(position);
    SamplerInstrument* in = node ? SamplerInstrumentFromMenuNode(&node, true) : nullptr;
    // An entry that yields no instrument keeps the present one playing. Choosing the present one
    // again does nothing, so its settings are not recalled over the user's changes.
    if (in == nullptr || in == instrument_) return;
    // Opening answers 1 when the instrument is open, 0 when it could not be.
    if (SamplerInstrumentOpen(in) == 0) {
        SetInstrument(nullptr);
        return;
    }
    // The open just made is matched by the close in SetInstrument when this instrument is replaced
    // later.
    SetInstrument(in);
    display_name_.clear();
    RecallSettings();
}

// Settings kept in the instrument: positions of (id byte, 16-bit value).

void SamplerPlugin::SaveSettings(bool ask) {
    // Fills the instrument's settings block with the parameters worth storing. With ask set it
    // confirms an overwrite and also saves the file; without it, as for Save As, only the block in
    // memory changes.
    SamplerInstrument* in = instrument_;
    if (in == nullptr) return;
    auto* ps = static_cast<SamplerParams*>(in->heads[kKindParams]);
    if (ps == nullptr) {
        ps = SamplerParamsConstruct();
        if (ps == nullptr) return;
        SamplerInstrumentAddObject(in, ps, false);
    } else if (ask && app::ShowAlert(1, "[2][Overwrite existing settings?][Cancel|Yes]") != 2) {
        // Only existing settings need a confirmation; a block just created has nothing to lose.
        return;
    }
    in->add_flags(SamplerFlagModified);
    const int32_t positions = std::clamp(ps->s32(params::kCount), 0, params::kEntries);
    int32_t index = 1;
    for (int32_t pos = 0; pos < positions; ++pos) {
        while (index < kSamplerParamCount &&
               (SamplerParamNeverStored(index) || SamplerParamSkipWhenDefault(index, values_[index])))
            ++index;
        // Once the parameters run out, the remaining positions are written as id 0, which wipes
        // older entries and is skipped by RecallSettings.
        uint8_t id_byte = 0;
        uint16_t value = 0;
        if (index < kSamplerParamCount) {
            id_byte = uint8_t(SamplerParameter(index).id);
            // Only 16 bits are kept, low byte first: -3 is stored as FD FF, and RecallSettings
            // restores the sign.
            value = uint16_t(int16_t(values_[index]));
            ++index;
        }
        ps->data[params::kIds + pos] = id_byte;
        ps->data[params::kValues + 2 * pos] = uint8_t(value);
        ps->data[params::kValues + 2 * pos + 1] = uint8_t(value >> 8);
    }
    if (ask) SamplerInstrumentSave(in, &in->spec, nullptr);
}

void SamplerPlugin::RecallSettings() {
    SamplerInstrument* in = instrument_;
    auto* ps = in ? static_cast<SamplerParams*>(in->heads[kKindParams]) : nullptr;
    // An instrument without stored settings leaves the parameters as they are; the reset happens
    // only when there is something to recall.
    if (ps == nullptr) return;
    ResetParameters(false);
    batch_ = true;
    SamplerOldParamState old;
    const int32_t positions = std::clamp(ps->s32(params::kCount), 0, params::kEntries);
    for (int32_t pos = 0; pos < positions; ++pos) {
        int32_t pid = ps->data[params::kIds + pos];
        // The bytes are joined as unsigned and then read as signed: FD FF is 65533, which becomes
        // -3.
        int32_t value = int16_t(
            uint16_t(ps->data[params::kValues + 2 * pos] | ps->data[params::kValues + 2 * pos + 1] << 8));
        if (pid == 0) continue;
        ApplyStoredPair(old, pid, value);
    }
    batch_ = false;
    Publish();
    dirty_ |= 1u << 31;
    last_shown_ = -2;
}

void SamplerPlugin::DeleteSettings() {
    SamplerInstrument* in = instrument_;
    auto* ps = in ? static_cast<SamplerParams*>(in->heads[kKindParams]) : nullptr;
    if (ps == nullptr) return;
    if (app::ShowAlert(1, "[2][Delete existing settings?][Cancel|Yes]") != 2) return;
    // Taken out of the instrument before it is freed, so heads never points at freed memory. The
    // parameters now in use are not changed.
    SamplerInstrumentRemoveObject(in, ps);
    delete ps;
    SamplerInstrumentSave(in, &in->spec, nullptr);
}

// A pair can take effect twice over: through up to eight writes from the conversion of old ids,
// and directly on parameters that have this id. Ids matching neither are ignored, and
// SetParameterIndex drops values out of range. The caller keeps one old state for the whole list,
// so conversions can build on earlier pairs, and holds batch_ to avoid a rebuild for each write.
void SamplerPlugin::ApplyStoredPair(SamplerOldParamState& old, int32_t pid, int32_t value) {
    SamplerParamWrite writes[8];
    const int32_t n = SamplerConvertOldParameter(old, values_, pid, value, writes, 8);
    for (int32_t w = 0; w < n; ++w)
        SetParameterIndex(writes[w].index, writes[w].value);
    for (int32_t index = 2; index < kSamplerParamCount; ++index)
        if (SamplerParameter(index).id == pid && !SamplerParamNeverStored(index))
            SetParameterIndex(index, value);
}

// The flag goes up before the wait; the other way round, a new block could begin between the two.
// The caller must lower switching_ again once its change is done.
void SamplerPlugin::WaitForBlock() {
    switching_.store(true);
    while (rendering_.load())
        std::this_thread::yield();
}

// Takes an instrument that is already open, or null for none, and closes the one it replaces. The
// early return matters: with the same instrument, the exchange would end by closing the one in
// use.
void SamplerPlugin::SetInstrument(SamplerInstrument* in) {
    if (in == instrument_) return;
    WaitForBlock();
    playing_.store(nullptr);
    reset_request_.store(true);
    expression_ = 1.0f;
    SamplerInstrument* old = instrument_;
    instrument_ = in;
    SamplerPluginLinkInstrument(link_, in);
    // Closed only after the block has ended and the link points to the new instrument, since
    // closing may free what the voices were playing.
    if (old) SamplerInstrumentClose(old);
    playing_.store(in);
    switching_.store(false);
}

void SamplerPlugin::TakeInstrument(SamplerInstrument* in) {
    // Returning before the open keeps opens and closes in balance when the same instrument is
    // handed over again.
    if (in == instrument_) return;
    if (in == nullptr) {
        SetInstrument(nullptr);
        ShowAllOnPanel();
        return;
    }
    // A failed open keeps the present instrument, whereas SelectInstrument ends with none in that
    // case.
    if (SamplerInstrumentOpen(in) == 0) return;
    SetInstrument(in);
    display_name_.clear();
    last_shown_ = -2;
    RecallSettings();
    ShowAllOnPanel();
}

// Moves the voices of one instrument, or of every instrument when given null, to the free list at
// once, without a release phase. The block must have ended first, because the lists are changed
// without a lock.
void SamplerPlugin::StopVoices(SamplerInstrument* in) {
    // Also called from inside an instrument switch (closing the old instrument): keep its flag.
    const bool was_switching = switching_.exchange(true);
    while (rendering_.load())
        std::this_thread::yield();
    // Walking by the address of the link lets the first voice be removed like any other. After a
    // removal the link already points to the next voice, so it is not advanced.
    for (SamplerVoice** link = &active_; *link;) {
        SamplerVoice* v = *link;
        if (in == nullptr || v->instrument == in) {
            *link = v->next;
            v->next = free_;
            free_ = v;
        } else {
            link = &v->next;
        }
    }
    switching_.store(was_switching);
}

void SamplerPlugin::Idle() {
    // The exchange takes and clears the request in one step, so one arriving during the switch is
    // kept for the next call.
    if (const int32_t step = step_request_.exchange(0); step != 0) {
        const int32_t pos = InstrumentPosition() + step;
        // Stepping stops at both ends of the menu. With no instrument the position is -1: next
        // gives 0, the first entry, and previous gives -2, which is refused.
        if (pos >= 0 && pos < SamplerMenuCountInstruments()) {
            SelectInstrument(pos);
            ShowAllOnPanel();
        }
    }
}

// Returns null when memory runs out. The callbacks are set again for each sampler but capture
// nothing and walk the shared list, so one pair serves them all.
SamplerPlugin* SamplerPluginCreate(int32_t variant) {
    auto* p = new (std::nothrow) SamplerPlugin(variant);
    if (p != nullptr) {
        SamplerPlugin::Samplers().push_back(p);
        // Freeing a sample or replacing a key map first stops the voices of every sampler.
        Sampler().stop_voices = [](SamplerInstrument* in) {
            for (SamplerPlugin* s : SamplerPlugin::Samplers())
                s->StopVoices(in);
        };
        Sampler().plugin_take_instrument = [](void* plugin, SamplerInstrument* in) {
            // The untyped pointer is only compared with the samplers in the list, so a call meant
            // for one that is already gone does nothing.
            for (SamplerPlugin* s : SamplerPlugin::Samplers())
                if (s == plugin) s->TakeInstrument(in);
        };
    }
    return p;
}

void SamplerPluginInstall() {
    audio::PluginFamilyFactories().sampler = [](int32_t n) -> audio::PluginInterface* {
        return SamplerPluginCreate(n);
    };
}

void SamplerStepInstrumentRequest(SamplerPlugin* sampler, bool previous) {
    if (sampler != nullptr) sampler->StepInstrumentRequest(previous);
}

// Stores a value in the instrument's settings block, creating it if needed, and returns what the
// stored step could not express. The parameters of a running plug-in don't change until the
// settings are recalled. With a null instrument, a bad index or no memory, the whole value comes
// back and nothing is stored.
int32_t SamplerParamsSetValue(SamplerInstrument* in, int32_t index, int32_t value) {
    if (in == nullptr || index < 1 || index >= kSamplerParamCount) return value;
    SamplerParams* ps = static_cast<SamplerParams*>(in->heads[kKindParams]);
    if (ps == nullptr) {
        ps = SamplerParamsConstruct();
        if (ps == nullptr) return value;
        SamplerInstrumentAddObject(in, ps, false);
    }
    int32_t stored = value, remainder = value;
    if (index == 50 || index == 51 || index == 52 || index == 54) {
        // Times in milliseconds from 10000 up take the top step and return the excess, at most
        // 9999: 12500 returns 2500 and 25000 returns 9999.
        if (value >= 10000) {
            stored = 127;
            remainder = std::min(value - 10000, 9999);
        } else {
            // Shorter times take the nearest step, the lower one on a tie. The remainder is
            // negative when that step is longer than the value.
            int32_t best = 0;
            for (int32_t step = 1; step <= 127; ++step)
                if (std::abs(value - SamplerEnvelopeMs(step)) < std::abs(value - SamplerEnvelopeMs(best)))
                    best = step;
            stored = best;
            remainder = value - SamplerEnvelopeMs(best);
        }
    } else if (index == 53) {
        // Percent follows the square of the step, cut to a whole number: 50 finds step 90, as (90
        // / 127)² is 0.502, and leaves 0. Several low steps give 0 percent, and the strict
        // comparison keeps the first of them.
        auto pct = [](int32_t step) { return int32_t((step / 127.0) * (step / 127.0) * 100.0); };
        int32_t best = 0;
        for (int32_t step = 1; step <= 127; ++step)
            if (std::abs(value - pct(step)) < std::abs(value - pct(best))) best = step;
        stored = best;
        remainder = value - pct(best);
    }
    const SamplerParameterInfo& p = SamplerParameter(index);
    stored = std::clamp(stored, int32_t(p.minimum), int32_t(p.maximum));
    const int32_t entries = std::clamp(ps->s32(params::kCount), 0, params::kEntries);
    for (int32_t e = 0; e < entries; ++e) {
        const uint8_t pid = ps->data[params::kIds + e];
        // Uses the entry that already has this id or the first free one, whichever comes first.
        // That works because SaveSettings fills from the front and leaves the zero ids behind. A
        // full list without the id stays unchanged.
        if (pid != uint8_t(p.id) && pid != 0) continue;
        ps->data[params::kIds + e] = uint8_t(p.id);
        const uint16_t v16 = uint16_t(int16_t(stored));
        ps->data[params::kValues + 2 * e] = uint8_t(v16);
        ps->data[params::kValues + 2 * e + 1] = uint8_t(v16 >> 8);
        break;
    }
    return remainder;
}

} // namespace mizar::sampler
