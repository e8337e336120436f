// Editing rules of the track-level layouts.
#include "layout/ccdr_doc.h"

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <numeric>
#include <unistd.h>

namespace vantrel::layout {

// Measures the text first on a copy of the arguments, because a va_list can be walked only once.
// It then writes into a string of exactly that length. The size passed is n + 1 so the terminator
// lands in the string's own trailing slot. A negative count from a formatting error gives an empty
// string.
std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

namespace {
// Returns the part after the last dot, upper-cased in ASCII only, or empty when there is no dot or
// the dot sits before the last slash. For example, "a/b.wav" gives "WAV" and "a.d/file" gives "".
std::string UpperExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

// Why a data file gives no track: the system's reason it cannot be opened, or that it is no
// regular file.
std::string DataFileProblem(const std::string& path) {
    // Checks in order whether the file can be found, whether it is a regular file, and whether it
    // can be opened. When all three pass, only the size can be to blame.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return error.message();
    if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "its size cannot be read";
}
}  // namespace

std::string NoRoomText(int64_t needed, int64_t capacity) {
    return "The layout needs " + SectorTimeText(needed) +
           " up to the lead-out, the gaps between tracks included, but the disc has room for " + SectorTimeText(capacity) +
           ". Remove a track or use a larger disc.";
}

CCDRDoc::CCDRDoc(LayoutKind kind, WriteMode mode) : kind_(kind), mode_(mode) {}

// Without prompts every message is dropped silently; the editing rules still apply.
void CCDRDoc::Show(const std::string& text, MessageIcon icon) const {
    if (prompts_) prompts_->Show(text, icon);
}

void CCDRDoc::RangeMessage(int64_t low, int64_t high) const {
    Show(FormatText(texts::kRange, SectorTimeText(low).c_str(), SectorTimeText(high).c_str()));
}

void CCDRDoc::Renumber() {
    // list_position always equals the entry's index; it is renumbered after every insertion,
    // removal or reorder.
    for (size_t i = 0; i < sources_.size(); ++i) sources_[i].list_position = static_cast<int32_t>(i);
    for (size_t i = 0; i < disc_tracks_.size(); ++i) disc_tracks_[i].list_position = static_cast<int32_t>(i);
}

bool CCDRDoc::AddSource(CTrack source, bool check_size) {
    // Reset on every call, so a nonzero value always describes the most recent refusal for lack of
    // space.
    refused_lead_out_ = 0;
    // check_size is false for generated pregap blanks and for restored layouts, which may be
    // shorter than a track.
    if (check_size && source.length < kMinimumTrackSectors) {
        if (!source.name.empty())
            Show(FormatText(texts::kFileTooSmall, source.name.c_str(), kMinimumTrackSectors, 4, 0));
        else
            Show(FormatText(texts::kSelectionTooSmall, kMinimumTrackSectors, 4, 0));
        return false;
    }
    const CTrack* previous = sources_.empty() ? nullptr : &sources_.back();
    // The lead-out counts the gap the new source would need after the current last one. For
    // example, in track-at-once mode, an audio source of 1000 sectors followed by a 500-sector
    // data source gives 1000 + (kPregapSectors + kSectorsPerSecond) + 500.
    if (const int64_t lead_out = SectorsToLeadOut() + GapBefore(previous, source.mode) + source.length;
        lead_out > capacity_) {
        refused_lead_out_ = lead_out;
        Show(texts::kNotEnoughSpace, MessageIcon::Exclamation);
        return false;
    }
    // space_used_ sums source lengths only; gaps count toward the lead-out but not here.
    space_used_ += source.length;
    sources_.push_back(std::move(source));
    Renumber();
    modified_ = true;
    return true;
}

int64_t CCDRDoc::GapBefore(const CTrack* previous, int32_t mode) const {
    // In disc-at-once mode, pregaps are explicit blank sources. The first source's negative gap
    // cancels its own pregap blank, and after that only the extra second between audio and a
    // following data source is added. In track-at-once mode, each track after the first carries
    // kPregapSectors, plus that second after audio.
    if (!previous) return mode_ == kDiscAtOnce ? -int64_t{kPregapSectors} : 0;
    const int64_t audio_head = previous->mode == 0 && mode != 0 ? kSectorsPerSecond : 0;
    return mode_ == kDiscAtOnce ? audio_head : kPregapSectors + audio_head;
}

int64_t CCDRDoc::SectorsToLeadOut() const {
    int64_t sectors = 0;
    for (size_t i = 0; i < sources_.size(); ++i)
        sectors += GapBefore(i > 0 ? &sources_[i - 1] : nullptr, sources_[i].mode) + sources_[i].length;
    // Clamped because the first disc-at-once gap is negative, which matters while the list holds
    // only a short first source.
    return std::max<int64_t>(sectors, 0);
}

bool CCDRDoc::AddSourceWithTrack(CTrack source) {
    // Every source added this way becomes a track: the 100th is refused here, before a write
    // could fail on it.
    const size_t tracks = mode_ == kDiscAtOnce ? disc_tracks_.size() : sources_.size();
    if (tracks >= static_cast<size_t>(kMaximumTracks)) {
        Show(texts::kTooManyTracks);
        return false;
    }
    // Kept before the move, because the disc track is sized from it after the source has been
    // handed to AddSource.
    const int32_t length = source.length;
    // A data track, the first track, and an audio track after a data track begin with a
    // 2-second pregap of their own type: readers need 2 seconds between a data track and the
    // audio that follows it.
    const bool after_data = !sources_.empty() && sources_.back().mode != 0;
    if (mode_ == kDiscAtOnce && (source.mode != 0 || sources_.empty() || after_data)) {
        if (!AddSource(CTrack::Blank(source.mode, kPregapSectors), false)) return false;
        if (!AddSource(std::move(source), true)) {
            // Undoes the pregap blank, so a refused source leaves the list and space_used_ as they
            // were.
            space_used_ -= sources_.back().length;
            sources_.pop_back();
            Renumber();
            return false;
        }
        // The disc track spans the blank and the source together, and it is marked as having a
        // pregap.
        disc_tracks_.push_back(CDiscTrack::Make(length + kPregapSectors, true));
    } else {
        if (!AddSource(std::move(source), true)) return false;
        disc_tracks_.push_back(CDiscTrack::Make(length, false));
    }
    Renumber();
    return true;
}

bool CCDRDoc::AddAudioFile(const std::string& path, int32_t type, int32_t mode, int32_t length,
                           const std::string& format_name) {
    CTrack source;
    source.type = type;
    source.mode = mode;
    source.length = length;
    source.name = path;
    if (!format_name.empty()) source.format_name = format_name;
    if (type == kSourceAudioFile && mode == 0 && length == 0) {
        AudioFileProbe probe;
        // Without a prober, the file is treated as unrecognised rather than opened.
        probe.error = 1;  // no way to open audio: unrecognised
        if (prober_) probe = prober_(path, raw_defaults);
        // A cancelled raw-format question ends the add without a message.
        if (probe.error == 4) return false;  // the user cancelled the raw-format question
        if (probe.error != 0) {
            Show(FormatText(texts::kUnrecognizedAudio, path.c_str()));
            return false;
        }
        source.sample_rate = probe.sample_rate;
        source.bytes_per_sample = probe.bytes_per_sample;
        source.channels = probe.channels;
        source.byte_order = probe.byte_order;
        if (!probe.format_name.empty()) source.format_name = probe.format_name;
        // Each converted frame is counted as 4 bytes (the probe opens at stereo), and the sector
        // count is derived from that byte total.
        source.length = SectorsFor(probe.converted_frames * 4, kAudioSectorBytes);
    } else if (length == 0 && type == kSourceDataFile) {
        // An empty result means the size could not be taken; DataFileProblem then works out the
        // reason to show.
        const auto measured = source.GetLengthInSectors(prober_);
        if (!measured) {
            Show(FormatText(texts::kDataFileUnusable, path.c_str(), DataFileProblem(path).c_str()));
            return false;
        }
        source.length = *measured;
    }
    return AddSourceWithTrack(std::move(source));
}

size_t CCDRDoc::DropFiles(const std::vector<std::string>& paths) {
    size_t added = 0;
    for (const auto& path : paths) {
        // Checked before each file: the first overflow shows one message and ends the whole drop.
        // A file that fails for any other reason only skips that file.
        const size_t count = mode_ == kDiscAtOnce ? disc_tracks_.size() : sources_.size();
        if (count >= static_cast<size_t>(kMaximumTracks)) {
            Show(texts::kTooManyTracks);
            break;
        }
        bool audio = true;
        // Only advanced CD layouts tell audio from data by extension; every other kind takes each
        // file as audio. Data files are added as mode 1.
        if (kind_ == kLayoutAdvancedCD) {
            const auto ext = UpperExtension(path);
            audio = ext == "WAV" || ext == "8VX" || ext == "MAU" || ext == "AIF" || ext == "RAW";
        }
        const bool ok = audio ? AddAudioFile(path, kSourceAudioFile, 0, 0)
                              : AddAudioFile(path, kSourceDataFile, 1, 0);
        if (ok) ++added;
    }
    return added;
}

int64_t CCDRDoc::SourceStart(size_t source) const {
    int64_t start = 0;
    // Positions here count source sectors only, without gaps. An index past the end gives the
    // total length.
    for (size_t i = 0; i < source && i < sources_.size(); ++i) start += sources_[i].length;
    return start;
}

int64_t CCDRDoc::DiscTrackStart(size_t track) const {
    int64_t start = 0;
    for (size_t i = 0; i < track && i < disc_tracks_.size(); ++i) start += disc_tracks_[i].length;
    return start;
}

int64_t CCDRDoc::DiscTracksTotal() const { return DiscTrackStart(disc_tracks_.size()); }

std::optional<size_t> CCDRDoc::SourceAtPosition(int64_t position) const {
    int64_t start = 0;
    for (size_t i = 0; i < sources_.size(); ++i) {
        // Intervals are half-open, so a position on a boundary belongs to the later source, and a
        // zero-length source is never found.
        if (position >= start && position < start + sources_[i].length) return i;
        start += sources_[i].length;
    }
    return std::nullopt;
}

std::optional<size_t> CCDRDoc::DiscTrackAtPosition(int64_t position) const {
    int64_t start = 0;
    for (size_t i = 0; i < disc_tracks_.size(); ++i) {
        if (position >= start && position < start + disc_tracks_[i].length) return i;
        start += disc_tracks_[i].length;
    }
    return std::nullopt;
}

void CCDRDoc::RemoveSource(size_t source) {
    if (source >= sources_.size()) return;
    // Take from every disc track exactly the sectors it shares with the source, so the
    // tracks keep covering the sources that remain.
    const int64_t begin = SourceStart(source);
    // begin, end and track_start all stay in the coordinates from before the removal, which keeps
    // each overlap measured against the old layout.
    const int64_t end = begin + sources_[source].length;
    int64_t track_start = 0;
    for (size_t t = 0; t < disc_tracks_.size();) {
        const int64_t track_end = track_start + disc_tracks_[t].length;
        // For example, with sources at [0,100) and [100,300) and tracks at [0,150) and [150,300),
        // removing source 1 gives track 0 an overlap of 50, so it becomes 100 long. Track 1 has an
        // overlap of 150, its whole length, so it is erased.
        const int64_t overlap = std::min(end, track_end) - std::max(begin, track_start);
        const int64_t next_start = track_end;
        if (overlap > 0) {
            if (overlap >= disc_tracks_[t].length) {
                disc_tracks_.erase(disc_tracks_.begin() + static_cast<std::ptrdiff_t>(t));
                // t is not advanced because the erase moves the next track into slot t.
                track_start = next_start;
                continue;
            }
            disc_tracks_[t].SetLength(static_cast<int32_t>(disc_tracks_[t].length - overlap));
        }
        track_start = next_start;
        ++t;
    }
    space_used_ -= sources_[source].length;
    sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(source));

