// 32-bit handles for addresses that must travel in 4-byte fields (the ASPI blocks): a
// process-wide table from handle to address, size and kind. Whoever dereferences a handle
// does so inside With, under the table's lock, so an entry that its owner removes can never
// be written after the removal: a request that ends after its unit gave up finds no entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace vantrel::platform {

enum class HandleKind { kBuffer, kCompletion };

class HandleTable {
public:
    // 0 when the table is full (never a valid handle).
    std::uint32_t Add(void* address, std::size_t size, HandleKind kind);
    void Remove(std::uint32_t handle);
    // Runs `use` with the entry's address and size under the table's lock; false (and `use`
    // not run) when the handle is unknown or of another kind.
    bool With(std::uint32_t handle, HandleKind kind, const std::function<void(void*, std::size_t)>& use);
    std::size_t Count() const;

private:
    struct Entry {
        void* address = nullptr;
        std::size_t size = 0;
        HandleKind kind = HandleKind::kBuffer;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::uint32_t next_ = 1;
};

HandleTable& ProcessHandleTable();

// An entry removed again when the owner goes away.
class ScopedHandle {
public:
    ScopedHandle() = default;
    ScopedHandle(void* address, std::size_t size, HandleKind kind)
        : handle_(ProcessHandleTable().Add(address, size, kind)) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            other.handle_ = 0;
        }
        return *this;
    }
    void Reset() {
        if (handle_ != 0) ProcessHandleTable().Remove(handle_);
        handle_ = 0;
    }
    std::uint32_t Get() const { return handle_; }

private:
    std::uint32_t handle_ = 0;
};

}  // namespace vantrel::platform
