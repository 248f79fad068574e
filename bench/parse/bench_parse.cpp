// Message parsing speed beside GMime's own, on the same bytes in the same run:
//   1. list rows: parse::summary over a set of header blocks, beside GMime
//      constructing a message from each block; once with encoded words only,
//      once with raw UTF-8 in the headers;
//   2. opened messages: parse::full of a 200 KB message with attachments,
//      beside GMime's parse alone and GMime's parse plus decoding every part
//      (what any GMime reader must do to know attachment sizes); and, for
//      scale, the sanitiser alone on that message's HTML body, which
//      parse::full includes.
// Each measurement runs for about a second, three rounds interleaved; the
// best round counts.
#include <gmime/gmime.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525 + 1013904223;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// 400 header blocks of list-like mail. With `raw_utf8`, names, subjects and
// an extra header carry raw UTF-8 (RFC 6532) instead of encoded words, as
// much real mail does.
std::vector<std::string> header_blocks(bool raw_utf8) {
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
    h += std::string("From: ") + names[i % 4] + " <sender" + std::to_string(i) + "@example.com>\r\n";
    h += "To: me@example.org, \"Colleague\" <colleague@example.org>, team: a@example.org, b@example.org;\r\n";
    if (i % 3 == 0) h += "Cc: \"Third Person\" <third@example.net>\r\n";
    h += std::string("Subject: ") + subjects[i % 4] + "\r\n";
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
  for (bool raw_utf8 : {false, true}) {
    const auto blocks = header_blocks(raw_utf8);
    size_t bytes = 0;
    for (const auto& b : blocks) bytes += b.size();
    std::printf("%sheader blocks%s: %zu, %zu bytes on average\n", raw_utf8 ? "\n" : "",
                raw_utf8 ? " with raw UTF-8" : "", blocks.size(), bytes / blocks.size());
    run(raw_utf8 ? "list rows, raw UTF-8 headers (header blocks per second)" : "list rows (header blocks per second)",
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
  return 0;
}
