// Message parsing speed beside GMime's own, on the same bytes in the same run:
//   1. list rows: parse::summary over a set of header blocks, beside GMime
//      constructing a message from each block; once with encoded words only,
//      once with raw UTF-8 in the headers, once with half the names and
//      subjects encoded in ten charsets, and once with those and old forms
//      (a sender's name in a comment, raw Latin-1 subjects);
//   2. opened messages: parse::full of a 200 KB message with attachments,
//      beside GMime's parse alone and GMime's parse plus decoding every part
//      (what any GMime reader must do to know attachment sizes); and, for
//      scale, the sanitiser alone on that message's HTML body, which
//      parse::full includes; and a message with 400 recipient names encoded
//      in those ten charsets beside the same message with ASCII names.
// Each measurement runs for about a second, three rounds interleaved; the
// best round counts.
#include <gmime/gmime.h>
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "hostile.hpp"
#include "parse/full.hpp"
#include "parse/sanitise.hpp"
#include "parse/summary.hpp"

using namespace corvelline;
using Clock = std::chrono::steady_clock;

namespace {

std::string base64_lines(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out, line;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    line += a[v >> 18];
    line += a[(v >> 12) & 63];
    line += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
    line += i + 2 < bytes.size() ? a[v & 63] : '=';
    if (line.size() == 76) {
      out += line + "\r\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// Quoted-printable (RFC 2045 §6.7) with soft line breaks before 76 characters.
std::string quoted_printable(const std::string& text) {
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      ++i;
      col = 0;
      continue;
    }
    char buf[4] = {c, 0, 0, 0};
    if (c == '=' || static_cast<unsigned char>(c) >= 0x7F) std::snprintf(buf, sizeof buf, "=%02X", static_cast<unsigned char>(c));
    size_t n = std::char_traits<char>::length(buf);
    if (col + n > 75) {
      out += "=\r\n";
      col = 0;
    }
    out.append(buf, n);
    col += n;
  }
  return out;
}

// `utf8` written in `charset` by the C library's converter (the bench's
// samples only; nothing of the program's own conversion).
std::string encode_as(const std::string& utf8, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
  std::string in = utf8, out(utf8.size() * 4 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size(), room = out.size();
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) std::abort();
  iconv(cd, nullptr, nullptr, &dst, &room);  // the shift back to ASCII of a stateful charset
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

// An encoded word (RFC 2047) of `utf8` in `charset`: Q for the Latin and
// Cyrillic charsets, B for the others.
std::string word(const std::string& utf8, const char* charset, bool q) {
  const std::string bytes = encode_as(utf8, charset);
  if (!q) return std::string("=?") + charset + "?B?" + base64(bytes) + "?=";
  std::string out = std::string("=?") + charset + "?Q?";
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    char buf[4];
    if (b == ' ') {
      out += '_';
    } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += c;
    } else {
      std::snprintf(buf, sizeof buf, "=%02X", b);
      out += buf;
    }
  }
  return out + "?=";
}

