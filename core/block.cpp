/*
 * Keeps bytes behind one pointer to a malloc'd area, a 32-bit length first and the bytes after it,
 * with null standing for empty. New areas come from make; resize changes one through realloc.
 * Copies are deep, moves hand the pointer over.
 */
#include "core/block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vell {

char* block::make(size_t n)
{
    if (n == 0)
        return nullptr;
    if (n > UINT32_MAX)
        throw std::bad_alloc();
    auto* p = static_cast<char*>(std::malloc(header + n));
    if (!p)
        throw std::bad_alloc();
    *reinterpret_cast<uint32_t*>(p) = uint32_t(n);
    return p;
}

block::block(size_t n, char fill) : p_(make(n))
{
    if (p_)
        std::memset(data(), fill, n);
}

block::block(const block& other) : p_(make(other.size()))
{
    if (p_)
        std::memcpy(data(), other.data(), other.size());
}

block& block::operator=(const block& other)
{
    if (this != &other)
        *this = block(other);
    return *this;
}

block& block::operator=(block&& other) noexcept
{
    // Without this test a self-move would free the area and keep pointing to it.
    if (this != &other) {
        std::free(p_);
        p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
}

block::~block()
{
    std::free(p_);
}

void block::clear() noexcept
{
    std::free(p_);
    p_ = nullptr;
}

void block::resize(size_t n)
{
    const size_t old = size();
    if (n == old)
        return;
    // An empty block has no area to keep, and size 0 must end as null.
    if (n == 0 || old == 0) {
        *this = block(n, 0);
        return;
    }
    if (n > UINT32_MAX)
        throw std::bad_alloc();
    auto* p = static_cast<char*>(std::realloc(p_, header + n));
    if (!p)
        throw std::bad_alloc();
    p_ = p;
    // Growing from 4 to 10 clears bytes 4 to 9.
    if (n > old)
        std::memset(data() + old, 0, n - old);
    set_size(n);
}

void block::assign(std::string_view bytes)
{
    // Filled before the old area is freed, so bytes may view this block's own data.
    block b;
    b.p_ = make(bytes.size()); // not zeroed first: a big text is touched once
    if (b.p_)
        std::memcpy(b.data(), bytes.data(), bytes.size());
    *this = std::move(b);
}

void block::assign(size_t n, char fill)
{
    *this = block(n, fill);
}

void block::push_back(char c)
{
    resize(size() + 1);
    data()[size() - 1] = c;
}

} // namespace vell
