// vantrel-cli data: writes a data CD from files and folders, as a data layout's "Write this
// CD" does: the volume is built while it is written (Track-At-Once, the builder deciding the
// track's length; or Disc-At-Once after a sizing run). The volume options are those of
// vantrel-cli iso, the write options those of vantrel-cli write.
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/volume_args.h"
#include "cli/write_choices.h"
#include "frame/cdr_job.h"
#include "ops/data_cd_write.h"
#include "ops/volume_sizing_operation.h"

namespace vantrel::cli {

namespace {

// The write options are those of vantrel-cli write, and the volume options are those of
// vantrel-cli iso.
constexpr const char* kUsage =
    "--recorder DRIVE [--dao|--tao] [--simulate] [--real-after-simulation] [--slower-after-failure] "
    "[--speed 0|1|2|4|6|8|10|12|16|20|24|32|40|48|52] [--copies N] [--finalize close-disc|leave-open|close-session] [--yes] "
    "[--multisession blank|ignore|import-replace|import-keep] [volume options of vantrel-cli iso] "
    "(--project FILE.VTP | [DEST=]PATH...)";
constexpr CommandSyntax kSyntax{
    "data", kUsage, "writes a data CD of files and folders, building its volume while it is written",
    "PATH and DEST=PATH place files and folders as vantrel-cli iso does, and the volume options are "
    "its options (vantrel-cli iso --help). --multisession blank (the default) makes a first session "
    "for a blank disc; the other modes add a session to a disc left open (--finalize leave-open or "
    "close-session) at its next writable address: ignore lists only the given files, import-replace "
    "and import-keep list the disc's files too, pointing at their old sectors. Entries left out, and "
    "files written as zeros because they could not be read, are named and make the exit code 1."};

// The volume arguments of iso, plus the write choices and the session mode.
struct DataRequest : VolumeArgs {
    WriteChoices write;
    // 3 is blank, the default; the other values are 0 for ignore, 1 for import-replace and 2 for
    // import-keep, as set by the --multisession handler.
    int multisession = 3;
};

// Reads the command line into `request`; with `base` over a project's option record.
std::optional<int> ParseArgs(const CommandArgs& args, DataRequest& request, const engine::COptionRecord* base = nullptr) {
    std::vector<Option> options = WriteChoiceOptions(request.write);
    // One --stop-on-read-error: the volume's (the build is the write's only source).
    std::erase_if(options, [](const Option& o) { return o.names == "--stop-on-read-error"; });
    options.push_back(Text("--multisession", "blank|ignore|import-replace|import-keep",
                           "the session: a first one for a blank disc (the default), or one added to a disc left "
                           "open with only the given files (ignore) or with the disc's files too, the given "
                           "ones replacing (import-replace) or giving way to (import-keep) those of their names",
                           [&request](const std::string& value) -> std::string {
                               // Each name is mapped to the number stored in multisessionMode; any
                               // other value is refused with the message below.
                               if (value == "blank") request.multisession = 3;
                               else if (value == "ignore") request.multisession = 0;
                               else if (value == "import-replace") request.multisession = 1;
                               else if (value == "import-keep") request.multisession = 2;
                               else return "--multisession takes blank, ignore, import-replace or import-keep";
                               return {};
                           }));
    // With a project's record as base, the volume options start from the project's values instead
    // of a new layout's.
    for (Option& option : VolumeOptions(request, base)) options.push_back(std::move(option));
    // Positional arguments become request.paths, the files and folders placed in the volume.
    if (const auto end = ParseCommandLine(kSyntax, options, args, request.paths)) return end;
    // The first error found wins, starting with the write choices' own check; every error exits
    // with 2.
    std::string error = CheckWriteChoices(request.write);
    if (error.empty() && !request.project.empty() && !request.paths.empty())
        error = "--project takes the layout from the file; give no PATH with it";
    if (error.empty() && request.paths.empty() && request.project.empty()) error = "no PATH given";
    if (!error.empty()) return Fail("data: " + error + "\nusage: vantrel-cli data " + kUsage, 2);
    // The volume's read-error choice is copied into the write choices so both agree.
    request.write.stopOnReadError = request.stopOnReadError;
    return FinishVolumeArgs(request);
}

// A project is opened from the first parse, and then the command line is parsed again over the
// project's record before the job is filled.
int RunData(const CommandArgs& args) {
    DataRequest request;
    if (const auto end = ParseArgs(args, request)) return *end;
    std::unique_ptr<layout::CProject> project;
    if (!request.project.empty()) {
        project = OpenDataProject(request, "data");
        if (!project) return 1;
        // Once more over the project's record, so that the options given here change it.
        request = DataRequest();
        if (const auto end = ParseArgs(args, request, &project->options)) return *end;
    }
    // The write choices go into the record before the job reads its volume options from that
    // record.
    ApplyWriteChoices(request.write, request.record);
    engine::CCDRJob job;
    job.TransferVolumeOptions(request.record);
    job.multisessionMode = static_cast<uint8_t>(request.multisession);
    // Unreadable files are written as zeros and named unless --stop-on-read-error asked to stop.
    job.continueOnErrors = request.stopOnReadError ? 0 : 1;

    TerminalQuestions questions(request.onClash);
    iso::CVolumeTree tree;
    // An empty path is passed where iso passes its output file, since here the volume goes to the
    // recorder.
    if (const auto end = MakeVolumeTree(request, job, {}, questions, tree, project.get())) return *end;
    layout::CDataCdWriter writer(tree, request.record);
    bool ok = false;
    // RunOnRecorder returns a code when the command must end early; otherwise it runs the write
    // and sets ok.
    if (const auto end = RunOnRecorder(request.write, "data", job, writer, [&] { return writer.WriteDataCd(job, false); }, ok))
        return *end;
    // ReportLeftOut names any left-out or zeroed entries and returns true if there were any, which
    // alone is enough to make the exit code 1.
    const bool incomplete = ReportLeftOut(questions);
    return ok && !incomplete ? 0 : 1;
}

// Registers "data" in the command table.
CommandRegistration reg{{kSyntax, &RunData}};

}  // namespace

}  // namespace vantrel::cli
