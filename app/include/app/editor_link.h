#pragma once
// The link with outside sample editors. Each running program has a datagram socket in a shared
// folder; "broadcasting" sends to every socket there. A peer is known by its socket's name, which
// takes the place of a window handle. Messages: open, close, sync and parameter, each with two
// values. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

enum class EditorMessage : uint16_t { Open = 0, Close = 1, Sync = 2, Parameter = 3 };
using EditorPeer = std::string; // the peer socket's name within the link folder

constexpr int kMaxLinkedEditors = 10;
constexpr int32_t kEditorHello = 30; // the value an open carries from this program
constexpr int32_t kEditorPlaceFrame = 105;

struct EditorLinkState {
    std::vector<EditorPeer> linked; // in the order they linked, at most 10
    EditorPeer primary;
    uint16_t sync_flags = 0; // bit 0: a linked editor sent a sync or parameter message
};
EditorLinkState& EditorLink();

// The folder the sockets live in: $XDG_RUNTIME_DIR/mizar-editor-link, else one under /tmp per user.
std::string EditorLinkFolder();
// Opens this program's socket and announces it to every peer (an open with kEditorHello).
bool InitExternalEditorLink();
// Tells every peer this program goes (a close with 0), then closes the socket.
void BroadcastEditorClose();
void ReleaseExternalEditorLink();
// Takes the messages that have arrived; answers how many were handled.
int PollExternalEditorLink();
// This program's name in the link folder (empty while the link is closed).
const std::string& EditorLinkSelf();

// The handlers of the four messages: 1 when the message was used, 0 otherwise.
int OnEditorOpenMessage(int32_t wparam, const EditorPeer& peer);
int OnEditorCloseMessage(int32_t wparam, const EditorPeer& peer);
int OnEditorSyncMessage(int32_t wparam, int64_t lparam);
int OnEditorParameterMessage(int32_t wparam, int64_t lparam);
// A sync message with both values to every linked editor in list order.
void SendToExternalEditors(int32_t wparam, int64_t lparam);
// The open message to every peer again, so that an editor started just now can link.
void AnnounceToExternalEditors();
// A sync message whose value is the length of `path`, the path's bytes following the message,
// to every linked editor (the hand-over of a file). False when none took it.
bool SendPathToExternalEditors(int32_t wparam, const std::string& path);
// The only linked editor, else the primary one (empty when none).
EditorPeer LinkedEditorWindow();

// Sends one message to a peer; false when it cannot be delivered.
bool SendEditorMessage(const EditorPeer& peer, EditorMessage kind, int32_t wparam, int64_t lparam);

// Test support: forgets every link and closes the socket without a message.
void EditorLinkTestReset();

} // namespace mizar::app
