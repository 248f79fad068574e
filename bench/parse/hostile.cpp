// Hostile header shapes: how long one list row (the quick reading and the
// reading through GMime's message) and one opened message take when a header
// is huge or malformed, beside an ordinary message in the same run. Each
// shape is built at two sizes, a quarter and the whole, so that the growth
// shows: about 4x is linear, about 16x quadratic.
#include "hostile.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/full.hpp"
#include "parse/header.hpp"
#include "parse/row_fields.hpp"
#include "parse/summary.hpp"

using namespace corvelline;
using Clock = std::chrono::steady_clock;

namespace {

std::string repeat(const std::string& s, size_t bytes) {
  std::string out;
  out.reserve(bytes + s.size());
  while (out.size() < bytes) out += s;
  return out;
}

// `items` joined by `sep`, with a fold (CRLF and a blank) after every
// `per_line` of them.
std::string folded(const std::vector<std::string>& items, const std::string& sep, size_t per_line) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    if (i && i % per_line == 0) out += "\r\n ";
    out += items[i];
  }
  return out;
}

// As many items as fill about `bytes`, made by `item(i)`.
std::vector<std::string> items(size_t bytes, const std::function<std::string(size_t)>& item) {
  std::vector<std::string> out;
  size_t total = 0;
  for (size_t i = 0; total < bytes; ++i) {
    out.push_back(item(i));
    total += out.back().size() + 2;
  }
  return out;
}

const char* const ordinary[][2] = {
    {"From", "\"Ann Example\" <ann@example.org>"},
    {"To", "Bob <bob@example.net>, team@example.net"},
    {"Subject", "Quarterly report"},
    {"Date", "Tue, 02 Jan 2024 10:00:00 +0100"},
    {"Message-ID", "<1.abcdef@example.org>"},
};

// An ordinary header block with `name` (when it is one of the ordinary
// fields) replaced by `value`, or `lines` added.
std::string block(const std::string& name, const std::string& value, const std::string& lines = "") {
  std::string h = "Return-Path: <bounce@lists.example.org>\r\n"
                  "Received: from mx.example.net (mx.example.net [192.0.2.1])\r\n\tby imap.example.org; "
                  "Tue, 02 Jan 2024 10:00:01 +0000\r\n";
  bool replaced = false;
  for (const auto& [n, v] : ordinary) {
    if (name == n) {
      h += name + ": " + value + "\r\n";
      replaced = true;
    } else {
      h += std::string(n) + ": " + v + "\r\n";
    }
  }
  if (!replaced && !name.empty()) h += name + ": " + value + "\r\n";
  h += lines;
  h += "MIME-Version: 1.0\r\n";
  return h;
}

// A whole message for the opened-message reading: `head`, a text part and,
// when `part_headers` is given, an attachment with those headers.
std::string message(const std::string& head, const std::string& part_headers = "") {
  if (part_headers.empty() && head.find("\nContent-Type:") != std::string::npos) return head + "\r\nhello\r\n";
  if (part_headers.empty()) return head + "Content-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n";
  return head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b\r\n" +
         part_headers + "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b--\r\n";
}

struct Shape {
  const char* name;
  // The header block of about `bytes` bytes (without the empty line), and
  // the headers of an attachment for the opened message, if any.
  std::function<std::string(size_t bytes)> head;
  std::function<std::string(size_t bytes)> part = nullptr;
};

std::string numbered(const char* before, size_t i, const char* after) { return before + std::to_string(i) + after; }

