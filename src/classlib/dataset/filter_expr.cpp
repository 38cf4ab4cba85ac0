/*
 * Compiles a filter text into a tree of nodes and runs that tree against records to decide which
 * of them match. Compile drives a recursive-descent parser that reads one token ahead and turns
 * field names into slots through the caller's resolver; syntax errors and unknown names leave as
 * EFilterError. Matches evaluates the root for one record: inner nodes evaluate their children
 * into local values and write their own result to the caller's. Values are one tagged struct whose
 * text is a view, so lifetimes matter. The finished tree needs neither the filter text nor the
 * resolver.
 */
#include "classlib/dataset/filter_expr.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zb {

namespace detail {

// Tagged value passed up the tree. kind tells which of i, d or s counts; the others may hold
// leftovers, so readers test kind first. Copying or moving a value that owns its text can leave s
// aimed at the source's buffer, so s must then be taken from own again, as MakeConst does.
struct TFilterValue {
  enum Kind : uint8_t { Null, Int, Float, Str } kind = Null;
  int64_t i = 0;
  double d = 0;
  std::string_view s;  // points into a record, a constant or `own`
  std::string own;

  static TFilterValue MakeInt(int64_t v) {
    TFilterValue r;
    r.kind = Int;
    r.i = v;
    return r;
  }
  static TFilterValue MakeFloat(double v) {
    TFilterValue r;
    r.kind = Float;
    r.d = v;
    return r;
  }
  void SetOwned(std::string text) {
    kind = Str;
    own = std::move(text);
    s = own;
  }
  // Null and Str just give d, so text has to go through ParseNumber to count as a number.
  double Num() const { return kind == Int ? static_cast<double>(i) : d; }
  // Null and text count as false, so a filter whose final value is either one rejects the record.
  bool Truth() const { return kind == Int ? i != 0 : kind == Float ? d != 0 : false; }
};

// Built by Matches for one record and passed unchanged down the tree; it borrows both the layout
// and the record.
struct TEvalContext {
  const TRecordLayout& layout;
  const TRecord* record;
};

struct TFilterNode {
  virtual ~TFilterNode() = default;
  // Writes the node's value into out (which the caller owns; string views stay valid as
  // long as out and the record live).
  virtual void Eval(const TEvalContext& c, TFilterValue& out) const = 0;
  // Overridden by ConstNode alone: arithmetic over literals, such as 2 * 3, reports false and is
  // worked out again at each evaluation.
  virtual bool IsConst() const { return false; }
};

}  // namespace detail

namespace {
using detail::TEvalContext;
using detail::TFilterNode;
using detail::TFilterValue;
using NodePtr = std::unique_ptr<TFilterNode>;

[[noreturn]] void Fail(const std::string& what) { throw EFilterError(what); }

// Succeeds only if the whole text, less outer spaces, is a number: " 12 " gives 12, while "12abc"
// and "+5" fail. A failed call may still have written out, as from_chars stores the 12 of "12abc",
// so callers must not rely on out after false.
bool ParseNumber(std::string_view s, double& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Day number of a text date: m/d/yyyy or yyyy-mm-dd, optionally followed by h:nn[:ss].
bool ParseDate(std::string_view s, double& out) {
  int parts[6] = {0, 0, 0, 0, 0, 0};
  int n = 0;
  size_t i = 0;
  char dateSep = 0;
  while (i < s.size() && n < 6) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    int v = 0, digits = 0;
    // Five digits at most keep v far from int overflow; a sixth digit is then taken as the
    // separator and rejected.
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && digits < 5)
      v = v * 10 + (s[i++] - '0'), ++digits;
    parts[n++] = v;
    if (i >= s.size()) break;
    char c = s[i++];
    // n already counts the part just read, so the first two separators must be the same '/' or
    // '-', the third a space and later ones ':'.
    if (n < 3) {
      if (c != '/' && c != '-') return false;
      if (dateSep && c != dateSep) return false;
      dateSep = c;
    } else if (n == 3) {
      if (c != ' ') return false;
    } else if (c != ':') {
      return false;
    }
  }
  // Time parts may be missing and stay 0, but the three date parts may not, and leftover text
  // fails.
  if (n < 3 || i < s.size()) return false;
  int y, m, d;
  if (dateSep == '-')
    y = parts[0], m = parts[1], d = parts[2];
  else
    m = parts[0], d = parts[1], y = parts[2];
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1 || y > 9999) return false;
  // Days from civil (proleptic Gregorian), then shifted to 1899-12-30.
  int yy = m <= 2 ? y - 1 : y;
  // Years are counted from March, which puts a leap day at the year's end, in eras of 400 years or
  // 146097 days. For 2024-03-01: era 5, yoe 24, doy 0, doe 8766, days 19783, and so day 45352.
  int era = (yy >= 0 ? yy : yy - 399) / 400;
  int yoe = yy - era * 400;
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = static_cast<long>(era) * 146097 + doe - 719468;  // since 1970-01-01
  double day = static_cast<double>(days + 25569);
  // The time becomes a fraction of a day: 06:00 is 21600 / 86400 = 0.25, so 2024-03-01 06:00 gives
  // 45352.25.
  double t = (parts[3] * 3600.0 + parts[4] * 60.0 + parts[5]) / 86400.0;
  out = day + t;
  return true;
}

