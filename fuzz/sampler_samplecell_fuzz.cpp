// SampleCell instruments and banks come from anywhere, in either byte order or the old bank
// layout: the chunk walk, the old bank's check and every record read stay within the file, and
// the files it looks for are searched only below the roots it is given.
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
    static const std::string root = std::filesystem::temp_directory_path().string() +
                                    "/mizar-fuzz-samplecell-" + std::to_string(getpid()) + "/";
    static bool quiet = [] {
        mizar::app::AlertTestAnswers({});
        std::filesystem::create_directories(root + "bank");
        std::filesystem::create_directories(root + "program");
        Sampler().program_folder = [] { return root + "program/"; };
        Sampler().search_roots = [](int32_t) { return std::vector<std::string>{root + "bank/"}; };
        return true;
    }();
    (void)quiet;
    const mizar::app::FileSpec file{0, root + "bank/", "Fuzz.ins"};
    if (FILE* f = std::fopen(file.path().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SampleCellBankConvert(in.get(), file);
    in.reset();
    std::filesystem::remove_all(root + "bank");
    std::filesystem::create_directories(root + "bank");
    std::filesystem::remove_all(root + "program");
    std::filesystem::create_directories(root + "program");
    return 0;
}
