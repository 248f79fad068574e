// The one error type of the code base.
//
// Every failing operation throws `Error`. An error carries its own message
// and, in front of it, the context messages that callers added on the way
// out ("no greeting from the server", "sign-in refused: {}"). At the command
// boundary `err` turns the chain into the one text the page shows.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvelline {

class Error : public std::exception {
 public:
  explicit Error(std::string message);

  // Puts `outer` in front of the chain; returns *this so that
  // `throw e.context("...")` and `e.context("..."); throw;` both read well.
  Error& context(std::string outer);

  // The chain from the outermost context to the root cause.
  const std::vector<std::string>& chain() const { return chain_; }

  // The root cause's own message.
  const std::string& message() const { return chain_.back(); }

  // The joined text, as `err` gives it.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::vector<std::string> chain_;
  std::string text_;
};

// The messages from the outermost context to the root cause, joined by ": ".
std::string err(const Error& e);

// Runs `f`; an `Error` leaving it gets `message` as its outer context.
template <class F>
decltype(auto) with_context(std::string_view message, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (Error& e) {
    e.context(std::string(message));
    throw;
  }
}

}  // namespace corvelline
