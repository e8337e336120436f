// CD audio track shortcut files, read from the disc they stand for.
#include "audio/cda_format.h"

#include "audio/chunk_parser.h"

namespace vantrel::audio {

namespace {
constexpr uint32_t kCdda = FourCC("CDDA");
constexpr uint32_t kFmt = FourCC("fmt ");
}  // namespace

void CCDAFormat::Open(CAudioStream* stream) {
    stream_ = stream;
    status = kFormatRejected;
    CChunkParser parser;
    parser.Attach(stream);
    // The RIFF data must have form CDDA; only its fmt chunk is collected.
    parser.AddProperty(kCdda, kFmt);
    parser.Parse(0, FourCC("RIFF"));
    if (parser.status != kChunkOk) return;
    const std::vector<uint8_t>* fmt = parser.GetProperty(kCdda, kFmt);
    // The fmt chunk must hold at least 24 bytes; the track number is the little-endian 16-bit
    // value at byte 2.
    if (fmt == nullptr || fmt->size() < 24) return;
    track_number_ = platform::LoadLE16(fmt->data() + 2);

    // The file stands for a track of the disc it lies on; a copy elsewhere names no drive.
    std::shared_ptr<CCDAudioDrive> drive = LocateCDDrive(stream->GetName());
    if (!drive) return;
    // The drive is opened only for the track lookup and closed again; the track stream opens it
    // itself.
    if (drive->Open() != 0) return;
    CCDTrackInfo track;
    // Data tracks are rejected as well as missing ones.
    const bool found = drive->FindTrack(track_number_, track) == 0 && track.audio;
    drive->Close();
    if (!found) return;
    // Each sector holds 588 frames, so 1000 sectors give 588000 frames; a count beyond 32 bits is
    // rejected.
    const uint64_t frames = uint64_t{track.length_sectors} * kCDAudioFramesPerSector;
    if (frames > UINT32_MAX) return;

    track_ = std::make_unique<CCDTrackStream>(drive, track);
    track_->Open(0);
    if (track_->error != kStreamOk) {
        track_.reset();
        return;
    }
    // A CD track is always 44100 Hz, stereo, 16-bit, in the byte order the drive delivers.
    rate = 44100;
    channels = 2;
    bytes_per_sample = 2;
    byte_order = drive->AudioByteOrder();
    length = static_cast<uint32_t>(frames);
    status = kFormatOk;
}

void CCDAFormat::Close() {
    if (track_) track_->Close();
    track_.reset();
    CAudioFormat::Close();
}

void CCDAFormat::Read(void* buffer, uint32_t frames) {
    if (!track_) {
        status = kFormatIoError;
        return;
    }
    // Each frame is 4 bytes (two 2-byte channels). A read past the track's end sets the stream
    // error and so kFormatIoError.
    track_->Read(buffer, static_cast<size_t>(frames) * 4);
    status = track_->error == kStreamOk ? kFormatOk : kFormatIoError;
}

}  // namespace vantrel::audio
