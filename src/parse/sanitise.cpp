#include "parse/sanitise.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "parse/domain.hpp"
#include "parse/html_fold.hpp"
#include "parse/html_guard.hpp"
#include "parse/html_tree.hpp"
#include "parse/html_url.hpp"

namespace corvelline::parse {
namespace {

// Past these the input is shown as text: deeper nesting makes the HTML5 parse
// slow (its stack is searched for most tokens) and WebKit stops nesting at
// 512 levels anyway; and the parser checks each attribute of a tag against
// all its earlier ones.
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kMaxAttributes = 256;
// What one call may spend, from the size of its input. A parse's tree and
// the output written from it share kBaseBytes plus kBytesPerByte for each
// byte of input (newsletters take 4 to 8 bytes of tree and about 1 of
// output per byte, the most where tables and attributes are dense); all
// parses of one call share kBaseSeconds plus kSecondsPerMegabyte of thread
// CPU time. Input over either is shown as text.
constexpr std::size_t kBaseBytes = 16u << 20;
constexpr std::size_t kBytesPerByte = 8;
constexpr double kBaseSeconds = 2.0;
constexpr double kSecondsPerMegabyte = 0.25;
// Readings of the output after the first; markup that has not settled by
// then is shown as text.
constexpr int kMaxPasses = 3;

constexpr std::array kElements = {
    GUMBO_TAG_A,       GUMBO_TAG_ABBR,   GUMBO_TAG_ACRONYM, GUMBO_TAG_AREA,       GUMBO_TAG_ARTICLE,
    GUMBO_TAG_ASIDE,   GUMBO_TAG_B,      GUMBO_TAG_BDI,     GUMBO_TAG_BDO,        GUMBO_TAG_BLOCKQUOTE,
    GUMBO_TAG_BR,      GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER, GUMBO_TAG_CITE,       GUMBO_TAG_CODE,
    GUMBO_TAG_COL,     GUMBO_TAG_COLGROUP, GUMBO_TAG_DATA,  GUMBO_TAG_DD,         GUMBO_TAG_DEL,
    GUMBO_TAG_DETAILS, GUMBO_TAG_DFN,    GUMBO_TAG_DIV,     GUMBO_TAG_DL,         GUMBO_TAG_DT,
    GUMBO_TAG_EM,      GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FONT,    GUMBO_TAG_FOOTER,
    GUMBO_TAG_H1,      GUMBO_TAG_H2,     GUMBO_TAG_H3,      GUMBO_TAG_H4,         GUMBO_TAG_H5,
    GUMBO_TAG_H6,      GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP,  GUMBO_TAG_HR,         GUMBO_TAG_I,
    GUMBO_TAG_IMG,     GUMBO_TAG_INS,    GUMBO_TAG_KBD,     GUMBO_TAG_LI,         GUMBO_TAG_MAP,
    GUMBO_TAG_MARK,    GUMBO_TAG_NAV,    GUMBO_TAG_OL,      GUMBO_TAG_P,          GUMBO_TAG_PRE,
    GUMBO_TAG_Q,       GUMBO_TAG_RP,     GUMBO_TAG_RT,      GUMBO_TAG_RTC,        GUMBO_TAG_RUBY,
    GUMBO_TAG_S,       GUMBO_TAG_SAMP,   GUMBO_TAG_SMALL,   GUMBO_TAG_SPAN,       GUMBO_TAG_STRIKE,
    GUMBO_TAG_STRONG,  GUMBO_TAG_STYLE,  GUMBO_TAG_SUB,     GUMBO_TAG_SUMMARY,    GUMBO_TAG_SUP,
    GUMBO_TAG_TABLE,   GUMBO_TAG_TBODY,  GUMBO_TAG_TD,      GUMBO_TAG_TH,         GUMBO_TAG_THEAD,
    GUMBO_TAG_TIME,    GUMBO_TAG_TR,     GUMBO_TAG_TT,      GUMBO_TAG_U,          GUMBO_TAG_UL,
    GUMBO_TAG_VAR,     GUMBO_TAG_WBR};
static_assert(kElements.size() == 77);

constexpr std::array<std::string_view, 16> kCommonAttributes = {
    "align", "bgcolor", "border", "cellpadding", "cellspacing", "class", "color", "dir",
    "face",  "height",  "lang",   "size",        "style",       "title", "valign", "width"};

struct ElementAttributes {
  GumboTag tag;
  std::vector<std::string_view> names;
};

const ElementAttributes kElementAttributes[] = {
    {GUMBO_TAG_A, {"href", "hreflang"}},
    {GUMBO_TAG_BDO, {"dir"}},
    {GUMBO_TAG_BLOCKQUOTE, {"cite"}},
    {GUMBO_TAG_COL, {"align", "char", "charoff", "span"}},
    {GUMBO_TAG_COLGROUP, {"align", "char", "charoff", "span"}},
    {GUMBO_TAG_DEL, {"cite", "datetime"}},
    {GUMBO_TAG_INS, {"cite", "datetime"}},
    {GUMBO_TAG_HR, {"align", "size", "width"}},
    {GUMBO_TAG_IMG, {"align", "alt", "height", "src", "width"}},
    {GUMBO_TAG_LI, {"type", "value"}},
    {GUMBO_TAG_OL, {"reversed", "start", "type"}},
    {GUMBO_TAG_Q, {"cite"}},
    {GUMBO_TAG_TABLE, {"align", "char", "charoff", "summary"}},
    {GUMBO_TAG_TBODY, {"align", "char", "charoff"}},
    {GUMBO_TAG_THEAD, {"align", "char", "charoff"}},
    {GUMBO_TAG_TR, {"align", "char", "charoff"}},
    {GUMBO_TAG_TFOOT, {"align", "char", "charoff"}},
    {GUMBO_TAG_TD, {"align", "char", "charoff", "colspan", "headers", "rowspan"}},
    {GUMBO_TAG_TH, {"align", "char", "charoff", "colspan", "headers", "rowspan", "scope"}},
    {GUMBO_TAG_UL, {"type"}},
};

const std::array<bool, GUMBO_TAG_LAST + 1> kAllowed = [] {
  std::array<bool, GUMBO_TAG_LAST + 1> allowed{};
  for (GumboTag t : kElements) allowed[t] = true;
  return allowed;
}();

const std::array<std::string_view, GUMBO_TAG_LAST + 1> kTagNames = [] {
  std::array<std::string_view, GUMBO_TAG_LAST + 1> names{};
  for (GumboTag t : kElements) names[t] = gumbo_normalized_tagname(t);
  return names;
}();

bool attribute_allowed(GumboTag tag, std::string_view name) {
  for (auto n : kCommonAttributes)
    if (n == name) return true;
  for (const auto& e : kElementAttributes)
    if (e.tag == tag)
      for (auto n : e.names)
        if (n == name) return true;
  return false;
}

bool url_attribute(std::string_view name) { return name == "href" || name == "src" || name == "cite"; }

bool void_element(GumboTag t) {
  return t == GUMBO_TAG_AREA || t == GUMBO_TAG_BR || t == GUMBO_TAG_COL || t == GUMBO_TAG_HR ||
         t == GUMBO_TAG_IMG || t == GUMBO_TAG_WBR;
}

// Characters written as references: 1 in text and attribute values, 2 in
// attribute values only, 4 the lead bytes of sequences to look at. Control
// characters and noncharacters read back as U+FFFD when written raw, and a
// raw CR as LF; a reference keeps them.
constexpr std::array<uint8_t, 256> kEscaped = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['\t'] = t['\n'] = t['\f'] = 0;
  t['&'] = t['<'] = t['>'] = t[0x7F] = 1;
  t['"'] = 2;
  t[0xC2] = t[0xEF] = 4;
  for (int c = 0xF0; c <= 0xF4; ++c) t[c] = 4;
  return t;
}();

// The code point of a C1 control or a noncharacter at `i`, or 0.
uint32_t unreadable(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned c = b(i);
  if (c == 0xC2) {
    len = 2;
    return b(i + 1) >= 0x80 && b(i + 1) <= 0x9F ? 0x80 + (b(i + 1) - 0x80) : 0;
  }
  if (c == 0xEF) {
    len = 3;
    uint32_t cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || cp >= 0xFFFE ? cp : 0;
  }
  len = 4;
  uint32_t cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  return (cp & 0xFFFE) == 0xFFFE ? cp : 0;
}

std::optional<std::string> well_formed(std::string_view in);

// The length of what is written to it.
struct Count {
  std::size_t size = 0;
  void operator+=(std::string_view s) { size += s.size(); }
  void operator+=(char) { ++size; }
};

template <class Out>
void escape(Out& out, std::string_view text, bool attribute) {
  // The input is valid UTF-8, but gumbo writes a numeric character reference
  // past 32 bits ("&#6666666666666") as a stray byte.
  const std::optional<std::string> repaired = well_formed(text);
  if (repaired) text = *repaired;
  const uint8_t mask = attribute ? 7 : 5;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint8_t kind = kEscaped[static_cast<unsigned char>(text[i])] & mask;
    if (kind == 0) continue;
    std::size_t len = 1;
    uint32_t cp = static_cast<unsigned char>(text[i]);
    if (kind == 4 && (cp = unreadable(text, i, len)) == 0) continue;
    out += text.substr(start, i - start);
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        out += "&#";
        out += std::to_string(cp);
        out += ';';
    }
    i += len - 1;
    start = i + 1;
  }
  out += text.substr(start);
}

