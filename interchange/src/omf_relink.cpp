// The OMF import's relink cache: files found for earlier locators show where later ones of the
// same folder are.
#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

constexpr size_t kLocatorText = 511;

// Kind 1 locators have no folder in their path, since volume and directory hold it. In kind 2 only
// '/' separates, so a backslash belongs to the name; other kinds accept both.
size_t LastSeparator(const LocatorCandidate& c) {
    if (c.kind == 1) return std::string::npos;
    return c.kind == 2 ? c.path.rfind('/') : c.path.find_last_of("\\/");
}

bool SameFolder(const LocatorCandidate& record, const LocatorCandidate& c) {
    // A record without a found name has no folder to offer.
    if (record.kind != c.kind || record.found.name.empty()) return false;
    if (c.kind == 1) return record.volume == c.volume && record.directory == c.directory;
    const std::string folder = LocatorFolderPart(c);
    return record.path.compare(0, folder.size(), folder) == 0;
}

} // namespace

// A path ending in a separator gives an empty name, which RelinkCacheFind answers with an empty
// spec.
std::string LocatorFileName(const LocatorCandidate& c) {
    const size_t at = LastSeparator(c);
    return at == std::string::npos ? c.path : c.path.substr(at + 1);
}

std::string LocatorFolderPart(const LocatorCandidate& c) {
    const size_t at = LastSeparator(c);
    return at == std::string::npos ? std::string() : c.path.substr(0, at);
}

void RelinkCacheAdd(const LocatorCandidate& c) {
    RelinkCache& cache = Library().relinkCache;
    LocatorCandidate& r = cache.records[cache.next];
    r = c;
    r.path = r.path.substr(0, kLocatorText);
    // The records form a ring: once all slots are filled, the next one added replaces the oldest.
    cache.next = (cache.next + 1) % RelinkCache::kSize;
}

// The folder of the OMF file is tried first, then the found folder of each matching record in slot
// order. The first file `opens` accepts wins.
app::FileSpec RelinkCacheFind(const LocatorCandidate& c, const std::string& omf_folder,
                              const std::function<bool(const app::FileSpec&)>& opens) {
    const std::string name = LocatorFileName(c);
    if (name.empty() || !opens) return {};
    if (const app::FileSpec beside{0, omf_folder, name}; opens(beside)) return beside;
    for (const LocatorCandidate& r : Library().relinkCache.records) {
        if (!SameFolder(r, c)) continue;
        if (const app::FileSpec there{0, r.found.folder, name}; opens(there)) return there;
    }
    return {};
}

} // namespace mizar::interchange
