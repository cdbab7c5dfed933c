#include "testsupport/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counting = false;
std::atomic<bool> g_all_threads{false};
std::atomic<int> g_allocations{0};

void Count() {
    if (t_counting || g_all_threads.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace mizar::test {
void StartCountingAllocations(bool all_threads) {
    g_allocations.store(0);
    if (all_threads)
        g_all_threads.store(true);
    else
        t_counting = true;
}
int StopCountingAllocations() {
    t_counting = false;
    g_all_threads.store(false);
    return g_allocations.load();
}
} // namespace mizar::test

// The replacement pair is malloc/free on purpose; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    Count();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void* operator new[](size_t n) {
    return operator new(n);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}
// The nothrow forms must come from the same pair, or their blocks would be freed by a delete of
// another allocator.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept {
    return operator new(n, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
// Over-aligned types come through these; free releases aligned_alloc's blocks too.
void* operator new(size_t n, std::align_val_t align) {
    Count();
    const size_t a = size_t(align);
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a + (n == 0 ? a : 0))) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t align) {
    return operator new(n, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
