// Exclusive use between two real processes: this test program started again as a second
// process opens the recorder over ASPI and holds it; this process is then refused at every
// door (open, unit check, take, execute, and the call-down filter for the system's own
// requests) until the holder ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devices/aspi_transport.h"
#include "devices/cd_units.h"
#include "devices/kvr_library.h"
#include "tests/vxd/driver_fixture.h"
#include "vxd/device_io_control.h"

extern char** environ;

namespace vantrel::vxd {
namespace {

constexpr const char* kHolderVariable = "VANTREL_TEST_KVR_HOLDER";

bool ReadByte(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    char c = 0;
    return ::read(fd, &c, 1) == 1;
}

// The second process: holds the recorder until its parent closes the pipe.
TEST(KvrHolderProcess, HoldsTheRecorder) {
    const char* fds = std::getenv(kHolderVariable);
    if (fds == nullptr) GTEST_SKIP() << "started by KvrDriverProcesses.ExclusiveAccessHeldByOneProcessRefusesAnother only";
    int from_parent = -1;
    int to_parent = -1;
    int folder_at = 0;
    ASSERT_EQ(std::sscanf(fds, "%d,%d,%n", &from_parent, &to_parent, &folder_at), 2);
    // The test environment gave this program a runtime folder of its own; the parent's is the
    // one both must share.
    ::setenv("XDG_RUNTIME_DIR", fds + folder_at, 1);
    devices::SetKvrLibraryFolder(VANTREL_BINARY_DIR);
    testing::TestBus bus(emu::DefaultVirtualBusConfig());
    devices::CCDRUnit unit(16, std::make_unique<devices::CAspiTransport>());
    ASSERT_TRUE(unit.OpenByName("vcd0"));
    ASSERT_TRUE(unit.GainExclusiveAccess());
    ASSERT_EQ(::write(to_parent, "H", 1), 1);
    char c = 0;
    while (::read(from_parent, &c, 1) > 0) {
    }
    unit.ReleaseExclusiveAccess();
}

TEST(KvrDriverProcesses, ExclusiveAccessHeldByOneProcessRefusesAnother) {
    testing::UseOwnRuntimeFolder();  // the child inherits it: one machine for both
    devices::SetKvrLibraryFolder(VANTREL_BINARY_DIR);
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    // The child gets its two ends, and only those, as descriptors 10 and 11: the end this
    // process writes to must not stay open in the child, or the child never sees it closed.
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
    ASSERT_EQ(::posix_spawn_file_actions_adddup2(&actions, to_child[0], 10), 0);
    ASSERT_EQ(::posix_spawn_file_actions_adddup2(&actions, from_child[1], 11), 0);
    const std::string fds = std::string("10,11,") + std::getenv("XDG_RUNTIME_DIR");
    ::setenv(kHolderVariable, fds.c_str(), 1);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string filter = "--gtest_filter=KvrHolderProcess.HoldsTheRecorder";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self, &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::unsetenv(kHolderVariable);
    ::close(to_child[0]);
    ::close(from_child[1]);
    ASSERT_TRUE(ReadByte(from_child[0], 60'000)) << "the holder did not start";

    testing::TestBus bus(emu::DefaultVirtualBusConfig());
    {
        devices::CCDRUnit unit(16, std::make_unique<devices::CAspiTransport>());
        EXPECT_FALSE(unit.OpenByName("vcd0")) << "a held recorder does not answer another process";
        devices::CCDROMUnit reader(16, std::make_unique<devices::CAspiTransport>());
        EXPECT_TRUE(reader.OpenByName("vcd1")) << "the other drive is free";
    }
    testing::LoadedDriver loaded(bus.ns);
    auto check = testing::Record(28, {0, 0, 0, static_cast<std::uint32_t>(::getpid())});
    ASSERT_EQ(loaded.Control(kvr_control::kUnitCheck, check), kvr_control::kDone);
    EXPECT_EQ(testing::Field(check, 16), kvr_control::kHeldByOther);
    auto take = testing::Record(24, {0, 0, 0, 0, static_cast<std::uint32_t>(::getpid()), 1});
    ASSERT_EQ(loaded.Control(kvr_control::kExclusive, take), kvr_control::kDone);
    EXPECT_EQ(testing::Field(take, 12), kvr_control::kHeldByOther) << "a failure, not \"done\"";
    EXPECT_EQ(loaded.driver->ExclusiveCount(), 0);
    std::array<std::uint8_t, 36> data{};
    platform::CompletionEvent done;
    std::array<std::uint8_t, 80> block{};
    platform::aspi::Completion completion{&done, block.data()};
    platform::ScopedHandle buffer(data.data(), data.size(), platform::HandleKind::kBuffer);
    platform::ScopedHandle event(&completion, sizeof completion, platform::HandleKind::kCompletion);
    const std::uint8_t inquiry[] = {0x12, 0, 0, 0, 36, 0};
    block = devices::BuildExecuteBlock(devices::CSCSIAddress(0, 0, 0, 0), inquiry, 6, 36, 0, buffer.Get(), event.Get());
    platform::aspi::Put32(block.data(), 4, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(loaded.driver->DeviceControl(kvr_control::kExecute, block.data(), 80, nullptr), kvr_control::kFailed);
    // The system's own requests are refused by the filter too.
    auto unit = loaded.driver->FindUnit(0, 0, 0);
    ASSERT_NE(unit, nullptr);
    auto request = std::make_shared<IosRequest>();
    request->function = ios_function::kMediaCheck;
    request->completion = [](IosRequest&) {};
    auto seen = request;
    unit->Device()->chain.Send(std::move(request));
    EXPECT_EQ(seen->status, ios_status::kNotReady);
    EXPECT_EQ(seen->detail, 31u);

    ::close(to_child[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder's own test failed";
    ::close(from_child[0]);

    // The holder has ended: the recorder is free.
    take = testing::Record(24, {0, 0, 0, 0, static_cast<std::uint32_t>(::getpid()), 1});
    ASSERT_EQ(loaded.Control(kvr_control::kExclusive, take), kvr_control::kDone);
    EXPECT_EQ(testing::Field(take, 12), kvr_control::kFound);
    auto give = testing::Record(24, {0, 0, 0, 0, static_cast<std::uint32_t>(::getpid()), 0});
    ASSERT_EQ(loaded.Control(kvr_control::kExclusive, give), kvr_control::kDone);
    devices::CCDRUnit unit_after(16, std::make_unique<devices::CAspiTransport>());
    EXPECT_TRUE(unit_after.OpenByName("vcd0"));
    devices::SetKvrLibraryFolder({});
}

}  // namespace
}  // namespace vantrel::vxd
