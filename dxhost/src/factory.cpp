/*
 * Wraps the catalog and its plug-ins in two tables of plain functions, reached through
 * DxPluginFactory and DxPluginInstance. CreateDxFactory builds the catalog, FactoryCreate makes an
 * instance for one position in the usable list, and InstOpen builds that instance's graph of
 * source, plug-in and sink. InstSetLayout comes before InstOpen, since the source format depends
 * on the input count. InstProcess then pushes audio through in chunks, and InstClose hands the
 * graph to the release thread. The graph owns the stages; the instance keeps bare pointers that
 * are cleared when the graph is given up.
 */
#include "dxhost/factory.h"

#include "dxhost/catalog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace mizar::dxhost {

using namespace mizar::ds;

namespace {

// face must stay the first member: F casts the pointer the caller holds straight back to the whole
// object.
struct Factory {
    DxPluginFactory face;
    DxPluginCatalog* catalog;
    int32_t count;
};

// face must stay first here too, for I. Between calls the graph and its three stage pointers are
// either all set or all null, so testing one of them is enough.
struct Instance {
    DxPluginInstance face;
    CLSID clsid;
    int32_t gain = 100;
    int32_t inputs = 0;
    int32_t outputs = 0;
    DxFilterGraph* graph = nullptr;
    DxSourceStage* source = nullptr;
    DxSinkStage* sink = nullptr;
    DxPluginStage* plugin = nullptr;
    uint8_t* work = nullptr;
    bool flush_by_stop = true;
};

Instance* I(DxPluginInstance* p) {
    return reinterpret_cast<Instance*>(p);
}
Factory* F(DxPluginFactory* p) {
    return reinterpret_cast<Factory*>(p);
}
uint16_t Low(int32_t v) {
    return static_cast<uint16_t>(v);
}

// length counts the terminator: 5 takes at most 4 characters, and 0 writes nothing.
void CopyText(const char* text, int32_t length, char* buffer) {
    if (!buffer || length <= 0) return;
    size_t n = std::min(std::strlen(text), static_cast<size_t>(length - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

// Bit 0 of flags frees the object itself; without it only the work buffer goes. The graph is not
// released here, so InstClose comes first.
void* InstDestroy(DxPluginInstance* self, int32_t flags) {
    Instance* in = I(self);
    delete[] in->work;
    in->work = nullptr;
    if (flags & 1) {
        delete in;
        return nullptr;
    }
    return self;
}

// A 20-character name asked for with length 10 is replaced by its short form of at most 9
// characters instead of being cut off.
int32_t InstName(DxPluginInstance* self, int32_t length, char* buffer) {
    if (!CurrentDxCatalog()) return -1;
    uint16_t len = Low(length);
    char name[64];
    GetDxFriendlyName(I(self)->clsid, name, sizeof name);
    if (len < std::strlen(name)) {
        char short_name[16];
        GetDxShortName(I(self)->clsid, short_name, sizeof short_name);
        CopyText(short_name, len, buffer);
    } else {
        CopyText(name, len, buffer);
    }
    return 0;
}

// Only the low 16 bits pick the case, so 66056 (65536 + 520) answers like 520: the page count, or
// 0 while no graph is open.
int32_t InstProperty(DxPluginInstance* self, int32_t selector) {
    switch (Low(selector)) {
    case 518:
        return 1;
    case 520:
        return I(self)->plugin ? static_cast<int32_t>(I(self)->plugin->page_count()) : 0;
    case 515:
    case 517:
        return 0;
    default:
        return -1;
    }
}

// Says yes only for plug-ins that tested as float, because InstOpen offers float formats alone.
// Two inputs with one output match no bit here, so the answer is 0 even where the test recorded
// kModeStereoMono.
int32_t InstSupports(DxPluginInstance* self, int32_t inputs, int32_t outputs) {
    if (!CurrentDxCatalog()) return 0;
    uint32_t modes = 0;
    uint8_t is_float = 0;
    if (!GetDxEntryData(I(self)->clsid, &modes, &is_float) || !is_float) return 0;
    uint32_t bit = 0;
    if (inputs == 1 && outputs == 1)
        bit = kModeMonoMono;
    else if (inputs == 1 && outputs == 2)
        bit = kModeMonoStereo;
    else if (inputs == 2 && outputs == 2)
        bit = kModeStereoStereo;
    return (modes & bit) ? 1 : 0;
}

int32_t InstIdentity(DxPluginInstance* self, void* buffer, int32_t size) {
    if (size < 16 || !buffer) return 0;
    std::memcpy(buffer, &I(self)->clsid, 16);
    return 16;
}

int32_t InstParamName(DxPluginInstance*, int32_t index, int32_t length, char* buffer) {
    CopyText(Low(index) == 1 ? "Gain" : "", Low(length), buffer);
    return 0;
}

// Shows the distance from 100: 150 gives "+50" and 40 gives "-60". The 64-bit subtraction cannot
// overflow, and the longest text, "-2147483748", fills exactly the 12 bytes the buffer must offer.
int32_t InstParamText(DxPluginInstance*, int32_t, int32_t value, int32_t, char* buffer) {
    if (!buffer) return 0;
    int64_t v = int64_t(value) - 100;
    if (v == 0)
        std::snprintf(buffer, 12, "0");
    else
        std::snprintf(buffer, 12, "%+lld", static_cast<long long>(v));
    return 0;
}

int32_t InstParamUnit(DxPluginInstance*, int32_t index, int32_t length, char* buffer) {
    CopyText(Low(index) == 1 ? "%" : "", Low(length), buffer);
    return 0;
}

int32_t InstParamMax(DxPluginInstance*, int32_t index) {
    return Low(index) == 1 ? 200 : 0;
}
int32_t InstGetParam(DxPluginInstance* self, int32_t index) {
    return Low(index) == 1 ? I(self)->gain : 0;
}
int32_t InstSetParam(DxPluginInstance* self, int32_t index, int32_t value) {
    if (Low(index) != 1) return -1;
    I(self)->gain = value;
    return 0;
}
int32_t InstNone0(DxPluginInstance*) {
    return 0;
}
int32_t InstNone1(DxPluginInstance*, int32_t) {
    return 0;
}

int32_t InstGetState(DxPluginInstance* self, void* buffer) {
    if (!I(self)->plugin) return 0;
    return static_cast<int32_t>(I(self)->plugin->get_state(static_cast<uint8_t*>(buffer)));
}

int32_t InstSetState(DxPluginInstance* self, const void* buffer, int32_t size) {
    if (!I(self)->plugin) return -1;
    return I(self)->plugin->set_state(static_cast<const uint8_t*>(buffer), size) ? 0 : -1;
}

int32_t InstOpenEditor(DxPluginInstance* self, void* parent, int32_t page) {
    if (!I(self)->plugin) return -1;
    I(self)->plugin->open_page(parent, static_cast<uint32_t>(page));
    return 0;
}

int32_t InstCloseEditor(DxPluginInstance* self) {
    if (!I(self)->plugin) return -1;
    I(self)->plugin->close_page();
    return 0;
}

int32_t InstEditorRect(DxPluginInstance* self, int32_t* rect) {
    return I(self)->plugin && I(self)->plugin->editor_rect(rect) ? 1 : 0;
}

int32_t InstEditorOrigin(DxPluginInstance* self, int32_t* xy) {
    return I(self)->plugin && I(self)->plugin->set_editor_origin(xy) ? 1 : 0;
}

// Follows each hand-over of the graph, since the release thread may destroy the stages at any
// moment after it.
void Forget(Instance* in) {
    in->graph = nullptr;
    in->source = nullptr;
    in->sink = nullptr;
    in->plugin = nullptr;
}

// Stages already inserted go with the graph; one not yet inserted has to be deleted by the caller
// first.
int32_t FailOpen(Instance* in) {
    ReleaseDxGraph(in->graph);
    Forget(in);
    return -1;
}

int32_t InstClose(DxPluginInstance* self);

// The source's format record: 32-bit float, one channel for a mono input, else two.
DsVelmorFormat FloatFormat(bool mono, int32_t rate) {
    DsVelmorFormat f;
    f.format_tag = WAVE_FORMAT_IEEE_FLOAT;
    f.channels = mono ? 1 : 2;
    f.samples_per_sec = static_cast<uint32_t>(rate);
    f.block_align = mono ? 4 : 8;
    // Stereo at 48000 Hz gives 48000 * 8 = 384000 bytes per second.
    f.bytes_per_sec = f.samples_per_sec * f.block_align;
    f.bits_per_sample = 32;
    f.extra = 18;
    return f;
}

bool SetSourceFormat(DxSourceStage* source, bool mono, int32_t rate) {
    return source->set_format(FloatFormat(mono, rate)) ||
           source->set_format_code(mono ? kDsFloatMono : kDsFloatStereo);
}

// The plug-in's settings as its persistent stream holds them; empty when it keeps none.
std::vector<uint8_t> TakeState(DxPluginStage* plugin) {
    std::vector<uint8_t> state;
    try {
        // The null call asks for the size and the second call fills the buffer. If the two sizes
        // differ the state is dropped, so a partly filled one is not passed on.
        state.resize(plugin->get_state(nullptr));
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!state.empty() && plugin->get_state(state.data()) != state.size()) state.clear();
    return state;
}

void GiveState(DxPluginStage* plugin, const std::vector<uint8_t>& state) {
    if (!state.empty()) plugin->set_state(state.data(), static_cast<int32_t>(state.size()));
}

// An open instance takes a new rate as a new connection format: the graph stops (its pins let
// go), the source offers the format at the new rate and the pins connect again on the run, so
// the plug-in filter itself, its settings and its open page stay.
bool Reformat(Instance* in, int32_t rate, const std::vector<uint8_t>& state) {
    // A false return can leave the graph stopped or the source on the new format; InstOpen then
    // closes this graph and builds another.
    if (!in->graph->SwitchDxGraphState(DxFilterGraph::kStopped)) return false;
    if (!SetSourceFormat(in->source, in->inputs == 1, rate)) return false;
    if (!in->graph->SwitchDxGraphState(DxFilterGraph::kRunning)) return false;
    DsVelmorFormat got;
    in->sink->get_format(&got);
    GiveState(in->plugin, state);
    return true;
}

int32_t InstOpen(DxPluginInstance* self, int32_t, int32_t rate, int32_t) {
    Instance* in = I(self);
    // Opened again (a new engine rate): the same graph at the new format; only when the plug-in
    // refuses it is the graph built anew, its settings carried over.
    std::vector<uint8_t> kept;
    if (in->graph && in->plugin) {
        kept = TakeState(in->plugin);
        if (Reformat(in, rate, kept)) return 0;
    }
    if (in->graph) InstClose(self);
    in->graph = DxFilterGraph::Create();
    if (!in->graph) return -1;
    auto* source = new DxSourceStage;
    if (!source->filter()) {
        delete source;
        return FailOpen(in);
    }
    in->graph->insert(0, source);
    auto* sink = new DxSinkStage;
    if (!sink->filter()) {
        delete sink;
        return FailOpen(in);
    }
    in->graph->insert(1, sink);
    auto* plugin = new DxPluginStage(in->clsid);
    if (!plugin->filter()) {
        delete plugin;
        return FailOpen(in);
    }
    if (!SetSourceFormat(source, in->inputs == 1, rate)) {
        delete plugin;
        return FailOpen(in);
    }
    // Position 1 was the sink's, so the order becomes source, plug-in, sink. From here the graph
    // owns the plug-in, and FailOpen needs no separate delete.
    in->graph->insert(1, plugin);
    in->source = source;
    in->sink = sink;
    in->plugin = plugin;
    if (!in->graph->SwitchDxGraphState(DxFilterGraph::kRunning)) return FailOpen(in);
    DsVelmorFormat got;
    sink->get_format(&got);
    // With nothing carried over, the plug-in's own current settings are read and then written
    // back.
    if (kept.empty()) kept = TakeState(plugin);
    GiveState(plugin, kept);
    return 0;
}

int32_t InstClose(DxPluginInstance* self) {
    Instance* in = I(self);
    if (in->graph) ReleaseDxGraph(in->graph);
    Forget(in);
    return 0;
}

void InstProcess(DxPluginInstance* self, float* in0, float* in1, float* out0, float* out1, int32_t,
                 int32_t frames_arg, int32_t) {
    Instance* in = I(self);
    if (!in->plugin || (in->inputs != 1 && in->inputs != 2) || frames_arg <= 0) return;
    if (!in0 || !out0 || (in->inputs == 2 && !in1)) return; // a channel the layout needs is missing
    // Keeps a chunk within work: 4096 frames of two floats and 8192 frames of one both take 32768
    // bytes, which is kCaptureCapacity. 10000 stereo frames go as 4096, 4096 and 1808.
    const uint32_t chunk_max = (in->inputs > 1 || in->outputs > 1) ? 4096 : 8192;
    uint32_t frames = static_cast<uint32_t>(frames_arg);
    auto* work = reinterpret_cast<float*>(in->work);
    while (frames > 0) {
        uint32_t chunk = std::min(frames, chunk_max);
        uint8_t* buffer = nullptr;
        uint32_t bytes = 0;
        // Converts the source buffer's bytes to frames. If the chunk does not fit, the loop ends
        // and the remaining output is left as the caller passed it.
        if (!in->source->get_buffer(&buffer, &bytes) || bytes / uint32_t(in->inputs) / 4 < chunk) break;
        auto* src = reinterpret_cast<float*>(buffer);
        if (in->inputs == 1) {
            std::memcpy(src, in0, chunk * sizeof(float));
        } else {
            for (uint32_t i = 0; i < chunk; ++i) {
                src[2 * i] = in0[i];
                src[2 * i + 1] = in1[i];
            }
        }
        in->sink->set_capture(in->work, chunk);
        in->source->deliver(chunk);
        // Read before clear_capture. The min keeps the copies inside the chunk: 4000 frames back
        // from 4096 leave a gap of 96 zeros ahead of them.
        uint32_t n = std::min(in->sink->captured_frames(), chunk);
        uint32_t gap = chunk - n;
        // A plug-in that gives back fewer frames leaves its delay as silence at the front.
        if (in->outputs == 2) {
            std::fill(out0, out0 + gap, 0.0f);
            if (out1) std::fill(out1, out1 + gap, 0.0f);
            for (uint32_t i = 0; i < n; ++i) {
                out0[gap + i] = work[2 * i];
                if (out1) out1[gap + i] = work[2 * i + 1];
            }
        } else {
            std::fill(out0, out0 + gap, 0.0f);
            std::memcpy(out0 + gap, work, n * sizeof(float));
        }
        in->sink->clear_capture();
        in0 += chunk;
        if (in1) in1 += chunk;
        out0 += chunk;
        if (out1) out1 += chunk;
        frames -= chunk;
    }
}

int32_t InstRun(DxPluginInstance* self) {
    Instance* in = I(self);
    if (!in->graph) return -1;
    return in->graph->SwitchDxGraphState(DxFilterGraph::kRunning) ? 0 : -1;
}

// Stopping is the usual way, and the graph then stays stopped until InstRun or InstOpen. For the
// CLSID in kStopFlushExempt the graph keeps its state and 4 * 2048 = 8192 frames of silence are
// pushed through, their output dropped.
int32_t InstFlush(DxPluginInstance* self) {
    Instance* in = I(self);
    if (!in->graph || !in->plugin) return -1;
    if (in->flush_by_stop) return in->graph->SwitchDxGraphState(DxFilterGraph::kStopped) ? 0 : -1;
    for (int pass = 0; pass < 4; ++pass) {
        uint8_t* buffer = nullptr;
        uint32_t bytes = 0;
        uint32_t channels = in->inputs == 2 ? 2 : 1;
        // 2048 frames of 4-byte floats take 8192 bytes per channel.
        if (!in->source->get_buffer(&buffer, &bytes) || bytes < channels * 8192) return -1;
        std::memset(buffer, 0, 2048 * channels * sizeof(float));
        in->sink->set_capture(in->work, 2048);
        in->source->deliver(2048);
        in->sink->clear_capture();
    }
    return 0;
}

float InstGain(DxPluginInstance*) {
    return 1.0f;
}

// Just stores the counts. InstProcess reads them on each call, but the source format is set in
// InstOpen, so a changed input count needs another InstOpen.
int32_t InstSetLayout(DxPluginInstance* self, int32_t inputs, int32_t outputs) {
    I(self)->inputs = inputs;
    I(self)->outputs = outputs;
    return 0;
}

int32_t InstPageTitle(DxPluginInstance* self, int32_t page, char* buffer, int32_t size) {
    if (!I(self)->plugin || page < 0) return 0;
    return static_cast<int32_t>(
        I(self)->plugin->page_title(static_cast<uint32_t>(page), buffer, size > 0 ? size_t(size) : 0));
}

// Filled by position, so the order must follow the members of DxPluginInstanceOps. InstClose and
// InstRun, for one, share a signature: swapping them would compile and call the wrong function.
const DxPluginInstanceOps kInstanceOps = {
    InstDestroy,    InstName,         InstProperty,  InstSupports,   InstIdentity,    InstParamName,
    InstParamText,  InstParamUnit,    InstParamMax,  InstGetParam,   InstSetParam,    InstNone0,
    InstNone1,      InstGetState,     InstSetState,  InstOpenEditor, InstCloseEditor, InstNone1,
    InstEditorRect, InstEditorOrigin, InstOpen,      InstClose,      InstProcess,     InstRun,
    InstFlush,      InstGain,         InstSetLayout, InstPageTitle,
};

const CLSID kStopFlushExempt = Guid("{92B13AA1-A5E6-11D0-99DC-00A0246A3581}");

// The current catalog is cleared before it is deleted, so InstName and InstSupports on an instance
// that is still around return early instead of searching freed lists.
void* FactoryDestroy(DxPluginFactory* self, int32_t flags) {
    Factory* f = F(self);
    SetCurrentDxCatalog(nullptr);
    delete f->catalog;
    f->catalog = nullptr;
    if (flags & 1) {
        delete f;
        return nullptr;
    }
    return self;
}

int32_t FactoryCount(DxPluginFactory* self) {
    return F(self)->count;
}

// index is a position in the name-sorted usable list. No graph is built yet; null means a bad
// index or no memory.
DxPluginInstance* FactoryCreate(DxPluginFactory*, int32_t index) {
    CLSID clsid;
    if (index < 0 || GetDxPluginClsid(static_cast<size_t>(index), &clsid) != 0) return nullptr;
    auto* in = new (std::nothrow) Instance;
    if (!in) return nullptr;
    in->work = new (std::nothrow) uint8_t[kCaptureCapacity];
    if (!in->work) {
        delete in;
        return nullptr;
    }
    in->face.ops = &kInstanceOps;
    in->clsid = clsid;
    in->flush_by_stop = !(clsid == kStopFlushExempt);
    return &in->face;
}

int32_t FactoryVersion(DxPluginFactory*) {
    return 2;
}

const DxPluginFactoryOps kFactoryOps = {FactoryDestroy, FactoryCount, FactoryCreate, FactoryVersion};

} // namespace

// Building the catalog runs any pending plug-in tests, so progress hears nothing until they are
// done. It then gets each name, cut to 63 characters, and finally null as the end mark.
DxPluginFactory* CreateDxFactory(DxProgressFn progress) {
    auto* f = new (std::nothrow) Factory;
    if (!f) return nullptr;
    f->face.ops = &kFactoryOps;
    f->catalog = new DxPluginCatalog;
    SetCurrentDxCatalog(f->catalog);
    f->count = static_cast<int32_t>(UsablePlugins().size());
    for (int32_t i = 0; i < f->count; ++i) {
        char name[64];
        GetDxFriendlyName(UsablePlugins()[size_t(i)]->filter->clsid, name, sizeof name);
        if (progress) progress(name);
    }
    if (progress) progress(nullptr);
    return &f->face;
}

} // namespace mizar::dxhost
