// One 1024-frame block through a DirectX plug-in instance whose filter passes the audio through:
// the host's copy in and out of the private graph, mono and stereo.
#include <benchmark/benchmark.h>

#include <vector>

#include "dxhost/discovery.h"
#include "dxhost/factory.h"
#include "platform/store/registry.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mizar;

void ProcessBlock(benchmark::State& state) {
    const int channels = int(state.range(0));
    // Declared first, so it is in place before anything is registered and outlives everything
    // below.
    test::ScopedHome home;
    ds::RegisterInprocServer(ds::Guid("{8BC3A5A2-9340-11D1-BA10-080000090066}"), DXTEST_MIZ_DS);
    ds::RegisterInprocServer(ds::Guid("{8BC3A5A5-9340-11D1-BA10-080000090066}"), DXTEST_MIZ_DS);
    const ds::CLSID pass = ds::Guid("{D0000001-0000-4000-8000-000000000001}");
    ds::RegisterInprocServer(pass, DXTEST_FILTERS);
    // The filter needs this entry as well as its server registration, and both are written before
    // the factory is created.
    platform::Registry::SetString(platform::Hive::LocalMachine,
                                  "SOFTWARE\\Classes\\Filter\\" + ds::GuidToText(pass), "", "Pass");
    DxPluginFactory* f = dxhost::CreateDxFactory(nullptr);
    DxPluginInstance* in = f->ops->create(f, 0);
    // This early return skips the teardown at the end, so the factory is destroyed here.
    if (!in) {
        state.SkipWithError("the pass-through filter is not offered");
        f->ops->destroy(f, 1);
        return;
    }
    // The channel layout is set before the instance is opened.
    in->ops->set_layout(in, channels, channels);
    // After SkipWithError the timed loop makes no pass, so control goes straight to the teardown.
    if (in->ops->open(in, 0, 44100, 0) != 0) state.SkipWithError("the instance does not open");
    std::vector<float> l(1024, 0.25f), r(1024, -0.25f), o0(1024), o1(1024);
    for (auto _ : state) {
        // The frame count matches the vector sizes. All four buffers are passed even in the mono
        // run.
        in->ops->process(in, l.data(), r.data(), o0.data(), o1.data(), 0, 1024, 0);
        benchmark::DoNotOptimize(o0.data());
    }
    // Teardown goes in reverse: close, destroy the instance, then the factory that created it.
    in->ops->close(in);
    in->ops->destroy(in, 1);
    f->ops->destroy(f, 1);
}
BENCHMARK(ProcessBlock)->Arg(1)->Arg(2)->ArgNames({"channels"});

} // namespace
