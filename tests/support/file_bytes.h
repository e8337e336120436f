// Whole-file reads and writes for the tests' inputs and for what the programs wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace vantrel::test_files {

// The file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// `bytes` of noise from `seed`, the same for the same seed: sector contents that no two
// places of a disc share.
inline std::vector<std::uint8_t> Noise(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> out(bytes);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

// A 44 100 Hz 16-bit stereo WAVE file holding `pcm` (little-endian samples, as a CD holds them).
inline std::vector<std::uint8_t> CdWave(const std::vector<std::uint8_t>& pcm) {
    std::vector<std::uint8_t> out;
    auto tag = [&](std::string_view t) { out.insert(out.end(), t.begin(), t.end()); };
    auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto size = static_cast<std::uint32_t>(pcm.size());
    tag("RIFF"), le(36 + size, 4), tag("WAVE"), tag("fmt "), le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4),
        le(4, 2), le(16, 2), tag("data"), le(size, 4);
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

}  // namespace vantrel::test_files
