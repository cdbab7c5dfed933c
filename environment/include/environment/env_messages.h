#pragma once
// Which internal messages an environment window takes for its layer rather than its subject.
#include <cstdint>

namespace mizar::environment {

// 65, 66 and 520 to 523, in any held or final form.
bool IsEnvironmentMessage(uint16_t code);

} // namespace mizar::environment
