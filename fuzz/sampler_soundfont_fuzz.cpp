// SoundFont banks come from anywhere: the converter checks every count, index, sample and loop
// point against its chunk and the file, and writes only inside the bank's own folders.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/platform/alert.h"
#include "sampler/convert/convert.h"
#include "sampler/instrument.h"
#include "sampler/sampler_state.h"

using namespace mizar::sampler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root =
        std::filesystem::temp_directory_path().string() + "/mizar-fuzz-sf2-" + std::to_string(getpid()) + "/";
    static bool quiet = [] {
        mizar::app::AlertTestAnswers({});
        std::filesystem::create_directories(root + "bank");
        std::filesystem::create_directories(root + "program");
        Sampler().program_folder = [] { return root + "program/"; };
        return true;
    }();
    (void)quiet;
    const mizar::app::FileSpec bank{0, root + "bank/", "Fuzz.sf2"};
    if (FILE* f = std::fopen(bank.path().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SampleCellBankConvert(in.get(), bank);
    in.reset();
    // Nothing may land outside the two folders; the next input starts clean.
    std::filesystem::remove_all(root + "bank/Fuzz.bk");
    std::filesystem::remove_all(root + "program");
    std::filesystem::create_directories(root + "program");
    return 0;
}
