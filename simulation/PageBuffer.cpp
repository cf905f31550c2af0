// Anonymous private mappings for the population's arrays, in huge pages
// where the kernel has them, faulted in before use.
#include "simulation/PageBuffer.h"

#include "simulation/ThreadPair.h"

#include <sys/mman.h>

#include <cstdint>

namespace vadaru {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Faults the pages of [first, first + bytes) in. Nothing depends on it
// succeeding: a page it leaves out is faulted in when first touched.
void populateRange(char* first, std::size_t bytes)
{
    if (bytes > 0)
        madvise(first, bytes, MADV_POPULATE_WRITE);
}

} // namespace

PageBuffer::~PageBuffer()
{
    release();
}

void PageBuffer::populate(std::initializer_list<PageBuffer*> buffers)
{
    // Each buffer's first half on the helper thread, its second half here;
    // the halves end on huge-page boundaries.
    auto part = [&](int which) {
        for (PageBuffer* buffer : buffers) {
            if (buffer->m_populated || buffer->m_mappedBytes < kHugePage)
                continue;
            auto* first = static_cast<char*>(buffer->m_data);
            const std::size_t half = buffer->m_mappedBytes / 2 / kHugePage * kHugePage;
            if (which == 0)
                populateRange(first, half);
            else
                populateRange(first + half, buffer->m_mappedBytes - half);
        }
    };
    if (!runPair(part)) {
        part(0);
        part(1);
    }
    for (PageBuffer* buffer : buffers)
        buffer->m_populated = true;
}

void PageBuffer::release()
{
    if (m_data)
        munmap(m_data, m_mappedBytes);
    m_data = nullptr;
    m_size = 0;
    m_mappedBytes = 0;
    m_populated = false;
}

bool PageBuffer::allocate(std::size_t bytes)
{
    if (m_data && m_size == bytes)
        return true;
    release();
    if (bytes < kHugePage) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        m_data = p;
        m_size = m_mappedBytes = bytes;
        return true;
    }
    // Huge pages need a start on a 2 MB boundary: map a little more and
    // give back what lies outside the aligned range.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    auto* raw = static_cast<char*>(p);
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    char* aligned = raw + ((kHugePage - address % kHugePage) % kHugePage);
    if (aligned > raw)
        munmap(raw, static_cast<std::size_t>(aligned - raw));
    char* tail = aligned + rounded;
    if (tail < raw + rounded + kHugePage)
        munmap(tail, static_cast<std::size_t>(raw + rounded + kHugePage - tail));
    madvise(aligned, rounded, MADV_HUGEPAGE);
    m_data = aligned;
    m_size = bytes;
    m_mappedBytes = rounded;
    return true;
}
} // namespace vadaru