    // A single track left below the minimum cannot be merged anywhere, so the whole layout is
    // emptied.
    if (disc_tracks_.size() == 1 && disc_tracks_[0].length < kMinimumTrackSectors) {
        disc_tracks_.clear();
        sources_.clear();
        space_used_ = 0;
    } else {
        for (size_t t = 0; t < disc_tracks_.size();) {
            if (disc_tracks_[t].length < kMinimumTrackSectors && disc_tracks_.size() > 1) {
                // Without ++t the merged result is checked again. If track 0 merged into track 1,
                // the enlarged track is now at index 0.
                MergeTrack(t);
                continue;
            }
            ++t;
        }
    }
    Renumber();
    modified_ = true;
}

bool CCDRDoc::MoveSourcesBefore(const std::vector<size_t>& sources, size_t before, std::vector<size_t>* places) {
    if (before > sources_.size()) return false;
    // The order as indices into the list before the move, so every index keeps naming the
    // source it named when the move began.
    std::vector<size_t> order(sources_.size());
    // order holds the original indices, and place finds where one of them currently stands.
    // Tracing a move of {0,1} before 3 in 0,1,2,3: moving 0 gives 1,2,0,3, then moving 1 gives
    // 2,0,1,3.
    std::iota(order.begin(), order.end(), size_t{0});
    const auto place = [&order](size_t source) { return std::find(order.begin(), order.end(), source); };
    for (size_t source : sources) {
        // Out-of-range sources, and a source equal to before, are not moved.
        if (source >= sources_.size() || source == before) continue;
        order.erase(place(source));
        order.insert(before == sources_.size() ? order.end() : place(before), source);
    }
    std::vector<CTrack> moved;
    moved.reserve(order.size());
    for (size_t source : order) moved.push_back(sources_[source]);
    bool changed = false;
    for (size_t i = 0; i < order.size(); ++i) changed = changed || order[i] != i;
    // New positions are reported for every valid requested source, even when the order did not
    // change.
    if (places)
        for (size_t source : sources)
            if (source < sources_.size()) places->push_back(static_cast<size_t>(place(source) - order.begin()));
    if (!changed) return false;
    // Only the source list is reordered; disc_tracks_ keep their lengths.
    sources_ = std::move(moved);
    Renumber();
    modified_ = true;
    return true;
}

