#include "parse/records.hpp"

namespace corvelline::parse {

namespace {
Json people(const std::vector<Person>& list) {
  Json j = Json::array();
  for (const auto& p : list) j.push_back(to_json(p));
  return j;
}
}  // namespace

Json to_json(const Person& p) {
  Json j = Json::object();
  j["name"] = p.name;
  j["email"] = p.email;
  return j;
}

Json to_json(const Summary& s) {
  Json j = Json::object();
  j["uid"] = s.uid;
  j["from"] = to_json(s.from);
  j["to"] = people(s.to);
  j["subject"] = s.subject;
  j["date"] = s.date;
  j["seen"] = s.seen;
  j["flagged"] = s.flagged;
  j["answered"] = s.answered;
  j["size"] = s.size;
  j["send_at"] = s.send_at;
  j["snoozed_until"] = s.snoozed_until;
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

Json to_json(const Full& f) {
  Json j = Json::object();
  j["uid"] = f.uid;
  j["from"] = to_json(f.from);
  j["to"] = people(f.to);
  j["cc"] = people(f.cc);
  j["reply_to"] = people(f.reply_to);
  j["subject"] = f.subject;
  j["date"] = f.date;
  j["message_id"] = f.message_id;
  j["references"] = f.references;
  j["html"] = f.html;
  j["text"] = f.text;
  j["has_remote_images"] = f.has_remote_images;
  Json atts = Json::array();
  for (const auto& a : f.attachments) atts.push_back(to_json(a));
  j["attachments"] = std::move(atts);
  return j;
}

}  // namespace corvelline::parse