std::vector<Shape> shapes() {
  auto addresses = [](const char* field, std::function<std::string(size_t)> item) {
    return [field, item](size_t n) { return block(field, folded(items(n, item), ",", 4)); };
  };
  auto plain_address = [](size_t i) { return numbered("user", i, "@example.org"); };
  return {
      {"ordinary block (baseline)", [](size_t) { return block("", ""); }},
      {"ordinary headers, many of them", [](size_t n) {
         return block("", "", repeat("X-Trace: hop 12 via relay.example.net at 10:00:01\r\n", n));
       }},
      {"Subject, plain words, folded", [](size_t n) {
         return block("Subject", folded(items(n, [](size_t) { return std::string("lorem ipsum dolor"); }), " ", 4));
       }},
      {"Subject, one line", [](size_t n) { return block("Subject", repeat("lorem ipsum dolor ", n)); }},
      {"Subject, \"=?\" repeated", [](size_t n) { return block("Subject", repeat("=?", n)); }},
      {"Subject, \"=?utf-8?q?\" repeated", [](size_t n) { return block("Subject", repeat("=?utf-8?q?", n)); }},
      {"Subject, \"=?x?b?\" repeated", [](size_t n) { return block("Subject", repeat("=?x?b?", n)); }},
      {"Subject, \"=?utf-8?q?a \" repeated", [](size_t n) { return block("Subject", repeat("=?utf-8?q?a ", n)); }},
      {"Subject, valid words, one run", [](size_t n) { return block("Subject", repeat("=?utf-8?q?a=C3=BC?= ", n)); }},
      {"Subject, valid words, two charsets", [](size_t n) {
         return block("Subject", repeat("=?utf-8?q?a?= =?iso-8859-1?q?=E9?= ", n));
       }},
      {"Subject, words that do not decode", [](size_t n) { return block("Subject", repeat("=?utf-8?b?!!!?= ", n)); }},
      {"Subject, a fold after every letter", [](size_t n) { return block("Subject", repeat("a\r\n ", n)); }},
      {"From, \"=?utf-8?q?a \" in the name", [](size_t n) {
         return block("From", repeat("=?utf-8?q?a ", n) + "<ann@example.org>");
       }},
      {"From, \"=?utf-8?q?a \" in a quoted name", [](size_t n) {
         return block("From", "\"" + repeat("=?utf-8?q?a ", n) + "\" <ann@example.org>");
       }},
      {"From, huge display name", [](size_t n) {
         return block("From", "\"" + repeat("Ann Example ", n) + "\" <ann@example.org>");
       }},
      {"From, \"=?utf-8?q?\" in the name", [](size_t n) {
         return block("From", repeat("=?utf-8?q?", n) + " <ann@example.org>");
       }},
      {"From, nested comments", [](size_t n) {
         return block("From", "ann@example.org " + std::string(n / 2, '(') + std::string(n / 2, ')'));
       }},
      {"From, unclosed comments", [](size_t n) { return block("From", "ann@example.org " + std::string(n, '(')); }},
      {"From, quoted pairs", [](size_t n) { return block("From", "\"" + repeat("\\\"(", n) + "\" <ann@example.org>"); }},
      {"From, unclosed quote", [](size_t n) { return block("From", "\"" + repeat("a, b@c ", n)); }},
      {"From, angle brackets", [](size_t n) { return block("From", std::string(n, '<')); }},
      {"To, plain addresses", addresses("To", plain_address)},
      {"To, named addresses with words", addresses("To", [](size_t i) {
         return numbered("=?utf-8?q?N=C3=BC?= <n", i, "@example.org>");
       })},
      {"To, addresses with comments", addresses("To", [](size_t i) {
         return numbered("u", i, "@example.org (User)");
       })},
      {"To, groups", addresses("To", [](size_t i) { return numbered("g", i, ": a@example.org;"); })},
      {"To, \"=?utf-8?q?\" repeated", [](size_t n) { return block("To", repeat("=?utf-8?q?", n)); }},
      {"To, many To headers with words", [](size_t n) {
         return block("", "", repeat("To: =?utf-8?q?N=C3=BC?= <n@example.org>\r\n", n));
       }},
      {"To, many To headers of \"=?utf-8?q?a \"", [](size_t n) {
         return block("", "", repeat("To: " + repeat("=?utf-8?q?a ", 600) + "<n@example.org>\r\n", n));
       }},
      {"Subject, many Subject headers", [](size_t n) {
         return block("", "", repeat("Subject: =?utf-8?q?a=C3=BC?=\r\n", n));
       }},
      {"Cc, plain addresses", addresses("Cc", plain_address)},
      {"Reply-To, plain addresses", addresses("Reply-To", plain_address)},
      {"References, many ids", [](size_t n) {
         return block("References", folded(items(n, [](size_t i) { return numbered("<", i, ".abc@example.org>"); }), "", 3));
       }},
      {"References, unclosed \"<\"", [](size_t n) { return block("References", std::string(n, '<')); }},
      {"Message-ID, huge", [](size_t n) { return block("Message-ID", "<" + std::string(n, 'a') + "@example.org>"); }},
      {"Message-ID, \"=?utf-8?q?a \" repeated", [](size_t n) {
         return block("Message-ID", repeat("=?utf-8?q?a ", n));
       }},
      {"References, \"=?utf-8?q?a \" repeated", [](size_t n) {
         return block("References", repeat("=?utf-8?q?a ", n));
       }},
      {"header name, huge", [](size_t n) { return block("", "", "X-" + std::string(n, 'a') + ": v\r\n"); }},
      {"line without a colon, huge", [](size_t n) { return block("", "", std::string(n, 'a') + "\r\n"); }},
      {"Date, \"=?utf-8?q?a \" repeated", [](size_t n) { return block("Date", repeat("=?utf-8?q?a ", n)); }},
      {"Date, huge comment", [](size_t n) {
         return block("Date", "Tue, 02 Jan 2024 10:00:00 +0100 (" + repeat("a ", n) + ")");
       }},
      {"Date, nested comments", [](size_t n) {
         return block("Date", std::string(n / 2, '(') + std::string(n / 2, ')') + " Tue, 02 Jan 2024 10:00:00 +0100");
       }},
      {"Date, digits", [](size_t n) { return block("Date", std::string(n, '1')); }},
      {"Date, \"=?\" repeated", [](size_t n) { return block("Date", repeat("=?", n)); }},
      {"Content-Type, name*0..*N", [](size_t n) {
         return block("", "", "Content-Type: text/plain; " +
                                  folded(items(n, [](size_t i) { return numbered("name*", i, "=\"ab\""); }), ";", 4) +
                                  "\r\n");
       }},
      {"Content-Type, name with \"=?utf-8?q?a \"", [](size_t n) {
         return block("", "", "Content-Type: text/plain; name=\"" + repeat("=?utf-8?q?a ", n) + "\"\r\n");
       }},
      {"Content-Type unreadable, charset of \"=?utf-8?q?a \"", [](size_t n) {
         return block("", "", "Content-Type: text; charset=\"" + repeat("=?utf-8?q?a ", n) + "\"\r\n");
       }},
      {"attachment, filename with \"=?utf-8?q?a \"", [](size_t) { return block("", ""); }, [](size_t n) {
         return "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" +
                repeat("=?utf-8?q?a ", n) + "\"\r\n";
       }},
      {"attachment, filename*0..*N", [](size_t) { return block("", ""); }, [](size_t n) {
         return "Content-Type: application/pdf\r\nContent-Disposition: attachment; " +
                folded(items(n, [](size_t i) { return numbered("filename*", i, "=\"ab\""); }), ";", 4) + "\r\n";
       }},
      {"attachment, filename*N..*0", [](size_t) { return block("", ""); }, [](size_t n) {
         auto all = items(n, [](size_t i) { return numbered("filename*", i, "=\"ab\""); });
         std::reverse(all.begin(), all.end());
         return "Content-Type: application/pdf\r\nContent-Disposition: attachment; " + folded(all, ";", 4) + "\r\n";
       }},
      {"attachment, filename*N*=words", [](size_t) { return block("", ""); }, [](size_t n) {
         return "Content-Type: application/pdf\r\nContent-Disposition: attachment; " +
                folded(items(n, [](size_t i) { return numbered("filename*", i, "=\"=?utf-8?q?a?=\""); }), ";", 4) +
                "\r\n";
       }},
  };
}

