// CIsoVolume: the two passes of one ISO 9660 volume build over a copy of the volume tree.
// The plan pass fixes names, order and every LBA; the write pass emits the sectors in
// ascending order into an ISectorOutput. Directory records are laid out by one routine that
// either counts or emits, so the plan and the sectors cannot disagree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iso/rock_ridge.h"
#include "iso/translation_table.h"
#include "iso/volume_node.h"
#include "iso/volume_options.h"
#include "iso/volume_reader.h"

namespace vantrel::iso {

enum class BuildResult { kOk = 0, kFailed = 1, kAborted = 3 };

class CIsoVolume {
public:
    // Builds from a copy of `tree`; the caller's tree is never edited.
    CIsoVolume(const CVolumeOptions& options, const CVolumeTree& tree, IBuildReport& report,
               const CVolumeTexts& texts = CVolumeTexts{});
    // Builds from `tree` itself, which the plan edits: for a caller that needs the tree no
    // more and should not hold two of them.
    CIsoVolume(const CVolumeOptions& options, std::unique_ptr<CVolumeTree> tree,
               IBuildReport& report, const CVolumeTexts& texts = CVolumeTexts{});
    ~CIsoVolume();
    CIsoVolume(const CIsoVolume&) = delete;
    CIsoVolume& operator=(const CIsoVolume&) = delete;

    // The trees imported from the disc's last session, merged into the volume's tree at the
    // start of the plan by the options' session importing mode (1 or 2).
    void SetImportedTrees(std::unique_ptr<CImportedTrees> imported) { imported_ = std::move(imported); }

    BuildResult Plan();
    BuildResult Write(ISectorOutput& output);

    uint32_t SessionSectors() const { return sessionSectors_; }
    uint32_t BlockSize() const { return options_.blockSize; }
    uint64_t SessionBytes() const { return uint64_t(sessionSectors_) * options_.blockSize; }
    uint32_t VolumeEnd() const { return cursor_; }  // first LBA after the end padding

    // Plan results, for checks.
    uint32_t PathTableSize(Tree t) const { return pathTableSize_[t]; }
    uint32_t PathTableLba(Tree t, int which) const { return pathTableLba_[t][which]; }
    uint32_t RootExtent(Tree t) const { return tree_->Root().dirExtent[t]; }
    uint32_t FolderCount(Tree t) const { return static_cast<uint32_t>(folders_[t].size()); }
    const CVolumeTree& PlannedTree() const { return *tree_; }
    // Files of the last write pass whose data, or part of it, was written as zeros because
    // their source could not be opened or read in full (their paths in the volume).
    const std::vector<std::string>& FilledFiles() const { return filled_; }

private:
    struct DirectoryShape {
        uint32_t bytes = 0;
        uint32_t continuationSectors = 0;
    };
    class Emitter;

    bool Sized(Tree t) const { return t == kPrimary || options_.joliet; }
    uint32_t SectorsFor(uint64_t bytes) const;
    void MeasureDepths(CVolumeNode& node, int t, uint16_t depth, uint16_t& deepest);
    void SortFolder(CVolumeNode& folder);
    bool NumberFolders();
    void Allocate(CVolumeNode& folder, unsigned trees, uint32_t parentExtent);
    DirectoryShape LayDirectory(CVolumeNode& folder, Tree t, Emitter* emit);
    size_t BuildRecord(uint8_t* record, const CVolumeNode& node, const CVolumeNode& folder,
                       Tree t, int kind, ContinuationArea& area);
    CDateStamp RecordDate(const CVolumeNode& node, Tree t, bool dot) const;
    void FillPathTables(Tree t);
    void BuildPrimaryDescriptor(uint8_t* sector);
    void BuildJolietDescriptor(uint8_t* sector);
    void ReadApplicationUse(const std::string& path, uint8_t* area);
    bool ReadError(const std::string& text, const std::string& name);
    std::string VolumePath(const CVolumeNode& node) const;
    void CheckCapacity();

    BuildResult WriteFolder(CVolumeNode& folder, unsigned trees, int dirFd, Emitter& emit);
    BuildResult WriteFile(CVolumeNode& file, int dirFd, Emitter& emit);
    BuildResult WriteBootArea(Emitter& emit);
    BuildResult WriteTradeMark(Emitter& emit);
    // Copies `bytes` of the file at `path`, the last sector zero-padded (boot images, the
    // trade-mark file).
    BuildResult CopyFile(const std::string& path, uint64_t bytes, Emitter& emit);
    CTranslationTableOptions TableOptions() const;

    CVolumeOptions options_;
    CVolumeTexts texts_;
    IBuildReport& report_;
    std::unique_ptr<CVolumeTree> tree_;
    std::unique_ptr<CImportedTrees> imported_;
    bool planned_ = false;
    bool failed_ = false;

    uint16_t maxDepth_[2] = {0, 0};
    uint32_t cursor_ = 0;
    uint32_t sessionStart_ = 0;
    uint32_t descriptorLba_ = 0;
    uint32_t descriptorCount_ = 0;
    uint32_t pathTableSize_[2] = {0, 0};
    uint32_t pathTableSectors_[2] = {0, 0};
    uint32_t pathTableLba_[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};  // L, optional L, M, optional M
    std::vector<uint8_t> pathL_[2], pathM_[2];
    std::vector<CVolumeNode*> folders_[2];  // path-table order
    uint32_t padStart_ = 0, padSectors_ = 0, sessionSectors_ = 0;
    uint64_t foldersDone_ = 0, foldersTotal_ = 0;
    uint64_t bytesTotal_ = 0;
    SuspEntries fixed_, movable_;
    std::vector<std::string> filled_;
    CBootPlan boot_;
    bool tradeMark_ = false;  // the trade-mark file could be opened for this build
    uint32_t tradeMarkBytes_ = 0, tradeMarkSectors_ = 0, tradeMarkLba_ = 0;
};

}  // namespace vantrel::iso
