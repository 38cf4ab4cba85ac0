#pragma once
// Filter expressions of the table engine: a text such as
//   NAME = 'SM*' and (AMOUNT > 100 or UPPER(CITY) like 'BER%') and NOTE is not null
// compiled once into a tree whose field references are record slots, then evaluated per
// record without parsing again.
//
// Language: comparisons = <> != < > <= >=, AND, OR, NOT, parentheses, + - * /, LIKE with
// % or * (any text) and _ (one character), IS [NOT] NULL, IN (list), the functions UPPER,
// LOWER and TRIM, 'quoted strings' with doubled quotes, numbers, TRUE, FALSE and NULL,
// field names as identifiers or in [brackets]. A string constant holding * in a = or <>
// comparison is a pattern ('SM*' matches every text that begins with SM). A comparison
// with a null value is false. Text against a date field is read as a date.

#include <functional>
#include <memory>
#include <string_view>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/dataset/record.h"

namespace zb {

ZB_EXCEPTION(EFilterError, Exception);

namespace detail {
struct TFilterNode;
}

// A compiled filter; immutable, so one may be evaluated by several readers at once.
class TzbFilterExpr {
 public:
  // Looks up a field by name: its slot and type, or false when there is none.
  using TFieldResolver = std::function<bool(std::string_view name, int& slot, TFieldType& type)>;

  // Raises EFilterError for text that is not an expression, or an unknown field name.
  static std::unique_ptr<TzbFilterExpr> Compile(std::string_view text,
                                                const TFieldResolver& resolver,
                                                bool caseInsensitive);
  ~TzbFilterExpr();

  bool Matches(const TRecordLayout& layout, const TRecord* record) const;

 private:
  TzbFilterExpr() = default;
  std::unique_ptr<detail::TFilterNode> root_;
};

// Pattern matching of the filters: '%' and '*' any text, '_' one character.
bool FilterLikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive);

}  // namespace zb
