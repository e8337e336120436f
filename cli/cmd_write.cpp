// vantrel-cli write: writes an audio or advanced track layout given on the command line to a
// recorder. The layout is built through the layout model's own operations (so every rule and
// message of the layouts applies), then written with the terminal operation window.
//
// TRACK forms:
//   FILE[@isrc=CODE][@pregap=SECTORS]   an audio file a reader decodes (WAVE, AIFF, ...)
//   FILE@raw[=RATE,CHANNELS,BITS[,be]]  raw samples, only when the user says so
//   data:FILE[@mode=N]                  a data file as a track of type N (default 1, Mode 1)
//   blank:SECTORS[@mode=N]              blank space (default audio, type 0)
// ISRCs and pregaps belong to the disc tracks of a Disc-At-Once layout.
// --project FILE.VTP takes the layout (and its options) from a project file instead of TRACKs;
// --save-project OUT.VTP saves the layout built here, and without --recorder only saves it.
// --jukebox FOLDER takes the blank discs from a virtual jukebox whose slots are the disc
// files of FOLDER, one per copy and attempt, instead of asking for them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/audio_source.h"
#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/project_io.h"
#include "cli/reader_drive.h"
#include "cli/write_choices.h"
#include "devices/scsi_unit.h"
#include "emu/system_devices.h"
#include "emu/virtual_bus.h"
#include "emu/virtual_jukebox.h"
#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "frame/terminal_op_window.h"
#include "layout/audio_file_probe.h"
#include "layout/ccdr_doc.h"
#include "ops/write_layout.h"

