// save_attachment: file names, the " (n)" loop, new files only, and the
// Downloads folder of the desktop settings (GLib's user-dirs.dirs in the
// test's configuration folder, read again by each test; the home folder is
// pinned for the process by the fixture).
#include <fcntl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/error.hpp"
#include "commands/downloads.hpp"
#include "fixture.hpp"

namespace corvelline::testing {
namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(DownloadName, CharacterRulesAndBlankNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"a/b:c?.txt", "a_b_c_.txt"},
      {"\\*\"<>|", "______"},
      {"", "attachment"},
      {"   ", "attachment"},
      {"\u00a0\u3000", "attachment"},  // Unicode white space only
      {"\t\t", "__"},                   // mapped first, so not blank
      {" spaced name.txt ", " spaced name.txt "},
      {"line\r\nbreak\x7f.txt", "line__break_.txt"},
      {"c1\u0085\u009f.txt", "c1__.txt"},
      {"Отчёт 2024.pdf", "Отчёт 2024.pdf"},
      {"\u012f\u0100\u017c.txt", "\u012f\u0100\u017c.txt"},  // code points that end in 0x2F, 0x00, 0x7C
      {"..", ".."},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"bad\xff.bin", "bad\uFFFD.bin"},
      // The invisible controls of text direction are dropped ...
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u061C", "attachment"},
      {"\u2067\u05E9\u05DC\u05D5\u05DD\u2069 .txt", "\u05E9\u05DC\u05D5\u05DD .txt"},
      // ... and their neighbours stay.
      {"a\u200D\u2029\u202F\u2065\u206A\u061B.txt", "a\u200D\u2029\u202F\u2065\u206A\u061B.txt"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(download_name(name), file) << name;
}

TEST(DownloadName, SplitForNumbering) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"report.pdf", "report", ".pdf"}, {"archive.tar.gz", "archive.tar", ".gz"},
      {".profile", ".profile", ""},     {"notes.", "notes", "."},
      {"README", "README", ""},         {"a.b.", "a.b", "."},
  };
  for (const auto& [name, stem, extension] : cases)
    EXPECT_EQ(split_extension(name), std::make_pair(stem, extension)) << name;
}

// Names cut to a file system's limit (16 bytes here), at a character
// boundary, keeping the extension and room for the counter.
TEST(DownloadName, CandidatesWithinTheLimit) {
  const std::vector<std::tuple<std::string, uint64_t, std::string>> cases = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"abcdefghijkl.pdf", 0, "abcdefghijkl.pdf"},  // fits as it is
      {"abcdefghijkl.pdf", 1, "abcdef (1).pdf"},
      {"abcdefghijklmnop.txt", 0, "abcdef.txt"},
      {"abcdefghijklmnop.txt", 7, "abcdef (7).txt"},
      {"abcdefghijklmnop.txt", 999, "abcdef (999).txt"},
      {"abcdefghijklmnop.txt", 1000, "abcde (1000).txt"},
      {"資料資料資料.txt", 0, "資料.txt"},  // 3 bytes a character
      {"😀😀😀😀.txt", 0, "😀.txt"},      // 4 bytes
      {"ééééééééé", 0, "ééééé"},
      {"notes.0123456789abcdef", 0, "notes.0123"},  // an extension with no room for a stem goes with it
      {".0123456789abcdefgh", 2, ".012345678 (2)"},
  };
  for (const auto& [name, n, file] : cases) {
    EXPECT_EQ(candidate_name(name, n, 16), file) << name << " " << n;
    EXPECT_LE(candidate_name(name, n, 16).size(), 16u);
  }
}

class SaveNewFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "cvl-save-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SaveNewFile, NumbersClashesAndNeverReplaces) {
  write(dir / "report.pdf", "old");
  EXPECT_EQ(save_new_file(dir, "report.pdf", "new 1"), dir / "report (1).pdf");
  EXPECT_EQ(save_new_file(dir, "report.pdf", "new 2"), dir / "report (2).pdf");
  EXPECT_EQ(read(dir / "report.pdf"), "old");
  EXPECT_EQ(read(dir / "report (2).pdf"), "new 2");

  for (const char* name : {"archive.tar.gz", ".profile", "notes."}) write(dir / name, "x");
  EXPECT_EQ(save_new_file(dir, "archive.tar.gz", ""), dir / "archive.tar (1).gz");
  EXPECT_EQ(save_new_file(dir, ".profile", ""), dir / ".profile (1)");
  EXPECT_EQ(save_new_file(dir, "notes.", ""), dir / "notes (1).");
  EXPECT_EQ(save_new_file(dir, "..", "dots"), dir / ". (1).");
}

TEST_F(SaveNewFile, NeverWritesThroughALink) {
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere" / "target.txt", dir / "a.txt");  // dangling
  fs::create_symlink(dir / "elsewhere" / "b.txt", dir / "b.txt");
  write(dir / "elsewhere" / "b.txt", "keep");
  EXPECT_EQ(save_new_file(dir, "a.txt", "data"), dir / "a (1).txt");
  EXPECT_EQ(save_new_file(dir, "b.txt", "data"), dir / "b (1).txt");
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "target.txt"));
  EXPECT_EQ(read(dir / "elsewhere" / "b.txt"), "keep");
  EXPECT_EQ(read(dir / "a (1).txt"), "data");
}

// A later save would take a file under the name of a temporary file for a
// leftover and remove it.
TEST_F(SaveNewFile, NoSavedFileIsNamedLikeATemporaryFile) {
  EXPECT_EQ(save_new_file(dir, ".corvelline-0123abcd.part", "x"), dir / ".corvelline-0123abcd (1).part");
  EXPECT_EQ(save_new_file(dir, ".corvelline-0123abcd.part.txt", "x"), dir / ".corvelline-0123abcd.part.txt");
}

TEST_F(SaveNewFile, AWriteFailureIsTheSystemsText) {
  try {
    save_new_file(dir / "missing", "x.txt", "data");
    FAIL() << "saved into a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(err(e), "No such file or directory (os error 2)");
  }
}

const std::string files_message =
    "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Files\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n"
    "--b1\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "JVBERi0xLjQKJcOkw7w=\r\n"
    "--b1\r\nContent-Type: text/plain; name=\"a/b:c?.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"a/b:c?.txt\"\r\n\r\nodd name\r\n"
    "--b1--\r\n";

