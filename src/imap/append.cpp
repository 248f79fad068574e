#include "imap/pool.hpp"

namespace corvelline::imap {

void Pool::append(const std::string& id, const std::string& folder, std::string_view message,
                  std::string_view flags) {
  Session session = take(id);
  session.append(folder, flags, message);
  give_back(id, std::move(session));
}

}  // namespace corvelline::imap
