#include "smtp/draft.hpp"

namespace corvelline {

namespace {

// `J` is `const Json` to copy the texts, `Json` to take them.
template <class J>
smtp::Draft draft(J& j) {
  Fields f(j, "struct Draft", 9, 6);
  smtp::Draft d;
  d.to = f.template required<std::vector<std::string>>("to");
  d.cc = f.template optional<std::vector<std::string>>("cc", {});
  d.bcc = f.template optional<std::vector<std::string>>("bcc", {});
  d.subject = f.template required<std::string>("subject");
  d.html = f.template required<std::string>("html");
  d.text = f.template required<std::string>("text");
  d.in_reply_to = f.template optional<std::string>("in_reply_to", "");
  d.references = f.template optional<std::string>("references", "");
  d.attachments = f.template optional<std::vector<smtp::OutgoingFile>>("attachments", {});
  return d;
}

template <class J>
smtp::OutgoingFile file(J& j) {
  Fields f(j, "struct OutgoingFile", 3, 3);
  smtp::OutgoingFile o;
  o.name = f.template required<std::string>("name");
  o.mime = f.template required<std::string>("mime");
  o.data = f.template required<std::string>("data");
  return o;
}

}  // namespace

smtp::Draft Decode<smtp::Draft>::from(const Json& j) { return draft(j); }
smtp::Draft Decode<smtp::Draft>::take(Json& j) { return draft(j); }

smtp::OutgoingFile Decode<smtp::OutgoingFile>::from(const Json& j) { return file(j); }
smtp::OutgoingFile Decode<smtp::OutgoingFile>::take(Json& j) { return file(j); }

}  // namespace corvelline
