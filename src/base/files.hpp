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

// Writes `bytes` to a new file named by `pattern`, whose last six
// characters ("XXXXXX") are made unique, with mode `mode` (no other user
// can read it meanwhile); with `durable`, its bytes are on the disk before
// it is closed. Its path; a write that fails leaves no file.
std::filesystem::path write_unique(std::string pattern, std::string_view bytes, mode_t mode, bool durable = false);

// How `place` puts a new file at its path.
enum class Place {
  if_free,  // only where nothing is at the path, not even a dangling link
  over,     // in place of whatever file or link is there
};

// Writes `bytes` to a new file beside `path`, with mode `mode`, and puts it
// at `path` durably: the file's bytes are on the disk before it takes the
// name, and the name is once it has it, so that after a power cut the name
// holds the whole file, or what it held before. With `Place::if_free`,
// false (and nothing changed) when something is already at `path`. Throws
// the system's errors (a directory at `path` is one); leaves no temporary
// file behind.
bool place(const std::filesystem::path& path, std::string_view bytes, mode_t mode, Place how);

// Writes all of `bytes` to `fd`, retrying interrupted writes; 0, or the
// `errno` value of the failure.
int write_all(int fd, std::string_view bytes);

// The system's description of `errno` value `e`, as an error.
[[noreturn]] void fail(int e);

}  // namespace corvelline::files
