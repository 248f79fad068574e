// Start-up: the webview variable rule, and the fatal stop without a display.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "startup/run.hpp"

extern char** environ;

namespace {

constexpr const char* kVar = "WEBKIT_DISABLE_DMABUF_RENDERER";

std::optional<std::string> value() {
  const char* v = std::getenv(kVar);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(ShellStartup, WebviewVariableIsSetOnlyWhenAbsent) {
  std::optional<std::string> saved = value();
  unsetenv(kVar);
  corvelline::prepare_environment();
  EXPECT_EQ(value(), "1");
  for (const char* kept : {"", "0", "1", "yes"}) {
    setenv(kVar, kept, 1);
    corvelline::prepare_environment();
    EXPECT_EQ(value(), kept);
  }
  if (saved)
    setenv(kVar, saved->c_str(), 1);
  else
    unsetenv(kVar);
}

TEST(ShellStartup, WithoutADisplayExitsWith101) {
  char home[] = "/tmp/corvelline-startup-XXXXXX";
  ASSERT_TRUE(mkdtemp(home));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") && !v.starts_with("XDG_")) env.emplace_back(v);
  }
  env.push_back(std::string("XDG_CONFIG_HOME=") + home);
  env.push_back(std::string("XDG_DATA_HOME=") + home);
  env.push_back(std::string("XDG_CACHE_HOME=") + home);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int err[2];
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::string binary = CORVELLINE_BINARY_DIR "/corvelline";
  char* argv[] = {binary.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  rmdir(home);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_TRUE(text.starts_with("error while running Corvelline: ")) << text;
  EXPECT_NE(text.find("display"), std::string::npos) << text;
}

TEST(ShellStartup, OnlyTheTestShellAllowsAutomation) {
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string program = read(CORVELLINE_BINARY_DIR "/corvelline");
  std::string test_shell = read(CORVELLINE_BINARY_DIR "/corvelline-webdriver-shell");
  ASSERT_FALSE(program.empty());
  for (const char* mark : {"webkit_web_context_set_automation_allowed", "is-controlled-by-automation"}) {
    EXPECT_EQ(program.find(mark), std::string::npos) << mark;
    EXPECT_NE(test_shell.find(mark), std::string::npos) << mark;
  }
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process of the test shell whose data folder is `data`, or -1.
pid_t shell_process(const std::string& data) {
  namespace fs = std::filesystem;
  std::string shell = fs::canonical(CORVELLINE_BINARY_DIR "/corvelline-webdriver-shell");
  std::string mark = "XDG_DATA_HOME=" + data;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) != shell) continue;
    std::istringstream env(slurp(entry.path() / "environ"));
    for (std::string var; std::getline(env, var, '\0');)
      if (var == mark) return std::stoi(name);
  }
  return -1;
}

// libcurl and the libraries it brings (a second TLS stack among them) are
// loaded by the first password change, not by start-up.
TEST(ShellStartup, StartsWithoutTheHttpClient) {
  shelltest::Engine engine;
  shelltest::Session session(engine);
  std::string log = engine.home() + "/data/bridge-log";
  for (int i = 0; i < 300 && slurp(log).find(R"("kind":"invoke")") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(slurp(log).find(R"("kind":"invoke")"), std::string::npos) << "the page never called a command";
  pid_t pid = shell_process(engine.home() + "/data");
  ASSERT_GT(pid, 0);
  std::string maps = slurp("/proc/" + std::to_string(pid) + "/maps");
  ASSERT_NE(maps.find("libwebkit2gtk"), std::string::npos);
  for (const char* library : {"libcurl", "libgnutls", "libldap"}) EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

}  // namespace
