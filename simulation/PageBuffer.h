// Memory for the population's large arrays, mapped whole and returned whole.
// Fresh memory reads as zeros.
//
// A run writes every byte of these arrays, and on a virtual machine a first
// touch of a 4 KB page costs several microseconds: 410 MB cost over a second.
// So the arrays are asked for in transparent huge pages and faulted in up
// front by the kernel, on two threads, which costs a fraction of that (the
// kernel falls back to small pages where it has no huge ones).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace vadaru {

class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& other) noexcept { swap(other); }
    PageBuffer& operator=(PageBuffer&& other) noexcept
    {
        PageBuffer taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~PageBuffer();
    // Maps the memory; a buffer of the same size is kept as it is.
    bool allocate(std::size_t bytes);
    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // Faults in the pages of buffers not faulted in yet, on two threads.
    // Done after every buffer is mapped: a thread's first allocation
    // reserves address space for its own heap, which a limit on the address
    // space would otherwise take from the buffers.
    static void populate(std::initializer_list<PageBuffer*> buffers);

private:
    void release();
    void swap(PageBuffer& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_mappedBytes, other.m_mappedBytes);
        std::swap(m_populated, other.m_populated);
    }
    void* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mappedBytes = 0;
    bool m_populated = false;
};

} // namespace vadaru
