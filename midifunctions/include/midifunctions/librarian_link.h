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

// The partners' services by slot; slot 1 is the name provider. Null: no partner offers it.
constexpr int kLinkServiceSlots = 6, kLinkNameProviderSlot = 1;
void SetLinkServicePartner(int slot, LinkPartner partner);
LinkPartner LinkServicePartner(int slot);
// Sends a record to the partner of a service slot (0 when none offers it). While the send is in
// progress the partner's answer record is copied over `data` (LinkAnswerInProgress), as the link
// answers a query.
int LinkSendToService(int slot, uint32_t code, uint32_t size, void* data);
// The partner's answer during a send in progress: copied over the sent record, cut to its size.
// False when no send is in progress.
bool LinkAnswerInProgress(const void* data, uint32_t size);

} // namespace mizar::midifunctions
