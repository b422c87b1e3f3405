#pragma once
// An item's raw block: its bytes behind one pointer, with their count in
// front of them in the same allocation. An item keeps three blocks and most
// use one, so each costs eight bytes in the item rather than a vector's 24.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace vell {

class block {
public:
    block() noexcept = default;
    block(size_t n, char fill);
    template <std::forward_iterator It>
    block(It first, It last)
    {
        assign(first, last);
    }
    block(std::initializer_list<char> bytes) : block(bytes.begin(), bytes.end()) {}
    block(const block& other);
    block(block&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    block& operator=(const block& other);
    block& operator=(block&& other) noexcept;
    ~block();

    size_t size() const noexcept { return p_ ? *reinterpret_cast<const uint32_t*>(p_) : 0; }
    bool empty() const noexcept { return !p_; }
    // Aligned for char16_t: the blocks of text are UTF-16 units.
    char* data() noexcept { return p_ ? p_ + header : nullptr; }
    const char* data() const noexcept { return p_ ? p_ + header : nullptr; }
    char* begin() noexcept { return data(); }
    char* end() noexcept { return data() + size(); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char& operator[](size_t i) noexcept { return data()[i]; }
    char operator[](size_t i) const noexcept { return data()[i]; }
    char back() const noexcept { return data()[size() - 1]; }
    std::string_view view() const noexcept { return {data(), size()}; }

    void clear() noexcept;
    // A new size; bytes kept up to it, the new ones are zero.
    void resize(size_t n);
    void assign(std::string_view bytes);
    void assign(size_t n, char fill);
    template <std::forward_iterator It>
    void assign(It first, It last)
    {
        block b(size_t(std::distance(first, last)), 0);
        for (char* out = b.data(); first != last; ++first)
            *out++ = char(*first);
        *this = std::move(b);
    }
    void push_back(char c);

    friend bool operator==(const block& a, const block& b) noexcept { return a.view() == b.view(); }

private:
    // The count, then the bytes, aligned for char16_t. A block is under
    // 4 GiB (the dump writes its size in 31 bits); a larger one is refused
    // as memory running out.
    static constexpr size_t header = sizeof(uint32_t);
    static char* make(size_t n);
    void set_size(size_t n) noexcept { *reinterpret_cast<uint32_t*>(p_) = uint32_t(n); }
    char* p_ = nullptr; // null when empty
};

} // namespace vell