// Style content is raw text: nothing in it may end the element early.
template <class Out>
void style_text(Out& out, std::string_view css) {
  auto closes = [&](std::size_t i) {
    static constexpr std::string_view word = "</style";
    if (i + word.size() > css.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      char c = css[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != word[k]) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < css.size(); ++i) {
    if (css[i] == '<' && closes(i)) {
      out += "<\\/";
      ++i;
      continue;
    }
    out += css[i];
  }
}

// Where the HTML5 tree builder would put an element of the output when it
// reads it back. Each kept element carries what its ancestors leave open.
struct Context {
  GumboTag tag;
  bool p_open;     // a p element in button scope
  bool li_open;    // an li that a new li would close
  bool dl_open;    // a dd or dt that a new dd or dt would close
  bool a_open;     // an a element since the last table cell or caption
  bool ruby_open;  // a ruby element in scope
};

bool in(GumboTag t, std::initializer_list<GumboTag> set) {
  for (GumboTag s : set)
    if (s == t) return true;
  return false;
}

// Kept elements before whose start tag the tree builder closes an open p.
bool closes_p(GumboTag t) {
  return in(t, {GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS,
                GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER,
                GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_SUMMARY,
                GUMBO_TAG_UL, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
                GUMBO_TAG_PRE, GUMBO_TAG_HR, GUMBO_TAG_TABLE, GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT});
}

bool heading(GumboTag t) {
  return in(t, {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});
}

// Kept elements that stop the search for an li, dd or dt to close.
bool special(GumboTag t) {
  return !in(t, {GUMBO_TAG_A, GUMBO_TAG_ABBR, GUMBO_TAG_ACRONYM, GUMBO_TAG_B, GUMBO_TAG_BDI, GUMBO_TAG_BDO,
                 GUMBO_TAG_CITE, GUMBO_TAG_CODE, GUMBO_TAG_DATA, GUMBO_TAG_DEL, GUMBO_TAG_DFN, GUMBO_TAG_DIV,
                 GUMBO_TAG_EM, GUMBO_TAG_FONT, GUMBO_TAG_I, GUMBO_TAG_INS, GUMBO_TAG_KBD, GUMBO_TAG_MAP,
                 GUMBO_TAG_MARK, GUMBO_TAG_P, GUMBO_TAG_Q, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC, GUMBO_TAG_RUBY,
                 GUMBO_TAG_S, GUMBO_TAG_SAMP, GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG,
                 GUMBO_TAG_SUB, GUMBO_TAG_SUP, GUMBO_TAG_TIME, GUMBO_TAG_TT, GUMBO_TAG_U, GUMBO_TAG_VAR});
}

bool cell_or_caption(GumboTag t) { return t == GUMBO_TAG_TD || t == GUMBO_TAG_TH || t == GUMBO_TAG_CAPTION; }

// Parents whose content the tree builder restricts (the table model).
bool table_box(GumboTag t) {
  return in(t, {GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_COLGROUP});
}

// Whether `child` read back under `parent` lands there.
bool fits(const Context& parent, GumboTag child) {
  switch (parent.tag) {
    case GUMBO_TAG_TABLE:
      return in(child, {GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_STYLE});
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
      return child == GUMBO_TAG_TR || child == GUMBO_TAG_STYLE;
    case GUMBO_TAG_TR:
      return child == GUMBO_TAG_TD || child == GUMBO_TAG_TH || child == GUMBO_TAG_STYLE;
    case GUMBO_TAG_COLGROUP:
      return child == GUMBO_TAG_COL;
    default:
      break;
  }
  switch (child) {
    case GUMBO_TAG_CAPTION: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_COL:
      return false;
    default:
      break;
  }
  if (parent.p_open && closes_p(child)) return false;
  if (child == GUMBO_TAG_LI && parent.li_open) return false;
  if ((child == GUMBO_TAG_DD || child == GUMBO_TAG_DT) && parent.dl_open) return false;
  if (heading(child) && heading(parent.tag)) return false;
  if (child == GUMBO_TAG_A && parent.a_open) return false;
  // Ruby parts close the elements that end implicitly.
  if (in(child, {GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC}) && parent.ruby_open &&
      in(parent.tag, {GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC, GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI,
                      GUMBO_TAG_P}))
    return false;
  return true;
}

Context inside(const Context& parent, GumboTag tag) {
  bool scope_end = in(tag, {GUMBO_TAG_TABLE, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION});
  Context c{tag, false, false, false, false, false};
  c.p_open = tag == GUMBO_TAG_P || (parent.p_open && !scope_end);
  c.li_open = tag == GUMBO_TAG_LI || (parent.li_open && !special(tag));
  c.dl_open = tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT || (parent.dl_open && !special(tag));
  c.a_open = tag == GUMBO_TAG_A || (parent.a_open && !cell_or_caption(tag));
  c.ruby_open = tag == GUMBO_TAG_RUBY || (parent.ruby_open && !scope_end);
  return c;
}

class Writer {
 public:
  // `folded`, when given, is what the tree was parsed from; the writer
  // expands its placeholders. `limit` bounds the size of the output; past
  // it the walk stops with `over` set.
  // The output is reserved at its limit at once, so that it never needs a
  // copy of itself to grow: the pages it does not fill are never touched.
  Writer(FoldedHtml* folded, std::size_t limit) : folded_(folded), limit_(limit) { out.reserve(limit); }

  std::string out;
  bool over = false;
  // False when some element or text of the output would land elsewhere if
  // the output were parsed again.
  bool settled = true;
  // True when the output nests more than half the depth allowed: the parse
  // adds elements the input left out (a table's tbody and tr), so the output
  // may be deeper than the input and must be checked against the bounds.
  bool deep = false;

  void write(const GumboNode* root) {
    struct Frame {
      const GumboNode* node;
      unsigned next;
      bool kept;
    };
    std::vector<Frame> stack{{root, 0, false}};
    std::vector<Context> kept{{GUMBO_TAG_BODY, false, false, false, false, false}};
    while (!stack.empty()) {
      if (over || out.size() > limit_) {
        over = true;
        return;
      }
      Frame& f = stack.back();
      const GumboVector& children = f.node->v.element.children;
      if (f.next == children.length) {
        if (f.kept) {
          out += "</";
          out += kTagNames[f.node->v.element.tag];
          out += '>';
          pre_pending_ = false;
          kept.pop_back();
        }
        stack.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
      switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          if (table_box(kept.back().tag) && child->type != GUMBO_NODE_WHITESPACE) settled = false;
          text(child->v.text.text);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          const GumboElement& el = child->v.element;
          // A script goes with its content, and so does an HTML title,
          // whose text names the document and is no part of the body.
          if (el.tag == GUMBO_TAG_SCRIPT || (el.tag == GUMBO_TAG_TITLE && el.tag_namespace == GUMBO_NAMESPACE_HTML)) {
            skip(el);
            break;
          }
          if (el.tag_namespace == GUMBO_NAMESPACE_HTML && kAllowed[el.tag]) {
            if (!fits(kept.back(), el.tag)) settled = false;
            start_tag(el);
            if (void_element(el.tag)) break;
            if (el.tag == GUMBO_TAG_STYLE) {
              style(el);
              break;
            }
            kept.push_back(inside(kept.back(), el.tag));
            if (kept.size() > kMaxDepth / 2) deep = true;
            stack.push_back({child, 0, true});
          } else {
            stack.push_back({child, 0, false});  // its content stays in its place
          }
          break;
        }
        default:
          break;  // comments and the document node
      }
    }
  }

 private:
  FoldedHtml* folded_;
  std::size_t limit_;
  bool pre_pending_ = false;

  // Content left out of the output still has its placeholders accounted for.
  void skip(const GumboElement& el) {
    if (folded_ == nullptr) return;
    for (unsigned i = 0; i < el.children.length; ++i) {
      const auto* c = static_cast<const GumboNode*>(el.children.data[i]);
      if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_CDATA)
        folded_->expand(c->v.text.text, [](std::string_view) {});
    }
  }

  void text(std::string_view t) {
    // The parser drops one newline right after <pre>. A run never starts
    // with white space, so the first character tells with or without folding.
    if (pre_pending_ && !t.empty() && t.front() == '\n') out += '\n';
    if (!t.empty()) pre_pending_ = false;
    if (folded_ == nullptr) {
      if (room_for(t, false)) escape(out, t, false);
      return;
    }
    folded_->expand(t, [&](std::string_view piece) {
      if (room_for(piece, false)) escape(out, piece, false);
    });
  }

  // Whether `s`, escaped, still fits under the limit; sets `over` when not.
  // A text node can be as large as the input, so this is asked before it is
  // written, not after.
  bool room_for(std::string_view s, bool attribute) {
    if (over) return false;
    // No character is written more than six times its size.
    if (out.size() + 6 * s.size() <= limit_) return true;
    Count count;
    escape(count, s, attribute);
    over = out.size() + count.size > limit_;
    return !over;
  }

  void start_tag(const GumboElement& el) {
    pre_pending_ = false;
    out += '<';
    out += kTagNames[el.tag];
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      std::string_view name = a->name;
      if (!attribute_allowed(el.tag, name)) continue;
      if (url_attribute(name) && !url_allowed(a->value)) continue;
      // A mail link's addresses as the reader shows addresses, so that a
      // lookalike domain reaches a new message in its ASCII form.
      const std::string mailto = name == "href" ? shown_mailto(a->value) : std::string();
      const std::string_view value = name == "href" ? std::string_view(mailto) : std::string_view(a->value);
      out += ' ';
      out += name;
      out += "=\"";
      if (!room_for(value, true)) return;
      escape(out, value, true);
      out += '"';
    }
    if (el.tag == GUMBO_TAG_A) out += " rel=\"noopener noreferrer\"";
    out += '>';
    if (el.tag == GUMBO_TAG_PRE) pre_pending_ = true;
  }

  void style(const GumboElement& el) {
    for (unsigned i = 0; i < el.children.length; ++i) {
      const auto* c = static_cast<const GumboNode*>(el.children.data[i]);
      if (c->type != GUMBO_NODE_TEXT && c->type != GUMBO_NODE_WHITESPACE) continue;
      // Unfolded first: "</style" may only appear once the runs are back.
      std::string css;
      if (folded_ != nullptr) folded_->expand(c->v.text.text, [&](std::string_view piece) { css += piece; });
      std::string_view text = folded_ == nullptr ? std::string_view(c->v.text.text) : std::string_view(css);
      // One byte more for each "</style".
      if (over || out.size() + text.size() + text.size() / 7 + 1 > limit_) {
        over = true;
        return;
      }
      style_text(out, text);
    }
    out += "</style>";
  }
};

