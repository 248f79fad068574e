#include "parsed.hpp"

#include <gmime/gmime.h>

#include <mutex>
#include <stdexcept>

#include "base/glib.hpp"

namespace corvelline::smtp::testing {
namespace {

std::vector<Address> addresses(InternetAddressList* list) {
  std::vector<Address> out;
  if (!list) return out;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    const char* name = internet_address_get_name(ia);
    const char* addr = INTERNET_ADDRESS_IS_MAILBOX(ia) ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)) : "";
    out.push_back({name ? name : "", addr ? addr : ""});
  }
  return out;
}

std::string mime_type(GMimeObject* o) {
  glib::CharsPtr t(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(o)));
  return t.get();
}

void walk(GMimeObject* o, Parsed& p) {
  p.structure.push_back(mime_type(o));
  if (GMIME_IS_MULTIPART(o)) {
    auto* mp = GMIME_MULTIPART(o);
    for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) walk(g_mime_multipart_get_part(mp, i), p);
    return;
  }
  if (GMIME_IS_MESSAGE_PART(o)) return;  // an attached message: a part of the structure, no leaf
  if (!GMIME_IS_PART(o)) throw std::runtime_error("unexpected MIME object");
  auto* part = GMIME_PART(o);
  Leaf leaf{mime_type(o), "", ""};
  if (const char* f = g_mime_part_get_filename(part)) leaf.filename = f;
  auto out = glib::adopt(g_mime_stream_mem_new());
  if (GMimeDataWrapper* w = g_mime_part_get_content(part)) g_mime_data_wrapper_write_to_stream(w, out.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  leaf.content.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  p.leaves.push_back(std::move(leaf));
}

}  // namespace

Parsed parse(const std::string& bytes) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  auto stream = glib::adopt(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  auto parser = glib::adopt(g_mime_parser_new_with_stream(stream.get()));
  auto message = glib::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) throw std::runtime_error("GMime could not parse the message");
  Parsed p;
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    std::string name = g_mime_header_get_name(h);
    p.header_names.push_back(name);
    const char* raw = g_mime_header_get_raw_value(h);
    std::string value = raw ? raw : "";
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    value.erase(0, value.find_first_not_of(" \t"));
    if (name == "In-Reply-To") p.in_reply_to = value;
    if (name == "References") p.references = value;
  }
  if (const char* s = g_mime_message_get_subject(message.get())) p.subject = s;
  p.from = addresses(g_mime_message_get_from(message.get()));
  p.to = addresses(g_mime_message_get_to(message.get()));
  p.cc = addresses(g_mime_message_get_cc(message.get()));
  GMimeObject* top = g_mime_message_get_mime_part(message.get());
  p.top_type = mime_type(top);
  walk(top, p);
  return p;
}

}  // namespace corvelline::smtp::testing
