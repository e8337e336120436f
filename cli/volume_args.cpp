// The volume options shared by vantrel-cli iso and data, and the volume tree of their paths.
#include "cli/volume_args.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/project_io.h"
#include "iso/el_torito.h"
#include "layout/file_track.h"

namespace vantrel::cli {

namespace {

// Years a volume date can hold from the calendar of the command line.
constexpr int kFirstYear = 1978, kLastYear = 2155;

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// 'YYYY-MM-DD[ HH:MM:SS]' as a local time, or @SECONDS; a day the month does not have and
// any text after the date are refused.
bool ParseDate(const std::string& text, std::time_t& out) {
    std::tm tm{};
    // The @SECONDS form reads its number with ParseWholeNumber and is accepted only when its
    // local-time year lies in 1978–2155. @0 falls in 1969 or 1970 depending on the zone and is
    // refused.
    if (!text.empty() && text[0] == '@') {
        const std::optional<int64_t> seconds = vantrel::cli::ParseWholeNumber(text.substr(1));
        if (!seconds) return false;
        out = static_cast<std::time_t>(*seconds);
        return localtime_r(&out, &tm) != nullptr && tm.tm_year + 1900 >= kFirstYear &&
               tm.tm_year + 1900 <= kLastYear;
    }
    // `used` starts at -1, so a text on which no %n is reached can never equal the text's length.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = -1;
    // %n does not count toward n. The first %n records where the date ends, and the second
    // overwrites it when a full time follows. "2024-02-29" gives n = 3, used = 10. "2024-02-29
    // 12:00" stops at the seconds with n = 5 and is refused. "2024-02-29x" gives used = 10 against
    // a length of 11, so it is refused.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n %2d:%2d:%2d%n", &y, &mo, &d, &used, &h, &mi, &s, &used);
    if ((n != 3 && n != 6) || used != static_cast<int>(text.size())) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The day limit adds one to February in a leap year: 2024-02-29 passes, while 2023-02-29 and
    // 2024-02-30 are refused. The hour, minute and second must be 0–23, 0–59 and 0–59.
    if (y < kFirstYear || y > kLastYear || mo < 1 || mo > 12 || d < 1 ||
        d > kDays[mo - 1] + (mo == 2 && IsLeapYear(y) ? 1 : 0) || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 59)
        return false;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime decide whether daylight saving applies on that local date.
    tm.tm_isdst = -1;
    out = std::mktime(&tm);
    // mktime's -1 means failure. The 1978 floor keeps a real date from ever producing that value.
    return out != static_cast<std::time_t>(-1);
}

// The absolute path of `path` with its folders resolved and its last part kept as it is (a
// symbolic link given by name stays a link); empty when its folder cannot be resolved.
std::string AbsolutePath(const std::string& path) {
    // Trailing slashes are dropped, except for "/" itself. Only the folder goes through realpath.
    // "dir/link/" becomes the resolved "dir" plus "/link", and "file" becomes the working folder
    // plus "/file".
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return {};
    std::string base = resolved;
    // ".", ".." and "/" cannot be appended as a name, so the whole trimmed path is resolved
    // instead.
    if (name == "." || name == ".." || trimmed == "/") {
        if (::realpath(trimmed.c_str(), resolved) == nullptr) return {};
        return resolved;
    }
    // Under the root the base "/" is left out, so "/x" stays "/x" rather than "//x".
    return (base == "/" ? "" : base) + "/" + name;
}

// True when `inner` is `outer` or lies inside it.
bool Within(const std::string& inner, const std::string& outer) {
    // The root contains every path. Otherwise the prefix must end at a '/', so "/a/bc" is not
    // within "/a/b" but "/a/b/c" is.
    if (outer == "/") return true;
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              inner[outer.size()] == '/');
}

// The date of --date (or of the build environment) into `args`; the refusal, or empty.
std::string TakeDate(VolumeArgs& args, const std::string& value, const std::string& name) {
    std::time_t t = 0;
    if (!ParseDate(value, t))
        return name + " takes 'YYYY-MM-DD[ HH:MM:SS]' (a day of " + std::to_string(kFirstYear) + " to " +
               std::to_string(kLastYear) + ") or @SECONDS";
    args.date = t;
    return {};
}

// --translation-tables[=NAME]: the table option and its name (empty: the standard TRANS.TBL),
// at most 31 characters of an ISO 9660 file name, upper-cased.
std::string TakeTableName(const std::string& name, engine::COptionRecord& record) {
    std::string upper;
    // Only ASCII a–z are raised. Other bytes are kept and then refused below unless they are a
    // digit, '_' or '.'. "names.tbl" becomes "NAMES.TBL", while "a.b.c" is refused for its second
    // dot.
    for (const char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    const bool named = std::all_of(upper.begin(), upper.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
    if (upper.size() > 31 || !named || std::count(upper.begin(), upper.end(), '.') > 1 || upper.front() == '.')
        return "--translation-tables=NAME takes at most 31 letters, digits and _ with at most one dot";
    record.optionFlags |= engine::kOptTranslationTables;
    // An empty name sets the option with the standard TRANS.TBL name.
    record.translationTableName = upper.empty() ? "TRANS.TBL" : upper;
    return {};
}

// --boot IMAGE[@emulation=TYPE]: the one boot image of the catalog, with the size checks of
// the boot options page for the floppy types.
std::string TakeBootImage(const std::string& value, engine::COptionRecord& record) {
    static const struct {
        const char* name;
        uint8_t type;
    } kTypes[] = {{"none", iso::kBootNoEmulation}, {"1.2m", iso::kBootFloppy12}, {"1.44m", iso::kBootFloppy144},
                  {"2.88m", iso::kBootFloppy288}, {"hd", iso::kBootHardDisk}};
    std::string path = value;
    // Without @emulation= the image is taken as a 1.44m floppy.
    uint8_t type = iso::kBootFloppy144;
    // rfind takes the last "@emulation=", whose 11 characters are skipped: "boot.img@emulation=hd"
    // gives the path "boot.img" and the type "hd". An unknown type name is refused.
    if (const size_t at = value.rfind("@emulation="); at != std::string::npos) {
        const std::string name = value.substr(at + 11);
        path = value.substr(0, at);
        const auto known = std::find_if(std::begin(kTypes), std::end(kTypes),
                                        [&name](const auto& t) { return name == t.name; });
        if (known == std::end(kTypes)) return "--boot: @emulation= takes none, 1.2m, 1.44m, 2.88m or hd";
        type = known->type;
    }
    struct stat st{};
    char text[600];
    // stat follows symbolic links, so a link to a regular file is accepted. An empty path, a
    // folder or a missing file gets the same refusal text.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::snprintf(text, sizeof text, "Cannot open the file '%s'.  Make sure that the file name is correct.",
                      path.c_str());
        return text;
    }
    // A type for which FloppySectors gives 0 skips the size check; any other must match exactly,
    // sectors times 512 bytes.
    const uint64_t proper = uint64_t(iso::FloppySectors(type)) * 512;
    if (proper != 0 && uint64_t(st.st_size) != proper)
        return "The selected file has an incorrect byte size for the selected media type.\n\nThe proper size is " +
               std::to_string(proper);
    // A sized floppy type has already refused an empty file above, so this refusal catches only
    // the types without a fixed size.
    if (st.st_size == 0) return "--boot: the image " + path + " is empty";
    // The image given here replaces a project's.
    record.bootEntries.clear();
    record.elToritoOn = 1;
    engine::BootEntry entry;
    entry.value = type;
    // The entry stores the image's absolute path, with its last part kept as given.
    entry.path = AbsolutePath(path);
    record.bootEntries.push_back(entry);
    return {};
}

}  // namespace