void CCDRDoc::RemoveAllSources() {
    sources_.clear();
    disc_tracks_.clear();
    space_used_ = 0;
    modified_ = true;
}

bool CCDRDoc::ClearLayout() {
    const char* question = mode_ == kDiscAtOnce ? texts::kRemoveAllDao : texts::kRemoveAllTao;
    // Without prompts, or when the answer is no, nothing is removed.
    if (!prompts_ || !prompts_->AskYesNo(question, MessageIcon::Stop)) return false;
    RemoveAllSources();
    return true;
}

void CCDRDoc::MergeTrack(size_t track) {
    if (track >= disc_tracks_.size() || disc_tracks_.size() < 2) return;
    const int32_t length = disc_tracks_[track].length;
    // The first track merges into the one after it; any other track merges into the one before it.
    const size_t into = track == 0 ? 1 : track - 1;
    disc_tracks_[into].SetLength(disc_tracks_[into].length + length);
    disc_tracks_.erase(disc_tracks_.begin() + static_cast<std::ptrdiff_t>(track));
    Renumber();
    modified_ = true;
}

bool CCDRDoc::SplitTrack(size_t track) {
    if (track >= disc_tracks_.size()) return false;
    const int32_t whole = disc_tracks_[track].length;
    // The first part gets the floor of half and the second part the rest: for example, 301 splits
    // into 150 and 151. Refusing when half is below the minimum keeps both parts at or above it.
    const int32_t half = whole / 2;
    if (half < kMinimumTrackSectors) {
        Show(texts::kCannotAddTrackMark);
        return false;
    }
    const int64_t new_start = DiscTrackStart(track) + half;
    const auto source = SourceAtPosition(new_start);
    // The new track is marked as having a pregap when the source at the split point is data (mode
    // not 0).
    const bool pregap = source && sources_[*source].mode != 0;
    disc_tracks_[track].SetLength(half);
    disc_tracks_.insert(disc_tracks_.begin() + static_cast<std::ptrdiff_t>(track) + 1,
                        CDiscTrack::Make(whole - half, pregap));
    Renumber();
    modified_ = true;
    return true;
}

