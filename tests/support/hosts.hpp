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

// The same for the whole test program and every process it starts (the
// test shell and its engine): each of `names` resolves to 127.0.0.1 from
// now on. Call it before any thread starts, from a static initializer of
// the test; false where the machine gives the program no mount namespace of
// its own (not root), and the tests that need the names then skip.
bool own_hosts(const std::vector<std::string>& names);

}  // namespace corvelline::testing
