#pragma once
// Counted engine objects. A creator hands out an object with count 0; whoever keeps it wraps it in
// a RefPtr at once. Getters return a RefPtr with their own reference; raw pointers are borrowed
// for one call. GUI thread only: the counts are plain integers.
#include <cstdint>
#include <utility>

namespace mizar::graphics {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : count_(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    virtual ~RefCounted() = default;

    virtual void AddRef() { ++count_; }
    // Destroys the object when the count reaches 0 (or was 0 already); true when it did.
    virtual bool Release();
    uint32_t RefCount() const { return count_; }

private:
    uint32_t count_ = 0;
};

template <typename T> class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* object) : p_(object) {
        if (p_) p_->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.p_) {}
    RefPtr(RefPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <typename U> RefPtr(const RefPtr<U>& other) : RefPtr(other.get()) {}
    ~RefPtr() {
        if (p_) p_->Release();
    }

    RefPtr& operator=(const RefPtr& other) {
        if (other.p_ != p_) reset(other.p_);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            if (old) old->Release();
        }
        return *this;
    }
    void reset(T* object = nullptr) {
        if (object == p_) return;
        if (object) object->AddRef();
        T* old = std::exchange(p_, object);
        if (old) old->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace mizar::graphics
