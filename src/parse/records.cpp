#include "parse/records.hpp"

namespace corvelline::parse {

namespace {
Json people(std::vector<Person> list) {
  Json j = Json::array();
  j.get_ref<Json::array_t&>().reserve(list.size());
  for (auto& p : list) j.push_back(to_json(std::move(p)));
  return j;
}
}  // namespace

Json to_json(Person p) {
  Json j = Json::object();
  auto& o = j.get_ref<Json::object_t&>();
  o.reserve(2);
  o.emplace_back("name", std::move(p.name));
  o.emplace_back("email", std::move(p.email));
  return j;
}

// Keys are appended in order, without the lookup that `operator[]` makes:
// a page holds up to 200 rows and is built for every list the page shows.
Json to_json(Summary s) {
  Json j = Json::object();
  auto& o = j.get_ref<Json::object_t&>();
  o.reserve(12);
  o.emplace_back("uid", s.uid);
  o.emplace_back("from", to_json(std::move(s.from)));
  o.emplace_back("to", people(std::move(s.to)));
  o.emplace_back("subject", std::move(s.subject));
  o.emplace_back("date", s.date);
  o.emplace_back("seen", s.seen);
  o.emplace_back("flagged", s.flagged);
  o.emplace_back("answered", s.answered);
  o.emplace_back("size", s.size);
  o.emplace_back("send_at", s.send_at);
  o.emplace_back("snoozed_until", s.snoozed_until);
  o.emplace_back("held", std::move(s.held));
  return j;
}

Json to_json(const Attachment& a) {
  Json j = Json::object();
  j["index"] = a.index;
  j["name"] = a.name;
  j["mime"] = a.mime;
  j["size"] = a.size;
  return j;
}

Json to_json(Full f) {
  Json j = Json::object();
  auto& o = j.get_ref<Json::object_t&>();
  o.reserve(13);
  o.emplace_back("uid", f.uid);
  o.emplace_back("from", to_json(std::move(f.from)));
  o.emplace_back("to", people(std::move(f.to)));
  o.emplace_back("cc", people(std::move(f.cc)));
  o.emplace_back("reply_to", people(std::move(f.reply_to)));
  o.emplace_back("subject", std::move(f.subject));
  o.emplace_back("date", f.date);
  o.emplace_back("message_id", std::move(f.message_id));
  o.emplace_back("references", std::move(f.references));
  o.emplace_back("html", std::move(f.html));
  o.emplace_back("text", std::move(f.text));
  o.emplace_back("has_remote_images", f.has_remote_images);
  Json atts = Json::array();
  for (const auto& a : f.attachments) atts.push_back(to_json(a));
  o.emplace_back("attachments", std::move(atts));
  return j;
}

}  // namespace corvelline::parse
