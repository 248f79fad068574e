// Messages read for their attachments, kept a while for the next save from
// the same message: the page saves each file of "Save all" with a command of
// its own, which must not fetch and read the whole message again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "accounts/account.hpp"
#include "parse/full.hpp"

namespace corvelline::mailbox {

// A message is kept under its account (by id, and by where the account's
// mail is: `accounts::same_mailbox`) and a name that stands for its bytes
// there for good: for IMAP its folder, the folder's UIDVALIDITY and its
// uid; for POP3 its local id with what the state holds of it (its unique
// id's key, size and header mark). Safe to use from any thread; the lock is
// held only to find, add or drop an entry, never over the network or a
// message's parse.
class Kept {
 public:
  struct Limits {
    size_t messages;                  // messages kept at most
    size_t bytes;                     // their raw bytes together, at most
    std::chrono::milliseconds idle;   // how long an unused message stays
  };
  // A message read once; its attachments are picked out one thread at a time.
  class Message {
   public:
    explicit Message(std::unique_ptr<parse::Attachments> read) : read_(std::move(read)) {}
    std::optional<parse::File> file(uint64_t index);
    size_t size() const { return read_->size(); }

   private:
    std::mutex lock_;
    std::unique_ptr<parse::Attachments> read_;
  };

  explicit Kept(Limits limits) : limits_(limits) {}
  // Lets every message go, and waits for the thread that lets idle ones go.
  ~Kept();
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  // The message kept for `account` under `name`, or null.
  std::shared_ptr<Message> find(const accounts::Account& account, const std::string& name);

  // Keeps `read` for `account` under `name` (in place of one kept there),
  // letting go of the least recently used messages beyond the limits; a
  // message larger than the byte limit alone is not kept. Returns it.
  std::shared_ptr<Message> keep(const accounts::Account& account, std::string name,
                                std::unique_ptr<parse::Attachments> read);

  // Lets the account's messages go: its settings changed, or it was removed.
  void forget(const std::string& account_id);

  // How many messages are kept now.
  size_t count();

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    accounts::Account account;
    std::string name;
    std::shared_ptr<Message> message;
    Clock::time_point used;
  };

  // Lets go of the messages unused for `limits_.idle`, until none is left.
  void sweep();

  const Limits limits_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::list<Entry> entries_;  // the most recently used first
  size_t bytes_ = 0;
  bool stopping_ = false;
  bool sweeping_ = false;
  std::thread sweeper_;
};

// The program's messages kept for saving attachments: at most four, of at
// most 256 MB together, each let go after half a minute unused.
Kept& kept();

}  // namespace corvelline::mailbox
