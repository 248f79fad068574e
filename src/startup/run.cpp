#include "startup/run.hpp"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/tasks.hpp"
#include "commands/dispatch.hpp"
#include "imap/pool.hpp"
#include "shell/context.hpp"

namespace corvelline {

namespace {

constexpr const char* kDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
constexpr size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(101);
}

struct ContextJob {
  std::optional<shell::Context> context;
};

void* build_context(void* data) {
  pthread_setname_np(pthread_self(), "app-context");
  try {
    static_cast<ContextJob*>(data)->context = shell::context();
  } catch (const std::exception& e) {
    fatal(std::string("the generated application context failed during creation: ") + e.what());
  }
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it.
shell::Context context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

void prepare_environment() {
  if (std::getenv(kDmabuf)) return;
  if (setenv(kDmabuf, "1", 0) != 0)
    throw Error(std::string("failed to set environment variable `") + kDmabuf + "` to `1`: " + std::strerror(errno));
}

void run() { run(shell::Hooks{}); }

void run(const shell::Hooks& hooks) {
  // A peer that closes its socket must cost one failed write, not the process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    prepare_environment();
  } catch (const Error& e) {
    fatal(err(e));
  }

  shell::App app;
  app.plugin(shell::Opener{.open_links_on_click = true});

  imap::Pool pool;
  Tasks tasks;
  Dispatcher dispatcher(pool, tasks);
  app.handler([&dispatcher](std::string_view name, Json args, Reply reply) {
    dispatcher.call(name, std::move(args), std::move(reply));
  });

  shell::Context context = context_on_thread();

  try {
    app.hooks(hooks).run(std::move(context));
  } catch (const Error& e) {
    fatal("error while running Corvelline: " + err(e));
  }
}

}  // namespace corvelline
