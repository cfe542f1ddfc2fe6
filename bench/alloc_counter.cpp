/*
 * Replaces the global operator new and delete so that each allocation goes through malloc and adds
 * its usable size to a running total, and each release subtracts that size again. The peak holds
 * the highest total seen. resetHeapPeak sets the peak to the current total, so the peak minus a
 * total read before a step is the most that step held at once.
 */
#include "alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};

void* counted(std::size_t n) {
    // A zero-byte request still gets a distinct non-null block.
    void* p = std::malloc(n ? n : 1);
    if (!p) return nullptr;
    // Counting the usable size rather than n lets uncounted subtract the same amount without
    // knowing n.
    const std::size_t now = gInUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    // If another thread raised the peak first, compare_exchange_weak reloads it, and the loop ends
    // once now is no longer above it.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    gInUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace dkbench {

std::size_t heapInUse() { return gInUse.load(std::memory_order_relaxed); }
std::size_t heapPeak() { return gPeak.load(std::memory_order_relaxed); }
void resetHeapPeak() { gPeak.store(gInUse.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace dkbench

void* operator new(std::size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}
// The array and nothrow forms count through the same path, so every form is matched by the delete
// forms below.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }
