/*
 * Serves payroll frames from memory in place of a server. The constructor turns the specs into one
 * dataset per table name; AddRow sets rows aside, and Open or LoadNow refills a dataset from them
 * through Load, which tests the condition row by row. A row shows up only in loads made after it
 * was added. Values are matched to fields by position, so rows must follow the field order of the
 * specs.
 */
#include "support/gui/models/fake_payroll_frames_data.h"

#include "classlib/base/defer.h"
#include "classlib/util/text_utils.h"

namespace qx::test {

namespace {

using zb::TFieldType;

struct FakeFrameFieldSpec {
  const char* name;
  TFieldType type;
  int32_t size;
};

struct FakeFrameTableSpec {
  const char* name;
  std::vector<FakeFrameFieldSpec> fields;
};

const std::vector<FakeFrameTableSpec>& FakeFrameTableSpecs() {
  static const std::vector<FakeFrameTableSpec> specs = {
      {"TMP_PR",
       {{"PR_NBR", TFieldType::ftInteger, 0},
        {"CL_NBR", TFieldType::ftInteger, 0},
        {"CO_NBR", TFieldType::ftInteger, 0},
        {"STATUS", TFieldType::ftString, 1},
        {"SELECTED", TFieldType::ftString, 1},
        {"COMPANY_NUMBER_Lookup", TFieldType::ftString, 20},
        {"CHECK_DATE", TFieldType::ftDateTime, 0},
        {"RUN_NUMBER", TFieldType::ftInteger, 0}}},
      {"TMP_CO",
       {{"CL_NBR", TFieldType::ftInteger, 0},
        {"CO_NBR", TFieldType::ftInteger, 0},
        {"SELECTED", TFieldType::ftString, 1},
        {"CUSTOM_COMPANY_NUMBER", TFieldType::ftString, 20},
        {"NAME", TFieldType::ftString, 40}}},
      {"CO", {{"CO_NBR", TFieldType::ftInteger, 0}, {"PAY_FREQUENCIES", TFieldType::ftString, 1}}},
      {"CO_PR_CHECK_TEMPLATES",
       {{"CO_PR_CHECK_TEMPLATES_NBR", TFieldType::ftInteger, 0},
        {"CO_NBR", TFieldType::ftInteger, 0},
        {"NAME", TFieldType::ftString, 40}}},
      {"CO_PR_FILTERS",
       {{"CO_PR_FILTERS_NBR", TFieldType::ftInteger, 0},
        {"CO_NBR", TFieldType::ftInteger, 0},
        {"NAME", TFieldType::ftString, 40}}},
  };
  return specs;
}

// "FIELD='X'", "FIELD=n" or "FIELD>n" against a row; an empty condition passes everything.
bool FakeFrameRowMatches(TqxClientDataSet& dataSet, const std::vector<zb::Variant>& row,
                         const std::string& condition) {
  if (condition.empty()) return true;
  // The first = or > splits the condition: in CO_NBR>5 it sits at index 6, leaving field CO_NBR
  // and value 5.
  const size_t op = condition.find_first_of("=>");
  const std::string field = condition.substr(0, op);
  std::string value = condition.substr(op + 1);
  // The field's index in the dataset picks the value; at() throws when the row is too short to
  // reach it.
  const zb::Variant& have = row.at(size_t(dataSet.FieldByName(field)->Index()));
  // A leading quote selects text comparison: 'W' has three characters, so substr(1, 1) leaves W.
  // Quoted values are tested for equality only.
  if (!value.empty() && value.front() == '\'')
    return have.AsString() == value.substr(1, value.size() - 2);
  const int32_t number = zb::StrToInt(value);
  return condition[op] == '=' ? have.AsInteger() == number : have.AsInteger() > number;
}

}  // namespace

TFakePayrollFramesData::TFakePayrollFramesData() {
  for (const FakeFrameTableSpec& spec : FakeFrameTableSpecs()) {
    Ref<TqxClientDataSet> dataSet = zb::Construct<TqxClientDataSet>();
    dataSet->SetName(spec.name);
    for (const FakeFrameFieldSpec& f : spec.fields)
      dataSet->FieldDefs().Add(f.name, f.type, f.size);
    tables_[spec.name] = dataSet;
  }
}

TqxClientDataSet& TFakePayrollFramesData::Table(std::string_view name) {
  auto found = tables_.find(name);
  if (found == tables_.end()) throw zb::EDatabaseError("no fake table " + AnsiString(name));
  return *found->second;
}

void TFakePayrollFramesData::AddRow(const std::string& table, std::vector<zb::Variant> values) {
  rows_[table].push_back(std::move(values));
}

// The empty condition lets every row through, and nothing is added to calls.
void TFakePayrollFramesData::LoadNow(const std::string& table) { Load(Table(table), ""); }

void TFakePayrollFramesData::Load(TqxClientDataSet& dataSet, const AnsiString& condition) {
  if (dataSet.Active()) dataSet.Close();
  // Loading is not editing: a test's post hook sees only the frames' own posts.
  auto beforePost = std::move(dataSet.BeforePost);
  dataSet.BeforePost = nullptr;
  // The hook comes back on every way out, also when creating the dataset or appending a row
  // throws.
  zb::Defer restoreHook([&] { dataSet.BeforePost = std::move(beforePost); });
  dataSet.CreateDataSet();
  // Rows come as loaded, not as new records: no key is asked of a database.
  dataSet.SetLogChanges(false);
  // A table that was given no rows gets an empty list here and opens empty.
  for (const auto& row : rows_[dataSet.Name()])
    if (FakeFrameRowMatches(dataSet, row, condition)) dataSet.AppendRecord(row);
  // Logging resumes only after the rows are in, so later edits are logged and the loaded rows are
  // not.
  dataSet.SetLogChanges(true);
  dataSet.CheckPointChanges();
  dataSet.First();
}

void TFakePayrollFramesData::Open(const TOpenList& dataSets) {
  std::string line = "open ";
  for (const auto& [dataSet, condition] : dataSets) {
    // "open " is five characters long, so a longer line already holds a table and needs the
    // separator.
    if (line.size() > 5) line += " + ";
    line += dataSet->Name() + "[" + condition + "]";
    Load(*dataSet, condition);
  }
  calls.push_back(line);
}

}  // namespace qx::test
