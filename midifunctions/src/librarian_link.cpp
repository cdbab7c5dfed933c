#include "midifunctions/librarian_link.h"

#include <cstddef>

namespace mizar::midifunctions {
namespace {
struct LinkState {
    bool registered = false;
    size_t partners = 0; // no partner program can link yet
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
    return link().partners == 0;
}

} // namespace mizar::midifunctions
