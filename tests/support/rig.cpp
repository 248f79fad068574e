#include "rig.hpp"

#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "rig_util.hpp"

namespace rig {

using util::env;

namespace {

uint16_t port_of(const std::string& key) { return uint16_t(std::stoul(env(key + "_port"))); }

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- The user database (tests/rig/rigusers.py) ----------------------------

std::string db_file(const std::string& kind, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
    throw std::runtime_error("rig: bad user name " + name);
  return env("db") + "/" + kind + "/" + name;
}

// ---- Dovecot's own IMAP server on a pipe -----------------------------------

std::string quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') throw std::runtime_error("rig: bad mailbox name");
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

struct Response {
  std::string text;                   // literals stand as {N}
  std::vector<std::string> literals;  // in order
};

struct Session {
  std::vector<Response> untagged;  // in order, across all commands
  std::vector<std::string> results;  // tagged result line of command i
};

// Runs the commands (without tags, each ending in CRLF, literals as {N+})
// in one PREAUTH session of the user and returns what came back.
Session imap(const User& user, const std::vector<std::string>& commands) {
  std::string script;
  for (size_t i = 0; i < commands.size(); ++i) script += "r" + std::to_string(i) + " " + commands[i];
  script += "rz LOGOUT\r\n";
  std::string out = util::run_ok(
      {"doveadm", "-c", env("dovecot_conf"), "exec", "imap", "-u", user.name}, script, {}, "\r\nrz OK");
  Session s;
  s.results.resize(commands.size());
  size_t pos = 0;
  while (pos < out.size()) {
    Response r;
    for (;;) {
      size_t eol = out.find("\r\n", pos);
      if (eol == std::string::npos) eol = out.size();
      std::string part = out.substr(pos, eol - pos);
      pos = std::min(out.size(), eol + 2);
      r.text += part;
      size_t open = part.rfind('{');
      if (!part.empty() && part.back() == '}' && open != std::string::npos) {
        size_t n = std::stoul(part.substr(open + 1));
        r.literals.push_back(out.substr(pos, n));
        pos = std::min(out.size(), pos + n);
        continue;
      }
      break;
    }
    if (r.text.rfind("r", 0) == 0 && r.text.rfind("rz ", 0) != 0) {
      size_t sp = r.text.find(' ');
      size_t i = std::stoul(r.text.substr(1, sp - 1));
      if (i < s.results.size()) s.results[i] = r.text.substr(sp + 1);
    } else if (r.text.rfind("* ", 0) == 0) {
      s.untagged.push_back(std::move(r));
    }
  }
  return s;
}

void require_ok(const Session& s, size_t i, const std::string& what) {
  if (s.results.at(i).rfind("OK", 0) != 0)
    throw std::runtime_error("rig: " + what + ": " + s.results.at(i));
}

// A parenthesised list's words, from text[pos] == '('; pos ends after ')'.
std::vector<std::string> paren_words(const std::string& text, size_t& pos) {
  std::vector<std::string> words;
  size_t close = text.find(')', pos);
  std::string inner = text.substr(pos + 1, close - pos - 1);
  pos = close + 1;
  size_t start = 0;
  while (start < inner.size()) {
    size_t sp = inner.find(' ', start);
    if (sp == std::string::npos) sp = inner.size();
    if (sp > start) words.push_back(inner.substr(start, sp - start));
    start = sp + 1;
  }
  return words;
}

// An astring at text[pos] (quoted, literal or atom); pos ends after it.
std::string astring(const Response& r, size_t& pos, size_t& literal) {
  const std::string& t = r.text;
  if (t[pos] == '"') {
    std::string v;
    for (++pos; pos < t.size() && t[pos] != '"'; ++pos) {
      if (t[pos] == '\\') ++pos;
      v += t[pos];
    }
    ++pos;
    return v;
  }
  if (t[pos] == '{') {
    pos = t.find('}', pos) + 1;
    return r.literals.at(literal++);
  }
  size_t end = t.find(' ', pos);
  if (end == std::string::npos) end = t.size();
  std::string v = t.substr(pos, end - pos);
  pos = end;
  return v;
}

struct Listed {
  std::vector<std::string> attributes;
  std::string name;
};

std::vector<Listed> list(const User& user, const std::string& command = "LIST \"\" \"*\"\r\n") {
  Session s = imap(user, {command});
  require_ok(s, 0, "listing the folders of " + user.name);
  std::vector<Listed> all;
  for (const auto& r : s.untagged) {
    if (r.text.rfind("* LIST (", 0) != 0 && r.text.rfind("* LSUB (", 0) != 0) continue;
    size_t pos = 7, literal = 0;
    Listed l;
    l.attributes = paren_words(r.text, pos);
    ++pos;
    astring(r, pos, literal);  // the delimiter
    ++pos;
    l.name = astring(r, pos, literal);
    all.push_back(std::move(l));
  }
  return all;
}

std::vector<std::string> sorted_names(const std::vector<Listed>& listed) {
  std::vector<std::string> names;
  for (const auto& l : listed) names.push_back(l.name);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if ((a == "INBOX") != (b == "INBOX")) return a == "INBOX";
    return a < b;
  });
  return names;
}

