// vantrel-cli image info: shows what a CD image file (.CDI) holds, as its property page does:
// where it is, its size and date, the disc format and size, its tracks, sessions, description
// and author, and the disc layout.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "drives/track_types.h"
#include "layout/cd_image_file.h"
#include "ops/data_cd_write.h"

namespace vantrel::cli {

namespace {

// The top command only dispatches; "info" is its one subcommand.
constexpr CommandSyntax kSyntax{"image", "info FILE.CDI", "shows what a CD image file holds"};
constexpr CommandSyntax kInfoSyntax{"image info", "FILE.CDI",
                                    "shows the disc format, tracks, sessions and layout of a CD image file",
                                    "The track files must lie beside the image file, as the copy wrote them."};

// "%0d:%02d:%02d" of a sector count (minutes, seconds, frames).
std::string Msf(int64_t sectors) {
    // There are 75 frames to a second and 4500 to a minute; for example, 4650 sectors give 1
    // minute, 4650/75 = 62 seconds (62 % 60 = 2) and 0 frames, printed "1:02:00", and a negative
    // count prints as 0:00:00.
    char text[32];
    const long long s = sectors < 0 ? 0 : sectors;
    std::snprintf(text, sizeof text, "%0lld:%02lld:%02lld", s / 4500, s / 75 % 60, s % 75);
    return text;
}

// The stamp's fields are read as local time; tm_isdst of -1 leaves daylight saving for mktime to
// work out.
std::string CreatedText(const iso::CDateStamp& date) {
    const iso::CalendarTime c = date.ToCalendar();
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_isdst = -1;
    std::mktime(&tm);  // fills in the day of the week
    char text[128];
    // The weekday and month names follow the current C locale.
    std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &tm);
    return text;
}

// Only exactly 1 takes the singular, so 0 reads "0 tracks".
const char* Plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// Starts are shown 150 sectors (two seconds) later, the usual CD address offset, so a track at
// sector 0 shows 0:02:00.
void PrintLayoutRow(int32_t number, int32_t type, int64_t start, int64_t length) {
    std::printf("  #%-5d %-34s %9s %9s\n", number, std::string(drives::TrackTypeName(type)).c_str(),
                Msf(start + 150).c_str(), Msf(length).c_str());
}

int RunInfo(const CommandArgs& args) {
    std::vector<std::string> files;
    // info takes no options of its own, only the file name.
    if (const auto end = ParseCommandLine(kInfoSyntax, {}, args, files)) return *end;
    if (files.size() != 1) return Fail("usage: vantrel-cli image info FILE.CDI", 2);
    layout::CCDImageFile file;
    file.SetPath(files[0]);
    if (file.Load() != 0)
        return Fail(file.Message() + (file.Detail().empty() ? "" : " (" + file.Detail() + ")"));
    const layout::CDiscImage& image = *file.Description();
    std::error_code ec;
    // The location shown is the folder of the absolute path; path and size errors go into ec
    // rather than ending the command.
    const auto folder = std::filesystem::absolute(file.Path(), ec).parent_path();
    const auto size = std::filesystem::file_size(file.Path(), ec);
    const int sessions = layout::CountImageSessions(image);
    std::printf("Type:                CD image file\n");
    std::printf("Location:            %s\n", folder.string().c_str());
    // A size that could not be read is shown as 0.
    std::printf("Size:                %s\n", layout::FullSizeText(ec ? 0 : size).c_str());
    std::printf("Created:             %s\n", CreatedText(image.created).c_str());
    // A writeMode of 1 means Disc-At-Once, and any other value Track-At-Once; the layout below is
    // chosen the same way.
    std::printf("Disc format:         %s\n", image.writeMode == 1 ? "Disc-At-Once" : "Track-At-Once");
    // The byte size counts 2048 bytes per sector, and a negative length is shown as 0.
    std::printf("Disc size:           %s,  %s\n",
                layout::FullSizeText(static_cast<uint64_t>(image.totalLength < 0 ? 0 : image.totalLength) * 2048).c_str(),
                Msf(image.totalLength).c_str());
    std::printf("Number of tracks:    %d %s\n", image.tocTrackCount, Plural(image.tocTrackCount, "track", "tracks"));
    std::printf("Number of sessions:  %d %s\n", sessions, Plural(sessions, "session", "sessions"));
    std::printf("Description:         %s\n", image.description.empty() ? "No description" : image.description.c_str());
    std::printf("Author:              %s\n", image.author.empty() ? "No author identification" : image.author.c_str());
    std::printf("Disc layout:\n  %-6s %-34s %9s %9s\n", "Track", "Type", "Start", "Length");
    if (image.writeMode == 1) {
        // A Disc-At-Once image lists its tracks among its layout items, and only items of kind 0
        // are printed.
        for (const layout::CImageLayoutItem& e : image.items)
            if (e.kind == 0) PrintLayoutRow(e.trackNumber, e.trackType, e.start, e.length);
    } else {
        for (const layout::CImageTrack& t : image.tracks) PrintLayoutRow(t.trackNumber, t.trackType, t.start, t.length);
    }
    return 0;
}

// The first argument names the subcommand, and the rest go to it.
int RunImage(const CommandArgs& args) {
    // An option given before the subcommand is answered here, and the command ends with its code.
    if (const auto end = AnswerOptionBeforeAction(kSyntax, args)) return *end;
    if (args.empty()) return Fail("usage: vantrel-cli image info FILE.CDI", 2);
    const CommandArgs rest(args.begin() + 1, args.end());
    if (args[0] == "info") return RunInfo(rest);
    return Fail("unknown image command " + args[0] + " (info)", 2);
}

// Registers "image" in the command table.
CommandRegistration reg{{kSyntax, &RunImage}};

}  // namespace

}  // namespace vantrel::cli
