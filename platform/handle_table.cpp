// The process-wide handle table.
#include "platform/handle_table.h"

namespace vantrel::platform {

std::uint32_t HandleTable::Add(void* address, std::size_t size, HandleKind kind) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= 0xFFFF'FFFEu) return 0;
    // Handles are not reused at once: a late answer to a removed handle must not reach the
    // next owner of the same number.
    while (next_ == 0 || entries_.contains(next_)) ++next_;
    const std::uint32_t handle = next_++;
    entries_[handle] = Entry{address, size, kind};
    return handle;
}

void HandleTable::Remove(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    entries_.erase(handle);
}

bool HandleTable::With(std::uint32_t handle, HandleKind kind, const std::function<void(void*, std::size_t)>& use) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(handle);
    if (found == entries_.end() || found->second.kind != kind) return false;
    use(found->second.address, found->second.size);
    return true;
}

std::size_t HandleTable::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

HandleTable& ProcessHandleTable() {
    static HandleTable table;
    return table;
}

}  // namespace vantrel::platform
