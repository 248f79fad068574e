#include "parse/html_tree.hpp"

#include <malloc.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <ctime>

namespace corvelline::parse {

// Every block handed to gumbo sits behind a header that links it into one
// list, so that an abandoned parse can free what gumbo still holds.
struct HtmlTree::Budget {
  struct Block {
    Block* prev;
    Block* next;
  };
  static_assert(sizeof(Block) % alignof(std::max_align_t) == 0);

  Block head{&head, &head};
  std::size_t live = 0;
  unsigned calls = 0;
  double started = 0;
  std::jmp_buf abandon;

  static double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }

  static void* allocate(void* self, std::size_t size) {
    auto* b = static_cast<Budget*>(self);
    if ((++b->calls & 1023) == 0 && cpu_seconds() - b->started > kTreeSeconds) std::longjmp(b->abandon, 1);
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (block == nullptr) std::longjmp(b->abandon, 1);
    b->live += malloc_usable_size(block);
    if (b->live > kTreeBytes) {
      b->live -= malloc_usable_size(block);
      std::free(block);
      std::longjmp(b->abandon, 1);
    }
    block->prev = &b->head;
    block->next = b->head.next;
    b->head.next->prev = block;
    b->head.next = block;
    return block + 1;
  }

  static void deallocate(void* self, void* ptr) {
    if (ptr == nullptr) return;
    auto* b = static_cast<Budget*>(self);
    auto* block = static_cast<Block*>(ptr) - 1;
    block->prev->next = block->next;
    block->next->prev = block->prev;
    b->live -= malloc_usable_size(block);
    std::free(block);
  }

  void free_all() {
    while (head.next != &head) deallocate(this, head.next + 1);
  }
};

namespace {

// Kept apart from any object with a destructor: longjmp leaves through here.
GumboOutput* run(HtmlTree::Budget& budget, const GumboOptions& options, std::string_view text) {
  if (setjmp(budget.abandon) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

}  // namespace

std::unique_ptr<HtmlTree> HtmlTree::parse(std::string_view html) {
  std::unique_ptr<HtmlTree> tree(new HtmlTree);
  tree->budget_ = std::make_unique<Budget>();
  tree->options_ = kGumboDefaultOptions;
  tree->options_.allocator = &Budget::allocate;
  tree->options_.deallocator = &Budget::deallocate;
  tree->options_.userdata = tree->budget_.get();
  tree->options_.max_errors = 0;
  tree->options_.fragment_context = GUMBO_TAG_BODY;
  tree->options_.fragment_namespace = GUMBO_NAMESPACE_HTML;
  tree->budget_->started = Budget::cpu_seconds();
  tree->output_ = run(*tree->budget_, tree->options_, html);
  if (tree->output_ == nullptr || tree->output_->root == nullptr) {
    tree->output_ = nullptr;
    tree->budget_->free_all();
    return nullptr;
  }
  return tree;
}

HtmlTree::~HtmlTree() {
  if (output_ != nullptr) gumbo_destroy_output(&options_, output_);
  if (budget_) budget_->free_all();
}

}  // namespace corvelline::parse
