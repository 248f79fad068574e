#include "schedule/claim.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <random>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/session.hpp"

namespace corvelline::schedule {

namespace {

// The time of a claim keyword, or nothing for any other flag.
std::optional<int64_t> claim_time(std::string_view flag) {
  if (flag.size() <= claim_prefix.size() || !text::iequals_ascii(flag.substr(0, claim_prefix.size()), claim_prefix))
    return std::nullopt;
  std::string_view digits = flag.substr(claim_prefix.size());
  digits = digits.substr(0, digits.find('.'));
  int64_t at = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), at);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return at;
}

}  // namespace

std::string claim_keyword(int64_t at) {
  static std::mutex mu;
  static std::random_device seed;
  static std::mt19937 random(seed());
  uint32_t token;
  {
    std::lock_guard hold(mu);
    token = random();
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(token));
  return std::string(claim_prefix) + std::to_string(at) + "." + hex;
}

std::vector<std::string> claims(const std::vector<std::string>& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags)
    if (claim_time(f)) out.push_back(f);
  return out;
}

bool claimed(const std::vector<std::string>& flags, int64_t now) {
  return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) {
    auto at = claim_time(f);
    return at && *at > now - claim_stale_after;
  });
}

bool can_claim(imap::Session& session, const imap::Mailbox& box) {
  // RFC 3501 §7.1: "\*" in PERMANENTFLAGS lets new keywords be kept.
  if (box.permanent_flags && !imap::has(*box.permanent_flags, "\\*")) return false;
  const auto names = session.capabilities();
  return imap::has(names, "CONDSTORE");
}

Claim claim(imap::Session& session, uint32_t uid, uint64_t modseq, const std::string& keyword) {
  const std::string set = std::to_string(uid);
  std::string left;
  try {
    left = session.uid_store_unchanged_since(set, modseq, "+FLAGS.SILENT (" + keyword + ")");
  } catch (const Error& e) {
    if (imap::is_refusal(e)) return Claim::refused;
    throw;
  }
  if (!left.empty() && imap::in_set(left, uid)) return Claim::lost;
  for (const auto& f : session.uid_fetch(set, "(UID FLAGS)"))
    if (f.uid == uid && f.flags && imap::has(*f.flags, keyword)) return Claim::won;
  return Claim::lost;
}

}  // namespace corvelline::schedule
