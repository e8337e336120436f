// CDataLayout: the data CD layout as a flat list of CFileTrack entries linked by parent
// identifier, with the naming rules that keep short, Joliet and Rock Ridge names unique in
// every folder, adding from disk, batches, renaming, removing, pasting/loading records, and
// the conversion into the builder's volume tree.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "iso/volume_node.h"
#include "iso/volume_options.h"
#include "layout/file_track.h"

namespace vantrel::layout {

enum class ReplaceAnswer { kYes, kNo, kYesToAll, kCancel };
// What to do when an added entry has the name of one already in the folder: ask (the dialogs
// of adding), keep the one there, let the new one replace it, or give the new one a free name.
enum class ClashAnswer { kAsk, kKeep, kReplace, kRename };
enum class NotFoundAnswer { kAbort, kRetry, kIgnore };
// What moving one entry into another folder did.
enum class MoveResult {
    kMoved,
    kAlreadyThere,   // its parent is the target: left alone
    kSameFolder,     // a folder onto itself
    kIntoSubfolder,  // a folder onto a folder below it
    kFolderClash,    // the target holds a folder of the same name (the caller asks)
    kSkipped,        // the replace question said no, or the entry lies inside what it would replace
    kCancelled,      // the replace question said cancel: the rest of the move ends
};

// The questions adding may ask; the views show dialogs, the command line answers by policy.
class ILayoutQuestions {
public:
    virtual ~ILayoutQuestions() = default;
    // "The capacity of the disc has been exceeded..." Yes → true.
    virtual bool ContinuePastCapacity() = 0;
    // "Error Adding Folder": Ok → true (skip the new folder), Cancel → false (stop).
    virtual bool FolderExists(const std::string& name) = 0;
    virtual ReplaceAnswer Replace(const std::string& name, bool existingIsFolder,
                                  bool newIsFolder) = 0;
    virtual NotFoundAnswer NotFound(const std::string& path) = 0;
    // An entry that cannot go into a layout (special file, too large, unreadable).
    virtual void Skipped(const std::string& path, const std::string& reason) = 0;
    // Decided before any question of a clash is asked; kAsk leaves it to the questions above.
    virtual ClashAnswer Clash(const std::string&, bool /*existingIsFolder*/, bool /*newIsFolder*/) {
        return ClashAnswer::kAsk;
    }
    // The entry `name` went in as `as` because its name was taken (ClashAnswer::kRename).
    virtual void Renamed(const std::string& /*name*/, const std::string& /*as*/) {}
    // The entry at `path` (its full path, or its name when it has none) has just gone in; false
    // stops the add or paste after it (a progress window's cancel).
    virtual bool Added(const std::string& /*path*/) { return true; }
};

// Answers every question without asking: keep what is there, go on past capacity.
class CQuietQuestions : public ILayoutQuestions {
public:
    bool ContinuePastCapacity() override { return true; }
    bool FolderExists(const std::string&) override { return true; }
    ReplaceAnswer Replace(const std::string&, bool, bool) override { return ReplaceAnswer::kNo; }
    NotFoundAnswer NotFound(const std::string&) override { return NotFoundAnswer::kIgnore; }
    void Skipped(const std::string&, const std::string&) override {}
};

// Name generation of the unique-name rule: `source` cut to `limit` characters with "~n"
// before the extension; `partLimit` 0 means no name-part limit.
std::string GenerateName(const std::string& source, size_t limit, size_t partLimit, unsigned n);
// The short (8.3) name a Linux name stands for, upper-cased.
std::string ShortNameFor(const std::string& name);

// A command-line argument: PATH alone, or DEST=PATH to place PATH at DEST in the volume. A '='
// that belongs to a name is written as a backslash and '=', a backslash as two backslashes.
struct GraftPoint {
    bool hasDestination = false;
    std::string destination;
    std::string source;
};
GraftPoint ParseGraftPoint(const std::string& argument);

// How the volume tree is made from the layout.
struct ConvertOptions {
    bool joliet = true;
    bool rockRidge = true;
    // The sources' exact modes, owners and groups; otherwise owner and group 0, read for all,
    // execute for all where the source has any execute bit, folders r-x for all.
    bool keepModes = false;
};

struct LayoutTexts {
    std::string tooLarge = "File is 4 GB or larger and cannot be written to the disc";
    std::string special = "Special file (device, FIFO or socket) skipped";
    std::string unreadable = "Cannot be read";
    std::string cycle = "Entry refused: its parent chain is broken or forms a cycle";
};

class CDataLayout {
public:
    CDataLayout();

    CFileTrack& Root() { return *entries_.front(); }
    const std::vector<std::unique_ptr<CFileTrack>>& Entries() const { return entries_; }
    CFileTrack* Find(uint32_t id);
    std::vector<CFileTrack*> Children(uint32_t folderId) const;

    uint32_t FolderCount() const { return folders_; }
    uint32_t FileCount() const { return files_; }
    uint64_t TotalSize() const { return totalSize_; }
    void SetCapacity(uint64_t bytes) { capacity_ = bytes; }
    uint64_t Capacity() const { return capacity_; }

    void BeginBatch();
    void EndBatch() {}
    bool Cancelled() const { return cancel_; }

