// vantrel-cli project: shows what a project file (.VTP) holds: its layout kind, the options of
// its option record that decide the disc, and its records (the data layout's entries, or the
// sources and disc tracks of a track layout).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/project_io.h"
#include "drives/track_types.h"

namespace vantrel::cli {

namespace {

// The syntax of the command as a whole, used only to answer an option given before the action; the
// info action parses with its own syntax below.
constexpr CommandSyntax kSyntax{"project", "info FILE.VTP", "shows what a project file holds"};
constexpr CommandSyntax kInfoSyntax{"project info", "FILE.VTP",
                                    "shows the layout kind, the options and the records of a project file"};

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Prints one line per option; a value outside a table's range prints as unknown instead of
// indexing past it, so finalizeType 3 or -1 shows "unknown", and any discFormat but 1, including
// 0, shows Track-At-Once.
void PrintOptions(const engine::COptionRecord& o) {
    // True when any bit of mask is set in optionFlags.
    const auto bit = [&o](uint32_t mask) { return (o.optionFlags & mask) != 0; };
    static const char* const kFinalize[] = {"close-disc", "leave-open", "close-session"};
    std::printf("Write mode:          %s\n", o.discFormat == 1 ? "Disc-At-Once" : "Track-At-Once");
    std::printf("Finalize:            %s\n",
                o.finalizeType >= 0 && o.finalizeType < 3 ? kFinalize[o.finalizeType] : "unknown");
    std::printf("Speed choice:        %d\n", o.writeSpeedChoice);
    std::printf("Copies:              %d\n", o.copies);
    std::printf("Volume label:        %s\n", o.volumeTexts[0].c_str());
    std::printf("Joliet:              %s\n", OnOff(bit(engine::kOptJoliet)));
    std::printf("Rock Ridge:          %s\n", OnOff(bit(engine::kOptRockRidge)));
    // The table name appears in parentheses only when the option is on, with TRANS.TBL when the
    // name is empty; the temporary string lives until printf returns.
    std::printf("Translation tables:  %s%s\n", OnOff(bit(engine::kOptTranslationTables)),
                bit(engine::kOptTranslationTables)
                    ? (" (" + (o.translationTableName.empty() ? std::string("TRANS.TBL") : o.translationTableName) + ")").c_str()
                    : "");
    std::printf("Trade-mark file:     %s\n", o.tradeMarkOn ? o.tradeMarkPath.c_str() : "off");
    std::printf("El Torito:           %s\n", OnOff(o.elToritoOn != 0));
    // Boot images are numbered from 1 and listed whether or not El Torito is on.
    for (size_t i = 0; i < o.bootEntries.size(); ++i)
        std::printf("  boot image %zu:     %s (media type %d)\n", i + 1, o.bootEntries[i].path.c_str(),
                    o.bootEntries[i].value);
}

void PrintData(const layout::CDataLayout& data) {
    std::printf("Folders:             %u (and the root)\n", data.FolderCount());
    std::printf("Files:               %u\n", data.FileCount());
    std::printf("Size:                %llu bytes\n", static_cast<unsigned long long>(data.TotalSize()));
    std::printf("Entries (path on the disc, then where it is read from):\n");
    // Maps each entry's id to the entry so the parent chain can be walked; with a duplicate id the
    // later entry wins.
    std::map<uint32_t, const layout::CFileTrack*> byId;
    for (const auto& e : data.Entries()) byId[e->id] = e.get();
    // The loaded tree has no cycles, so every chain of parents ends at the root.
    const auto discPath = [&byId](const layout::CFileTrack& entry) {
        std::string path;
        // The walk stops at an entry with parentId 0, which adds no name, or at a parent id not in
        // the map; a file a in folder f under it gives "/f/a".
        for (const layout::CFileTrack* e = &entry; e != nullptr && e->parentId != 0;) {
            path = "/" + e->DisplayName() + path;
            const auto parent = byId.find(e->parentId);
            e = parent == byId.end() ? nullptr : parent->second;
        }
        return path;
    };
    // Starts at index 1, so the first entry is never listed.
    for (size_t i = 1; i < data.Entries().size(); ++i) {
        const layout::CFileTrack& e = *data.Entries()[i];
        // Folders end in a slash; a virtual folder prints no source path, while a real folder and
        // every file print data.FullPath.
        if (e.IsFolder())
            std::printf("  %s/%s\n", discPath(e).c_str(), e.IsVirtualFolder() ? "" : ("  " + data.FullPath(e)).c_str());
        else
            std::printf("  %s  %u bytes  %s\n", discPath(e).c_str(), e.size, data.FullPath(e).c_str());
    }
}

// Prints the sources, then the disc tracks; a source type outside 0 to 3 prints as unknown.
void PrintTracks(const layout::CCDRDoc& doc) {
    static const char* const kSourceTypes[] = {"audio file", "blank space", "data file", "SCSI image"};
    std::printf("Length:              %lld sectors (%s)\n", static_cast<long long>(doc.SpaceUsed()),
                layout::SectorTimeText(doc.SpaceUsed()).c_str());
    std::printf("Sources:             %zu\n", doc.Sources().size());
    for (size_t i = 0; i < doc.Sources().size(); ++i) {
        const layout::CTrack& s = doc.Sources()[i];
        std::printf("  %2zu  %-11s %-22s %8d sectors  %s\n", i + 1,
                    s.type >= 0 && s.type < 4 ? kSourceTypes[s.type] : "unknown",
                    std::string(drives::TrackTypeName(s.mode)).c_str(), s.length, s.GetDisplayName().c_str());
    }
    std::printf("Disc tracks:         %zu\n", doc.DiscTracks().size());
    for (size_t i = 0; i < doc.DiscTracks().size(); ++i) {
        const layout::CDiscTrack& t = doc.DiscTracks()[i];
        std::string indices;
        // Joins the indices with commas, so {0, 150} gives "0, 150".
        for (size_t k = 0; k < t.indices.size(); ++k)
            indices += (k ? ", " : "") + std::to_string(t.indices[k]);
        std::printf("  %2zu  %8d sectors  indices %s%s%s\n", i + 1, t.length, indices.c_str(),
                    t.isrc.empty() ? "" : ("  ISRC " + t.isrc).c_str(),
                    (t.flags & layout::CDiscTrack::kFlagPreEmphasis) ? "  pre-emphasis" : "");
    }
}

// Takes no options and exactly one file; a project without a data layout is printed through its
// track layout, so tracks must then be non-null.
int RunInfo(const CommandArgs& args) {
    std::vector<std::string> files;
    if (const auto end = ParseCommandLine(kInfoSyntax, {}, args, files)) return *end;
    if (files.size() != 1) return Fail("usage: vantrel-cli project info FILE.VTP", 2);
    const auto project = OpenProject(files[0]);
    if (!project) return 1;
    std::printf("Layout kind:         %s\n", layout::LayoutKindName(project->kind));
    PrintOptions(project->options);
    if (project->data) PrintData(*project->data);
    else PrintTracks(*project->tracks);
    return 0;
}

// The first argument picks the action and the rest go to it; no arguments or an unknown action end
// with exit code 2.
int RunProject(const CommandArgs& args) {
    if (const auto end = AnswerOptionBeforeAction(kSyntax, args)) return *end;
    if (args.empty()) return Fail("usage: vantrel-cli project info FILE.VTP", 2);
    // Drops the action word, so "info a.vtp" passes just "a.vtp" to RunInfo.
    const CommandArgs rest(args.begin() + 1, args.end());
    if (args[0] == "info") return RunInfo(rest);
    return Fail("unknown project command " + args[0] + " (info)", 2);
}

CommandRegistration reg{{kSyntax, &RunProject}};

}  // namespace

}  // namespace vantrel::cli