bool CCDRDoc::SplitTrackAtSource(size_t source) {
    if (source >= sources_.size()) return false;
    // The disc track holding the source's midpoint is split at that track's own midpoint, not at
    // the source's.
    const auto track = DiscTrackAtPosition(SourceStart(source) + sources_[source].length / 2);
    return track && SplitTrack(*track);
}

bool CCDRDoc::SplitIndex(size_t track, size_t index) {
    if (track >= disc_tracks_.size()) return false;
    auto& t = disc_tracks_[track];
    if (index >= t.indices.size()) return false;
    // indices holds the lengths of the track's index parts. For example, n = 7 keeps 4 and inserts
    // 3 after it.
    const int32_t n = t.indices[index];
    if (n <= kMinimumTrackSectors) {
        Show(texts::kCannotAddIndexMark);
        return false;
    }
    t.indices[index] = n - n / 2;
    t.InsertIndexAfter(index, n / 2);
    modified_ = true;
    return true;
}

bool CCDRDoc::AddIndex(size_t track) {
    if (track >= disc_tracks_.size()) return false;
    auto& t = disc_tracks_[track];
    // max_element picks the first of several equally long parts. That part keeps n/2 and the rest
    // is inserted after it.
    const auto longest = std::max_element(t.indices.begin(), t.indices.end());
    const int32_t n = *longest;
    if (n <= kMinimumTrackSectors) {
        Show(texts::kCannotAddIndexMark);
        return false;
    }
    const auto index = static_cast<size_t>(longest - t.indices.begin());
    t.indices[index] = n / 2;
    t.InsertIndexAfter(index, n - n / 2);
    modified_ = true;
    return true;
}