int CompareStrings(std::string_view a, std::string_view b, bool ci) {
  return ci ? AnsiCompareText(a, b) : AnsiCompareStr(a, b);
}

// Three-way comparison of two non-null values; mixed text and numbers compare as numbers
// when the text is numeric, else as text.
int CompareValues(const TFilterValue& a, const TFilterValue& b, bool ci) {
  if (a.kind == TFilterValue::Str && b.kind == TFilterValue::Str)
    return CompareStrings(a.s, b.s, ci);
  // Two integers are compared as int64_t, because double cannot tell large neighbours apart:
  // 9007199254740993 would equal 9007199254740992.
  if (a.kind == TFilterValue::Int && b.kind == TFilterValue::Int)
    return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  double x, y;
  if (a.kind == TFilterValue::Str) {
    // Text that is no number turns the other side into text: "abc" against 5 compares "abc" with
    // "5". b is a number here, since two texts have returned above, and the shortest form of a
    // double fits easily in 64 characters.
    if (!ParseNumber(a.s, x)) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, b.Num());
      return CompareStrings(a.s, std::string_view(buf, r.ptr - buf), ci);
    }
  } else {
    x = a.Num();
  }
  if (b.kind == TFilterValue::Str) {
    if (!ParseNumber(b.s, y)) {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, x);
      return CompareStrings(std::string_view(buf, r.ptr - buf), b.s, ci);
    }
  } else {
    y = b.Num();
  }
  return x < y ? -1 : x > y ? 1 : 0;
}

// Greedy wildcard match without recursion. starP and starT remember the latest star; on a mismatch
// that star swallows one more character and matching resumes behind it. For "abcbd" against
// "a*bd", b matches at index 1, d fails on c, the star grows to "bc", and "bd" then matches. With
// starOnly, '%' and '_' are ordinary characters.
bool LikeImpl(std::string_view t, std::string_view p, bool ci, bool starOnly) {
  size_t ti = 0, pi = 0, starP = std::string_view::npos, starT = 0;
  auto eq = [ci](char a, char b) {
    return ci ? AnsiUpperChar(static_cast<unsigned char>(a)) ==
                    AnsiUpperChar(static_cast<unsigned char>(b))
              : a == b;
  };
  while (ti < t.size()) {
    // The star is tested before plain equality, so a '*' in the pattern is a wildcard even where
    // the text holds a '*'; there is no escape.
    if (pi < p.size() && (p[pi] == '*' || (!starOnly && p[pi] == '%'))) {
      starP = pi++;
      starT = ti;
    } else if (pi < p.size() && ((!starOnly && p[pi] == '_') || eq(p[pi], t[ti]))) {
      ++pi;
      ++ti;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && (p[pi] == '*' || (!starOnly && p[pi] == '%'))) ++pi;
  // Once the text is used up, only stars may remain in the pattern. Empty text thus matches "*"
  // but not "a".
  return pi == p.size();
}

// Hands out a view of text held in the node itself and leaves out.own alone, so evaluating a
// literal copies no string. The tree must therefore outlive the value.
struct ConstNode : TFilterNode {
  TFilterValue v;
  void Eval(const TEvalContext&, TFilterValue& out) const override {
    out.kind = v.kind;
    out.i = v.i;
    out.d = v.d;
    out.s = v.s;
  }
  bool IsConst() const override { return true; }
};

// slot, type and kind are fixed while parsing, so reading a record needs no name lookup. type
// serves ParseCompare, which looks for date fields; Eval goes by kind.
struct FieldNode : TFilterNode {
  size_t slot = 0;
  TFieldType type = TFieldType::ftUnknown;
  TStorageKind kind = TStorageKind::None;
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    // Settled before the typed getters, so they are not called for a null slot.
    if (c.layout.IsNull(c.record, slot)) {
      out.kind = TFilterValue::Null;
      return;
    }
    switch (kind) {
      case TStorageKind::Int:
        out.kind = TFilterValue::Int;
        out.i = c.layout.GetInt(c.record, slot);
        break;
      case TStorageKind::Float:
        out.kind = TFilterValue::Float;
        out.d = c.layout.GetFloat(c.record, slot);
        break;
      case TStorageKind::Str:
        out.kind = TFilterValue::Str;
        out.s = c.layout.GetStr(c.record, slot);
        break;
      // A type with no storage kind reads as Null, which makes comparisons on it false.
      default:
        out.kind = TFilterValue::Null;
    }
  }
};

enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

// Yields Int 1 or 0. Null on either side gives 0 whatever the operator, '<>' included, so Qty =
// null matches nothing and IS NULL is the test for it. As that result is 0 and not Null, NOT
// around it gives 1.
struct CompareNode : TFilterNode {
  CmpOp op = CmpOp::Eq;
  NodePtr l, r;
  bool ci = false;
  bool pattern = false;  // r is a text constant holding '*'
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a, b;
    l->Eval(c, a);
    r->Eval(c, b);
    out.kind = TFilterValue::Int;
    if (a.kind == TFilterValue::Null || b.kind == TFilterValue::Null) {
      out.i = 0;
      return;
    }
    // The wildcard here is '*' alone: Name = 'A*' accepts "Adam", while '%' and '_' stay literal,
    // unlike in LIKE. CompareValues would take the star as a plain character.
    if (pattern && a.kind == TFilterValue::Str) {
      bool m = LikeImpl(a.s, b.s, ci, true);
      out.i = op == CmpOp::Ne ? !m : m;
      return;
    }
    int k = CompareValues(a, b, ci);
    bool res = false;
    switch (op) {
      case CmpOp::Eq:
        res = k == 0;
        break;
      case CmpOp::Ne:
        res = k != 0;
        break;
      case CmpOp::Lt:
        res = k < 0;
        break;
      case CmpOp::Gt:
        res = k > 0;
        break;
      case CmpOp::Le:
        res = k <= 0;
        break;
      case CmpOp::Ge:
        res = k >= 0;
        break;
    }
    out.i = res;
  }
};

// An operand that is Null or a number gives 0 before negate is applied, so NOT LIKE rejects such
// values as well.
struct LikeNode : TFilterNode {
  NodePtr l, r;
  bool ci = false, negate = false;
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a, b;
    l->Eval(c, a);
    r->Eval(c, b);
    out.kind = TFilterValue::Int;
    if (a.kind != TFilterValue::Str || b.kind != TFilterValue::Str) {
      out.i = 0;
      return;
    }
    out.i = LikeImpl(a.s, b.s, ci, false) != negate;
  }
};

// Turns Null into a plain 1 or 0, flipped by negate for IS NOT NULL, so the result itself is not
// Null.
struct IsNullNode : TFilterNode {
  NodePtr e;
  bool negate = false;
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a;
    e->Eval(c, a);
    out.kind = TFilterValue::Int;
    out.i = (a.kind == TFilterValue::Null) != negate;
  }
};

// Tries the items in order and stops at the first equal one, mixing numbers and text as
// CompareValues does, but without '*' wildcards. Null items are skipped: 3 NOT IN (1, null) gives
// 1. A null left side gives 0 for both IN and NOT IN.
struct InNode : TFilterNode {
  NodePtr e;
  std::vector<NodePtr> list;
  bool ci = false, negate = false;
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a;
    e->Eval(c, a);
    out.kind = TFilterValue::Int;
    out.i = 0;
    if (a.kind == TFilterValue::Null) return;
    bool found = false;
    for (const auto& n : list) {
      TFilterValue b;
      n->Eval(c, b);
      if (b.kind != TFilterValue::Null && CompareValues(a, b, ci) == 0) {
        found = true;
        break;
      }
    }
    out.i = found != negate;
  }
};

