// vantrel-cli iso: builds an ISO 9660 image (with Joliet and Rock Ridge) from files and
// folders on disk, as a data layout's "Build ISO Image File" does.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/command.h"
#include "frame/cdr_job.h"
#include "ops/image_build_operation.h"
#include "ops/volume_sizing_operation.h"
#include "frame/terminal_op_window.h"
#include "iso/joliet.h"
#include "layout/data_layout.h"

namespace {

using vantrel::cli::Fail;
namespace engine = vantrel::engine;
namespace iso = vantrel::iso;
namespace layout = vantrel::layout;

constexpr const char* kUsage =
    "-o OUT.iso [-V LABEL] [--joliet|--no-joliet] [--rock-ridge|--no-rock-ridge] "
    "[--relocate|--no-relocate] [--iso-level N] [--publisher T] [--preparer T] "
    "[--application T] [--system-id T] [--date 'YYYY-MM-DD[ HH:MM:SS]'|@SECONDS] "
    "[--print-size] PATH...";

bool ParseDate(const std::string& text, std::time_t& out) {
    if (!text.empty() && text[0] == '@') {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str() + 1, &end, 10);
        if (errno != 0 || end == text.c_str() + 1 || *end != '\0' || v < 0) return false;
        out = static_cast<std::time_t>(v);
        return true;
    }
    std::tm tm{};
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

int RunIso(const vantrel::cli::CommandArgs& args) {
    // The job as a new data layout's option record leaves it: Joliet and Rock Ridge on, deep
    // folders relocated, the capacity checked, read errors skipped, no earlier sessions.
    engine::CCDRJob job;
    const auto now = static_cast<int64_t>(std::time(nullptr));
    job.volumeId = engine::DefaultVolumeIdentifier(now);  // as a new layout's option record
    job.creationDate = now;
    job.greenwichOffset = iso::LocalGreenwichOffset(static_cast<std::time_t>(now));
    job.joliet = 1;
    job.rockRidge = 1;
    job.rockRidgeLongNames = 1;
    job.relocateDeepFolders = 1;
    job.capacityCheck = 1;
    job.continueOnErrors = 1;
    job.multisessionMode = 3;
    job.imageToNamedFile = 1;
    job.writeAfterBuild = 0;
    std::string out;
    bool printSize = false;
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "-o") {
            if (!value(out)) return Fail("-o needs a file name");
        } else if (a == "-V") {
            if (!value(job.volumeId)) return Fail("-V needs a label");
            if (job.volumeId.size() > 32) return Fail("the volume label has at most 32 characters");
        } else if (a == "--joliet") {
            job.joliet = 1;
        } else if (a == "--no-joliet") {
            job.joliet = 0;
        } else if (a == "--rock-ridge") {
            job.rockRidge = 1;
        } else if (a == "--no-rock-ridge") {
            job.rockRidge = 0;
        } else if (a == "--relocate") {
            job.relocateDeepFolders = 1;
        } else if (a == "--no-relocate") {
            job.relocateDeepFolders = 0;
        } else if (a == "--iso-level") {
            if (!value(v) || (v != "1" && v != "2" && v != "3")) return Fail("--iso-level takes 1, 2 or 3");
            job.isoNameLevel = static_cast<uint8_t>(v[0] - '0');
        } else if (a == "--publisher" || a == "--preparer" || a == "--application") {
            if (!value(v)) return Fail(a + " needs a text");
            if (v.size() > 128) return Fail(a + " has at most 128 characters");
            (a == "--publisher" ? job.publisherId
             : a == "--preparer" ? job.preparerId
                                 : job.applicationId) = v;
        } else if (a == "--system-id") {
            if (!value(job.systemId)) return Fail("--system-id needs a text");
            if (job.systemId.size() > 32) return Fail("--system-id has at most 32 characters");
        } else if (a == "--date") {
            std::time_t t = 0;
            if (!value(v) || !ParseDate(v, t)) return Fail("--date takes 'YYYY-MM-DD[ HH:MM:SS]' or @SECONDS");
            job.creationDate = static_cast<int64_t>(t);
        } else if (a == "--print-size") {
            printSize = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return Fail("unknown option " + a + " (usage: iso " + kUsage + ")");
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) return Fail(std::string("usage: vantrel-cli iso ") + kUsage);
    if (out.empty() && !printSize) return Fail("no output file (-o OUT.iso)");
    // The Joliet descriptor carries the same texts, cut to its fields.
    job.jolietVolumeId = iso::Utf8ToUcs2(job.volumeId).substr(0, 16);
    job.jolietSystemId = iso::Utf8ToUcs2(job.systemId).substr(0, 16);
    job.jolietPublisherId = iso::Utf8ToUcs2(job.publisherId).substr(0, 64);
    job.jolietPreparerId = iso::Utf8ToUcs2(job.preparerId).substr(0, 64);
    job.jolietApplicationId = iso::Utf8ToUcs2(job.applicationId).substr(0, 64);
    job.imageFilePath = out;

    layout::CDataLayout data;
    TerminalQuestions questions;
    data.BeginBatch();
    for (const std::string& path : paths) {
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
    if (printSize) {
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

vantrel::cli::CommandRegistration reg{{"iso", kUsage, "builds an ISO 9660 image file from files and folders", &RunIso}};

}  // namespace
