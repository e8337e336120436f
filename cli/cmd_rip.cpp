// vantrel-cli rip: copies tracks of the disc in a drive into files, audio tracks as WAVE files
// and other tracks as raw copies of their sectors, named BASE_NN.wav or BASE_NN.raw, through
// the track copy operation and the terminal window.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/operation_setup.h"
#include "cli/reader_drive.h"
#include "drives/track_types.h"
#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "ops/track_copy_operation.h"

namespace vantrel::cli {

namespace {

namespace fs = std::filesystem;
// Shared by the command's help and by the error text in Parse, so a usage error shows the same
// synopsis as --help.
constexpr const char* kUsage = "DRIVE --track N[,M...]|--all [-o FOLDER] [--base NAME] [--read-speed N] [--yes]";
constexpr CommandSyntax kSyntax{
    "rip", kUsage, "copies tracks of a disc into files: audio tracks as WAVE, others as raw sectors",
    "Files are named BASE_NN.wav (audio) or BASE_NN.raw (other tracks, their sectors as the drive\n"
    "reads them), NN the track number. An existing file is replaced only after a yes on a\n"
    "terminal or with --yes. A track that fails leaves no file; the tracks before it stay."};

// Filled by Parse. Exactly one of tracks and all is in use once Parse accepts the line.
// speed_choice holds what CCDRJob::SpeedChoiceOf returned for --read-speed, not the speed itself,
// and stays 0 when the option is absent.
struct RipArgs {
    std::string drive;
    std::set<int> tracks;
    bool all = false;
    std::string folder = ".";
    std::string base = "track";
    int speed_choice = 0;
    bool yes = false;
};

// Returns an empty string on success or the error text for the option. The text is cut at each
// comma and every piece must be a whole number from 1 to 99. The set drops repeats, so "3,5,3"
// gives {3,5}. A trailing comma leaves an empty last piece, which is checked like any other.
std::string TakeTrackList(const std::string& text, std::set<int>& tracks) {
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string word = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const auto n = ParseWholeNumber(word);
        if (!n || *n < 1 || *n > 99) return "--track takes track numbers 1 to 99, separated by commas";
        tracks.insert(static_cast<int>(*n));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return {};
}

// nullopt means the command should go on; any value is the exit code to return at once, either
// from ParseCommandLine or 2 for a usage error.
std::optional<int> Parse(const CommandArgs& args, RipArgs& out) {
    const std::vector<Option> options = {
        Text("--track", "N[,M...]", "the tracks to copy", [&out](const std::string& v) { return TakeTrackList(v, out.tracks); }),
        Flag("--all", "copies every track of the disc", out.all),
        Text("-o, --output", "FOLDER", "the folder the files go to (made when missing; default: here)", out.folder),
        Text("--base", "NAME", "the start of every file name (default: track)", out.base),
        Number("--read-speed", "N", "0 (the drive's maximum), 1, 2, 4, 6, 8 ... 72",
               [&out](int64_t n) {
                   // Values outside 0..72 never reach SpeedChoiceOf. A negative choice marks a
                   // speed the job does not offer, such as 3, and it gets the same error as an
                   // out-of-range value.
                   const int choice = n >= 0 && n <= 72 ? engine::CCDRJob::SpeedChoiceOf(static_cast<int>(n)) : -1;
                   if (choice < 0)
                       return std::string(
                           "--read-speed must be 0, 1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 52, 56, 64 or 72");
                   out.speed_choice = choice;
                   return std::string();
               }),
        Flag("--yes", "replaces existing files without asking", out.yes),
    };
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kSyntax, options, args, positional)) return end;
    std::string error;
    // With more than one positional word, the second is named as the unexpected one.
    if (positional.size() != 1) error = positional.empty() ? "DRIVE is required" : "unexpected argument " + positional[1];
    else if (out.all == !out.tracks.empty()) error = "choose the tracks with --track N[,M...] or --all";
    else if (out.base.empty() || out.base.find('/') != std::string::npos) error = "--base takes a file name without a folder";
    if (!error.empty()) return Fail("rip: " + error + "\nusage: vantrel-cli rip " + kUsage, 2);
    out.drive = positional[0];
    return std::nullopt;
}