struct LogicNode : TFilterNode {
  bool isAnd = true;
  NodePtr l, r;
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a;
    l->Eval(c, a);
    out.kind = TFilterValue::Int;
    bool x = a.Truth();
    // A false left side settles AND and a true one settles OR; the right side is then not
    // evaluated. Otherwise the right side's truth is the result.
    if (isAnd ? !x : x) {
      out.i = x;
      return;
    }
    TFilterValue b;
    r->Eval(c, b);
    out.i = b.Truth();
  }
};

struct NotNode : TFilterNode {
  NodePtr e;
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a;
    e->Eval(c, a);
    out.kind = TFilterValue::Int;
    // A null operand gives 0, not 1, so NOT on a null field does not match.
    out.i = a.kind == TFilterValue::Null ? 0 : !a.Truth();
  }
};

// Null on either side makes the result Null, which a surrounding comparison turns into 0. op is
// not read when r is null.
struct ArithNode : TFilterNode {
  char op = '+';
  NodePtr l, r;  // r is null for unary minus
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a, b;
    l->Eval(c, a);
    if (!r) {
      // Negating INT64_MIN overflows int64_t, which is undefined behaviour, so that one integer
      // becomes a float.
      if (a.kind == TFilterValue::Int && a.i != INT64_MIN)
        out = TFilterValue::MakeInt(-a.i);
      else if (a.kind == TFilterValue::Int)
        out = TFilterValue::MakeFloat(-double(a.i));
      else if (a.kind == TFilterValue::Float)
        out = TFilterValue::MakeFloat(-a.d);
      else
        out.kind = TFilterValue::Null;
      return;
    }
    r->Eval(c, b);
    if (a.kind == TFilterValue::Null || b.kind == TFilterValue::Null) {
      out.kind = TFilterValue::Null;
      return;
    }
    if (op == '+' && (a.kind == TFilterValue::Str || b.kind == TFilterValue::Str)) {
      std::string t(a.kind == TFilterValue::Str ? std::string(a.s) : std::string());
      t.append(b.kind == TFilterValue::Str ? b.s : std::string_view());
      // The joined text exists in neither operand, and a and b end on return, so out has to own
      // it: 'ab' + 'cd' gives "abcd".
      out.SetOwned(std::move(t));
      return;
    }
    double x = a.Num(), y = b.Num();
    // Text that is no number counts as 0. The reset matters because ParseNumber may have stored a
    // leading part: '12abc' * 2 is 0, not 24.
    if (a.kind == TFilterValue::Str && !ParseNumber(a.s, x)) x = 0;
    if (b.kind == TFilterValue::Str && !ParseNumber(b.s, y)) y = 0;
    // Integers stay integers while the result fits 64 bits; beyond that, as with '/', the
    // operation is done in floating point.
    if (a.kind == TFilterValue::Int && b.kind == TFilterValue::Int && op != '/') {
      int64_t v;
      // The builtins report overflow instead of wrapping. 2 + 3 stays Int 5, while
      // 9223372036854775807 + 1 falls through to the doubles x and y and becomes a float near
      // 9.22e18.
      const bool overflow = op == '+'   ? __builtin_add_overflow(a.i, b.i, &v)
                            : op == '-' ? __builtin_sub_overflow(a.i, b.i, &v)
                                        : __builtin_mul_overflow(a.i, b.i, &v);
      if (!overflow) {
        out = TFilterValue::MakeInt(v);
        return;
      }
    }
    // Division by zero gives Null, so a comparison on it is 0 and no error is raised. '/' yields a
    // float even for integers: 6 / 4 is 1.5.
    if (op == '/' && y == 0) {
      out.kind = TFilterValue::Null;
      return;
    }
    out = TFilterValue::MakeFloat(op == '+'   ? x + y
                                  : op == '-' ? x - y
                                  : op == '*' ? x * y
                                              : x / y);
  }
};

