// Project files (".VTP"): one layout document in the archive encoding. The magic
// "VANTREL100", the document's option record, the layout kind, the folder and file counters,
// the space used, the capacity and the second quantity, then the layout's records: the data
// layout's CFileTrack records, or the sources (CTrack) and disc tracks of the track layouts.
//
// Loading reads outside bytes: every count and length is checked against the bytes left, and
// any file that cannot be read back into a layout (short, unknown kind, broken folder tree)
// gives the one message of a bad project file, with what was wrong as its detail.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame/archive.h"
#include "frame/cdr_job.h"
#include "layout/ccdr_doc.h"
#include "layout/data_layout.h"

namespace vantrel::layout {

inline constexpr const char* kProjectMagic = "VANTREL100";
inline constexpr const char* kProjectExtension = ".VTP";
inline constexpr const char* kInvalidProjectFile = "This file is not a valid Vantrel project file.";

// A loaded project: its option record and the layout of its kind (data for kind 0, tracks for
// kinds 1 and 2).
struct CProject {
    engine::COptionRecord options;
    LayoutKind kind = kLayoutAudioCD;
    std::unique_ptr<CDataLayout> data;
    std::unique_ptr<CCDRDoc> tracks;
};

struct ProjectLoadResult {
    std::unique_ptr<CProject> project;  // none when the file was refused
    std::string message;                // kInvalidProjectFile when refused
    std::string detail;                 // what was wrong, for the log or the terminal
};

// One CTrack record, as projects and the "Vantrel Track Object" clipboard format store it;
// `position` is the list position written with it.
inline constexpr size_t kSmallestTrackRecord = 3 * 4 + 1 + 2 * 4 + 4 + 3 * 2 + 1;
void WriteTrackRecord(engine::CArchiveWriter& out, const CTrack& t, int32_t position);
bool ReadTrackRecord(engine::CArchiveReader& in, CTrack& t);

std::vector<uint8_t> SaveDataProject(const engine::COptionRecord& options, const CDataLayout& layout);
// The sources are stored with their 1-based place in the list as their list position, so that a
// loaded and saved again project is the same file.
std::vector<uint8_t> SaveTrackProject(const engine::COptionRecord& options, const CCDRDoc& doc);

// Reads a project. The track layouts' sources are added as a loaded project adds them (the
// capacity refuses what does not fit, with its message through `prompts`); `prober` measures
// file sources later, as in any document.
ProjectLoadResult LoadProject(std::span<const uint8_t> bytes, LayoutPrompts* prompts = nullptr,
                              AudioProber prober = {});

// The layout kind's name as `project info` shows it.
const char* LayoutKindName(int32_t kind);

}  // namespace vantrel::layout
