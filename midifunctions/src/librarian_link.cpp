#include "midifunctions/librarian_link.h"

#include <atomic>
#include <cstddef>

namespace mizar::midifunctions {
namespace {
struct LinkState {
    bool registered = false;
    size_t partners = 0; // no partner program can link yet
    std::atomic<LinkPartner> partner{nullptr};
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

} // namespace mizar::midifunctions
