#pragma once
// A stored item and its owners' count in one allocation: a pointer of eight
// bytes, where a shared pointer took sixteen and its control block sixteen
// more for each of a million items. Counted as a shared pointer counts, so
// copies may be taken and dropped on any thread.

#include "core/entry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vell {

class entry_ptr {
public:
    entry_ptr() noexcept = default;
    entry_ptr(std::nullptr_t) noexcept {} // NOLINT: as a null pointer
    entry_ptr(const entry_ptr& other) noexcept : p_(other.p_)
    {
        if (p_)
            p_->owners.fetch_add(1, std::memory_order_relaxed);
    }
    entry_ptr(entry_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    entry_ptr& operator=(const entry_ptr& other) noexcept
    {
        entry_ptr(other).swap(*this);
        return *this;
    }
    entry_ptr& operator=(entry_ptr&& other) noexcept
    {
        entry_ptr(std::move(other)).swap(*this);
        return *this;
    }
    ~entry_ptr() { release(); }

    void reset() noexcept { entry_ptr().swap(*this); }
    void swap(entry_ptr& other) noexcept { std::swap(p_, other.p_); }
    const entry* get() const noexcept { return p_ ? &p_->item : nullptr; }
    const entry& operator*() const noexcept { return p_->item; }
    const entry* operator->() const noexcept { return &p_->item; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Owners now, this one included (tests: whether a list still holds it).
    long use_count() const noexcept { return p_ ? long(p_->owners.load(std::memory_order_relaxed)) : 0; }

    friend bool operator==(const entry_ptr& a, const entry_ptr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const entry_ptr& a, std::nullptr_t) noexcept { return !a.p_; }

    friend entry_ptr make_item(entry&& e);
    friend entry_ptr make_item(const entry& e);

private:
    struct counted {
        explicit counted(entry&& e) : item(std::move(e)) {}
        explicit counted(const entry& e) : item(e) {}
        std::atomic<uint32_t> owners{1};
        entry item;
    };
    explicit entry_ptr(counted* p) noexcept : p_(p) {}
    void release() noexcept
    {
        // As a shared pointer: the last owner sees every other owner's writes before it frees.
        if (p_ && p_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete p_;
    }
    counted* p_ = nullptr;
};

// The only ways a stored item is made.
inline entry_ptr make_item(entry&& e)
{
    return entry_ptr(new entry_ptr::counted(std::move(e)));
}
inline entry_ptr make_item(const entry& e)
{
    return entry_ptr(new entry_ptr::counted(e));
}

using entry_list = std::vector<entry_ptr>;

} // namespace vell
