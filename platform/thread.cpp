// Thread creation with refusal as a result.
#include "platform/thread.h"

#include <atomic>
#include <system_error>

namespace vantrel::platform {
namespace {
std::atomic<bool> g_creation_fails{false};
}

std::optional<std::thread> StartThread(std::function<void()> body) {
    // While the test switch is set, refusal comes before any thread exists, so body is dropped
    // without running.
    if (g_creation_fails.load()) return std::nullopt;
    try {
        // std::thread reports a refused start by throwing std::system_error, which is caught below
        // and turned into none.
        return std::thread(std::move(body));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void SetThreadCreationFailsForTesting(bool fails) { g_creation_fails.store(fails); }

}  // namespace vantrel::platform
