#pragma once
// Sees each new owner of CLIPBOARD the moment the X server tells, on an X
// connection and a thread of its own: a read can start before the next copy
// takes the owner's place, however busy the window's thread is.

#include <cstdint>
#include <functional>
#include <memory>

namespace vell {

class SelectionChangeWatch {
public:
    // Called on the watch's thread for every new owner (not for an owner
    // that went away), with the owner's window and the time it took over.
    using new_owner = std::function<void(uint32_t owner, uint32_t time)>;

    // Null when no X server with XFixes can be reached.
    static std::unique_ptr<SelectionChangeWatch> start(new_owner call);
    ~SelectionChangeWatch();
    SelectionChangeWatch(const SelectionChangeWatch&) = delete;
    SelectionChangeWatch& operator=(const SelectionChangeWatch&) = delete;

private:
    struct impl;
    explicit SelectionChangeWatch(std::unique_ptr<impl> d);
    std::unique_ptr<impl> d_;
};

} // namespace vell
