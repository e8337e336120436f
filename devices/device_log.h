// The engine log as the device layer sees it: a sink that front ends install, a level
// and category mask, and the log codes of the unit and the scanner.
#pragma once

#include <functional>
#include <string>

namespace vantrel::devices {

struct DeviceLogEntry {
    int level = 0;
    unsigned categories = 0;  // category bits of the entry
    int code = 0;             // 0 for plain text lines
    std::string text;
};

using DeviceLogSink = std::function<void(const DeviceLogEntry&)>;

// Installs the sink (null turns the log off) with the level and categories it accepts.
void SetDeviceLogSink(DeviceLogSink sink, int level, unsigned categories);
bool DeviceLogEnabled(int level, unsigned categories);
void DeviceLog(int level, unsigned categories, int code, std::string text);

inline constexpr unsigned kLogUnitCategories = 0x03;     // bits 0-1
inline constexpr unsigned kLogScannerCategories = 0x1C;  // bits 2-4

}  // namespace vantrel::devices
