// Test programs that open units register the drive families first, as the programs do at
// start-up.
#include <gtest/gtest.h>

#include "drives/drive_factory.h"

namespace {

class DriveFamilies : public ::testing::Environment {
public:
    void SetUp() override { vantrel::drives::RegisterDriveFamilies(); }
};

[[maybe_unused]] ::testing::Environment* const g_drive_families =
    ::testing::AddGlobalTestEnvironment(new DriveFamilies);

}  // namespace
