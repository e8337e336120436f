// The layout document of the track-level layouts (audio CD and advanced CD): its sources,
// its Disc-At-Once disc tracks, and every rule that keeps the layout writable (minimum sizes,
// 99 tracks, 2-second pregaps, the capacity, the switch between Track-At-Once and
// Disc-At-Once). Edits that are refused leave the layout unchanged and say why through the
// document's prompts, which the GUI, the CLI and the tests answer.
#pragma once

#include "layout/track_source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::layout {

enum LayoutKind : int32_t { kLayoutDataCD = 0, kLayoutAudioCD = 1, kLayoutAdvancedCD = 2 };
enum WriteMode : int32_t { kTrackAtOnce = 0, kDiscAtOnce = 1 };

enum class MessageIcon { Information, Exclamation, Stop, Question };

// How the model speaks to the user. Only views and front ends implement it.
class LayoutPrompts {
public:
    virtual ~LayoutPrompts() = default;
    virtual void Show(const std::string& text, MessageIcon icon) = 0;
    virtual bool AskYesNo(const std::string& text, MessageIcon icon) = 0;
    virtual void Beep() {}
};

// Texts the track layouts show.
namespace texts {
inline constexpr const char* kUnrecognizedAudio =
    "The file '%s' is an\nunrecognized audio file format or does not exist.";
inline constexpr const char* kFileTooSmall =
    "The file '%s' is too small to be used as a track source.\n\nIt must have a minimun size of %d sectors, or %d:%02.2d (S:F).";
inline constexpr const char* kSelectionTooSmall =
    "The selected file is too small to be used as a track source.\n\nIt must have a minimun size of %d sectors, or %d:%02.2d (S:F).";
inline constexpr const char* kNotEnoughSpace = "Not enough space on the disc for the new source!";
inline constexpr const char* kTooManyTracks = "A maximum of 99 tracks are allowed on a CD.";
inline constexpr const char* kCannotAddTrackMark =
    "Unable to add a new track mark.\n\nA track must have a minimum size of 300 sectors, or 4:0 (S:F).";
inline constexpr const char* kCannotAddIndexMark =
    "Unable to add a new index mark.\n\nAn index must have a minimum size of 150 sectors, or 2:0 (S:F).";
inline constexpr const char* kRange = "The value must be in the range of:\n\t%s - %s";
inline constexpr const char* kRemoveAllTao = "Would you like to remove all the tracks from the layout?";
inline constexpr const char* kRemoveAllDao =
    "Would you like to remove all the sources, tracks and indices from the layout?";
inline constexpr const char* kSwitchToDao =
    "For proper operation of your disc, you must ensure that all tracks have proper index #0 areas.";
inline constexpr const char* kSwitchToTao =
    "Switching from Disc-At-Once mode to Track-At-Once mode will \ncause any track and index marks to be lost.\n\nWould you like to continue?";
inline constexpr const char* kDifferentTrackTypesTitle = "Different Track Types";
inline constexpr const char* kDifferentTrackTypes =
    "Track %d is improperly constructed from sources that are of different track types. ";
inline constexpr const char* kDataFileUnusable = "The data file '%s' cannot be used as a track: %s.";
inline constexpr const char* kInvalidIsrc = "You have supplied an invalid ISRC number.";
}  // namespace texts

// Where a disc track mixes track types: the track's number and the two types.
struct TrackTypeConflict {
    int track_number = 0;  // 1-based
    int32_t first_type = 0;
    int32_t other_type = 0;
};

class CCDRDoc {
public:
    static constexpr int64_t kDefaultTrackCapacity = 333000;  // 74 minutes

    explicit CCDRDoc(LayoutKind kind = kLayoutAudioCD, WriteMode mode = kTrackAtOnce);

    void SetPrompts(LayoutPrompts* prompts) { prompts_ = prompts; }
    void SetAudioProber(AudioProber prober) { prober_ = std::move(prober); }

