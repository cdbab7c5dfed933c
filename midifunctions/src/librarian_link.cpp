#include "midifunctions/librarian_link.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace mizar::midifunctions {
namespace {
struct LinkState {
    bool registered = false;
    size_t partners = 0; // no partner program can link yet
    std::atomic<LinkPartner> partner{nullptr};
    LinkPartner services[kLinkServiceSlots] = {};
    void* in_progress = nullptr;
    uint32_t in_progress_size = 0;
};
LinkState& link() {
    static LinkState s;
    return s;
}
} // namespace

bool InitLibrarianLink(bool search) {
    link().registered = true;
    link().partners = 0;
    return search;
}

void ReleaseLibrarianLink() {
    link().partners = 0;
    for (LinkPartner& p : link().services)
        p = nullptr;
    link().registered = false;
}

bool LibrarianLinkIsIdle() {
    return link().partners == 0 && !link().partner.load();
}

int LinkSendCopyData(void*, uint32_t code, uint32_t size, const void* data) {
    LinkPartner p = link().partner.load();
    return p ? p(code, size, data) : 0;
}

void SetLibrarianLinkPartner(LinkPartner partner) {
    link().partner.store(partner);
}

void SetLinkServicePartner(int slot, LinkPartner partner) {
    if (slot >= 0 && slot < kLinkServiceSlots) link().services[slot] = partner;
}

LinkPartner LinkServicePartner(int slot) {
    return slot >= 0 && slot < kLinkServiceSlots ? link().services[slot] : nullptr;
}

int LinkSendToService(int slot, uint32_t code, uint32_t size, void* data) {
    LinkPartner p = LinkServicePartner(slot);
    if (!p) return 0;
    LinkState& l = link();
    void* outer = l.in_progress;
    const uint32_t outer_size = l.in_progress_size;
    l.in_progress = data;
    l.in_progress_size = size;
    const int result = p(code, size, data);
    l.in_progress = outer;
    l.in_progress_size = outer_size;
    return result;
}

bool LinkAnswerInProgress(const void* data, uint32_t size) {
    LinkState& l = link();
    if (!l.in_progress || !data) return false;
    std::memcpy(l.in_progress, data, size < l.in_progress_size ? size : l.in_progress_size);
    return true;
}

} // namespace mizar::midifunctions
