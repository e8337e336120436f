// Helpers of the audio tests: temporary folders, running outside tools, and building small
// chunked files byte by byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"

namespace vantrel::audio::testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-audio-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

using RunResult = vantrel::test_process::ShellRun;

// Runs a shell command line and collects its standard output.
inline RunResult RunCommand(const std::string& command) { return vantrel::test_process::RunShell(command); }

inline Bytes ReadFile(const std::string& path) { return vantrel::test_files::ReadBytes(path); }
inline void WriteFile(const std::string& path, const Bytes& bytes) { vantrel::test_files::WriteBytes(path, bytes); }

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
inline void AppendText(Bytes& to, const char* text) {
    for (const char* p = text; *p; ++p) to.push_back(static_cast<uint8_t>(*p));
}
inline void AppendBE16(Bytes& to, uint16_t v) { to.push_back(uint8_t(v >> 8)); to.push_back(uint8_t(v)); }
inline void AppendLE16(Bytes& to, uint16_t v) { to.push_back(uint8_t(v)); to.push_back(uint8_t(v >> 8)); }
inline void AppendBE32(Bytes& to, uint32_t v) { AppendBE16(to, uint16_t(v >> 16)); AppendBE16(to, uint16_t(v)); }
inline void AppendLE32(Bytes& to, uint32_t v) { AppendLE16(to, uint16_t(v)); AppendLE16(to, uint16_t(v >> 16)); }

// One chunk: identifier, size (big-endian for IFF, little-endian for RIFF), contents, pad.
// `size` overrides the true size when a test wants a lying header.
inline Bytes Chunk(const char* id, const Bytes& contents, bool big_endian, int64_t size = -1) {
    Bytes chunk;
    AppendText(chunk, id);
    const auto announced = static_cast<uint32_t>(size < 0 ? static_cast<int64_t>(contents.size()) : size);
    if (big_endian) AppendBE32(chunk, announced); else AppendLE32(chunk, announced);
    Append(chunk, contents);
    if (contents.size() & 1) chunk.push_back(0);
    return chunk;
}

// A container ("RIFF" or "FORM") holding a form type and the given chunks.
inline Bytes Container(const char* id, const char* form, const Bytes& chunks, bool big_endian,
                       int64_t size = -1) {
    Bytes body;
    AppendText(body, form);
    Append(body, chunks);
    return Chunk(id, body, big_endian, size);
}

// The 16-byte "fmt " contents of a PCM WAVE file.
inline Bytes WaveFmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes f;
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    AppendLE16(f, tag);
    AppendLE16(f, channels);
    AppendLE32(f, rate);
    AppendLE32(f, rate * align);
    AppendLE16(f, align);
    AppendLE16(f, bits);
    return f;
}

inline Bytes WaveFile(const Bytes& fmt, const Bytes& data) {
    Bytes chunks = Chunk("fmt ", fmt, false);
    Append(chunks, Chunk("data", data, false));
    return Container("RIFF", "WAVE", chunks, false);
}

// 16-bit samples, least significant byte first.
inline Bytes Samples16LE(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples) AppendLE16(b, static_cast<uint16_t>(s));
    return b;
}

inline std::vector<int16_t> ToSamples16LE(const Bytes& b, size_t count = SIZE_MAX) {
    std::vector<int16_t> s;
    for (size_t i = 0; i + 1 < b.size() && s.size() < count; i += 2) s.push_back(static_cast<int16_t>(platform::LoadLE16(&b[i])));
    return s;
}

}  // namespace vantrel::audio::testing