struct FuncNode : TFilterNode {
  enum Fn { Upper, Lower, Trim } fn = Upper;
  NodePtr arg;
  void Eval(const TEvalContext& c, TFilterValue& out) const override {
    TFilterValue a;
    arg->Eval(c, a);
    if (a.kind == TFilterValue::Null) {
      out.kind = TFilterValue::Null;
      return;
    }
    // Numbers are first written out as text, so a non-null argument gives text whatever its kind:
    // UPPER(12.5) is "12.5".
    std::string t;
    if (a.kind == TFilterValue::Str) {
      t.assign(a.s);
    } else {
      char buf[64];
      auto r = a.kind == TFilterValue::Int ? std::to_chars(buf, buf + sizeof buf, a.i)
                                           : std::to_chars(buf, buf + sizeof buf, a.d);
      t.assign(buf, r.ptr);
    }
    switch (fn) {
      case Upper:
        t = AnsiUpperCase(t);
        break;
      case Lower:
        t = AnsiLowerCase(t);
        break;
      case Trim: {
        // Cuts spaces but not tabs. "  ab " gives b = 2, e = 3 and a length of 2; text of spaces
        // only has no b and becomes empty.
        size_t b = t.find_first_not_of(' ');
        size_t e = t.find_last_not_of(' ');
        t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
        break;
      }
    }
    out.SetOwned(std::move(t));
  }
};

enum class Tok { End, Ident, Field, Str, Num, Op, LParen, RParen, Comma };

// text holds strings without their quotes and field names without their brackets. pos is the
// 0-based start of the token, which Error reports counted from 1.
struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t pos = 0;
};

// Recursive descent, loosest binding first: OR, AND, NOT, comparison, then + and -, then * and /,
// then single operands. A Parse method starts with cur_ on its first token and returns with cur_
// on the first token it did not use. Text and resolver are borrowed and must outlive the parser.
class Parser {
 public:
  Parser(std::string_view text, const TzbFilterExpr::TFieldResolver& resolver, bool ci)
      : text_(text), resolver_(resolver), ci_(ci) {
    Next();
  }

  NodePtr ParseAll() {
    NodePtr n = ParseOr();
    // Leftover tokens mean the text is not one expression: a = b = c stops at the second '=', as
    // comparisons do not chain. Empty text fails earlier, in ParseFactor.
    if (cur_.kind != Tok::End) Error("unexpected '" + cur_.text + "'");
    return n;
  }

 private:
  [[noreturn]] void Error(const std::string& what) const {
    Fail("Filter expression error at position " + std::to_string(cur_.pos + 1) + ": " + what);
  }

