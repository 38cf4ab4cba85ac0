#pragma once
// TStrings: the lines of a published string-list property. The property holds its own
// object; setting the property copies the given list's lines into it (Assign). In the
// property stream the lines are the defined property "<Property>.Strings": a list (01),
// each line as a string, then the end (00); written only when there are lines. Reading
// replaces the lines.
//
// Threads: one thread at a time, like every object of the model.

#include <vector>

#include "classlib/component/persistent.h"

namespace zb {

class TStrings : public TPersistent {
  ZB_RTTI(TStrings, TPersistent)

 public:
  int32_t Count() const noexcept { return int32_t(lines_.size()); }
  // EListError "List index out of bounds (<i>)" outside 0 .. Count-1.
  const AnsiString& Get(int32_t index) const;
  void Add(const AnsiString& line) { lines_.push_back(line); }
  void Clear() noexcept { lines_.clear(); }
  const std::vector<AnsiString>& Lines() const noexcept { return lines_; }
  void SetLines(std::vector<AnsiString> lines) { lines_ = std::move(lines); }

  // Copies the lines of another TStrings (nil: EConvertError as TPersistent).
  void Assign(const TPersistent* source) override;
  void DefineProperties(TFiler& filer) override;

  TStrings() = default;  // for Construct only

 private:
  std::vector<AnsiString> lines_;
};

}  // namespace zb