std::string mailbox_dir(const User& user, const std::string& folder) {
  std::string out = util::run_ok(
      {"doveadm", "-c", env("dovecot_conf"), "mailbox", "path", "-u", user.name, folder});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Static special-use folders of the Dovecot configuration (tests/rig/start).
bool configured_special_use(const std::string& folder, const std::string& use) {
  return (folder == "Sent Items" && use == "\\Sent") || (folder == "[Gmail]/Sent Mail" && use == "\\Sent") ||
         (folder == "[Gmail]/All Mail" && use == "\\All");
}

constexpr int slots = 16;
constexpr const char* all_rights = "lrwstipekxa";

// Changes the user's Dovecot settings (userdb fields, read at each sign-in).
void change_user_fields(const User& user, const std::function<void(nlohmann::json&)>& change) {
  util::Lock lock(db_file("locks", user.name));
  std::string path = db_file("userdb", user.name);
  auto fields = nlohmann::json::parse(util::read_file(path));
  change(fields);
  util::replace_file(path, fields.dump());
}

// A folder made by hand (an existing one is no error), for the mail user.
void make_mail_dir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) < 0 && errno != EEXIST) throw std::runtime_error("rig: cannot make " + dir);
  util::give_to_mail_user(dir);
}

// A mail folder made by hand, for the mail user: `dir` with its cur, new
// and tmp.
void make_maildir(const std::string& dir) {
  for (const std::string& d : {dir, dir + "/cur", dir + "/new", dir + "/tmp"}) make_mail_dir(d);
}

// Takes the rights in `remove` from the owner's rights on the folder.
void remove_rights(const User& user, const std::string& folder, const std::string& remove) {
  create_folder(user, folder);
  std::string path = mailbox_dir(user, folder) + "/dovecot-acl";
  util::Lock lock(path + ".lock");
  std::string rights = all_rights;
  std::ifstream in(path);
  std::string who;
  if (in >> who >> rights && who != "owner") rights = all_rights;
  std::erase_if(rights, [&](char c) { return remove.find(c) != std::string::npos; });
  util::replace_file(path, "owner " + rights + "\n");
}

}  // namespace

// ---- Certificates -------------------------------------------------------

const std::string& ca_file() { return env("ca"); }

void trust_test_ca() {
  setenv("SSL_CERT_FILE", ca_file().c_str(), 1);
  setenv("SSL_CERT_DIR", env("empty_cert_dir").c_str(), 1);
}

std::string self_signed_host() { return "127.0.0.2"; }
std::string other_host_cert_host() { return "127.0.0.3"; }
std::string other_cert_name() { return "mail.other.example"; }
std::string unicode_host() { return "mail.b\u00fccher.example"; }
std::string unicode_other_host() { return "mail.m\u00fcller.example"; }
std::vector<std::string> unicode_host_names() { return {"mail.xn--bcher-kva.example", "mail.xn--mller-kva.example"}; }

bool unicode_hosts_resolve() {
  addrinfo* found = nullptr;
  const int rc = getaddrinfo("mail.xn--bcher-kva.example", nullptr, nullptr, &found);
  if (found) freeaddrinfo(found);
  return rc == 0;
}

// ---- Dovecot ------------------------------------------------------------

