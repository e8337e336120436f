// The event log: record bytes, severity limit, a file created anew, refusal of a planted
// symbolic link, many threads logging at once, and the per-thread scratch line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "frame/app_settings.h"
#include "frame/event_log.h"

namespace vantrel::engine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own folder under the build tree, named after the test and wiped first, so
// files left by an earlier run cannot change the result. TearDown stops the log because CEventLog
// keeps its state in statics, and a test that fails partway would otherwise leave logging on for
// the next test.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(VANTREL_BINARY_DIR) / "test-scratch" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { CEventLog::StopLog(); }
    fs::path dir;
};

TEST(EventLogRecord, BytesOfARecord) {
    // "abc" with a text code: length 3, each byte stored plus 3.
    EXPECT_EQ(CEventLog::EncodeRecord(2, 7, 0x8005, "abc"),
              (Bytes{2, 0, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 0x64, 0x65, 0x66}));
    // Exactly 0x8000 keeps its bit; without bit 15 no text is stored.
    EXPECT_EQ(CEventLog::EncodeRecord(1, 1, 0x8000, ""), (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(CEventLog::EncodeRecord(1, 1, 0x0012, "ignored"),
              (Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0}));
    // The addition wraps at 256: 0xFF + 1 is stored as 0.
    const char high[] = {static_cast<char>(0xFF), 0};
    EXPECT_EQ(CEventLog::EncodeRecord(1, 0, 0x8001, high).back(), 0);
}

TEST_F(EventLogTest, WritesRecordsUpToTheSeverityLimitIntoAFreshFile) {
    const fs::path path = dir / "Vantrel.log";
    // The file is filled before StartLog, so the exact comparison at the end shows the log is
    // created anew rather than appended to.
    std::ofstream(path) << "old content that must go";
    // Before StartLog this thread has no scratch line; StartLog provides one.
    EXPECT_EQ(CEventLog::GetLineBuffer(), nullptr);
    ASSERT_TRUE(CEventLog::StartLog(path, 2));
    EXPECT_TRUE(CEventLog::IsOn());
    EXPECT_NE(CEventLog::GetLineBuffer(), nullptr);
    EXPECT_EQ(CEventLog::CategoryMask(), 0xFFFFFFFFu);
    EXPECT_TRUE(CEventLog::WriteRecord(1, 3, 0x8001, "abc"));
    // The severity limit given to StartLog is 2, so a record of severity 3 is refused with false
    // and never reaches the file.
    EXPECT_FALSE(CEventLog::WriteRecord(3, 3, 0x0002, nullptr));  // above the limit
    // Severity 2 equals the limit and is accepted, so the limit is inclusive. Bit 15 is clear
    // here, so the null text is never read.
    EXPECT_TRUE(CEventLog::WriteRecord(2, 4, 0x0003, nullptr));
    CEventLog::StopLog();
    EXPECT_FALSE(CEventLog::IsOn());
    EXPECT_FALSE(CEventLog::WriteRecord(1, 3, 0x0001, nullptr));
    // The file must be exactly the two accepted records, in order, with nothing left of the old
    // content and nothing from the refused ones.
    Bytes expected = CEventLog::EncodeRecord(1, 3, 0x8001, "abc");
    Bytes second = CEventLog::EncodeRecord(2, 4, 0x0003, nullptr);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ReadFile(path), expected);
}

// A symbolic link at the log path must make StartLog fail rather than write through it, and the
// file it points to must keep its bytes.
TEST_F(EventLogTest, APlantedSymbolicLinkIsNotFollowed) {
    const fs::path target = dir / "victim";
    std::ofstream(target) << "precious";
    const fs::path path = dir / "Vantrel.log";
    fs::create_symlink(target, path);
    EXPECT_FALSE(CEventLog::StartLog(path, 4));
    EXPECT_FALSE(CEventLog::IsOn());
    EXPECT_EQ(ReadFile(target), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    // A folder that cannot hold the file also leaves logging off.
    EXPECT_FALSE(CEventLog::StartLog("/proc/no-such-dir/x.log", 4));
}

TEST_F(EventLogTest, WithoutAPathTheLogGoesToTheUserStateFolder) {
    const fs::path state = dir / "state";
    // The value is copied before setenv because the pointer getenv returned may not stay valid
    // afterwards. Keeping `old` as well lets the end of the test tell "unset" apart from "set to
    // empty".
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(DefaultLogPath(), state / "vantrel" / "Vantrel.log");
    // An empty path makes StartLog use DefaultLogPath. The state folder was never created, so the
    // file existing afterwards shows the missing folders get made.
    ASSERT_TRUE(CEventLog::StartLog({}, 4));
    CEventLog::StopLog();
    EXPECT_TRUE(fs::exists(state / "vantrel" / "Vantrel.log"));
    if (old) setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}

TEST_F(EventLogTest, ManyThreadsLoggingAtOnceLoseAndMixNothing) {
    const fs::path path = dir / "threads.log";
    ASSERT_TRUE(CEventLog::StartLog(path, 4));
    constexpr int kThreads = 4, kRecords = 200;
    std::vector<std::thread> threads;
    // Each thread stores its scratch-line pointer here; the check after the join shows that every
    // thread got a buffer of its own.
    std::vector<char*> buffers(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &buffers] {
            char* line = CEventLog::GetLineBuffer();
            buffers[t] = line;
            for (int i = 0; i < kRecords; ++i) {
                std::snprintf(line, CEventLog::kLineBufferSize, "thread %d record %d", t, i);
                // For i = 0 the code is exactly 0x8000 and keeps its bit; for i = 5 it is 0x8005,
                // stored as 5. This is why the expected code is computed the way it is below.
                CEventLog::WriteRecord(1, t, 0x8000 | i, line);
            }
        });
    }
    for (auto& th : threads) th.join();
    CEventLog::StopLog();
    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(buffers[a], buffers[b]);

    // Walk the file record by record; every text must decode to its own source and number.
    const Bytes file = ReadFile(path);
    auto le32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
    };
    // This holds the record number expected next from each thread, so a record that is lost,
    // repeated, out of order or mixed up with another thread fails the walk.
    std::vector<int> next(kThreads, 0);
    size_t at = 0, records = 0;
    // Each record has a 16-byte header: severity, source, code and text length, each a
    // little-endian 32-bit value. The loop stops once fewer than 16 bytes remain.
    while (at + 16 <= file.size()) {
        const uint32_t source = le32(at + 4), code = le32(at + 8), n = le32(at + 12);
        ASSERT_LE(at + 16 + n, file.size());
        std::string text;
        // Each stored byte is the text byte plus the text length. For example, "thread 0 record 5"
        // has 17 characters, so each of its bytes is stored plus 17; the unsigned subtraction and
        // the char cast undo the wrap at 256.
        for (uint32_t i = 0; i < n; ++i) text += static_cast<char>(file[at + 16 + i] - n);
        ASSERT_LT(source, uint32_t(kThreads));
        const uint32_t expected_code = next[source] == 0 ? 0x8000 : uint32_t(next[source]);
        EXPECT_EQ(code, expected_code);
        EXPECT_EQ(text, "thread " + std::to_string(source) + " record " + std::to_string(next[source]));
        ++next[source];
        at += 16 + n;
        ++records;
    }
    // Every byte must belong to a whole record, and all 4 × 200 = 800 records must be present.
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(records, size_t(kThreads * kRecords));
}

}  // namespace
}  // namespace vantrel::engine
