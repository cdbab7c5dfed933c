// DLS and Giga files come from anywhere: the parse bounds every chunk by its list and the file,
// the Giga tables by their slots, and the extraction writes only inside its own folders. The
// same bytes also go through the Giga decompression as a compressed wave's data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root =
        std::filesystem::temp_directory_path().string() + "/mizar-fuzz-dls-" + std::to_string(getpid()) + "/";
    static bool quiet = [] {
        mizar::app::AlertTestAnswers({});
        std::filesystem::create_directories(root + "bank");
        std::filesystem::create_directories(root + "program");
        Sampler().program_folder = [] { return root + "program/"; };
        return true;
    }();
    (void)quiet;
    std::vector<uint8_t> decoded;
    GigaDecompress(data, int64_t(size), decoded);

    const mizar::app::FileSpec file{0, root + "bank/", "Fuzz.gig"};
    if (FILE* f = std::fopen(file.path().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    DlsGigaConvert(in.get(), file);
    in.reset();
    std::filesystem::remove_all(root + "bank/Fuzz.bk");
    std::filesystem::remove_all(root + "program");
    std::filesystem::create_directories(root + "program");
    return 0;
}
