// The system's device-control call to the ATAPI access driver, as the KVR access library
// sees it: a C function that the program exports, so that the library (a shared object of
// its own) reaches the one driver of the process. The driver is loaded on the first call,
// over the process's device namespace, and loaded again when that namespace is replaced.
#pragma once

#include <cstdint>

// The exported name the access library looks up.
#define VANTREL_VXD_DEVICE_IO_CONTROL "VxdDeviceIoControl"

extern "C" {
// Sends device-control `code` with `buffer` (both input and output, `length` bytes) to the
// driver. Returns the driver's answer: 0 done, 1 failed, 87 invalid parameter, -1 pending.
std::int32_t VxdDeviceIoControl(std::uint32_t code, void* buffer, std::uint32_t length, std::uint32_t* returned);
}

namespace vantrel::vxd {
using DeviceIoControlFunction = std::int32_t (*)(std::uint32_t, void*, std::uint32_t, std::uint32_t*);
}  // namespace vantrel::vxd
