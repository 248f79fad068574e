// The bodies of the 32 commands, one file each under lib/commands/.
//
// Each body reads its own arguments from `args` (in the order its command
// takes them) and returns its JSON answer (null for none), or throws.
#pragma once

#include "base/json.hpp"
#include "commands/args.hpp"

namespace corvelline {
namespace imap {
class Pool;
}

namespace commands {

// Answered at once on the dispatching thread.
Json providers(const Args& args);
Json list_accounts(const Args& args);
Json guess_settings(const Args& args);
Json password_plan(const Args& args);

// Run as tasks on the worker pool.
Json save_account(const Args& args, imap::Pool& pool);
Json remove_account(const Args& args, imap::Pool& pool);
Json change_password(const Args& args, imap::Pool& pool);
Json save_new_password(const Args& args, imap::Pool& pool);
Json folders(const Args& args, imap::Pool& pool);
Json messages(const Args& args, imap::Pool& pool);
Json open_message(const Args& args, imap::Pool& pool);
Json set_flag(const Args& args, imap::Pool& pool);
Json move_message(const Args& args, imap::Pool& pool);
Json save_attachment(const Args& args, imap::Pool& pool);
Json search(const Args& args, imap::Pool& pool);
Json delete_message(const Args& args, imap::Pool& pool);
Json unread(const Args& args, imap::Pool& pool);
Json create_folder(const Args& args, imap::Pool& pool);
Json rename_folder(const Args& args, imap::Pool& pool);
Json delete_folder(const Args& args, imap::Pool& pool);
Json send(const Args& args, imap::Pool& pool);
Json schedule_send(const Args& args, imap::Pool& pool);
Json send_scheduled_now(const Args& args, imap::Pool& pool);
Json unschedule(const Args& args, imap::Pool& pool);
Json snooze(const Args& args, imap::Pool& pool);
Json unsnooze(const Args& args, imap::Pool& pool);
Json run_due(const Args& args, imap::Pool& pool);
Json starred(const Args& args, imap::Pool& pool);
Json clean_html(const Args& args, imap::Pool& pool);
Json read_picture(const Args& args, imap::Pool& pool);
Json settings(const Args& args, imap::Pool& pool);
Json save_setting(const Args& args, imap::Pool& pool);

}  // namespace commands
}  // namespace corvelline
