#include "commands/records.hpp"

namespace corvelline {

namespace {
Json rows(std::vector<parse::Summary> items) {
  Json j = Json::array();
  j.get_ref<Json::array_t&>().reserve(items.size());
  for (auto& s : items) j.push_back(parse::to_json(std::move(s)));
  return j;
}
}  // namespace

Json to_json(Page p) {
  Json j = Json::object();
  j["items"] = rows(std::move(p.items));
  j["total"] = p.total;
  j["next"] = p.next ? Json(*p.next) : Json(nullptr);
  j["where"] = std::move(p.where);
  return j;
}

Json to_json(const Due& d) {
  Json j = Json::object();
  j["sent"] = d.sent;
  j["woke"] = d.woke;
  j["held"] = d.held;
  return j;
}

Json to_json(const schedule::Starred& s, const std::string& where) {
  Json j = Json::object();
  j["folder"] = s.folder;
  j["items"] = rows(s.items);
  j["where"] = where;
  return j;
}

AccountInput Decode<AccountInput>::from(const Json& j) {
  using accounts::Protocol;
  using accounts::Security;
  Fields f(j, "struct AccountInput", 13, 11);
  AccountInput in;
  in.id = f.optional<std::optional<std::string>>("id", std::nullopt);
  in.name = f.required<std::string>("name");
  in.email = f.required<std::string>("email");
  in.username = f.required<std::string>("username");
  in.protocol = f.required<Protocol>("protocol");
  in.imap_host = f.required<std::string>("imap_host");
  in.imap_port = f.required<uint16_t>("imap_port");
  in.incoming_security = f.required<Security>("incoming_security");
  in.smtp_host = f.required<std::string>("smtp_host");
  in.smtp_port = f.required<uint16_t>("smtp_port");
  in.smtp_security = f.required<Security>("smtp_security");
  in.accept_invalid_certs = f.optional<bool>("accept_invalid_certs", false);
  in.signature = f.optional<std::string>("signature", "");
  return in;
}

}  // namespace corvelline
