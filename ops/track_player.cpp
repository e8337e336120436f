// The player of audio tracks and its two sources.
#include "ops/track_player.h"

#include <algorithm>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "cdformat/sector_sizes.h"
#include "devices/cd_units.h"
#include "drives/readers/cd_reader.h"
#include "drives/readers/mmc_reader.h"
#include "drives/track_types.h"
#include "ops/cd_track_producer.h"
#include "ops/subchannel_positions.h"
#include "ops/track_copy_operation.h"
#include "platform/byte_order.h"
#include "platform/wave_out_device.h"

namespace vantrel::engine {

namespace {

// CD audio is read in whole raw sectors; this size sets how many bytes one fill of the disc source
// asks for.
constexpr size_t kCDAudioSectorBytes = cdformat::kRawSectorSize;

// The audio layer's error number followed by its text, so a status line carries both.
std::string AudioError(const audio::CAudioSource& source) {
    return "error " + std::to_string(source.GetError()) + ", " + audio::AudioSourceErrorText(source.GetError());
}

class CAudioFilePlaySource final : public CPlaySource {
public:
    // Every file is converted to the player's format: 44 100 Hz, two channels, output byte order
    // 0. Only `Error` reads back `path_`.
    bool Open(const std::string& path, const std::optional<layout::RawAudioParameters>& raw) {
        path_ = path;
        source_.SetOutputRate(kPlayRate);
        source_.SetOutputChannels(2);
        source_.SetOutputByteOrder(0);
        if (raw) {
            // The parameters are captured by value, so the callback does not depend on the
            // caller's optional living on. Whenever the callback runs, it sets rate, channels,
            // sample size and byte order from them.
            source_.SetParameterCallback([raw = *raw](const std::string&, audio::CAudioParameters& p) {
                p.rate = static_cast<uint32_t>(raw.sample_rate);
                p.channels = static_cast<uint32_t>(raw.channels);
                p.bytes_per_sample = static_cast<uint32_t>(raw.bytes_per_sample);
                p.byte_order = raw.byte_order;
                return 0;
            });
        }
        source_.Open(audio::CDiskStream(path));
        // Success is judged by the source's error state after Open, not by a return value.
        return source_.GetError() == audio::kAudioOk;
    }
    uint64_t Frames() const override { return source_.GetLength(); }
    // A frame is two 16-bit samples, so 2 × `count` samples are rewritten in place. Each sample is
    // read as least significant byte first and stored in host order, which changes nothing on a
    // little-endian host.
    bool Read(int16_t* frames, uint32_t count) override {
        if (source_.Read(frames, count) != audio::kAudioOk) return false;
        // The audio layer gives least significant bytes first; the device takes host order.
        for (size_t i = 0; i < size_t{count} * 2; ++i)
            frames[i] = static_cast<int16_t>(platform::LoadLE16(reinterpret_cast<const uint8_t*>(frames + i)));
        return true;
    }
    std::string Error() const override { return path_ + ": " + AudioError(source_); }

private:
    std::string path_;
    audio::CAudioSource source_;
};

// Reads the track's sectors through the CD track source of a track copy; the drive delivers
// CD audio least significant byte first, as the copy writes it into a WAVE file.
class CDiscTrackPlaySource final : public CPlaySource {
public:
    // `status` receives the source's status lines; the last one names a failed read.
    CDiscTrackPlaySource(std::unique_ptr<CTrackProducer> producer, uint64_t frames, std::shared_ptr<std::string> status)
        : producer_(std::move(producer)), frames_(frames), status_(std::move(status)) {}
    uint64_t Frames() const override { return frames_; }
    bool Read(int16_t* frames, uint32_t count) override {
        // Four bytes per stereo frame: a full block of 14 336 frames needs 57 344 bytes.
        const size_t wanted = size_t{count} * 4;
        // The source fills whole sectors: what a block does not take waits for the next one.
        while (bytes_.size() - used_ < wanted) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(used_));
            used_ = 0;
            const size_t have = bytes_.size();
            bytes_.resize(have + kFillBytes);
            if (producer_->Fill(bytes_.data() + have, kFillBytes) < 0) {
                // The last status line the producer posted names the failed read; without one, the
                // generic read error is used.
                error_ = status_->empty() ? std::string(copy_texts::kErrorReadingCd) : *status_;
                return false;
            }
        }
        for (size_t i = 0; i < size_t{count} * 2; ++i)
            frames[i] = static_cast<int16_t>(platform::LoadLE16(&bytes_[used_ + 2 * i]));
        used_ += wanted;
        return true;
    }
    std::string Error() const override { return error_; }

private:
    std::unique_ptr<CTrackProducer> producer_;
    uint64_t frames_;
    // Twenty-five raw sectors per Fill.
    static constexpr size_t kFillBytes = size_t{25} * kCDAudioSectorBytes;

