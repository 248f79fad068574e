// Disks that fill up or refuse every write, for the tests of what the
// program keeps: a small tmpfs, seen at the folders the program writes to,
// in a mount namespace of the test program's own, so that nothing outside
// it (the machine's own disk least of all) is touched.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace corvelline::testing {

// Gives the test program, and every process it starts from now on (the
// test shell and its engine), a mount namespace of its own. Call it before
// any thread starts, from a static initializer of the test; false where the
// machine gives the program none (not root), and the tests that need a disk
// of their own then skip.
bool own_mounts();

// Whether `own_mounts` gave this program its own mounts.
bool have_own_mounts();

// A tmpfs of `bytes` bytes, shown at folders of the test's choosing (each
// a folder inside the disk, bound over the folder given), so that all of
// them share its room. Everything is unmounted when it goes.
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
