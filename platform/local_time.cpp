// Local offset of an instant from the C library's zone rules.
#include "platform/local_time.h"

namespace vantrel::platform {

int32_t LocalOffsetQuarterHours(std::time_t instant) {
    tzset();
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) return 0;
    return static_cast<int32_t>(local.tm_gmtoff / 900);
}

}  // namespace vantrel::platform