    LayoutKind Kind() const { return kind_; }
    WriteMode Mode() const { return mode_; }
    int64_t SpaceUsed() const { return space_used_; }
    int64_t Capacity() const { return capacity_; }
    void SetCapacity(int64_t sectors) { capacity_ = sectors; }
    // Back to the capacity of a new document (74 minutes) until a blank disc is measured.
    void ResetCapacity() { capacity_ = kDefaultTrackCapacity; }
    int64_t SecondQuantity() const { return second_quantity_; }
    void SetSecondQuantity(int64_t value) { second_quantity_ = value; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    // Raw-audio defaults for the parameter question of raw files.
    RawAudioParameters raw_defaults;

    const std::vector<CTrack>& Sources() const { return sources_; }
    const std::vector<CDiscTrack>& DiscTracks() const { return disc_tracks_; }
    CDiscTrack& DiscTrackAt(size_t i) { return disc_tracks_.at(i); }

    // Appends a source; with check_size a source under 300 sectors is refused, and any source
    // that would put the lead-out past the capacity.
    bool AddSource(CTrack source, bool check_size);
    // Adds a source as every user command does, creating its disc track too.
    bool AddSourceWithTrack(CTrack source);
    // Creates a source for a file; lengths of 0 for audio and data files are measured.
    bool AddAudioFile(const std::string& path, int32_t type, int32_t mode, int32_t length,
                      const std::string& format_name = {});
    // Files dropped on the layout: audio or data by extension on advanced layouts, audio on
    // audio layouts; stops at the 99-track limit. Returns how many were added.
    size_t DropFiles(const std::vector<std::string>& paths);

    void RemoveSource(size_t source);
    // Moves each of `sources` (indices before the move, taken in this order) to just before
    // the source at `before` (sources().size(): to the end). Disc tracks stay as they are: the
    // Track-At-Once write does not use them and Disc-At-Once rebuilds them. False when nothing
    // moved. `places`, when given, receives where each of `sources` is afterwards.
    bool MoveSourcesBefore(const std::vector<size_t>& sources, size_t before, std::vector<size_t>* places = nullptr);
    void RemoveAllSources();
    // The clear command: asks first, then removes everything on yes.
    bool ClearLayout();

    bool SplitTrack(size_t track);
    bool SplitTrackAtSource(size_t source);
    bool AddIndex(size_t track);
    bool SplitIndex(size_t track, size_t index);
    bool MoveTrackMark(size_t track, int64_t position);
    bool MoveIndexMark(size_t track, size_t index, int64_t position);
    void MergeTrack(size_t track);

    // The disc options dialog's choice of write mode; false when the user declines.
    bool SetWriteMode(WriteMode mode);

    // Sets a disc track's ISRC from typed text; false (with the message) when invalid.
    bool SetIsrc(size_t track, const std::string& text);

    // Recreates a stored layout (a loaded project or a paste): sources are added without the
    // size check; when the stored disc tracks no longer cover the kept sources exactly, one
    // disc track per source is made instead, so the two lists always agree.
    void RestoreLayout(std::vector<CTrack> sources, std::vector<CDiscTrack> disc_tracks);

    // Queries.
    int64_t SourceStart(size_t source) const;
    int64_t DiscTrackStart(size_t track) const;
    std::optional<size_t> SourceAtPosition(int64_t position) const;
    std::optional<size_t> DiscTrackAtPosition(int64_t position) const;
    int64_t DiscTracksTotal() const;
    // Sectors from sector 0 to the lead-out, the one measure of whether a layout fits: the
    // sources with the 2-second gap Track-At-Once puts between tracks, less the first track's
    // pregap in Disc-At-Once (it lies before sector 0), and the second of audio both modes put
    // in front of a data track that follows audio.
    int64_t SectorsToLeadOut() const;
    // Where the lead-out would have started with the last source refused for want of space
    // (0: none was).
    int64_t RefusedLeadOut() const { return refused_lead_out_; }

    // The first disc track built from sources of different track types, if any.
    std::optional<TrackTypeConflict> FindTrackTypeConflict() const;

private:
    void Show(const std::string& text, MessageIcon icon = MessageIcon::Exclamation) const;
    void Renumber();
    void RebuildDiscTracks(bool with_pregap);
    void RangeMessage(int64_t low, int64_t high) const;
    // The sectors written in front of a source of track type `mode` after `previous` (null:
    // the first source), beyond the sources themselves.
    int64_t GapBefore(const CTrack* previous, int32_t mode) const;

    LayoutKind kind_;
    WriteMode mode_;
    LayoutPrompts* prompts_ = nullptr;
    AudioProber prober_;
    std::vector<CTrack> sources_;
    std::vector<CDiscTrack> disc_tracks_;
    int64_t space_used_ = 0;
    int64_t capacity_ = kDefaultTrackCapacity;
    int64_t refused_lead_out_ = 0;
    int64_t second_quantity_ = 0;
    bool modified_ = false;
};

// Why a layout does not fit: the sectors it needs up to the lead-out and the room on the disc.
std::string NoRoomText(int64_t needed, int64_t capacity);

// printf-style formatting of the layout texts.
// (No format attribute: the stored texts use "%02.2d", which the checker flags.)
std::string FormatText(const char* format, ...);

}  // namespace vantrel::layout
