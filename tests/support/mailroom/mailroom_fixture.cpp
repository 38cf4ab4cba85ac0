#include "support/mailroom/mailroom_fixture.h"

#include <cctype>
#include <cstdio>

#include "data/tables/dd_database.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "mailroom/model/vmr_class_registry.h"
#include "mailroom/model/vmr_delivery.h"
#include "support/dictionary/fake_dictionary_tables.h"
#include "support/mailroom/mailroom_views.h"

namespace qx::test {

namespace {

// Gives one row per content of the box :BoxNbr. The LEFT JOIN keeps contents without options, and
// the grouping folds the several option rows of a content back into one.
AnsiString MailboxContentsSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // The per-content option rows joined once and picked by tag.
  auto option = [](const char* tag, const char* column) {
    // Turns option rows into a column: rows with another tag yield NULL, which MAX ignores, so the
    // value of the matching row remains. A content without that tag gets NULL. For EE_NBR the
    // result is MAX(CASE WHEN O."OPTION_TAG" = 'EE_NBR' THEN O."OPTION_INTEGER_VALUE" END) AS
    // EE_NBR.
    return AnsiString("MAX(CASE WHEN O.\"OPTION_TAG\" = '") + tag + "' THEN O.\"" + column +
           "\" END) AS " + tag;
  };
  // The positions count from 1 and must match the format string in AddContent: job text at 1 to
  // 99, report text at 101 to 199, date at 201 to 208, company number at 209 to 218 and payroll
  // number at 219 to 228. Positions 100 and 200 are separating blanks.
  AnsiString sql =
      "SELECT C.\"SB_MAIL_BOX_CONTENT_NBR\", C.\"SB_MAIL_BOX_NBR\", C.\"FILE_NAME\", "
      "C.\"MEDIA_TYPE\", TRIM(SUBSTR(C.\"DESCRIPTION\", 1, 99)) AS JOB_DESCR, "
      "TRIM(SUBSTR(C.\"DESCRIPTION\", 101, 99)) AS REP_DESCR, "
      "SUBSTR(C.\"DESCRIPTION\", 201, 8) AS EVENT_DATE, "
      "CAST(TRIM(SUBSTR(C.\"DESCRIPTION\", 209, 10)) AS INTEGER) AS CO_NBR, "
      "CAST(TRIM(SUBSTR(C.\"DESCRIPTION\", 219, 10)) AS INTEGER) AS PR_NBR, " +
      option("REPORT_TYPE", "OPTION_INTEGER_VALUE") + ", " +
      option("LAYERS", "OPTION_STRING_VALUE") + ", " +
      option("SIMPLEX_PAGES", "OPTION_INTEGER_VALUE") + ", " +
      option("DUPLEX_PAGES", "OPTION_INTEGER_VALUE") + ", " +
      option("EE_NBR", "OPTION_INTEGER_VALUE") +
      " FROM \"SB_MAIL_BOX_CONTENT\" C LEFT JOIN \"SB_MAIL_BOX_OPTION\" O ON "
      "O.\"SB_MAIL_BOX_CONTENT_NBR\" = C.\"SB_MAIL_BOX_CONTENT_NBR\" WHERE "
      "C.\"SB_MAIL_BOX_NBR\" = :BoxNbr";
  // The fragment follows a finished condition directly, so it has to come before GROUP BY.
  sql += FakeCurrentRowsOf(schema, "SB_MAIL_BOX_CONTENT", "C");
  return sql + " GROUP BY C.\"SB_MAIL_BOX_CONTENT_NBR\" ORDER BY C.\"SB_MAIL_BOX_CONTENT_NBR\"";
}

// The text with each "#Name" (letters, digits, "_") replaced by the text of the macro Name.
AnsiString ExpandHashMacros(const AnsiString& text, const Ref<zb::IzbListOfValues>& macros) {
  // One pass from left to right: with Limit set to 5, "X > #Limit" becomes "X > 5". Text put in
  // for a macro is not scanned again, so a "#" inside it stays as it is.
  AnsiString out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '#') {
      out += text[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
      ++end;
    const AnsiString name = text.substr(i + 1, end - i - 1);
    // A "#" followed by no name character is refused, not copied through as plain text.
    if (name.empty()) Refuse("A \"#\" names no macro in \"" + text + "\"");
    out += FakeMacro(macros, name.c_str());
    i = end;
  }
  return out;
}

AnsiString GenericSelectSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  // A view source is preferred. Only when there is none for TableName is the name taken as that of
  // a table in the schema and quoted.
  AnsiString source = MailroomViewSource(schema, FakeMacro(macros, "TableName"));
  if (source.empty()) source = "\"" + FakeTableMacro(schema, macros, "TableName").name + "\"";
  return "SELECT " + FakeMacro(macros, "Columns") + "\n FROM " + source;
}

