#pragma once
// Helpers behind rig.hpp: the rig's env file, child processes, file locks
// and small file operations. Every failure throws std::runtime_error.

#include <sys/types.h>

#include <future>
#include <string>
#include <string_view>
#include <vector>

namespace rig::util {

// A value of $CORVELLINE_RIG/env (or <build>/rig/env when the variable is
// unset). Throws when the rig is not running or the key is missing.
const std::string& env(const std::string& key);

struct Output {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};
// Runs argv[0] (looked up in PATH) with `input` on stdin; waits for it.
// `extra_env` entries ("KEY=value") are added to the environment. With
// `close_after`, stdin stays open until stdout holds that text (for
// programs that stop at the end of their input).
Output run(const std::vector<std::string>& argv, std::string_view input = {},
           const std::vector<std::string>& extra_env = {}, std::string_view close_after = {});
// As run, but throws unless the exit status is 0.
std::string run_ok(const std::vector<std::string>& argv, std::string_view input = {},
                   const std::vector<std::string>& extra_env = {}, std::string_view close_after = {});

// Starts this test program `copies` times at once, each running the tests
// `filter` picks, with `extra_env` and CORVELLINE_COPY_START added: a Unix
// time in milliseconds about two seconds ahead, at which the copies begin
// their work together (`wait_for_copy_start`). Their outputs, in order.
std::vector<Output> run_copies(const std::string& filter, int copies, const std::vector<std::string>& extra_env);
// The same with an environment of its own for each copy: copy i gets
// `extra_envs[i]`.
std::vector<Output> run_copies(const std::string& filter, const std::vector<std::vector<std::string>>& extra_envs);
// In a copy started by `run_copies` or `Copy`: waits until its start time.
void wait_for_copy_start();

// This test program started once more, running the tests `filter` picks
// with `extra_env` added (its start time, CORVELLINE_COPY_START, is now), as
// a copy of the program that a test may kill at any moment.
class Copy {
 public:
  Copy(const std::string& filter, std::vector<std::string> extra_env);
  ~Copy();  // kills it unless it was waited for
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  // Ends it at once (SIGKILL) and waits until it has.
  void kill();
  // Waits until it ends; its output. Once only.
  Output wait();

 private:
  pid_t pid_ = -1;
  std::future<Output> run_;
};

// An exclusive flock on `path` (created if missing), held while alive.
class Lock {
 public:
  explicit Lock(const std::string& path);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_;
};

// Makes a new folder under the temporary folder, named `prefix` and six
// random characters, and points XDG_CONFIG_HOME of this process at it, so
// that a benchmark's accounts stay out of the user's; the folder.
std::string private_config(const std::string& prefix);

std::string read_file(const std::string& path);
// Writes `path` whole by way of a temporary file and rename, mode 0644,
// owned by the mail user.
void replace_file(const std::string& path, std::string_view data);
// Gives `path` to the user Dovecot runs mail processes as.
void give_to_mail_user(const std::string& path);
// Names in `dir` ending with `suffix`, sorted.
std::vector<std::string> list_dir(const std::string& dir, std::string_view suffix);

std::string base64(std::string_view bytes);
std::string hex(std::string_view bytes);

}  // namespace rig::util
