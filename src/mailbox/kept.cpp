#include "mailbox/kept.hpp"

#include <iterator>

namespace corvelline::mailbox {

namespace {

bool same(const accounts::Account& a, const accounts::Account& b) {
  return a.id == b.id && accounts::same_mailbox(a, b);
}

}  // namespace

std::optional<parse::File> Kept::Message::file(uint64_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  return read_->file(index);
}

Kept::~Kept() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
}

std::shared_ptr<Kept::Message> Kept::find(const accounts::Account& account, const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto e = entries_.begin(); e != entries_.end(); ++e) {
    if (e->name != name || !same(e->account, account)) continue;
    e->used = Clock::now();
    entries_.splice(entries_.begin(), entries_, e);
    return e->message;
  }
  return nullptr;
}

std::shared_ptr<Kept::Message> Kept::keep(const accounts::Account& account, std::string name,
                                          std::unique_ptr<parse::Attachments> read) {
  auto message = std::make_shared<Message>(std::move(read));
  if (message->size() > limits_.bytes || limits_.messages == 0) return message;
  std::list<Entry> gone;  // let go once the lock is given up
  std::thread ended;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return message;
    for (auto e = entries_.begin(); e != entries_.end();) {
      auto next = std::next(e);
      if (e->name == name && same(e->account, account)) {
        bytes_ -= e->message->size();
        gone.splice(gone.end(), entries_, e);
      }
      e = next;
    }
    entries_.push_front({account, std::move(name), message, Clock::now()});
    bytes_ += message->size();
    while (entries_.size() > limits_.messages || bytes_ > limits_.bytes) {
      bytes_ -= entries_.back().message->size();
      gone.splice(gone.end(), entries_, std::prev(entries_.end()));
    }
    if (!sweeping_) {
      ended = std::move(sweeper_);
      sweeping_ = true;
      sweeper_ = std::thread([this] { sweep(); });
    }
  }
  if (ended.joinable()) ended.join();
  return message;
}

void Kept::forget(const std::string& account_id) {
  std::list<Entry> gone;
  std::lock_guard<std::mutex> hold(lock_);
  for (auto e = entries_.begin(); e != entries_.end();) {
    auto next = std::next(e);
    if (e->account.id == account_id) {
      bytes_ -= e->message->size();
      gone.splice(gone.end(), entries_, e);
    }
    e = next;
  }
}

size_t Kept::count() {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

void Kept::sweep() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_ && !entries_.empty()) {
    // The list runs from the most to the least recently used.
    const Clock::time_point due = entries_.back().used + limits_.idle;
    if (Clock::now() < due) {
      changed_.wait_until(hold, due);
      continue;
    }
    std::list<Entry> gone;
    while (!entries_.empty() && entries_.back().used + limits_.idle <= Clock::now()) {
      bytes_ -= entries_.back().message->size();
      gone.splice(gone.end(), entries_, std::prev(entries_.end()));
    }
    hold.unlock();
    gone.clear();
    hold.lock();
  }
  sweeping_ = false;
}

Kept& kept() {
  using namespace std::chrono_literals;
  static Kept kept({.messages = 4, .bytes = size_t{256} << 20, .idle = 30s});
  return kept;
}

}  // namespace corvelline::mailbox