uint16_t imap_tls_port() { return port_of("imap_tls"); }
uint16_t imap_starttls_port() { return port_of("imap_starttls"); }
uint16_t pop3_tls_port() { return port_of("pop3_tls"); }
uint16_t pop3_stls_port() { return port_of("pop3_stls"); }

namespace {
User user_with(std::string password, const nlohmann::json& settings) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}() & 0xffff;
  char name[64];
  snprintf(name, sizeof name, "u%d-%u-%04x", int(getpid()), counter++, salt);
  User u{name, std::move(password)};
  util::replace_file(db_file("userdb", u.name), settings.dump());
  set_password(u.name, u.password);
  return u;
}
}  // namespace

User new_user(std::string password) { return user_with(std::move(password), nlohmann::json::object()); }

User new_user_without_index(std::string password) {
  return user_with(std::move(password), {{"mail", "maildir:~/Maildir:INDEX=MEMORY"}});
}

std::string current_password(const std::string& name) {
  auto j = nlohmann::json::parse(util::read_file(db_file("passdb", name)));
  std::string b64 = j.at("password").get<std::string>().substr(std::string("{PLAIN.b64}").size());
  std::string out(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
  if (n < 0) throw std::runtime_error("rig: bad password of " + name);
  size_t pad = b64.size() >= 2 ? size_t(std::count(b64.end() - 2, b64.end(), '=')) : 0;
  out.resize(size_t(n) - pad);
  return out;
}

void set_password(const std::string& name, const std::string& password) {
  nlohmann::json pass = {{"password", "{PLAIN.b64}" + util::base64(password)}};
  util::replace_file(db_file("passdb", name), pass.dump());
}

void create_folder(const User& user, const std::string& folder, const std::string& special_use) {
  if (!special_use.empty() && !configured_special_use(folder, special_use)) {
    change_user_fields(user, [&](nlohmann::json& fields) {
      int used = 0;
      for (auto& [key, value] : fields.items()) used += key.ends_with("/name");
      if (used >= slots) throw std::runtime_error("rig: too many special-use folders for one user");
      std::string key = "namespace/inbox/mailbox/rig-slot-" + std::to_string(used + 1);
      fields[key + "/name"] = folder;
      fields[key + "/special_use"] = special_use;
    });
  }
  if (folder == "INBOX") return;
  Session s = imap(user, {"CREATE " + quote(folder) + "\r\n", "SUBSCRIBE " + quote(folder) + "\r\n"});
  if (s.results[0].rfind("OK", 0) != 0 && s.results[0].find("[ALREADYEXISTS]") == std::string::npos)
    throw std::runtime_error("rig: creating " + folder + ": " + s.results[0]);
}

void delete_folder(const User& user, const std::string& folder) {
  Session s = imap(user, {"DELETE " + quote(folder) + "\r\n"});
  require_ok(s, 0, "deleting " + folder);
}

uint32_t move_message(const User& user, const std::string& folder, uint32_t uid, const std::string& target) {
  const std::string set = std::to_string(uid);
  Session s = imap(user, {"CREATE " + quote(target) + "\r\n", "SELECT " + quote(folder) + "\r\n",
                          "UID MOVE " + set + " " + quote(target) + "\r\n"});
  require_ok(s, 2, "moving " + set + " of " + folder);
  for (const auto& r : s.untagged) {
    const size_t at = r.text.find("[COPYUID ");
    if (at == std::string::npos) continue;
    const size_t end = r.text.find(']', at);
    const std::string to = r.text.substr(r.text.rfind(' ', end) + 1, end - r.text.rfind(' ', end) - 1);
    return uint32_t(std::stoul(to));
  }
  throw std::runtime_error("rig: moving " + set + " of " + folder + " moved nothing");
}

void expunge_message(const User& user, const std::string& folder, uint32_t uid) {
  const std::string set = std::to_string(uid);
  Session s = imap(user, {"SELECT " + quote(folder) + "\r\n", "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)\r\n",
                          "UID EXPUNGE " + set + "\r\n"});
  require_ok(s, 2, "expunging " + set + " of " + folder);
}

uint32_t append(const User& user, const std::string& folder, std::string_view message,
                const std::string& flags) {
  std::vector<std::string> cmds;
  if (folder != "INBOX") {
    cmds.push_back("CREATE " + quote(folder) + "\r\n");
    cmds.push_back("SUBSCRIBE " + quote(folder) + "\r\n");
  }
  cmds.push_back("APPEND " + quote(folder) + " (" + flags + ") {" + std::to_string(message.size()) +
                 "+}\r\n" + std::string(message) + "\r\n");
  Session s = imap(user, cmds);
  const std::string& result = s.results.back();
  require_ok(s, cmds.size() - 1, "appending to " + folder);
  size_t p = result.find("[APPENDUID ");
  if (p == std::string::npos) throw std::runtime_error("rig: no APPENDUID: " + result);
  p = result.find(' ', p + 11);
  return uint32_t(std::stoul(result.substr(p + 1)));
}

void seed(const User& user, const std::string& folder, size_t count,
          const std::function<std::string(size_t)>& make_message) {
  create_folder(user, folder);
  Session before = imap(user, {"STATUS " + quote(folder) + " (MESSAGES)\r\n"});
  require_ok(before, 0, "counting " + folder);
  std::string cur = mailbox_dir(user, folder) + "/cur/";
  // Dovecot gives new files their UIDs in the order of the time in their
  // names, so the names count up from now.
  static std::atomic<unsigned long> serial{0};
  long long base = std::time(nullptr);
  for (size_t i = 0; i < count; ++i) {
    char name[128];
    snprintf(name, sizeof name, "%lld.M%06zuP%dQ%lu.rig%zu:2,", base + (long long)(i / 1000000),
             i % 1000000, int(getpid()), serial++, i);
    std::string path = cur + name;
    std::string data = make_message(i);
    FILE* f = fopen(path.c_str(), "wbe");
    if (!f) throw std::runtime_error("rig: cannot write " + path);
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("rig: cannot write " + path);
    util::give_to_mail_user(path);
  }
  Session after = imap(user, {"STATUS " + quote(folder) + " (MESSAGES)\r\n"});
  require_ok(after, 0, "counting " + folder);
  auto messages = [](const Session& s) {
    for (const auto& r : s.untagged) {
      size_t p = r.text.find("(MESSAGES ");
      if (p != std::string::npos) return std::stoul(r.text.substr(p + 10));
    }
    throw std::runtime_error("rig: no STATUS answer");
  };
  if (messages(after) != messages(before) + count)
    throw std::runtime_error("rig: seeding " + folder + " gave " + std::to_string(messages(after)) +
                             " messages, expected " + std::to_string(messages(before) + count));
}

std::vector<std::string> folders(const User& user) { return sorted_names(list(user)); }

std::vector<std::string> subscribed(const User& user) {
  return sorted_names(list(user, "LSUB \"\" \"*\"\r\n"));
}

std::string special_use(const User& user, const std::string& folder) {
  static const std::set<std::string> uses = {"\\All", "\\Archive", "\\Drafts", "\\Flagged",
                                             "\\Junk", "\\Sent", "\\Trash"};
  for (const auto& l : list(user)) {
    if (l.name != folder) continue;
    for (const auto& a : l.attributes)
      if (uses.count(a)) return a;
    return "";
  }
  throw std::runtime_error("rig: no folder " + folder + " for " + user.name);
}

std::vector<Msg> messages(const User& user, const std::string& folder) {
  Session s = imap(user, {"EXAMINE " + quote(folder) + "\r\n", "UID FETCH 1:* (UID FLAGS BODY.PEEK[])\r\n"});
  require_ok(s, 0, "opening " + folder);
  require_ok(s, 1, "reading " + folder);
  std::vector<Msg> out;
  for (const auto& r : s.untagged) {
    if (r.text.find(" FETCH (") == std::string::npos || r.literals.size() != 1) continue;
    Msg m;
    size_t p = r.text.find("UID ");
    m.uid = uint32_t(std::stoul(r.text.substr(p + 4)));
    p = r.text.find("FLAGS (");
    if (p != std::string::npos) {
      p += 6;
      for (auto& f : paren_words(r.text, p))
        if (f != "\\Recent") m.flags.push_back(f);
    }
    m.bytes = r.literals[0];
    out.push_back(std::move(m));
  }
  std::sort(out.begin(), out.end(), [](const Msg& a, const Msg& b) { return a.uid < b.uid; });
  return out;
}

void doveadm(const User& user, const std::vector<std::string>& command, const std::vector<std::string>& query) {
  std::vector<std::string> args = {"doveadm", "-c", env("dovecot_conf")};
  args.insert(args.end(), command.begin(), command.end());
  args.insert(args.end(), {"-u", user.name});
  args.insert(args.end(), query.begin(), query.end());
  util::run_ok(args);
}

void kick(const User& user) {
  util::run({"doveadm", "-c", env("dovecot_conf"), "kick", user.name});
  for (int i = 0; i < 200 && connections(user) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

int connections(const User& user) {
  std::string out = util::run_ok({"doveadm", "-c", env("dovecot_conf"), "who", "-1", user.name});
  int n = 0;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.substr(0, line.find(' ')) == user.name) ++n;
  }
  return n;
}

void refuse_create(const User& user) {
  std::string path = env("acl_global");
  util::Lock lock(path + ".lock");
  std::string text = util::read_file(path);
  text += "* -user=" + user.name + " k\n";
  util::replace_file(path, text);
}

void refuse_deleted_flag(const User& user, const std::string& folder) { remove_rights(user, folder, "t"); }

void refuse_rename_delete(const User& user, const std::string& folder) {
  remove_rights(user, folder, "x");
}

void read_only(const User& user, const std::string& folder) { remove_rights(user, folder, "wstipekxa"); }

void refuse_expunge(const User& user, const std::string& folder) { remove_rights(user, folder, "e"); }

void refuse_flags(const User& user, const std::string& folder) { remove_rights(user, folder, "w"); }

void refuse_append(const User& user, const std::string& folder) { remove_rights(user, folder, "ip"); }

void use_all_mail(const User& user) {
  // Dovecot's lazy expunge: an expunged message whose last copy it was is
  // copied to All Mail first. In single-file dbox a COPY within the account
  // links the file, keywords and all (a Maildir copy of a message with
  // keywords is a new file), so a MOVE to the Trash leaves a copy and is
  // not caught.
  change_user_fields(user, [](nlohmann::json& fields) {
    fields["mail"] = "sdbox:~/sdbox";
    fields["mail_plugins"] = "acl lazy_expunge";
    fields["lazy_expunge"] = "[Gmail]/All Mail";
    fields["lazy_expunge_only_last_instance"] = "yes";
    fields["lazy_expunge_exclude"] = "[Gmail]/Trash";
  });
  create_folder(user, "[Gmail]/All Mail", "\\All");
  create_folder(user, "[Gmail]/Trash", "\\Trash");
}

void use_inbox_prefix(const User& user) {
  change_user_fields(user, [](nlohmann::json& fields) {
    fields["namespace/inbox/prefix"] = "INBOX.";
    fields["namespace/inbox/separator"] = ".";
  });
}

void add_public_folders(const User& user, const std::vector<std::string>& folders) {
  const std::string root = env("fixture") + "/public/" + user.name;
  make_mail_dir(root);
  for (const auto& f : folders) {
    if (f.empty() || f.find_first_of("/.") != std::string::npos) throw std::runtime_error("rig: bad public folder " + f);
    make_maildir(root + "/." + f);
    util::replace_file(root + "/." + f + "/dovecot-acl", "anyone " + std::string(all_rights) + "\n");
  }
  change_user_fields(user, [&](nlohmann::json& fields) {
    fields["namespace/public/disabled"] = "no";
    fields["namespace/public/location"] = "maildir:" + root;
  });
}

std::vector<std::string> logins(const User& user, size_t at_least) {
  const std::string needle = ": Login: user=<" + user.name + ">,";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::ifstream in(env("dovecot_log"));
    std::string line;
    std::vector<std::string> out;
    while (std::getline(in, line))
      if (line.find(needle) != std::string::npos) out.push_back(line);
    if (out.size() >= at_least || std::chrono::steady_clock::now() >= deadline) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void record_commands(const User& user) {
  make_mail_dir(env("fixture") + "/rawlog/" + user.name);
}

std::string recorded_commands(const User& user) {
  std::string dir = env("fixture") + "/rawlog/" + user.name;
  std::string all;
  for (const auto& name : util::list_dir(dir, ".in")) all += util::read_file(dir + "/" + name);
  return all;
}

// ---- SMTP ---------------------------------------------------------------

SmtpServer smtp_tls() { return {port_of("smtp_tls"), true}; }
SmtpServer smtp_starttls() { return {port_of("smtp_starttls"), false}; }
SmtpServer smtp_plain_no_starttls() { return {port_of("smtp_plain"), false}; }
SmtpServer smtp_login_only() { return {port_of("smtp_login_only"), false}; }
SmtpServer smtp_no_auth() { return {port_of("smtp_no_auth"), false}; }
SmtpServer smtp_self_signed() { return {port_of("smtp_self_signed"), true}; }
SmtpServer smtp_drop() { return {port_of("smtp_drop"), true}; }

std::vector<Delivery> deliveries(const std::string& who) {
  const std::string& dir = env("smtp_spool");
  std::string want = lower(who);
  std::vector<Delivery> out;
  for (const auto& name : util::list_dir(dir, ".meta")) {
    auto j = nlohmann::json::parse(util::read_file(dir + "/" + name));
    Delivery d;
    d.port = j.at("port").get<uint16_t>();
    d.mail_from = j.at("mail_from").get<std::string>();
    d.rcpts = j.at("rcpts").get<std::vector<std::string>>();
    d.auth_user = j.at("auth_user").get<std::string>();
    bool match = lower(d.auth_user) == want;
    for (const auto& r : d.rcpts) match = match || lower(r) == want;
    if (!match) continue;
    d.data = util::read_file(dir + "/" + name.substr(0, name.size() - 5) + ".data");
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<Delivery> wait_deliveries(const std::string& who, size_t count,
                                      std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto found = deliveries(who);
    if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- Secret Service -----------------------------------------------------

const std::string& dbus_address() { return env("dbus_address"); }

void use_keyring() { setenv("DBUS_SESSION_BUS_ADDRESS", dbus_address().c_str(), 1); }

void no_keyring() {
  std::string dead = "unix:path=" + env("fixture") + "/no-bus-here";
  setenv("DBUS_SESSION_BUS_ADDRESS", dead.c_str(), 1);
}

namespace {
std::vector<std::string> keyring_env() {
  return {"DBUS_SESSION_BUS_ADDRESS=" + dbus_address(), "HOME=" + env("keyring_home")};
}
}  // namespace

std::string secret_lookup(const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::vector<std::string> argv = {"secret-tool", "lookup"};
  for (const auto& [k, v] : attributes) argv.insert(argv.end(), {k, v});
  util::Output o = util::run(argv, {}, keyring_env());
  return o.status == 0 ? o.out : std::string();
}

void secret_store(const std::vector<std::pair<std::string, std::string>>& attributes,
                  const std::string& label, const std::string& secret) {
  std::vector<std::string> argv = {"secret-tool", "store", "--label=" + label};
  for (const auto& [k, v] : attributes) argv.insert(argv.end(), {k, v});
  util::run_ok(argv, secret, keyring_env());
}

// ---- HTTPS form service -------------------------------------------------

uint16_t https_port() { return port_of("https"); }
std::string https_url() { return "https://localhost:" + std::to_string(https_port()); }

std::vector<FormRequest> form_requests(const std::string& username) {
  std::string dir = env("https_spool") + "/" + util::hex(username);
  std::vector<FormRequest> out;
  for (const auto& name : util::list_dir(dir, ".meta")) {
    auto j = nlohmann::json::parse(util::read_file(dir + "/" + name));
    FormRequest r;
    r.method = j.at("method").get<std::string>();
    r.path = j.at("path").get<std::string>();
    for (const auto& h : j.at("headers")) r.headers.emplace_back(h.at(0), h.at(1));
    r.body = util::read_file(dir + "/" + name.substr(0, name.size() - 5) + ".body");
    out.push_back(std::move(r));
  }
  return out;
}

std::string last_form_body(const std::string& username) {
  auto all = form_requests(username);
  return all.empty() ? std::string() : all.back().body;
}

}  // namespace rig