// With a base, the record starts as a copy of the project's record; otherwise only its name level
// is set on the record `args` holds. Every take captures `args` and the record by reference, so
// `args` must outlive parsing with the returned options. Takes run in command-line order, so later
// options overwrite earlier ones.
std::vector<Option> VolumeOptions(VolumeArgs& args, const engine::COptionRecord* base) {
    engine::COptionRecord& record = args.record;
    args.fromProject = base != nullptr;
    if (base != nullptr) record = *base;
    // The command line's level; a new layout's record has 0, which differs only in the width of
    // the translation tables.
    else record.isoNameLevel = 1;
    // Each flag option sets or clears one bit. "--no-joliet --joliet" therefore leaves Joliet on,
    // because the last one runs last.
    const auto flag = [&record](uint32_t bit, bool on) {
        return [&record, bit, on] { record.optionFlags = on ? record.optionFlags | bit : record.optionFlags & ~bit; };
    };
    // One of the volume texts, of at most `most` bytes; `name` names it in the refusal.
    const auto volume_text = [&record, &args](size_t index, std::string name, size_t most) {
        // The limit counts bytes, not characters: a 33-byte label is refused. Any accepted text
        // marks textsGiven, which later lets these texts replace a project's Joliet texts.
        return [&record, &args, index, name, most](const std::string& value) -> std::string {
            if (value.size() > most) return name + " has at most " + std::to_string(most) + " bytes";
            record.volumeTexts[index] = value;
            args.textsGiven = true;
            return {};
        };
    };
    const auto take_date = [&args](const std::string& value, const std::string& name) {
        return TakeDate(args, value, name);
    };
    const auto label = volume_text(0, "the volume label", 32);
    return {
        Text("-V", "LABEL", "the volume label, at most 32 bytes (by default Vantrel_ and the date)",
             [&args, label](const std::string& value) {
                 // Marking the label as given keeps FinishVolumeArgs from replacing it with the
                 // date-based default.
                 args.labelGiven = true;
                 return label(value);
             }),
        Flag("--joliet", "adds the Joliet names (the default)", flag(engine::kOptJoliet, true)),
        Flag("--no-joliet", "leaves the Joliet names out", flag(engine::kOptJoliet, false)),
        Flag("--rock-ridge", "adds Rock Ridge entries (the default)", flag(engine::kOptRockRidge, true)),
        Flag("--no-rock-ridge", "leaves the Rock Ridge entries out", flag(engine::kOptRockRidge, false)),
        Flag("--relocate", "moves folders deeper than eight levels up, as ISO 9660 asks (the default)",
             flag(engine::kOptRelocateDeepFolders, true)),
        Flag("--no-relocate", "leaves deep folders where they are", flag(engine::kOptRelocateDeepFolders, false)),
        // The names the layout makes are level 1 names (8.3); other levels are refused rather
        // than accepted and ignored.
        Number("--iso-level", "N", "the ISO file-name level: only 1 (8.3 names, the default) is built",
               [](int64_t level) -> std::string {
                   // Every level other than 1, for example 2, refuses the command line.
                   if (level != 1) return "--iso-level: only level 1 (8.3 names) is built";
                   return {};
               }),
        Flag("--keep-modes",
             "keeps the sources' modes, owners and groups (by default owner and group 0, read for all, "
             "execute for all where the source has any, folders r-x)",
             args.keepModes),
        Text("--on-clash", "keep|replace|rename",
             "an entry named as one already there: left out, replacing it, or renamed (the default)",
             [&args](const std::string& value) -> std::string {
                 // Any other word refuses the command line, and the value is case-sensitive.
                 if (value == "keep") args.onClash = layout::ClashAnswer::kKeep;
                 else if (value == "replace") args.onClash = layout::ClashAnswer::kReplace;
                 else if (value == "rename") args.onClash = layout::ClashAnswer::kRename;
                 else return "--on-clash takes keep, replace or rename";
                 return {};
             }),
        Flag("--stop-on-read-error",
             "ends the build at the first file that cannot be read (by default it is filled with zeros, "
             "named, and the exit code is 1)",
             args.stopOnReadError),
        Text("--publisher", "T", "the publisher (at most 128 bytes)", volume_text(3, "--publisher", 128)),
        Text("--preparer", "T", "the data preparer (at most 128 bytes)", volume_text(4, "--preparer", 128)),
        Text("--application", "T", "the application (at most 128 bytes)", volume_text(5, "--application", 128)),
        Text("--system-id", "T", "the system identifier (at most 32 bytes)", volume_text(1, "--system-id", 32)),
        Text("--date", "'YYYY-MM-DD[ HH:MM:SS]'|@SECONDS",
             "the volume's creation date and default label (by default SOURCE_DATE_EPOCH, else now)",
             [take_date](const std::string& value) { return take_date(value, "--date"); }),
        Text("--project", "FILE.VTP", "takes the layout and its options from a data CD project file", args.project),
        Text("--save-project", "OUT.VTP", "saves the layout and its options as a project file", args.saveProject),
        Text("--boot", "IMAGE[@emulation=none|1.2m|1.44m|2.88m|hd]",
             "makes the disc bootable (El Torito) from IMAGE, a floppy image (1.44m, the default; 1.2m, 2.88m), "
             "a hard disk image (hd) or a boot program loaded as it is (none)",
             [&record, &args](const std::string& value) -> std::string {
                 // A second --boot is refused before its image is even looked at.
                 if (args.bootGiven) return "--boot: the boot catalog describes one image; give --boot once";
                 args.bootGiven = true;
                 return TakeBootImage(value, record);
             }),
        OptionalText("--translation-tables", "NAME",
                     "adds a table of short and long names to each folder of the ISO 9660 names (with Rock Ridge "
                     "only), named NAME (TRANS.TBL by default)",
                     [&record](const std::string& name) { return TakeTableName(name, record); }),
        Text("--trademark, --trade-mark", "FILE",
             "places FILE after the path table as the trade-mark file and sets the system identifier to CDTV",
             [&record](const std::string& file) -> std::string {
                 // The file must exist and be regular, following links. Only then are the
                 // trade-mark switch and its absolute path recorded.
                 struct stat st{};
                 if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                     return "--trademark: cannot read the file " + file;
                 record.tradeMarkOn = 1;
                 record.tradeMarkPath = AbsolutePath(file);
                 return {};
             }),
    };
}

