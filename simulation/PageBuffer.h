// Memory for the population's large arrays, mapped on demand and returned
// whole. Fresh pages read as zeros and cost nothing until first written.
//
// Transparent huge pages would speed the random walks over the grid and the
// order by about a sixth, but their first use can stall for a second while
// the kernel compacts memory, so they are not asked for.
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
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace vadaru
