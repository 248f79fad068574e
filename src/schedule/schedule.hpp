// Scheduled sending, snoozing and the starred view. Everything lives on the
// account's IMAP server (the stored format is in stored.hpp, the wake time
// is the keyword "$SnoozedUntil<seconds>"); nothing is kept here between
// calls. Each operation reads the account afresh and works through `pool`.
//
// No operation adds context of its own: failures carry the text of the
// service that failed (account file, password, folder list, sign-in, the
// IMAP client's "no response: {}" and the like, the SMTP client's
// "sending failed: {}"), unless a text is named below. Failing IMAP steps
// close their session instead of giving it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/records.hpp"
#include "smtp/draft.hpp"

namespace corvelline::imap {
class Pool;
}

namespace corvelline::schedule {

// The starred view: the folder searched and its flagged rows.
struct Starred {
  std::string folder;
  std::vector<parse::Summary> items;
};

inline constexpr std::string_view needs_imap = "scheduling and snoozing need an IMAP account (POP3 has only the inbox)";
inline constexpr std::string_view not_future = "pick a time in the future";

// The keyword that holds a snoozed message's wake time.
inline constexpr std::string_view snooze_prefix = "$SnoozedUntil";
std::string snooze_keyword(int64_t until);

// The name of the account's folder that serves `role` ("scheduled",
// "snoozed", "inbox"), as `imap::Pool::role_folder` picks it (building the
// folder list creates the missing special folders). Throws the folder
// list's error, or "this account has no {role} folder".
std::string folder(imap::Pool& pool, const std::string& id, std::string_view role);

// Builds the message of `draft` and stores it in the Scheduled folder, with
// the flag \Seen, for sending at `send_at`. Refuses a POP3 account
// (`needs_imap`) and then a send time not after `now()` (`not_future`),
// both before any server contact; then the errors of `smtp::build`,
// `folder` and the APPEND.
void schedule(imap::Pool& pool, const std::string& id, smtp::Draft draft, int64_t send_at);

// What a sending pass did: messages sent, and messages newly held.
struct Sent {
  uint32_t sent = 0;
  uint32_t held = 0;
};

// Sends the due messages of the Scheduled folder, each without the header
// fields of ours, on a new SMTP connection to the recipients of its
// recipient line, files a copy in Sent (the rule of `smtp::wants_sent_copy`;
// its failure ignored) and removes it from the account (disposal.hpp: on a
// server with All Mail by way of the Trash). Without `uid` a message is due
// when its send time is not 0 and not after `now()` and it is not held
// (`parse::held`, the list row's judgement); with `uid` that one message is
// sent whatever its time. A pass reads the flags and the two header fields
// of every message, and downloads a message whole only to act on it.
// Returns how many were sent and held: none for a POP3 account or when there
// is no Scheduled folder.
//
// A message that cannot be delivered stays; its error ("sending failed: {}",
// the password's, `smtp::sender_address`'s, "missing destination address,
// invalid envelope", followed by ": not a valid address: {}" with the first
// recipient dropped when there were any; `smtp::unconfirmed` when the server
// may have taken it; `being_sent` when another client or a cancel has it in
// hand) is thrown only when `uid` was given, after the pass.
// One that has a send time and was refused for good, or may have been
// delivered (`smtp::Outcome`), is held: it gets `parse::held_keyword`, then
// is stored again with the held line saying that error and the old copy
// removed; where the server takes no copy (a full mailbox) the keyword alone
// holds it. Just before the end of its data goes out a message is marked
// with `parse::sending_keyword`; a pass that finds that mark on a message
// not yet removed (its delivery cut short, or never answered) holds it as
// one that may have been delivered, so that no pass sends it by itself
// again. A delivery whose data went out, in part or whole, and that was not
// taken (cut off before the end, or put off by the server at the end) is
// counted on the message (`parse::cut_keywords`), and the one after the last
// of those holds it, its held line saying `parse::cut_off` and the error
// (where no keyword can be kept, the first does), so that its link is not
// spent on it without end; one that failed before its data went out (the
// server out of reach, the sign-in) counts for nothing. So that no message
// goes out twice, passes for one account run one at a time in this process; in
// a folder that keeps keywords each message is claimed before its delivery
// (claim.hpp), so that passes of other clients skip it, and the claim is
// renewed for as long as the delivery takes, which is bounded as the user's
// own Send is (by the silence of its link, and the server's time to answer the
// end of its data); where the claim was not fresh all along, the delivery ends
// before the end of its data (`claim_lapsed`). The claim is taken off again
// when the message was certainly not delivered and may be later (the session
// lost while claiming, a delivery that failed for the time being). Messages
// marked \Deleted are skipped, and expunged: the mark is stored after each
// delivery, on a new session when the pass lost its own (for at most 30
// seconds). A pass that finds a due message in a Scheduled folder that does
// not keep \Deleted (PERMANENTFLAGS) fails before delivering it ("the server
// does not let messages be deleted from {folder}, so scheduled messages cannot
// be sent").
Sent send_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid);

