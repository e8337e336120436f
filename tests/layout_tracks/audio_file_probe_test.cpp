// Audio files measured for the track layouts through the real audio readers.
#include "layout/audio_file_probe.h"
#include "layout/ccdr_doc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"

namespace vantrel::layout {
namespace {

namespace fs = std::filesystem;

class RecordingPrompts : public LayoutPrompts {
public:
    void Show(const std::string& text, MessageIcon) override { shown.push_back(text); }
    bool AskYesNo(const std::string&, MessageIcon) override { return true; }
    std::vector<std::string> shown;
};

TEST(AudioFileProbe, LengthsFollowTheConvertedFrames) {
    if (!test_process::RequireTool("sox")) return;
    const fs::path dir = fs::temp_directory_path() / ("vantrel-probe-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // 88 421 frames at 22 050 Hz mono double to 176 842 CD frames: 300.75 sectors, so 301.
    const auto wav = (dir / "tone.wav").string();
    const auto sox = test_process::RunShellMerged("sox -r 22050 -n -r 22050 -c 1 -b 16 " + test_process::ShellQuote(wav) +
                                                  " synth 88421s sine 440");
    ASSERT_EQ(sox.exit_code, 0) << sox.output;
    const auto probe = ProbeAudioFile(wav, {});
    ASSERT_EQ(probe.error, 0);
    EXPECT_EQ(probe.sample_rate, 22050);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_EQ(probe.converted_frames, 176842);
    CCDRDoc doc(kLayoutAudioCD);
    RecordingPrompts prompts;
    doc.SetPrompts(&prompts);
    doc.SetAudioProber(AudioFileProber());
    ASSERT_TRUE(doc.AddAudioFile(wav, kSourceAudioFile, 0, 0));
    EXPECT_EQ(doc.Sources()[0].length, 301);
    EXPECT_EQ(doc.Sources()[0].sample_rate, 22050);

    // Raw data is taken with the document's raw defaults; text that is no audio at all too,
    // since raw accepts anything: a missing file is the error case.
    EXPECT_FALSE(doc.AddAudioFile((dir / "missing.wav").string(), kSourceAudioFile, 0, 0));
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_NE(prompts.shown.back().find("unrecognized audio file format or does not exist."), std::string::npos);
    fs::remove_all(dir);
}


// A file is audio only when a reader decodes it: what only the raw reader would take is
// refused unless the raw-format question is answered (the user said the file is raw). The
// library's reader decodes WAVE in any common encoding, AU, AIFF-C and FLAC.
TEST(AudioFileProbe, FilesNoReaderDecodesAreRawOnlyWhenTheQuestionIsAnswered) {
    if (!test_process::RequireTool("sox")) return;
    const fs::path dir = fs::temp_directory_path() / ("vantrel-probe-raw-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* sox_options;  // the output's encoding
        bool decoded;
    };
    const Case cases[] = {
        {"plain.wav", "-b 16 -c 2", true},          {"deep.wav", "-b 24 -c 2", true},
        {"float.wav", "-e floating-point -b 32", true}, {"six.wav", "-b 16 -c 6", true},
        {"ulaw.wav", "-e u-law", true},             {"alaw.wav", "-e a-law", true},
        {"adpcm.wav", "-e ms-adpcm", true},         {"tone.au", "-b 16", true},
        {"tone.aifc", "-b 16", true},               {"tone.flac", "-b 16", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = (dir / c.name).string();
        const auto sox = test_process::RunShellMerged("sox -n -r 44100 " + std::string(c.sox_options) + " " +
                                                      test_process::ShellQuote(path) + " synth 5 sine 440");
        ASSERT_EQ(sox.exit_code, 0) << sox.output;
        EXPECT_EQ(ProbeAudioFile(path, {}, false).error == 0, c.decoded);
    }
    // An ISO image or any text is no audio either.
    const auto text = (dir / "notes.txt").string();
    std::ofstream(text) << "not audio at all\n";
    EXPECT_EQ(ProbeAudioFile(text, {}, false).error, 4);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vantrel::layout
