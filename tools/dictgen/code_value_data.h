// The field code values as values: the choice lists (display text and code pairs), the
// group lists and, per table, the coded columns with their choice list, default code, group
// list and protection. Reader and checks of data/dictionary/code_values.txt (format in
// data/dictionary/README.md).
#pragma once

#include <string>
#include <vector>

#include "dictionary_data.h"

namespace qx::dictgen {

struct ChoicePair {
  std::string text;
  std::string code;
};

struct ChoiceList {
  std::string label;  // C1, C2, ...
  std::vector<ChoicePair> pairs;
  int line = 0;
};

struct CodeGroup {
  std::string name;
  std::vector<std::string> codes;
};

struct GroupList {
  std::string label;  // G1, G2, ...
  std::vector<CodeGroup> groups;
  int line = 0;
};

struct CodedColumn {
  std::string table;
  std::string column;
  std::string choices;  // label of a choice list; empty for none
  std::string default_code;
  std::string groups;  // label of a group list; empty for none
  bool is_protected = false;
  int line = 0;
};

struct CodeValueData {
  std::vector<ChoiceList> choices;
  std::vector<GroupList> groups;
  std::vector<CodedColumn> columns;  // in file order
  std::string file;

  const ChoiceList* FindChoices(std::string_view label) const;
  const GroupList* FindGroups(std::string_view label) const;
};

// Reads the file's text; `file` names it in messages. Throws DataFileError.
CodeValueData ParseCodeValues(std::string_view text, const std::string& file);
CodeValueData ReadCodeValuesFile(const std::string& path);

// The texts the program keeps: the choices as lines "<text><TAB><code>", the groups as
// lines "<name><TAB><code>..." (each code after a tab), lines separated by CR.
std::string ChoicesText(const ChoiceList& list);
std::string GroupsText(const GroupList& list);

// Every breach: labels defined twice or not at all, empty lists, empty codes, tables or
// columns that no database has.
std::vector<std::string> CheckCodeValues(const CodeValueData& data,
                                         const std::vector<Database>& databases);

}  // namespace qx::dictgen