  void Next() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    cur_ = Token();
    // Recorded before scanning, so an error inside the token is reported at its start.
    cur_.pos = pos_;
    if (pos_ >= text_.size()) return;
    char ch = text_[pos_];
    if (ch == '\'' || ch == '"') {
      char q = ch;
      std::string s;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) Error("unterminated string");
        if (text_[pos_] == q) {
          // A doubled quote stands for one: 'O''Hara' reads as O'Hara. The other quote character
          // needs no doubling.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == q) {
            s += q;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        s += text_[pos_++];
      }
      cur_.kind = Tok::Str;
      cur_.text = std::move(s);
      return;
    }
    if (ch == '[') {
      // The name runs to the first ']' and may hold blanks or keywords. As it is a Field token,
      // ParseFactor skips its keyword checks: [null] is a field, not the literal.
      size_t e = text_.find(']', pos_);
      if (e == std::string_view::npos) Error("unterminated field name");
      cur_.kind = Tok::Field;
      cur_.text.assign(text_.substr(pos_ + 1, e - pos_ - 1));
      pos_ = e + 1;
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(ch)) ||
        (ch == '.' && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      // Takes a whole run of digits and dots; a malformed "1.2.3" is caught when ParseFactor
      // converts it.
      size_t b = pos_;
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
        ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        // An 'e' with no digits behind it is given back: "12e" yields the number 12 and then the
        // identifier e.
        size_t save = pos_++;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
          while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        } else {
          pos_ = save;
        }
      }
      cur_.kind = Tok::Num;
      cur_.text.assign(text_.substr(b, pos_ - b));
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' ||
        static_cast<unsigned char>(ch) >= 0x80) {
      // Dots belong to the name, so T.Qty is one identifier. Bytes from 0x80 up pass as letters,
      // which admits names outside ASCII.
      size_t b = pos_;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
              text_[pos_] == '.' || static_cast<unsigned char>(text_[pos_]) >= 0x80))
        ++pos_;
      cur_.kind = Tok::Ident;
      cur_.text.assign(text_.substr(b, pos_ - b));
      return;
    }
    ++pos_;
    // One-character texts are assigned as chars: g++ 12 at -O3 reports a false -Wstringop-overflow
    // for assigning a one-letter literal here.
    switch (ch) {
      case '(':
        cur_.kind = Tok::LParen;
        cur_.text = '(';
        return;
      case ')':
        cur_.kind = Tok::RParen;
        cur_.text = ')';
        return;
      case ',':
        cur_.kind = Tok::Comma;
        cur_.text = ',';
        return;
      case '<':
      case '>':
      case '!':
        cur_.kind = Tok::Op;
        cur_.text = ch;
        // Forms <=, >=, != and <>; a second '>' is taken after '<' only.
        if (pos_ < text_.size() && (text_[pos_] == '=' || (ch == '<' && text_[pos_] == '>')))
          cur_.text += text_[pos_++];
        if (cur_.text == "!") Error("unexpected '!'");
        return;
      case '=':
      case '+':
      case '-':
      case '*':
      case '/':
        cur_.kind = Tok::Op;
        cur_.text = ch;
        return;
      default:
        Error(std::string("unexpected '") + ch + "'");
    }
  }

  bool IsWord(const char* w) const { return cur_.kind == Tok::Ident && SameText(cur_.text, w); }
  bool IsOp(const char* o) const { return cur_.kind == Tok::Op && cur_.text == o; }

  // Each pass of the loop puts a new node over the previous one, which groups from the left.
  // Operands come from ParseAnd, so a or b and c means a or (b and c).
  NodePtr ParseOr() {
    NodePtr l = ParseAnd();
    while (IsWord("or")) {
      Next();
      auto n = std::make_unique<LogicNode>();
      n->isAnd = false;
      n->l = std::move(l);
      n->r = ParseAnd();
      l = std::move(n);
    }
    return l;
  }
  NodePtr ParseAnd() {
    NodePtr l = ParseNot();
    while (IsWord("and")) {
      Next();
      auto n = std::make_unique<LogicNode>();
      n->l = std::move(l);
      n->r = ParseNot();
      l = std::move(n);
    }
    return l;
  }
  // NOT binds looser than a comparison: not a = 1 negates the whole of a = 1. The call to itself
  // allows not not a.
  NodePtr ParseNot() {
    if (IsWord("not")) {
      Next();
      auto n = std::make_unique<NotNode>();
      n->e = ParseNot();
      return n;
    }
    return ParseCompare();
  }

  // Reads one operand and at most one test behind it. Without a test the operand itself is
  // returned, so a bare field can serve as a condition.
  NodePtr ParseCompare() {
    NodePtr l = ParseAdditive();
    if (IsWord("is")) {
      Next();
      auto n = std::make_unique<IsNullNode>();
      if (IsWord("not")) {
        n->negate = true;
        Next();
      }
      if (!IsWord("null")) Error("NULL expected");
      Next();
      n->e = std::move(l);
      return n;
    }
    bool negate = false;
    if (IsWord("not")) {
      negate = true;
      Next();
      if (!IsWord("like") && !IsWord("in")) Error("LIKE or IN expected");
    }
    if (IsWord("like")) {
      Next();
      auto n = std::make_unique<LikeNode>();
      n->l = std::move(l);
      n->r = ParseAdditive();
      n->ci = ci_;
      n->negate = negate;
      return n;
    }
    if (IsWord("in")) {
      Next();
      if (cur_.kind != Tok::LParen) Error("'(' expected");
      Next();
      auto n = std::make_unique<InNode>();
      n->e = std::move(l);
      n->ci = ci_;
      n->negate = negate;
      for (;;) {
        n->list.push_back(ParseAdditive());
        if (cur_.kind == Tok::Comma) {
          Next();
          continue;
        }
        if (cur_.kind != Tok::RParen) Error("')' expected");
        Next();
        break;
      }
      return n;
    }
    if (cur_.kind != Tok::Op) return l;
    CmpOp op;
    // Refers to cur_.text, so op must be chosen before Next() replaces the token.
    const std::string& t = cur_.text;
    if (t == "=")
      op = CmpOp::Eq;
    else if (t == "<>" || t == "!=")
      op = CmpOp::Ne;
    else if (t == "<")
      op = CmpOp::Lt;
    else if (t == ">")
      op = CmpOp::Gt;
    else if (t == "<=")
      op = CmpOp::Le;
    else if (t == ">=")
      op = CmpOp::Ge;
    else
      return l;
    Next();
    NodePtr r = ParseAdditive();
    // The date and wildcard steps below look for a field on the left and a constant on the right.
    // 5 < Qty therefore becomes Qty > 5, while = and <> swap sides and keep their operator.
    if (l->IsConst() && !r->IsConst() && op != CmpOp::Eq && op != CmpOp::Ne) {
      std::swap(l, r);  // keep the field on the left; mirror the operator
      op = op == CmpOp::Lt   ? CmpOp::Gt
           : op == CmpOp::Gt ? CmpOp::Lt
           : op == CmpOp::Le ? CmpOp::Ge
                             : CmpOp::Le;
    } else if (l->IsConst() && !r->IsConst()) {
      std::swap(l, r);
    }
    auto n = std::make_unique<CompareNode>();
    n->op = op;
    n->ci = ci_;
    // Text against a date field compares as a day number.
    if (auto* f = dynamic_cast<FieldNode*>(l.get())) {
      if (auto* k = dynamic_cast<ConstNode*>(r.get())) {
        bool isDate = f->type == TFieldType::ftDate || f->type == TFieldType::ftDateTime ||
                      f->type == TFieldType::ftTime || f->type == TFieldType::ftTimeStamp;
        double day;
        // Converted once, while parsing: a date field compared with '2024-03-01' gets the float
        // 45352 as its constant. Text that ParseDate rejects stays text.
        if (isDate && k->v.kind == TFilterValue::Str && ParseDate(k->v.s, day))
          k->v = TFilterValue::MakeFloat(day);
        // Only = and <> on a text field take '*' as a wildcard; under < or >= it is an ordinary
        // character.
        if (k->v.kind == TFilterValue::Str && (op == CmpOp::Eq || op == CmpOp::Ne) &&
            k->v.s.find('*') != std::string_view::npos && f->kind == TStorageKind::Str)
          n->pattern = true;
      }
    }
    n->l = std::move(l);
    n->r = std::move(r);
    return n;
  }

  // ParseTerm supplies the operands, which is why 2 + 3 * 4 is 14.
  NodePtr ParseAdditive() { return ParseArithmetic("+", "-", &Parser::ParseTerm); }
  NodePtr ParseTerm() { return ParseArithmetic("*", "/", &Parser::ParseFactor); }
  // One left-associative level of arithmetic: operands from `operand` joined by op1 or op2.
  NodePtr ParseArithmetic(const char* op1, const char* op2, NodePtr (Parser::*operand)()) {
    NodePtr l = (this->*operand)();
    while (IsOp(op1) || IsOp(op2)) {
      auto n = std::make_unique<ArithNode>();
      // Read before Next() replaces cur_. The finished node becomes the left operand of the next
      // one: 8 - 3 - 2 is (8 - 3) - 2 = 3.
      n->op = cur_.text[0];
      Next();
      n->l = std::move(l);
      n->r = (this->*operand)();
      l = std::move(n);
    }
    return l;
  }

  NodePtr MakeConst(TFilterValue v) {
    auto n = std::make_unique<ConstNode>();
    n->v = std::move(v);
    // The move may leave s pointing into the old object's inline buffer, so the view is taken
    // again from the node's own string.
    if (n->v.kind == TFilterValue::Str) n->v.s = n->v.own;
    return n;
  }

  NodePtr ParseFactor() {
    // Parentheses, signs and function arguments nest through this method; the 201st level is
    // refused before such nesting can eat up the stack. guard lowers the count on each return, so
    // operands side by side do not add up.
    if (++depth_ > 200) Error("expression too deep");
    struct DepthGuard {
      int& d;
      ~DepthGuard() { --d; }
    } guard{depth_};
    switch (cur_.kind) {
      case Tok::LParen: {
        Next();
        NodePtr n = ParseOr();
        if (cur_.kind != Tok::RParen) Error("')' expected");
        Next();
        return n;
      }
      case Tok::Str: {
        TFilterValue v;
        v.SetOwned(cur_.text);
        Next();
        return MakeConst(std::move(v));
      }
      case Tok::Num: {
        TFilterValue v;
        int64_t iv;
        const std::string& t = cur_.text;
        auto r = std::from_chars(t.data(), t.data() + t.size(), iv);
        // Int needs an integer to the last character that fits int64_t. 1.5 stops at the dot and
        // 9223372036854775808 is out of range, so both become floats.
        if (r.ec == std::errc() && r.ptr == t.data() + t.size()) {
          v = TFilterValue::MakeInt(iv);
        } else {
          double dv;
          if (!ParseNumber(t, dv)) Error("bad number '" + t + "'");
          v = TFilterValue::MakeFloat(dv);
        }
        Next();
        return MakeConst(std::move(v));
      }
      case Tok::Op:
        if (cur_.text == "-" || cur_.text == "+") {
          bool neg = cur_.text == "-";
          Next();
          NodePtr e = ParseFactor();
          if (!neg) return e;
          // r stays empty, which ArithNode takes as unary minus. The sign covers just the factor
          // behind it: -a * b is (-a) * b.
          auto n = std::make_unique<ArithNode>();
          n->l = std::move(e);
          return n;
        }
        // Error does not return, so control cannot run on into the Field case.
        Error("unexpected '" + cur_.text + "'");
      case Tok::Field:
        return FieldRef(cur_.text);
      case Tok::Ident: {
        std::string name = cur_.text;
        if (SameText(name, "null")) {
          Next();
          return MakeConst(TFilterValue());
        }
        if (SameText(name, "true") || SameText(name, "false")) {
          Next();
          return MakeConst(TFilterValue::MakeInt(SameText(name, "true") ? 1 : 0));
        }
        // A name is a function only if '(' follows, which takes a look one token further. If none
        // does, both the position and the token are put back, because FieldRef steps past the name
        // itself.
        size_t save = pos_;
        Token saveTok = cur_;
        Next();
        if (cur_.kind == Tok::LParen) {
          auto f = std::make_unique<FuncNode>();
          if (SameText(name, "upper"))
            f->fn = FuncNode::Upper;
          else if (SameText(name, "lower"))
            f->fn = FuncNode::Lower;
          else if (SameText(name, "trim"))
            f->fn = FuncNode::Trim;
          else
            Error("unknown function " + name);
          Next();
          f->arg = ParseOr();
          if (cur_.kind != Tok::RParen) Error("')' expected");
          Next();
          return f;
        }
        pos_ = save;
        cur_ = saveTok;
        return FieldRef(name);
      }
      default:
        Error(cur_.kind == Tok::End ? "unexpected end" : "unexpected '" + cur_.text + "'");
    }
  }

  NodePtr FieldRef(const std::string& name) {
    int slot = -1;
    TFieldType type = TFieldType::ftUnknown;
    if (!resolver_(name, slot, type) || slot < 0) Fail("Field '" + name + "' not found");
    // name may refer to cur_.text, so it has to be used up before this call replaces the token.
    Next();
    auto n = std::make_unique<FieldNode>();
    n->slot = static_cast<size_t>(slot);
    n->type = type;
    n->kind = StorageOf(type);
    return n;
  }

  std::string_view text_;
  const TzbFilterExpr::TFieldResolver& resolver_;
  bool ci_;
  size_t pos_ = 0;
  int depth_ = 0;
  // The one token of lookahead; pos_ already stands behind it.
  Token cur_;
};

}  // namespace

