// The stand-in for "VSM Manager.dll": answers the identity and version the sampler checks, the
// settings window's title and texts, and counts its idle calls.
#include "vsm/vsm_manager.h"

#include <new>

namespace {

// Each call of GetVSMManager makes a new object, which the caller owns and gives back with
// Destroy(1). The private destructor rules out any other way of deleting it, and as the class is
// final, deleting through this type is correct without a virtual destructor.
class Manager final : public mizar::vsm::VsmManager {
public:
    void Destroy(int32_t flag) override {
        // Any other flag leaves the object alive. After 1 the pointer must not be used again.
        if (flag == 1) delete this;
    }
    uint32_t Identity() override { return mizar::vsm::kVsmIdentity; }
    int32_t Version() override { return mizar::vsm::kVsmVersion; }
    const char* Title() override { return "Disk Streaming"; }
    const char* Text(int32_t number) override {
        // The answers are string literals inside the library: the caller must not free them, and
        // they last only while the library stays loaded. An unknown number gives an empty text,
        // not null.
        switch (number) {
        case 1001:
            return "[1][Disk streaming:|Only % buffers could be allocated.][OK]";
        case 1002:
            return "Disk Streaming";
        case 1003:
            return "Stream samples from disk";
        case 1004:
            return "Block size:";
        case 1005:
            return "Buffers:";
        case 1006:
            return "Memory:";
        case 1007:
            return "Statistics";
        case 1008:
            return "Requests:";
        case 1009:
            return "Misses:";
        case 1010:
            return "Small";
        case 1011:
            return "Medium";
        case 1012:
            return "Large";
        case 1013:
            return "Applies to samples loaded later.";
        case 1014:
            return "Apply";
        case 1015:
            return "OK";
        case 1016:
            return "Few";
        case 1017:
            return "Normal";
        case 1018:
            return "Many";
        default:
            return "";
        }
    }
    void Idle() override { ++idle_calls_; }

private:
    ~Manager() = default;
    long idle_calls_ = 0;
};

} // namespace

// Answers null when memory runs out, so no exception crosses the C interface.
extern "C" __attribute__((visibility("default"))) mizar::vsm::VsmManager* GetVSMManager() {
    return new (std::nothrow) Manager();
}
