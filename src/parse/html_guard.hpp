// A cheap look at message HTML before it is parsed.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvelline::parse {

struct HtmlShape {
  // Every "<" followed by an ASCII letter: no parse creates more elements
  // from tags than this.
  std::size_t tags = 0;
  // An upper estimate of the deepest stack of open elements that the HTML5
  // parse of the input as a body fragment reaches (the implied html element
  // included). Past `limit` the scan stops and gives a value above `limit`.
  std::size_t depth = 0;
  // The most attributes that one tag carries (duplicates included).
  std::size_t attributes = 0;
};

// Scans `html` (valid UTF-8) with the HTML5 tokenizer's states and a model of
// the tree builder's stack that pops an element only where the tree builder
// certainly does, and keeps the formatting elements that the tree builder can
// reopen. Where the model cannot tell what the tree builder does, it stops
// trusting end tags and counts every later tag as one more level.
HtmlShape html_shape(std::string_view html, std::size_t limit);

}  // namespace corvelline::parse
