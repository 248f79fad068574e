#include <algorithm>
#include <array>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "imap/folder.hpp"
#include "imap/mutf7.hpp"
#include "imap/quote.hpp"
#include "imap/session.hpp"

namespace corvelline::imap {

namespace {

struct Named {
  std::string_view name;
  std::string_view role;
};

constexpr std::array<Named, 5> special_use_roles{{
    {"\\Archive", "archive"},
    {"\\Drafts", "drafts"},
    {"\\Junk", "junk"},
    {"\\Sent", "sent"},
    {"\\Trash", "trash"},
}};

// The usual names of each role, lower-cased: English, German, French,
// Spanish, Italian, Portuguese, Dutch, Polish, Russian, Japanese and
// Chinese, as the big providers and mail servers name their folders.
struct Names {
  std::string_view role;
  std::initializer_list<std::string_view> names;
};

const std::array<Names, 7> role_names{{
    {"sent",
     {"sent", "sent mail", "sent items", "sent messages",                                   // en
      "gesendet", "gesendete objekte", "gesendete elemente", "gesendete nachrichten",       // de
      "envoyés", "éléments envoyés", "messages envoyés",                                   // fr
      "enviados", "elementos enviados", "mensajes enviados",                                // es
      "inviata", "posta inviata", "inviati", "elementi inviati",                            // it
      "enviadas", "itens enviados", "mensagens enviadas",                                   // pt
      "verzonden", "verzonden items", "verzonden berichten",                                // nl
      "wysłane", "elementy wysłane",                                                        // pl
      "отправленные", "отправленные элементы", "отправленные письма",                       // ru
      "送信済み", "送信済みアイテム", "送信済みメール",                                     // ja
      "已发送", "已发送邮件", "已发邮件", "已傳送", "已傳送郵件", "寄件備份", "已寄出"}},  // zh
    {"drafts",
     {"draft", "drafts", "entwürfe", "brouillons", "borradores", "bozze", "rascunhos", "concepten",
      "wersje robocze", "kopie robocze", "черновики", "下書き", "草稿", "草稿箱", "草稿夹"}},
    {"junk",
     {"junk", "spam", "bulk mail", "junk email", "junk e-mail",  // en
      "junk-e-mail", "unerwünscht",                              // de
      "courrier indésirable", "indésirables", "pourriel",         // fr
      "correo no deseado", "no deseado",                          // es
      "posta indesiderata", "indesiderata",                       // it
      "lixo eletrônico", "lixo eletrónico", "lixo electrónico",   // pt
      "ongewenste e-mail", "ongewenst",                           // nl
      "wiadomości-śmieci", "niechciane",                          // pl
      "спам", "нежелательная почта",                              // ru
      "迷惑メール",                                               // ja
      "垃圾邮件", "垃圾郵件"}},                                   // zh
    {"trash",
     {"trash", "bin", "deleted", "deleted items", "deleted messages",                 // en
      "papierkorb", "gelöschte elemente", "gelöschte objekte", "gelöscht",            // de
      "corbeille", "éléments supprimés", "messages supprimés",                        // fr
      "papelera", "elementos eliminados", "mensajes eliminados",                      // es
      "cestino", "posta eliminata", "elementi eliminati",                             // it
      "lixeira", "lixo", "itens excluídos", "itens eliminados",                       // pt
      "prullenbak", "prullenmand", "verwijderde items", "verwijderde berichten",      // nl
      "kosz", "elementy usunięte",                                                    // pl
      "корзина", "удаленные", "удалённые", "удаленные элементы", "удалённые элементы",  // ru
      "ごみ箱", "ゴミ箱", "削除済みアイテム",                                         // ja
      "已删除", "已删除邮件", "已刪除", "已刪除郵件", "回收站"}},                     // zh
    {"archive",
     {"archive", "archives", "all mail",       // en
      "archiv", "alle nachrichten",            // de
      "tous les messages",                     // fr
      "archivo", "archivados",                 // es
      "archivio", "tutti i messaggi",          // it
      "arquivo", "arquivos", "todos os e-mails",  // pt
      "archief", "alle berichten",             // nl
      "archiwum",                              // pl
      "архив", "вся почта",                    // ru
      "アーカイブ", "すべてのメール",          // ja
      "归档", "存档", "封存", "所有邮件", "所有郵件"}},  // zh
    {"scheduled", {"scheduled"}},
    {"snoozed", {"snoozed"}},
}};

// The folders made when their role is missing, in this order.
constexpr std::array<Named, 6> special_folders{{
    {"Junk", "junk"},
    {"Trash", "trash"},
    {"Archive", "archive"},
    {"Scheduled", "scheduled"},
    {"Snoozed", "snoozed"},
    {"Sent", "sent"},
}};

int rank(std::string_view role) {
  constexpr std::array<std::string_view, 8> order{"inbox", "snoozed", "drafts", "scheduled",
                                                  "sent",  "archive", "junk",   "trash"};
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == role) return int(i);
  return 9;
}

std::optional<std::string_view> attribute_role(const std::vector<std::string>& attributes) {
  for (const auto& a : attributes)
    for (const auto& s : special_use_roles)
      if (text::iequals_ascii(a, s.name)) return s.role;
  return std::nullopt;
}

uint32_t depth(std::string_view name, std::string_view delimiter) {
  if (delimiter.empty()) return 0;
  uint32_t n = 0;
  for (size_t at = name.find(delimiter); at != std::string_view::npos; at = name.find(delimiter, at + delimiter.size()))
    ++n;
  return n;
}

bool has_role(const std::vector<Folder>& folders, std::string_view role) {
  return std::any_of(folders.begin(), folders.end(), [&](const Folder& f) { return f.role == role; });
}

// Whether namespace `ns` holds `name`: the name begins with its prefix, or
// is its own root (the prefix without its delimiter).
bool holds(const Namespace& ns, std::string_view name) {
  if (name.starts_with(ns.prefix)) return true;
  const std::string_view prefix = ns.prefix;
  return !ns.delimiter.empty() && prefix.ends_with(ns.delimiter) &&
         name == prefix.substr(0, prefix.size() - ns.delimiter.size());
}

// Whether `name` is one of the user's own folders: INBOX always; otherwise
// the namespace with the longest prefix that holds it decides, and a name
// that no namespace holds counts as the user's.
bool personal(const Namespaces& ns, std::string_view name) {
  if (name == "INBOX") return true;
  std::optional<size_t> best;
  bool own = true;
  auto weigh = [&](const std::vector<Namespace>& group, bool mine) {
    for (const auto& n : group) {
      if (!holds(n, name) || (best && n.prefix.size() <= *best)) continue;
      best = n.prefix.size();
      own = mine;
    }
  };
  weigh(ns.personal, true);
  weigh(ns.others, false);
  weigh(ns.shared, false);
  return own;
}

// `name` in the user's first personal namespace: after its prefix, with
// the namespace's delimiter between them when the prefix does not end in
// it. Without a personal namespace, `name` at the top level.
std::string at_home(const Namespaces& ns, std::string_view name) {
  if (ns.personal.empty() || ns.personal.front().prefix.empty()) return std::string(name);
  const Namespace& home = ns.personal.front();
  std::string out = home.prefix;
  if (!out.ends_with(home.delimiter)) out += home.delimiter;
  return out.append(name);
}

}  // namespace

