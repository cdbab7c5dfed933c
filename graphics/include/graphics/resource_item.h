#pragma once
// A named block of data of an image library or of the program: its kind, format, name, tag and
// the bytes, which live in the owner's static data and are never freed. The image libraries build
// their items from this same class, so its operations keep their order; everything here is inline
// so that a library needs the header only.
#include <cstdint>
#include <string>

namespace mizar::graphics {

constexpr uint32_t kResourceKindImage = 0x696d6167;    // 'imag'
constexpr uint32_t kResourceKindFont = 0x666f6e74;     // 'font'
constexpr uint32_t kResourceFormatPng = 0x706e6720;    // 'png '
constexpr uint32_t kResourceFormatBitmap = 0x6269746d; // 'bitm'
constexpr uint32_t kResourceFormatType1 = 0x74797031;  // 'typ1'

class ResourceItem {
public:
    ResourceItem(uint32_t kind, uint32_t format, uint32_t third, const char* name, uint32_t tag,
                 uint32_t size, const void* data)
        : kind_(kind), format_(format), third_(third), name_(name ? name : ""), tag_(tag), size_(size),
          data_(data) {}
    ResourceItem(const ResourceItem&) = delete;
    ResourceItem& operator=(const ResourceItem&) = delete;
    virtual ~ResourceItem() = default;

    virtual uint32_t Kind() const { return kind_; }
    virtual uint32_t Format() const { return format_; }
    virtual uint32_t ThirdWord() const { return third_; }
    virtual const char* Name() const { return name_.c_str(); }
    virtual uint32_t Tag() const { return tag_; }
    virtual uint32_t Size() const { return size_; }
    virtual const void* Data() const { return data_; }

private:
    uint32_t kind_;
    uint32_t format_;
    uint32_t third_;
    std::string name_;
    uint32_t tag_;
    uint32_t size_;
    const void* data_;
};

// The three shapes the program and the libraries make.
struct ImageResourceItem : ResourceItem {
    ImageResourceItem(const char* name, uint32_t tag, uint32_t size, const void* data)
        : ResourceItem(kResourceKindImage, kResourceFormatPng, 0, name, tag, size, data) {}
};
struct Type1FontResourceItem : ResourceItem {
    Type1FontResourceItem(const char* name, uint32_t tag, uint32_t size, const void* data)
        : ResourceItem(kResourceKindFont, kResourceFormatType1, 0, name, tag, size, data) {}
};
struct BitmapFontResourceItem : ResourceItem {
    BitmapFontResourceItem(const char* name, uint32_t tag, uint32_t size, const void* data)
        : ResourceItem(kResourceKindFont, kResourceFormatBitmap, 0, name, tag, size, data) {}
};

// The export of every image library: true with the library's own item (valid for the process's
// lifetime) for an exact, case-sensitive name; false with *item untouched otherwise.
using GetRessourceFunction = bool (*)(const char* name, ResourceItem** item);
constexpr const char* kGetRessourceExport = "GetRessource";

// One entry of a library's exported image table "ResMap" (the entries, then a 32-bit count).
struct TResMap {
    const char* name;
    ResourceItem* item;
};

} // namespace mizar::graphics
