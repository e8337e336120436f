// Reads and writes the chunk structure shared by the IFF ("FORM", big-endian sizes) and
// RIFF ("RIFF", little-endian sizes) audio files: a container chunk holding a form type and
// a sequence of chunks, each an identifier, a size, the contents and a pad byte when the
// size is odd. Every size read from a file is bounded by what remains of its container and
// of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_stream.h"
#include "platform/byte_order.h"

namespace vantrel::audio {

// Four characters in file order as one number, the way chunk identifiers are compared.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

enum ChunkStatus : int {
    kChunkOk = 0,
    kChunkNotFound = 1,
    kChunkIoError = 2,
    kChunkMalformed = 3,  // not the expected container, or a malformed chunk
};

enum ChunkKind : int {
    kChunkStop = 0,         // data chunk where a parse stops
    kChunkProperty = 1,     // contents kept when reading
    kChunkWritten = 2,      // contents written by WriteHeader
    kChunkDataWritten = 3,  // header written, then the caller writes the data
};

struct CChunkRecord {
    int kind = kChunkStop;
    uint32_t form_type = 0;
    uint32_t id = 0;
    uint32_t size = 0;
    std::vector<uint8_t> contents;
    uint64_t consumed = 0;
    uint64_t SizeOnDisc() const { return 8 + uint64_t{size} + (size & 1); }
};

class CChunkParser {
public:
    void Attach(CAudioStream* stream) { stream_ = stream; }

    void AddProperty(uint32_t form_type, uint32_t id) { Add(kChunkProperty, form_type, id); }
    void AddStop(uint32_t form_type, uint32_t id) { Add(kChunkStop, form_type, id); }

    // byte_order 1: big-endian sizes (IFF); 0: little-endian (RIFF).
    void Parse(int byte_order, uint32_t container_id = FourCC("FORM"));

    // The opening every single-header format shares: starts afresh on the stream, parses the
    // container up to its sound data chunk and gives the header chunk's contents; none when
    // the parse failed or the header was not met.
    const std::vector<uint8_t>* ParseHeader(CAudioStream* stream, int byte_order, uint32_t container_id,
                                            uint32_t form_type, uint32_t header_id, uint32_t data_id);

    // The stored contents of a property chunk; none (status 1) when it was not met.
    const std::vector<uint8_t>* GetProperty(uint32_t form_type, uint32_t id);
    // The data chunk where the parse stopped; false (status 1) when none.
    bool GetStop(uint32_t& size, uint32_t& id, uint32_t& form_type);

    void ReadData(void* buffer, size_t bytes);
    void WriteData(const void* buffer, size_t bytes);
    void SeekData(int64_t offset, int origin);

    void PutProperty(uint32_t form_type, uint32_t id, const void* contents, uint32_t size);
    void PutData(uint32_t form_type, uint32_t id, uint32_t size);
    // Writes the container header and every kind-2 chunk, then the header of the first data
    // chunk. Fails (status 3) when the container would be larger than its size field holds.
    void WriteHeader(int byte_order, uint32_t container_id);
    // Ends the data chunk being written (its pad byte) and writes the next one's header.
    void NextData();

    uint32_t FormType() const { return form_type_; }
    int status = kChunkOk;

private:
    void Add(int kind, uint32_t form_type, uint32_t id);
    CChunkRecord* Find(int kind, uint32_t form_type, uint32_t id);
    uint32_t DecodeSize(const uint8_t* p) const { return byte_order_ ? platform::LoadBE32(p) : platform::LoadLE32(p); }
    void EncodeSize(uint8_t* p, uint32_t v) const {
        if (byte_order_) platform::StoreBE32(p, v); else platform::StoreLE32(p, v);
    }

    CAudioStream* stream_ = nullptr;
    std::vector<CChunkRecord> records_;
    int current_ = -1;  // index of the current data chunk
    int writing_ = -1;  // index of the record whose data is being written
    uint32_t form_type_ = 0;
    uint64_t remaining_ = 0;
    uint64_t consumed_ = 0;
    int byte_order_ = 0;
};

}  // namespace vantrel::audio