bool CCDRDoc::MoveTrackMark(size_t track, int64_t position) {
    if (track == 0 || track >= disc_tracks_.size()) {
        if (prompts_) prompts_->Beep();
        return false;
    }
    const size_t prev = track - 1;
    // The mark is the boundary between the previous track and this one. It can move anywhere that
    // leaves both at least kMinimumTrackSectors long, and never past lower.
    const int64_t prev_start = DiscTrackStart(prev);
    const int64_t start = prev_start + disc_tracks_[prev].length;
    const int64_t end = start + disc_tracks_[track].length;
    const int64_t upper = end - kMinimumTrackSectors;

    const auto a = SourceAtPosition(prev_start);
    const auto b = SourceAtPosition(start);
    if (!a || !b) {
        if (prompts_) prompts_->Beep();
        return false;
    }
    const int32_t type_a = sources_[*a].mode;
    int64_t lower;
    // When both tracks start on sources of the same mode, only the minimum length applies.
    // Otherwise, the source just before the mark must share the previous track's mode, and the
    // mark may go back no further than the start of that run of same-mode sources.
    if (type_a == sources_[*b].mode) {
        lower = prev_start + kMinimumTrackSectors;
    } else {
        const auto c = SourceAtPosition(start - 1);
        if (!c || sources_[*c].mode != type_a) {
            if (prompts_) prompts_->Beep();
            return false;
        }
        size_t earliest = *c;
        while (earliest > 0 && sources_[earliest - 1].mode == type_a) --earliest;
        lower = SourceStart(earliest);
    }
    if (position < lower || position - prev_start < kMinimumTrackSectors ||
        end - position < kMinimumTrackSectors) {
        RangeMessage(lower, upper);
        return false;
    }
    disc_tracks_[prev].SetLength(static_cast<int32_t>(position - prev_start));
    disc_tracks_[track].SetLength(static_cast<int32_t>(end - position));
    modified_ = true;
    return true;
}

bool CCDRDoc::MoveIndexMark(size_t track, size_t index, int64_t position) {
    if (track >= disc_tracks_.size()) return false;
    auto& t = disc_tracks_[track];
    if (index == 0 || index >= t.indices.size()) {
        if (prompts_) prompts_->Beep();
        return false;
    }
    const int64_t track_start = DiscTrackStart(track);
    const int64_t old_start = track_start + t.GetIndexStart(index);
    // Moving an index start by delta grows the part before it by delta and shrinks this part by
    // the same amount, so the track length is unchanged.
    const int64_t delta = position - old_start;
    const int64_t before = t.indices[index - 1] + delta;
    const int64_t after = t.indices[index] - delta;
    // Only index 0 may disappear. In that case the requested position is ignored and the whole
    // pregap joins index 1.
    if (index == 1 && before < kMinimumIndexSectors) {
        // Too short a pregap is no pregap: index 1 takes the whole track start.
        t.indices[1] += t.indices[0];
        t.indices[0] = 0;
        modified_ = true;
        return true;
    }
    if (before < kMinimumIndexSectors || after < kMinimumIndexSectors) {
        // For index 1, low is the track start itself, since index 0 may vanish; for later indices
        // it is the previous part's start plus the minimum.
        const int64_t low = track_start + t.GetIndexStart(index - 1) + (index > 1 ? kMinimumIndexSectors : 0);
        const int64_t high = old_start + t.indices[index] - kMinimumIndexSectors;
        RangeMessage(low, high);
        return false;
    }
    t.indices[index - 1] = static_cast<int32_t>(before);
    t.indices[index] = static_cast<int32_t>(after);
    modified_ = true;
    return true;
}

