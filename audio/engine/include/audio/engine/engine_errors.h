#pragma once
// The native engine's and the driver families' negative error codes and their fixed English texts.
// A '|' in a text separates the lines of the alert that shows it.
#include <cstdint>

namespace mizar::audio {

constexpr int32_t kErrMemory = -108;
// An engine audio file of a channel count, or with a header, the engine cannot play.
constexpr int32_t kErrUnsupportedFormat = -50;
constexpr int32_t kErrPlaylistTooDense = -10000;
constexpr int32_t kErrDiskSlowPrepare = -10001;
constexpr int32_t kErrDiskSlowWrite = -10002;
constexpr int32_t kErrDiskSlowRead = -10003;
constexpr int32_t kErrSystemOverload = -10011;
constexpr int32_t kErrAutomationPoolEmpty = -10014;
constexpr int32_t kErrNegativeOutputPosition = -10015;
constexpr int32_t kErrZeroOutputs = -10016;
constexpr int32_t kErrInvalidInput = -10021;
constexpr int32_t kErrPluginMemory = -10108;

// Codes the idle service treats as engine errors that stop playback.
constexpr int32_t kEngineRestartFirst = -10011;
constexpr int32_t kEngineRestartLast = -10001;
constexpr bool IsEngineRestartCode(int32_t code) {
    return code >= kEngineRestartFirst && code <= kEngineRestartLast;
}

// The message text of a code, or null when the code has none.
const char* NativeDriverErrorText(int32_t code);

} // namespace mizar::audio
