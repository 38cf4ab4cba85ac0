/*
 * Reads coded-value statements into lists and columns, renders the lists as tab and CR separated
 * texts, and checks the result against the databases. Each line is cut into tokens first, because
 * quoted texts may contain blanks and marks; a TokenReader then walks the tokens in the order the
 * statement demands. Inside the parser errors travel as thrown std::string reasons, which
 * ParseCodeValues turns into a DataFileError with file and line. Columns refer to lists by label,
 * and these labels are resolved only in CheckCodeValues, so a list may stand after the column that
 * uses it.
 */
#include "code_value_data.h"

#include <set>

#include "parse_util.h"

namespace qx::dictgen {
namespace {

// A token of a line: a quoted text (its content; "(double quote)" stands for a text that is
// one double quote), a word, or one of the marks = , : ;.
struct Token {
  enum Kind { Text, Word, Mark } kind;
  std::string text;
};

// Throws the reason when the line cannot be split into tokens.
std::vector<Token> Tokens(std::string_view line) {
  // Quoted texts have no escape, since the next double quote always closes them; this spelling is
  // the way to write a text that is itself a double quote.
  static constexpr std::string_view kDoubleQuote = "(double quote)";
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      // Everything up to the closing quote is content, marks and blanks included. Two quotes side
      // by side give an empty Text token.
      size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) throw std::string("a text without its closing quote");
      out.push_back({Token::Text, std::string(line.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (line.substr(i, kDoubleQuote.size()) == kDoubleQuote) {
      out.push_back({Token::Text, "\""});
      i += kDoubleQuote.size();
    } else if (c == '=' || c == ',' || c == ':' || c == ';') {
      out.push_back({Token::Mark, std::string(1, c)});
      ++i;
    } else {
      size_t start = i;
      // The branches above have taken every character that stops this loop, so a word has at least
      // one character and the outer loop always advances.
      while (i < line.size() &&
             std::string_view(" \t\"=,:;").find(line[i]) == std::string_view::npos)
        ++i;
      out.push_back({Token::Word, std::string(line.substr(start, i - start))});
    }
  }
  return out;
}

// Reads tokens in order; each Take fails with `expected` when the next token is not as asked.
class TokenReader {
 public:
  TokenReader(std::vector<Token> tokens, std::string expected)
      : tokens_(std::move(tokens)), expected_(std::move(expected)) {}
  bool AtEnd() const { return pos_ == tokens_.size(); }
  // Without `text` the kind alone decides. AtEnd is tested first, which keeps the index in range.
  bool NextIs(Token::Kind kind, std::string_view text = {}) const {
    return !AtEnd() && tokens_[pos_].kind == kind && (text.empty() || tokens_[pos_].text == text);
  }
  // Moves on only when the token matches, so optional parts are tested with NextIs and then taken.
  std::string Take(Token::Kind kind, std::string_view text = {}) {
    if (!NextIs(kind, text)) Fail();
    return tokens_[pos_++].text;
  }
  void End() const {
    if (!AtEnd()) Fail();
  }
  // Throws a std::string, which the handler in ParseCodeValues expects; another type would pass it
  // by and lose the line number.
  [[noreturn]] void Fail() const { throw expected_; }

 private:
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  std::string expected_;
};

// For 'C', "C12" passes and a bare "C" does not. The parsed number is dropped, as labels are
// compared as text.
bool IsLabel(std::string_view s, char letter) {
  int n = 0;
  return s.size() > 1 && s[0] == letter && ParseCount(s.substr(1), n);
}

}  // namespace

const ChoiceList* CodeValueData::FindChoices(std::string_view label) const {
  for (const ChoiceList& c : choices)
    if (c.label == label) return &c;
  return nullptr;
}

const GroupList* CodeValueData::FindGroups(std::string_view label) const {
  for (const GroupList& g : groups)
    if (g.label == label) return &g;
  return nullptr;
}

CodeValueData ParseCodeValues(std::string_view text, const std::string& file) {
  CodeValueData data;
  data.file = file;
  // Serves as context too: choices and groups clear it, so a column line after them is an unknown
  // statement until the next table line.
  std::string table;  // the table that column statements describe
  for (const DataLine& dl : DataLines(text)) {
    try {
      std::vector<Token> tokens = Tokens(dl.text);
      const std::string verb = tokens[0].text;
      if (verb == "choices") {
        TokenReader r(std::move(tokens), "expected: choices C<n> \"<text>\"=\"<code>\"[, ...]");
        // The verb was matched by its text alone; this step rejects a verb written in quotes.
        r.Take(Token::Word);
        ChoiceList list{r.Take(Token::Word), {}, dl.number};
        if (!IsLabel(list.label, 'C')) throw std::string("a choice list's label is C<n>");
        // At least one pair is required. The loop condition takes the comma before going round
        // again, so a trailing comma fails at the next Take of a text.
        do {
          ChoicePair p;
          p.text = r.Take(Token::Text);
          r.Take(Token::Mark, "=");
          p.code = r.Take(Token::Text);
          list.pairs.push_back(std::move(p));
        } while (!r.AtEnd() && (r.Take(Token::Mark, ","), true));
        data.choices.push_back(std::move(list));
        table.clear();
      } else if (verb == "groups") {
        TokenReader r(std::move(tokens),
                      "expected: groups G<n> \"<name>\"[: \"<code>\"...][; ...]");
        r.Take(Token::Word);
        GroupList list{r.Take(Token::Word), {}, dl.number};
        if (!IsLabel(list.label, 'G')) throw std::string("a group list's label is G<n>");
        do {
          // `"A": "1" "2"; "B"` gives group A with codes 1 and 2 and group B with none. Codes
          // follow each other without commas, and a colon with no codes after it is accepted.
          CodeGroup g{r.Take(Token::Text), {}};
          if (r.NextIs(Token::Mark, ":")) {
            r.Take(Token::Mark, ":");
            while (r.NextIs(Token::Text)) g.codes.push_back(r.Take(Token::Text));
          }
          list.groups.push_back(std::move(g));
        } while (!r.AtEnd() && (r.Take(Token::Mark, ";"), true));
        data.groups.push_back(std::move(list));
        table.clear();
      } else if (verb == "table") {
        TokenReader r(std::move(tokens), "expected: table <TABLE>");
        r.Take(Token::Word);
        table = r.Take(Token::Word);
        r.End();
        if (!IsName(table)) throw std::string("expected: table <TABLE>");
      } else if (verb == "column" && !table.empty()) {
        TokenReader r(std::move(tokens),
                      "expected: column <COLUMN> C<n>|- [\"<default>\"] [G<n>] [P]");
        r.Take(Token::Word);
        CodedColumn c;
        c.table = table;
        c.line = dl.number;
        c.column = r.Take(Token::Word);
        // This word is mandatory, with "-" for no list, while the parts after it are optional but
        // fixed in order: `column X - "0" P` has default 0, no lists and protection.
        std::string choices = r.Take(Token::Word);
        if (!IsName(c.column) || (choices != "-" && !IsLabel(choices, 'C'))) r.Fail();
        if (choices != "-") c.choices = choices;
        if (r.NextIs(Token::Text)) c.default_code = r.Take(Token::Text);
        // P has to be excluded here, or a protected column without groups would fail as a bad
        // group label.
        if (r.NextIs(Token::Word) && !r.NextIs(Token::Word, "P")) {
          c.groups = r.Take(Token::Word);
          if (!IsLabel(c.groups, 'G')) r.Fail();
        }
        if (r.NextIs(Token::Word, "P")) {
          r.Take(Token::Word, "P");
          c.is_protected = true;
        }
        r.End();
        data.columns.push_back(std::move(c));
      } else {
        throw std::string("unknown statement \"" + verb + "\"");
      }
    } catch (const std::string& why) {
      throw DataFileError(Where(file, dl.number) + why + ": \"" + std::string(dl.text) + "\"");
    }
  }
  return data;
}

CodeValueData ReadCodeValuesFile(const std::string& path) {
  return ParseCodeValues(ReadTextFile(path), path);
}

// Pairs Yes/Y and No/N become "Yes<TAB>Y<CR>No<TAB>N": the CR separates lines and does not follow
// the last one.
std::string ChoicesText(const ChoiceList& list) {
  std::string out;
  for (size_t i = 0; i < list.pairs.size(); ++i)
    out += (i ? "\r" : "") + list.pairs[i].text + "\t" + list.pairs[i].code;
  return out;
}

// Group A with codes 1 and 2 and group B without codes become "A<TAB>1<TAB>2<CR>B".
std::string GroupsText(const GroupList& list) {
  std::string out;
  for (size_t i = 0; i < list.groups.size(); ++i) {
    out += (i ? "\r" : "") + list.groups[i].name;
    for (const std::string& code : list.groups[i].codes) out += "\t" + code;
  }
  return out;
}

std::vector<std::string> CheckCodeValues(const CodeValueData& data,
                                         const std::vector<Database>& databases) {
  std::vector<std::string> out;
  auto report = [&](int line, const std::string& why) {
    out.push_back(Where(data.file, line) + why);
  };
  // One set serves both kinds of list, because the parser makes their labels start with different
  // letters.
  std::set<std::string> labels;
  for (const ChoiceList& c : data.choices) {
    if (!labels.insert(c.label).second) report(c.line, c.label + " defined twice");
    // Tab and CR are the separators in ChoicesText, so either one inside a text or code would
    // shift the boundaries there.
    for (const ChoicePair& p : c.pairs)
      if (p.code.empty() || p.code.find_first_of("\t\r") != std::string::npos ||
          p.text.find_first_of("\t\r") != std::string::npos)
        report(c.line, c.label + ": \"" + p.text + "\" has an empty code or a tab or CR");
  }
  for (const GroupList& g : data.groups)
    if (!labels.insert(g.label).second) report(g.line, g.label + " defined twice");
  for (const CodedColumn& c : data.columns) {
    const std::string name = c.table + "." + c.column;
    if (!c.choices.empty() && !data.FindChoices(c.choices))
      report(c.line, name + ": no choice list " + c.choices);
    if (!c.groups.empty() && !data.FindGroups(c.groups))
      report(c.line, name + ": no group list " + c.groups);
    // The first database that has the table wins; the pointer is null after the loop when none
    // does. A missing table then hides the column message.
    const Table* table = nullptr;
    for (const Database& db : databases)
      if ((table = db.FindTable(c.table))) break;
    if (!table)
      report(c.line, "table " + c.table + " does not exist");
    else if (!table->FindColumn(c.column))
      report(c.line, "column " + name + " does not exist");
  }
  return out;
}

}  // namespace qx::dictgen