// The length of the well-formed UTF-8 sequence at `i` (1 to 4), or 0 with
// `bad` set to the length of the maximal ill-formed prefix there, as the
// Encoding Standard reads it.
std::size_t sequence(std::string_view in, std::size_t i, std::size_t& bad) {
  auto c = static_cast<unsigned char>(in[i]);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 1;
  else if (c == 0xE0) n = 2, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) n = 2;
  else if (c == 0xED) n = 2, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) n = 2;
  else if (c == 0xF0) n = 3, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) n = 3;
  else if (c == 0xF4) n = 3, hi = 0x8F;
  std::size_t k = 1;
  for (; k <= n && i + k < in.size(); ++k) {
    auto d = static_cast<unsigned char>(in[i + k]);
    if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) break;
  }
  if (n > 0 && k == n + 1) return n + 1;
  bad = k;
  return 0;
}

// `in` with every ill-formed sequence replaced by U+FFFD; nothing when it
// is valid UTF-8.
std::optional<std::string> well_formed(std::string_view in) {
  std::size_t i = 0, bad = 0;
  while (i < in.size()) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= in.size()) {
      uint64_t w;
      std::memcpy(&w, in.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    std::size_t n = sequence(in, i, bad);
    if (n == 0) break;
    i += n;
  }
  if (i == in.size()) return std::nullopt;
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  out += in.substr(0, i);
  while (i < in.size()) {
    std::size_t n = sequence(in, i, bad);
    if (n > 0) {
      out.append(in, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

bool within_bounds(std::string_view html) {
  HtmlShape shape = html_shape(html, kMaxDepth);
  return shape.depth <= kMaxDepth && shape.attributes <= kMaxAttributes;
}

// One parse and one walk within `limits`, whose bytes the tree and the
// output share; nothing when the input is too deep or too large. `settled`
// tells whether the output reads back as it is; output the bounds would
// refuse is read again, refused, and shown as text.
// With `fold`, the parse reads the input with its text runs folded, which
// gives the same tree and output for far fewer tokens; where a placeholder
// does not come back as text, the input is parsed again as it is. The
// folded input is checked against the bounds too, as it is what the parse
// reads when the two trees differ.
std::optional<std::string> clean(std::string_view html, bool& settled, bool fold, const TreeLimits& limits) {
  if (!within_bounds(html)) return std::nullopt;
  // The output shares the budget with the tree.
  auto walk = [&](const HtmlTree& tree, FoldedHtml* folded) -> std::optional<std::string> {
    Writer w(folded, limits.bytes - std::min(limits.bytes, tree.bytes()));
    w.write(tree.root());
    if (w.over) return std::nullopt;
    settled = w.settled && (!w.deep || within_bounds(w.out));
    return std::move(w.out);
  };
  std::optional<FoldedHtml> folded;
  if (fold) folded = FoldedHtml::fold(html);
  if (folded && within_bounds(folded->html())) {
    // Over budget, the input is shown as text without a second parse: where
    // the two trees agree, the unfolded parse is the larger one.
    auto tree = HtmlTree::parse(folded->html(), limits);
    if (!tree) return std::nullopt;
    // Output over its limit is over it unfolded as well, where the two
    // trees agree.
    auto out = walk(*tree, &*folded);
    if (folded->complete()) return out;
  }
  auto tree = HtmlTree::parse(html, limits);
  if (!tree) return std::nullopt;
  return walk(*tree, nullptr);
}

// `text` escaped in the div of text shown as it is, in one allocation.
std::string text_div(std::string_view text) {
  static constexpr std::string_view open = "<div style=\"white-space:pre-wrap\">", close = "</div>";
  Count count;
  escape(count, text, false);
  std::string doc;
  doc.reserve(open.size() + count.size + close.size());
  doc += open;
  escape(doc, text, false);
  doc += close;
  return doc;
}

// The whole input as text, for input that cannot be parsed within bounds.
std::string flattened(std::string_view html, bool fold, const TreeLimits& limits) {
  std::string doc = text_div(html);
  bool settled = true;
  // The text in its div is held beside the parse and its output.
  if (doc.size() < limits.bytes)
    if (auto out = clean(doc, settled, fold, {limits.bytes - doc.size(), limits.deadline})) return std::move(*out);
  std::string().swap(doc);
  // Too large even as text for the parse's budget: escaped directly, with
  // line breaks as a parser reads them.
  std::string text;
  text.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '\0') continue;
    if (html[i] == '\r') {
      text += '\n';
      if (i + 1 < html.size() && html[i + 1] == '\n') ++i;
      continue;
    }
    text += html[i];
  }
  return text_div(text);
}

// `html` with every "<![CDATA[" made a bogus comment ("<!-[CDATA["); nothing
// when it has none. The gumbo library stops the whole process on a failed
// internal check when a CDATA section in a MathML or SVG text integration
// point inside a table is followed by text
// ("<table><math><mtext><![CDATA[x]]>y"). Outside SVG and MathML the HTML5
// tokenizer reads "<![CDATA[" as a bogus comment anyway; inside them only the
// section's text is lost.
std::optional<std::string> without_cdata(std::string_view html) {
  constexpr std::string_view open = "<![CDATA[";
  std::size_t at = html.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(html.size() + html.size() / open.size() + 1);
  std::size_t from = 0;
  for (; at != std::string_view::npos; at = html.find(open, from)) {
    out.append(html, from, at - from).append("<!-[CDATA[");
    from = at + open.size();
  }
  out.append(html, from);
  return out;
}

// `s` without the room its writer reserved, where that is most of it: the
// caller keeps the text, and the rest of the reservation with it.
std::string fitted(std::string s) {
  if (s.capacity() > 2 * s.size()) s.shrink_to_fit();
  return s;
}

// What one call on `size` bytes of input may spend, from now.
TreeLimits budget(std::size_t size) {
  const double seconds = kBaseSeconds + kSecondsPerMegabyte * static_cast<double>(size) / (1 << 20);
  return {kBaseBytes + kBytesPerByte * size, HtmlTree::cpu_seconds() + seconds};
}

// The cleaned HTML; where it cannot be had within bounds, the source as
// text when `flatten` is set, else nothing.
std::optional<std::string> run(std::string_view html, bool fold, bool flatten) {
  const TreeLimits limits = budget(html.size());
  std::optional<std::string> fixed = well_formed(html);
  const std::string_view text = fixed ? std::string_view(*fixed) : html;
  std::optional<std::string> tamed = without_cdata(text);
  std::string_view input = tamed ? std::string_view(*tamed) : text;
  bool settled = true;
  auto out = clean(input, settled, fold, limits);
  // What the tree builder made of broken markup (foster parenting, the
  // adoption agency, elements dropped from between others) may read back as
  // a different tree. Such output is read again until it reads back the same.
  for (int pass = 0; out && !settled && pass < kMaxPasses; ++pass) {
    auto again = clean(*out, settled, fold, limits);
    if (again && *again == *out) return fitted(std::move(*out));
    out = std::move(again);
  }
  if (out && settled) return fitted(std::move(*out));
  if (!flatten) return std::nullopt;
  return fitted(flattened(text, fold, limits));
}

// Past the end of the last tag that may make the html or the body element or
// add to its attributes ("<html" or "<body" in any case, then white space,
// "/" or ">"), or 0 where there is none. In a tag, a quote after "=" opens
// a value that may hold ">". A match inside a comment or a script's text
// only makes the part read longer: its parse tells what it is.
std::size_t past_root_tags(std::string_view html) {
  static constexpr std::string_view kBlanks = " \t\n\f\r", kAfterName = " \t\n\f\r/>";
  std::size_t last = std::string_view::npos;
  for (std::size_t at = html.find('<'); at != std::string_view::npos && at + 5 <= html.size();
       at = html.find('<', at + 1)) {
    std::string_view name = html.substr(at + 1, 4);
    if (!text::iequals_ascii(name, "html") && !text::iequals_ascii(name, "body")) continue;
    if (at + 5 < html.size() && kAfterName.find(html[at + 5]) == std::string_view::npos) continue;
    last = at;
  }
  if (last == std::string_view::npos) return 0;
  bool value = false;
  for (std::size_t i = last + 5; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '>') return i + 1;
    if (value && (c == '"' || c == '\'')) {
      i = html.find(c, i + 1);
      if (i == std::string_view::npos) break;
      value = false;
    } else if (c == '=') {
      value = true;
    } else if (kBlanks.find(c) == std::string_view::npos) {
      value = false;
    }
  }
  return html.size();
}

}  // namespace