// Runs after the command line is parsed, since it reads the date, label and project marks set by
// the takes. SOURCE_DATE_EPOCH is used only when it is non-empty and --date was not given. It is
// prefixed with "@" so it goes through the same check: 1700000000 becomes "@1700000000". A refused
// value ends the command.
std::optional<int> FinishVolumeArgs(VolumeArgs& args) {
    engine::COptionRecord& record = args.record;
    const auto take_date = [&args](const std::string& value, const std::string& name) {
        return TakeDate(args, value, name);
    };
    // Reproducible builds: the date the build environment fixes stands for --date.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0' && !args.date) {
        const std::string refused = take_date(std::string("@") + epoch, "SOURCE_DATE_EPOCH");
        if (!refused.empty()) return Fail(refused);
    }
    if (args.date) {
        // The same date goes into entries 0 and 4 of the volume dates and into the Joliet
        // all-files date.
        for (const size_t i : {size_t{0}, size_t{4}}) record.volumeDates[i] = static_cast<int64_t>(*args.date);
        record.jolietAllFilesDate = static_cast<int64_t>(*args.date);
        // The date-based default label applies only when neither -V nor a project supplied one.
        if (!args.labelGiven && !args.fromProject)
            record.volumeTexts[0] = engine::DefaultVolumeIdentifier(static_cast<int64_t>(*args.date));
    }
    // The Joliet descriptor carries the same texts (the transfer cuts them to its fields); a
    // project keeps its own unless texts were given here.
    if (!args.fromProject || args.textsGiven) record.jolietTexts = record.volumeTexts;
    return std::nullopt;
}

