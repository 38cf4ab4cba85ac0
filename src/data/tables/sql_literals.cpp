/*
 * Rewrites values and column names as text for use inside SQL. The value functions work on their
 * input alone, while the two DictionaryColumn overloads form a chain: the dataset one finds the
 * table class and passes the name on to the table class one, which makes the decision. A name that
 * fails at either stage ends in an exception.
 */
#include "data/tables/sql_literals.h"

#include "classlib/dataset/mem_table.h"
#include "classlib/util/text_utils.h"
#include "data/tables/dd_database.h"
#include "data/tables/dd_table.h"

namespace qx {

namespace {

// Names are shown in messages without control characters, so that a refused text cannot
// shape the message.
AnsiString PrintableName(std::string_view name) {
  AnsiString r;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would turn
  // into "?".
  for (char c : name) r += static_cast<unsigned char>(c) < ' ' ? '?' : c;
  return r;
}

}  // namespace

AnsiString SqlInteger(int64_t value) { return zb::IntToStr(value); }

// The text is parsed and then written anew, so "+7" comes back as "7".
AnsiString SqlInteger(std::string_view text) { return zb::IntToStr(zb::StrToInt(text)); }

AnsiString QuotedText(std::string_view text, char quote) {
  AnsiString r(1, quote);
  for (char c : text) {
    r += c;
    // With a single quote, O'Brien becomes 'O''Brien', and an empty text becomes just the two
    // outer quotes.
    if (c == quote) r += quote;
  }
  return r + quote;
}

AnsiString SqlString(std::string_view text) { return QuotedText(text, '\''); }

AnsiString DictionaryColumn(const TddTableClass& tableClass, std::string_view column) {
  const zb::TPropInfo* prop = tableClass.Rtti().FindProperty(column);
  // A property of the class need not be a column, so its field type must be known as well.
  if (!prop || tableClass.GetFieldType(column) == zb::TFieldType::ftUnknown)
    throw zb::EDatabaseError("Column " + PrintableName(column) +
                             " is not in the dictionary of table " + tableClass.GetTableName());
  return prop->name;
}

AnsiString DictionaryColumn(const TqxClientDataSet& dataSet, std::string_view column) {
  if (const auto* table = dynamic_cast<const TddTable*>(&dataSet))
    return DictionaryColumn(table->TableClass(), column);
  const AnsiString tableName = TqxClientDataSet::GetDataSetTableName(dataSet);
  if (tableName.empty() || !DictionaryHasTable(tableName))
    throw zb::EDatabaseError("Table " + PrintableName(tableName) + " is not in the dictionary");
  return DictionaryColumn(GetTableClassByName(tableName), column);
}

}  // namespace qx