class SaveAttachment : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    uid = rig::append(user, "INBOX", files_message);
    save(user);
  }
  // Names a Downloads folder of the test's own in user-dirs.dirs, which
  // GLib reads in $XDG_CONFIG_HOME (the test's configuration folder).
  void name_downloads() {
    downloads = glib_root() / ("Downloads-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(downloads);
    settings("XDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    downloads_named = true;
  }
  void settings(const std::string& text) {
    write(config / "user-dirs.dirs", text);
    g_reload_user_special_dirs_cache();
  }
  Json args(uint64_t index) { return {{"account", id}, {"folder", "INBOX"}, {"uid", uid}, {"index", index}}; }

  // GLib keeps a folder it has read once for the rest of the process.
  static inline bool downloads_named = false;
  fs::path downloads;
  uint32_t uid = 0;
};

TEST_F(SaveAttachment, IntoDownloadsAsNewFilesWithoutMarkingRead) {
  name_downloads();
  EXPECT_EQ(ok("save_attachment", args(0)), (downloads / "report.pdf").string());
  EXPECT_EQ(ok("save_attachment", args(0)), (downloads / "report (1).pdf").string());
  EXPECT_EQ(read(downloads / "report (1).pdf"), "%PDF-1.4\n%\xc3\xa4\xc3\xbc");
  EXPECT_EQ(ok("save_attachment", args(1)), (downloads / "a_b_c_.txt").string());
  EXPECT_EQ(fails("save_attachment", args(2)), "attachment not found");
  EXPECT_FALSE(has(rig::messages(user, "INBOX").at(0).flags, "\\Seen"));
  EXPECT_EQ(fails("save_attachment", {{"account", id}, {"folder", "INBOX"}, {"uid", uid + 1}, {"index", 0}}),
            "message not found - it may have been moved or deleted");
}

// The saved .eml of an attached message is the message as it came through
// the server, CR LF line ends and all, not a rewrite of it.
TEST_F(SaveAttachment, AttachedMessageIsSavedByteForByte) {
  name_downloads();
  const fs::path data = fs::path(CORVELLINE_TEST_DATA) / "parse";
  const uint32_t forwarded = rig::append(user, "INBOX", read(data / "attached-message.eml"));
  const Json request = {{"account", id}, {"folder", "INBOX"}, {"uid", forwarded}, {"index", 0}};
  const std::string saved = ok("save_attachment", request).get<std::string>();
  EXPECT_EQ(saved, (downloads / "signed.eml").string());
  EXPECT_EQ(read(saved), read(data / "attached-message-inner.eml"));
}

// A Downloads folder on a 1 MB file system; where this process may not
// mount one, writes past 1 MB fail as they would on a full disk (a file
// size limit, with its signal ignored).
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (mounted_) return;
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &small);
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~SmallDisk() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    } else {
      ::setrlimit(RLIMIT_FSIZE, &saved_);
      ::signal(SIGXFSZ, old_signal_);
    }
  }
  // The failure a write past the end gets.
  std::string full() const { return mounted_ ? "No space left on device (os error 28)" : "File too large (os error 27)"; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  rlimit saved_{};
  sighandler_t old_signal_ = SIG_DFL;
};

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Nothing partial is ever left under an attachment's name, nor a temporary
// file beside it: a save that fails half-way leaves the folder as it was.
TEST_F(SaveAttachment, AFullDiskLeavesNothingBehind) {
  name_downloads();
  std::string big;
  while (big.size() < (3 << 20)) big += std::string(76, static_cast<char>('a' + big.size() % 26)) + "\r\n";
  const std::string message =
      "From: Ann <ann@example.org>\r\nSubject: Big\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n"
      "--b1\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n" + big + "\r\n--b1--\r\n";
  const uint32_t big_uid = rig::append(user, "INBOX", message);
  const Json request = {{"account", id}, {"folder", "INBOX"}, {"uid", big_uid}, {"index", 0}};
  {
    SmallDisk disk(downloads);
    write(downloads / "report.pdf", "there before");
    EXPECT_EQ(fails("save_attachment", request), "could not save the attachment: " + disk.full());
    EXPECT_EQ(entries(downloads), std::vector<std::string>{"report.pdf"});
    // The space is free again: a small file still fits, beside the old one.
    EXPECT_EQ(ok("save_attachment", args(0)), (downloads / "report (1).pdf").string());
    EXPECT_EQ(entries(downloads), (std::vector<std::string>{"report (1).pdf", "report.pdf"}));
    EXPECT_EQ(read(downloads / "report.pdf"), "there before");
  }
  EXPECT_EQ(ok("save_attachment", request), (downloads / "big.bin").string());
  EXPECT_EQ(read(downloads / "big.bin"), big);
}

// ---- a copy of this program saving into a folder ---------------------------
// This executable started again with CORVELLINE_SAVE_INTO set saves 64 MB as
// "big.bin" into that folder before any test runs, and exits.
class SavingCopy : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* folder = std::getenv("CORVELLINE_SAVE_INTO");
    if (!folder) return;
    save_new_file(folder, "big.bin", std::string(64 << 20, 'x'));
    std::_Exit(0);
  }
};
[[maybe_unused]] ::testing::Environment* const saving_copy = ::testing::AddGlobalTestEnvironment(new SavingCopy);

// A copy saving into `folder`, stopped half-way: its temporary file is there
// and partly written. Killed when this is destroyed unless it has ended.
class StoppedSave {
 public:
  explicit StoppedSave(const fs::path& folder);
  ~StoppedSave() { kill(); }
  StoppedSave(const StoppedSave&) = delete;
  StoppedSave& operator=(const StoppedSave&) = delete;