BodyDirection body_direction(std::string_view html) {
  // The elements and their attributes are made by the time their last tag
  // has been read: the rest of the document need not be parsed.
  const std::string_view part = html.substr(0, past_root_tags(html));
  if (part.empty()) return {};
  const TreeLimits limits = budget(part.size());
  std::optional<std::string> fixed = well_formed(part);
  const std::string_view text = fixed ? std::string_view(*fixed) : part;
  std::optional<std::string> tamed = without_cdata(text);
  const std::string_view input = tamed ? std::string_view(*tamed) : text;
  if (!within_bounds(input)) return {};
  auto tree = HtmlTree::parse(input, limits, HtmlTree::Whole::document);
  if (!tree) return {};
  const GumboNode* root = tree->root();
  const GumboNode* body = nullptr;
  for (unsigned i = 0; i < root->v.element.children.length; ++i) {
    const auto* c = static_cast<const GumboNode*>(root->v.element.children.data[i]);
    if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_BODY) body = c;
  }
  BodyDirection found;
  bool lang = false;
  // The body's own values first; an invalid dir there is none, and the html
  // element's shows through, while a lang there, even an empty one, is the
  // body's language.
  for (const GumboNode* element : {body, root}) {
    if (element == nullptr) continue;
    const GumboVector* attributes = &element->v.element.attributes;
    if (const GumboAttribute* a = gumbo_get_attribute(attributes, "dir"); a && found.dir.empty()) {
      for (std::string_view value : {"ltr", "rtl", "auto"})
        if (text::iequals_ascii(a->value, value)) found.dir = value;
    }
    if (const GumboAttribute* a = gumbo_get_attribute(attributes, "lang"); a && !lang) {
      found.lang = a->value;
      lang = true;
    }
  }
  return found;
}

std::string directed(std::string fragment, const BodyDirection& body) {
  if (body.dir.empty() && body.lang.empty()) return fragment;
  std::string out = "<div";
  if (!body.dir.empty()) out += " dir=\"" + body.dir + "\"";
  if (!body.lang.empty()) {
    out += " lang=\"";
    escape(out, body.lang, true);
    out += '"';
  }
  out += '>';
  out.reserve(out.size() + fragment.size() + 6);
  out += fragment;
  out += "</div>";
  return out;
}

std::string sanitise(std::string_view html) { return *run(html, true, true); }

std::optional<std::string> sanitise_markup(std::string_view html) { return run(html, true, false); }

namespace detail {

std::string sanitise_unfolded(std::string_view html) { return *run(html, false, true); }

}  // namespace detail

}  // namespace corvelline::parse
