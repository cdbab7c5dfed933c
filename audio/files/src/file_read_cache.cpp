/*
 * Serves file reads out of one buffered window of the file and tells split stereo files apart by
 * their name endings. Installing a cache empties it and registers ReadCacheRead with the file
 * layer; each read then copies what the window holds and refills it at the first byte it lacks.
 * The name test reaches the file layer through a separate hook.
 */
#include "audio/files/file_read_cache.h"

#include "audio/files/file_formats.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace mizar::audio {
namespace {

// The left and right endings of the split stereo forms of the audio file types.
struct SplitEndings {
    const char* left;
    const char* right;
};
constexpr SplitEndings kSplitEndings[] = {
    {".wal", ".war"}, {".ail", ".air"}, {".aul", ".aur"}, {"(L)", "(R)"},
    {".L", ".R"},     {".dal", ".dar"}, {".dil", ".dir"}, {".dul", ".dur"},
};

bool ends_with_nocase(const std::string& name, const char* ending) {
    const size_t n = std::strlen(ending);
    // The strict comparison means a name that is nothing but the ending, such as ".L", does not
    // match.
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

} // namespace

void ReadCacheInstall(app::ReadCache* cache, app::FileRef ref) {
    if (!cache) {
        app::InstallFileReadCache(nullptr, nullptr);
        return;
    }
    cache->ref = ref;
    cache->start = 0;
    cache->valid = 0;
    uint32_t size = 0;
    app::FileGetSize(ref, &size);
    // The size is taken once, at installation, and ReadCacheRead treats it as the end of the file
    // from then on.
    cache->file_size = size;
    app::InstallFileReadCache(cache, ReadCacheRead);
}

// A request may span several windows: with bytes 0 to 99 buffered, 30 bytes at offset 90 copy 10,
// refill from 100 and copy 20. If the file ends at 100, those 10 bytes are already in dest when
// kEofErr comes back.
int32_t ReadCacheRead(app::FileRef ref, void* dest, int64_t offset, uint32_t count, app::ReadCache& cache) {
    auto* out = static_cast<uint8_t*>(dest);
    while (count > 0) {
        if (cache.valid > 0 && offset >= cache.start && offset < cache.start + cache.valid) {
            const uint32_t n = uint32_t(std::min<int64_t>(cache.start + cache.valid - offset, count));
            std::memcpy(out, cache.data + (offset - cache.start), n);
            out += n;
            offset += n;
            count -= n;
            continue;
        }
        if (offset < 0 || offset >= int64_t(cache.file_size)) {
            cache.valid = 0;
            return app::kEofErr;
        }
        const uint32_t fill = uint32_t(std::min<int64_t>(app::kReadCacheBytes, int64_t(cache.file_size) - offset));
        // The refill reads the file itself, not through this cache.
        app::ReadCache* installed = app::InstalledFileReadCache();
        app::InstallFileReadCache(nullptr, nullptr);
        const int32_t err = app::FileReadAt(ref, cache.data, offset, fill);
        // The cache goes back in before the error is looked at, so a failed read does not leave it
        // uninstalled.
        if (installed) app::InstallFileReadCache(installed, ReadCacheRead);
        if (err != 0) {
            // The failed read may have overwritten part of the buffer, so the old window no longer
            // counts.
            cache.valid = 0;
            return err;
        }
        cache.start = offset;
        cache.valid = fill;
    }
    return 0;
}

// The result carries both pair and side: even is left, odd is right, and half of it is the row in
// the table. "Kick.war" gives 1, "Kick(L)" gives 6, and a name without such an ending gives -1.
int SplitChannelOfName(const std::string& name, int) {
    for (size_t i = 0; i < std::size(kSplitEndings); ++i) {
        if (ends_with_nocase(name, kSplitEndings[i].left)) return int(2 * i);
        if (ends_with_nocase(name, kSplitEndings[i].right)) return int(2 * i + 1);
    }
    return -1;
}

void InstallFileLayerNameHook() {
    // Starting from the hooks already set keeps the ones not replaced here.
    app::AudioFileHooks hooks = app::GetAudioFileHooks();
    hooks.split_channel_of_name = [](const std::string& name) { return SplitChannelOfName(name); };
    // New audio files made by the file layer get their headers from the format writers.
    hooks.write_header = files::AudioFileWriteHeader;
    app::SetAudioFileHooks(hooks);
}

} // namespace mizar::audio
