/*
 * Turns choice lists, group lists and coded columns into one generated source. The lists become
 * named string constants first, because the table of columns after them refers to those names.
 * Text taken from the lists and the default codes goes through EscapedLiteral, so its bytes
 * survive whatever they are.
 */
#include "emit_code_values.h"

#include <sstream>

#include "emit_cpp.h"

namespace qx::dictgen {
namespace {

bool IsPlain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string EscapedLiteral(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  bool after_escape = false;
  for (char c : bytes) {
    if (IsPlain(c)) {
      // A \x escape in C++ takes in every hex digit that follows, so the literal is closed and
      // reopened: the bytes ",A" become "\x2C" "A", which the compiler joins again.
      if (after_escape && IsHexDigit(c)) out += "\" \"";
      out += c;
      after_escape = false;
    } else {
      // Where char is signed, a byte from 0x80 up would be negative and index outside kHex.
      auto b = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      after_escape = true;
    }
  }
  return out + "\"";
}

std::vector<std::string> CodeValueOutputFiles() { return {"dictionary/generated/code_values.cpp"}; }

void EmitCodeValues(const CodeValueData& data, const std::string& folder) {
  std::ostringstream s;
  s << kBanner << "#include \"dictionary/codes/field_code_values.h\"\n"
    << "#include \"dictionary/databases.h\"\n\nnamespace qx {\nnamespace {\n\n";
  // Choice and group constants share the prefix k and one namespace, so a label must be unique
  // across both lists.
  for (const ChoiceList& c : data.choices)
    s << "constexpr char k" << c.label << "[] = " << EscapedLiteral(ChoicesText(c)) << ";\n";
  for (const GroupList& g : data.groups)
    s << "constexpr char k" << g.label << "[] = " << EscapedLiteral(GroupsText(g)) << ";\n";
  s << "\nconstexpr TableField kTable[] = {";
  for (size_t i = 0; i < data.columns.size(); ++i) {
    const CodedColumn& c = data.columns[i];
    // A column without a choice or group list gets an empty literal in that place; otherwise the
    // name of the constant is written unquoted.
    s << (i ? ",\n    " : "\n    ") << "{&T" << c.table << "::ClassType, " << Quoted(c.column)
      << ", " << (c.choices.empty() ? "\"\"" : "k" + c.choices) << ", "
      << (c.groups.empty() ? "\"\"" : "k" + c.groups) << ", " << EscapedLiteral(c.default_code)
      << ", " << (c.is_protected ? 1 : 0) << "}";
  }
  s << "};\n\n}  // namespace\n\nstd::span<const TableField> FieldCodeValueTable() { return "
       "kTable; }"
    << "\n\n}  // namespace qx\n";
  WriteFile(folder, CodeValueOutputFiles()[0], s.str());
}

}  // namespace qx::dictgen
