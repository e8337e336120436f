// Track sources of the writing operation: a producer per source kind fills the buffers the
// pump sends, on a worker of its own. A request carries the wanted byte count in dataLength;
// the reply has dataLength = bytes filled and result 0 (filled completely) or 2 (a read
// failed after `dataLength` good bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ops/write_records.h"
#include "frame/worker.h"

namespace vantrel::engine {

class CCDRJob;
class CWriteRecorder;

class CTrackProducer {
public:
    virtual ~CTrackProducer() = default;
    // Fills `length` bytes; positions past the end of the source's data are zeros. Returns the
    // bytes filled, or -1 after a read failure with `filled` good bytes in front.
    virtual int64_t Fill(uint8_t* data, size_t length) = 0;
    // Good bytes in front of a failed Fill.
    int64_t FailedAfter() const { return failed_after_; }
    // The failed Fill cannot be gone past with zeros (the source cannot go on at all).
    bool Fatal() const { return fatal_; }

protected:
    int64_t failed_after_ = 0;
    bool fatal_ = false;
};

// Opens the source of a track on the operation thread. Null with `error` set (the status
// line to show) when it cannot be opened or the kind is not served here.
std::unique_ptr<CTrackProducer> CreateTrackProducer(const CTrackDescriptor& track, CWriteRecorder& recorder,
                                                    bool dao, std::string& error);

// Producers of the single kinds (one file each).
std::unique_ptr<CTrackProducer> CreateFileProducer(const CTrackDescriptor& track, std::string& error);
std::unique_ptr<CTrackProducer> CreateBlankProducer(const CTrackDescriptor& track);
std::unique_ptr<CTrackProducer> CreateAudioProducer(const CTrackDescriptor& track, int byte_order,
                                                    std::string& error);
std::unique_ptr<CTrackProducer> CreateLeadProducer(const CTrackDescriptor& track, CWriteRecorder& recorder);
// Source kind 2: the track's planned volume (its volumeSource).
std::unique_ptr<CTrackProducer> CreateVolumeProducer(const CTrackDescriptor& track, std::string& error);

// A producer running on its worker.
class CTrackSourceWorker {
public:
    explicit CTrackSourceWorker(std::unique_ptr<CTrackProducer> producer) : producer_(std::move(producer)) {}
    ~CTrackSourceWorker() { worker_.Stop(); }
    bool Start(COpWindowLink* link, const std::string& abort_text);
    CWorker& Worker() { return worker_; }

private:
    std::unique_ptr<CTrackProducer> producer_;
    CWorker worker_;
};

}  // namespace vantrel::engine
