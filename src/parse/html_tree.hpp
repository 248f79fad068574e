// An HTML5 parse of message HTML as a body fragment (or as a whole
// document), within a budget.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace corvelline::parse {

// What one parse may take: the bytes its tree holds at once, and the thread
// CPU time (`HtmlTree::cpu_seconds`) by which it must be done.
struct TreeLimits {
  std::size_t bytes;
  double deadline;
};

// The parse tree of one fragment (gumbo, context element body, no error
// list), or with `Whole::document` of a whole document.
// Every allocation of the parse is counted; a parse that would hold more than
// its limit in bytes at once, or that is not done by its deadline, is
// abandoned and all its memory freed, and `parse` gives nullptr. The tree
// points into `html`, which must outlive it.
class HtmlTree {
 public:
  enum class Whole { fragment, document };
  static std::unique_ptr<HtmlTree> parse(std::string_view html, const TreeLimits& limits,
                                         Whole whole = Whole::fragment);
  // The calling thread's CPU time in seconds.
  static double cpu_seconds();
  ~HtmlTree();
  HtmlTree(const HtmlTree&) = delete;
  HtmlTree& operator=(const HtmlTree&) = delete;

  // The html element whose children are the fragment's nodes (a
  // document's: its head and its body or frameset).
  const GumboNode* root() const { return output_->root; }

  // The bytes the tree holds: chunks of its arena and its large blocks.
  std::size_t bytes() const;

  struct Budget;

 private:
  HtmlTree() = default;
  std::unique_ptr<Budget> budget_;
  GumboOptions options_{};
  GumboOutput* output_ = nullptr;
};

}  // namespace corvelline::parse
