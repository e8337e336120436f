// CRawFileWriter: writes the sectors of a copied data track into a file as they were read.
#pragma once

#include "ops/track_file_writer.h"

namespace vantrel::engine {

namespace track_copy_texts {
inline constexpr const char* kErrorOpeningDestination = "Error opening destination:  ";
inline constexpr const char* kErrorWritingDestination = "Error writing to destination.";
}  // namespace track_copy_texts

class CRawFileWriter final : public CTrackFileWriter {
public:
    CRawFileWriter() = default;
    ~CRawFileWriter() override;

private:
    bool Create(const std::string& path, int64_t total_bytes) override;
    bool Write(const uint8_t* data, size_t bytes) override;
    bool Complete() override;
    void Abandon() override;
    std::string OpenFailureText(const std::string& shown_path) const override;
    std::string WriteFailureText() const override;

    int fd_ = -1;
};

}  // namespace vantrel::engine
