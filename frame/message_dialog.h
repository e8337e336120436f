// Questions asked during an operation: CMessageDialog and the message-dialog layer behind it
// (VerifyStub::VS_DoDialog). The front end installs how questions are shown: a message box on
// the GUI thread, the terminal, or scripted answers in tests.
#pragma once

#include <functional>
#include <string>

namespace vantrel::engine {

enum MessageIcon : int { kIconInformation = 0, kIconWarning = 1, kIconError = 2 };

struct VerifyRequest {
    int icon = kIconInformation;
    std::string button1;  // the positive answer
    std::string button2;
    std::string caption;
    std::string line1, line2, line3;
};

// Returns true exactly when the user chose the first button. Called on the asking thread.
using VerifyHandler = std::function<bool(const VerifyRequest&)>;

// Installs the handler (InitMerrow of the front end calls this). Without one, every question
// gets the second, safe answer.
void SetVerifyHandler(VerifyHandler handler);

class CMessageDialog {
public:
    explicit CMessageDialog(int icon_kind = kIconInformation) : iconKind(icon_kind) {}
    // Stores and returns 0 when the first button was chosen, 1 otherwise.
    int Ask(const std::string& button1, const std::string& button2, const std::string& caption,
            const std::string& line1, const std::string& line2 = {}, const std::string& line3 = {});

    int result = 0;
    int iconKind = kIconInformation;
};

}  // namespace vantrel::engine

namespace VerifyStub {
// Non-zero when the user chose the first button.
int VS_DoDialog(int icon, const char* button1, const char* button2, const char* caption,
                const char* line1, const char* line2, const char* line3);
}  // namespace VerifyStub