// OpenProject has already reported its own failures. A project that opens but holds no data layout
// is refused with a pointer to the write command.
std::unique_ptr<layout::CProject> OpenDataProject(const VolumeArgs& args, const std::string& command) {
    std::unique_ptr<layout::CProject> project = OpenProject(args.project);
    if (project && !project->data) {
        Fail(command + ": " + args.project + " is a track layout project; write it with vantrel-cli write --project");
        return nullptr;
    }
    return project;
}

// Returns an exit code when the command must end (0 after a save-only run) or nothing to go on.
// Each path argument is a graft point whose source must exist by lstat, so a dangling link passes,
// and is resolved to an absolute path. An output image equal to an input, or inside one, is
// refused with 2: image "src/out.iso" with input "src" is refused.
std::optional<int> MakeVolumeTree(const VolumeArgs& args, const engine::CCDRJob& job, const std::string& image,
                                  TerminalQuestions& questions, iso::CVolumeTree& tree, layout::CProject* project,
                                  bool onlySave) {
    const std::string output = image.empty() ? std::string() : AbsolutePath(image);
    std::vector<layout::GraftPoint> grafts;
    for (const std::string& argument : args.paths) {
        layout::GraftPoint graft = layout::ParseGraftPoint(argument);
        struct stat st{};
        if (graft.source.empty() || ::lstat(graft.source.c_str(), &st) != 0)
            return Fail("cannot read " + graft.source + ": " + std::strerror(graft.source.empty() ? ENOENT : errno));
        const std::string absolute = AbsolutePath(graft.source);
        if (absolute.empty()) return Fail("cannot resolve " + graft.source);
        if (!output.empty()) {
            char resolved[PATH_MAX];
            // If realpath fails, the absolute path itself is used for the comparison.
            const std::string real = ::realpath(absolute.c_str(), resolved) != nullptr ? resolved : absolute;
            if (output == absolute || output == real)
                return Fail("the output file " + image + " is the input " + graft.source + "; write it elsewhere", 2);
            if (Within(output, real))
                return Fail("the output file " + image + " is inside the input " + graft.source +
                            "; write it elsewhere", 2);
        }
        graft.source = absolute;
        grafts.push_back(std::move(graft));
    }

    // The layout is dropped once the volume tree is made: a large tree is held once while the
    // image is built.
    {
        layout::CDataLayout data;
        if (project != nullptr && project->data) {
            // The project's layout is moved out, so project->data holds a moved-from layout after
            // this.
            data = std::move(*project->data);
        } else {
            // New entries are dated with --date (or SOURCE_DATE_EPOCH through it), else the
            // current time.
            const std::time_t created = args.date.value_or(std::time(nullptr));
            data.BeginBatch();
            for (const layout::GraftPoint& graft : grafts) {
                data.AddCommandLinePath(graft, created, questions);
                if (data.Cancelled()) return Fail("adding was stopped");
            }
            data.EndBatch();
        }
        if (!args.saveProject.empty()) {
            // The project saved is built from args.record and the layout before it moves into the
            // tree. A failed save ends with 1, and onlySave stops with 0 once the save succeeds.
            if (!SaveProject(args.saveProject, layout::SaveDataProject(args.record, data))) return 1;
            if (onlySave) return 0;
        }
        // The Joliet and Rock Ridge choices come from the job here, not from the record's option
        // flags.
        std::move(data).MoveToVolumeTree(tree, {job.joliet != 0, job.rockRidge != 0, args.keepModes});
    }
    // What the layout held and the tree did not reuse goes back to the system.
    ::malloc_trim(0);

    return std::nullopt;
}

// Prints nothing and returns false when no entry was left out; otherwise it prints the count with
// singular or plural wording and returns true.
bool ReportLeftOut(const TerminalQuestions& questions) {
    if (questions.LeftOut() == 0) return false;
    std::fprintf(stderr, "%d %s left out of the volume (named above)\n", questions.LeftOut(),
                 questions.LeftOut() == 1 ? "entry was" : "entries were");
    return true;
}

}  // namespace vantrel::cli
