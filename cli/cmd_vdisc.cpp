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
#include "cli/reader_drive.h"
#include "cdformat/subcode.h"
#include "emu/disc/disc_export.h"
#include "emu/disc/disc_import.h"
#include "emu/disc/virtual_disc.h"

namespace vantrel::cli {

namespace {

using emu::DiscStatus;
using emu::VirtualDisc;

constexpr const char* kUsage =
    "create --type cdr74|cdr80|cdrw74|cdrw80 FILE | import (--iso IMAGE.iso | --cue IMAGE.cue) FILE | "
    "export FILE (--cue OUT.cue | --iso OUT.iso [--track N]) | info FILE | insert DRIVE FILE";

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
    explicit ProgressLine(std::string what) : m_what(std::move(what)), m_tty(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { Finish(); }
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
        if (m_shown) std::fputc('\n', stderr);
        m_shown = false;
    }

private:
    std::string m_what;
    bool m_tty;
    bool m_shown = false;
    int m_last = -1;
};

// Splits "--name value" options from positional arguments; false on an unknown or valueless option.
struct Options {
    std::optional<std::string> type, iso, cue, track;
    std::vector<std::string> positional;
};

bool ParseOptions(const CommandArgs& args, std::size_t from, Options& out, std::string& error) {
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string>* slot = nullptr;
        if (a == "--type") slot = &out.type;
        else if (a == "--iso") slot = &out.iso;
        else if (a == "--cue") slot = &out.cue;
        else if (a == "--track") slot = &out.track;
        else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            out.positional.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        if (slot->has_value()) {
            error = a + " given twice";
            return false;
        }
        *slot = args[++i];
    }
    return true;
}

int RunCreate(const Options& o) {
    if (!o.type || o.positional.size() != 1) return Fail(std::string("usage: vantrel-cli vdisc create --type cdr74|cdr80|cdrw74|cdrw80 FILE"));
    const emu::DiscKindProfile* profile = emu::ProfileByOption(*o.type);
    if (!profile) return Fail("unknown disc type " + *o.type + " (cdr74, cdr80, cdrw74 or cdrw80)");
    DiscStatus status;
    auto disc = VirtualDisc::CreateBlank(o.positional[0], emu::KindOfProfile(profile), status);
    if (!disc) return Fail(status.message);
    std::printf("created blank %s disc %s\n", std::string(profile->name).c_str(), o.positional[0].c_str());
    return 0;
}

int RunImport(const Options& o) {
    if (o.positional.size() != 1 || o.iso.has_value() == o.cue.has_value())
        return Fail(std::string("usage: vantrel-cli vdisc import (--iso IMAGE.iso | --cue IMAGE.cue) FILE"));
    ProgressLine progress("importing");
    const DiscStatus status = o.iso ? emu::ImportIso(*o.iso, o.positional[0], progress.Callback())
                                    : emu::ImportCue(*o.cue, o.positional[0], progress.Callback());
    progress.Finish();
    if (!status.ok()) return Fail(status.message);
    std::printf("imported %s into %s\n", (o.iso ? *o.iso : *o.cue).c_str(), o.positional[0].c_str());
    return 0;
}

int RunExport(const Options& o) {
    if (o.positional.size() != 1 || (!o.iso && !o.cue) || (o.track && !o.iso))
        return Fail(std::string("usage: vantrel-cli vdisc export FILE (--cue OUT.cue | --iso OUT.iso [--track N])"));
    int track = 0;
    if (o.track) {
        try {
            track = std::stoi(*o.track);
        } catch (...) {
            track = -1;
        }
        if (track < 1 || track > 99) return Fail("--track must be a track number from 1 to 99");
    }
    DiscStatus status;
    auto disc = VirtualDisc::Open(o.positional[0], VirtualDisc::OpenMode::kReadOnly, status);
    if (!disc) return Fail(status.message);
    if (o.cue) {
        ProgressLine progress("exporting " + *o.cue);
        status = emu::ExportCue(*disc, *o.cue, progress.Callback());
        progress.Finish();
        if (!status.ok()) return Fail(status.message);
        std::printf("exported %s\n", o.cue->c_str());
    }
    if (o.iso) {
        ProgressLine progress("exporting " + *o.iso);
        status = emu::ExportIso(*disc, *o.iso, track, progress.Callback());
        progress.Finish();
        if (!status.ok()) return Fail(status.message);
        std::printf("exported %s\n", o.iso->c_str());
    }
    return 0;
}

int RunInfo(const Options& o) {
    if (o.positional.size() != 1) return Fail(std::string("usage: vantrel-cli vdisc info FILE"));
    DiscStatus status;
    auto disc = VirtualDisc::Open(o.positional[0], VirtualDisc::OpenMode::kReadOnly, status);
    if (!disc) return Fail(status.message);
    const emu::DiscKindProfile* profile = emu::ProfileOf(disc->Kind());
    std::printf("Kind:      %s\n", std::string(profile->name).c_str());
    std::printf("State:     %s\n", std::string(emu::DiscStateName(disc->State())).c_str());
    if (profile->recordable)
        std::printf("Capacity:  %d sectors (%s)\n", disc->Capacity(), Msf(disc->Capacity()).c_str());
    const std::string mcn = disc->Mcn();
    if (!mcn.empty()) std::printf("Catalog:   %s\n", mcn.c_str());
    const auto sessions = disc->Sessions();
    const auto tracks = disc->Tracks();
    std::printf("Sessions:  %zu\n", sessions.size());
    for (const auto& s : sessions) {
        int first = 0, last = 0;
        for (const auto& t : tracks) {
            if (t.session != s.number) continue;
            if (!first) first = t.number;
            last = t.number;
        }
        std::printf("Session %d: tracks %d-%d, %s", s.number, first, last, s.closed ? "closed" : "open");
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

int RunVdisc(const CommandArgs& args) {
    if (args.empty()) return Fail(std::string("usage: vantrel-cli vdisc ") + kUsage);
    if (args[0] == "insert") return RunVdiscInsert(CommandArgs(args.begin() + 1, args.end()));
    Options options;
    std::string error;
    if (!ParseOptions(args, 1, options, error)) return Fail(error);
    const std::string& sub = args[0];
    if (sub == "create") return RunCreate(options);
    if (sub == "import") return RunImport(options);
    if (sub == "export") return RunExport(options);
    if (sub == "info") return RunInfo(options);
    return Fail("unknown vdisc command " + sub + " (create, import, export, info, insert)");
}

CommandRegistration reg{{"vdisc", kUsage, "creates, imports, exports and shows virtual disc files", &RunVdisc}};

}  // namespace

}  // namespace vantrel::cli
