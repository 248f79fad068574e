#include "parse/html_tree.hpp"

#include <sys/mman.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <ctime>

namespace corvelline::parse {

namespace {

// Memory of kMappedBytes and more is mapped from the system and given back
// to it when freed. From the heap, the arena's memory could stay with the
// process after the parse: a heap gives back only what lies at its top.
constexpr std::size_t kMappedBytes = 64 << 10;

void* map(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Chunks kept by each thread between parses, up to kKeptChunks: memory
// fresh from the system costs a page fault per page on first use.
class SpareChunks {
 public:
  static constexpr std::size_t kKeptChunks = 64;
  SpareChunks() = default;
  SpareChunks(const SpareChunks&) = delete;
  SpareChunks& operator=(const SpareChunks&) = delete;
  ~SpareChunks() {
    while (count_ > 0) munmap(chunks_[--count_], kMappedBytes);
  }
  void* take() { return count_ > 0 ? chunks_[--count_] : map(kMappedBytes); }
  void give(void* chunk) {
    if (count_ < kKeptChunks) chunks_[count_++] = chunk;
    else munmap(chunk, kMappedBytes);
  }

 private:
  void* chunks_[kKeptChunks] = {};
  std::size_t count_ = 0;
};

thread_local SpareChunks spare;

}  // namespace

// Gumbo's allocations come from one arena per parse: blocks of up to
// kSmallBytes are cut from 64 KB chunks and kept on a free list per size
// (8-byte steps) once gumbo frees them; larger ones come from malloc (or
// are mapped, from kMappedBytes on), each
// linked into one list. Every block has a header in front with its size
// class (0 for a large block). What the arena holds, chunks and large
// blocks, counts against the budget, and the whole arena goes at once when
// the tree goes or the parse is abandoned.
struct HtmlTree::Budget {
  // Gumbo's structures hold pointers, sizes and ints, none aligned wider
  // than a pointer: 8-byte steps and headers halve the cost of its many
  // small strings and vectors, most of them under 16 bytes.
  static constexpr std::size_t kStep = sizeof(void*);
  static constexpr std::size_t kSmallBytes = 1024;
  static constexpr std::size_t kChunkBytes = kMappedBytes;
  static_assert(kStep == sizeof(std::size_t) && kStep % alignof(void*) == 0);

  struct Large {
    Large* prev;
    Large* next;
    std::size_t bytes;
    std::size_t size_class;  // 0: the word just in front of the block
  };
  static_assert(sizeof(Large) % kStep == 0);

  Large large{&large, &large, 0, 0};
  void* free_lists[kSmallBytes / kStep + 1] = {};
  void* chunks = nullptr;  // each chunk's first word links to the next
  char* cut = nullptr;
  char* cut_end = nullptr;
  std::size_t live = 0;
  unsigned calls = 0;
  TreeLimits limits{};
  std::jmp_buf abandon;

  void charge(std::size_t bytes) {
    live += bytes;
    if (live > limits.bytes) std::longjmp(abandon, 1);
  }

  static void* allocate(void* self, std::size_t size) {
    auto* b = static_cast<Budget*>(self);
    if ((++b->calls & 1023) == 0 && cpu_seconds() > b->limits.deadline) std::longjmp(b->abandon, 1);
    std::size_t total = (size + 2 * kStep - 1) / kStep * kStep;  // header included
    if (total <= kSmallBytes) return b->small(total);
    if (size > b->limits.bytes) std::longjmp(b->abandon, 1);
    std::size_t bytes = sizeof(Large) + size;
    if (bytes >= kMappedBytes) bytes = (bytes + 4095) / 4096 * 4096;
    auto* l = static_cast<Large*>(bytes >= kMappedBytes ? map(bytes) : std::malloc(bytes));
    if (l == nullptr) std::longjmp(b->abandon, 1);
    l->bytes = bytes;
    l->size_class = 0;
    l->prev = &b->large;
    l->next = b->large.next;
    b->large.next->prev = l;
    b->large.next = l;
    b->charge(l->bytes);  // freed with the arena if this abandons the parse
    return l + 1;
  }

  void* small(std::size_t total) {
    std::size_t size_class = total / kStep;
    char* block;
    if (void* f = free_lists[size_class]) {
      free_lists[size_class] = *static_cast<void**>(f);
      block = static_cast<char*>(f);
    } else {
      if (cut == nullptr || static_cast<std::size_t>(cut_end - cut) < total) {
        auto* chunk = static_cast<char*>(spare.take());
        if (chunk == nullptr) std::longjmp(abandon, 1);
        *reinterpret_cast<void**>(chunk) = chunks;
        chunks = chunk;
        cut = chunk + kStep;
        cut_end = chunk + kChunkBytes;
        charge(kChunkBytes);
      }
      block = cut;
      cut += total;
    }
    reinterpret_cast<std::size_t*>(block + kStep)[-1] = size_class;
    return block + kStep;
  }

  static void deallocate(void* self, void* ptr) {
    if (ptr == nullptr) return;
    auto* b = static_cast<Budget*>(self);
    std::size_t size_class = static_cast<std::size_t*>(ptr)[-1];
    if (size_class == 0) {
      auto* l = static_cast<Large*>(ptr) - 1;
      l->prev->next = l->next;
      l->next->prev = l->prev;
      b->live -= l->bytes;
      if (l->bytes >= kMappedBytes) munmap(l, l->bytes);
      else std::free(l);
      return;
    }
    char* block = static_cast<char*>(ptr) - kStep;
    *reinterpret_cast<void**>(block) = b->free_lists[size_class];
    b->free_lists[size_class] = block;
  }

  void free_all() {
    while (large.next != &large) deallocate(this, large.next + 1);
    while (chunks != nullptr) {
      void* next = *static_cast<void**>(chunks);
      spare.give(chunks);
      chunks = next;
    }
    cut = cut_end = nullptr;
    for (auto& f : free_lists) f = nullptr;
    live = 0;
  }
};

namespace {

// Kept apart from any object with a destructor: longjmp leaves through here.
GumboOutput* run(HtmlTree::Budget& budget, const GumboOptions& options, std::string_view text) {
  if (setjmp(budget.abandon) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text.data(), text.size());
}

}  // namespace

double HtmlTree::cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::size_t HtmlTree::bytes() const { return budget_->live; }

std::unique_ptr<HtmlTree> HtmlTree::parse(std::string_view html, const TreeLimits& limits, Whole whole) {
  std::unique_ptr<HtmlTree> tree(new HtmlTree);
  tree->budget_ = std::make_unique<Budget>();
  tree->options_ = kGumboDefaultOptions;
  tree->options_.allocator = &Budget::allocate;
  tree->options_.deallocator = &Budget::deallocate;
  tree->options_.userdata = tree->budget_.get();
  tree->options_.max_errors = 0;
  if (whole == Whole::fragment) {
    tree->options_.fragment_context = GUMBO_TAG_BODY;
    tree->options_.fragment_namespace = GUMBO_NAMESPACE_HTML;
  }
  tree->budget_->limits = limits;
  tree->output_ = run(*tree->budget_, tree->options_, html);
  if (tree->output_ == nullptr || tree->output_->root == nullptr) {
    tree->output_ = nullptr;
    tree->budget_->free_all();
    return nullptr;
  }
  return tree;
}

// The arena holds the whole tree: no walk through gumbo_destroy_output.
HtmlTree::~HtmlTree() {
  if (budget_) budget_->free_all();
}

}  // namespace corvelline::parse