    // Shared with the status sink set up in `OpenDiscTrackToPlay`, which overwrites it with each
    // line. Only the latest line is kept.
    std::shared_ptr<std::string> status_;
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
    std::string error_;
};

}  // namespace

std::unique_ptr<CPlaySource> OpenAudioFileToPlay(const std::string& path, std::string* error,
                                                 const std::optional<layout::RawAudioParameters>& raw) {
    auto source = std::make_unique<CAudioFilePlaySource>();
    if (!source->Open(path, raw)) {
        if (error != nullptr) *error = source->Error();
        return nullptr;
    }
    return source;
}

std::unique_ptr<CPlaySource> OpenDiscTrackToPlay(const devices::CSCSIAddress& address, const devices::CTrackEntry& track,
                                                 std::string* error) {
    const auto fail = [error](const std::string& text) -> std::unique_ptr<CPlaySource> {
        if (error != nullptr) *error = text;
        return nullptr;
    };
    // A non-audio track is refused before the drive is opened.
    if (track.track_type != drives::track_type::kAudio)
        return fail("track " + std::to_string(track.track_number) + " is no audio track");
    auto unit = std::make_unique<devices::CCDROMUnit>();
    if (!unit->OpenByAddress(address)) return fail(copy_texts::kCannotOpenCdrom);
    // Only a unit whose reader is a `CCDReader` can be read this way.
    auto* reader = dynamic_cast<drives::CCDReader*>(unit->Reader());
    if (reader == nullptr) return fail(copy_texts::kCannotOpenCdrom);
    // As a track copy reads it: to the next track's pregap where the drive reads the subchannel.
    devices::CTrackEntry entry = track;
    // On an MMC drive, the end comes from the subchannel positions, and the length becomes end
    // minus start LBA. The unit's status is then set back to good before the track read is
    // prepared.
    if (auto* mmc = dynamic_cast<drives::CMmcReader*>(reader)) {
        CSubchannelPositions positions(*mmc);
        entry.length = positions.TrackEnd(track.track_number, track.start_lba, track.length) - track.start_lba;
        unit->SetStatus(devices::unit_status::kGood);
    }
    // The read type comes from `TrackReadEntry`, and the block size from the reader for that type,
    // so the producer's fills match what the drive returns.
    const devices::CTrackEntry read_entry = TrackReadEntry(*reader, entry);
    if (reader->PrepareTrackRead(read_entry) != devices::unit_status::kGood) return fail(copy_texts::kErrorReadingCd);
    CTrackDescriptor descriptor = CdTrackDescriptor(entry, address, reader->ReadBlockBytes(read_entry.track_type));
    auto status = std::make_shared<std::string>();
    descriptor.statusSink = [status](const std::string& line) { *status = line; };
    auto producer = CreateCdTrackProducer(descriptor, std::move(unit));
    if (!producer) return fail(copy_texts::kCannotOpenCdrom);
    // The unit now belongs to the producer. Each sector holds 588 frames (75 sectors per second ×
    // 588 = 44 100), so a 1 000-sector track plays 588 000 frames.
    return std::make_unique<CDiscTrackPlaySource>(std::move(producer), uint64_t(entry.length) * 588, status);
}

CTrackPlayer::CTrackPlayer() = default;

CTrackPlayer::~CTrackPlayer() { Stop(); }

