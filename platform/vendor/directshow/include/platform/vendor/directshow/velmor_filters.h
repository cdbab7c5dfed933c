#pragma once
// The host's own source and sink filters (module "miz_ds.ax"): the source takes the audio the
// host writes into its buffer and pushes it through the graph on deliver; the sink hands what it
// renders to a callback. Their interfaces have no IUnknown operations: the first operation is in
// the first slot, and a reference taken by QueryInterface is given back through the filter.
#include "platform/vendor/directshow/com.h"

#include <cstdint>

namespace mizar::ds {

extern const CLSID CLSID_DsVelmorSrc;
extern const CLSID CLSID_DsVelmorRender;
extern const IID IID_IDsVelmorSrc;
extern const IID IID_IDsVelmorSrc2;
extern const IID IID_IDsVelmorRender;

// Format codes of the source.
enum DsVelmorFormatCode : uint32_t {
    kDsPcm16Mono = 0,
    kDsPcm16Stereo = 1,
    kDsFloatMono = 6,
    kDsFloatStereo = 7,
};

// The 20-byte format record, little-endian on the wire.
#pragma pack(push, 2)
struct DsVelmorFormat {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint32_t bytes_per_sec = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint32_t extra = 18;
};
#pragma pack(pop)
static_assert(sizeof(DsVelmorFormat) == 20);

struct IDsVelmorSrc;
struct IDsVelmorSrcOps {
    HRESULT (*get_buffer)(IDsVelmorSrc* self, uint8_t** buffer, uint32_t* bytes);
    HRESULT (*deliver)(IDsVelmorSrc* self, uint32_t frames);
    HRESULT (*set_format_code)(IDsVelmorSrc* self, uint32_t code);
};
struct IDsVelmorSrc {
    const IDsVelmorSrcOps* ops;
};

struct IDsVelmorSrc2;
struct IDsVelmorSrc2Ops {
    HRESULT (*set_format)(IDsVelmorSrc2* self, const DsVelmorFormat* format);
};
struct IDsVelmorSrc2 {
    const IDsVelmorSrc2Ops* ops;
};

// Answers 0 when the data was taken, 1 when not.
using DsVelmorCallback = int (*)(const uint8_t* data, uint32_t bytes, void* context);
struct IDsVelmorRender;
struct IDsVelmorRenderOps {
    HRESULT (*set_callback)(IDsVelmorRender* self, DsVelmorCallback callback, void* context);
    HRESULT (*get_format)(IDsVelmorRender* self, DsVelmorFormat* format);
};
struct IDsVelmorRender {
    const IDsVelmorRenderOps* ops;
};

} // namespace mizar::ds
