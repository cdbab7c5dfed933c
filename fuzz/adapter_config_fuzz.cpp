// The adapter tool reads device and configuration keys that any program may have written: any
// value may be missing, of another type, or of any length. The "Caps" text is parsed from raw bytes.
#include "adaptercfg/adapter_store.h"
#include "platform/store/registry.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace mizar::adaptercfg;
using mizar::platform::Hive;
using mizar::platform::RegType;
using mizar::platform::RegValue;
using mizar::platform::Registry;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::string Bytes(size_t want) {
        if (want > n) want = n;
        std::string s(reinterpret_cast<const char*>(p), want);
        p += want;
        n -= want;
        return s;
    }
};

// Each value is missing, a DWORD, a string or binary bytes, as the input says.
void PutValue(Reader& in, Hive hive, const std::string& key, const std::string& name) {
    const uint8_t kind = in.Byte() % 4;
    if (kind == 0) return;
    const std::string data = in.Bytes(in.Byte());
    RegValue v;
    if (kind == 1) {
        v.type = RegType::Dword;
        v.data = (data + std::string(4, '\0')).substr(0, 4);
    } else {
        v.type = kind == 2 ? RegType::String : RegType::Binary;
        v.data = data;
    }
    Registry::SetValue(hive, key, name, v);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every registry change reaches the disk before the call returns; in memory (tmpfs) that
    // costs nothing, on a disk it is most of an input's time.
    char shm[] = "/dev/shm/adapter-fuzz-XXXXXX", tmp[] = "/tmp/adapter-fuzz-XXXXXX";
    const char* dir = mkdtemp(shm);
    if (dir == nullptr) dir = mkdtemp(tmp);
    if (dir == nullptr) std::abort();
    static std::string folder = dir;
    std::atexit([] { std::filesystem::remove_all(folder); });
    setenv("MIZAR_HOME", dir, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CapabilityMatrix m;
    if (ParseCapabilityString(text, m) != (size >= 44)) std::abort();
    if (size >= 44) {
        CapabilityMatrix again;
        if (!ParseCapabilityString(FormatCapabilityString(m), again) || !again.SameCells(m)) std::abort();
    }

    DeleteAdapterRegistry(true);
    Reader in{data, size};
    AdapterDevice d;
    d.SetName("Fuzz Out");
    d.direction = kOutput;
    const std::string dkey = DriverKeyPath(d.name, d.direction);
    Registry::CreateKey(Hive::LocalMachine, dkey);
    for (const char* name : {"MID", "PID", "Enabled", "Mode", "Cha", "Ext", "Caps"})
        PutValue(in, Hive::LocalMachine, dkey, name);
    std::deque<AdapterDevice> devices;
    if (LoadAdapterDevice(d) == LoadResult::Loaded) devices.push_back(d);

    const std::string ckey = std::string(kConfigurationsRoot) + "\\Fuzz";
    Registry::CreateKey(Hive::CurrentUser, ckey);
    for (const char* name : {"Out", "Out0", "Out1", "In", "In0", "Fmt", "Duplex", "Open", "PosMode", "DTO",
                             "Latency", "OutDelay", "InDelay"})
        PutValue(in, Hive::CurrentUser, ckey, name);
    AdapterConfiguration c;
    if (ReadAdapterConfiguration(0, devices, c) == ReadResult::Read) {
        if (c.latency < 1 || c.latency > kMaxLatency || c.output_channels <= 0) std::abort();
        if (c.output_delay < -kMaxDelay || c.output_delay > kMaxDelay) std::abort();
        if (c.input_delay < -kMaxDelay || c.input_delay > kMaxDelay) std::abort();
    }
    return 0;
}