bool CTrackPlayer::Play(std::unique_ptr<CPlaySource> source, const std::string& output, PositionCallback position,
                        CompletionCallback completion, std::string* error, bool paused) {
    // One playback at a time. A thread that has ended but was not joined is joined here so
    // `thread_` can be reused.
    if (Playing()) {
        if (error != nullptr) *error = "a track is playing already";
        return false;
    }
    if (thread_.joinable()) thread_.join();
    auto sink = platform::CreateWaveSink(output, error);
    if (!sink) return false;
    auto device = std::make_unique<platform::WaveOutDevice>(std::move(sink));
    if (!device->Open(kPlayRate, 2, error)) return false;
    if (paused) device->Pause();
    {
        // `device_` is replaced under the mutex because Pause, Resume and Position read it from
        // other threads.
        std::lock_guard lock(mutex_);
        device_ = std::move(device);
    }
    paused_ = paused;
    closing_ = false;
    stop_ = false;
    ended_ = false;
    // The flags and frame count are set before the thread starts, so `Playing()` and `Frames()`
    // are correct as soon as this returns.
    frames_ = source->Frames();
    thread_ = std::thread(&CTrackPlayer::Run, this, std::move(source), std::move(position), std::move(completion));
    return true;
}

void CTrackPlayer::Run(std::unique_ptr<CPlaySource> source, PositionCallback position, CompletionCallback completion) {
    platform::WaveOutDevice& device = *device_;
    std::vector<int16_t> block(2 * size_t{kPlayBlockFrames});
    std::string error;
    bool ok = true;
    // Blocks are at most `kPlayBlockFrames`: 30 000 frames go as 14 336, 14 336 and 1 328. A
    // failed read or write ends the loop after that block, and a stop ends it between blocks.
    for (uint64_t done = 0; ok && done < frames_ && !stop_;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kPlayBlockFrames, frames_ - done));
        if (!source->Read(block.data(), n)) {
            ok = false;
            error = source->Error();
        } else if (!device.Write(block.data(), n)) {
            ok = false;
            error = "the output failed";
        }
        done += n;
        if (ok && position) position(device.Position());
    }
    // The last blocks play out (held while paused); a stop drops them.
    if (ok && !stop_ && !device.Drain()) {
        ok = false;
        error = "the output stopped taking sound";
    }
    {
        std::lock_guard lock(mutex_);
        // Once `closing_` is set, Pause, Resume and Stop leave the device alone while this thread
        // resets and closes it.
        closing_ = true;
    }
    if (stop_) device.Reset();
    // A stop closes at once; otherwise the close may wait up to two seconds.
    const bool closed = device.Close(stop_ ? std::chrono::milliseconds(0) : std::chrono::milliseconds(2000));
    if (ok && !stop_ && !closed) {
        ok = false;
        error = "the output failed";
    }
    // On success the position callback is called a last time with the full frame count.
    if (ok && !stop_ && position) position(frames_);
    // A stop outranks a failure, and its error text is dropped. `ended_` is set before the
    // completion callback, so `Playing()` is already false inside it.
    ending_ = stop_ ? Ending::kStopped : ok ? Ending::kPlayed : Ending::kFailed;
    if (stop_) error.clear();
    ended_ = true;
    if (completion) completion(ending_, error);
}

void CTrackPlayer::Pause() {
    std::lock_guard lock(mutex_);
    if (!device_ || closing_) return;
    paused_ = true;
    device_->Pause();
}

void CTrackPlayer::Resume() {
    std::lock_guard lock(mutex_);
    if (!device_ || closing_) return;
    paused_ = false;
    device_->Restart();
}

void CTrackPlayer::Stop() {
    // Without a thread there is nothing to stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Paused or not, the queue goes: the device is not restarted.
        if (device_ && !closing_) device_->Reset();
    }
    thread_.join();
    paused_ = false;
}

CTrackPlayer::Ending CTrackPlayer::Wait() {
    // Before any Play this returns the default `kPlayed`.
    if (thread_.joinable()) thread_.join();
    paused_ = false;
    return ending_;
}

uint64_t CTrackPlayer::Position() const {
    std::lock_guard lock(mutex_);
    // Zero until the first Play. Afterwards the last device stays, so its position remains
    // readable after playing ends.
    return device_ ? device_->Position() : 0;
}

}  // namespace vantrel::engine
