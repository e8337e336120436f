// The message-dialog layer for questions asked during an operation (VerifyStub::VS_DoDialog):
// a QMessageBox with the two given buttons, shown on the GUI thread. A job thread that asks is
// carried over to the GUI thread by a blocking queued call and waits for the answer.
#pragma once

#include "frame/message_dialog.h"

class QWidget;

// Installs the Qt question form for the process. Call once on the GUI thread after the
// QApplication exists; false otherwise.
bool InitMerrow();

namespace vantrel::opwindow {
// Shows the question on the GUI thread (directly when called there) and returns true when the
// first button was chosen. Without a running application the second (safe) answer.
bool AskWithMessageBox(const engine::VerifyRequest& request);
}  // namespace vantrel::opwindow