    // Adds `entry` under `parent`; returns the entry that now stands in the layout, or null
    // when it was skipped or the add was stopped (Cancelled()).
    CFileTrack* AddEntry(CFileTrack& parent, std::unique_ptr<CFileTrack> entry,
                         const std::string& sourceFolder, ILayoutQuestions& questions);
    // Adds the matches of `pattern` ("*.*" or a name) in `folder`, folders recursively.
    bool AddFromDisk(CFileTrack& parent, const std::string& folder, const std::string& pattern,
                     ILayoutQuestions& questions);
    // Adds the one entry `name` of `folder` (and, for a folder, its contents).
    CFileTrack* AddNameFromDisk(CFileTrack& parent, const std::string& folder,
                                const std::string& name, ILayoutQuestions& questions);
    CFileTrack* NewFolder(CFileTrack& parent, ILayoutQuestions& questions);
    bool Rename(CFileTrack& entry, const std::string& text);
    // Gives `entry` the local moment year-month-day hour:minute:second as its date and its three
    // times; a moment that is no calendar time (31 February, a year before 1970 or after 2037)
    // gives 17 June 1990, 01:00:00 local time instead. True when it was a calendar time.
    static bool SetDate(CFileTrack& entry, int year, int month, int day, int hour, int minute, int second);
    bool Remove(CFileTrack& entry);
    // Moves `entry` into the folder `target` (one step of a drag onto a folder; run the steps of
    // one drag as a batch). An entry that finds its source through its parent chain keeps
    // finding it: the old parent's full path becomes its source folder. A file of the same name
    // in the target is replaced only after the replace question.
    MoveResult Move(CFileTrack& entry, CFileTrack& target, ILayoutQuestions& questions);
    std::string FullPath(const CFileTrack& entry) const;

    // Records of a folder and everything below it (clipboard and project form), and adding
    // such records back under `parent`. Old identifiers are mapped to new ones; entries whose
    // parent chain is missing or cyclic are refused.
    std::vector<uint8_t> CopyRecords(const CFileTrack& entry) const;
    size_t PasteRecords(CFileTrack& parent, std::span<const uint8_t> bytes,
                        ILayoutQuestions& questions);

    // Replaces the whole layout by records as a project file stores them: the first record is
    // the root, every other record names a folder of the set as its parent, and the saved
    // identifiers and names are kept as they are (they were unique when saved). False, with the
    // layout unchanged and `problem` saying why, when the records do not form one tree (a
    // record that is its own parent, a missing or non-folder parent, a cycle, a repeated
    // identifier or display name).
    bool RestoreRecords(std::vector<CFileTrack> records, std::string& problem);

    // Places a command-line argument as mkisofs-style tools do: a bare folder gives its
    // contents to the root, a bare file goes into the root; with a destination the file or
    // folder lands at that path (folders on the way made as virtual folders dated `created`),
    // named by its last part, or by its own name inside a destination that ends in '/'.
    // `source` must exist. False when nothing went in or the add was stopped.
    bool AddCommandLinePath(const GraftPoint& graft, std::time_t created, ILayoutQuestions& questions);

    // Builds the volume tree of this layout into `tree` (which must be fresh).
    void ConvertToVolumeTree(iso::CVolumeTree& tree, const ConvertOptions& options) const;
    void ConvertToVolumeTree(iso::CVolumeTree& tree, bool joliet, bool rockRidge) const {
        ConvertToVolumeTree(tree, ConvertOptions{joliet, rockRidge, false});
    }
    // The same tree, with each entry let go as soon as its node is made, so that a large layout
    // and its tree are never held whole at once; the layout is a new, empty one afterwards.
    void MoveToVolumeTree(iso::CVolumeTree& tree, const ConvertOptions& options) &&;

    const LayoutTexts& Texts() const { return texts_; }

private:
    struct CounterHint {
        unsigned last = 0;
        uint64_t epoch = 0;
    };
    struct FolderNames {
        std::unordered_map<std::string, CFileTrack*> display;
        std::unordered_map<std::string, int> iso, joliet, rr;
        std::unordered_map<std::string, CounterHint> hints;  // name kind + source → counter
        uint64_t epoch = 0;  // grows whenever a name of the folder is freed
    };
    FolderNames& NamesOf(uint32_t folderId) { return names_[folderId]; }
    void IndexEntry(CFileTrack& e, int delta);
    void MakeNamesUnique(CFileTrack& e);
    void RemoveSubtree(CFileTrack& entry);
    CFileTrack* VirtualFolderAt(const std::string& path, std::time_t created, ILayoutQuestions& q);
    static iso::CVolumeNode& AddVolumeNode(iso::CVolumeTree& tree, iso::CVolumeNode& folder,
                                           const CFileTrack& entry, const ConvertOptions& options);
    std::unique_ptr<CFileTrack> EntryFromDisk(const std::string& folder, const std::string& name,
                                              ILayoutQuestions& questions);

    std::vector<std::unique_ptr<CFileTrack>> entries_;
    std::unordered_map<uint32_t, CFileTrack*> byId_;
    std::unordered_map<uint32_t, std::vector<CFileTrack*>> children_;
    std::unordered_map<uint32_t, FolderNames> names_;
    uint32_t nextId_ = 1;
    uint32_t folders_ = 0, files_ = 0;
    uint64_t totalSize_ = 0;
    uint64_t capacity_ = 681574400ull;  // 650 MB
    bool capacityAccepted_ = false, yesToAll_ = false, cancel_ = false;
    LayoutTexts texts_;
};

}  // namespace vantrel::layout
