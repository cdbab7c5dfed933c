#pragma once
// Messages between programs of the family on one desktop. Each program that takes part has an
// endpoint: a listening local socket "link-<token>" in the user's private runtime folder. The
// 32-bit token stands where a window handle would; a request names its sender's token, carries a
// kind (the registered-message probe or a copy-data record), a code and bytes, and waits for the
// receiver's 32-bit answer, serving requests that arrive meanwhile (a partner may call back before
// it answers). A peer that does not answer in time, or has gone, answers 0. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::platform {

using LinkToken = uint32_t;
enum class LinkKind : uint32_t { Probe = 1, CopyData = 2 };

struct LinkRequest {
    LinkToken sender = 0;
    LinkKind kind = LinkKind::CopyData;
    uint32_t code = 0;
    const uint8_t* data = nullptr; // null when the record is empty
    uint32_t size = 0;
};
using LinkServe = int32_t (*)(const LinkRequest& request);

constexpr uint32_t kLinkMaxRecord = 65536;
constexpr uint32_t kLinkAnswerTimeoutMs = 1500;

// Opens this program's endpoint in `folder` (empty: the user's runtime folder). Its token is the
// process id unless another is given. False when no endpoint could be made.
bool LinkEndpointOpen(const std::string& folder = {}, LinkToken token = 0);
void LinkEndpointClose();
bool LinkEndpointIsOpen();
LinkToken LinkEndpointToken();
// The listening socket for a loop that waits on it; -1 when closed.
int LinkEndpointFd();
void LinkEndpointSetServer(LinkServe serve);
// The other endpoints in the folder, in token order (the "top-level windows").
std::vector<LinkToken> LinkEndpointPeers();
// Sends a request and waits for the answer; 0 when the peer is gone, refuses or is too slow.
int32_t LinkEndpointSend(LinkToken to, LinkKind kind, uint32_t code, const void* data, uint32_t size,
                         uint32_t timeout_ms = kLinkAnswerTimeoutMs);
// Serves the requests that have arrived, waiting up to `wait_ms` for the first; answers how many.
int LinkEndpointPoll(uint32_t wait_ms = 0);

} // namespace mizar::platform
