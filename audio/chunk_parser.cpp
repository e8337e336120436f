// Reads and writes IFF and RIFF chunk structures.
#include "audio/chunk_parser.h"

#include <algorithm>

namespace vantrel::audio {

// Duplicates are kept; `Find` only ever returns the first of them.
void CChunkParser::Add(int kind, uint32_t form_type, uint32_t id) {
    CChunkRecord record;
    record.kind = kind;
    record.form_type = form_type;
    record.id = id;
    records_.push_back(std::move(record));
}

// Linear search for the first record matching all three keys. The pointer points into `records_`,
// so any later `Add` that grows the vector can invalidate it.
CChunkRecord* CChunkParser::Find(int kind, uint32_t form_type, uint32_t id) {
    for (auto& record : records_) {
        if (record.kind == kind && record.form_type == form_type && record.id == id) return &record;
    }
    return nullptr;
}

// The reset also drops the attached stream and every earlier registration, which is why `Attach`
// follows it. The returned pointer points into `records_`.
const std::vector<uint8_t>* CChunkParser::ParseHeader(CAudioStream* stream, int byte_order, uint32_t container_id,
                                                     uint32_t form_type, uint32_t header_id, uint32_t data_id) {
    *this = CChunkParser();
    Attach(stream);
    AddProperty(form_type, header_id);
    AddStop(form_type, data_id);
    Parse(byte_order, container_id);
    if (status != kChunkOk) return nullptr;
    return GetProperty(form_type, header_id);
}

void CChunkParser::Parse(int byte_order, uint32_t container_id) {
    byte_order_ = byte_order;
    // Malformed is the default, so each bare `return` below reports a wrong container or a bad
    // chunk.
    status = kChunkMalformed;
    if (stream_ == nullptr) return;
    if (current_ >= 0) {
        // Skip what is left of the data chunk the last parse stopped at.
        const CChunkRecord& data = records_[static_cast<size_t>(current_)];
        // The rest of the stopped chunk, pad byte included, is skipped so the stream reaches the
        // next chunk header: with size 1001 and 400 consumed, whole is 1002 and the seek is 602.
        const uint64_t whole = uint64_t{data.size} + (data.size & 1);
        current_ = -1;
        if (data.consumed < whole) {
            stream_->Seek(static_cast<int64_t>(whole - data.consumed), kSeekCurrent);
            if (stream_->error != kStreamOk) {
                status = kChunkIoError;
                return;
            }
        }
    }
    current_ = -1;

    uint8_t header[12];
    stream_->Read(header, sizeof header);
    if (stream_->error != kStreamOk) {
        status = kChunkIoError;
        return;
    }
    if (platform::LoadBE32(header) != container_id) return;
    // The size counts the 4-byte form type, so a smaller size cannot hold even that.
    const uint32_t container_size = DecodeSize(header + 4);
    if (container_size < 4) return;
    form_type_ = platform::LoadBE32(header + 8);

    // The container's contents end at its size or at the end of the file, whichever is first.
    const int64_t file_length = stream_->GetLength();
    const int64_t position = stream_->GetPosition();
    if (stream_->error != kStreamOk) {
        status = kChunkIoError;
        return;
    }
    // The stream now stands just past the 12-byte header. With a container size of 1000 and 500
    // bytes left in the file, remaining is min(996, 500) = 500.
    const uint64_t in_file = file_length > position ? static_cast<uint64_t>(file_length - position) : 0;
    remaining_ = std::min<uint64_t>(container_size - 4, in_file);
    consumed_ = 0;

    const bool known_form = std::any_of(records_.begin(), records_.end(), [&](const CChunkRecord& r) {
        return r.form_type == form_type_ && (r.kind == kChunkStop || r.kind == kChunkProperty);
    });
    // A container whose form type has no registration is skipped whole and still counts as a
    // success, but with no stop, so `GetStop` then fails.
    if (!known_form) {
        stream_->Seek(static_cast<int64_t>(remaining_), kSeekCurrent);
        status = stream_->error == kStreamOk ? kChunkOk : kChunkIoError;
        return;
    }

    while (consumed_ < remaining_) {
        // Trailing bytes too few for a chunk header end the container.
        if (remaining_ - consumed_ < 8) break;
        uint8_t chunk[8];
        stream_->Read(chunk, sizeof chunk);
        if (stream_->error != kStreamOk) {
            status = kChunkIoError;
            return;
        }
        const uint32_t id = platform::LoadBE32(chunk);
        const uint32_t size = DecodeSize(chunk + 4);
        if (size == 0) return;  // malformed
        // The bytes after this chunk's header. The padded length is clipped to it, so a pad byte
        // missing at the container's end is never sought past.
        const uint64_t available = remaining_ - consumed_ - 8;
        const uint64_t padded = std::min<uint64_t>(uint64_t{size} + (size & 1), available);

        // Returning with the stream at the first data byte, so chunks after the data chunk,
        // properties included, are not read by this parse.
        if (CChunkRecord* stop = Find(kChunkStop, form_type_, id)) {
            // A data chunk that runs past its container holds only the bytes really there.
            stop->size = static_cast<uint32_t>(std::min<uint64_t>(size, available));
            stop->consumed = 0;
            current_ = static_cast<int>(stop - records_.data());
            status = kChunkOk;
            return;
        }
        if (size > available) return;  // malformed: the chunk runs past its container
        if (CChunkRecord* property = Find(kChunkProperty, form_type_, id)) {
            // A repeated property chunk replaces the contents of the earlier one.
            property->contents.assign(size, 0);
            property->size = size;
            stream_->Read(property->contents.data(), size);
            // The pad byte is skipped only when the container actually holds it.
            if (stream_->error == kStreamOk && padded > size) stream_->Seek(1, kSeekCurrent);
        } else {
            stream_->Seek(static_cast<int64_t>(padded), kSeekCurrent);
        }
        if (stream_->error != kStreamOk) {
            status = kChunkIoError;
            return;
        }
        consumed_ += 8 + padded;
    }
    status = kChunkOk;
}

// A record with empty contents counts as not met. Since zero-sized chunks are refused while
// parsing, that means the chunk was never read.
const std::vector<uint8_t>* CChunkParser::GetProperty(uint32_t form_type, uint32_t id) {
    CChunkRecord* record = Find(kChunkProperty, form_type, id);
    if (record == nullptr || record->contents.empty()) {
        status = kChunkNotFound;
        return nullptr;
    }
    status = kChunkOk;
    return &record->contents;
}

bool CChunkParser::GetStop(uint32_t& size, uint32_t& id, uint32_t& form_type) {
    if (current_ < 0) {
        status = kChunkNotFound;
        return false;
    }
    const CChunkRecord& record = records_[static_cast<size_t>(current_)];
    size = record.size;
    id = record.id;
    form_type = record.form_type;
    status = kChunkOk;
    return true;
}

// Successful reads are counted against the current data chunk so the next `Parse` knows how much
// of it to skip. The read itself is not limited to the chunk's size.
void CChunkParser::ReadData(void* buffer, size_t bytes) {
    if (stream_ == nullptr) {
        status = kChunkIoError;
        return;
    }
    stream_->Read(buffer, bytes);
    status = stream_->error == kStreamOk ? kChunkOk : kChunkIoError;
    if (status == kChunkOk && current_ >= 0) records_[static_cast<size_t>(current_)].consumed += bytes;
}

void CChunkParser::WriteData(const void* buffer, size_t bytes) {
    if (stream_ == nullptr) {
        status = kChunkIoError;
        return;
    }
    stream_->Write(buffer, bytes);
    status = stream_->error == kStreamOk ? kChunkOk : kChunkIoError;
}

// The movement is measured from the stream's positions rather than taken from `offset`, so any
// origin works. A move back past the chunk's start floors the count at 0: with 100 consumed and a
// move of −150, consumed becomes 0.
void CChunkParser::SeekData(int64_t offset, int origin) {
    if (stream_ == nullptr) {
        status = kChunkIoError;
        return;
    }
    const int64_t before = stream_->GetPosition();
    stream_->Seek(offset, origin);
    status = stream_->error == kStreamOk ? kChunkOk : kChunkIoError;
    if (status == kChunkOk && current_ >= 0) {
        const int64_t after = stream_->GetPosition();
        auto& consumed = records_[static_cast<size_t>(current_)].consumed;
        const int64_t moved = after - before;
        consumed = moved < 0 && static_cast<uint64_t>(-moved) > consumed ? 0 : consumed + moved;
    }
}

// The contents are copied now and written only by `WriteHeader`, after the container header.
void CChunkParser::PutProperty(uint32_t form_type, uint32_t id, const void* contents, uint32_t size) {
    Add(kChunkWritten, form_type, id);
    auto& record = records_.back();
    const auto* bytes = static_cast<const uint8_t*>(contents);
    record.contents.assign(bytes, bytes + size);
    record.size = size;
}

// Only the size is kept; the caller writes the data itself after `WriteHeader` or `NextData` has
// written this chunk's header.
void CChunkParser::PutData(uint32_t form_type, uint32_t id, uint32_t size) {
    Add(kChunkDataWritten, form_type, id);
    records_.back().size = size;
}

// The container size adds 4 to every record's size on disc, data records included. For an 18-byte
// property and a 1001-byte data chunk that is 4 + 26 + 1010 = 1040.
void CChunkParser::WriteHeader(int byte_order, uint32_t container_id) {
    byte_order_ = byte_order;
    status = kChunkMalformed;
    if (stream_ == nullptr || records_.empty()) return;
    uint64_t container = 4;
    for (const auto& record : records_) container += record.SizeOnDisc();
    if (container > UINT32_MAX) return;
    uint8_t header[12];
    platform::StoreBE32(header, container_id);
    EncodeSize(header + 4, static_cast<uint32_t>(container));
    // The form type is taken from the last record added.
    platform::StoreBE32(header + 8, records_.back().form_type);
    stream_->Write(header, sizeof header);
    for (const auto& record : records_) {
        if (stream_->error != kStreamOk) break;
        // Contents chunks all come first, in the order added. Data chunks get only their headers,
        // one at a time, through `NextData`.
        if (record.kind != kChunkWritten) continue;
        uint8_t chunk[8];
        platform::StoreBE32(chunk, record.id);
        EncodeSize(chunk + 4, record.size);
        stream_->Write(chunk, sizeof chunk);
        if (stream_->error == kStreamOk) stream_->Write(record.contents.data(), record.contents.size());
        if (stream_->error == kStreamOk && (record.size & 1)) {
            const uint8_t pad = 0;
            stream_->Write(&pad, 1);
        }
    }
    if (stream_->error != kStreamOk) {
        status = kChunkIoError;
        return;
    }
    // Starting from −1 makes `NextData` search from the first record and write no pad byte for a
    // previous chunk.
    writing_ = -1;
    NextData();
}

// Once the last data chunk is passed, `writing_` equals the record count and further calls only
// reset the status.
void CChunkParser::NextData() {
    if (stream_ == nullptr) {
        status = kChunkIoError;
        return;
    }
    status = kChunkOk;
    const auto count = static_cast<int>(records_.size());
    if (writing_ >= count) return;
    if (writing_ >= 0) {
        const CChunkRecord& done = records_[static_cast<size_t>(writing_)];
        // The pad byte is written after the caller's data, only for an odd-sized data chunk.
        if (done.kind == kChunkDataWritten && (done.size & 1)) {
            const uint8_t pad = 0;
            stream_->Write(&pad, 1);
        }
    }
    int next = writing_ + 1;
    while (next < count && records_[static_cast<size_t>(next)].kind != kChunkDataWritten) ++next;
    writing_ = next;
    if (next < count) {
        const CChunkRecord& data = records_[static_cast<size_t>(next)];
        uint8_t chunk[8];
        platform::StoreBE32(chunk, data.id);
        EncodeSize(chunk + 4, data.size);
        stream_->Write(chunk, sizeof chunk);
    }
    if (stream_->error != kStreamOk) status = kChunkIoError;
}

}  // namespace vantrel::audio
