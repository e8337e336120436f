// The volume options of the commands that build an ISO 9660 volume from files and folders
// (vantrel-cli iso and data): the option record of a new data layout filled from the command
// line, the dates, the paths given as graft points, and the volume tree made of them, with
// every entry left out named on the terminal.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "frame/cdr_job.h"
#include "iso/volume_node.h"
#include "layout/data_layout.h"
#include "layout/project_file.h"
#include "platform/clock.h"

namespace vantrel::cli {

struct VolumeArgs {
    engine::COptionRecord record = engine::COptionRecord::New(platform::SystemClock());
    bool keepModes = false;
    bool stopOnReadError = false;
    bool labelGiven = false;
    std::optional<std::time_t> date;
    layout::ClashAnswer onClash = layout::ClashAnswer::kRename;
    std::vector<std::string> paths;
    // --project FILE.VTP and --save-project OUT.VTP; with a project the record is the project's,
    // which the options given change.
    std::string project, saveProject;
    bool fromProject = false;
    bool textsGiven = false;
    bool bootGiven = false;
};

// Adding answered on the terminal's error stream. Every entry left out that the user did not
// ask to leave out is named and counted; the count decides the exit code.
class TerminalQuestions : public layout::CQuietQuestions {
public:
    explicit TerminalQuestions(layout::ClashAnswer onClash) : onClash_(onClash) {}

    bool FolderExists(const std::string& name) override {
        std::fprintf(stderr, "Cannot add the folder '%s'.  This folder already contains a folder with the same name.\n",
                     name.c_str());
        ++leftOut_;
        return true;
    }
    layout::ReplaceAnswer Replace(const std::string& name, bool, bool) override {
        std::fprintf(stderr, "This folder already contains a file called '%s'. (kept; new one skipped)\n",
                     name.c_str());
        ++leftOut_;
        return layout::ReplaceAnswer::kNo;
    }
    layout::NotFoundAnswer NotFound(const std::string& path) override {
        std::fprintf(stderr, "The entry '%s' cannot be found.\n", path.c_str());
        ++leftOut_;
        return layout::NotFoundAnswer::kIgnore;
    }
    void Skipped(const std::string& path, const std::string& reason) override {
        std::fprintf(stderr, "%s: %s (left out)\n", path.c_str(), reason.c_str());
        ++leftOut_;
    }
    layout::ClashAnswer Clash(const std::string& name, bool, bool) override {
        if (onClash_ == layout::ClashAnswer::kKeep)
            std::fprintf(stderr, "%s: an entry of this name is already there; the new one is left out (--on-clash keep)\n",
                         name.c_str());
        if (onClash_ == layout::ClashAnswer::kReplace)
            std::fprintf(stderr, "%s: replaces the entry of this name added before (--on-clash replace)\n", name.c_str());
        return onClash_;
    }
    void Renamed(const std::string& name, const std::string& as) override {
        std::fprintf(stderr, "%s: an entry of this name is already there; added as %s\n", name.c_str(), as.c_str());
    }
    int LeftOut() const { return leftOut_; }

private:
    layout::ClashAnswer onClash_;
    int leftOut_ = 0;
};

// The volume options, filling `args.record` (a new layout's, or a copy of `base` when the
// options are read over a project's record).
std::vector<Option> VolumeOptions(VolumeArgs& args, const engine::COptionRecord* base = nullptr);
// The data CD project of --project, or nothing (and the message given) when there is none to
// read or it is not a data CD project; `command` names the command in the message.
std::unique_ptr<layout::CProject> OpenDataProject(const VolumeArgs& args, const std::string& command);
// After the command line is read: the date of the build environment, the dates and label the
// date gives, the Joliet texts. The exit code when the command ends here.
std::optional<int> FinishVolumeArgs(VolumeArgs& args);
// The volume tree of the paths, or of `project`'s layout when given, into `tree` (fresh).
// `image` is an image file the build writes, which must not be among the inputs (empty: none).
// --save-project saves the layout first; with `onlySave` the command ends there. The exit code
// when the command ends here.
std::optional<int> MakeVolumeTree(const VolumeArgs& args, const engine::CCDRJob& job, const std::string& image,
                                  TerminalQuestions& questions, iso::CVolumeTree& tree,
                                  layout::CProject* project = nullptr, bool onlySave = false);
// Names how many entries were left out; true when any was.
bool ReportLeftOut(const TerminalQuestions& questions);

}  // namespace vantrel::cli
