// The IMAP session pool: at most one idle signed-in session per account.
#pragma once

namespace corvelline::imap {

class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
};

}  // namespace corvelline::imap