// A name and a subject in each of ten charsets mail arrives in.
struct Sample {
  const char* charset;
  bool q;
  const char* name;
  const char* subject;
};
const Sample samples[] = {
    {"UTF-8", false, "J\xC3\xBCrgen M\xC3\xBCller", "R\xC3\xA9union de l'\xC3\xA9quipe \xE2\x80\x94 caf\xC3\xA9 \xE2\x98\x95"},
    {"ISO-8859-1", true, "Fran\xC3\xA7ois Lef\xC3\xA8vre", "R\xC3\xA9union \xC3\xA0 Gen\xC3\xA8ve, salle B"},
    {"ISO-8859-2", true, "Pawe\xC5\x82 W\xC4\x85sik", "Spotkanie zespo\xC5\x82u w \xC5\x9Brod\xC4\x99"},
    {"ISO-8859-15", true, "\xC3\x89tienne \xC5\x92uvrard", "Facture de 120 \xE2\x82\xAC pay\xC3\xA9" "e"},
    {"windows-1251", false, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBA\xD0\xB0\xD0\xBA \xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0?"},
    {"windows-1252", true, "Zo\xC3\xAB O\xE2\x80\x99" "Brien", "It\xE2\x80\x99s \xE2\x80\x9C" "done\xE2\x80\x9D \xE2\x80\x93 finally"},
    {"KOI8-R", false, "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB9 \xD0\xA1\xD0\xBC\xD0\xB8\xD1\x80\xD0\xBD\xD0\xBE\xD0\xB2",
     "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB7\xD0\xB0 \xD0\xBA\xD0\xB2\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0\xD0\xBB"},
    {"ISO-2022-JP", false, "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E",
     "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE8\xAD\xB0\xE4\xBA\x8B\xE9\x8C\xB2\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6"},
    {"GB2312", false, "\xE5\xBC\xA0\xE4\xBC\x9F",
     "\xE5\x85\xB3\xE4\xBA\x8E\xE4\xB8\x8B\xE5\x91\xA8\xE4\xBC\x9A\xE8\xAE\xAE\xE7\x9A\x84\xE9\x80\x9A\xE7\x9F\xA5"},
    {"Big5", false, "\xE9\x99\xB3\xE5\xA4\xA7\xE6\x96\x87",
     "\xE6\x9C\x83\xE8\xAD\xB0\xE8\xA8\x98\xE9\x8C\x84\xE8\x88\x87\xE4\xB8\x8B\xE9\x80\xB1\xE8\xA8\x88\xE5\x8A\x83"},
    {"Shift_JIS", false, "\xE4\xBD\x90\xE8\x97\xA4\xE8\x8A\xB1\xE5\xAD\x90",
     "\xE3\x81\x8A\xE8\xA6\x8B\xE7\xA9\x8D\xE3\x82\x8A\xE3\x81\xAE\xE3\x81\x94\xE4\xBE\x9D\xE9\xA0\xBC"},
};
constexpr size_t sample_count = sizeof samples / sizeof samples[0];

std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525 + 1013904223;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

enum class Mix {
  encoded,     // encoded words in UTF-8, ISO-8859-1 and ISO-2022-JP
  raw_utf8,    // names, subjects and an extra header in raw UTF-8 (RFC 6532)
  charsets,    // half the names and subjects encoded in the ten charsets
  old_forms,   // those, with a sender's name in a comment and raw Latin-1 subjects
};

// 400 header blocks of list-like mail, names and subjects by `mix`.
std::vector<std::string> header_blocks(Mix mix) {
  const bool raw_utf8 = mix == Mix::raw_utf8;
  const char* encoded_names[] = {"=?utf-8?B?SsO8cmdlbiBNw7xsbGVy?=", "\"Ann Example\"", "=?iso-8859-1?Q?Caf=E9_Owner?=",
                                 "Bob"};
  const char* raw_names[] = {"J\xC3\xBCrgen M\xC3\xBCller", "\"Ann Example\"", "Caf\xC3\xA9 Owner",
                             "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E"};
  const char* encoded_subjects[] = {"Quarterly report", "=?utf-8?Q?R=C3=A9union_de_l'=C3=A9quipe?=",
                                    "Re: Fwd: the plan for next week, with a rather long subject line that folds",
                                    "=?iso-2022-jp?B?GyRCJUYlOSVIGyhC?="};
  const char* raw_subjects[] = {"Quarterly report \xE2\x80\x94 draft", "R\xC3\xA9union de l'\xC3\xA9quipe",
                                "Re: Fwd: the plan for next week, with a rather long subject line that folds",
                                "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xF0\x9F\x8E\x89"};
  const char* const* names = raw_utf8 ? raw_names : encoded_names;
  const char* const* subjects = raw_utf8 ? raw_subjects : encoded_subjects;
  std::vector<std::string> blocks;
  for (int i = 0; i < 400; ++i) {
    std::string h;
    h += "Return-Path: <bounce-" + std::to_string(i) + "@lists.example.com>\r\n";
    h += "Received: from mx" + std::to_string(i % 7) +
         ".example.net (mx.example.net [192.0.2.1])\r\n\tby imap.example.org with ESMTPS id abc" +
         std::to_string(i) + "\r\n\tfor <me@example.org>; Tue, 02 Jan 2024 10:00:00 +0000\r\n";
    h += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.com; s=s1;\r\n\th=from:to:subject:date; "
         "bh=" + std::string(44, 'A') + ";\r\n\tb=" + std::string(200, 'B') + "\r\n";
    const std::string sender = "sender" + std::to_string(i) + "@example.com";
    const Sample& sample = samples[(i / 2) % sample_count];
    std::string subject = subjects[i % 4];
    if (mix == Mix::charsets || mix == Mix::old_forms) {
      const bool encoded = i % 2 == 0;
      if (mix == Mix::old_forms && i % 4 == 1) {
        h += "From: " + sender + " (Old Style Sender " + std::to_string(i % 9) + ")\r\n";
      } else {
        h += "From: " + (encoded ? word(sample.name, sample.charset, sample.q) : std::string("\"Ann Example\"")) +
             " <" + sender + ">\r\n";
      }
      subject = encoded ? word(sample.subject, sample.charset, sample.q) : std::string("Quarterly report");
      if (mix == Mix::old_forms && i % 4 == 3) subject = encode_as("R\xC3\xA9union \xC3\xA0 Gen\xC3\xA8ve, salle B", "ISO-8859-1");
    } else {
      h += std::string("From: ") + names[i % 4] + " <" + sender + ">\r\n";
    }
    h += "To: me@example.org, \"Colleague\" <colleague@example.org>, team: a@example.org, b@example.org;\r\n";
    if (i % 3 == 0) h += "Cc: \"Third Person\" <third@example.net>\r\n";
    h += "Subject: " + subject + "\r\n";
    h += "Date: Tue, " + std::to_string(1 + i % 28) + " Jan 2024 10:" + std::to_string(10 + i % 50) + ":00 +0100\r\n";
    h += "Message-ID: <" + std::to_string(i) + ".abcdef@example.com>\r\n";
    h += "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b" + std::to_string(i) + "\"\r\n";
    if (i % 10 == 0) h += "X-Corvelline-Send-At: 1704189600\r\n";
    if (raw_utf8) h += "X-Mailer: Outil de courrier \xC3\xA9lectronique 2.1\r\n";
    h += "\r\n";
    blocks.push_back(std::move(h));
  }
  return blocks;
}

std::string big_message(std::string* html_body) {
  std::string html = "<html><head><title>Weekly</title><style>td{padding:4px}</style></head><body>";
  for (int i = 0; i < 150; ++i)
    html += "<table width=\"100%\" style=\"border:1px solid #ccc\"><tr><td class=\"c" + std::to_string(i) +
            "\"><a href=\"https://example.com/item/" + std::to_string(i) + "\">Item " + std::to_string(i) +
            "</a> &amp; more text about it.</td><td><img src=\"https://img.example.com/" + std::to_string(i) +
            ".png\" width=\"40\"></td></tr></table>\r\n";
  html += "<p><img src=\"cid:logo@example.com\"></p></body></html>\r\n";
  *html_body = html;
  std::string plain;
  for (int i = 0; i < 150; ++i) plain += "Item " + std::to_string(i) + ": https://example.com/item/" + std::to_string(i) + "\r\n";

  std::string m =
      "From: \"News\" <news@example.com>\r\nTo: me@example.org\r\nSubject: Weekly with attachments\r\n"
      "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <big@example.com>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
      "--mix\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
      "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + plain +
      "--alt\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
      "--rel\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
      quoted_printable(html) +
      "--rel\r\nContent-Type: image/png\r\nContent-ID: <logo@example.com>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64_lines(noise(8000, 1)) + "--rel--\r\n--alt--\r\n"
      "--mix\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(noise(70000, 2)) +
      "--mix\r\nContent-Type: image/jpeg; name=\"photo.jpg\"\r\nContent-Disposition: attachment\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(noise(33000, 3)) + "--mix--\r\n";
  return m;
}

// A message to 400 people: their names encoded in the ten charsets, or
// plain ASCII names of about the same length.
std::string many_recipients(bool encoded) {
  std::string to;
  for (size_t i = 0; i < 400; ++i) {
    const Sample& s = samples[i % sample_count];
    if (i) to += ",\r\n ";
    to += (encoded ? word(s.name, s.charset, s.q) : "\"Recipient Number " + std::to_string(i) + "\"") + " <person" +
          std::to_string(i) + "@example.org>";
  }
  return "From: \"Ann Example\" <ann@example.org>\r\nTo: " + to +
         "\r\nSubject: To all of you\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\nMessage-ID: <many@example.org>\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello, everyone.\r\n";
}

GMimeMessage* gmime_parse(const std::string& raw) {
  GMimeStream* s = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
  GMimeParser* p = g_mime_parser_new_with_stream(s);
  GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
  g_object_unref(p);
  g_object_unref(s);
  return m;
}

void decode_all(GMimeObject*, GMimeObject* part, gpointer) {
  if (!GMIME_IS_PART(part)) return;
  GMimeStream* null = g_mime_stream_null_new();
  if (GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(part))) g_mime_data_wrapper_write_to_stream(w, null);
  g_object_unref(null);
}

