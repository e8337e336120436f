// The generic MMC recorder class on virtual recorders the database does not know: the write
// speeds and the under-run protection come from what each drive reports, and the writer uses
// them (SET CD SPEED, BUFE in the write parameters page).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "devices/drive_database.h"
#include "drives/drive_factory.h"
#include "drives/writers/generic_mmc_writer.h"
#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

TEST(GenericMmcWriter, SpeedsAndUnderrunProtectionAsTheDriveReportsThem) {
    auto profile = [](const char* family, const char* product, int ansi, bool protection) {
        emu::VirtualDriveProfile p = RecorderProfile();
        p.family = family;
        p.vendor = "ACME";
        p.product = product;
        p.ansi_version = ansi;
        p.underrun_protection = protection;
        return p;
    };
    struct Case {
        const char* name;
        emu::VirtualDriveProfile profile;
        std::vector<int> speeds;  // fastest first
        bool protection;
        int fastest_set;          // the kB/s SET CD SPEED carries for the fastest speed
    };
    const Case cases[] = {
        // Page 0x2A with MMC-3 write speed descriptors.
        {"CD/DVD rewriter of today", profile("mmc-dvdrw", "DVD-RW 48X", 0, true), {48, 40, 32, 24, 16, 10, 4}, true, 8467},
        // A 22-byte page without descriptors: GET PERFORMANCE's one write speed.
        {"older MMC recorder", profile("mmc-cdrw", "CD-RW 4X", 2, false), {4}, false, 706},
        {"older MMC recorder with protection", profile("mmc-cdrw", "CD-RW 4X", 2, true), {4}, true, 706},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto rig = OpenRig(c.profile, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_EQ(rig.unit->DriveClass(), devices::drive_class::kGenericMmcRecorder);
        auto object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, rig.unit->DriveClass(), *rig.unit);
        auto* writer = dynamic_cast<drives::CGenericMmcWriter*>(object.get());
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(writer->IsAtapiFamily(), c.profile.ansi_version == 0);
        EXPECT_EQ(writer->CapabilityFlags(), 3);
        EXPECT_EQ(writer->WriteSpeeds(), c.speeds);
        EXPECT_EQ(writer->OffersUnderrunProtection(), c.protection);

        EXPECT_EQ(writer->SpeedFactorFor(0), c.speeds.front());
        EXPECT_EQ(writer->SpeedFactorFor(c.speeds.back()), c.speeds.back());
        EXPECT_EQ(writer->SpeedFactorFor(52), 0) << "no drive here offers 52x";
        EXPECT_EQ(writer->SpeedFactorFor(53), 0);

        // An offered speed is set as it is; one that is not sets the fastest below it (or the
        // slowest there is) and says so.
        auto last_write_speed = [&] {
            const auto& cdb = rig.transport->cdbs_.back();
            EXPECT_EQ(cdb[0], 0xBB);
            return (cdb[4] << 8) | cdb[5];
        };
        EXPECT_EQ(writer->SetWriteSpeed(c.speeds.front()), 0);
        EXPECT_EQ(last_write_speed(), c.fastest_set);
        EXPECT_EQ(writer->SetWriteSpeed(52), drives::writer_status::kSpeedNotSupported);
        EXPECT_EQ(last_write_speed(), c.fastest_set);
        EXPECT_EQ(writer->SetWriteSpeed(0), 0);
        EXPECT_EQ(last_write_speed(), 0xFFFF);

        // Buffer under-run protection is switched on for the write when the drive offers it.
        ASSERT_EQ(writer->SetSessionParameters(0, 0), 0);
        EXPECT_EQ((rig.Media().WriteParametersPage()[2] & 0x40) != 0, c.protection);
        EXPECT_EQ(rig.Media().WriteParametersPage()[2] & 0x0F, 1) << "Track-At-Once";
    }
}

}  // namespace
}  // namespace vantrel::testing
