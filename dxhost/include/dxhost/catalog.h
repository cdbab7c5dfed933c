#pragma once
// The object behind the factory, and the test of one plug-in in the test graph.
#include "dxhost/discovery.h"
#include "dxhost/graph.h"

namespace mizar::dxhost {

class DxPluginCatalog {
public:
    DxPluginCatalog();
    ~DxPluginCatalog();
    DxPluginCatalog(const DxPluginCatalog&) = delete;
    DxPluginCatalog& operator=(const DxPluginCatalog&) = delete;

private:
    bool com_ = false;
};

// The process-wide current catalog, set while a factory exists.
DxPluginCatalog* CurrentDxCatalog();
void SetCurrentDxCatalog(DxPluginCatalog* catalog);

// A graph with the host source at 0 and the host sink at 1, stopped; null when either is missing.
DxFilterGraph* BuildDxTestGraph(DxSourceStage** source, DxSinkStage** sink);
bool TestDxPlugin(DxFilterGraph* graph, DxSourceStage* source, DxSinkStage* sink, const CLSID& clsid,
                  uint32_t* modes, uint8_t* is_float);

} // namespace mizar::dxhost
