// The buffer a transport hands the device instead of the caller's own: outgoing data is copied
// in, incoming data starts from zeros (a device moving fewer bytes than it reports never hands
// back an older request's), and only a request that is collected copies back to the caller, so
// a request the unit gave up on can never write into the caller's memory later.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "devices/scsi_transport.h"

namespace vantrel::devices {

class CBounceBuffer {
public:
    // Takes the request's data; false when there is no memory for it.
    bool Prepare(const SCSIRequest& request) {
        const std::uint32_t length = request.data != nullptr ? request.length : 0;
        try {
            bytes_.resize(length);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (length > 0 && request.direction == 1)
            std::memcpy(bytes_.data(), request.data, length);
        else
            std::fill(bytes_.begin(), bytes_.end(), 0);
        caller_data_ = request.data;
        caller_length_ = length;
        data_in_ = length > 0 && request.direction != 1;
        return true;
    }

    std::uint8_t* Data() { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    std::uint32_t CallerLength() const { return caller_length_; }

    // Copies at most `moved` bytes that came in back to the caller, then forgets the caller.
    void Deliver(std::size_t moved) {
        if (data_in_ && caller_data_ != nullptr)
            std::memcpy(caller_data_, bytes_.data(), std::min({moved, std::size_t{caller_length_}, bytes_.size()}));
        Forget();
    }

    // The request is over without a copy back (given up, failed, or not passing through here).
    void Forget() {
        caller_data_ = nullptr;
        caller_length_ = 0;
        data_in_ = false;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t* caller_data_ = nullptr;
    std::uint32_t caller_length_ = 0;
    bool data_in_ = false;
};

}  // namespace vantrel::devices
