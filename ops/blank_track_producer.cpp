// Source kind 4: blank sectors (pre-gaps and blank space) are zero bytes.
#include <cstring>

#include "ops/track_producer.h"

namespace vantrel::engine {

namespace {

class CBlankProducer final : public CTrackProducer {
public:
    int64_t Fill(uint8_t* data, size_t length) override {
        std::memset(data, 0, length);
        return static_cast<int64_t>(length);
    }
};

}  // namespace

std::unique_ptr<CTrackProducer> CreateBlankProducer(const CTrackDescriptor&) {
    return std::make_unique<CBlankProducer>();
}

}  // namespace vantrel::engine
