#pragma once
// What the scanner knows: the discovered DirectX plug-ins split into an enabled and a disabled
// list, each sorted by name, and the test pass and re-test that move plug-ins between them.
// Every test runs in a child process, so a plug-in that crashes its test takes only the child
// down; its record keeps "Test" 1 and it lands in the disabled list.
#include "dxhost/discovery.h"
#include "plugscan/test_graph.h"

#include <memory>
#include <string>
#include <vector>

namespace mizar::plugscan {

using dxhost::DxPluginEntry;

// How a test ended, as the parent sees it.
enum class ScanOutcome { kPassed, kFailed, kDied };

// The child's exit codes. They are uncommon on purpose: a plug-in that calls exit, or a crash
// handler that exits with 0 or 1, must not read as a verdict.
constexpr int kChildPassed = 40;
constexpr int kChildFailed = 41;
constexpr int kChildNoGraph = 42;

// Arguments that make the program test one plug-in and end: "--test {clsid}" during the test
// pass, "--retest {clsid}" for the re-test of a disabled plug-in.
constexpr const char* kTestSwitch = "--test";
constexpr const char* kRetestSwitch = "--retest";

// The child's side: builds a test graph, tests the plug-in, writes its record and answers the
// exit code. "Test" is cleared whatever the verdict; a failed re-test also clears "Float".
int RunScannerTestChild(const ds::CLSID& clsid, bool retest);

// Runs `program` with the switch and the CLSID text as its arguments and waits for it.
ScanOutcome RunTestInChild(const std::string& program, const ds::CLSID& clsid, bool retest);

class ScannerCatalog {
public:
    // `program` is what each test runs in a child process: the scanner itself, normally.
    explicit ScannerCatalog(std::string program);
    ~ScannerCatalog();
    ScannerCatalog(const ScannerCatalog&) = delete;
    ScannerCatalog& operator=(const ScannerCatalog&) = delete;

    bool com() const { return com_; }
    const std::vector<DxPluginEntry*>& enabled() const { return enabled_; }
    const std::vector<DxPluginEntry*>& disabled() const { return disabled_; }

    // Discovers the filters and puts each in one list or none; both lists are sorted.
    void BuildLists();
    // The graph the tests need; false when the host filters are not registered.
    bool BuildTestGraph();
    void DestroyTestGraph();
    // Tests every enabled plug-in whose verdict is missing or stale; failures move to disabled.
    void RunTestPass();
    // Answers the new position in the disabled list, -1 when `n` is out of range, and 0 without
    // change when the plug-in has no record.
    int Disable(size_t n);
    // The re-test; answers the new position in the enabled list, or -1 when it failed.
    int Enable(size_t n);
    // "Test" of disabled entry n; true without a record.
    bool TestMark(size_t n) const;
    static std::string Name(const DxPluginEntry* entry);

private:
    void Sort();
    std::string program_;
    bool com_ = false;
    std::vector<std::unique_ptr<DxPluginEntry>> entries_;
    std::vector<DxPluginEntry*> enabled_;
    std::vector<DxPluginEntry*> disabled_;
    std::unique_ptr<DxTestGraph> graph_;
};

} // namespace mizar::plugscan