  const std::string& temporary() const { return temporary_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Lets the save go on; its exit status.
  int finish() {
    ::kill(pid_, SIGCONT);
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  std::string temporary_;
};

StoppedSave::StoppedSave(const fs::path& folder) {
  std::string self = fs::read_symlink("/proc/self/exe");
  // A filter that picks a test, or no environment is set up.
  std::string filter = "--gtest_filter=SaveAttachment.ASaveRemovesWhatKilledSavesLeft";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("CORVELLINE_SAVE_INTO=" + folder.string());
  std::vector<char*> envp;
  for (auto& v : env_text) envp.push_back(v.data());
  envp.push_back(nullptr);

  for (int attempt = 0; attempt < 10; ++attempt) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_MODIFY) < 0)
      throw std::runtime_error("cannot watch the folder");
    if (::posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
      throw std::runtime_error("cannot start a copy");
    // Stopped at its first write into a temporary file.
    pollfd ready{watch, POLLIN, 0};
    while (temporary_.empty() && ::poll(&ready, 1, 30000) == 1) {
      alignas(inotify_event) char events[4096];
      const ssize_t n = ::read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len && std::string_view(e->name).starts_with(".corvelline-")) temporary_ = e->name;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    if (!temporary_.empty()) ::kill(pid_, SIGSTOP);
    ::close(watch);
    int status = 0;
    ::waitpid(pid_, &status, WUNTRACED);
    if (WIFSTOPPED(status) && fs::exists(folder / temporary_)) return;
    // It was through before it stopped: once more.
    if (WIFSTOPPED(status)) kill();
    pid_ = -1;
    temporary_.clear();
    fs::remove(folder / "big.bin");
  }
  throw std::runtime_error("no save was caught half-way");
}

// Sets the times of `path` itself (not of a link's target) back by `by`.
void backdate(const fs::path& path, std::chrono::seconds by) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= by.count();
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Saves killed half-way leave their temporary files behind; the next save
// into the folder removes them, and only them: not the file of a save that
// still runs (stopped here), not one made a moment ago, nor anything else.
TEST_F(SaveAttachment, ASaveRemovesWhatKilledSavesLeft) {
  name_downloads();
  std::vector<std::string> killed;
  for (int i = 0; i < 2; ++i) {
    StoppedSave save(downloads);
    save.kill();
    killed.push_back(save.temporary());
  }
  StoppedSave running(downloads);

  const std::vector<std::string> others = {
      "report.part", ".corvelline-0123abcd.part.txt", ".corvelline-0123ABCD.part",
      ".corvelline-0123abc.part", ".corvelline-0123abcde.part", "corvelline-0123abcd.part",
  };
  for (const auto& name : others) write(downloads / name, "theirs");
  fs::create_directory(downloads / ".corvelline-0badbeef.part");
  // Another user's file of the pattern, in a Downloads folder they share.
  const fs::path others_leftover = downloads / ".corvelline-0dd0beef.part";
  write(others_leftover, "another user's");
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(others_leftover.c_str(), 65534, 65534), 0);
  }
  write(glib_root() / "linked.txt", "theirs");
  fs::create_symlink(glib_root() / "linked.txt", downloads / ".corvelline-feedf00d.part");
  // All of it left some minutes ago ...
  for (const auto& entry : fs::directory_iterator(downloads)) backdate(entry.path(), std::chrono::minutes(5));
  // ... but for a file of the pattern made just now.
  write(downloads / ".corvelline-00c0ffee.part", "just begun");
  for (const auto& name : killed) ASSERT_GT(fs::file_size(downloads / name), 0u) << name;

  EXPECT_EQ(ok("save_attachment", args(0)), (downloads / "report.pdf").string());
  for (const auto& name : killed) EXPECT_FALSE(fs::exists(downloads / name)) << name;
  EXPECT_TRUE(fs::exists(downloads / running.temporary()));
  EXPECT_EQ(read(downloads / ".corvelline-00c0ffee.part"), "just begun");
  for (const auto& name : others) EXPECT_EQ(read(downloads / name), "theirs") << name;
  EXPECT_TRUE(fs::is_directory(downloads / ".corvelline-0badbeef.part"));
  EXPECT_TRUE(fs::is_symlink(downloads / ".corvelline-feedf00d.part"));
  EXPECT_EQ(read(glib_root() / "linked.txt"), "theirs");
  // Only a test run as root can give a file to another user; otherwise the
  // file is the user's own, a leftover like the others.
  if (as_root) {
    EXPECT_EQ(read(others_leftover), "another user's");
  }

  // The save that was stopped goes on and ends whole.
  const int status = running.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fs::file_size(downloads / "big.bin"), 64u << 20);
  EXPECT_FALSE(fs::exists(downloads / running.temporary()));
}

