#include "platform/picture_mask.h"

#include <pthread.h>

#include <cctype>
#include <stdexcept>
#include <vector>

namespace zb::platform {

// One item of a parsed mask.
struct TPictureMask::Node {
  enum class Kind {
    Sequence,
    Choice,
    Option,
    Repeat,
    Literal,
    Digit,
    Letter,
    Upper,
    Lower,
    Any,
    AnyUpper
  };
  Kind kind = Kind::Sequence;
  char literal = 0;
  int count = -1;  // Repeat: -1 any number, else exactly this many
  std::vector<std::unique_ptr<Node>>
      items;  // Sequence: in order; Choice: the ways; Option, Repeat: one
};

namespace {

using PictureNode = TPictureMask::Node;
using PictureKind = TPictureMask::Node::Kind;

// Matching recurses once per character taken, so very long texts are refused instead of
// risking the stack; the step budget stops patterns that backtrack without end. Recursion
// also grows with the mask (a counted repetition of what takes nothing, "*9999{*9999[a]}",
// recurses as deep as the step budget allows) and a frame's size with the build (an
// instrumented build's frames are many times larger), so matching also stops, without a
// match, where it would leave less than kPictureStackReserve of the thread's stack.
constexpr size_t kPictureMaxText = 1024;
constexpr long kPictureMaxSteps = 2'000'000;
constexpr size_t kPictureStackReserve = 256 * 1024;

// The lowest stack address that matching may reach on the calling thread (cached per
// thread); null when the thread's stack cannot be told.
const char* PictureStackFloor() {
  thread_local const char* floor = [] {
    const char* result = nullptr;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return result;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && size > 2 * kPictureStackReserve)
      result = static_cast<const char*>(low) + kPictureStackReserve;
    pthread_attr_destroy(&attr);
    return result;
  }();
  return floor;
}

class PictureMaskParser {
 public:
  explicit PictureMaskParser(std::string_view mask) : mask_(mask) {}

  std::unique_ptr<PictureNode> ParseAll() {
    auto node = ParseChoice('\0');
    if (pos_ != mask_.size()) Fail("unexpected closing bracket");
    return node;
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw std::invalid_argument("Invalid picture mask \"" + std::string(mask_) + "\": " + what);
  }

  // Ways separated by ',' up to `closer` (not taken); one way gives its sequence.
  std::unique_ptr<PictureNode> ParseChoice(char closer) {
    auto choice = std::make_unique<PictureNode>();
    choice->kind = PictureKind::Choice;
    for (;;) {
      choice->items.push_back(ParseSequence(closer));
      if (pos_ < mask_.size() && mask_[pos_] == ',') {
        ++pos_;
        continue;
      }
      break;
    }
    if (choice->items.size() == 1) return std::move(choice->items.front());
    return choice;
  }

  std::unique_ptr<PictureNode> ParseSequence(char closer) {
    auto seq = std::make_unique<PictureNode>();
    seq->kind = PictureKind::Sequence;
    while (pos_ < mask_.size()) {
      char c = mask_[pos_];
      if (c == ',' || c == ']' || c == '}') {
        if (c != ',' && c != closer) Fail("unbalanced brackets");
        break;
      }
      seq->items.push_back(ParseItem());
    }
    return seq;
  }

  std::unique_ptr<PictureNode> Leaf(PictureKind kind, char literal = 0) {
    auto node = std::make_unique<PictureNode>();
    node->kind = kind;
    node->literal = literal;
    return node;
  }

  std::unique_ptr<PictureNode> Enclosed(char closer, PictureKind kind) {
    auto inner = ParseChoice(closer);
    if (pos_ >= mask_.size() || mask_[pos_] != closer) Fail("unbalanced brackets");
    ++pos_;
    if (kind == PictureKind::Sequence) return inner;
    auto node = std::make_unique<PictureNode>();
    node->kind = kind;
    node->items.push_back(std::move(inner));
    return node;
  }

  std::unique_ptr<PictureNode> ParseItem() {
    char c = mask_[pos_++];
    switch (c) {
      case '#':
        return Leaf(PictureKind::Digit);
      case '?':
        return Leaf(PictureKind::Letter);
      case '&':
        return Leaf(PictureKind::Upper);
      case '~':
        return Leaf(PictureKind::Lower);
      case '@':
        return Leaf(PictureKind::Any);
      case '!':
        return Leaf(PictureKind::AnyUpper);
      case ';':
        if (pos_ >= mask_.size()) Fail("';' at the end");
        return Leaf(PictureKind::Literal, mask_[pos_++]);
      case '[':
        return Enclosed(']', PictureKind::Option);
      case '{':
        return Enclosed('}', PictureKind::Sequence);
      case '*': {
        auto node = std::make_unique<PictureNode>();
        node->kind = PictureKind::Repeat;
        if (pos_ < mask_.size() && std::isdigit(static_cast<unsigned char>(mask_[pos_]))) {
          int n = 0;
          while (pos_ < mask_.size() && std::isdigit(static_cast<unsigned char>(mask_[pos_]))) {
            n = n * 10 + (mask_[pos_++] - '0');
            if (n > 10000) Fail("count too large");
          }
          node->count = n;
        }
        if (pos_ >= mask_.size() || mask_[pos_] == ',' || mask_[pos_] == ']' || mask_[pos_] == '}')
          Fail("'*' with nothing to repeat");
        node->items.push_back(ParseItem());
        return node;
      }
      default:
        return Leaf(PictureKind::Literal, c);
    }
  }

