// Disks that take no more writes, for tests of what the program keeps when
// its disk is full or read-only: never the machine's own disk.
//
// In a mount namespace of the test program's own (`own_mounts`), a folder
// gets a small file system of its own, or a read-only view of itself, that
// nothing outside the program sees. Where the program has no namespace of
// its own (not root), writes are refused by other means, with other words:
// a file size limit for a full disk ("File too large"), and the folders'
// write permission for a read-only one ("Permission denied"), which root
// would pass by (`refuses` tells). A `Disk` is one small file system seen at
// several folders at once (the configuration, the engine's data and the
// Downloads of one test), for tests that run only with a namespace.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvelline::testing {

// Gives the test program a mount namespace of its own, once, and says
// whether it has one. Call it from a static initializer, before any thread
// starts: a namespace made later would hold for the calling thread alone.
bool own_mounts();

// Whether `own_mounts` gave this program its own mounts.
bool have_own_mounts();

// `folder` (made if missing) on a file system of `size` bytes, empty at the
// start, that the test can fill. Unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path folder, size_t size = 512 << 10);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Fills the disk, leaving room for `room` bytes (in whole pages of 4096)
  // free; without a namespace, no file of the process may grow past `room`
  // bytes.
  void fill(size_t room = 0);
  // Takes the filling away again.
  void free();
  // The system's words for a write that finds no room.
  std::string full() const;

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool limited_ = false;
  rlimit saved_{};
  void (*old_signal_)(int) = nullptr;
};

// `folder` read-only (a read-only view of it mounted over it) until the end
// of the object; its files stay readable.
class ReadOnly {
 public:
  explicit ReadOnly(std::filesystem::path folder);
  ~ReadOnly();
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

  // Whether writes in the folder are refused: false only where neither a
  // mount nor the folders' permissions can refuse them (root without a
  // namespace of its own); the test then has nothing to show.
  bool refuses() const;
  // The system's words for a refused write.
  std::string words() const;

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> modes_;
};

// A tmpfs of `bytes` bytes shown at several folders of the test's choosing
// (each a folder inside the disk, bound over the folder given), so that all
// of them share its room, and that can turn read-only as a whole. Needs
// `own_mounts`. Everything is unmounted when it goes.
class Disk {
 public:
  explicit Disk(size_t bytes);
  ~Disk();
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;

  // Shows the disk's folder `inside` (made when missing) at `where` (made
  // when missing too), over what is there.
  void show_at(const std::string& inside, const std::filesystem::path& where);

  // Takes all the room that is left: every write that needs more fails with
  // "No space left on device" until `free`.
  void fill();
  // Gives back the room `fill` took.
  void free();

  // Makes every write fail with "Read-only file system", or lets them again.
  void read_only(bool on);

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> shown_;
  bool read_only_ = false;
};

}  // namespace corvelline::testing
