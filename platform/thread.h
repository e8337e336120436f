// Thread creation that reports refusal as a result instead of an exception, with a switch
// through which tests make creation fail.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace vantrel::platform {

// Starts body on a new thread; none when the system (or a test) refuses.
std::optional<std::thread> StartThread(std::function<void()> body);

// While set, every StartThread call fails. For tests of the refusal paths.
void SetThreadCreationFailsForTesting(bool fails);

}  // namespace vantrel::platform
