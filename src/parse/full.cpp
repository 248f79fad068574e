#include "parse/full.hpp"

#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "parse/address.hpp"
#include "parse/charset.hpp"
#include "parse/fields.hpp"
#include "parse/html_text.hpp"
#include "parse/inline.hpp"
#include "parse/mime.hpp"
#include "parse/original.hpp"
#include "parse/parts.hpp"
#include "parse/sanitise.hpp"
#include "parse/text_html.hpp"

namespace corvelline::parse {

namespace {

// What an attachment is saved as: a leaf part's decoded content; an attached
// message as it stands in `raw` (GMime would write it out anew); a multipart
// past the nesting bound as it stands, header block included, so that the
// file reads as a message again.
std::string saved_content(std::string_view raw, GMimeMessage* m, GMimeObject* part) {
  if (GMIME_IS_MESSAGE_PART(part)) {
    if (auto bytes = original(raw, m, part, false)) return std::string(*bytes);
  } else if (GMIME_IS_MULTIPART(part)) {
    if (auto bytes = original(raw, m, part, true)) return std::string(*bytes);
  }
  return content(part);
}

uint64_t saved_size(std::string_view raw, GMimeMessage* m, GMimeObject* part) {
  if (GMIME_IS_PART(part)) return content_size(part);
  return saved_content(raw, m, part).size();
}

}  // namespace

std::optional<Full> full(uint32_t uid, std::string_view raw) {
  auto m = read_message(raw);
  if (!m) return std::nullopt;
  Parts parts = designate(m.get());

  Full f;
  f.uid = uid;
  const Encoding* declared = declared_charset(m.get(), parts);
  Addresses a = addresses(m.get(), declared);
  f.from = first(std::move(a.from));
  f.to = std::move(a.to);
  f.cc = std::move(a.cc);
  f.reply_to = std::move(a.reply_to);
  f.subject = subject(m.get(), declared);
  f.date = date(m.get());
  f.message_id = message_id(m.get());
  f.references = references(m.get());

  // Each HTML piece sanitised on its own, with the direction and language
  // its sender set on its whole document.
  std::vector<std::string> sanitised(parts.html_body.size());
  std::vector<BodyDirection> directions(parts.html_body.size());
  std::unordered_map<GMimeObject*, size_t> in_html, in_text;
  for (size_t i = 0; i < parts.html_body.size(); ++i) {
    GMimeObject* part = parts.html_body[i];
    in_html.emplace(part, i);
    if (!is_html(part)) continue;
    bool visual_order = false;
    const std::string source = html(part, &visual_order);
    sanitised[i] = visual_order ? in_stored_order_html(sanitise(source)) : sanitise(source);
    directions[i] = body_direction(source);
  }
  std::vector<std::string> texts(parts.text_body.size());
  for (size_t i = 0; i < parts.text_body.size(); ++i) {
    GMimeObject* part = parts.text_body[i];
    in_text.emplace(part, i);
    if (!is_html(part)) {
      texts[i] = text(part);
    } else if (auto shown = in_html.find(part); shown != in_html.end()) {
      texts[i] = sanitised_text(sanitised[shown->second]);
    } else {
      bool visual_order = false;
      texts[i] = html_to_text(html(part, &visual_order));
      if (visual_order) texts[i] = in_stored_order(texts[i]);
    }
  }
  // Plain pieces are shown as plain text is, each on its own.
  for (size_t i = 0; i < parts.html_body.size(); ++i) {
    GMimeObject* part = parts.html_body[i];
    if (is_html(part)) f.html += directed(std::move(sanitised[i]), directions[i]);
    else if (auto read = in_text.find(part); read != in_text.end()) f.html += text_to_html(texts[read->second]);
    else f.html += text_to_html(text(part));
  }
  for (std::string& piece : texts) {
    if (!f.text.empty() && f.text.back() != '\n' && !piece.empty()) f.text += '\n';
    f.text += piece;
  }
  if (parts.html_body.empty()) f.html = text_to_html(f.text);

  // The later pieces of a body are shown: neither folded nor listed.
  auto shown = [&](GMimeObject* part) { return in_html.contains(part) || in_text.contains(part); };
  std::vector<std::optional<std::string>> ids;
  ids.reserve(parts.attachments.size());
  for (GMimeObject* part : parts.attachments) ids.push_back(shown(part) ? std::nullopt : content_id(part));
  // Only a picture the HTML refers to is read. Its Base64, where it is
  // already what encoding the decoded bytes would give, is copied in as it
  // stands, but for its line breaks.
  const std::vector<bool> folded = fold_cids(f.html, ids, [&](size_t i) {
    GMimeObject* part = parts.attachments[i];
    if (auto size = standard_base64_size(part))
      return Picture{mime_type(part), *size, [part](std::string& out) { append_base64_text(part, out); }};
    return picture_of(mime_type(part), saved_content(raw, m.get(), part));
  });
  for (size_t i = 0; i < parts.attachments.size(); ++i) {
    GMimeObject* part = parts.attachments[i];
    if (folded[i] || shown(part)) continue;
    f.attachments.push_back({i, file_name(part, declared), mime_type(part), saved_size(raw, m.get(), part)});
  }
  f.has_remote_images = remote_images(f.html);
  return f;
}

std::optional<File> attachment(std::string_view raw, uint64_t index) {
  auto message = Attachments::read(std::string(raw));
  return message ? message->file(index) : std::nullopt;
}

struct Attachments::Read {
  const std::string raw;
  glib::Object<GMimeMessage> message;
  Parts parts;
  const Encoding* declared = nullptr;
};

std::unique_ptr<Attachments> Attachments::read(std::string raw) {
  auto r = std::make_unique<Read>(Read{std::move(raw), {}, {}, nullptr});
  r->message = read_message(r->raw);
  if (!r->message) return nullptr;
  r->parts = designate(r->message.get());
  r->declared = declared_charset(r->message.get(), r->parts);
  return std::unique_ptr<Attachments>(new Attachments(std::move(r)));
}

Attachments::Attachments(std::unique_ptr<Read> read) : read_(std::move(read)) {}
Attachments::~Attachments() = default;

std::optional<File> Attachments::file(uint64_t index) {
  const Read& r = *read_;
  if (index >= r.parts.attachments.size()) return std::nullopt;
  GMimeObject* part = r.parts.attachments[index];
  return File{file_name(part, r.declared), mime_type(part), saved_content(r.raw, r.message.get(), part)};
}

size_t Attachments::size() const { return read_->raw.size(); }

}  // namespace corvelline::parse