AnsiString GenericSelectWithConditionSql(const FakeSchema& schema,
                                         const Ref<zb::IzbListOfValues>& macros) {
  // The parentheses keep an OR inside Condition together, and the newline before the closing one
  // keeps it out of a "--" comment that ends the condition. Macros are expanded in Condition only,
  // not in Columns.
  return GenericSelectSql(schema, macros) + " WHERE (" +
         ExpandHashMacros(FakeMacro(macros, "Condition"), macros) + "\n)";
}

AnsiString CompanySettingsSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // WHERE 1 = 1 gives the current-rows fragment a condition to follow. The alias shortens the
  // second report group's column to the name that readers of this query get.
  return "SELECT C.\"CO_NBR\", C.\"PR_REPORT_MB_GROUP_NBR\", "
         "C.\"PR_REPORT_SECOND_MB_GROUP_NBR\" AS PR_REPORT_SEC_MB_GROUP_NBR, "
         "C.\"AGENCY_CHECK_MB_GROUP_NBR\", C.\"TAX_CHECK_MB_GROUP_NBR\", "
         "C.\"TAX_RETURN_MB_GROUP_NBR\", C.\"TAX_RETURN_SECOND_MB_GROUP_NBR\" FROM \"CO\" C "
         "WHERE 1 = 1" +
         FakeCurrentRowsOf(schema, "CO", "C") + " ORDER BY C.\"CO_NBR\"";
}

AnsiString EmployeeSettingsSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>&) {
  // The inner join drops an employee who has no person row, and both tables are limited to current
  // rows.
  return "SELECT E.\"EE_NBR\", E.\"CO_NBR\", E.\"CO_DIVISION_NBR\", E.\"CO_BRANCH_NBR\", "
         "E.\"CO_DEPARTMENT_NBR\", E.\"CO_TEAM_NBR\", E.\"PR_EE_REPORT_MB_GROUP_NBR\", "
         "E.\"PR_EE_REPORT_SEC_MB_GROUP_NBR\", E.\"PR_CHECK_MB_GROUP_NBR\", "
         "E.\"TAX_EE_RETURN_MB_GROUP_NBR\", P.\"WEB_PASSWORD\", P.\"E_MAIL_ADDRESS\" AS EMAIL "
         "FROM \"EE\" E JOIN \"CL_PERSON\" P ON E.\"CL_PERSON_NBR\" = P.\"CL_PERSON_NBR\" "
         "WHERE 1 = 1" +
         FakeCurrentRowsOf(schema, "EE", "E") + FakeCurrentRowsOf(schema, "CL_PERSON", "P") +
         " ORDER BY E.\"EE_NBR\"";
}

