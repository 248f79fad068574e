#include "smtp/draft.hpp"

namespace corvelline {

smtp::Draft Decode<smtp::Draft>::from(const Json& j) {
  Fields f(j, "struct Draft", 9, 6);
  smtp::Draft d;
  d.to = f.required<std::vector<std::string>>("to");
  d.cc = f.optional<std::vector<std::string>>("cc", {});
  d.bcc = f.optional<std::vector<std::string>>("bcc", {});
  d.subject = f.required<std::string>("subject");
  d.html = f.required<std::string>("html");
  d.text = f.required<std::string>("text");
  d.in_reply_to = f.optional<std::string>("in_reply_to", "");
  d.references = f.optional<std::string>("references", "");
  d.attachments = f.optional<std::vector<smtp::OutgoingFile>>("attachments", {});
  return d;
}

smtp::OutgoingFile Decode<smtp::OutgoingFile>::from(const Json& j) {
  Fields f(j, "struct OutgoingFile", 3, 3);
  smtp::OutgoingFile o;
  o.name = f.required<std::string>("name");
  o.mime = f.required<std::string>("mime");
  o.data = f.required<std::string>("data");
  return o;
}

}  // namespace corvelline
