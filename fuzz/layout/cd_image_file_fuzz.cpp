// Fuzz target: DecodeCdImage over arbitrary bytes must refuse with a reason or give a
// description that encodes and decodes again to the same description.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "layout/cd_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel::layout;
    std::string error;
    const auto first = DecodeCdImage(std::span<const uint8_t>(data, size), error);
    if (!first) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> saved;
    if (!EncodeCdImage(*first, saved, error)) std::abort();
    const auto second = DecodeCdImage(saved, error);
    if (!second || !(*second == *first)) std::abort();
    return 0;
}