// GMime's own reading of `raw`, for scale.
bool gmime_message(const std::string& raw) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* m = g_mime_parser_construct_message(parser, nullptr);
  if (m) g_object_unref(m);
  g_object_unref(parser);
  g_object_unref(stream);
  return m != nullptr;
}

// Milliseconds per call of `f`: the fastest of the calls made in about 0.3 s
// (at least one).
double ms(const std::function<void()>& f) {
  double best = 1e30, spent = 0;
  do {
    auto start = Clock::now();
    f();
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::min(best, s);
    spent += s;
  } while (spent < 0.3);
  return best * 1000;
}

}  // namespace

void hostile(size_t bytes, std::string_view only) {
  volatile size_t sink = 0;
  std::printf("hostile headers: milliseconds per list row or opened message, at %zu KB and %zu KB\n", bytes / 4096,
              bytes / 1024);
  std::printf("  %-42s %8s  %-6s %9s %9s %9s %9s\n", "shape", "bytes", "row", "row", "row by", "opened", "GMime");
  std::printf("  %-42s %8s  %-6s %9s %9s %9s %9s\n", "", "", "path", "", "message", "", "alone");
  for (const Shape& s : shapes()) {
    if (std::string_view(s.name).find(only) == std::string_view::npos) continue;
    for (size_t n : {bytes / 4, bytes}) {
      const std::string head = s.head(n) + "\r\n";
      const std::string raw = message(s.head(n), s.part ? s.part(n) : "");
      const bool quick = parse::plain_row_fields(head).has_value();
      const double row = ms([&] { sink = sink + parse::summary(1, head, 0, {}).subject.size(); });
      const double slow = ms([&] { sink = sink + parse::message_row_fields(head).has_value(); });
      const double opened = ms([&] { sink = sink + parse::full(1, raw).has_value(); });
      const double library = ms([&] { sink = sink + gmime_message(raw); });
      std::printf("  %-42s %8zu  %-6s %9.3f %9.3f %9.3f %9.3f\n", n == bytes ? "" : s.name, raw.size(),
                  quick ? "quick" : "gmime", row, slow, opened, library);
    }
  }
}
