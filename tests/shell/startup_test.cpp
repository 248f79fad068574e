// Start-up: the webview variable rule, and the fatal stop without a display.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace
