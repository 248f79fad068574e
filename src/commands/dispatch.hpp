// The command dispatcher: one call from the page, answered exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "base/tasks.hpp"

namespace corvelline {

namespace imap {
class Pool;
}

// A command's answer: its JSON value, or the one error text the page shows.
struct Answer {
  bool ok = true;
  Json value;         // when ok
  std::string error;  // when not ok

  static Answer success(Json v) { return {true, std::move(v), {}}; }
  static Answer failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

using Reply = std::function<void(Answer)>;

// The answer to a name that matches no command: "Command {} not found",
// with the name cut short when it is long.
Answer unknown_command(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(imap::Pool& pool, Tasks& tasks) : pool_(pool), tasks_(tasks) {}

  // Matches `name` exactly against the 32 commands. On a match the call is
  // answered through `reply` (at once for the four immediate commands,
  // later from a worker for the rest) and true is returned; otherwise
  // nothing is answered and false is returned. A worker's command whose
  // arguments carry `where` is refused, before its body runs, when the
  // account no longer reaches the mailbox its rows were listed from
  // (`commands::check_where`).
  bool dispatch(std::string_view name, Json args, Reply reply);

  // `dispatch`, answering an unknown name with `unknown_command`.
  void call(std::string_view name, Json args, Reply reply);

 private:
  imap::Pool& pool_;
  Tasks& tasks_;
};

}  // namespace corvelline
