// The offset of local time from Greenwich time for one instant, the one source of the zone of
// every date the tree writes on a disc or into a file. It is taken for the instant itself, so
// a summer date carries the summer offset and a winter date the winter one.
#pragma once

#include <cstdint>
#include <ctime>

namespace vantrel::platform {

// Local time minus Greenwich time at `instant` in 15-minute units (east positive), by the
// zone setting in force now (TZ is read again); 0 when the instant cannot be converted.
int32_t LocalOffsetQuarterHours(std::time_t instant);

}  // namespace vantrel::platform
