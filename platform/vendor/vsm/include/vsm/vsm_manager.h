#pragma once
// The sample-memory manager object of "VSM Manager.dll": the program binds the library by name,
// asks its export "GetVSMManager" for the object and calls it through these slots, in this order.
#include <cstdint>

namespace mizar::vsm {

constexpr uint32_t kVsmIdentity = 0x56534D4D; // 'VSMM'
constexpr int32_t kVsmVersion = 1;
// Texts by number: 1001 the alert shown when fewer buffers than asked could be made (an alert
// text with "%" for the count made); 1002-1018 the settings window's labels, 1014 and 1015 the
// titles of its two buttons.
constexpr int32_t kVsmTextFewerBuffers = 1001, kVsmTextFirstLabel = 1002, kVsmTextLastLabel = 1018,
                  kVsmTextApply = 1014, kVsmTextOk = 1015;

class VsmManager {
public:
    virtual void Destroy(int32_t flag) = 0; // frees the object when flag is 1
    virtual uint32_t Identity() = 0;
    virtual int32_t Version() = 0;
    virtual const char* Title() = 0;
    virtual const char* Text(int32_t number) = 0;
    virtual void Idle() = 0; // called whenever the settings window is idle

protected:
    ~VsmManager() = default;
};

using GetVsmManagerFn = VsmManager* (*)();

} // namespace mizar::vsm
