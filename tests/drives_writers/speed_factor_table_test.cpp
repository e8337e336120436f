// The speed factor answers (operation 9) of the MMC writer classes for every class and
// model variant, written disc and erasable disc: the factor a drive uses for a requested one,
// 0 where it cannot meet the request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drives/writers/mmc_writer_classes.h"

namespace vantrel::testing {
namespace {

struct SpeedRow {
    std::vector<int> classes;
    std::vector<int> variants;  // the row holds for each of them
    bool erasable;
    int answers[7];  // for the requests 0, 1, 2, 4, 6, 8 and another (3)
};

constexpr int kRequests[7] = {0, 1, 2, 4, 6, 8, 3};

// Every class and variant of the MMC-derived writers; variants 0-7 for the classes that
// answer by variant, 0-2 for the others (which answer alike for all).
const std::vector<int> kAnyVariant = {0, 1, 2};

const SpeedRow kRows[] = {
    {{1013, 1014}, kAnyVariant, false, {2, 1, 2, 0, 0, 0, 0}},
    {{1013, 1014}, kAnyVariant, true, {2, 1, 2, 0, 0, 0, 0}},
    {{1011, 1012, 1016, 1019}, kAnyVariant, false, {4, 1, 2, 4, 0, 0, 0}},
    {{1011, 1012, 1016, 1019}, kAnyVariant, true, {4, 1, 2, 4, 0, 0, 0}},
    {{1017}, kAnyVariant, false, {8, 1, 2, 4, 6, 8, 0}},
    {{1017}, kAnyVariant, true, {8, 1, 2, 4, 6, 8, 0}},
    {{1018}, kAnyVariant, false, {8, 1, 2, 4, 6, 0, 0}},
    {{1018}, kAnyVariant, true, {8, 1, 2, 4, 6, 0, 0}},
    {{2003}, kAnyVariant, false, {2, 1, 2, 0, 0, 0, 0}},
    {{2003}, kAnyVariant, true, {2, 0, 2, 0, 0, 0, 0}},
    {{2007}, kAnyVariant, false, {4, 1, 2, 4, 0, 0, 0}},
    {{2007}, kAnyVariant, true, {2, 0, 2, 0, 0, 0, 0}},
    // The SCSI and ATAPI cue sheet classes answer by variant.
    {{1010, 2005}, {1, 3}, false, {4, 1, 2, 4, 0, 0, 0}},
    {{1010, 2005}, {1, 3}, true, {2, 0, 2, 0, 0, 0, 0}},
    {{1009, 2004}, {1, 2, 3}, false, {4, 1, 2, 4, 0, 0, 0}},
    {{1009, 2004}, {1, 2, 3}, true, {2, 0, 2, 0, 0, 0, 0}},
    {{1010, 2005}, {2, 4, 5}, false, {2, 1, 2, 0, 0, 0, 0}},
    {{1010, 2005}, {2, 4, 5}, true, {2, 0, 2, 0, 0, 0, 0}},
    {{1009, 2004}, {4}, false, {2, 1, 2, 0, 0, 0, 0}},
    {{1009, 2004}, {4}, true, {2, 0, 2, 0, 0, 0, 0}},
    {{1010, 2005}, {6}, false, {4, 1, 2, 4, 0, 0, 0}},
    {{1010, 2005}, {6}, true, {4, 0, 2, 4, 0, 0, 0}},
    {{1009, 2004}, {5}, false, {4, 1, 2, 4, 0, 0, 0}},
    {{1009, 2004}, {5}, true, {4, 0, 2, 4, 0, 0, 0}},
    {{1010, 2005}, {0, 7}, false, {0, 0, 0, 0, 0, 0, 0}},
    {{1010, 2005}, {0, 7}, true, {0, 0, 0, 0, 0, 0, 0}},
    {{1009, 2004}, {0, 6, 7}, false, {0, 0, 0, 0, 0, 0, 0}},
    {{1009, 2004}, {0, 6, 7}, true, {0, 0, 0, 0, 0, 0, 0}},
};

TEST(SpeedFactorTable, EveryMmcClassAndVariant) {
    for (const SpeedRow& row : kRows) {
        for (const int drive_class : row.classes) {
            for (const int variant : row.variants) {
                for (int i = 0; i < 7; ++i)
                    EXPECT_EQ(drives::MmcSpeedFactor(drive_class, variant, row.erasable, kRequests[i]), row.answers[i])
                        << "class " << drive_class << " variant " << variant << (row.erasable ? " erasable" : "")
                        << " factor " << kRequests[i];
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::testing
