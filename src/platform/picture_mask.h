#pragma once
// Picture masks of the edit controls: a pattern that a text must follow, which also fixes
// the case of letters as it goes. The syntax:
//   #  a digit                     ?  a letter
//   &  a letter, made upper case   ~  a letter, made lower case
//   @  any character               !  any character, made upper case
//   ;c the character c itself      *  any number of the next item; *n exactly n of it
//   [..] optional                  {..} a group;  a,b  inside a group or option: a or b
//   any other character stands for itself.
// Texts longer than 1024 characters never match (matching recurses per character), nor
// does a text whose match would take the thread's stack to its last 256 KB (a mask of nested
// counted repetitions, or a build with large frames).
// Matching takes the first way through the pattern in reading order, preferring one more
// repetition and a present option; the whole text must be used.
//
// Examples: "*5{#}[-*4#]" (a ZIP code, optionally with four more digits) and
// "*{&*?[{ ,*'*~}],@}" (every word starting with a capital).
//
// A mask object is immutable after construction: any thread may use it.

#include <memory>
#include <string>
#include <string_view>

namespace zb::platform {

class TPictureMask {
 public:
  // Raises std::invalid_argument for a malformed mask (unbalanced brackets, a count or ';'
  // with nothing after it).
  explicit TPictureMask(std::string_view mask);
  ~TPictureMask();
  TPictureMask(TPictureMask&&) noexcept;
  TPictureMask& operator=(TPictureMask&&) noexcept;

  const std::string& Mask() const noexcept { return mask_; }
  // True when the whole text follows the mask; `out` then receives the text with the
  // mask's case changes (else it is left alone).
  bool Apply(std::string_view text, std::string& out) const;
  // True when the text follows the mask and the mask changes nothing in it.
  bool Satisfies(std::string_view text) const;

  struct Node;

 private:
  std::string mask_;
  std::unique_ptr<Node> root_;
};

}  // namespace zb::platform