// Runs `f` (which does `per_call` items) for about a second; items per second.
double rate(const std::function<void()>& f, double per_call) {
  auto start = Clock::now();
  long calls = 0;
  double seconds = 0;
  do {
    f();
    ++calls;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 1.0);
  return calls * per_call / seconds;
}

struct Row {
  const char* name;
  std::function<void()> f;
  double per_call;
  double best = 0;
};

void run(const char* title, std::vector<Row> rows) {
  for (int round = 0; round < 3; ++round)
    for (auto& r : rows) r.best = std::max(r.best, rate(r.f, r.per_call));
  std::printf("%s\n", title);
  for (const auto& r : rows)
    std::printf("  %-44s %12.0f /s   %.2fx of the first\n", r.name, r.best, r.best / rows.front().best);
}

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  if (argc > 1 && std::string(argv[1]) == "hostile") {
    hostile(200 * 1024, argc > 2 ? argv[2] : "");
    return 0;
  }
  volatile size_t sink = 0;

  const std::vector<std::string> flags = {"\\Seen", "$SnoozedUntil1704189600"};
  const struct {
    Mix mix;
    const char* title;
  } mixes[] = {
      {Mix::encoded, "list rows (header blocks per second)"},
      {Mix::raw_utf8, "list rows, raw UTF-8 headers (header blocks per second)"},
      {Mix::charsets, "list rows, ten charsets (header blocks per second)"},
      {Mix::old_forms, "list rows, ten charsets and old forms (header blocks per second)"},
  };
  for (const auto& mix : mixes) {
    const auto blocks = header_blocks(mix.mix);
    size_t bytes = 0;
    for (const auto& b : blocks) bytes += b.size();
    std::printf("%sheader blocks: %zu, %zu bytes on average\n", mix.mix == Mix::encoded ? "" : "\n", blocks.size(),
                bytes / blocks.size());
    run(mix.title,
        {{"GMime: construct message from the header block",
          [&] {
            for (const auto& b : blocks) {
              GMimeMessage* m = gmime_parse(b);
              sink = sink + (m != nullptr);
              g_object_unref(m);
            }
          },
          static_cast<double>(blocks.size())},
         {"parse::summary",
          [&] {
            for (const auto& b : blocks)
              sink = sink + parse::summary(1, b, static_cast<uint32_t>(b.size()), flags).date;
          },
          static_cast<double>(blocks.size())}});
  }

  std::string html_body;
  const std::string big = big_message(&html_body);
  auto f = parse::full(1, big);
  std::printf("\nmessage: %zu bytes, html %zu bytes, %zu attachments listed\n", big.size(), f ? f->html.size() : 0,
              f ? f->attachments.size() : 0);
  run("opened messages (full parses per second)",
      {{"GMime: parse",
        [&] {
          GMimeMessage* m = gmime_parse(big);
          g_object_unref(m);
        },
        1},
       {"GMime: parse and decode every part",
        [&] {
          GMimeMessage* m = gmime_parse(big);
          g_mime_message_foreach(m, decode_all, nullptr);
          g_object_unref(m);
        },
        1},
       {"parse::full",
        [&] { sink = sink + parse::full(1, big)->html.size(); },
        1},
       {"(the sanitiser alone on the HTML body)",
        [&] { sink = sink + parse::sanitise(html_body).size(); },
        1}});

  const std::string plain_names = many_recipients(false), encoded_names = many_recipients(true);
  std::printf("\nmessage to 400 people: %zu bytes with ASCII names, %zu with encoded names\n", plain_names.size(),
              encoded_names.size());
  run("opened messages to 400 people (full parses per second)",
      {{"parse::full, ASCII names", [&] { sink = sink + parse::full(1, plain_names)->to.size(); }, 1},
       {"parse::full, names encoded in ten charsets", [&] { sink = sink + parse::full(1, encoded_names)->to.size(); },
        1},
       {"GMime: parse, names encoded in ten charsets",
        [&] {
          GMimeMessage* m = gmime_parse(encoded_names);
          g_object_unref(m);
        },
        1}});
  return 0;
}
