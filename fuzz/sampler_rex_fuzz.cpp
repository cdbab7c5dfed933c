// Loop files come from anywhere: the import reads them whole, hands them to the loop library and
// then relies on the counts, lengths and positions the library reports. Every slice record is
// checked before its audio is rendered, placed end to end and at tempo, and measured.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "sampler/convert/rex_import.h"

using namespace mizar::sampler;
namespace rex = mizar::rex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = std::filesystem::temp_directory_path().string() + "/";
    static const std::string name = "mizar-fuzz-rex-" + std::to_string(getpid()) + ".rx2";
    static const bool once = [] {
        mizar::app::AlertTestAnswers({});
        RexHooksOf().sample_rate = [] { return 44100; };
        RexHooksOf().tempo = [] { return 1200000; };
        g_rex_quiet = true;
        return true;
    }();
    (void)once;
    if (FILE* f = std::fopen((folder + name).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    mizar::app::FileSpec spec{0, folder, name};
    std::string text;
    RexFileDescription(spec, &text);
    rex::Handle h = 0;
    rex::Info info;
    if (RexImportLoop(&h, spec, false, &info, false, false) != rex::kOk) return 0;
    std::vector<rex::SliceInfo> slices;
    // Loops far beyond what a fixture needs are left out: rendering them only costs time.
    if (info.slice_count <= 512 && RexReadSlices(h, info, slices) == rex::kOk &&
        RexLoopFrames(slices, 0, 1200000, 44100) < (1 << 18) &&
        RexLoopFrames(slices, 1, 1200000, 44100) < (1 << 18)) {
        RexSliceAudio audio;
        if (RexRenderAllSlices(h, info, slices, audio) == rex::kOk) {
            std::vector<float> b[2] = {std::vector<float>(4096), std::vector<float>(4096)};
            float* out[2] = {b[0].data(), b[1].data()};
            RexPlaceSequential(audio, slices, info.channels, 0, 4096, out);
            const float gain = RexLoopGain(audio, slices, info.channels, 1200000, 44100);
            RexPlaceAtTempo(audio, slices, info.channels, 1000, 4096, gain, 1200000, 44100, out);
        }
        std::vector<float> v[2];
        RexSliceVelocities(h, info, slices, v);
        std::vector<int32_t> keys;
        RexAssignKeys(int32_t(slices.size()), nullptr, keys);
    }
    RexDeleteObject(&h);
    return 0;
}