  std::string_view mask_;
  size_t pos_ = 0;
};

// What to do once a node has matched: continue from the position reached.
class PictureCont {
 public:
  template <class F>
  PictureCont(const F& f)
      : obj_(&f),
        call_([](const void* o, size_t pos) { return (*static_cast<const F*>(o))(pos); }) {}
  bool operator()(size_t pos) const { return call_(obj_, pos); }

 private:
  const void* obj_;
  bool (*call_)(const void*, size_t);
};

class PictureMatcher {
 public:
  PictureMatcher(std::string_view text, std::string& out)
      : text_(text), out_(out), stackFloor_(PictureStackFloor()) {}

  bool Match(const PictureNode& node, size_t pos, PictureCont k) {
    if (++steps_ > kPictureMaxSteps) return false;
    if (static_cast<const char*>(__builtin_frame_address(0)) < stackFloor_) {
      steps_ = kPictureMaxSteps;  // the whole match stops: no other way is tried
      return false;
    }
    switch (node.kind) {
      case PictureKind::Sequence:
        return MatchSeq(node, 0, pos, k);
      case PictureKind::Choice:
        for (const auto& way : node.items)
          if (Match(*way, pos, k)) return true;
        return false;
      case PictureKind::Option:
        if (Match(*node.items.front(), pos, k)) return true;
        return k(pos);
      case PictureKind::Repeat:
        return MatchRepeat(node, 0, pos, k);
      default:
        return MatchChar(node, pos, k);
    }
  }

 private:
  bool MatchSeq(const PictureNode& seq, size_t index, size_t pos, PictureCont k) {
    if (index == seq.items.size()) return k(pos);
    auto next = [&](size_t p) { return MatchSeq(seq, index + 1, p, k); };
    return Match(*seq.items[index], pos, next);
  }

  bool MatchRepeat(const PictureNode& rep, int done, size_t pos, PictureCont k) {
    const PictureNode& item = *rep.items.front();
    if (rep.count >= 0) {
      if (done == rep.count) return k(pos);
      auto next = [&](size_t p) { return MatchRepeat(rep, done + 1, p, k); };
      return Match(item, pos, next);
    }
    // Any number: one more first, as long as it takes something.
    auto more = [&](size_t p) { return p > pos && MatchRepeat(rep, done + 1, p, k); };
    if (Match(item, pos, more)) return true;
    return k(pos);
  }

  bool MatchChar(const PictureNode& node, size_t pos, PictureCont k) {
    if (pos >= text_.size()) return false;
    unsigned char c = static_cast<unsigned char>(text_[pos]);
    char put = char(c);
    switch (node.kind) {
      case PictureKind::Literal:
        if (char(c) != node.literal) return false;
        break;
      case PictureKind::Digit:
        if (!std::isdigit(c)) return false;
        break;
      case PictureKind::Letter:
        if (!std::isalpha(c)) return false;
        break;
      case PictureKind::Upper:
        if (!std::isalpha(c)) return false;
        put = char(std::toupper(c));
        break;
      case PictureKind::Lower:
        if (!std::isalpha(c)) return false;
        put = char(std::tolower(c));
        break;
      case PictureKind::AnyUpper:
        put = char(std::toupper(c));
        break;
      default:
        break;  // Any
    }
    size_t mark = out_.size();
    out_.push_back(put);
    if (k(pos + 1)) return true;
    out_.resize(mark);
    return false;
  }

  std::string_view text_;
  std::string& out_;
  long steps_ = 0;
  const char* stackFloor_;
};

}  // namespace

TPictureMask::TPictureMask(std::string_view mask)
    : mask_(mask), root_(PictureMaskParser(mask).ParseAll()) {}
TPictureMask::~TPictureMask() = default;
TPictureMask::TPictureMask(TPictureMask&&) noexcept = default;
TPictureMask& TPictureMask::operator=(TPictureMask&&) noexcept = default;

bool TPictureMask::Apply(std::string_view text, std::string& out) const {
  if (text.size() > kPictureMaxText) return false;
  std::string result;
  result.reserve(text.size());
  PictureMatcher matcher(text, result);
  auto atEnd = [&](size_t pos) { return pos == text.size(); };
  if (!matcher.Match(*root_, 0, atEnd)) return false;
  out = std::move(result);
  return true;
}

bool TPictureMask::Satisfies(std::string_view text) const {
  std::string out;
  return Apply(text, out) && out == text;
}

}  // namespace zb::platform
