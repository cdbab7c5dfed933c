#pragma once
// What the file layer asks of the audio file code: the read cache of the one audio file being
// scanned, and the channel of a split stereo file's name (for its overview companion).
#include <cstdint>
#include <string>

#include "app/platform/file_layer_hooks.h"

namespace mizar::audio {

// Empties the record, stores the file's size in it and makes it the file layer's read cache for
// `ref`; a null record removes the installed one.
void ReadCacheInstall(app::ReadCache* cache, app::FileRef ref);
// Copies bytes from the cache, refilling it 2048 bytes at a time (shorter at the end of the
// file) through the file layer; 0 or the read error, after which the cache is empty.
int32_t ReadCacheRead(app::FileRef ref, void* dest, int64_t offset, uint32_t count, app::ReadCache& cache);

// Negative for the name of a mono file; for the halves of a split stereo pair an even value for
// the left and the next odd value for the right, by the endings of the file types (".wal" and
// ".war", ".L" and ".R", "(L)" and "(R)", ...), compared without case.
int SplitChannelOfName(const std::string& name, int unused = 0);

// Gives the file layer the channel of names (the other audio file hooks stay as they are).
void InstallFileLayerNameHook();

} // namespace mizar::audio
