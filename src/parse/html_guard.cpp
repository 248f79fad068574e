#include "parse/html_guard.hpp"

#include <gumbo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The model follows the tree construction of the HTML5 parser as gumbo
// implements it for a body fragment (no scripting, no quirks, no breakout
// from foreign content). Its one rule: never pop an element that the tree
// builder keeps. Where the real rules are too involved (the adoption agency
// with a furthest block, nested forms, buttons, ruby), it keeps the element.
namespace corvelline::parse {
namespace {

enum class Ns : uint8_t { html, svg, math };

struct Entry {
  GumboTag tag;
  uint64_t name;  // hash of the lower-case tag name
  Ns ns;
  uint32_t id;
};

struct Formatting {
  bool marker;
  GumboTag tag;
  uint64_t attrs;  // order-independent hash of the raw attributes
  uint32_t id;
  bool open;  // on the stack of open elements
};

struct Tag {
  bool end = false;
  bool self_closing = false;
  std::string name;  // lower case
  uint64_t attrs = 0;
  std::size_t count = 0;
};

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// FNV-1a; `h` continues the hash of what came before `s`.
uint64_t hash(std::string_view s, uint64_t h = 1469598103934665603ull) {
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

bool in(GumboTag t, std::initializer_list<GumboTag> set) {
  for (GumboTag s : set)
    if (s == t) return true;
  return false;
}

bool formatting(GumboTag t) {
  return in(t, {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT, GUMBO_TAG_I,
                GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT,
                GUMBO_TAG_U});
}

bool marker(GumboTag t) {
  return in(t, {GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION, GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT,
                GUMBO_TAG_TEMPLATE});
}

bool void_element(GumboTag t) {
  return in(t, {GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR, GUMBO_TAG_COL,
                GUMBO_TAG_EMBED, GUMBO_TAG_FRAME, GUMBO_TAG_HR, GUMBO_TAG_IMAGE, GUMBO_TAG_IMG, GUMBO_TAG_INPUT,
                GUMBO_TAG_ISINDEX, GUMBO_TAG_KEYGEN, GUMBO_TAG_LINK, GUMBO_TAG_MENUITEM, GUMBO_TAG_META, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE,
                GUMBO_TAG_TRACK, GUMBO_TAG_WBR});
}

// Start tags before which the tree builder closes an open p element.
bool closes_p(GumboTag t) {
  return in(t, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER,
                GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_FIELDSET,
                GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP,
                GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_SECTION,
                GUMBO_TAG_SUMMARY, GUMBO_TAG_UL, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4,
                GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_FORM, GUMBO_TAG_HR,
                GUMBO_TAG_XMP, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_TABLE});
}

// End tags that pop to their element when it is in scope.
bool block_end(GumboTag t) {
  return in(t, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BUTTON,
                GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL,
                GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER,
                GUMBO_TAG_HGROUP, GUMBO_TAG_LISTING, GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_NAV, GUMBO_TAG_OL,
                GUMBO_TAG_PRE, GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_UL, GUMBO_TAG_DD, GUMBO_TAG_DT,
                GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT});
}

bool heading(GumboTag t) {
  return in(t, {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});
}

bool table_part(GumboTag t) {
  return in(t, {GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
                GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
}

bool section(GumboTag t) { return in(t, {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}); }
bool cell(GumboTag t) { return in(t, {GUMBO_TAG_TD, GUMBO_TAG_TH}); }

// Generous on purpose: an element counted special here stops more walks.
bool special_html(GumboTag t) {
  return t != GUMBO_TAG_UNKNOWN && !formatting(t) &&
         !in(t, {GUMBO_TAG_SPAN, GUMBO_TAG_ABBR, GUMBO_TAG_ACRONYM, GUMBO_TAG_BDI, GUMBO_TAG_BDO, GUMBO_TAG_CITE,
                 GUMBO_TAG_DATA, GUMBO_TAG_DEL, GUMBO_TAG_DFN, GUMBO_TAG_INS, GUMBO_TAG_KBD, GUMBO_TAG_LABEL,
                 GUMBO_TAG_MARK, GUMBO_TAG_Q, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RB, GUMBO_TAG_RTC,
                 GUMBO_TAG_RUBY, GUMBO_TAG_SAMP, GUMBO_TAG_SUB, GUMBO_TAG_SUP, GUMBO_TAG_TIME, GUMBO_TAG_VAR,
                 GUMBO_TAG_OPTION, GUMBO_TAG_OPTGROUP, GUMBO_TAG_MAP, GUMBO_TAG_AUDIO, GUMBO_TAG_VIDEO,
                 GUMBO_TAG_CANVAS, GUMBO_TAG_OUTPUT, GUMBO_TAG_PROGRESS, GUMBO_TAG_METER, GUMBO_TAG_LEGEND,
                 GUMBO_TAG_DATALIST, GUMBO_TAG_BLINK, GUMBO_TAG_SPACER, GUMBO_TAG_MULTICOL, GUMBO_TAG_NEXTID,
                 GUMBO_TAG_MATH, GUMBO_TAG_SVG});
}

enum class Scope { normal, button, list, table, select };

enum class Raw { none, rcdata, rawtext, script, plaintext };

class Scanner {
 public:
  Scanner(std::string_view s, std::size_t limit) : s_(s), limit_(limit) {
    stack_.push_back({GUMBO_TAG_HTML, hash("html"), Ns::html, next_id_++});
  }

  std::size_t run() {
    while (i_ < s_.size() && deepest_ <= limit_) {
      const char* lt = static_cast<const char*>(std::memchr(s_.data() + i_, '<', s_.size() - i_));
      std::size_t at = lt ? static_cast<std::size_t>(lt - s_.data()) : s_.size();
      if (at > i_) text(i_, at);
      i_ = at;
      if (i_ < s_.size()) markup();
    }
    return deepest_;
  }

  std::size_t most_attributes() const { return most_attributes_; }

 private:
  std::string_view s_;
  std::size_t limit_;
  std::size_t i_ = 0;
  std::vector<Entry> stack_;
  std::vector<Formatting> list_;
  std::size_t ghosts_ = 0;  // formatting list entries not on the stack
  uint32_t next_id_ = 1;
  std::size_t deepest_ = 1;
  bool distrust_ = false;
  std::size_t most_attributes_ = 0;

  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  void measure() {
    std::size_t d = stack_.size() + ghosts_;
    if (d > deepest_) deepest_ = d;
    if (list_.size() > 4 * limit_ + 64) deepest_ = limit_ + 1;
  }

  // From here on every start tag may add three levels (a cell adds the
  // row and the table body it implies) and no end tag removes one; the
  // tokenizer still runs, for the attribute count.
  void distrust() {
    if (distrust_) return;
    distrust_ = true;
    std::size_t d = stack_.size() + ghosts_;
    for (std::size_t k = i_; k + 1 < s_.size() && d <= limit_; ++k)
      if (s_[k] == '<' && alpha(s_[k + 1])) d += 3;
    if (d > deepest_) deepest_ = d;
  }

  const Entry& top() const { return stack_.back(); }

  // ---- Tokenizer -------------------------------------------------------

  void markup() {
    char c = at(i_ + 1);
    if (alpha(c)) {
      Tag t;
      if (!read_tag(i_ + 1, t)) return;
      start(t);
    } else if (c == '/') {
      char d = at(i_ + 2);
      if (alpha(d)) {
        Tag t;
        t.end = true;
        if (!read_tag(i_ + 2, t)) return;
        end(t);
      } else if (d == '>') {
        i_ += 3;
        distrust();  // gumbo then loses later end tags in foreign content
      } else if (i_ + 2 >= s_.size()) {
        i_ = s_.size();
      } else {
        skip_past('>', i_ + 2);
      }
    } else if (c == '!') {
      if (s_.compare(i_ + 2, 2, "--") == 0) {
        comment(i_ + 4);
      } else if (starts_ci(i_ + 2, "doctype")) {
        skip_past('>', i_ + 2);
      } else if (s_.compare(i_ + 2, 7, "[CDATA[") == 0 && top().ns != Ns::html) {
        std::size_t e = s_.find("]]>", i_ + 9);
        i_ = e == std::string_view::npos ? s_.size() : e + 3;
      } else {
        skip_past('>', i_ + 2);
      }
    } else if (c == '?') {
      skip_past('>', i_ + 1);
    } else {
      ++i_;
      text(i_ - 1, i_);
    }
  }

  bool starts_ci(std::size_t k, std::string_view word) const {
    if (k + word.size() > s_.size()) return false;
    for (std::size_t j = 0; j < word.size(); ++j)
      if (lower(s_[k + j]) != word[j]) return false;
    return true;
  }

  void skip_past(char c, std::size_t from) {
    std::size_t e = s_.find(c, from);
    i_ = e == std::string_view::npos ? s_.size() : e + 1;
  }

  // Comment states of the tokenizer, from just after "<!--".
  void comment(std::size_t k) {
    enum { start, start_dash, body, end_dash, end, bang } st = start;
    for (; k < s_.size(); ++k) {
      char c = s_[k];
      switch (st) {
        case start:
          st = c == '-' ? start_dash : body;
          if (c == '>') { i_ = k + 1; return; }
          break;
        case start_dash:
          if (c == '>') { i_ = k + 1; return; }
          st = c == '-' ? end : body;
          break;
        case body:
          if (c == '-') st = end_dash;
          break;
        case end_dash:
          st = c == '-' ? end : body;
          break;
        case end:
          if (c == '>') { i_ = k + 1; return; }
          st = c == '!' ? bang : c == '-' ? end : body;
          break;
        case bang:
          if (c == '>') { i_ = k + 1; return; }
          st = c == '-' ? end_dash : body;
          break;
      }
    }
    i_ = s_.size();
  }

  // A tag from its name's first letter to just past its ">". False, with
  // the input used up, when the input ends inside the tag.
  bool read_tag(std::size_t k, Tag& t) {
    while (k < s_.size() && !space(s_[k]) && s_[k] != '/' && s_[k] != '>') t.name += lower(s_[k++]);
    for (;;) {
      while (k < s_.size() && space(s_[k])) ++k;
      if (k >= s_.size()) break;
      char c = s_[k];
      if (c == '>') {
        i_ = k + 1;
        return true;
      }
      if (c == '/') {
        ++k;
        if (at(k) == '>') {
          t.self_closing = true;
          i_ = k + 1;
          return true;
        }
        continue;
      }
      std::size_t name_start = k++;  // the first character may be "="
      while (k < s_.size() && !space(s_[k]) && s_[k] != '/' && s_[k] != '>' && s_[k] != '=') ++k;
      std::size_t name_end = k;
      while (k < s_.size() && space(s_[k])) ++k;
      std::size_t value_start = k, value_end = k;
      if (at(k) == '=') {
        ++k;
        while (k < s_.size() && space(s_[k])) ++k;
        char q = at(k);
        if (q == '"' || q == '\'') {
          std::size_t e = s_.find(q, k + 1);
          if (e == std::string_view::npos) break;
          value_start = k + 1;
          value_end = e;
          k = e + 1;
        } else {
          value_start = k;
          while (k < s_.size() && !space(s_[k]) && s_[k] != '>') ++k;
          value_end = k;
        }
      }
      t.attrs += hash(s_.substr(value_start, value_end - value_start),
                      hash(std::string_view("\0", 1), hash(s_.substr(name_start, name_end - name_start))));
      if (++t.count > most_attributes_) most_attributes_ = t.count;
    }
    i_ = s_.size();
    return false;
  }

  // Just past the end of a raw text element's content: at the "<" of the
  // end tag that closes it, or at the end of the input.
  std::size_t raw_end(std::size_t k, std::string_view name) const {
    for (;;) {
      std::size_t e = s_.find("</", k);
      if (e == std::string_view::npos) return s_.size();
      if (starts_ci(e + 2, name)) {
        char c = at(e + 2 + name.size());
        if (space(c) || c == '/' || c == '>') return e;
      }
      k = e + 2;
    }
  }

  // Script data with its escaped and double-escaped states.
  std::size_t script_end(std::size_t k) const {
    enum { data, escaped, escaped_dash, escaped_dash_dash, dbl, dbl_dash, dbl_dash_dash } st = data;
    auto word_at = [&](std::size_t p) {  // "script" followed by a delimiter
      if (!starts_ci(p, "script")) return false;
      char c = at(p + 6);
      return space(c) || c == '/' || c == '>';
    };
    while (k < s_.size()) {
      char c = s_[k];
      switch (st) {
        case data:
          if (c == '<') {
            if (at(k + 1) == '/' && word_at(k + 2)) return k;
            if (s_.compare(k + 1, 3, "!--") == 0) {
              st = escaped_dash_dash;
              k += 4;
              continue;
            }
          }
          break;
        case escaped:
        case escaped_dash:
        case escaped_dash_dash:
          if (c == '-') {
            st = st == escaped ? escaped_dash : escaped_dash_dash;
          } else if (c == '<') {
            if (at(k + 1) == '/' && word_at(k + 2)) return k;
            if (word_at(k + 1)) {
              st = dbl;
              k += 7;  // the delimiter after "script" is read as data
              continue;
            }
            st = escaped;
          } else if (c == '>' && st == escaped_dash_dash) {
            st = data;
          } else {
            st = escaped;
          }
          break;
        case dbl:
        case dbl_dash:
        case dbl_dash_dash:
          if (c == '-') {
            st = st == dbl ? dbl_dash : dbl_dash_dash;
          } else if (c == '<') {
            if (at(k + 1) == '/' && word_at(k + 2)) {
              st = escaped;
              k += 8;
              continue;
            }
            st = dbl;
          } else if (c == '>' && st == dbl_dash_dash) {
            st = data;
          } else {
            st = dbl;
          }
          break;
      }
      ++k;
    }
    return s_.size();
  }

  // The element's content, and the end tag that closes it, which the tree
  // builder reads in its own insertion mode.
  void raw_text(Raw kind, const std::string& name) {
    std::size_t d = stack_.size() + ghosts_ + 1;
    if (d > deepest_) deepest_ = d;
    switch (kind) {
      case Raw::none: return;
      case Raw::plaintext: i_ = s_.size(); return;
      case Raw::script: i_ = script_end(i_); break;
      default: i_ = raw_end(i_, name); break;
    }
    if (i_ < s_.size()) {
      Tag closing;
      read_tag(i_ + 2, closing);
    }
  }

  // ---- Stack model -----------------------------------------------------

  void push(GumboTag tag, uint64_t name, Ns ns) {
    stack_.push_back({tag, name, ns, next_id_++});
    measure();
  }

  Formatting* entry_for(uint32_t id) {
    for (auto it = list_.rbegin(); it != list_.rend(); ++it)
      if (!it->marker && it->id == id) return &*it;
    return nullptr;
  }

  // Pops every element above index k and the element at k. When `clear`
  // and that element is a marker element, the formatting list is cleared
  // to its last marker, as closing a cell or an object does.
  void pop_to(std::size_t k, bool clear = false) {
    bool clear_list = clear && stack_[k].ns == Ns::html && marker(stack_[k].tag);
    while (stack_.size() > k) {
      const Entry& e = stack_.back();
      if (e.ns == Ns::html && formatting(e.tag))
        if (Formatting* f = entry_for(e.id); f && f->open) {
          f->open = false;
          ++ghosts_;
        }
      stack_.pop_back();
    }
    if (clear_list) clear_to_marker();
  }

  void clear_to_marker() {
    while (!list_.empty()) {
      Formatting f = list_.back();
      list_.pop_back();
      if (f.marker) break;
      if (!f.open) --ghosts_;
    }
  }

  bool boundary(const Entry& e, Scope scope) const {
    if (scope == Scope::select) return !(e.ns == Ns::html && (e.tag == GUMBO_TAG_OPTION || e.tag == GUMBO_TAG_OPTGROUP));
    if (e.ns == Ns::svg)
      return scope != Scope::table && (e.name == hash("foreignobject") || e.name == hash("desc") ||
                                       e.name == hash("title"));
    if (e.ns == Ns::math)
      return scope != Scope::table && in(e.tag, {GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS,
                                                 GUMBO_TAG_MTEXT, GUMBO_TAG_ANNOTATION_XML});
    if (in(e.tag, {GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE})) return true;
    if (scope == Scope::table) return false;
    if (in(e.tag, {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_MARQUEE,
                   GUMBO_TAG_OBJECT}))
      return true;
    if (scope == Scope::button) return e.tag == GUMBO_TAG_BUTTON;
    if (scope == Scope::list) return e.tag == GUMBO_TAG_OL || e.tag == GUMBO_TAG_UL;
    return false;
  }

  // Index of the nearest HTML element matching `match` within `scope`.
  template <class F>
  std::ptrdiff_t find(Scope scope, F match) const {
    for (std::size_t k = stack_.size(); k-- > 1;) {
      const Entry& e = stack_[k];
      if (e.ns == Ns::html && match(e)) return static_cast<std::ptrdiff_t>(k);
      if (boundary(e, scope)) return -1;
    }
    return -1;
  }

  std::ptrdiff_t find_tag(Scope scope, GumboTag t) const {
    return find(scope, [t](const Entry& e) { return e.tag == t; });
  }

  void close_p() {
    if (auto k = find_tag(Scope::button, GUMBO_TAG_P); k > 0) pop_to(static_cast<std::size_t>(k));
  }

  // The table structure element that decides the insertion mode, or -1.
  std::ptrdiff_t structure() const {
    for (std::size_t k = stack_.size(); k-- > 1;) {
      const Entry& e = stack_[k];
      if (e.ns != Ns::html) continue;
      if (table_part(e.tag) || in(e.tag, {GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_SELECT}))
        return static_cast<std::ptrdiff_t>(k);
    }
    return -1;
  }

  GumboTag structure_tag() const {
    auto k = structure();
    return k < 0 ? GUMBO_TAG_BODY : stack_[static_cast<std::size_t>(k)].tag;
  }

  // Pops down to (not including) the nearest element for which `keep` holds
  // between the top and the nearest table or template.
  template <class F>
  bool clear_back_to(F keep) {
    for (std::size_t k = stack_.size(); k-- > 1;) {
      const Entry& e = stack_[k];
      if (e.ns == Ns::html && keep(e.tag)) {
        if (k + 1 < stack_.size()) pop_to(k + 1);
        return true;
      }
      if (e.ns == Ns::html && (e.tag == GUMBO_TAG_TABLE || e.tag == GUMBO_TAG_TEMPLATE)) return false;
    }
    return false;
  }

  // A table under the element at k, not hidden by a template.
  bool table_below(std::size_t k) const {
    while (k-- > 1) {
      if (stack_[k].ns != Ns::html) continue;
      if (stack_[k].tag == GUMBO_TAG_TEMPLATE) return false;
      if (stack_[k].tag == GUMBO_TAG_TABLE) return true;
    }
    return false;
  }

  void reconstruct() {
    if (list_.empty() || list_.back().marker || list_.back().open) return;
    std::size_t k = list_.size() - 1;
    while (k > 0 && !list_[k - 1].marker && !list_[k - 1].open) --k;
    for (; k < list_.size(); ++k) {
      stack_.push_back({list_[k].tag, 0, Ns::html, next_id_});
      stack_.back().name = hash(gumbo_normalized_tagname(list_[k].tag));
      list_[k].id = next_id_++;
      list_[k].open = true;
      --ghosts_;
    }
    measure();
  }

  void push_formatting(const Tag& t, GumboTag tag) {
    // "Noah's Ark": a fourth identical entry after the last marker drops the
    // earliest one from the list. The model drops it only when it is open,
    // so that the count of levels never falls.
    int same = 0;
    std::ptrdiff_t earliest = -1;
    for (std::size_t k = list_.size(); k-- > 0;) {
      if (list_[k].marker) break;
      if (list_[k].tag == tag && list_[k].attrs == t.attrs) {
        ++same;
        earliest = static_cast<std::ptrdiff_t>(k);
      }
    }
    if (same >= 3 && list_[static_cast<std::size_t>(earliest)].open)
      list_.erase(list_.begin() + earliest);
    push(tag, hash(t.name), Ns::html);
    list_.push_back({false, tag, t.attrs, stack_.back().id, true});
  }

  void push_marker() { list_.push_back({true, GUMBO_TAG_UNKNOWN, 0, 0, false}); }

  void text(std::size_t from, std::size_t to) {
    if (distrust_ || top().ns != Ns::html) return;
    GumboTag mode = structure_tag();
    if (mode == GUMBO_TAG_SELECT) return;
    if (mode == GUMBO_TAG_TABLE || section(mode) || mode == GUMBO_TAG_TR || mode == GUMBO_TAG_COLGROUP) {
      bool blank = true;
      for (std::size_t k = from; k < to && blank; ++k) blank = space(s_[k]);
      if (blank) return;  // kept in the table, not reopened
    }
    reconstruct();
  }

  // ---- Start tags ------------------------------------------------------

  void start(const Tag& t) {
    if (distrust_) return;
    GumboTag tag = gumbo_tagn_enum(t.name.data(), static_cast<unsigned>(t.name.size()));
    const Entry& cur = top();
    if (cur.ns != Ns::html) {
      if (cur.ns == Ns::math && cur.tag == GUMBO_TAG_ANNOTATION_XML) {
        distrust();  // HTML or not depends on its encoding attribute
        return;
      }
      bool html_point = cur.ns == Ns::svg
                            ? (cur.name == hash("foreignobject") || cur.name == hash("desc") ||
                               cur.name == hash("title"))
                            : (in(cur.tag, {GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS,
                                            GUMBO_TAG_MTEXT}) &&
                               tag != GUMBO_TAG_MGLYPH && tag != GUMBO_TAG_MALIGNMARK);
      if (!html_point) {
        if (!t.self_closing) push(tag, hash(t.name), cur.ns);
        return;
      }
    }
    html_start(t, tag);
  }

  // Start tags before which the tree builder, in body, reopens formatting
  // elements: all but those with rules of their own that do not.
  static bool reopens(GumboTag t) {
    if (closes_p(t) || heading(t) || table_part(t)) return false;
    return !in(t, {GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_TEXTAREA, GUMBO_TAG_IFRAME,
                   GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES, GUMBO_TAG_RB, GUMBO_TAG_RTC, GUMBO_TAG_RP, GUMBO_TAG_RT,
                   GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_HTML, GUMBO_TAG_BODY,
                   GUMBO_TAG_HEAD, GUMBO_TAG_FRAMESET, GUMBO_TAG_FRAME, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE,
                   GUMBO_TAG_TITLE, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_LINK,
                   GUMBO_TAG_META, GUMBO_TAG_TEMPLATE, GUMBO_TAG_MENUITEM, GUMBO_TAG_ISINDEX}) ||
           t == GUMBO_TAG_XMP;
  }

  void html_start(const Tag& t, GumboTag tag) {
    GumboTag mode = structure_tag();

    if (mode == GUMBO_TAG_SELECT) {
      auto sel = find_tag(Scope::select, GUMBO_TAG_SELECT);
      switch (tag) {
        case GUMBO_TAG_OPTION:
          if (top().tag == GUMBO_TAG_OPTION) pop_to(stack_.size() - 1);
          push(tag, hash(t.name), Ns::html);
          return;
        case GUMBO_TAG_OPTGROUP:
          if (top().tag == GUMBO_TAG_OPTION) pop_to(stack_.size() - 1);
          if (top().tag == GUMBO_TAG_OPTGROUP) pop_to(stack_.size() - 1);
          push(tag, hash(t.name), Ns::html);
          return;
        case GUMBO_TAG_SELECT:
          if (sel > 0) pop_to(static_cast<std::size_t>(sel));
          return;
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_TEXTAREA:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
          if (sel <= 0) return;
          if (tag != GUMBO_TAG_INPUT && tag != GUMBO_TAG_KEYGEN && tag != GUMBO_TAG_TEXTAREA &&
              !table_below(static_cast<std::size_t>(sel)))
            return;
          pop_to(static_cast<std::size_t>(sel));
          html_start(t, tag);
          return;
        case GUMBO_TAG_SCRIPT:
          raw_text(Raw::script, t.name);
          return;
        case GUMBO_TAG_TEMPLATE:
          distrust();
          return;
        default:
          return;  // ignored inside a select
      }
    }

    if (mode == GUMBO_TAG_COLGROUP && top().tag == GUMBO_TAG_COLGROUP && tag != GUMBO_TAG_COL &&
        tag != GUMBO_TAG_TEMPLATE) {
      pop_to(stack_.size() - 1);
      html_start(t, tag);
      return;
    }

    if (table_part(tag)) {
      table_start(t, tag, mode);
      return;
    }
    if (tag == GUMBO_TAG_TABLE && (mode == GUMBO_TAG_TABLE || section(mode) || mode == GUMBO_TAG_TR)) {
      auto k = find_tag(Scope::table, GUMBO_TAG_TABLE);
      if (k <= 0) return;
      pop_to(static_cast<std::size_t>(k));
      html_start(t, tag);
      return;
    }
    if (tag == GUMBO_TAG_FORM && (mode == GUMBO_TAG_TABLE || section(mode) || mode == GUMBO_TAG_TR))
      return;  // inserted and popped at once

    body_start(t, tag);
  }

  void table_start(const Tag& t, GumboTag tag, GumboTag mode) {
    if (mode == GUMBO_TAG_BODY) return;  // ignored outside tables
    uint64_t name = hash(t.name);
    if (mode == GUMBO_TAG_TEMPLATE) {
      if (tag != GUMBO_TAG_COL) push(tag, name, Ns::html);
      if (cell(tag) || tag == GUMBO_TAG_CAPTION) push_marker();
      return;
    }
    // Close an open cell or caption, then fall back to the level the new
    // element belongs at.
    if (auto k = find(Scope::table, [](const Entry& e) { return cell(e.tag) || e.tag == GUMBO_TAG_CAPTION; });
        k > 0)
      pop_to(static_cast<std::size_t>(k), true);
    if (cell(tag)) {
      if (!clear_back_to([](GumboTag x) { return x == GUMBO_TAG_TR; })) {
        if (!clear_back_to(section)) {
          clear_back_to([](GumboTag x) { return x == GUMBO_TAG_TABLE || x == GUMBO_TAG_TEMPLATE; });
          push(GUMBO_TAG_TBODY, hash("tbody"), Ns::html);
        }
        push(GUMBO_TAG_TR, hash("tr"), Ns::html);
      }
      push(tag, name, Ns::html);
      push_marker();
      return;
    }
    if (tag == GUMBO_TAG_TR) {
      if (auto k = find_tag(Scope::table, GUMBO_TAG_TR); k > 0) pop_to(static_cast<std::size_t>(k));
      if (!clear_back_to(section)) {
        clear_back_to([](GumboTag x) { return x == GUMBO_TAG_TABLE || x == GUMBO_TAG_TEMPLATE; });
        push(GUMBO_TAG_TBODY, hash("tbody"), Ns::html);
      }
      push(tag, name, Ns::html);
      return;
    }
    // caption, colgroup, col, tbody, thead, tfoot: back to the table itself.
    if (auto k = find_tag(Scope::table, GUMBO_TAG_TR); k > 0) pop_to(static_cast<std::size_t>(k));
    if (auto k = find(Scope::table, [](const Entry& e) { return section(e.tag); }); k > 0)
      pop_to(static_cast<std::size_t>(k));
    if (tag == GUMBO_TAG_COL && top().tag == GUMBO_TAG_COLGROUP) return;
    if (auto k = find(Scope::table, [](const Entry& e) { return e.tag == GUMBO_TAG_COLGROUP; }); k > 0)
      pop_to(static_cast<std::size_t>(k));
    clear_back_to([](GumboTag x) { return x == GUMBO_TAG_TABLE || x == GUMBO_TAG_TEMPLATE; });
    if (tag == GUMBO_TAG_COL) {
      push(GUMBO_TAG_COLGROUP, hash("colgroup"), Ns::html);
      return;
    }
    push(tag, name, Ns::html);
    if (tag == GUMBO_TAG_CAPTION) push_marker();
  }

  void body_start(const Tag& t, GumboTag tag) {
    uint64_t name = hash(t.name);
    switch (tag) {
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_HEAD:
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_FRAMESET:
        return;
      case GUMBO_TAG_TEMPLATE:
        distrust();  // its content has insertion modes of its own
        return;
      case GUMBO_TAG_SELECT:
        for (const Entry& e : stack_)
          if (e.ns != Ns::html) {
            distrust();  // gumbo closes more than the select here
            return;
          }
        break;
      case GUMBO_TAG_A:
        if (!adoption(tag, true)) return;
        break;
      case GUMBO_TAG_NOBR:
        if (find_tag(Scope::normal, tag) > 0 && !adoption(tag, false)) return;
        break;
      case GUMBO_TAG_BUTTON:
        if (auto k = find_tag(Scope::normal, tag); k > 0) pop_to(static_cast<std::size_t>(k));
        break;
      case GUMBO_TAG_RB:
      case GUMBO_TAG_RTC:
      case GUMBO_TAG_RP:
      case GUMBO_TAG_RT:
        if (find_tag(Scope::normal, GUMBO_TAG_RUBY) > 0)
          while (top().ns == Ns::html && in(top().tag, {GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTION,
                                                       GUMBO_TAG_OPTGROUP, GUMBO_TAG_P, GUMBO_TAG_RP, GUMBO_TAG_RT}))
            pop_to(stack_.size() - 1);
        break;
      default:
        break;
    }
    if (reopens(tag) && tag != GUMBO_TAG_OPTION && tag != GUMBO_TAG_OPTGROUP) reconstruct();
    switch (tag) {
      case GUMBO_TAG_SVG:
      case GUMBO_TAG_MATH:
        if (!t.self_closing) push(tag, name, tag == GUMBO_TAG_SVG ? Ns::svg : Ns::math);
        return;
      case GUMBO_TAG_SCRIPT:
        raw_text(Raw::script, t.name);
        return;
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_NOFRAMES:
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_NOEMBED:
        raw_text(Raw::rawtext, t.name);
        return;
      case GUMBO_TAG_XMP:
        close_p();
        reconstruct();
        raw_text(Raw::rawtext, t.name);
        return;
      case GUMBO_TAG_TITLE:
      case GUMBO_TAG_TEXTAREA:
        raw_text(Raw::rcdata, t.name);
        return;
      case GUMBO_TAG_PLAINTEXT:
        close_p();
        raw_text(Raw::plaintext, t.name);
        return;
      case GUMBO_TAG_LI:
      case GUMBO_TAG_DD:
      case GUMBO_TAG_DT:
        for (std::size_t k = stack_.size(); k-- > 1;) {
          const Entry& e = stack_[k];
          if (e.ns != Ns::html) break;
          bool same = tag == GUMBO_TAG_LI ? e.tag == GUMBO_TAG_LI : (e.tag == GUMBO_TAG_DD || e.tag == GUMBO_TAG_DT);
          if (same) {
            pop_to(k);
            break;
          }
          if (special_html(e.tag) && !in(e.tag, {GUMBO_TAG_ADDRESS, GUMBO_TAG_DIV, GUMBO_TAG_P})) break;
        }
        close_p();
        push(tag, name, Ns::html);
        return;
      case GUMBO_TAG_OPTION:
      case GUMBO_TAG_OPTGROUP:
        if (top().tag == GUMBO_TAG_OPTION && top().ns == Ns::html) pop_to(stack_.size() - 1);
        reconstruct();
        push(tag, name, Ns::html);
        return;
      case GUMBO_TAG_APPLET:
      case GUMBO_TAG_MARQUEE:
      case GUMBO_TAG_OBJECT:
        push(tag, name, Ns::html);
        push_marker();
        return;
      default:
        break;
    }
    if (void_element(tag)) {
      if (tag == GUMBO_TAG_HR) close_p();
      return;
    }
    if (closes_p(tag)) {
      close_p();
      if (heading(tag) && top().ns == Ns::html && heading(top().tag)) pop_to(stack_.size() - 1);
    }
    if (formatting(tag)) {
      push_formatting(t, tag);
      return;
    }
    push(tag, name, Ns::html);
  }

  // ---- End tags --------------------------------------------------------

  void end(const Tag& t) {
    if (distrust_) return;
    GumboTag tag = gumbo_tagn_enum(t.name.data(), static_cast<unsigned>(t.name.size()));
    uint64_t name = hash(t.name);
    if (top().ns != Ns::html) {
      for (std::size_t k = stack_.size() - 1; k > 0; --k) {
        if (stack_[k].name == name && stack_[k].ns != Ns::html) {
          pop_to(k);
          return;
        }
        if (stack_[k - 1].ns == Ns::html) break;
      }
    }
    html_end(tag, name);
  }

  void html_end(GumboTag tag, uint64_t name) {
    GumboTag mode = structure_tag();
    if (mode == GUMBO_TAG_SELECT) {
      switch (tag) {
        case GUMBO_TAG_OPTION:
          if (top().tag == GUMBO_TAG_OPTION) pop_to(stack_.size() - 1);
          return;
        case GUMBO_TAG_OPTGROUP:
          if (top().tag == GUMBO_TAG_OPTION && stack_.size() > 2 &&
              stack_[stack_.size() - 2].tag == GUMBO_TAG_OPTGROUP)
            pop_to(stack_.size() - 1);
          if (top().tag == GUMBO_TAG_OPTGROUP) pop_to(stack_.size() - 1);
          return;
        case GUMBO_TAG_SELECT:
          if (auto k = find_tag(Scope::select, GUMBO_TAG_SELECT); k > 0) pop_to(static_cast<std::size_t>(k));
          return;
        case GUMBO_TAG_TEMPLATE:
          break;
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH: {
          auto sel = find_tag(Scope::select, GUMBO_TAG_SELECT);
          if (sel <= 0 || !table_below(static_cast<std::size_t>(sel)) || find_tag(Scope::table, tag) <= 0) return;
          pop_to(static_cast<std::size_t>(sel));
          html_end(tag, name);
          return;
        }
        default:
          return;
      }
    }

    switch (tag) {
      case GUMBO_TAG_TABLE:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_TR:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_CAPTION:
        if (mode == GUMBO_TAG_BODY || mode == GUMBO_TAG_TEMPLATE) {
          other_end(tag, name);
        } else if (auto k = find_tag(Scope::table, tag); k > 0) {
          pop_to(static_cast<std::size_t>(k), true);
        }
        return;
      case GUMBO_TAG_COLGROUP:
        if (top().tag == GUMBO_TAG_COLGROUP) pop_to(stack_.size() - 1);
        return;
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_COL:
        return;
      case GUMBO_TAG_TEMPLATE:
        for (std::size_t k = stack_.size(); k-- > 1;)
          if (stack_[k].ns == Ns::html && stack_[k].tag == GUMBO_TAG_TEMPLATE) {
            pop_to(k, true);
            break;
          }
        return;
      case GUMBO_TAG_FORM:
        if (auto k = find_tag(Scope::normal, GUMBO_TAG_FORM); k > 0) {
          // The form element alone leaves the stack.
          stack_.erase(stack_.begin() + k);
        }
        return;
      case GUMBO_TAG_P:
        if (auto k = find_tag(Scope::button, GUMBO_TAG_P); k > 0) pop_to(static_cast<std::size_t>(k));
        return;
      case GUMBO_TAG_LI:
        if (auto k = find_tag(Scope::list, GUMBO_TAG_LI); k > 0) pop_to(static_cast<std::size_t>(k));
        return;
      case GUMBO_TAG_BR:
        return;  // read as <br>
      default:
        break;
    }
    if (heading(tag)) {
      if (auto k = find(Scope::normal, [](const Entry& e) { return heading(e.tag); }); k > 0)
        pop_to(static_cast<std::size_t>(k));
      return;
    }
    if (block_end(tag)) {
      if (auto k = find_tag(Scope::normal, tag); k > 0) pop_to(static_cast<std::size_t>(k), true);
      return;
    }
    if (formatting(tag)) {
      bool listed = false;
      for (std::size_t k = list_.size(); k-- > 0 && !list_[k].marker;)
        if (list_[k].tag == tag) listed = true;
      if (listed)
        adoption(tag, false);
      else
        other_end(tag, name);
      return;
    }
    other_end(tag, name);
  }

  // The adoption agency for the last listed element `tag`, where it comes
  // down to removing that element: false, with the model no longer trusted,
  // where it would move elements about. `remove` is the rule of the <a>
  // start tag: the element also leaves the stack when it is out of scope.
  bool adoption(GumboTag tag, bool remove) {
    // The current node of that name, no longer listed, is simply popped.
    bool popped = false;
    if (top().ns == Ns::html && top().tag == tag && entry_for(top().id) == nullptr) {
      pop_to(stack_.size() - 1);
      if (!remove) return true;
      popped = true;
    }
    std::ptrdiff_t found = -1;
    for (std::size_t k = list_.size(); k-- > 0;) {
      if (list_[k].marker) break;
      if (list_[k].tag == tag) {
        found = static_cast<std::ptrdiff_t>(k);
        break;
      }
    }
    if (found < 0) return true;
    uint32_t id = list_[static_cast<std::size_t>(found)].id;
    if (!list_[static_cast<std::size_t>(found)].open) {
      list_.erase(list_.begin() + found);
      --ghosts_;
      return true;
    }
    if (popped) {
      // <a> then takes the listed element out of the list and the stack alone.
      list_.erase(list_.begin() + found);
      for (std::size_t k = stack_.size(); k-- > 1;)
        if (stack_[k].id == id) {
          stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(k));
          break;
        }
      return true;
    }
    std::ptrdiff_t pos = -1;
    bool blocked = false, scoped = true;
    for (std::size_t k = stack_.size(); k-- > 1;) {
      const Entry& e = stack_[k];
      if (e.id == id) {
        pos = static_cast<std::ptrdiff_t>(k);
        break;
      }
      if (boundary(e, Scope::normal)) scoped = false;
      if (e.ns != Ns::html || special_html(e.tag)) blocked = true;
    }
    if (pos <= 0) {
      distrust();
      return false;
    }
    if (!scoped) {
      if (!remove) return true;  // out of scope: the end tag is ignored
      stack_.erase(stack_.begin() + pos);
    } else if (blocked) {
      distrust();
      return false;
    } else {
      pop_to(static_cast<std::size_t>(pos));
    }
    for (std::size_t k = list_.size(); k-- > 0;)
      if (!list_[k].marker && list_[k].id == id) {
        if (!list_[k].open) --ghosts_;
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    return true;
  }

  // "Any other end tag": the nearest element of that name, unless a special
  // element comes first.
  void other_end(GumboTag tag, uint64_t name) {
    for (std::size_t k = stack_.size(); k-- > 1;) {
      const Entry& e = stack_[k];
      if (e.ns == Ns::html && e.name == name && (tag == GUMBO_TAG_UNKNOWN || e.tag == tag)) {
        pop_to(k);
        return;
      }
      if (e.ns == Ns::html ? special_html(e.tag) || boundary(e, Scope::normal) : boundary(e, Scope::normal)) return;
    }
  }
};

}  // namespace

HtmlShape html_shape(std::string_view html, std::size_t limit) {
  HtmlShape shape;
  for (std::size_t k = 0; k + 1 < html.size(); ++k)
    if (html[k] == '<' && alpha(html[k + 1])) ++shape.tags;
  Scanner scanner(html, limit);
  shape.depth = scanner.run();
  shape.attributes = scanner.most_attributes();
  return shape;
}

}  // namespace corvelline::parse
