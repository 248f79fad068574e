#include "commands/dispatch.hpp"

#include <array>
#include <exception>

#include "base/error.hpp"
#include "base/text.hpp"
#include "commands/commands.hpp"
#include "commands/where.hpp"

namespace corvelline {

namespace {

using Immediate = Json (*)(const Args&);
using Task = Json (*)(const Args&, imap::Pool&);

struct Command {
  std::string_view name;
  Immediate immediate;
  Task task;
};

constexpr std::array<Command, 32> kCommands{{
    {"providers", commands::providers, nullptr},
    {"list_accounts", commands::list_accounts, nullptr},
    {"guess_settings", commands::guess_settings, nullptr},
    {"password_plan", commands::password_plan, nullptr},
    {"save_account", nullptr, commands::save_account},
    {"remove_account", nullptr, commands::remove_account},
    {"change_password", nullptr, commands::change_password},
    {"save_new_password", nullptr, commands::save_new_password},
    {"folders", nullptr, commands::folders},
    {"messages", nullptr, commands::messages},
    {"open_message", nullptr, commands::open_message},
    {"set_flag", nullptr, commands::set_flag},
    {"move_message", nullptr, commands::move_message},
    {"save_attachment", nullptr, commands::save_attachment},
    {"search", nullptr, commands::search},
    {"delete_message", nullptr, commands::delete_message},
    {"unread", nullptr, commands::unread},
    {"create_folder", nullptr, commands::create_folder},
    {"rename_folder", nullptr, commands::rename_folder},
    {"delete_folder", nullptr, commands::delete_folder},
    {"send", nullptr, commands::send},
    {"schedule_send", nullptr, commands::schedule_send},
    {"send_scheduled_now", nullptr, commands::send_scheduled_now},
    {"unschedule", nullptr, commands::unschedule},
    {"snooze", nullptr, commands::snooze},
    {"unsnooze", nullptr, commands::unsnooze},
    {"run_due", nullptr, commands::run_due},
    {"starred", nullptr, commands::starred},
    {"clean_html", nullptr, commands::clean_html},
    {"read_picture", nullptr, commands::read_picture},
    {"settings", nullptr, commands::settings},
    {"save_setting", nullptr, commands::save_setting},
}};

const Command* find(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// Runs one body and turns whatever leaves it into an answer.
template <class F>
Answer answer(F&& body) {
  try {
    return Answer::success(body());
  } catch (const Error& e) {
    return Answer::failure(err(e));
  } catch (const std::exception& e) {
    return Answer::failure(e.what());
  } catch (...) {
    return Answer::failure("internal error");
  }
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, Json args, Reply reply) {
  const Command* c = find(name);
  if (!c) return false;
  Args a(std::string(c->name), std::move(args));
  if (c->immediate) {
    reply(answer([&] { return c->immediate(a); }));
    return true;
  }
  imap::Pool& pool = pool_;
  tasks_.spawn([task = c->task, a = std::move(a), reply = std::move(reply), &pool]() mutable {
    reply(answer([&] {
      commands::check_where(a);
      return task(a, pool);
    }));
  });
  return true;
}

void Dispatcher::call(std::string_view name, Json args, Reply reply) {
  // `dispatch` takes the reply only on a match; keep a copy for the refusal.
  Reply keep = reply;
  if (!dispatch(name, std::move(args), std::move(reply)))
    keep(unknown_command(name));
}

Answer unknown_command(std::string_view name) { return Answer::failure("Command " + text::excerpt(name) + " not found"); }

}  // namespace corvelline
