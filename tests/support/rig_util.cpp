#include "rig_util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace rig::util {

namespace {

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error("rig: " + what + ": " + std::strerror(errno));
}

const std::map<std::string, std::string>& env_map() {
  static std::map<std::string, std::string> values;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* dir = std::getenv("CORVELLINE_RIG");
    std::string path = std::string(dir && *dir ? dir : CORVELLINE_BINARY_DIR "/rig") + "/env";
    std::ifstream in(path);
    if (!in) {
      throw std::runtime_error("rig: " + path +
                               " is missing: start the servers with tests/rig/start (ctest does)");
    }
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
  });
  return values;
}

}  // namespace

const std::string& env(const std::string& key) {
  const auto& values = env_map();
  auto it = values.find(key);
  if (it == values.end()) throw std::runtime_error("rig: no '" + key + "' in the rig's env file");
  return it->second;
}

namespace {

// `run`, telling `started` the child's process id once it is forked.
Output run_child(const std::vector<std::string>& argv, std::string_view input,
                 const std::vector<std::string>& extra_env, std::string_view close_after,
                 const std::function<void(pid_t)>& started) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) {
      auto eq = x.find('=');
      return entry.substr(0, eq + 1) == std::string_view(x).substr(0, eq + 1);
    });
    if (!replaced) env_strings.emplace_back(entry);
  }
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw sys_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw sys_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close_range(3, ~0U, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (started) started(pid);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Output result;
  size_t written = 0;
  int in_fd = in[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int open_fds = 2;
  char buf[65536];
  size_t searched = 0;  // stdout before this offset holds no close_after
  while (open_fds > 0 || in_fd >= 0) {
    bool input_done = written == input.size();
    bool seen = false;
    if (!close_after.empty() && in_fd >= 0) {
      seen = result.out.find(close_after, searched) != std::string::npos;
      searched = result.out.size() > close_after.size() ? result.out.size() - close_after.size() : 0;
    }
    if (in_fd >= 0 && input_done && (close_after.empty() || open_fds == 0 || seen)) {
      close(in_fd);
      in_fd = -1;
      continue;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {input_done ? -1 : in_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw sys_error("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_fds;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = (fds[2].revents & POLLOUT)
                      ? write(in_fd, input.data() + written, std::min<size_t>(input.size() - written, 65536))
                      : -1;
      if (n > 0) written += size_t(n);
      if (n < 0) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw sys_error("waitpid");
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

Output run(const std::vector<std::string>& argv, std::string_view input,
           const std::vector<std::string>& extra_env, std::string_view close_after) {
  return run_child(argv, input, extra_env, close_after, {});
}

std::vector<Output> run_copies(const std::string& filter, int copies, const std::vector<std::string>& extra_env) {
  return run_copies(filter, std::vector<std::vector<std::string>>(size_t(copies), extra_env));
}

std::vector<Output> run_copies(const std::string& filter, const std::vector<std::vector<std::string>>& extra_envs) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
                         (std::chrono::system_clock::now() + std::chrono::seconds(2)).time_since_epoch())
                         .count();
  std::vector<std::future<Output>> runs;
  for (std::vector<std::string> env : extra_envs) {
    env.push_back("CORVELLINE_COPY_START=" + std::to_string(start));
    runs.push_back(std::async(std::launch::async, [&self, &filter, env = std::move(env)] {
      return run({self, "--gtest_filter=" + filter}, {}, env);
    }));
  }
  std::vector<Output> out;
  for (auto& r : runs) out.push_back(r.get());
  return out;
}

Copy::Copy(const std::string& filter, std::vector<std::string> extra_env) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  extra_env.push_back("CORVELLINE_COPY_START=" +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count()));
  auto started = std::make_shared<std::promise<pid_t>>();
  auto pid = started->get_future();
  run_ = std::async(std::launch::async, [self, filter, extra_env, started] {
    return run_child({self, "--gtest_filter=" + filter}, {}, extra_env, {},
                     [&](pid_t p) { started->set_value(p); });
  });
  pid_ = pid.get();
}

Copy::~Copy() {
  if (run_.valid()) kill();
}

void Copy::kill() {
  if (!run_.valid()) return;
  ::kill(pid_, SIGKILL);
  run_.get();
}

Output Copy::wait() { return run_.get(); }

void wait_for_copy_start() {
  const char* start = std::getenv("CORVELLINE_COPY_START");
  if (!start) throw std::runtime_error("not a copy started by run_copies");
  std::this_thread::sleep_until(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(std::stoll(start))));
}

std::string run_ok(const std::vector<std::string>& argv, std::string_view input,
                   const std::vector<std::string>& extra_env, std::string_view close_after) {
  Output o = run(argv, input, extra_env, close_after);
  if (o.status != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
    throw std::runtime_error("rig: `" + cmd + "` failed with status " + std::to_string(o.status) +
                             ": " + o.err + o.out.substr(0, 2000));
  }
  return o.out;
}

Lock::Lock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  if (fd_ < 0) throw sys_error("open " + path);
  while (flock(fd_, LOCK_EX) < 0) {
    if (errno != EINTR) {
      close(fd_);
      throw sys_error("flock " + path);
    }
  }
}

Lock::~Lock() { close(fd_); }

std::string private_config(const std::string& prefix) {
  std::string dir = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!mkdtemp(dir.data())) throw sys_error("mkdtemp " + dir);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  return dir;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("rig: cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void give_to_mail_user(const std::string& path) {
  uid_t uid = uid_t(std::stoul(env("mail_uid")));
  gid_t gid = gid_t(std::stoul(env("mail_gid")));
  if (geteuid() == uid) return;
  if (chown(path.c_str(), uid, gid) < 0) throw sys_error("chown " + path);
}

void replace_file(const std::string& path, std::string_view data) {
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw sys_error("open " + tmp);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      throw sys_error("write " + tmp);
    }
    done += size_t(n);
  }
  fchmod(fd, 0644);
  close(fd);
  give_to_mail_user(tmp);
  if (rename(tmp.c_str(), path.c_str()) < 0) throw sys_error("rename " + tmp);
}

std::vector<std::string> list_dir(const std::string& dir, std::string_view suffix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT) return names;
    throw sys_error("opendir " + dir);
  }
  while (dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix &&
        name != "." && name != "..")
      names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace rig::util
