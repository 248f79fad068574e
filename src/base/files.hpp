// Reading and replacing whole files. Failures throw `Error` with the
// system's description.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvelline::files {

// The whole file; none when it does not exist. With `follow_links` false a
// symbolic link at `path` counts as no file.
std::optional<std::string> read(const std::filesystem::path& path, bool follow_links = true);

// Replaces `path` with `bytes` through a temporary file in the same folder
// and a rename, so that readers see the old or the new file, never half of
// one, and a symbolic link at `path` is replaced rather than followed.
// `tmp` names the temporary file; empty picks a fresh unique name. The file
// gets `mode` (before the umask for a named temporary file; exactly for a
// unique one).
void replace(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
             const std::filesystem::path& tmp = {});

// Writes all of `bytes` to `fd`, retrying interrupted writes; 0, or the
// `errno` value of the failure.
int write_all(int fd, std::string_view bytes);

// The system's description of `errno` value `e`, as an error.
[[noreturn]] void fail(int e);

}  // namespace corvelline::files