// The rows of Table1 t1 joined to Table2 t2 on JoinField + "_NBR" (current rows of both),
// where Condition, grouped by Group (which may carry its own "having").
AnsiString Select2GroupedSql(const FakeSchema& schema, const Ref<zb::IzbListOfValues>& macros) {
  const FakeTable& t1 = FakeTableMacro(schema, macros, "Table1");
  const FakeTable& t2 = FakeTableMacro(schema, macros, "Table2");
  // JoinField comes without its suffix and in any case: "co" becomes "CO_NBR" in quotes, and both
  // tables must have that column.
  const AnsiString join = "\"" + zb::UpperCase(FakeMacro(macros, "JoinField")) + "_NBR\"";
  // Group goes last and unchanged, because a "having" it carries is valid only at the end.
  // Condition is put in parentheses so that an OR in it cannot bypass the join's current-rows
  // filters.
  return "SELECT " + FakeMacro(macros, "Columns") + "\n FROM \"" + t1.name + "\" t1 JOIN \"" +
         t2.name + "\" t2 ON t1." + join + " = t2." + join + " WHERE 1 = 1" +
         FakeCurrentRowsOf(schema, t1.name.c_str(), "t1") +
         FakeCurrentRowsOf(schema, t2.name.c_str(), "t2") + " AND (" +
         FakeMacro(macros, "Condition") + "\n) GROUP BY " + FakeMacro(macros, "Group");
}

}  // namespace

// Registers functions rather than finished SQL, since the text depends on the schema and on the
// macros given with a query.
void RegisterMailroomNamedQueries(TFakeDBServer& server) {
  server.SetNamedQuery("VmrCoSettings", &CompanySettingsSql);
  server.SetNamedQuery("VmrEeSettings", &EmployeeSettingsSql);
  server.SetNamedQuery("VmrSbMailBoxContents", &MailboxContentsSql);
  server.SetNamedQuery("VmrSbTopMailBoxes", &TopMailBoxesSql);
  server.SetNamedQuery("GenericSelect", &GenericSelectSql);
  server.SetNamedQuery("GenericSelectWithCondition", &GenericSelectWithConditionSql);
  server.SetNamedQuery("SB_MAIL_BOX;GenericSelect2CurrentWithConditionGrouped", &Select2GroupedSql);
}

void MailroomOnFakeDB::SetUp() {
  storeFolder = std::make_unique<zb::testfiles::TempFolder>("qx-vmr-store");
  // RegisterDBAccess copies the references to these three objects, so they must exist before it
  // runs; that is why they are created ahead of the base SetUp.
  vmrRemote = zb::Construct<TFakeVmrRemote>();
  vmrRemote->SetFolder(storeFolder->Dir());
  rwEngine = zb::Construct<TFakeRWLocalEngine>();
  mailer = zb::Construct<TFakeEMailer>();
  DictionaryOnFakeDB::SetUp();
  WidenHandWrittenTables(server);
  RegisterMailroomNamedQueries(server);
  InitVmrClassRegistry();
  // Comes after the base SetUp and the widening of the tables, so rows inserted through world meet
  // the widened tables.
  world = std::make_unique<PayrollWorld>(server);
}

// Undoes SetUp roughly backwards. The direct e-mail sender is static state of TVmrDeliveryMethod
// and would otherwise carry over into the next test. The world was built on the server, so it goes
// before the base TearDown, and the store folder goes last, after the reference to the remote that
// was pointed at it.
void MailroomOnFakeDB::TearDown() {
  TVmrDeliveryMethod::SetDirectEmailSender(nullptr);
  FiniVmrClassRegistry();
  world.reset();
  DictionaryOnFakeDB::TearDown();
  mailer = nullptr;
  rwEngine = nullptr;
  vmrRemote = nullptr;
  storeFolder.reset();
}

