// The device layer's log sink.
#include "devices/device_log.h"

#include <mutex>

namespace vantrel::devices {

namespace {
std::mutex g_mutex;
DeviceLogSink g_sink;
int g_level = 0;
unsigned g_categories = 0;
}  // namespace

void SetDeviceLogSink(DeviceLogSink sink, int level, unsigned categories) {
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
    g_level = level;
    g_categories = categories;
}

// An entry passes at a level no higher than the set one and with a shared category bit: level 2
// with 0x1C passes under level 3 and mask 0x04.
bool DeviceLogEnabled(int level, unsigned categories) {
    std::lock_guard lock(g_mutex);
    return g_sink && g_level >= level && (g_categories & categories) != 0;
}

void DeviceLog(int level, unsigned categories, int code, std::string text) {
    DeviceLogSink sink;
    {
        std::lock_guard lock(g_mutex);
        if (!g_sink || g_level < level || (g_categories & categories) == 0) return;
        // The sink is copied and then called outside the lock, so a sink that logs again cannot
        // deadlock.
        sink = g_sink;
    }
    sink(DeviceLogEntry{level, categories, code, std::move(text)});
}

}  // namespace vantrel::devices
