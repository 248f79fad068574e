#include "vectors.hpp"

#include <gumbo.h>

#include <cctype>
#include <memory>
#include <vector>

namespace corvelline::parse {
namespace {

bool dangerous_element(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_IFRAME: case GUMBO_TAG_FRAME: case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED: case GUMBO_TAG_APPLET: case GUMBO_TAG_BASE:
    case GUMBO_TAG_META: case GUMBO_TAG_LINK: case GUMBO_TAG_FORM: case GUMBO_TAG_INPUT:
    case GUMBO_TAG_BUTTON: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_SELECT: case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE: case GUMBO_TAG_VIDEO: case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_TITLE: case GUMBO_TAG_UNKNOWN:
      return true;
    default:
      return false;
  }
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The scheme a browser reads from a URL value, lower case, or "".
std::string scheme(std::string v) {
  std::string s;
  for (char c : v)
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  std::size_t colon = s.find(':', b);
  if (colon == std::string::npos) return "";
  std::string sch = lower(s.substr(b, colon - b));
  for (char c : sch)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  return sch;
}

}  // namespace

std::string vectors(const std::string& html) {
  std::string doc = "<!doctype html><html><head></head><body>" + html + "</body></html>";
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> out(
      gumbo_parse_with_options(&kGumboDefaultOptions, doc.data(), doc.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  std::vector<const GumboNode*> todo{out->root};
  while (!todo.empty()) {
    const GumboNode* n = todo.back();
    todo.pop_back();
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& e = n->v.element;
    bool frame = e.tag == GUMBO_TAG_HTML || e.tag == GUMBO_TAG_HEAD || e.tag == GUMBO_TAG_BODY;
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return "foreign element";
    if (!frame && dangerous_element(e.tag)) return std::string("element ") + gumbo_normalized_tagname(e.tag);
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      std::string name = lower(a->name);
      if (frame) return "attribute on " + std::string(gumbo_normalized_tagname(e.tag));
      if (name.rfind("on", 0) == 0) return "event attribute " + name;
      if (name == "action" || name == "formaction" || name == "srcdoc" || name == "srcset" || name == "background" ||
          name == "poster" || name == "data" || name == "http-equiv" || name.find(':') != std::string::npos)
        return "attribute " + name;
      if (name == "href" || name == "src" || name == "cite") {
        std::string s = scheme(a->value);
        if (s == "javascript" || s == "vbscript" || s == "livescript" || s == "file" || s == "about")
          return name + " with scheme " + s;
      }
    }
    if (e.tag == GUMBO_TAG_STYLE)
      for (unsigned i = 0; i < e.children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(e.children.data[i]);
        if (c->type != GUMBO_NODE_TEXT && c->type != GUMBO_NODE_WHITESPACE) return "markup inside style";
      }
    for (unsigned i = 0; i < e.children.length; ++i) todo.push_back(static_cast<const GumboNode*>(e.children.data[i]));
  }
  return "";
}

}  // namespace corvelline::parse
