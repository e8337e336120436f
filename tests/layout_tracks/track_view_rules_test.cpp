// The rules behind the track layout views and the utilities window: the disc view's scale and
// zoom (fitting an empty layout, the limits, typed zooms) and the names of copied tracks (an
// extension is cut from the last path component only).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "layout/disc_view_scale.h"
#include "layout/track_copy_names.h"

namespace vantrel::layout {
namespace {

TEST(DiscViewScale, FitZoomFillsTheWidthAndStays100WithNothingToFit) {
    const struct {
        int64_t width, used;
        double zoom;
    } cases[] = {
        {700, 333000, 31.5315},
        {700, 0, 100},   // an empty layout: nothing to divide by
        {0, 333000, 100},  // no window width yet
        {700, 1, 10500000},
    };
    for (const auto& c : cases) {
        const double zoom = FitZoom(c.width, c.used);
        EXPECT_TRUE(std::isfinite(zoom)) << c.width << " " << c.used;
        EXPECT_NEAR(zoom, c.zoom, 0.001) << c.width << " " << c.used;
    }
}

TEST(DiscViewScale, UnitsAndSectorsTruncate) {
    EXPECT_EQ(UnitsForSectors(1500, 100), 10);
    EXPECT_EQ(SectorsForUnits(10, 100), 1500);
    EXPECT_EQ(UnitsForSectors(149, 100), 0);
    EXPECT_EQ(SectorsForUnits(1, 3), 5000);
    EXPECT_EQ(SectorsForUnits(5, 0), 0);
}

TEST(DiscViewScale, ZoomStepsAndTypedZoomsKeepToTheLimits) {
    EXPECT_EQ(ZoomIn(100), 200);
    EXPECT_EQ(ZoomIn(4000), 5000);
    EXPECT_EQ(ZoomOut(100), 50);
    EXPECT_EQ(ZoomOut(15), 10);
    const struct {
        const char* text;
        std::optional<double> zoom;
    } cases[] = {{"10", 10}, {"5000", 5000}, {"75", 75}, {"9", std::nullopt}, {"5001", std::nullopt},
                 {"", std::nullopt}, {"abc", std::nullopt}, {"50x", std::nullopt}, {"150%", 150}};
    for (const auto& c : cases) EXPECT_EQ(ParseZoom(c.text), c.zoom) << c.text;
}

TEST(TrackCopyNames, TheExtensionIsCutFromTheLastComponentOnly) {
    const struct {
        const char* typed;
        const char* base;
    } cases[] = {
        {"/music/disc.wav", "/music/disc"},
        {"/music/disc", "/music/disc"},
        {"/music/v1.2/disc", "/music/v1.2/disc"},  // a dot in a folder name is no extension
        {"/music/v1.2/disc.x.wav", "/music/v1.2/disc.x"},
        {"disc.wav", "disc"},
        {"/music/.hidden", "/music/.hidden"},
        {"./disc", "./disc"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutExtension(c.typed), c.base) << c.typed;
    EXPECT_EQ(TrackCopyFileName("/music/disc", 1, true), "/music/disc_01.wav");
    EXPECT_EQ(TrackCopyFileName("disc", 3, false), "disc_03.raw");
}

}  // namespace
}  // namespace vantrel::layout
