/*
 * Builds the plug-in list at start-up and tests filters by running them between a host source and
 * a host sink. The catalog's constructor starts COM and the release thread, builds one test graph
 * if there is anything to test, and passes TestDxPlugin to the record refresh, which calls it only
 * for filters whose stored result does not apply. The destructor frees the lists, stops the
 * release thread and gives up COM last.
 */
#include "dxhost/catalog.h"

namespace mizar::dxhost {

using namespace mizar::ds;

namespace {
DxPluginCatalog* g_current = nullptr;

bool AcceptsFloat(IPin* in, uint16_t channels) {
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    w.nChannels = channels;
    w.nSamplesPerSec = 44100;
    w.nBlockAlign = static_cast<uint16_t>(4 * channels);
    w.nAvgBytesPerSec = 44100u * w.nBlockAlign;
    w.wBitsPerSample = 32;
    AM_MEDIA_TYPE mt = AudioMediaType(w);
    return in->QueryAccept(&mt) == S_OK;
}
} // namespace

DxPluginCatalog* CurrentDxCatalog() { return g_current; }
void SetCurrentDxCatalog(DxPluginCatalog* catalog) { g_current = catalog; }

// The graph owns both stages, so the two returned pointers are borrowed and end with it. They are
// written on success only.
DxFilterGraph* BuildDxTestGraph(DxSourceStage** source, DxSinkStage** sink) {
    DxFilterGraph* graph = DxFilterGraph::Create();
    if (!graph) return nullptr;
    auto* src = new DxSourceStage;
    auto* snk = new DxSinkStage;
    graph->insert(0, src);
    graph->insert(1, snk);
    if (!src->filter() || !snk->filter()) {
        ReleaseDxGraph(graph);
        return nullptr;
    }
    *source = src;
    *sink = snk;
    return graph;
}

bool TestDxPlugin(DxFilterGraph* graph, DxSourceStage* source, DxSinkStage* sink, const CLSID& clsid,
                  uint32_t* modes_out, uint8_t* float_out) {
    *modes_out = 0;
    *float_out = 0;
    if (!graph || !source || !sink) return false;
    auto* stage = new DxPluginStage(clsid);
    if (!stage->filter()) {
        delete stage;
        return false;
    }
    IPin *in, *out;
    stage->pins(&in, &out);
    bool is_float = in && (AcceptsFloat(in, 1) || AcceptsFloat(in, 2));
    if (in) in->Release();
    if (out) out->Release();
    const uint32_t codes[2] = {is_float ? kDsFloatMono : kDsPcm16Mono, is_float ? kDsFloatStereo : kDsPcm16Stereo};
    uint32_t modes = 0;
    // Probe 0 offers mono and probe 1 stereo; the channel count the sink then reports gives the
    // output side. A plug-in that answers two channels on probe 0 gets kModeMonoStereo.
    for (int probe = 0; probe < 2; ++probe) {
        source->set_format_code(codes[probe]);
        if (!graph->insert(1, stage)) {
            if (probe == 1) break;
            continue;
        }
        DsVelmorFormat f;
        if (graph->SwitchDxGraphState(DxFilterGraph::kRunning) && sink->get_format(&f)) {
            if (f.channels == 1) modes |= probe == 0 ? kModeMonoMono : kModeStereoMono;
            if (f.channels == 2) modes |= probe == 0 ? kModeMonoStereo : kModeStereoStereo;
        }
        // The graph stops before the stage is taken out. Passing false to remove keeps the stage
        // alive for the next probe and for the delete after the loop.
        graph->SwitchDxGraphState(DxFilterGraph::kStopped);
        graph->remove(1, false);
    }
    delete stage;
    *modes_out = modes;
    *float_out = is_float ? 1 : 0;
    return modes != 0;
}

DxPluginCatalog::DxPluginCatalog() {
    com_ = Succeeded(CoInitialize());
    // Started even when COM failed, because the destructor stops it in either case.
    StartDxReleaseThread();
    if (!com_) return;
    // The test graph exists before any record is marked, so a missing host filter module
    // disables nothing.
    SeedExclusionRecords();
    DxFilterGraph* graph = nullptr;
    DxSourceStage* source = nullptr;
    DxSinkStage* sink = nullptr;
    if (BuildUsableList() && !UsablePlugins().empty()) graph = BuildDxTestGraph(&source, &sink);
    DxPluginTester tester;
    if (graph)
        tester = [&](const CLSID& clsid, uint32_t* modes, uint8_t* is_float) {
            return TestDxPlugin(graph, source, sink, clsid, modes, is_float);
        };
    RefreshDxPluginRecords(tester);
    if (graph) ReleaseDxGraph(graph);
}

DxPluginCatalog::~DxPluginCatalog() {
    FreeDxLists();
    StopDxReleaseThread();
    if (com_) CoUninitialize();
}

} // namespace mizar::dxhost