std::string own_folder(const Namespaces& ns, std::string_view name) {
  for (const auto* group : {&ns.personal, &ns.others, &ns.shared})
    for (const auto& n : *group)
      if (holds(n, name)) return std::string(name);
  return at_home(ns, name);
}

Listing list_with_special(Session& session) {
  Listing listing = list(session);
  if (listing.refusal) return listing;
  bool created = false;
  for (const auto& special : special_folders) {
    if (has_role(listing.folders, special.role)) continue;
    const std::string name = at_home(session.namespaces(), special.name);
    try {
      session.create(name);
    } catch (const Error&) {
      continue;
    }
    created = true;
    try {
      session.subscribe(name);
    } catch (const Error&) {
    }
  }
  if (created) listing = list(session);
  return listing;
}

Json to_json(const Folder& f) { return Json{{"name", f.name}, {"role", f.role}, {"delimiter", f.delimiter}}; }

std::string role(std::string_view name, const std::vector<std::string>& attributes, std::string_view delimiter) {
  if (text::iequals_ascii(name, "INBOX")) return "inbox";
  if (auto r = attribute_role(attributes)) return std::string(*r);
  const size_t cut = delimiter.empty() ? std::string_view::npos : name.rfind(delimiter);
  const std::string_view part = cut == std::string_view::npos ? name : name.substr(cut + delimiter.size());
  const std::string last = text::lower(decode_mutf7(part).value_or(std::string(part)));
  if (last.empty()) return "";
  for (const auto& r : role_names)
    for (std::string_view n : r.names)
      if (n == last) return std::string(r.role);
  return "";
}

Listing list(Session& session) {
  Session::Reply reply = session.run("LIST " + quote("") + " *");
  Listing out;
  if (reply.done.status != Condition::Status::ok) out.refusal = std::move(reply.done);
  const Namespaces& ns = session.namespaces();
  for (auto& r : reply.data) {
    auto* l = std::get_if<List>(&r);
    if (!l) continue;
    // \NonExistent implies \Noselect (RFC 5258 §3.4).
    if (has(l->attributes, "\\Noselect") || has(l->attributes, "\\NonExistent")) continue;
    Folder f;
    if (personal(ns, l->name)) {
      f.role = role(l->name, l->attributes, l->delimiter);
      f.special_use = f.role != "inbox" && attribute_role(l->attributes).has_value();
      for (const auto& special : special_folders)
        f.ours = f.ours || (special.role == f.role && l->name == at_home(ns, special.name));
    }
    f.depth = depth(l->name, l->delimiter);
    f.delimiter = l->delimiter.empty() ? "/" : l->delimiter;
    f.name = std::move(l->name);
    out.folders.push_back(std::move(f));
  }
  return out;
}

void sort(std::vector<Folder>& folders) {
  std::vector<std::pair<int, std::string>> keys;
  keys.reserve(folders.size());
  for (const auto& f : folders) keys.emplace_back(rank(f.role), text::lower(f.name));
  std::vector<size_t> order(folders.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::string compares as unsigned bytes: UTF-8 order, a proper prefix first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<Folder> sorted;
  sorted.reserve(folders.size());
  for (size_t i : order) sorted.push_back(std::move(folders[i]));
  folders = std::move(sorted);
}

const Folder* find_role(const std::vector<Folder>& folders, std::string_view role) {
  const Folder* best = nullptr;
  for (const auto& f : folders) {
    if (f.role != role) continue;
    if (f.special_use) return &f;
    if (!best || std::pair(f.depth, f.ours) < std::pair(best->depth, best->ours)) best = &f;
  }
  return best;
}

}  // namespace corvelline::imap
