// vantrel-cli iso: builds an ISO 9660 image (with Joliet and Rock Ridge) from files and
// folders on disk, as a data layout's "Build ISO Image File" does: the options fill a new
// layout's option record, the job takes its volume options from the record, and the image
// build operation writes the volume. --project FILE.VTP takes the layout and its option
// record from a data CD project (the options given here change the record); --save-project
// OUT.VTP saves the layout and record, and without -o only saves them.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/volume_args.h"
#include "cli/write_choices.h"
#include "frame/cdr_job.h"
#include "frame/terminal_op_window.h"
#include "layout/data_layout.h"
#include "ops/data_cd_write.h"
#include "ops/image_build_operation.h"
#include "ops/volume_sizing_operation.h"

namespace {

using vantrel::cli::Fail;
using vantrel::cli::Flag;
using vantrel::cli::Option;
using vantrel::cli::Text;
namespace engine = vantrel::engine;
namespace iso = vantrel::iso;
namespace layout = vantrel::layout;

constexpr const char* kUsage =
    "-o OUT.iso [-V LABEL] [--joliet|--no-joliet] [--rock-ridge|--no-rock-ridge] "
    "[--relocate|--no-relocate] [--iso-level 1] [--keep-modes] [--on-clash keep|replace|rename] "
    "[--stop-on-read-error] [--publisher T] [--preparer T] [--application T] [--system-id T] "
    "[--date 'YYYY-MM-DD[ HH:MM:SS]'|@SECONDS] [--print-size] [--then-write DRIVE [--remove-after-writing]] "
    "[--boot IMAGE[@emulation=none|1.2m|1.44m|2.88m|hd]] [--translation-tables[=NAME]] [--trademark FILE] "
    "[--save-project OUT.VTP] (--project FILE.VTP | [DEST=]PATH...)";
constexpr vantrel::cli::CommandSyntax kSyntax{
    "iso", kUsage, "builds an ISO 9660 image file from files and folders",
    "A folder PATH gives its contents to the root of the volume, a file PATH goes into the root; "
    "DEST=PATH puts PATH at DEST instead (DEST/=PATH keeps its name inside DEST; write a '=' of a "
    "name as \\=). Entries with the name of one already there are renamed (--on-clash). "
    "SOURCE_DATE_EPOCH stands for --date when set. Entries left out are named on standard error "
    "and make the exit code 1."};

// The options of the command line in the option record of a new data layout.
struct IsoRequest : vantrel::cli::VolumeArgs {
    std::string output;
    bool printSize = false;
    vantrel::cli::WriteChoices write;  // the recorder of --then-write, when given
    bool removeAfterWriting = false;
};

// Reads the command line into `request`; with `base` over a project's option record.
std::optional<int> ParseArgs(const vantrel::cli::CommandArgs& args, IsoRequest& request,
                             const engine::COptionRecord* base = nullptr) {
    std::vector<Option> options = {Text("-o", "OUT.iso", "the image file to write", request.output)};
    for (Option& option : vantrel::cli::VolumeOptions(request, base)) options.push_back(std::move(option));
    options.push_back(Flag("--print-size", "prints the volume's size instead of writing it", request.printSize));
    options.push_back(Text("--then-write", "DRIVE", "writes the image to a disc in the recorder DRIVE once it is built",
                           request.write.recorder));
    options.push_back(Flag("--remove-after-writing", "removes the image once the disc is written (only after a write "
                           "that succeeded)", request.removeAfterWriting));
    if (const auto end = vantrel::cli::ParseCommandLine(kSyntax, options, args, request.paths)) return end;
    if (!request.project.empty() && !request.paths.empty())
        return Fail("iso: --project takes the layout from the file; give no PATH with it", 2);
    if (request.paths.empty() && request.project.empty()) return Fail(std::string("usage: vantrel-cli iso ") + kUsage);
    if (request.output.empty() && !request.printSize && request.saveProject.empty())
        return Fail("no output file (-o OUT.iso)");
    if (request.removeAfterWriting && request.write.recorder.empty())
        return Fail("iso: --remove-after-writing belongs to --then-write DRIVE", 2);
    if (request.printSize && !request.write.recorder.empty())
        return Fail("iso: --print-size writes nothing; it excludes --then-write", 2);
    return vantrel::cli::FinishVolumeArgs(request);
}

// The image built, then written to a disc in the recorder; it is removed afterwards only when
// asked and only after a write that succeeded.
int BuildAndWrite(IsoRequest& request, engine::CCDRJob& job, const iso::CVolumeTree& tree,
                  const vantrel::cli::TerminalQuestions& questions) {
    // The write after the build takes the command line's write options at their defaults; the
    // review is shown and the write starts, as the command line asked for it.
    request.write.yes = true;
    vantrel::cli::ApplyWriteChoices(request.write, request.record);
    job.writeAfterBuild = 1;
    layout::CDataCdWriter writer(tree, request.record);
    bool ok = false;
    if (const auto end = vantrel::cli::RunOnRecorder(request.write, "iso", job, writer,
                                                     [&] { return writer.BuildImage(job, request.removeAfterWriting); },
                                                     ok))
        return *end;
    const bool incomplete = vantrel::cli::ReportLeftOut(questions);
    if (!ok || writer.BuildFailed()) return 1;
    if (writer.WriteResult() != engine::kOpSuccess) {
        std::fprintf(stderr, "vantrel-cli: iso: the image was built but not written; %s is kept\n", request.output.c_str());
        return 1;
    }
    if (request.removeAfterWriting && writer.ImageRemoved()) std::printf("removed %s after writing\n", request.output.c_str());
    return incomplete ? 1 : 0;
}

int RunIso(const vantrel::cli::CommandArgs& args) {
    IsoRequest request;
    if (const auto end = ParseArgs(args, request)) return *end;
    std::unique_ptr<layout::CProject> project;
    if (!request.project.empty()) {
        project = vantrel::cli::OpenDataProject(request, "iso");
        if (!project) return 1;
        // Once more over the project's record, so that the options given here change it.
        request = IsoRequest();
        if (const auto end = ParseArgs(args, request, &project->options)) return *end;
    }
    engine::CCDRJob job;
    job.TransferVolumeOptions(request.record);
    // No recorder takes part: the image is a first session of its own.
    job.writerUnit = {};
    job.multisessionMode = 3;
    // The destination and the checks of an image build; unreadable files are skipped unless
    // the user asked to stop at the first.
    job.imageToNamedFile = 1;
    job.imageFilePath = request.output;
    job.writeAfterBuild = 0;
    job.capacityCheck = 1;
    job.askOnMultisessionError = 0;
    job.continueOnErrors = request.stopOnReadError ? 0 : 1;

    vantrel::cli::TerminalQuestions questions(request.onClash);
    // The layout is dropped once the volume tree is made: a large tree is held once while the
    // image is built. The image would be read into itself.
    auto tree = std::make_unique<iso::CVolumeTree>();
    const bool onlySave = request.output.empty() && !request.printSize;
    if (const auto end = vantrel::cli::MakeVolumeTree(request, job, request.printSize ? std::string() : request.output,
                                                      questions, *tree, project.get(), onlySave))
        return *end;

    if (!request.write.recorder.empty()) return BuildAndWrite(request, job, *tree, questions);
    auto terminal = std::make_shared<engine::CTerminalOpWindow>();
    terminal->Install();
    if (request.printSize) {
        engine::CVolumeSizingOperation sizing(*tree);
        sizing.Run(job);
        if (sizing.Result() != engine::kOpSuccess) return 1;
        const uint64_t bytes = sizing.VolumeSize();
        std::printf("%llu sectors, %llu bytes\n", static_cast<unsigned long long>(bytes / 2048),
                    static_cast<unsigned long long>(bytes));
        return vantrel::cli::ReportLeftOut(questions) ? 1 : 0;
    }
    engine::CImageBuildOperation build(std::move(tree));
    build.Run(job);
    const bool incomplete = vantrel::cli::ReportLeftOut(questions);
    return build.Failed() || incomplete ? 1 : 0;
}

vantrel::cli::CommandRegistration reg{{kSyntax, &RunIso}};

}  // namespace
