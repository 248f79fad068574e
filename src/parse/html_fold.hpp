// Message HTML with its runs of plain text folded, for a cheaper HTML5 parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelline::parse {

// The HTML5 tokenizer reads text one character at a time, and the tree
// builder takes each character as a token of its own. Folding replaces each
// run of plain text with one placeholder, a code point of the supplementary
// private-use planes (U+F0000 to U+10FFFD), before the parse, and `expand`
// puts the runs back into the text of the tree.
//
// A run starts and ends with a character other than white space and holds
// no "<", ">", "&", "-", "!", "]", NUL, CR, other control character,
// noncharacter or placeholder; it never follows "<" directly, nor the name
// or number of a character reference. So wherever the tokenizer meets a run
// in its data, RCDATA, RAWTEXT, script, PLAINTEXT or CDATA states, the run
// does not move it to another state, and neither does the placeholder; the
// tree builder then takes the run's characters and the placeholder alike in
// every insertion mode that inserts the first of them (it decides on the
// first character, and the run's first and last are not white space), and
// the text of the tree is the same once the runs are back.
//
// Everywhere else, inside a tag, a comment or a doctype, the placeholder is
// not text: it ends up in an attribute, a comment, a dropped token, or is
// ignored by the tree builder, and `complete` tells. The caller must then
// parse the input unfolded. The one way from an attribute into text, the
// prompt of <isindex>, is not folded at all.
//
// Which runs to fold is found with the tokenizer's rules for the data state
// alone (tags, comments and declarations are copied as they are). Where the
// input has raw text, that may fold a run the parse does not see as text;
// `complete` then fails and costs a second parse, nothing else. Runs are
// folded in order while their table holds no more than a quarter of the
// input's size (or 65,536 runs, if that is more) and placeholders last; the
// rest stay as they are.
class FoldedHtml {
 public:
  // Nothing when folding would not help, or when the input may produce a
  // code point of the placeholder range by itself (raw, or through a
  // numeric character reference) or holds an <isindex>.
  static std::optional<FoldedHtml> fold(std::string_view html);

  // The folded text. The object keeps a view of the input, which must
  // outlive it.
  const std::string& html() const { return html_; }

  // `s`, the content of a text node from the parse of html(), with every
  // placeholder replaced by its run, passed piece by piece to `out`.
  template <class Out>
  void expand(std::string_view s, Out&& out) {
    std::size_t from = 0;
    for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
      if (static_cast<unsigned char>(s[i]) < 0xF3) continue;
      uint32_t index = 0;
      if (!placeholder(s.substr(i), index) || index >= runs_.size()) continue;
      out(s.substr(from, i - from));
      out(run(index));
      i += 3;
      from = i + 1;
    }
    out(s.substr(from));
  }

  // Whether every placeholder went through `expand` exactly once: the
  // parse then has the unfolded input's tree.
  bool complete() const { return expanded_ == runs_.size() && !repeated_; }

 private:
  std::string html_;
  std::vector<std::pair<uint32_t, uint32_t>> runs_;  // offset and length in the input
  std::vector<bool> seen_;
  std::size_t expanded_ = 0;
  bool repeated_ = false;
  std::string_view source_;

  // Whether `s` starts with a placeholder, and its index.
  static bool placeholder(std::string_view s, uint32_t& index);
  // The run of placeholder `index`, marked as seen.
  std::string_view run(uint32_t index);
};

}  // namespace corvelline::parse
