// The zone offset of on-disc and on-file times in a zone with daylight saving: a summer and a
// winter instant, as the ISO 9660 dates and the job's volume transfer take it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "frame/cdr_job.h"
#include "iso/date_stamp.h"
#include "platform/local_time.h"

namespace vantrel {
namespace {

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(LocalTime, SummerAndWinterOffsetsAgreeForEveryUser) {
    ZoneScope zone("Europe/Berlin");
    struct Case {
        const char* name;
        std::time_t instant;
        int quarterHours;
    };
    const Case cases[] = {
        {"1 July 2025, 12:00 UTC (summer time, +2:00)", 1751371200, 8},
        {"15 January 2025, 12:00 UTC (standard time, +1:00)", 1736942400, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::LocalOffsetQuarterHours(c.instant), c.quarterHours) << c.name;
        EXPECT_EQ(iso::LocalGreenwichOffset(c.instant), c.quarterHours) << c.name;
    }
    // The job takes the offset of the moment of its transfer, as an ISO date of that moment.
    engine::CCDRJob job;
    job.TransferVolumeOptions(engine::COptionRecord{});
    EXPECT_EQ(job.greenwichOffset, iso::LocalGreenwichOffset(std::time(nullptr)));
}

}  // namespace
}  // namespace vantrel
