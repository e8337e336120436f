// What an open fake node answers: the SCSI generic driver's ioctls (SG_IO and its settings), on
// /dev/srN the CD-ROM layer's ioctls too, and read() of 2048-byte blocks on /dev/srN.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "shim/fake_devices.h"

namespace vantrel::shim {

// One open of a node; duplicated descriptors share it (and its file offset), as the kernel's
// open file does.
struct OpenNode {
    FakeNode node;
    off_t offset = 0;
    int timeout_jiffies = 6000;  // the sg driver's default: 60 s at 100 Hz
    int reserved_size = 32768;
};

// The ioctl's return value, or -1 with errno set.
int NodeIoctl(OpenNode& open, unsigned long request, void* arg);
ssize_t NodeRead(OpenNode& open, void* buffer, std::size_t count);
off_t NodeSeek(OpenNode& open, off_t offset, int whence);

}  // namespace vantrel::shim