// Every control character of a name becomes "_", however the name carries
// it; a name longer than the file system takes is cut to fit.
TEST_F(SaveAttachment, NamesAsTheFileSystemTakesThem) {
  name_downloads();
  ASSERT_EQ(::pathconf(downloads.c_str(), _PC_NAME_MAX), 255) << "a file system with another limit";
  std::string cjk, emoji, emoji_encoded;
  for (int i = 0; i < 86; ++i) cjk += "\u8cc7";  // 3 bytes each: 262 bytes with ".pdf"
  for (int i = 0; i < 70; ++i) emoji += "\U0001F600", emoji_encoded += "%F0%9F%98%80";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"filename*=utf-8''a%00b.txt", "a_b.txt"},
      {"filename*0*=utf-8''c%00; filename*1=d.txt", "c_d.txt"},
      {"filename=\"=?utf-8?q?e=00f.txt?=\"", "e_f.txt"},
      {"filename*=utf-8''g%01h%7Fi%C2%85j.txt", "g_h_i_j.txt"},
      {"filename=\"" + cjk + ".pdf\"", cjk.substr(0, 81 * 3) + ".pdf"},
      {"filename*=utf-8''" + emoji_encoded + ".txt", emoji.substr(0, 61 * 4) + ".txt"},
  };
  std::string message =
      "From: Ann <ann@example.org>\r\nSubject: Names\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n";
  for (const auto& [parameter, file] : cases)
    message += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; " + parameter +
               "\r\n\r\n" + file + "\r\n";
  message += "--b1--\r\n";
  const uint32_t names = rig::append(user, "INBOX", message);
  auto request = [&](size_t index) {
    return Json{{"account", id}, {"folder", "INBOX"}, {"uid", names}, {"index", index}};
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].first);
    const std::string saved = ok("save_attachment", request(k)).get<std::string>();
    EXPECT_EQ(saved, (downloads / cases[k].second).string());
    EXPECT_EQ(read(saved), cases[k].second);
  }
  // The numbered copies of a cut name keep its stem.
  EXPECT_EQ(ok("save_attachment", request(4)), (downloads / (cjk.substr(0, 81 * 3) + " (1).pdf")).string());
  // The reader lists the name as the message carries it.
  const Json opened = ok("open_message", {{"account", id}, {"folder", "INBOX"}, {"uid", names}, {"markRead", false}});
  EXPECT_EQ(opened.at("attachments").at(0).at("name"), std::string("a\0b.txt", 7));
}

TEST_F(SaveAttachment, HomeWhenTheSettingsNameNoDownloadsFolder) {
  if (downloads_named) GTEST_SKIP() << "GLib read a Downloads folder earlier in this process; run it alone";
  settings("XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  const fs::path home = glib_root() / "home";
  const std::string saved = ok("save_attachment", args(1));
  EXPECT_EQ(fs::path(saved).parent_path(), home);
  EXPECT_EQ(read(saved), "odd name");
}

TEST_F(SaveAttachment, AMissingDownloadsFolderIsNotCreated) {
  name_downloads();
  fs::remove(downloads);
  EXPECT_EQ(fails("save_attachment", args(0)), "could not save the attachment: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(downloads));
}

}  // namespace
}  // namespace corvelline::testing
