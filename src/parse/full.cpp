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

  for (size_t i = 0; i < parts.attachments.size(); ++i) {
    GMimeObject* part = parts.attachments[i];
    if (in_html.contains(part) || in_text.contains(part)) continue;  // shown, as a later piece of a body
    std::string mime = mime_type(part);
    auto id = content_id(part);
    // Only a reference that is there costs the decoding of the picture.
    if (size_t at = id ? find_cid(f.html, *id) : std::string::npos; at != std::string::npos) {
      fold_cid(f.html, *id, mime, saved_content(raw, m.get(), part), at);
      continue;
    }
    f.attachments.push_back({i, file_name(part, declared), std::move(mime), saved_size(raw, m.get(), part)});
  }
  f.has_remote_images = remote_images(f.html);
  return f;
}

std::optional<File> attachment(std::string_view raw, uint64_t index) {
  auto m = read_message(raw);
  if (!m) return std::nullopt;
  Parts parts = designate(m.get());
  if (index >= parts.attachments.size()) return std::nullopt;
  GMimeObject* part = parts.attachments[index];
  return File{file_name(part, declared_charset(m.get(), parts)), mime_type(part), saved_content(raw, m.get(), part)};
}

}  // namespace corvelline::parse
