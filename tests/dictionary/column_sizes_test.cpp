// The sizes of the generated classes' String columns against the tables as they are written
// down: per group of tables, the number of String columns, the sum of their sizes and the
// sum of size times property index. A size typed wrongly into a data file (which the
// generated classes then follow) changes the sums; so does a size moved to another column.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "classlib/component/rtti.h"
#include "dictionary/databases.h"

namespace qx {
namespace {

struct SizeTotals {
  int columns = 0;      // every column of the tables
  int strings = 0;      // String columns
  int64_t sizes = 0;    // the sum of their sizes
  int64_t indexed = 0;  // the sum of size x property index
  bool operator==(const SizeTotals&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const SizeTotals& t) {
    return o << t.columns << " columns, " << t.strings << " strings, sizes " << t.sizes
             << ", indexed " << t.indexed;
  }
};

// Counted from the generated classes of the tables numbered first to last: a column is a
// published property with a property index.
SizeTotals CountClasses(int first, int last) {
  SizeTotals t;
  for (auto* classes :
       {&SystemTableClasses, &TemporaryTableClasses, &BureauTableClasses, &ClientTableClasses})
    for (const TddTableClass* cls : classes()) {
      if (cls->TableNumber() < first || cls->TableNumber() > last) continue;
      for (const zb::TPropInfo* listed : cls->Rtti().Properties()) {
        // A column that hides an inherited property is listed at the inherited place.
        const zb::TPropInfo* prop = cls->Rtti().FindProperty(listed->name);
        if (prop->index == zb::kNoPropIndex || prop->index < 1) continue;
        ++t.columns;
        const int32_t size = cls->GetFieldSize(prop->name);
        if (cls->GetFieldType(prop->name) == zb::TFieldType::ftString) {
          EXPECT_GT(size, 0) << cls->GetTableName() << "." << prop->name;
          ++t.strings;
          t.sizes += size;
          t.indexed += int64_t(size) * prop->index;
        } else {
          EXPECT_EQ(size, 0) << cls->GetTableName() << "." << prop->name;
        }
      }
    }
  return t;
}

TEST(DictionaryColumnSizes, StringSizesOfEveryGroupOfTablesAreAsWrittenDown) {
  struct Case {
    const char* group;
    int first, last;
    SizeTotals want;
  } cases[] = {
      {"SY_DELIVERY_METHOD..SY_COUNTY", 1, 40, {528, 194, 16699, 167018}},
      {"SB..SB_HOLIDAYS", 151, 167, {214, 146, 12804, 140986}},
      {"SB_MAIL_BOX..SB_USER", 168, 200, {211, 82, 7828, 61368}},
      {"TMP_CL..TMP_EE", 301, 321, {270, 88, 6313, 84641}},
      {"CL..CL_UNION_DUES", 451, 487, {492, 261, 7274, 128039}},
      {"CO", 488, 488, {270, 168, 2256, 314305}},
      {"CO_ADDITIONAL_INFO_NAMES..CO_HR_SUPERVISORS", 489, 521, {399, 137, 7893, 115788}},
      {"CO_JOBS..CO_SHIFTS", 522, 543, {242, 91, 5415, 62872}},
      {"CO_STATES..CO_WORKERS_COMP", 544, 560, {276, 124, 6289, 99761}},
      {"EE..EE_WORK_SHIFTS", 561, 587, {473, 191, 5304, 107040}},
      {"PR..CO_ADDITIONAL_INFO_VALUES", 588, 609, {273, 80, 3223, 56335}},
      {"all", 1, 999, {3648, 1562, 81298, 1338153}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(CountClasses(c.first, c.last), c.want);
  }
}

// Single columns, as written down, read through the generated classes.
TEST(DictionaryColumnSizes, SampledColumns) {
  struct Case {
    const TddTableClass& table;
    const char* column;
    int32_t size;
  } cases[] = {
      {TSY_EXCEPTIONS::ClassType(), "DESCRIPTION", 8000},
      {TSY_EXCEPTIONS::ClassType(), "REVIEWED", 1},
      {TSY_EXCEPTIONS::ClassType(), "EXCEPTION_TYPE", 2},
      {TSY_GL_AGENCY_FIELD_OFFICE::ClassType(), "ZIP_CODE", 10},
      {TSY_GL_AGENCY_FIELD_OFFICE::ClassType(), "CITY", 20},
      {TSY_GLOBAL_AGENCY::ClassType(), "PAYMENT_FILE_DEST_DIRECT", 64},
      {TSY_GLOBAL_AGENCY::ClassType(), "RECEIVING_ABA_NUMBER", 9},
      {TSY_FED_EXEMPTIONS::ClassType(), "W2_BOX", 4},
      {TSY_HR_INJURY_CODES::ClassType(), "INJURY_CODE", 6},
      {TSY_FED_TAX_TABLE::ClassType(), "FILLER", 512},
      {TSY_FED_TAX_TABLE::ClassType(), "EXEMPTION_AMOUNT", 0},
      {TCL_PERSON::ClassType(), "SOCIAL_SECURITY_NUMBER", 11},
      {TCL_PERSON::ClassType(), "E_MAIL_ADDRESS", 60},
      {TCO::ClassType(), "CUSTOM_COMPANY_NUMBER", 20},
      {TCO::ClassType(), "E_MAIL_ADDRESS", 40},
      {TCO::ClassType(), "FEIN", 9},
      {TEE::ClassType(), "CUSTOM_EMPLOYEE_NUMBER", 9},
      {TEE::ClassType(), "TIME_CLOCK_NUMBER", 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.table.GetFieldSize(c.column), c.size) << c.table.GetTableName() << "." << c.column;
}

}  // namespace
}  // namespace qx
