#pragma once
// The link to librarian programs beside this one.
#include <cstdint>

namespace mizar::midifunctions {

// Registers the link and resets the partner list; with `search` it looks for partners now.
// Answers whether the search ran.
bool InitLibrarianLink(bool search);
// Sends the close notice to every partner and empties the list; at shutdown when the link started.
void ReleaseLibrarianLink();
// The partner list is empty.
bool LibrarianLinkIsIdle();

// The data code under which the Internal object's "MateSync" destination sends MIDI bytes.
constexpr uint32_t kLinkMidiByteCode = 220585;
// Sends data to the linked partner; 0 while the link is off (no partner), else the partner's answer.
int LinkSendCopyData(void* window, uint32_t code, uint32_t size, const void* data);
// The partner's receiver while one is linked (null: none); the link is active with one.
using LinkPartner = int (*)(uint32_t code, uint32_t size, const void* data);
void SetLibrarianLinkPartner(LinkPartner partner);

} // namespace mizar::midifunctions
