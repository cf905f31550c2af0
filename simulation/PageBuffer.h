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

namespace vadaru {

class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();
    bool allocate(std::size_t bytes);
    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void release();
    void* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mappedBytes = 0;
};

} // namespace vadaru