std::unique_ptr<TzbFilterExpr> TzbFilterExpr::Compile(std::string_view text,
                                                      const TFieldResolver& resolver,
                                                      bool caseInsensitive) {
  Parser p(text, resolver, caseInsensitive);
  std::unique_ptr<TzbFilterExpr> e(new TzbFilterExpr());
  // If parsing throws, the unique_ptrs release the partly built tree and the caller gets no
  // expression. Constants hold copies of their text, so the tree outlives text and parser.
  e->root_ = p.ParseAll();
  return e;
}

// Defaulted here, where TFilterNode is complete, as deleting the node tree requires.
TzbFilterExpr::~TzbFilterExpr() = default;

// The layout must number its slots as the resolver did in Compile, since field nodes keep just
// slot numbers. A filter that is a bare integer or Boolean field matches when the value is
// nonzero.
bool TzbFilterExpr::Matches(const TRecordLayout& layout, const TRecord* record) const {
  TEvalContext c{layout, record};
  TFilterValue v;
  root_->Eval(c, v);
  return v.Truth();
}

// Uses LIKE's rules without a compiled expression, with '*' working like '%': "Smith" matches both
// "Sm_t%" and "Sm*".
bool FilterLikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  return LikeImpl(text, pattern, caseInsensitive, false);
}

}  // namespace zb
