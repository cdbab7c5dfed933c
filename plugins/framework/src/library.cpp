/*
 * Holds the catalogue of built-in plugins and creates them by id. Constructors are registered into
 * process-wide state under their ids, and a host then walks the indices, turns each into an id and
 * creates the plugin, optionally bound to its callback. The same state holds the option bits, the
 * graphics hooks and the readiness flag. Hooks must be set before a PluginLibrary is built, since
 * its constructor uses them to start graphics. The PluginLibrary methods mostly forward to the
 * free functions, so several library objects see the same catalogue.
 */
#include "plugins/framework/library.h"

#include "platform/core/paths.h"
#include "plugins/framework/builtin_plugin.h"

#include <atomic>
#include <new>
#include <string>

namespace mizar::plugins {

// The position in this table is the index hosts enumerate, so reordering it changes which plugin
// an index means; index 0 is id 173. The array has one element more than the count, a closing 0
// that indexed lookups do not return as an entry.
const uint16_t PluginIdTable[kPluginLibraryCount + 1] = {
    173, 174, 167, 139, 143, 142, 171, 172, 140, 141, 154, 176, 156, 179, 180, 157, 164,
    165, 163, 144, 162, 168, 147, 148, 181, 145, 146, 152, 161, 159, 151, 178, 150, 166,
    182, 183, 192, 189, 213, 160, 185, 187, 191, 193, 194, 195, 196, 197, 198, 199, 201,
    202, 203, 188, 221, 220, 214, 216, 223, 155, 229, 228, 230, 158, 0};

namespace {

// clang-format off
constexpr BuiltinPluginClass kClasses[] = {
    {139, "ParametricEqPlugin", "Parametric EQ", "ParEQ", 1, 0x17, 0, 0, "EQ"},
    {140, "LowPassPlugin", "Low Pass Filter", "LoPass", 10, 0x0, 0, 0, "EQ"},
    {141, "HighPassPlugin", "High Pass Filter", "HiPass", 10, 0x0, 0, 0, "EQ"},
    {142, "LowShelfPlugin", "Low Shelving EQ", "LoShlv", 1, 0x7, 0, 0, "EQ"},
    {143, "HighShelfPlugin", "High Shelving EQ Filter", "HiShlv", 1, 0x7, 0, 0, "EQ"},
    {144, "TestOscillatorPlugin", "Oscillator", "Osc.", 10, 0x0, 2010, 110, "Special"},
    {145, "ChorusPlugin", "Chorus", "Chorus", 10, 0x0, 0, 0, "Modulation"},
    {146, "FlangerPlugin", "Flanger", "Flanger", 10, 0x0, 0, 0, "Modulation"},
    {147, "TapeDelayPlugin", "Tape Delay", "TpDelay", 10, 0x20, 2011, 111, "Delay"},
    {148, "StereoDelayPlugin", "Stereo Delay", "St-Delay", 10, 0x20, 2012, 112, "Delay"},
    {150, "SmallReverbPanelPlugin", "GarnetVerb", "GarnetVerb", 10, 0x20, 2020, 120, "Reverb"},
    {151, "LargeReverbPlusPlugin", "ObsidianVerb", "Ob-Verb", 10, 0x20, 2022, 122, "Reverb"},
    {152, "PhaserPlugin", "Phaser", "Phaser", 10, 0x20, 2014, 114, "Modulation"},
    {154, "CompressorPlugin", "Compressor", "Compressor", 10, 0xA0, 2004, 104, "Dynamic"},
    {155, "FuzzWahPlugin", "Fuzz-Wah", "Fuzz-Wah", 10, 0xA0, 0, 0, "Filter"},
    {156, "ExpanderPlugin", "Expander", "Expander", 10, 0xA0, 2005, 105, "Dynamic"},
    {157, "EnveloperPlugin", "Enveloper", "Enveloper", 10, 0x20, 2006, 106, "Dynamic"},
    {158, "DrumVoicePlugin", "PochKobold", "PochKobold", 10, 0x100, 0, 0, nullptr},
    {159, "PitchShifterPlugin", "Pitch Shifter II", "PShft II", 10, 0x20, 2015, 115, "Special"},
    {160, "DeEsserPlugin", "DeEsser", "DeEsser", 10, 0x20, 0, 0, "Dynamic"},
    {161, "EnsemblePlugin", "Ensemble", "Ensemble", 10, 0x20020, 2016, 116, "Modulation"},
    {162, "AutoFilterPlugin", "AutoFilter", "AutoFilter", 10, 0xA0, 2017, 117, "Filter"},
    {163, "BitcrusherPlugin", "Bitcrusher", "Bitcrusher", 10, 0x20, 2009, 109, "Distortion"},
    {164, "DistortionPlugin", "Distortion", "Dist", 10, 0x20, 2007, 107, "Distortion"},
    {165, "OverdrivePlugin", "Overdrive", "Overdrive", 10, 0x20, 2008, 108, "Distortion"},
    {166, "EnvelopeReverbPlugin", "ViRezu", "ViRezu", 10, 0x20, 2023, 123, "Reverb"},
    {167, "DjEqPlugin", "DJ EQ", "DJ EQ", 10, 0x0, 0, 0, "EQ"},
    {168, "SpectralGatePlugin", "Spectral Gate", "SpecGate", 10, 0x20020, 2018, 118, "Special"},
    {171, "HighCutPlugin", "High Cut", "HighCut", 1, 0x3, 0, 0, "EQ"},
    {172, "LowCutPlugin", "Low Cut", "LowCut", 1, 0x3, 0, 0, "EQ"},
    {173, "FatEqPlugin", "Fat EQ", "Fat EQ", 10, 0x20, 2002, 102, "EQ"},
    {174, "CompactEqPlugin", "Garnet EQ", "GarnetEQ", 10, 0x0, 0, 0, "EQ"},
    {176, "CompactCompressorPlugin", "Garnet Compressor", "Garnet Compressor", 10, 0x80, 2004, 104, "Dynamic"},
    {178, "LargeReverbPlugin", "OpalVerb", "OpalVerb", 10, 0x20, 2021, 121, "Reverb"},
    {179, "NoiseGatePlugin", "Noise Gate", "Gate", 10, 0xA0, 2003, 103, "Dynamic"},
    {180, "CompactGatePlugin", "Garnet Gate", "Garnet Gate", 10, 0x80, 0, 0, "Dynamic"},
    {181, "ModulationDelayPlugin", "Modulation Delay", "ModDel", 10, 0x20, 2013, 113, "Modulation"},
    {182, "DirectionMixerPlugin", "DirMixer", "DirMixer", 10, 0x0, 2026, 126, "Helper"},
    {183, "VolumePlugin", "Volume", "Volume", 10, 0x0, 2025, 125, "Helper"},
    {185, "TremoloPlugin", "Tremolo", "Tremolo", 10, 0x20, 0, 0, "Modulation"},
    {187, "SubBassPlugin", "subBASS", "subBASS", 10, 0x20, 0, 0, "Special"},
    {188, "VocoderTrackOscillatorPlugin", "ZORV 14 TrackOscillator", "ZORV TO", 10, 0x200A0, 0, 0, "Filter"},
    {189, "MonoSynthPlugin", "VJ1", "VJ1", 11, 0x1A0, 0, 0, nullptr},
    {191, "ClipDistortionPlugin", "ClipDistortion", "ClipDist", 10, 0x20020, 0, 0, "Distortion"},
    {192, "SmallReverbPlugin", "DOrad", "DOrad", 10, 0x0, 0, 0, "Reverb"},
    {193, "AdaptiveLimiterPlugin", "Ad-Limiter", "Ad-Limiter", 10, 0x20, 0, 0, "Dynamic"},
    {194, "MultibandCompressorPlugin", "Rozevarudure", "Multipress", 10, 0x20020, 0, 0, "Dynamic"},
    {195, "DenoiserPlugin", "Denoiser", "Denoiser", 10, 0x20020, 0, 0, "Special"},
    {196, "PhaseDistortionPlugin", "PhaseDistortion", "P-Dist", 10, 0x20, 0, 0, "Distortion"},
    {197, "ExciterPlugin", "Exciter", "Exciter", 10, 0x20020, 0, 0, "Special"},
    {198, "StereoSpreadPlugin", "StereoSpread", "Stereo", 10, 0x20, 0, 0, "Special"},
    {199, "LimiterPlugin", "Limiter", "Limit", 10, 0x20, 0, 0, "Dynamic"},
    {201, "SmallSynthMonoPlugin", "VJ M", "VJ M", 11, 0x120, 0, 0, nullptr},
    {202, "SmallSynthPercPlugin", "VJ P", "VJ P", 11, 0x120, 0, 0, nullptr},
    {203, "SmallSynthPadPlugin", "VJ E", "VJ E", 11, 0x120, 0, 0, nullptr},
    {213, "ElectricPianoPlugin", "MUR61", "MUR61", 10, 0x120, 0, 0, nullptr},
    {214, "PolySynthPlugin", "VJ2", "VJ2", 10, 0x20120, 0, 0, nullptr},
    {216, "TonewheelOrganPlugin", "TOK9", "TOK9", 10, 0x20120, 0, 0, nullptr},
    {220, "VocoderSynthPlugin", "ZORV 14 PolySynth", "ZORV PS", 10, 0x201A0, 0, 0, nullptr},
    {221, "VocoderFilterbankPlugin", "ZORV 14 Filterbank", "ZORV FB", 10, 0x20020, 0, 0, "Filter"},
    {223, "PluckedKeyboardPlugin", "RAK5", "RAK5", 10, 0x120, 0, 0, nullptr},
    {228, "DistortionTwoPlugin", "Zira RA", "Zira RA", 10, 0x20, 0, 0, "Distortion"},
    {229, "ScannerVibratoPlugin", "ScannerVibrato", "ScVib", 10, 0x20, 0, 0, "Modulation"},
    {230, "RotorCabinetPlugin", "Rotor Cabinet", "Rotor", 10, 0x20, 0, 0, "Modulation"},
    {234, "SamplerModulePlugin", "KVQ36 2", "KVQ36 2", 10, 0x120, 0, 0, nullptr},
};
// clang-format on

// Process-wide state of the library: options, graphics readiness, the installed constructors.
struct LibraryState {
    // Options and readiness are atomic, so they can be read and changed from several threads. The
    // hooks and constructors below are plain data and need to be in place before other threads use
    // the library.
    std::atomic<uint32_t> options{0};
    std::atomic<int32_t> graphics_ready{0};
    PluginGraphicsHooks graphics;
    // Indexed by id - kFirstBuiltinId, with a slot for each id in the range, including those no
    // plugin uses. Null means no constructor is installed.
    BuiltinPluginConstructor constructors[kLastBuiltinId - kFirstBuiltinId + 1] = {};
};

// Built on first use, so a constructor registered during static initialisation in another source
// file finds the state ready whatever the initialisation order.
LibraryState& library_state() {
    static LibraryState s;
    return s;
}

bool Listed(int32_t id) {
    for (int i = 0; i < kPluginLibraryCount; ++i) {
        if (PluginIdTable[i] == id) return true;
    }
    return false;
}

} // namespace

// Returns a pointer into the constant table, valid for the whole run and not to be freed, or null
// for an unknown id.
const BuiltinPluginClass* BuiltinPluginClassOf(int32_t id) {
    for (const BuiltinPluginClass& c : kClasses) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

bool PluginSetIdentityFromClass(BuiltinPlugin& p, int32_t id) {
    const BuiltinPluginClass* c = BuiltinPluginClassOf(id);
    // An unknown id leaves p as it was.
    if (!c) return false;
    PluginSetIdentity(p, c->long_name, c->short_name, c->id, c->version, c->flags, c->spare1, c->spare2,
                      c->category);
    return true;
}

bool RegisterBuiltinPluginConstructor(int32_t id, BuiltinPluginConstructor construct) {
    // The range test protects the array index below; Listed then refuses ids that are in no
    // catalogue position. Id 234 has a row in kClasses but is not listed, so it is turned down.
    // Registering an id again replaces its constructor, and passing null removes it.
    if (id < kFirstBuiltinId || id > kLastBuiltinId || !Listed(id)) return false;
    library_state().constructors[id - kFirstBuiltinId] = construct;
    return true;
}

PluginLibrary::PluginLibrary() {
    // The panels' graphics engine: started here unless start-up already runs it; stopped with the
    // library only when the library started it.
    const PluginGraphicsHooks& g = library_state().graphics;
    // Each hook is tested before its call because any of them may be unset.
    if (g.running && g.running()) {
        library_state().graphics_ready = 1;
        return;
    }
    const std::string folder = platform::JoinPath(platform::ProgramDirectory(), "Graphic/");
    // folder is destroyed when this constructor ends, so a start hook that needs the path later
    // must copy it.
    const bool ok = g.start && g.start(folder.c_str());
    started_graphics_ = ok;
    // A failed or missing start is not an error for the caller: the library still lists and
    // creates plugins, and the tick functions do nothing while the flag is 0.
    library_state().graphics_ready = ok ? 1 : 0;
}

PluginLibrary::~PluginLibrary() {
    if (started_graphics_ && library_state().graphics.stop) library_state().graphics.stop();
    // The flag belongs to the process, so clearing it stops ticks through every remaining library
    // object too.
    library_state().graphics_ready = 0;
}

int32_t PluginLibrary::GraphicsReady() const {
    return PluginLibraryGraphicsReady();
}
int32_t PluginLibrary::Count() const {
    return PluginLibraryCount();
}
int32_t PluginLibrary::IdAt(int32_t index) const {
    return PluginLibraryIdAt(index);
}
BuiltinPlugin* PluginLibrary::Create(int32_t id) {
    return CreateBuiltinPlugin(id);
}
void PluginLibrary::OptionSet(int n) {
    PluginOptionSet(n);
}
void PluginLibrary::OptionClear(int n) {
    PluginOptionClear(n);
}

// Returns null when memory for the object runs out; nothrow covers only that allocation, so an
// exception from the constructor itself would still reach the caller. The result belongs to the
// caller, who releases it with DestroyPluginObject.
PluginLibrary* CreatePluginLibrary() {
    return new (std::nothrow) PluginLibrary();
}

int32_t PluginLibraryCount() {
    return kPluginLibraryCount;
}

int32_t PluginLibraryIdAt(int32_t index) {
    // An index outside the catalogue gives 0, an id that has no row in kClasses.
    return index >= 0 && index < kPluginLibraryCount ? PluginIdTable[index] : 0;
}

// Returns a new plugin owned by the caller, or null when the id is out of range, has no
// constructor or memory runs out.
BuiltinPlugin* CreateBuiltinPlugin(int32_t id) {
    if (id < kFirstBuiltinId || id > kLastBuiltinId) return nullptr;
    BuiltinPluginConstructor construct = library_state().constructors[id - kFirstBuiltinId];
    if (!construct) return nullptr;
    try {
        return construct();
    } catch (const std::bad_alloc&) {
        // Only memory exhaustion becomes null; other exceptions from the constructor pass through.
        return nullptr;
    }
}

// Takes a catalogue index, not an id: index 0 creates plugin 173. The host is attached after
// construction, so a plugin's constructor cannot rely on it.
BuiltinPlugin* PluginLibraryCreateBound(PluginLibrary* library, int32_t index, PluginHostCallback* host) {
    if (!library || index < 0 || index >= library->Count()) return nullptr;
    BuiltinPlugin* plugin = library->Create(library->IdAt(index));
    if (plugin) PluginSetHost(*plugin, host);
    return plugin;
}

int32_t PluginLibraryGraphicsReady() {
    return library_state().graphics_ready.load();
}
int32_t PluginLibraryVersion() {
    return kPluginLibraryVersion;
}

void PluginLibraryTickGraphics(PluginLibrary* library) {
    const PluginGraphicsHooks& g = library_state().graphics;
    // library serves only as a gate here; the hook and the readiness flag come from the shared
    // state. PluginLibraryTick does the same with a non-zero flag instead of an object.
    if (library && PluginLibraryGraphicsReady() && g.tick) g.tick();
}

void PluginLibraryTick(uint32_t flag) {
    const PluginGraphicsHooks& g = library_state().graphics;
    if (flag != 0 && PluginLibraryGraphicsReady() && g.tick) g.tick();
}

// Replaces the whole set of hooks and starts nothing. If graphics are already running, the new
// stop hook is the one the library's destructor will call.
void PluginLibrarySetGraphicsHooks(const PluginGraphicsHooks& hooks) {
    library_state().graphics = hooks;
}

// Deleting here keeps release in the same module as the allocation in CreatePluginLibrary. Null is
// accepted, as delete ignores it.
void DestroyPluginObject(PluginLibrary* library) {
    delete library;
}
void DestroyPluginObject(BuiltinPlugin* plugin) {
    delete plugin;
}

// Options are numbered from 1 and stored from bit 0, so option 3 is mask 4. Other numbers are
// ignored. The atomic update keeps simultaneous changes to different options from losing one
// another.
void PluginOptionSet(int n) {
    if (n >= 1 && n <= 3) library_state().options.fetch_or(1u << (n - 1));
}

void PluginOptionClear(int n) {
    if (n >= 1 && n <= 3) library_state().options.fetch_and(~(1u << (n - 1)));
}

int PluginOptionTest(int n) {
    if (n < 1 || n > 3) return 0;
    // Shifts the wanted bit down to give exactly 0 or 1: with options 1 and 3 set the word is 5,
    // and testing 3 gives (5 >> 2) & 1 = 1.
    return int((library_state().options.load() >> (n - 1)) & 1u);
}

} // namespace mizar::plugins