namespace vantrel::cli {

namespace {

constexpr const char* kUsage =
    "--recorder DRIVE [--dao|--tao] [--simulate] [--real-after-simulation] [--slower-after-failure] "
    "[--speed 0|1|2|4|6|8|10|12|16|20|24|32|40|48|52] [--copies N] [--finalize close-disc|leave-open|close-session] [--mcn 13DIGITS] "
    "[--jukebox FOLDER] [--stop-on-read-error] [--save-project OUT.VTP] [--yes] (--project FILE.VTP | TRACK...)  (TRACK: FILE[@raw[=RATE,CHANNELS,BITS[,be]]][@isrc=CODE][@pregap=SECTORS] | "
    "data:FILE[@mode=N] | blank:SECTORS[@mode=N])";

struct TrackArg {
    enum Kind { kAudio, kData, kBlank } kind = kAudio;
    std::string path;
    int64_t sectors = 0;
    int mode = -1;
    std::optional<std::string> isrc;
    std::optional<int64_t> pregap;
    // Set when the user says the file holds raw samples (FILE@raw): the answer to the raw
    // format's parameter question. Without it a file no reader decodes is refused.
    std::optional<layout::RawAudioParameters> raw;
};

struct WriteArgs : WriteChoices {
    std::string project, saveProject;
    std::string mcn;
    std::string jukebox;  // folder of blank virtual discs the virtual jukebox feeds the recorder from
    std::vector<TrackArg> tracks;
};

constexpr const char* kTrackForms =
    "TRACK forms:\n"
    "  FILE[@isrc=CODE][@pregap=SECTORS]  an audio file a reader decodes (WAVE, AIFF, ...); the ISRC and\n"
    "                                     the index 0 (SECTORS from the track's start) need --dao\n"
    "  FILE@raw[=RATE,CHANNELS,BITS[,be]] a file of raw samples without a header (default CD audio:\n"
    "                                     44100,2,16, least significant byte first)\n"
    "  data:FILE[@mode=N]                 a data file as a track of type N (default 1, Mode 1)\n"
    "  blank:SECTORS[@mode=N]             blank space (default audio, type 0)\n"
    "Track types N (bytes per sector of the file):\n"
    "  0 Audio (2352)              1 CD-ROM Mode 1 (2048)      2 CD-ROM Mode 1 Raw (2352)\n"
    "  3 CD-ROM Mode 2 (2336)      4 CD-ROM Mode 2 Raw (2352)  5 XA Mode 2 Form 1 (2048)\n"
    "  6 XA Mode 2 Form 2 (2324)   7 XA Mode 2 Mix (2332)      8 XA Mode 2 Raw (2352)\n"
    "DRIVE is a device name (vcd0) or an address H:B:T:L.";
constexpr CommandSyntax kSyntax{"write", kUsage, "writes an audio or advanced track layout to a recorder", kTrackForms};

// The last track type a TRACK may ask for: the types after it carry subchannel data.
constexpr int64_t kLastWritableMode = 8;

// A number of a TRACK argument, from low to high.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    const std::optional<int64_t> number = ParseWholeNumber(text);
    if (!number || *number < low || *number > high) return false;
    out = *number;
    return true;
}

// The raw parameters of FILE@raw=RATE,CHANNELS,BITS[,be]; an empty text keeps CD audio.
bool ParseRaw(const std::string& text, layout::RawAudioParameters& raw) {
    if (text.empty()) return true;
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t comma = text.find(',', from);
        parts.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    int64_t rate = 0, channels = 0, bits = 0;
    if (parts.size() < 3 || parts.size() > 4 || !ParseNumber(parts[0], 1, 1000000, rate) ||
        !ParseNumber(parts[1], 1, 2, channels) || !ParseNumber(parts[2], 8, 16, bits) || (bits != 8 && bits != 16))
        return false;
    if (parts.size() == 4 && parts[3] != "be" && parts[3] != "le") return false;
    raw.sample_rate = static_cast<int32_t>(rate);
    raw.channels = static_cast<int16_t>(channels);
    raw.bytes_per_sample = static_cast<int16_t>(bits / 8);
    raw.byte_order = parts.size() == 4 && parts[3] == "be" ? 1 : 0;
    return true;
}

bool ParseTrack(const std::string& arg, TrackArg& t, std::string& error) {
    std::string body = arg;
    std::vector<std::string> attrs;
    // Attributes follow the last '@' signs that name a known attribute, so paths may hold '@'.
    for (;;) {
        const size_t at = body.rfind('@');
        if (at == std::string::npos) break;
        const std::string attr = body.substr(at + 1);
        if (attr.rfind("isrc=", 0) != 0 && attr.rfind("pregap=", 0) != 0 && attr.rfind("mode=", 0) != 0 &&
            attr != "raw" && attr.rfind("raw=", 0) != 0)
            break;
        attrs.push_back(attr);
        body.resize(at);
    }
    if (body.rfind("data:", 0) == 0) {
        t.kind = TrackArg::kData;
        t.path = body.substr(5);
    } else if (body.rfind("blank:", 0) == 0) {
        t.kind = TrackArg::kBlank;
        if (!ParseNumber(body.substr(6), 1, 400000, t.sectors)) {
            error = "blank:SECTORS needs a sector count of 1-400000: '" + arg + "'";
            return false;
        }
    } else {
        t.kind = TrackArg::kAudio;
        t.path = body;
    }
    if (t.kind != TrackArg::kBlank && t.path.empty()) {
        error = "empty file name in '" + arg + "'";
        return false;
    }
    for (const auto& a : attrs) {
        const size_t eq = a.find('=');
        const std::string key = a.substr(0, eq), value = a.substr(eq + 1);
        int64_t n = 0;
        if (key == "isrc" && (value.size() < 2 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
                              !std::isalpha(static_cast<unsigned char>(value[1])))) {
            // The country code is two letters; a code the recorder would refuse stops here.
            error = "@isrc= takes a 12-character ISRC whose first two characters (the country) are letters: '" + arg + "'";
            return false;
        }
        if (key == "raw") {
            if (t.kind != TrackArg::kAudio || !ParseRaw(eq == std::string::npos ? "" : value, t.raw.emplace())) {
                error = "@raw takes RATE,CHANNELS,BITS[,be] (8 or 16 bits, 1 or 2 channels) and belongs to audio files: '" +
                        arg + "'";
                return false;
            }
        } else if (key == "isrc") {
            if (t.kind != TrackArg::kAudio) {
                error = "@isrc= belongs to audio files: '" + arg + "'";
                return false;
            }
            t.isrc = value;
        } else if (key == "pregap") {
            if (t.kind != TrackArg::kAudio || !ParseNumber(value, 0, 400000, n)) {
                error = "@pregap= takes a sector count and belongs to audio files: '" + arg + "'";
                return false;
            }
            t.pregap = n;
        } else {
            // Types 9-16 carry subchannel data, which no recorder here takes with the main data.
            if (t.kind == TrackArg::kAudio || !ParseNumber(value, 0, kLastWritableMode, n)) {
                error = "@mode= takes a track type 0-8 and belongs to data: and blank: tracks: '" + arg + "'";
                return false;
            }
            t.mode = static_cast<int>(n);
        }
    }
    return true;
}

// The arguments of a write; the exit code when the command ends here.
std::optional<int> ParseArgs(const CommandArgs& args, WriteArgs& out) {
    out.tracks.clear();
    std::vector<Option> options = WriteChoiceOptions(out);
    std::vector<Option> own = {
        Text("--mcn", "13DIGITS", "the disc's catalogue number (Disc-At-Once)", [&out](const std::string& v) -> std::string {
            if (v.size() != 13 || v.find_first_not_of("0123456789") != std::string::npos) return "--mcn takes 13 digits";
            out.mcn = v;
            return {};
        }),
        Text("--jukebox", "FOLDER", "takes the blank discs from a virtual jukebox of the disc files in FOLDER",
             out.jukebox),
        Text("--project", "FILE.VTP", "takes the layout and its options from an audio or advanced project file",
             out.project),
        Text("--save-project", "OUT.VTP", "saves the layout as a project file (without --recorder: only saves it)",
             out.saveProject),
    };
    // The track-list options go before --stop-on-read-error and --yes, as the help has always
    // listed them.
    options.insert(options.end() - 2, std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    std::vector<std::string> tracks;
    if (const auto end = ParseCommandLine(kSyntax, options, args, tracks)) return end;
    const std::string error = [&]() -> std::string {
        if (out.dao && out.tao) return "--dao and --tao exclude each other";
        for (const std::string& arg : tracks) {
            TrackArg t;
            std::string problem;
            if (!ParseTrack(arg, t, problem)) return problem;
            out.tracks.push_back(std::move(t));
        }
        if (out.recorder.empty() && out.saveProject.empty()) return "--recorder DRIVE is required";
        if (!out.project.empty()) {
            if (!out.tracks.empty()) return "--project takes the layout from the file; give no TRACK with it";
            if (out.dao || out.tao)
                return "--project keeps the write mode the project was saved with; give no --dao or --tao";
        } else if (out.tracks.empty()) {
            return "no TRACK given";
        }
        // Only saving the layout: no recorder to check the write choices against.
        if (out.recorder.empty()) return {};
        return CheckWriteChoices(out);
    }();
    if (!error.empty()) return Fail("write: " + error + "\nusage: vantrel-cli write " + kUsage, 2);
    return std::nullopt;
}

int RunWrite(const CommandArgs& args) {
    WriteArgs w;
    if (const auto end = ParseArgs(args, w)) return *end;
    std::string error;

    const emu::SystemDevices devices = emu::InstallSystemDevices({}, &error);
    if (!error.empty()) return Fail("virtual bus: " + error);
    std::string recorder_name;
    std::optional<devices::CSCSIAddress> recorder;
    if (!w.recorder.empty()) {
        recorder = ResolveDrive(w.recorder, recorder_name);
        if (!recorder) return Fail("write: no drive '" + w.recorder + "'");
    }

    // The layout, through the model's own operations, or as a project file holds it.
    CTerminalPrompts prompts(w.yes);
    std::unique_ptr<layout::CCDRDoc> layout_doc;
    engine::COptionRecord options;
    if (!w.project.empty()) {
        auto project = OpenProject(w.project, &prompts);
        if (!project) return 1;
        if (!project->tracks)
            return Fail("write: " + w.project + " is a data CD project; build it with vantrel-cli iso --project", 2);
        layout_doc = std::move(project->tracks);
        options = project->options;
    } else {
        bool advanced = false;
        for (const auto& t : w.tracks)
            if (t.kind == TrackArg::kData || (t.kind == TrackArg::kBlank && t.mode > 0)) advanced = true;
        layout_doc = std::make_unique<layout::CCDRDoc>(advanced ? layout::kLayoutAdvancedCD : layout::kLayoutAudioCD,
                                                       w.dao ? layout::kDiscAtOnce : layout::kTrackAtOnce);
        options.discFormat = w.dao ? 1 : 0;
    }
    layout::CCDRDoc& doc = *layout_doc;
    doc.SetPrompts(&prompts);
    // The raw-format question is answered only for the files the user called raw.
    std::vector<std::string> raw_files;
    for (const auto& t : w.tracks)
        if (t.raw) raw_files.push_back(t.path);
    doc.SetAudioProber([raw_files](const std::string& path, const layout::RawAudioParameters& raw) {
        const bool take_raw = std::find(raw_files.begin(), raw_files.end(), path) != raw_files.end();
        return layout::ProbeAudioFile(path, raw, take_raw);
    });
    layout::CLayoutWriter writer(doc, options);
    if (recorder) {
        writer.recorder = *recorder;
        writer.recorderName = recorder_name;
        // The layout is measured against the space the disc in the recorder has for it (a blank
        // 80-minute disc, what an appendable disc has left after its last session), or 74 minutes
        // when there is no disc to measure.
        writer.RefreshCapacity();
    }
    for (const auto& t : w.tracks) {
        bool added = false;
        switch (t.kind) {
        case TrackArg::kAudio:
            if (!t.raw && layout::ProbeAudioFile(t.path, {}, false).error == audio::kAudioRefused)
                return Fail("write: '" + t.path +
                            "' is in no audio format the readers decode; if it holds raw samples, give it as " +
                            t.path + "@raw");
            doc.raw_defaults = t.raw.value_or(layout::RawAudioParameters{});
            added = doc.AddAudioFile(t.path, layout::kSourceAudioFile, 0, 0);
            break;
        case TrackArg::kData:
            added = doc.AddAudioFile(t.path, layout::kSourceDataFile, t.mode < 0 ? 1 : t.mode, 0);
            break;
        case TrackArg::kBlank:
            added = doc.AddSourceWithTrack(
                layout::CTrack::Blank(t.mode < 0 ? 0 : t.mode, static_cast<int32_t>(t.sectors)));
            break;
        }
        if (!added) {
            // The model's own message says only that there is no room; how much is missing is told here.
            if (doc.RefusedLeadOut() > 0)
                std::fprintf(stderr, "%s\n", layout::NoRoomText(doc.RefusedLeadOut(), doc.Capacity()).c_str());
            return Fail("write: the layout does not take '" + (t.path.empty() ? "blank" : t.path) + "'");
        }
        if (t.isrc || t.pregap) {
            if (!w.dao) return Fail("write: @isrc= and @pregap= need a Disc-At-Once layout (--dao)", 2);
            const size_t track = doc.DiscTracks().size() - 1;
            if (t.isrc && !doc.SetIsrc(track, *t.isrc)) return Fail("write: invalid ISRC '" + *t.isrc + "'");
            if (t.pregap) {
                // An index 0 is 2 seconds at least, and the track after it 4 seconds at least;
                // the allowed range is told in sectors, the unit the user gave.
                const int64_t length = doc.DiscTracks()[track].length;
                const int64_t longest = length - layout::kMinimumTrackSectors;
                const std::string range =
                    longest < layout::kMinimumIndexSectors
                        ? " (this track is too short for a pregap: @pregap= takes only 0)"
                        : " (@pregap= takes 0 or " + std::to_string(layout::kMinimumIndexSectors) + " to " +
                              std::to_string(longest) + " sectors for this track)";
                if (*t.pregap > 0 && *t.pregap < layout::kMinimumIndexSectors) {
                    prompts.Show(layout::texts::kCannotAddIndexMark, layout::MessageIcon::Exclamation);
                    return Fail("write: the pregap of '" + t.path + "' is shorter than 150 sectors" + range, 2);
                }
                if (*t.pregap > longest) {
                    prompts.Show(layout::texts::kCannotAddTrackMark, layout::MessageIcon::Exclamation);
                    return Fail("write: the pregap of '" + t.path + "' leaves less than 300 sectors of track" + range, 2);
                }
                if (!doc.MoveIndexMark(track, 1, doc.DiscTrackStart(track) + *t.pregap))
                    return Fail("write: the pregap of '" + t.path + "' is out of range" + range);
            }
        }
    }
    if (doc.Mode() == layout::kDiscAtOnce) {
        if (const auto conflict = doc.FindTrackTypeConflict()) {
            prompts.Show(layout::FormatText(layout::texts::kDifferentTrackTypes, conflict->track_number),
                         layout::MessageIcon::Stop);
            return Fail("write: " + std::string(layout::texts::kDifferentTrackTypesTitle));
        }
    }

    ApplyWriteChoices(w, options, !w.project.empty());
    if (!w.saveProject.empty() && !SaveProject(w.saveProject, layout::SaveTrackProject(options, doc))) return 1;
    if (!recorder) return 0;
    engine::CCDRJob job;
    if (!w.jukebox.empty()) {
        // The virtual jukebox serves the virtual recorders (the bus is host adapter 0).
        job.useJukebox = 1;
        if (devices.bus) job.jukeboxClient = std::make_shared<emu::CVirtualJukebox>(devices.bus, w.jukebox, 0);
    }

    bool interactive = false;
    const auto terminal = InstallTerminalWindow(w.yes, interactive);

    writer.prompts = &prompts;
    writer.catalogNumber = w.mcn;
    writer.SetWriteMethod(job, w.simulate, w.realAfter, w.slower);
    writer.confirm = TerminalReview(w.yes, interactive);
    const bool ok = writer.WriteLayout(job, false);
    engine::SetVerifyHandler(nullptr);
    if (!ok && devices.bus && recorder->HostAdapter() == 0) {
        // A virtual recorder whose disc file would not load (another program writing it, say)
        // shows only "no disc" to the write: its own reason is told here.
        if (const auto drive = devices.bus->Drive(recorder->Bus(), recorder->Target(), recorder->Lun())) {
            if (const std::string problem = drive->DiscProblem(); !problem.empty())
                std::fprintf(stderr, "vantrel-cli: write: no disc in %s: its disc file did not load: %s\n",
                             w.recorder.c_str(), problem.c_str());
        }
    }
    if (!ok) return 1;
    return LeftOffExitCode("write", writer.CatalogueLeftOut(), writer.IsrcLeftOut());
}

CommandRegistration reg{{kSyntax, &RunWrite}};

}  // namespace

}  // namespace vantrel::cli
