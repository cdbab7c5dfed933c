#pragma once
// The fresh song a fuzz input starts from. Setting up a new song (its tables, root folder and
// tracks) takes far longer than most inputs, so it is built once and each input gets a copy of
// its bytes in a new arena, relocated as a loaded song is.
#include <cstdint>
#include <cstring>
#include <vector>

#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace fuzzsong {

// A copy of a song image as a song of its own, made current and relocated as a loaded song is.
inline mizar::song::SongArena* SongFromImage(const std::vector<uint8_t>& image) {
    using namespace mizar::song;
    if (image.empty()) return nullptr;
    SongArena* s = NewSongArenaToFill(uint32_t(image.size()), uint32_t(image.size()));
    if (!s) return nullptr;
    std::memcpy(s->data(), image.data(), image.size());
    SetCurrentSong(s);
    SongRelocate(s);
    SongRecachePointers(s);
    return s;
}

// The fresh song's bytes, made once.
inline const std::vector<uint8_t>& TemplateImage(uint32_t size) {
    using namespace mizar::song;
    static const std::vector<uint8_t> image = [size] {
        ResetSongModel();
        std::vector<uint8_t> bytes;
        if (SongArena* s = CreateNewSong(size)) {
            SetHeaderU32(s, hdr::kRelocationBase, s->base);
            bytes.assign(s->data(), s->data() + s->block_size());
        }
        ResetSongModel();
        return bytes;
    }();
    return image;
}

// The song model is reset first: the copy is the only song, as after CreateNewSong.
inline mizar::song::SongArena* NewSongFromTemplate(uint32_t size) {
    const std::vector<uint8_t>& image = TemplateImage(size);
    mizar::song::ResetSongModel();
    return SongFromImage(image);
}

// Another copy of the template (made by NewSongFromTemplate before) beside the songs there are.
inline mizar::song::SongArena* SecondSongFromTemplate(uint32_t size) {
    return SongFromImage(TemplateImage(size));
}

} // namespace fuzzsong
