// The track-type table: names, sector sizes, data forms and the type groups.
#include <gtest/gtest.h>

#include "drives/track_types.h"

namespace vantrel::drives {
namespace {

// Each of the seventeen rows below is indexed by its track type number, so row order must follow
// the numbering the functions use; streaming the type into each expectation names the failing row.
TEST(TrackTypes, Table) {
    struct Row {
        const char* name;
        int sector_size;
        int data_form;
        bool raw, xa, pq, pw;
    };
    // The subcode types report a sector size of 0 and data form 2, and every row after XA Mode 2
    // Raw is raw; editing a row changes what the functions must return for that number.
    const Row rows[kTrackTypeCount] = {
        {"Audio", 2352, 0, false, false, false, false},
        {"CD-ROM Mode 1", 2048, 1, false, false, false, false},
        {"CD-ROM Mode 1 Raw", 2352, 1, true, false, false, false},
        {"CD-ROM Mode 2", 2336, 2, false, false, false, false},
        {"CD-ROM Mode 2 Raw", 2352, 2, true, false, false, false},
        {"XA Mode 2 Form 1", 2048, 2, false, true, false, false},
        {"XA Mode 2 Form 2", 2324, 2, false, true, false, false},
        {"XA Mode 2 Mix", 2332, 2, false, true, false, false},
        {"XA Mode 2 Raw", 2352, 2, true, true, false, false},
        {"Audio with P-Q Subcode", 0, 2, true, false, true, false},
        {"Audio with P-W Subcode", 0, 2, true, false, false, true},
        {"CD-ROM Mode 1 Raw with P-Q Subcode", 0, 2, true, false, true, false},
        {"CD-ROM Mode 1 Raw with P-W Subcode", 0, 2, true, false, false, true},
        {"CD-ROM Mode 2 Raw with P-Q Subcode", 0, 2, true, false, true, false},
        {"CD-ROM Mode 2 Raw with P-W Subcode", 0, 2, true, false, false, true},
        {"XA Mode 2 Raw with P-Q Subcode", 0, 2, true, true, true, false},
        {"XA Mode 2 Raw with P-W Subcode", 0, 2, true, true, false, true},
    };
    for (int type = 0; type < kTrackTypeCount; ++type) {
        const Row& r = rows[type];
        EXPECT_EQ(TrackTypeName(type), r.name) << type;
        EXPECT_EQ(TrackTypeSectorSize(type), r.sector_size) << type;
        EXPECT_EQ(TrackTypeDataForm(type), r.data_form) << type;
        EXPECT_EQ(IsRawTrackType(type), r.raw) << type;
        EXPECT_EQ(IsXaTrackType(type), r.xa) << type;
        EXPECT_EQ(HasPqSubcode(type), r.pq) << type;
        EXPECT_EQ(HasPwSubcode(type), r.pw) << type;
    }
    // -1 lies below the table, 17 is the first number past the seventeen rows, and 255 is far
    // beyond; each must give an empty name and a size of 0 rather than a neighbouring row.
    for (int unknown : {-1, 17, 255}) {
        EXPECT_EQ(TrackTypeName(unknown), "") << unknown;
        EXPECT_EQ(TrackTypeSectorSize(unknown), 0) << unknown;
    }
}

}  // namespace
}  // namespace vantrel::drives