// Cancel sending: moves scheduled message `uid` to the folder `target` as
// it is stored, with the user's flags and none of ours, and takes it out of
// the account's Scheduled folder for good (disposal.hpp). Refuses a POP3
// account (`needs_imap`); a message that a pass of this process or another
// client is delivering (`being_sent`: a claim stands on it, or it is in
// hand here); one already delivered and not yet expunged ("this message
// has already been sent"); one no longer there ("message not found - it
// may have been moved or deleted"). Before the copy is made the message is
// claimed and held, so that nothing sends it meanwhile; a refused copy
// leaves it as it was.
void unschedule(imap::Pool& pool, const std::string& id, uint32_t uid, const std::string& target);

// Adds the keyword of `until` to message `uid` of `folder`, then moves it to
// the Snoozed folder (`imap::move`), all on one session of the pool, and
// answers only once the message with its wake time is seen there. Refuses
// a POP3 account (`needs_imap`) and then a time not after `now()`
// (`not_future`). A message the folder no longer holds fails with
// `imap::message_gone`. Where the Snoozed folder or the message's own says
// it will not keep the keyword (read-only, or PERMANENTFLAGS without it and
// without \*), where the server refuses it or the message does not show it
// afterwards, snoozing fails with "the server would not keep the snooze
// time on this message" and the message is not moved. Once moved, the
// message is looked for in the Snoozed folder: by the UID the server named
// (COPYUID), else by a search among the messages that came in since; one
// found there without its wake time is moved back, with the same failure
// (" - the message was left in {Snoozed}" where it could not be). A failed
// move leaves the keyword on the message where it was.
void snooze(imap::Pool& pool, const std::string& id, const std::string& folder, uint32_t uid, int64_t until);

// Moves due messages from the Snoozed folder to the inbox, each without
// its keyword and without \Seen (UID MOVE; when that is refused, UID COPY,
// \Deleted and EXPUNGE). Without `uid` a message is due when its wake time
// is above 0 and not after `now()`; with `uid` that one message is woken
// whatever its time, and one the Snoozed folder does not hold fails with
// `imap::message_gone`. Returns how many were woken: 0 for a POP3 account or
// when the Snoozed folder or the inbox is missing. In a folder that keeps
// keywords each message is claimed first (claim.hpp) and woken only by the
// pass whose claim holds; a message without its wake time whose claim went
// stale is woken at once. A pass that fails before a message has moved
// puts its wake time back and takes the claim off. Messages marked
// \Deleted are skipped. Waking passes for one account run one at a time
// in this process.
uint32_t wake_due(imap::Pool& pool, const std::string& id, std::optional<uint32_t> uid);

// The flagged messages of the inbox: IMAP, the 200 with the highest uids
// that UID SEARCH FLAGGED finds, highest first, read without marking them
// seen; POP3, those marked flagged among the 500 newest, newest first.
Starred starred(imap::Pool& pool, const std::string& id);

}  // namespace corvelline::schedule