void MailroomOnFakeDB::RegisterDBAccess(IqxModuleRegister& reg) {
  DictionaryOnFakeDB::RegisterDBAccess(reg);
  // The lambda captures a local reference by value, so the registered module does not read the
  // fixture's member later, which TearDown sets to null. The engine and the mailer below are
  // handled the same way.
  Ref<TFakeVmrRemote> remote = vmrRemote;
  reg.RegisterModule([remote](Ref<zb::IInterface>& out) { out = remote; }, IqxVmrRemote::IID,
                     "VMR Remote");
  Ref<TFakeRWLocalEngine> engine = rwEngine;
  reg.RegisterModule([engine](Ref<zb::IInterface>& out) { out = engine; }, IqxRWLocalEngine::IID,
                     "RW Local Module");
  Ref<IqxEMailer> emailer = ContextMailerForTest();
  reg.RegisterModule([emailer](Ref<zb::IInterface>& out) { out = emailer; }, IqxEMailer::IID,
                     "EMail Module");
}

// Creates the system rows first, because the bureau rows refer to them by number. The class names
// double as display names. The number returned is that of the SB_DELIVERY_METHOD row, which is
// what Box expects as its method.
int32_t MailroomOnFakeDB::DefineMethod(const AnsiString& methodClass,
                                       const AnsiString& serviceClass) {
  const int32_t sysService = world->Insert(
      0, "SY_DELIVERY_SERVICE",
      {{"CLASS_NAME", zb::Variant(serviceClass)}, {"NAME", zb::Variant(serviceClass)}});
  const int32_t sysMethod = world->Insert(0, "SY_DELIVERY_METHOD",
                                          {{"SY_DELIVERY_SERVICE_NBR", zb::Variant(sysService)},
                                           {"CLASS_NAME", zb::Variant(methodClass)},
                                           {"NAME", zb::Variant(methodClass)}});
  world->Insert(0, "SB_DELIVERY_SERVICE", {{"SY_DELIVERY_SERVICE_NBR", zb::Variant(sysService)}});
  return world->Insert(0, "SB_DELIVERY_METHOD",
                       {{"SY_DELIVERY_METHOD_NBR", zb::Variant(sysMethod)}});
}

// Returns the SB_MEDIA_TYPE number, the one Box expects as its media, and not that of the system
// row it refers to.
int32_t MailroomOnFakeDB::DefineMedia(const AnsiString& mediaClass) {
  const int32_t sysMedia =
      world->Insert(0, "SY_MEDIA_TYPE",
                    {{"CLASS_NAME", zb::Variant(mediaClass)}, {"NAME", zb::Variant(mediaClass)}});
  return world->Insert(0, "SB_MEDIA_TYPE", {{"SY_MEDIA_TYPE_NBR", zb::Variant(sysMedia)}});
}

// Adds one option row. keys is taken by value, so the columns appended here do not reach the
// caller's list and AddContent can pass the same keys for each tag.
void MailroomOnFakeDB::Option(const AnsiString& table, PayrollWorld::Values keys,
                              const AnsiString& tag, zb::Variant integerValue,
                              zb::Variant stringValue) {
  keys.emplace_back("OPTION_TAG", zb::Variant(tag));
  keys.emplace_back("OPTION_INTEGER_VALUE", integerValue);
  keys.emplace_back("OPTION_STRING_VALUE", stringValue);
  // rfind with position 0 tests for a prefix only: tables starting with "CL_" go to database 1,
  // and others, such as SB_MAIL_BOX_OPTION, to database 0.
  world->Insert(table.rfind("CL_", 0) == 0 ? 1 : 0, table, keys);
}

int32_t MailroomOnFakeDB::Box(int32_t method, int32_t media, PayrollWorld::Values values) {
  PayrollWorld::Values row{{"CL_NBR", zb::Variant(1)},
                           {"SB_DELIVERY_METHOD_NBR", zb::Variant(method)},
                           {"SB_MEDIA_TYPE_NBR", zb::Variant(media)},
                           {"BARCODE", zb::Variant(AnsiString("BX1"))},
                           {"DESCRIPTION", zb::Variant(AnsiString("Box"))},
                           {"ADDRESSEE", zb::Variant(AnsiString("Addressee"))}};
  // The caller's values follow the defaults, so a column given again stands in the list twice, the
  // default first.
  for (auto& v : values) row.push_back(v);
  return world->Insert(0, "SB_MAIL_BOX", row);
}

