// The question layer: one process-wide handler, installed by the front end.
#include "frame/message_dialog.h"

#include <mutex>

namespace vantrel::engine {
namespace {
std::mutex g_mutex;
VerifyHandler g_handler;
}  // namespace

void SetVerifyHandler(VerifyHandler handler) {
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

// Returns a copy taken under the lock, so the handler is called without g_mutex held. A handler
// installed meanwhile only affects later questions.
static VerifyHandler CurrentHandler() {
    std::lock_guard lock(g_mutex);
    return g_handler;
}

// VS_DoDialog returns non-zero for the first button, which maps to result 0. With no handler
// installed it returns 0, so result becomes 1, the second answer.
int CMessageDialog::Ask(const std::string& button1, const std::string& button2, const std::string& caption,
                        const std::string& line1, const std::string& line2, const std::string& line3) {
    int chosen_first = VerifyStub::VS_DoDialog(iconKind, button1.c_str(), button2.c_str(), caption.c_str(),
                                               line1.c_str(), line2.c_str(), line3.c_str());
    result = chosen_first ? 0 : 1;
    return result;
}

}  // namespace vantrel::engine

namespace VerifyStub {

int VS_DoDialog(int icon, const char* button1, const char* button2, const char* caption, const char* line1,
                const char* line2, const char* line3) {
    auto handler = vantrel::engine::CurrentHandler();
    if (!handler) return 0;
    vantrel::engine::VerifyRequest request;
    request.icon = icon;
    // Null line pointers become empty strings, so the handler always receives six valid strings.
    auto str = [](const char* s) { return std::string(s ? s : ""); };
    request.button1 = str(button1);
    request.button2 = str(button2);
    request.caption = str(caption);
    request.line1 = str(line1);
    request.line2 = str(line2);
    request.line3 = str(line3);
    return handler(request) ? 1 : 0;
}

}  // namespace VerifyStub
