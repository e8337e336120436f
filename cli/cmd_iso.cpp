// vantrel-cli iso: builds an ISO 9660 image (with Joliet and Rock Ridge) from files and
// folders on disk, as a data layout's "Build ISO Image File" does: the options fill a new
// layout's option record, the job takes its volume options from the record, and the image
// build operation writes the volume.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "frame/cdr_job.h"
#include "frame/terminal_op_window.h"
#include "layout/data_layout.h"
#include "ops/image_build_operation.h"
#include "ops/volume_sizing_operation.h"
#include "platform/clock.h"

namespace {

using vantrel::cli::Fail;
using vantrel::cli::Flag;
using vantrel::cli::Number;
using vantrel::cli::Option;
using vantrel::cli::Text;
namespace engine = vantrel::engine;
namespace iso = vantrel::iso;
namespace layout = vantrel::layout;

constexpr const char* kUsage =
    "-o OUT.iso [-V LABEL] [--joliet|--no-joliet] [--rock-ridge|--no-rock-ridge] "
    "[--relocate|--no-relocate] [--iso-level N] [--publisher T] [--preparer T] "
    "[--application T] [--system-id T] [--date 'YYYY-MM-DD[ HH:MM:SS]'|@SECONDS] "
    "[--print-size] PATH...";
constexpr vantrel::cli::CommandSyntax kSyntax{
    "iso", kUsage, "builds an ISO 9660 image file from files and folders",
    "Each PATH (a file or a folder with all it holds) goes into the root of the volume."};

// A date from 1978 to 2155, the years a volume's dates can hold.
bool ParseDate(const std::string& text, std::time_t& out) {
    std::tm tm{};
    if (!text.empty() && text[0] == '@') {
        const std::optional<int64_t> seconds = vantrel::cli::ParseWholeNumber(text.substr(1));
        if (!seconds) return false;
        out = static_cast<std::time_t>(*seconds);
        return localtime_r(&out, &tm) != nullptr && tm.tm_year + 1900 >= 1978 && tm.tm_year + 1900 <= 2155;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    if (n != 3 && n != 6) return false;
    if (y < 1978 || y > 2155 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    out = std::mktime(&tm);
    return out != static_cast<std::time_t>(-1);
}

// Questions of adding answered on the terminal's error stream, keeping what is there.
class TerminalQuestions : public layout::CQuietQuestions {
public:
    bool FolderExists(const std::string& name) override {
        std::fprintf(stderr, "Cannot add the folder '%s'.  This folder already contains a folder with the same name.\n",
                     name.c_str());
        return true;
    }
    layout::ReplaceAnswer Replace(const std::string& name, bool, bool) override {
        std::fprintf(stderr, "This folder already contains a file called '%s'. (kept; new one skipped)\n",
                     name.c_str());
        return layout::ReplaceAnswer::kNo;
    }
    layout::NotFoundAnswer NotFound(const std::string& path) override {
        std::fprintf(stderr, "The entry '%s' cannot be found.\n", path.c_str());
        return layout::NotFoundAnswer::kIgnore;
    }
    void Skipped(const std::string& path, const std::string& reason) override {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
    }
};

std::string AbsoluteFolder(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    return resolved;
}

// The options of the command line in the option record of a new data layout.
struct IsoRequest {
    engine::COptionRecord record = engine::COptionRecord::New(vantrel::platform::SystemClock());
    std::string output;
    bool printSize = false;
    std::vector<std::string> paths;
};

std::optional<int> ParseArgs(const vantrel::cli::CommandArgs& args, IsoRequest& request) {
    engine::COptionRecord& record = request.record;
    // The command line's level; a new layout's record has 0, which differs only in the width of
    // the translation tables.
    record.isoNameLevel = 1;
    const auto flag = [&record](uint32_t bit, bool on) {
        return [&record, bit, on] { record.optionFlags = on ? record.optionFlags | bit : record.optionFlags & ~bit; };
    };
    // One of the volume texts, of at most `most` characters; `name` names it in the refusal.
    const auto volume_text = [&record](size_t index, std::string name, size_t most) {
        return [&record, index, name, most](const std::string& value) -> std::string {
            if (value.size() > most) return name + " has at most " + std::to_string(most) + " characters";
            record.volumeTexts[index] = value;
            return {};
        };
    };
    const std::vector<Option> options = {
        Text("-o", "OUT.iso", "the image file to write", request.output),
        Text("-V", "LABEL", "the volume label (by default Vantrel_ and the date)", volume_text(0, "the volume label", 32)),
        Flag("--joliet", "adds the Joliet names (the default)", flag(engine::kOptJoliet, true)),
        Flag("--no-joliet", "leaves the Joliet names out", flag(engine::kOptJoliet, false)),
        Flag("--rock-ridge", "adds Rock Ridge entries (the default)", flag(engine::kOptRockRidge, true)),
        Flag("--no-rock-ridge", "leaves the Rock Ridge entries out", flag(engine::kOptRockRidge, false)),
        Flag("--relocate", "moves folders deeper than eight levels up, as ISO 9660 asks (the default)",
             flag(engine::kOptRelocateDeepFolders, true)),
        Flag("--no-relocate", "leaves deep folders where they are", flag(engine::kOptRelocateDeepFolders, false)),
        Number("--iso-level", "N", "the ISO file-name level: 1 (the default), 2 or 3",
               [&record](int64_t level) -> std::string {
                   if (level < 1 || level > 3) return "--iso-level takes 1, 2 or 3";
                   record.isoNameLevel = static_cast<int32_t>(level);
                   return {};
               }),
        Text("--publisher", "T", "the publisher (at most 128 characters)", volume_text(3, "--publisher", 128)),
        Text("--preparer", "T", "the data preparer (at most 128 characters)", volume_text(4, "--preparer", 128)),
        Text("--application", "T", "the application (at most 128 characters)", volume_text(5, "--application", 128)),
        Text("--system-id", "T", "the system identifier (at most 32 characters)", volume_text(1, "--system-id", 32)),
        Text("--date", "'YYYY-MM-DD[ HH:MM:SS]'|@SECONDS", "the volume's creation date (by default now)",
             [&record](const std::string& value) -> std::string {
                 std::time_t t = 0;
                 if (!ParseDate(value, t)) return "--date takes 'YYYY-MM-DD[ HH:MM:SS]' or @SECONDS";
                 record.volumeDates[0] = static_cast<int64_t>(t);
                 return {};
             }),
        Flag("--print-size", "prints the volume's size instead of writing it", request.printSize),
        Text("--boot", "IMAGE", "makes the disc bootable from a floppy image (El Torito; not supported yet)",
             [&record](const std::string& image) {
                 record.elToritoOn = 1;
                 engine::BootEntry entry;
                 entry.path = image;
                 record.bootEntries.push_back(entry);
                 return std::string();
             }),
        Flag("--translation-tables", "adds a table of short and long names to each folder (not supported yet)",
             flag(engine::kOptTranslationTables, true)),
        Text("--trade-mark", "FILE", "places FILE after the path table as the trade-mark file (not supported yet)",
             [&record](const std::string& file) {
                 record.tradeMarkOn = 1;
                 record.tradeMarkPath = file;
                 return std::string();
             }),
    };
    if (const auto end = vantrel::cli::ParseCommandLine(kSyntax, options, args, request.paths)) return end;
    if (request.paths.empty()) return Fail(std::string("usage: vantrel-cli iso ") + kUsage);
    if (request.output.empty() && !request.printSize) return Fail("no output file (-o OUT.iso)");
    // The Joliet descriptor carries the same texts (the transfer cuts them to its fields).
    record.jolietTexts = record.volumeTexts;
    return std::nullopt;
}

int RunIso(const vantrel::cli::CommandArgs& args) {
    IsoRequest request;
    if (const auto end = ParseArgs(args, request)) return *end;
    engine::CCDRJob job;
    job.TransferVolumeOptions(request.record);
    // No recorder takes part: the image is a first session of its own.
    job.writerUnit = {};
    job.multisessionMode = 3;
    // The destination and the checks of an image build; unreadable files are skipped.
    job.imageToNamedFile = 1;
    job.imageFilePath = request.output;
    job.writeAfterBuild = 0;
    job.capacityCheck = 1;
    job.askOnMultisessionError = 0;
    job.continueOnErrors = 1;
    // Refused before any file is read or written; the operations would refuse it too.
    if (const auto unbuilt = engine::UnbuiltVolumeOption(job)) return Fail("iso: " + *unbuilt, 2);

    layout::CDataLayout data;
    TerminalQuestions questions;
    data.BeginBatch();
    for (const std::string& path : request.paths) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0)
            return Fail("cannot read " + path + ": " + std::strerror(errno));
        std::string trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        std::string folder, name;
        if (S_ISDIR(st.st_mode)) {
            const std::string full = AbsoluteFolder(trimmed);
            const size_t slash = full.rfind('/');
            folder = slash == 0 ? "/" : full.substr(0, slash);
            name = full.substr(slash + 1);
            if (name.empty()) return Fail("cannot add the root folder itself; name its contents");
        } else {
            const size_t slash = trimmed.rfind('/');
            folder = AbsoluteFolder(slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash)));
            name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        }
        if (folder.empty()) return Fail("cannot resolve " + path);
        data.AddNameFromDisk(data.Root(), folder, name, questions);
        if (data.Cancelled()) return Fail("adding was stopped");
    }
    data.EndBatch();

    iso::CVolumeTree tree;
    data.ConvertToVolumeTree(tree, job.joliet != 0, job.rockRidge != 0);

    auto terminal = std::make_shared<engine::CTerminalOpWindow>();
    terminal->Install();
    if (request.printSize) {
        engine::CVolumeSizingOperation sizing(tree);
        sizing.Run(job);
        if (sizing.Result() != engine::kOpSuccess) return 1;
        const uint64_t bytes = sizing.VolumeSize();
        std::printf("%llu sectors, %llu bytes\n", static_cast<unsigned long long>(bytes / 2048),
                    static_cast<unsigned long long>(bytes));
        return 0;
    }
    engine::CImageBuildOperation build(tree);
    build.Run(job);
    return build.Failed() ? 1 : 0;
}

vantrel::cli::CommandRegistration reg{{kSyntax, &RunIso}};

}  // namespace
