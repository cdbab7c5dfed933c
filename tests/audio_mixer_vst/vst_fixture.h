#pragma once
// A plug-in folder made of the project's test plug-ins in a temporary home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/mixer/vst/vst_plugins.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace mizar::audio::hosting::testing {

namespace fs = std::filesystem;

inline std::string TestPlugin(const std::string& folder, const std::string& stem) {
    return mizar::test::Cat({VST_TEST_PLUGINS, "/", folder, "/", stem, ".so"});
}

class VstFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mizar_vst_XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("MIZAR_HOME", home_.c_str(), 1);
        folder_ = home_ + "/VstPlugIns";
        fs::create_directories(folder_ + "/Sub");
        for (const char* stem : {"Plain", "WaveShell", "Never", "Broken"})
            fs::copy_file(TestPlugin("top", stem), folder_ + "/" + stem + ".so");
        fs::copy_file(TestPlugin("Sub", "Deep"), folder_ + "/Sub/Deep.so");
        // Plug-ins opened by path, outside the scanned folder; their caches stay here too.
        fs::create_directories(home_ + "/extra");
        for (const auto& [folder, stem] : {std::pair{"wide", "Wide"}, {"synth", "Synth"}, {"once", "Once"}})
            fs::copy_file(TestPlugin(folder, stem), Extra(stem));
        VstPluginsReset();
        VstPluginsSetFolder(folder_);
    }
    void TearDown() override {
        VstPluginsReset();
        VstPluginsSetFolder("");
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    std::string Extra(const std::string& stem) const { return home_ + "/extra/" + stem + ".so"; }
    // A new program start: the list and the counters are forgotten, the files stay.
    void Restart() {
        VstPluginsReset();
    }
    std::string home_, folder_;
};

} // namespace mizar::audio::hosting::testing
