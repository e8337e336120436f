// vantrel-cli vdisc: virtual disc files (create blank media, import pressed discs from ISO or
// BIN/CUE, export BIN/CUE or ISO for outside tools, show what a disc holds).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/reader_drive.h"
#include "cdformat/subcode.h"
#include "emu/disc/disc_export.h"
#include "emu/disc/disc_import.h"
#include "emu/disc/virtual_disc.h"
#include "platform/output_files.h"

namespace vantrel::cli {

namespace {

using emu::DiscStatus;
using emu::VirtualDisc;

constexpr const char* kUsage =
    "create --type cdr74|cdr80|cdrw74|cdrw80 FILE | import (--iso IMAGE.iso | --cue IMAGE.cue) FILE | "
    "export FILE (--cue OUT.cue | --iso OUT.iso [--track N|--whole-disc]) | info FILE | insert DRIVE FILE";

// For durations and sizes; positions on the disc go through AbsoluteMsf instead.
std::string Msf(std::int64_t frames) {
    const auto msf = cdformat::subcode::FramesToMsf(frames);
    char text[24];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", msf.minutes, msf.seconds, msf.frames);
    return text;
}

std::string AbsoluteMsf(std::int32_t lba) {
    const auto msf = cdformat::subcode::LbaToAbsoluteMsf(lba);
    char text[24];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", msf.minutes, msf.seconds, msf.frames);
    return text;
}

// How far a long import or export has come, drawn in place on a terminal and left out of
// redirected output.
class ProgressLine {
public:
    // Tested on stderr because the progress line is drawn there, so output on a terminal stays
    // live even when stdout is redirected.
    explicit ProgressLine(std::string what) : m_what(std::move(what)), m_tty(::isatty(STDERR_FILENO) == 1) {}
    // Finish also runs on early returns, so a drawn line is always ended.
    ~ProgressLine() { Finish(); }
    // Off a terminal this returns an empty callback. It redraws only when the whole percent
    // changes; 512 of 1024 shows 50%, and a total of 0 shows 100%.
    emu::DiscProgress Callback() {
        if (!m_tty) return {};
        return [this](std::int64_t done, std::int64_t total) {
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            if (percent == m_last) return;
            m_last = percent;
            m_shown = true;
            std::fprintf(stderr, "\r%s %3d%%", m_what.c_str(), percent);
            std::fflush(stderr);
        };
    }
    // Ends the line so that what follows starts on its own.
    void Finish() {
        // Resetting m_shown means a second call, such as the destructor after an explicit Finish,
        // prints no extra newline.
        if (m_shown) std::fputc('\n', stderr);
        m_shown = false;
    }

private:
    std::string m_what;
    bool m_tty;
    bool m_shown = false;
    // Starts at -1 so the first report is drawn, even at 0%.
    int m_last = -1;
};

constexpr CommandSyntax kSyntax{"vdisc", kUsage, "creates, imports, exports and shows virtual disc files",
                                "Each action has its own help: vantrel-cli vdisc ACTION --help."};
constexpr CommandSyntax kCreateSyntax{"vdisc create", "--type cdr74|cdr80|cdrw74|cdrw80 FILE", "creates a blank disc file"};
constexpr CommandSyntax kImportSyntax{"vdisc import", "(--iso IMAGE.iso | --cue IMAGE.cue) FILE",
                                      "makes a pressed disc file of an ISO image or a BIN/CUE"};
constexpr CommandSyntax kExportSyntax{"vdisc export", "FILE (--cue OUT.cue | --iso OUT.iso [--track N|--whole-disc])",
                                      "writes a disc file as BIN/CUE, or a data track of it as an ISO image"};
constexpr CommandSyntax kInfoSyntax{"vdisc info", "FILE", "shows what a disc file holds"};

// Keeps an option's value in `slot`.
std::function<std::string(const std::string&)> Into(std::optional<std::string>& slot) {
    // The lambda refers to slot itself, so slot must outlive parsing; each caller passes a local
    // that lives through ParseCommandLine.
    return [&slot](const std::string& value) {
        slot = value;
        return std::string();
    };
}

int RunCreate(const CommandArgs& args) {
    std::optional<std::string> type;
    std::vector<std::string> files;
    const std::vector<Option> options = {
        Once(Text("--type", "cdr74|cdr80|cdrw74|cdrw80", "the kind of blank disc", Into(type)))};
    if (const auto end = ParseCommandLine(kCreateSyntax, options, args, files)) return *end;
    if (!type || files.size() != 1) return Fail(std::string("usage: vantrel-cli vdisc create --type cdr74|cdr80|cdrw74|cdrw80 FILE"));
    const emu::DiscKindProfile* profile = emu::ProfileByOption(*type);
    if (!profile) return Fail("unknown disc type " + *type + " (cdr74, cdr80, cdrw74 or cdrw80)");
    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(files[0], emu::KindOfProfile(profile), status);
    if (!disc) return Fail(status.message);
    std::printf("created blank %s disc %s\n", std::string(profile->name).c_str(), files[0].c_str());
    return 0;
}

int RunImport(const CommandArgs& args) {
    std::optional<std::string> iso, cue;
    std::vector<std::string> files;
    const std::vector<Option> options = {
        Once(Text("--iso", "IMAGE.iso", "an ISO image, pressed as a disc of one data track", Into(iso))),
        Once(Text("--cue", "IMAGE.cue", "a cue sheet with its BIN file, pressed as a disc", Into(cue))),
    };
    if (const auto end = ParseCommandLine(kImportSyntax, options, args, files)) return *end;
    // Rejects both --iso and --cue together as well as neither.
    if (files.size() != 1 || iso.has_value() == cue.has_value())
        return Fail(std::string("usage: vantrel-cli vdisc import (--iso IMAGE.iso | --cue IMAGE.cue) FILE"));
    // Imported under a staged name and renamed at the end: an interrupted import leaves no
    // disc file that would read as a blank one.
    platform::OutputFiles outputs;
    std::string error;
    const auto staged = outputs.Add(files[0], {iso ? *iso : *cue}, error, platform::OutputFiles::Existing::kRefuse);
    if (!staged) return Fail(error);
    ProgressLine progress("importing");
    DiscStatus status = iso ? emu::ImportIso(*iso, *staged, progress.Callback())
                            : emu::ImportCue(*cue, *staged, progress.Callback());
    progress.Finish();
    if (!status.ok()) {
        // The disc file is named as the user gave it, not by its staged name.
        for (std::size_t at = 0; (at = status.message.find(staged->string(), at)) != std::string::npos;
             at += files[0].size())
            status.message.replace(at, staged->string().size(), files[0]);
        return Fail(status.message);
    }
    // Renaming happens only after a successful import. A failed import returns before this point.
    if (!outputs.Commit(error)) return Fail(error);
    std::printf("imported %s into %s\n", (iso ? *iso : *cue).c_str(), files[0].c_str());
    return 0;
}

int RunExport(const CommandArgs& args) {
    std::optional<std::string> iso, cue;
    std::optional<int64_t> track_number;
    bool whole_disc = false;
    std::vector<std::string> files;
    const std::vector<Option> options = {
        Once(Text("--cue", "OUT.cue", "writes the whole disc as a cue sheet and a BIN file beside it", Into(cue))),
        Once(Text("--iso", "OUT.iso", "writes the user data of a data track as an ISO image", Into(iso))),
        Once(Number("--track", "N", "the data track --iso writes (by default the only one)", [&](int64_t n) {
            track_number = n;
            return std::string();
        })),
        Flag("--whole-disc",
             "--iso writes every data sector of the disc at its own LBA (audio and gaps as zeros), so that "
             "any session opens with its start as the offset",
             whole_disc),
    };
    if (const auto end = ParseCommandLine(kExportSyntax, options, args, files)) return *end;
    // Needs one disc file and at least one of --cue and --iso. --track needs --iso, and
    // --whole-disc needs --iso without --track. --cue and --iso may be used together.
    if (files.size() != 1 || (!iso && !cue) || (track_number && !iso) || (whole_disc && (!iso || track_number)))
        return Fail(std::string("usage: vantrel-cli vdisc export FILE (--cue OUT.cue | --iso OUT.iso [--track N|--whole-disc])"));
    // 0 when --track is absent; ExportIso then picks the data track by itself, which the help text
    // gives as the only one.
    int track = 0;
    if (track_number) {
        if (*track_number < 1 || *track_number > 99) return Fail("--track must be a track number from 1 to 99");
        track = static_cast<int>(*track_number);
    }
    DiscStatus status;
    auto disc = VirtualDisc::Open(files[0], VirtualDisc::OpenMode::kReadOnly, status);
    if (!disc) return Fail(status.message);
    // Written through staged files renamed at the end; the BIN goes beside the cue sheet.
    platform::OutputFiles outputs;
    std::string error;
    std::optional<std::filesystem::path> staged_cue, staged_iso;
    if (cue) {
        // OUT.cue gives OUT.bin beside it. Only the staged cue path is kept, since ExportCue is
        // given the cue alone.
        const std::filesystem::path bin = std::filesystem::path(*cue).replace_extension(".bin");
        if (!outputs.Add(bin, {files[0]}, error) || !(staged_cue = outputs.Add(*cue, {files[0]}, error)))
            return Fail(error);
    }
    if (iso && !(staged_iso = outputs.Add(*iso, {files[0]}, error))) return Fail(error);
    if (cue) {
        ProgressLine progress("exporting " + *cue);
        status = emu::ExportCue(*disc, *staged_cue, progress.Callback());
        progress.Finish();
        if (!status.ok()) return Fail(status.message);
    }
    if (iso) {
        ProgressLine progress("exporting " + *iso);
        status = whole_disc ? emu::ExportWholeIso(*disc, *staged_iso, progress.Callback())
                            : emu::ExportIso(*disc, *staged_iso, track, progress.Callback());
        progress.Finish();
        if (!status.ok()) return Fail(status.message);
    }
    // Called after every requested export has succeeded. A failed export returns first, so no
    // output is committed.
    if (!outputs.Commit(error)) return Fail(error);
    if (cue) std::printf("exported %s\n", cue->c_str());
    if (iso) std::printf("exported %s\n", iso->c_str());
    return 0;
}

int RunInfo(const CommandArgs& args) {
    std::vector<std::string> files;
    if (const auto end = ParseCommandLine(kInfoSyntax, {}, args, files)) return *end;
    if (files.size() != 1) return Fail(std::string("usage: vantrel-cli vdisc info FILE"));
    DiscStatus status;
    auto disc = VirtualDisc::Open(files[0], VirtualDisc::OpenMode::kReadOnly, status);
    if (!disc) return Fail(status.message);
    const emu::DiscKindProfile* profile = emu::ProfileOf(disc->Kind());
    std::printf("Kind:      %s\n", std::string(profile->name).c_str());
    std::printf("State:     %s\n", std::string(emu::DiscStateName(disc->State())).c_str());
    // Capacity is shown only for recordable kinds.
    if (profile->recordable)
        std::printf("Capacity:  %d sectors (%s)\n", disc->Capacity(), Msf(disc->Capacity()).c_str());
    const std::string mcn = disc->Mcn();
    if (!mcn.empty()) std::printf("Catalog:   %s\n", mcn.c_str());
    const auto sessions = disc->Sessions();
    const auto tracks = disc->Tracks();
    std::printf("Sessions:  %zu\n", sessions.size());
    for (const auto& s : sessions) {
        // These stay 0 for a session with no tracks, which prints "tracks 0-0".
        int first = 0, last = 0;
        for (const auto& t : tracks) {
            if (t.session != s.number) continue;
            if (!first) first = t.number;
            last = t.number;
        }
        std::printf("Session %d: tracks %d-%d, %s", s.number, first, last, s.closed ? "closed" : "open");
        // Only a closed session has a lead-out to show.
        if (s.closed) std::printf(", lead-out %d (%s)", s.leadOutStart, AbsoluteMsf(s.leadOutStart).c_str());
        std::printf("\n");
    }
    if (tracks.empty()) {
        std::printf("Tracks:    none\n");
        return 0;
    }
    std::printf("Track Session Mode      Start LBA Start MSF   Length Length MSF Pregap ISRC\n");
    for (const auto& t : tracks) {
        std::printf("%5d %7d %-9s %9d %s %8d %s %6d %s%s\n", t.number, t.session,
                    std::string(emu::TrackModeName(t)).c_str(), t.start, AbsoluteMsf(t.start).c_str(), t.length,
                    (Msf(t.length) + " ").c_str(), t.start - t.pregapStart, t.isrc.c_str(),
                    t.state == emu::TrackState::kComplete ? "" : " (unfinished)");
    }
    std::printf("Lead-out:  %d (%s)\n", disc->LeadOut(), AbsoluteMsf(disc->LeadOut()).c_str());
    return 0;
}

// Dispatches on the first word. rest drops that word, so each action parses only its own arguments
// and help.
int RunVdisc(const CommandArgs& args) {
    if (const auto end = AnswerOptionBeforeAction(kSyntax, args)) return *end;
    if (args.empty()) return Fail(std::string("usage: vantrel-cli vdisc ") + kUsage);
    const std::string& action = args[0];
    const CommandArgs rest(args.begin() + 1, args.end());
    if (action == "create") return RunCreate(rest);
    if (action == "import") return RunImport(rest);
    if (action == "export") return RunExport(rest);
    if (action == "info") return RunInfo(rest);
    // RunVdiscInsert lives outside the unnamed namespace of cmd_tray.cpp, which is what lets this
    // file call it.
    if (action == "insert") return RunVdiscInsert(rest);
    return Fail("unknown vdisc command " + action + " (create, import, export, info, insert)");
}

CommandRegistration reg{{kSyntax, &RunVdisc}};

}  // namespace

}  // namespace vantrel::cli
