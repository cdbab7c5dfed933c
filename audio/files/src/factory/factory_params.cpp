/*
 * Keeps the factory settings and the two callbacks that act on them in one process-wide state,
 * built on first use. FactoryProcess passes the shared settings to the installed process callback.
 * While none is installed, it stores a copy of the settings instead, which FactoryRequests exposes
 * until FactoryRequestsClear empties the list.
 */
#include "audio/files/factory_params.h"

namespace mizar::audio::files {

namespace {

constexpr size_t kFactoryRequestsKept = 64;

struct FactoryState {
    FactoryParams params;
    FactoryProcessFn process = nullptr;
    FactoryWindowOpenFn open_window = nullptr;
    std::vector<FactoryParams> requests;
};

FactoryState& Factory() {
    static FactoryState state;
    return state;
}

} // namespace

FactoryParams& FactoryParamsOf() {
    return Factory().params;
}

void FactoryParamsReset() {
    Factory().params = FactoryParams{};
}

void FactoryProcessInstall(FactoryProcessFn process) {
    Factory().process = process;
}

void FactoryProcess() {
    FactoryState& f = Factory();
    if (f.process) {
        f.process(f.params);
        return;
    }
    // Dropping the oldest entry before the push keeps the list at 64 or fewer, so request 65
    // pushes out request 1.
    if (f.requests.size() == kFactoryRequestsKept) f.requests.erase(f.requests.begin());
    f.requests.push_back(f.params);
}

void FactoryWindowInstall(FactoryWindowOpenFn open) {
    Factory().open_window = open;
}

bool FactoryWindowInstalled() {
    return Factory().open_window != nullptr;
}

bool FactoryWindowOpen(uint8_t* file_entry, int function) {
    if (!Factory().open_window) return false;
    Factory().open_window(file_entry, function);
    return true;
}

const std::vector<FactoryParams>& FactoryRequests() {
    return Factory().requests;
}

void FactoryRequestsClear() {
    Factory().requests.clear();
}

} // namespace mizar::audio::files
