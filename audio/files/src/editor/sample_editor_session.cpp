/*
 * Holds the sample editor's one session and resolves its file id to the pool entry on show, that
 * entry's stereo partner and its frame count, answering null or 0 when there is none.
 */
#include "audio/files/sample_editor_session.h"

#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;

SampleEditorSession& SampleEditorSessionOf() {
    static SampleEditorSession session;
    return session;
}

void SampleEditorSessionReset() {
    SampleEditorSessionOf() = SampleEditorSession{};
}

uint8_t* SampleEditorEntry() {
    const int32_t id = SampleEditorSessionOf().file_id;
    return id >= 0 ? AudioFileById(id) : nullptr;
}

uint8_t* SampleEditorPartner(uint8_t* e) {
    if (!e) return nullptr;
    if (int16_t(le16(e + afe::kChannels)) == 2) return e;
    const int32_t p = int32_t(le32(e + afe::kPartner));
    // The field holds the partner's file id plus 4: 4 means file 0, and lower values mean no
    // partner.
    if (p < 4) return nullptr;
    uint8_t* pe = AudioFileById(p - 4);
    return pe && pe != e && int8_t(pe[afe::kSelection]) >= 0 ? pe : nullptr;
}

int32_t SampleEditorFrames(const uint8_t* e) {
    return e ? int32_t(le32(e + afe::kFrames)) : 0;
}

} // namespace mizar::audio::files
