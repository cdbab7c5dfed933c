// Instrument files come from anywhere: the reader must keep what it can, never read or write
// outside its buffers, and rewrite a file only when it read all of it. Whatever it rewrote must
// read back to the same objects.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;

namespace {

const std::string& scratch_path() {
    static const std::string path = std::filesystem::temp_directory_path().string() + "/mizar-fuzz-kvq-" +
                                    std::to_string(getpid()) + ".kvq";
    return path;
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int32_t> counts(SamplerInstrument* in) {
    std::vector<int32_t> n;
    for (int k = kKindZone; k <= kKindParams; ++k)
        n.push_back(SamplerInstrumentCountFlagged(in, k, 0, true));
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        mizar::app::AlertTestAnswers({});
        return true;
    }();
    (void)quiet;
    Sampler().newer_version_silenced = true;
    if (FILE* f = std::fopen(scratch_path().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    mizar::app::FileSpec spec;
    mizar::app::PathToFileSpec(scratch_path(), spec);
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
    SamplerInstrumentLoad(in.get(), &spec);
    std::vector<uint8_t> after = read_all(scratch_path());
    if (after.size() != size || !std::equal(after.begin(), after.end(), data)) {
        std::unique_ptr<SamplerInstrument> again(SamplerInstrumentConstruct(false));
        if (SamplerInstrumentLoad(again.get(), &spec) != 0 || counts(again.get()) != counts(in.get()))
            std::abort();
    }
    std::remove(scratch_path().c_str());
    return 0;
}
