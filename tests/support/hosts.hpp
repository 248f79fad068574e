// Host names of the world reaching the rig: for a test that needs a server
// known by a provider's name ("smtp.office365.com").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvelline::testing {

// Runs `body` in a child process in which each of `names` resolves to
// 127.0.0.1: the child has a mount namespace of its own, with a hosts file
// of its own over /etc/hosts (the machine's lines, then these), so nothing
// outside it changes. Returns what `body` returned ("exception: {what}"
// for an exception), or nothing where the machine gives a process no
// namespace of its own (the test is then skipped). `body` runs in a forked
// copy of the test: it must not use the test's assertions, only return.
std::optional<std::string> with_hosts(const std::vector<std::string>& names,
                                      const std::function<std::string()>& body);

}  // namespace corvelline::testing