void CCDRDoc::RebuildDiscTracks(bool with_pregap) {
    disc_tracks_.clear();
    for (const auto& s : sources_) disc_tracks_.push_back(CDiscTrack::Make(s.length, with_pregap));
    Renumber();
}

bool CCDRDoc::SetWriteMode(WriteMode mode) {
    if (mode == mode_) return true;
    if (!sources_.empty()) {
        if (mode == kDiscAtOnce) {
            // Switching to disc-at-once only warns; switching away asks, and a no keeps the
            // current mode. An empty layout switches without a message.
            Show(texts::kSwitchToDao, MessageIcon::Exclamation);
        } else if (!prompts_ || !prompts_->AskYesNo(texts::kSwitchToTao, MessageIcon::Exclamation)) {
            return false;
        }
    }
    mode_ = mode;
    if (mode == kDiscAtOnce) {
        RebuildDiscTracks(true);
    } else {
        // Track-at-once mode makes every source a track, so sources below the track minimum are
        // dropped, the list is cut to kMaximumTracks, and space_used_ is recounted.
        std::erase_if(sources_, [](const CTrack& s) { return s.length < kMinimumTrackSectors; });
        if (sources_.size() > static_cast<size_t>(kMaximumTracks)) sources_.resize(kMaximumTracks);
        space_used_ = std::accumulate(sources_.begin(), sources_.end(), int64_t{0},
                                      [](int64_t sum, const CTrack& s) { return sum + s.length; });
        RebuildDiscTracks(false);
    }
    modified_ = true;
    return true;
}

bool CCDRDoc::SetIsrc(size_t track, const std::string& text) {
    if (track >= disc_tracks_.size()) return false;
    const auto isrc = NormalizeIsrc(text);
    if (!isrc) {
        Show(texts::kInvalidIsrc);
        return false;
    }
    disc_tracks_[track].isrc = *isrc;
    modified_ = true;
    return true;
}

void CCDRDoc::RestoreLayout(std::vector<CTrack> sources, std::vector<CDiscTrack> disc_tracks) {
    const size_t offered = sources.size();
    // Sources go through AddSource without the size check, so any source that no longer fits the
    // capacity is left out.
    for (auto& s : sources) AddSource(std::move(s), false);
    int64_t stored_total = 0;
    for (const auto& t : disc_tracks) stored_total += t.length;
    // The stored disc tracks are taken only when every source was added, their total equals
    // space_used_, and each track is positive with index parts that add up to its length.
    // Otherwise one disc track is rebuilt per source.
    bool consistent = sources_.size() == offered && stored_total == space_used_;
    for (const auto& t : disc_tracks) {
        const int64_t sum = std::accumulate(t.indices.begin(), t.indices.end(), int64_t{0});
        if (t.indices.empty() || sum != t.length || t.length <= 0) consistent = false;
    }
    if (consistent) {
        disc_tracks_.insert(disc_tracks_.end(), disc_tracks.begin(), disc_tracks.end());
        Renumber();
    } else {
        RebuildDiscTracks(mode_ == kDiscAtOnce);
    }
}

std::optional<TrackTypeConflict> CCDRDoc::FindTrackTypeConflict() const {
    int64_t start = 0;
    for (size_t t = 0; t < disc_tracks_.size(); ++t) {
        const int64_t end = start + disc_tracks_[t].length;
        const auto first = SourceAtPosition(start);
        if (first) {
            const int32_t type = sources_[*first].mode;
            int64_t s_start = SourceStart(*first);
            // Walks the sources from the one at the track's start until one begins at or past the
            // track's end. The first source whose mode differs is reported with a 1-based track
            // number, the expected mode and the mode found.
            for (size_t s = *first; s < sources_.size() && s_start < end; ++s) {
                if (sources_[s].mode != type)
                    return TrackTypeConflict{static_cast<int>(t + 1), type, sources_[s].mode};
                s_start += sources_[s].length;
            }
        }
        start = end;
    }
    return std::nullopt;
}

}  // namespace vantrel::layout
