/*
 * Keeps the discovered plug-ins in an enabled and a disabled list and settles by tests in child
 * processes where they belong. Parent and child communicate through the plug-in's record and the
 * child's exit code. The parent sets the "Test" mark before it starts a child, and the child
 * clears it once it has a verdict, so a mark that is still set tells of a test that did not
 * finish. Both lists hold plain pointers to objects owned by entries_; moving a plug-in moves just
 * its pointer.
 */
#include "plugscan/scanner_catalog.h"

#include <algorithm>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace mizar::plugscan {

using namespace mizar::dxhost;
using ds::CLSID;

namespace {

struct ServerTime {
    FileTime time;
    bool have = false;
};

// `have` stays false when either the server's path or its file time cannot be read.
ServerTime ReadServerTime(const CLSID& clsid) {
    ServerTime t;
    char path[260];
    t.have = GetFilterServerPath(clsid, path) && GetServerFileTime(path, &t.time);
    return t;
}

} // namespace

int RunScannerTestChild(const CLSID& clsid, bool retest) {
    if (ds::Failed(ds::CoInitialize())) return kChildNoGraph;
    std::unique_ptr<DxTestGraph> graph(DxTestGraph::Build());
    if (!graph) {
        ds::CoUninitialize();
        return kChildNoGraph;
    }
    // Read before the test: if the file is replaced meanwhile, the record keeps the older time and
    // the next pass tests the new file.
    const ServerTime t = ReadServerTime(clsid);
    uint32_t modes = 0;
    uint8_t is_float = 0;
    const bool passed = TestScannerPlugin(graph.get(), clsid, &modes, &is_float);
    // The graph goes before the record is written, so a crash during its teardown also leaves
    // "Test" at 1.
    graph.reset();
    DxPluginRecord rec(clsid);
    rec.create();
    rec.set_testing(0);
    if (passed) {
        rec.set_float(is_float);
        rec.set_enabled(1);
        rec.set_modes(modes);
    } else {
        // The test pass keeps what it saw of float; the re-test clears it.
        rec.set_float(retest ? 0 : is_float);
        rec.set_enabled(0);
        rec.set_modes(0);
    }
    if (t.have) rec.set_time(t.time);
    ds::CoUninitialize();
    return passed ? kChildPassed : kChildFailed;
}

ScanOutcome RunTestInChild(const std::string& program, const CLSID& clsid, bool retest) {
    const std::string clsid_text = ds::GuidToText(clsid);
    std::string sw = retest ? kRetestSwitch : kTestSwitch;
    std::string prog = program;
    // The layout main expects: program, switch, CLSID text, which makes argc 3.
    char* argv[] = {prog.data(), sw.data(), const_cast<char*>(clsid_text.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ) != 0) {
        ds::OutputDebugString("Could not start the test of " + clsid_text + "\n");
        return ScanOutcome::kDied;
    }
    int status = 0;
    // A signal caught while waiting gives EINTR, which is not the child's end, so the wait starts
    // again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return ScanOutcome::kDied;
    // The child was ended by a signal, for instance by a segmentation fault in the plug-in.
    if (!WIFEXITED(status)) return ScanOutcome::kDied;
    switch (WEXITSTATUS(status)) {
    case kChildPassed:
        return ScanOutcome::kPassed;
    case kChildFailed:
        return ScanOutcome::kFailed;
    default:
        // No verdict was written: the record stays as it was before the test.
        return ScanOutcome::kDied;
    }
}

ScannerCatalog::ScannerCatalog(std::string program) : program_(std::move(program)) {
    com_ = ds::Succeeded(ds::CoInitialize());
    if (!com_) return;
    SeedExclusionRecords();
    BuildLists();
}

ScannerCatalog::~ScannerCatalog() {
    // The graph holds COM objects, so it is released before CoUninitialize. The entries point at
    // discovered filters and are dropped before FreeDxLists.
    graph_.reset();
    enabled_.clear();
    disabled_.clear();
    entries_.clear();
    FreeDxLists();
    if (com_) ds::CoUninitialize();
}

std::string ScannerCatalog::Name(const DxPluginEntry* entry) { return entry->filter->name.substr(0, 255); }

void ScannerCatalog::Sort() {
    SortByName(enabled_);
    SortByName(disabled_);
}