// The copy entries of the chosen tracks, from the disc's table of contents.
std::optional<std::vector<std::shared_ptr<engine::CTrackCopyEntry>>> ChooseTracks(const RipArgs& r) {
    std::string error;
    auto drive = OpenReaderDrive(r.drive, &error);
    if (!drive) {
        Fail("rip: " + error);
        return std::nullopt;
    }
    drives::CCDReader& reader = *drive->reader;
    // The drive is asked a second time before it counts as not ready.
    if (reader.TestUnitReady(0) != 0 && reader.TestUnitReady(0) != 0) {
        Fail(NotReadyText(*drive, r.drive, "rip: the drive is not ready"));
        return std::nullopt;
    }
    drives::CCDDrive::TrackList tracks;
    int first = 0, last = 0, disc_type = 0;
    // Only the track list is used here; first, last and disc_type are filled but not read.
    if (reader.ReadTableOfContents(tracks, first, last, disc_type) != 0) {
        Fail(DriveFailureText(*drive->unit, "rip: error reading the table of contents"));
        return std::nullopt;
    }
    std::vector<std::shared_ptr<engine::CTrackCopyEntry>> entries;
    std::set<int> found;
    for (const auto& t : tracks) {
        if (!r.all && r.tracks.count(t->track_number) == 0) continue;
        found.insert(t->track_number);
        auto entry = std::make_shared<engine::CTrackCopyEntry>();
        entry->track = *t;
        const bool audio = t->track_type == drives::track_type::kAudio;
        char name[32];
        // Track 3 on an audio track gives "_03.wav". With the defaults, the path becomes
        // "./track_03.wav" and the entry gets the WAVE format.
        std::snprintf(name, sizeof name, "_%02d.%s", t->track_number, audio ? "wav" : "raw");
        entry->outputPath = (fs::path(r.folder) / (r.base + name)).string();
        entry->outputFormat = audio ? engine::kTrackCopyWave : engine::kTrackCopyRaw;
        entries.push_back(std::move(entry));
    }
    // Each entry holds its own copy of the track made by the assignment above, so the list can be
    // freed before the entries are used.
    reader.FreeTrackList(tracks);
    // Every number asked for must be on the disc. With --all, r.tracks is empty and this check
    // passes.
    for (const int n : r.tracks)
        if (found.count(n) == 0) {
            Fail("rip: the disc has no track " + std::to_string(n) + " (vantrel-cli toc " + r.drive + " lists them)");
            return std::nullopt;
        }
    // Reached only with --all. A --track list that matched the disc has already produced entries.
    if (entries.empty()) {
        Fail("rip: the disc has no tracks");
        return std::nullopt;
    }
    return entries;
}

// Existing files are replaced only when the user says so: --yes, or a yes on a terminal.
// False: not to be started. *replace: existing files were named and may go.
bool MayReplace(const std::vector<std::shared_ptr<engine::CTrackCopyEntry>>& entries, bool yes, bool* replace) {
    // symlink_status counts a dangling link as an existing file. A failed status call leaves the
    // path out of the list.
    std::vector<std::string> existing;
    for (const auto& e : entries) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(e->outputPath, ec))) existing.push_back(e->outputPath);
    }
    *replace = !existing.empty();
    if (existing.empty() || yes) return true;
    for (const auto& path : existing) std::fprintf(stderr, "rip: %s already exists\n", path.c_str());
    // With no terminal on stdin there is no one to ask, so the rip is refused instead.
    if (::isatty(STDIN_FILENO) == 0) {
        std::fprintf(stderr, "rip: not started: replace them with --yes, or choose another folder or --base\n");
        return false;
    }
    std::fprintf(stderr, "Replace %s? [y/N] ", existing.size() == 1 ? "it" : "them");
    char line[16] = {};
    // Only an answer that starts with y or Y counts. An empty line or end of input is a no.
    return std::fgets(line, sizeof line, stdin) != nullptr && (line[0] == 'y' || line[0] == 'Y');
}

// Tracks are chosen before the folder is made, so a bad track number or an unready drive creates
// nothing. The folder must exist before MayReplace looks for files in it.
int RunRip(const CommandArgs& args) {
    RipArgs r;
    if (const auto end = Parse(args, r)) return *end;
    auto entries = ChooseTracks(r);
    if (!entries) return 1;
    std::error_code ec;
    // An existing folder is not an error. Success is judged by is_directory afterwards, and ec
    // supplies the reason when it fails.
    fs::create_directories(r.folder, ec);
    if (!fs::is_directory(r.folder)) return Fail("rip: cannot make the folder " + r.folder + ": " + ec.message());
    bool replace = false;
    if (!MayReplace(*entries, r.yes, &replace)) return 1;
    auto setup = SetUpOperation("rip", r.drive, r.yes);
    if (!setup) return 1;
    engine::CCDRJob job;
    job.trackCopyCdromUnit = setup->address;
    job.trackCopyReadSpeed = r.speed_choice;
    job.trackCopyEntries = *entries;
    engine::CTrackCopyOperation operation;
    operation.SetReplaceExisting(replace);
    operation.Run(job);
    engine::SetVerifyHandler(nullptr);
    // Exit code 0 only when the operation reports kOpSuccess; any other result gives 1.
    return operation.Result() == engine::kOpSuccess ? 0 : 1;
}

CommandRegistration reg{{kSyntax, &RunRip}};

}  // namespace

}  // namespace vantrel::cli
