// Anonymous private mappings for the population's arrays.
#include "PageBuffer.h"

#include <sys/mman.h>

namespace vadaru {

PageBuffer::~PageBuffer()
{
    if (m_data)
        munmap(m_data, m_size);
}

bool PageBuffer::allocate(std::size_t bytes)
{
    if (m_data && m_size == bytes)
        return true;
    if (m_data)
        munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    m_data = p;
    m_size = bytes;
    return true;
}
} // namespace vadaru
