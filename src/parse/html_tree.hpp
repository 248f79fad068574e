// An HTML5 parse of message HTML as a body fragment, within a budget.
#pragma once

#include <gumbo.h>

#include <memory>
#include <string_view>

namespace corvelline::parse {

// The parse tree of one fragment (gumbo, context element body, no error list).
// Every allocation of the parse is counted; a parse that would hold more than
// `kTreeBytes` at once, or that runs longer than `kTreeSeconds` of thread CPU
// time, is abandoned and all its memory freed, and `parse` gives nullptr.
// The tree points into `html`, which must outlive it.
class HtmlTree {
 public:
  static constexpr std::size_t kTreeBytes = 40u << 20;
  static constexpr double kTreeSeconds = 2.0;

  static std::unique_ptr<HtmlTree> parse(std::string_view html);
  ~HtmlTree();
  HtmlTree(const HtmlTree&) = delete;
  HtmlTree& operator=(const HtmlTree&) = delete;

  // The html element whose children are the fragment's nodes.
  const GumboNode* root() const { return output_->root; }

  struct Budget;

 private:
  HtmlTree() = default;
  std::unique_ptr<Budget> budget_;
  GumboOptions options_{};
  GumboOutput* output_ = nullptr;
};

}  // namespace corvelline::parse