void ScannerCatalog::BuildLists() {
    enabled_.clear();
    disabled_.clear();
    entries_.clear();
    FreeDxLists();
    EnumDxAudioFilters();
    for (const DxFilterEntry* f : DiscoveredFilters()) {
        if (IsExcludedClsid(f->clsid)) continue;
        // Each entry is a separate heap object, so the pointers in the two lists stay valid when
        // entries_ grows.
        entries_.push_back(std::make_unique<DxPluginEntry>(DxPluginEntry{f, 0, 0}));
        (IsUsableFilter(f->clsid) ? enabled_ : disabled_).push_back(entries_.back().get());
    }
    Sort();
}

bool ScannerCatalog::BuildTestGraph() {
    graph_.reset();
    graph_.reset(DxTestGraph::Build());
    return graph_ != nullptr;
}

void ScannerCatalog::DestroyTestGraph() { graph_.reset(); }

void ScannerCatalog::RunTestPass() {
    for (size_t i = 0; i < enabled_.size();) {
        DxPluginEntry* e = enabled_[i];
        const CLSID& clsid = e->filter->clsid;
        const ServerTime t = ReadServerTime(clsid);
        {
            DxPluginRecord rec(clsid);
            // An old verdict counts only while the server's file time matches the recorded one; a
            // time that cannot be read forces a test.
            if (rec.open() && t.have && rec.time_equals(t.time)) {
                e->modes = rec.modes();
                e->is_float = rec.is_float() ? 1 : 0;
                ++i;
                continue;
            }
            ds::OutputDebugString("Start Testing :" + Name(e) + " ...\n");
            // The mark has to be in the record before the child starts, since a crashing child can
            // write nothing afterwards.
            rec.create();
            rec.set_name(e->filter->name);
            rec.set_testing(1);
        }
        const ScanOutcome outcome = RunTestInChild(program_, clsid, false);
        ds::OutputDebugString("End Testing\n");
        DxPluginRecord rec(clsid);
        rec.open();
        if (outcome == ScanOutcome::kPassed) {
            e->modes = rec.modes();
            e->is_float = rec.is_float() ? 1 : 0;
            ++i;
            continue;
        }
        e->modes = 0;
        e->is_float = rec.is_float() ? 1 : 0;
        // A child that died left "Test" 1, as a restart after a crash would find it.
        if (outcome == ScanOutcome::kFailed) rec.set_enabled(0);
        enabled_.erase(enabled_.begin() + static_cast<ptrdiff_t>(i));
        disabled_.push_back(e);
        Sort();
        // The entry that moved into this position is tested next.
    }
    DestroyTestGraph();
}

int ScannerCatalog::Disable(size_t n) {
    if (n >= enabled_.size()) return -1;
    DxPluginEntry* e = enabled_[n];
    DxPluginRecord rec(e->filter->clsid);
    // Without a record there is nowhere to note the choice, so the entry stays enabled.
    if (!rec.open()) return 0;
    rec.set_enabled(0);
    enabled_.erase(enabled_.begin() + static_cast<ptrdiff_t>(n));
    disabled_.push_back(e);
    Sort();
    auto it = std::find(disabled_.begin(), disabled_.end(), e);
    return static_cast<int>(it - disabled_.begin());
}

int ScannerCatalog::Enable(size_t n) {
    if (n >= disabled_.size()) return -1;
    DxPluginEntry* e = disabled_[n];
    const CLSID clsid = e->filter->clsid;
    {
        DxPluginRecord rec(clsid);
        if (!rec.open()) return -1;
        // The child does not use this graph. It shows that one can be built before the mark is
        // set; otherwise a missing host filter would leave the plug-in marked as if its test had
        // crashed.
        if (!BuildTestGraph()) return -1;
        rec.set_testing(1);
    }
    const ScanOutcome outcome = RunTestInChild(program_, clsid, true);
    DestroyTestGraph();
    // The entry stays disabled. After a failed verdict the child has set "Test" to 0; a child that
    // died before its verdict leaves it at 1, and OnEnable asks the user next time.
    if (outcome != ScanOutcome::kPassed) return -1;
    DxPluginRecord rec(clsid);
    rec.open();
    e->modes = rec.modes();
    e->is_float = rec.is_float() ? 1 : 0;
    disabled_.erase(disabled_.begin() + static_cast<ptrdiff_t>(n));
    enabled_.push_back(e);
    Sort();
    auto it = std::find(enabled_.begin(), enabled_.end(), e);
    return static_cast<int>(it - enabled_.begin());
}

bool ScannerCatalog::TestMark(size_t n) const {
    if (n >= disabled_.size()) return false;
    DxPluginRecord rec(disabled_[n]->filter->clsid);
    if (!rec.open()) return true;
    return rec.testing();
}

} // namespace mizar::plugscan