int32_t MailroomOnFakeDB::AddContent(int32_t box, const Content& content) {
  char description[260];
  // Each field has a fixed width: short texts are padded with blanks and long ones cut, which
  // keeps the later fields in place. The total is 99 + 1 + 99 + 1 + 8 + 10 + 10 = 228 characters,
  // within the buffer. A 32-bit unsigned number has at most 10 digits, so it fits its field;
  // company 12 is stored as "12" and eight blanks.
  std::snprintf(description, sizeof description, "%-99.99s %-99.99s %-8.8s%-10u%-10u",
                content.jobDescr.c_str(), content.repDescr.c_str(), content.eventDate.c_str(),
                unsigned(content.coNbr), unsigned(content.prNbr));
  // The number counts contents of all boxes, not just this one: with two rows in the table, the
  // next content for box 7 is named "box7\c3.rwa". The bytes are stored under the same name that
  // the row keeps in FILE_NAME.
  const AnsiString fileName = "box" + std::to_string(box) + "\\c" +
                              std::to_string(server.Count(0, "SB_MAIL_BOX_CONTENT") + 1) + ".rwa";
  vmrRemote->PutFile(fileName, content.bytes);
  const int32_t nbr = world->Insert(0, "SB_MAIL_BOX_CONTENT",
                                    {{"SB_MAIL_BOX_NBR", zb::Variant(box)},
                                     {"DESCRIPTION", zb::Variant(AnsiString(description))},
                                     {"FILE_NAME", zb::Variant(fileName)},
                                     {"MEDIA_TYPE", zb::Variant(content.mediaType)},
                                     {"PAGE_COUNT", zb::Variant(content.simplex)}});
  PayrollWorld::Values keys{{"SB_MAIL_BOX_NBR", zb::Variant(box)},
                            {"SB_MAIL_BOX_CONTENT_NBR", zb::Variant(nbr)}};
  Option("SB_MAIL_BOX_OPTION", keys, "REPORT_TYPE", zb::Variant(content.reportType),
         zb::Variant::Null());
  Option("SB_MAIL_BOX_OPTION", keys, "LAYERS", zb::Variant::Null(), zb::Variant(content.layers));
  Option("SB_MAIL_BOX_OPTION", keys, "SIMPLEX_PAGES", zb::Variant(content.simplex),
         zb::Variant::Null());
  Option("SB_MAIL_BOX_OPTION", keys, "DUPLEX_PAGES", zb::Variant(content.duplex),
         zb::Variant::Null());
  // No row is written for 0, so the contents query returns NULL for EE_NBR instead of 0.
  if (content.eeNbr != 0)
    Option("SB_MAIL_BOX_OPTION", keys, "EE_NBR", zb::Variant(content.eeNbr), zb::Variant::Null());
  return nbr;
}

// Closes and reopens the dictionary's table so that rows inserted since it was last opened are
// read, then leaves its cursor on the wanted row. The returned reference does not keep the table
// alive by itself.
TddTable& MailroomOnFakeDB::OpenOnRow(const AnsiString& table, int32_t number) {
  Ref<TddTable> shared =
      GetDictionaryTable(*GetDatabaseClassByTableName(table), GetTableClassByName(table));
  shared->Close();
  RemoteServerDataModule::OpenDataSet(*shared, "ALL");
  // The key column is named after the table: SB_MAIL_BOX is searched by SB_MAIL_BOX_NBR. A missing
  // row throws, so a caller never goes on with the cursor on some other row.
  if (!shared->Locate(table + "_NBR", zb::Variant(number), 0))
    throw zb::Exception("No " + table + " row " + std::to_string(number));
  return *shared;
}

}  // namespace qx::test
