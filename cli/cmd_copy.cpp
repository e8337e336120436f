// vantrel-cli copy: copies a disc onto a blank CD-R (directly, or buffered through temporary
// track files), writes a saved CD image file onto one, or keeps a disc as a CD image file,
// through the copy operations and the terminal window.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/operation_setup.h"
#include "cli/reader_drive.h"
#include "cli/write_choices.h"
#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "ops/copy_operation.h"

namespace vantrel::cli {

namespace {

namespace fs = std::filesystem;
// The parenthesised group takes exactly one destination, either a recorder or an image file; Parse
// enforces this and the other pairings shown here.
constexpr const char* kUsage =
    "--from DRIVE|--image FILE.CDI (--to DRIVE [--buffered] [write options] | --image-out FILE.CDI) "
    "[--read-speed N] [--skip-read-errors]";
// The long help promises exit code 1 when the catalogue number is left out, and RunCopy keeps that
// promise by checking catalogueLeftOut after the image is saved.
constexpr CommandSyntax kSyntax{
    "copy", kUsage, "copies a disc, or a saved CD image file, onto a blank CD-R; or keeps a disc as a CD image file",
    "--buffered reads every track into a temporary file first (removed afterwards). --image-out\n"
    "writes FILE.CDI with its track files FILE_NN.raw beside it; it has no room for the disc's\n"
    "catalogue number (MCN), so a disc with one is kept without it and the exit code is 1.\n"
    "Without --skip-read-errors an unreadable sector ends the copy; with it the sector is\n"
    "written as zeros and named."};

// from and image are the two exclusive sources, and to and imageOut the two exclusive
// destinations; a readSpeed of 0 lets the source drive pick its fastest speed.
struct CopyArgs {
    std::string from, image, to, imageOut;
    bool buffered = false, skip = false;
    int readSpeed = 0;
    WriteChoices write;
};

// Returns an exit code when the command must end here, and nullopt when RunCopy should go on;
// every usage error returns 2.
std::optional<int> Parse(const CommandArgs& args, CopyArgs& out) {
    std::vector<Option> options = {
        Text("--from", "DRIVE", "the drive holding the disc to copy", out.from),
        Text("--image", "FILE.CDI", "a saved CD image file to write", out.image),
        Text("--to", "DRIVE", "the recorder with a blank CD-R", out.to),
        Text("--image-out", "FILE.CDI", "keeps the disc as this CD image file", out.imageOut),
        Flag("--buffered", "reads the whole disc into temporary files before writing", out.buffered),
        Number("--read-speed", "N", "the source drive's speed factor (0: its fastest)",
               [&out](int64_t n) -> std::string {
                   // Any speed factor outside 0 to 72 is refused before it is stored, so
                   // out.readSpeed only ever holds a checked value.
                   if (n < 0 || n > 72) return "--read-speed takes 0-72";
                   out.readSpeed = static_cast<int>(n);
                   return {};
               }),
        Flag("--skip-read-errors", "writes unreadable sectors as zeros and names them", out.skip),
    };
    // The write options, less the read-error choice (--skip-read-errors is the copy's own) and
    // with the copy's own default method: Disc-At-Once keeps the source's track layout.
    for (Option& o : WriteChoiceOptions(out.write, false)) {
        // The shared write options are reused, but the copy's own --skip-read-errors replaces the
        // read-error switch, so that switch is dropped here.
        if (o.names == "--stop-on-read-error") continue;
        if (o.names == "--dao") o.help = "writes Disc-At-Once (the default)";
        if (o.names == "--tao") o.help = "writes Track-At-Once";
        options.push_back(std::move(o));
    }
    std::vector<std::string> positional;
    // A value from ParseCommandLine ends the command with that code before any of the checks below
    // run.
    if (const auto end = ParseCommandLine(kSyntax, options, args, positional)) return end;
    std::string error;
    // Only the first failing check is reported; comparing empty() with empty() catches both cases
    // at once, so --from A --image B (both false) and neither option (both true) are each refused.
    if (!positional.empty()) error = "unexpected argument " + positional[0];
    else if (out.from.empty() == out.image.empty()) error = "choose the source with --from DRIVE or --image FILE.CDI";
    else if (out.to.empty() == out.imageOut.empty()) error = "choose --to DRIVE or --image-out FILE.CDI";
    else if (!out.image.empty() && !out.imageOut.empty()) error = "--image-out needs a disc (--from DRIVE)";
    else if (!out.imageOut.empty() && out.buffered) error = "--image-out always buffers: leave out --buffered";
    else if (!out.image.empty() && (out.buffered || out.skip)) error = "--buffered and --skip-read-errors need --from";
    else if (out.write.dao && out.write.tao) error = "--dao and --tao exclude each other";
    else if (out.write.verify && !out.imageOut.empty()) error = "--verify checks a written disc: it needs --to DRIVE";
    else error = VerifyChoiceError(out.write);
    // error stays empty only when VerifyChoiceError also found nothing, so reaching nullopt means
    // every check passed.
    if (!error.empty()) return Fail("copy: " + error + "\nusage: vantrel-cli copy " + kUsage, 2);
    return std::nullopt;
}

// A folder of our own for the temporary track files of a buffered copy.
std::optional<fs::path> TemporaryFolder() {
    // An unset or empty TMPDIR falls back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-copy-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so once the call succeeds, pattern holds the name of
    // the folder it created.
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return fs::path(pattern);
}

// The order is parse, check the image output path, load any image source, set up the drive, fill
// the source and the job, run, then save the image and derive the exit code.
int RunCopy(const CommandArgs& args) {
    CopyArgs c;
    if (const auto end = Parse(args, c)) return *end;
    const bool create_image = !c.imageOut.empty();
    if (create_image) {
        std::error_code ec;
        // symlink_status makes even a dangling link count as an existing name; --yes from the
        // write options permits replacing it.
        if (fs::exists(fs::symlink_status(c.imageOut, ec)) && !c.write.yes)
            return Fail("copy: " + c.imageOut + " already exists: replace it with --yes or choose another name");
        // A bare file name has an empty parent path and needs no folder; a failure to create one
        // is reported only if the folder is still missing afterwards.
        const fs::path folder = fs::path(c.imageOut).parent_path();
        if (!folder.empty()) fs::create_directories(folder, ec);
        if (!folder.empty() && !fs::is_directory(folder))
            return Fail("copy: cannot make the folder " + folder.string() + ": " + ec.message());
    }

    engine::CCopySource source;
    // A single copy unless --copies was given.
    source.copies = c.write.copies.value_or(1);
    source.readSpeed = c.readSpeed;
    if (!c.image.empty()) {
        layout::CCDImageFile file;
        file.SetPath(c.image);
        if (file.Load() != 0) {
            std::string text = "copy: " + file.Message();
            if (!file.Detail().empty()) text += "\n" + file.Detail();
            return Fail(text);
        }
        source.sourceKind = engine::kCopySourceImage;
        source.imagePath = c.image;
        // The description is copied into an object of its own, so it outlives `file`, which ends
        // with this block.
        source.image = std::make_shared<layout::CDiscImage>(*file.Description());
    }

    // When keeping an image there is no recorder, so the drive that gets set up is the source
    // drive; otherwise it is the recorder.
    auto setup = SetUpOperation("copy", create_image ? c.from : c.to, c.write.yes);
    if (!setup) return 1;
    engine::CCDRJob job;
    if (!c.from.empty()) {
        std::string name;
        // When keeping an image, the set-up address already belongs to --from; for a disc-to-disc
        // copy the source drive is resolved separately by name.
        const auto from = create_image ? std::optional(setup->address) : ResolveDrive(c.from, name);
        if (!from) return Fail("copy: no drive '" + c.from + "'");
        source.sourceUnit = *from;
    }
    std::optional<fs::path> temporary;
    if (create_image) {
        source.buffer = true;
        source.keepImage = true;
        source.imagePath = c.imageOut;
    } else if (c.buffered) {
        temporary = TemporaryFolder();
        if (!temporary) return Fail("copy: cannot make a folder for the temporary track files in $TMPDIR or /tmp");
        source.buffer = true;
        // The track files of a buffered copy go into the private folder, which is removed after
        // the run.
        source.imagePath = *temporary / "copy.CDI";
        job.writerUnit = setup->address;
    } else {
        job.writerUnit = setup->address;
    }
    // Disc-At-Once is chosen in order of precedence: on by default and off with --tao, then
    // overridden by an image source's own write mode (nonzero means on), then forced on by --dao;
    // for example, --tao with an image whose writeMode is 1 still writes Disc-At-Once.
    job.continueAfterReadErrors = c.skip ? 1 : 0;
    job.discAtOnce = c.write.tao ? 0 : 1;
    if (source.image) job.discAtOnce = source.image->writeMode != 0 ? 1 : 0;
    if (c.write.dao) job.discAtOnce = 1;
    job.writeSpeed = c.write.speed.value_or(0);
    job.finalizeType = c.write.finalize.value_or(0);
    job.simulate = c.write.simulate ? 1 : 0;
    // Both follow-ups only take effect together with --simulate.
    job.realAfterSimulation = c.write.simulate && c.write.realAfter ? 1 : 0;
    job.slowerAfterFailure = c.write.simulate && c.write.slower ? 1 : 0;
    job.verifyAfterWriting = c.write.verify ? 1 : 0;
    job.playSounds = c.write.sounds ? 1 : 0;

    // Keeping an image uses the image-create operation through the same base pointer, so the rest
    // of the run is shared.
    std::unique_ptr<engine::CCopyOperation> operation =
        create_image ? std::make_unique<engine::CImageCreateOperation>() : std::make_unique<engine::CCopyOperation>();
    operation->AddSource(source);
    operation->Run(job);
    engine::SetVerifyHandler(nullptr);
    if (temporary) {
        std::error_code ec;
        // The temporary folder is removed whatever the run's result, and any removal error is
        // ignored.
        fs::remove_all(*temporary, ec);
    }
    // An image whose tracks were all read is saved even when sectors of it are zeros: the
    // run has said so and still ends non-zero.
    std::string error;
    // SaveImage is asked for every run, not only when keeping an image, and any failure text it
    // gives is printed with exit code 1.
    if (!engine::CCopyOperation::SaveImage(operation->Sources().front(), error)) {
        std::fprintf(stderr, "copy: %s\n", error.c_str());
        return 1;
    }
    // The image lacks the disc's catalogue number (the run has said so): not a true copy.
    if (operation->Sources().front().catalogueLeftOut) return 1;
    // A failed run ends with 1 even when an image was saved; only a successful run reaches the
    // check for left-out catalogue and ISRC data.
    if (operation->Result() != engine::kOpSuccess) return 1;
    return LeftOffExitCode("copy", operation->Omissions().catalogue, operation->Omissions().isrc);
}

// Registering the command at static initialisation makes "copy" known to the command table.
CommandRegistration reg{{kSyntax, &RunCopy}};

}  // namespace

}  // namespace vantrel::cli
