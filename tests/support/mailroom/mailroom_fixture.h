#pragma once
// The mail room over the fake database server: the generated dictionary on the fake (the
// hand-written tables widened), the model's classes registered, the fake mail-room service
// (its store in a temporary folder), the fake local report engine and the capturing
// e-mailer as the context's services, and the mail room's named queries on the fake. A few
// helpers write the rows a mail-room test needs.

#include <memory>

#include "classlib/test_files.h"
#include "support/dictionary/fake_dictionary_fixture.h"
#include "support/framework/fake_services.h"
#include "support/mailroom/fake_mailroom_services.h"
#include "support/payroll/payroll_world.h"

namespace qx::test {

// The mail room's named queries on the fake (test-only SQL written for its SQLite store; the
// current rows of tables with row versions):
//   VmrSbMailBoxContents (param BoxNbr): each SB_MAIL_BOX_CONTENT row of the box, ordered
//       by its number, with FILE_NAME, MEDIA_TYPE, the parts of its DESCRIPTION
//       (JOB_DESCR characters 1-99, REP_DESCR 101-199, EVENT_DATE 201-208, CO_NBR 209-218,
//       PR_NBR 219-228) and its per-content option rows REPORT_TYPE, LAYERS, SIMPLEX_PAGES,
//       DUPLEX_PAGES, EE_NBR.
//   VmrCoSettings: per company CO_NBR and its group columns PR_REPORT_MB_GROUP_NBR,
//       PR_REPORT_SEC_MB_GROUP_NBR (the company's second report group),
//       AGENCY_CHECK_MB_GROUP_NBR, TAX_CHECK_MB_GROUP_NBR, TAX_RETURN_MB_GROUP_NBR,
//       TAX_RETURN_SECOND_MB_GROUP_NBR.
//   VmrEeSettings: per employee EE_NBR, CO_NBR, CO_DIVISION_NBR, CO_BRANCH_NBR,
//       CO_DEPARTMENT_NBR, CO_TEAM_NBR, its four group columns, and its person's
//       WEB_PASSWORD and E_MAIL_ADDRESS as EMAIL.
//   VmrSbTopMailBoxes (macro CONDITION) and the views LIST_TOP_MAIL_BOXES and
//       LIST_TOP_MAIL_BOXES2 as table names of the generic selects: mailroom_views.h.
//   GenericSelect (macros Columns, TableName): SELECT <Columns> FROM <TableName>.
//   SB_MAIL_BOX;GenericSelect2CurrentWithConditionGrouped (macros Columns, Table1, Table2,
//       JoinField, Condition, Group): the current rows of Table1 t1 joined to Table2 t2 on
//       JoinField + "_NBR", where Condition, grouped by Group.
//   GenericSelectWithCondition (and Condition): ... WHERE (<Condition>), each "#Name" in
//       the condition replaced by the text of the macro Name (a missing one is refused).
// Columns and conditions are SQL by contract and run under the fake's authorizer, one
// statement only; table macros must name known tables.
void RegisterMailroomNamedQueries(TFakeDBServer& server);

class MailroomOnFakeDB : public DictionaryOnFakeDB {
 protected:
  void SetUp() override;
  void TearDown() override;
  void RegisterDBAccess(IqxModuleRegister& reg) override;
  // The context's e-mail service; the capturing `mailer` unless a test brings another.
  virtual Ref<IqxEMailer> ContextMailerForTest() { return Ref<IqxEMailer>(mailer.get()); }

  // One row of the definition chain of a class: SY_DELIVERY_SERVICE (when given a service
  // class), SY_DELIVERY_METHOD / SY_MEDIA_TYPE and the bureau row SB_DELIVERY_METHOD /
  // SB_MEDIA_TYPE referring to it (a method also gets its SB_DELIVERY_SERVICE). Returns the
  // bureau row's number.
  int32_t DefineMethod(const AnsiString& methodClass, const AnsiString& serviceClass);
  int32_t DefineMedia(const AnsiString& mediaClass);
  // An option row of a table (keys given as values).
  void Option(const AnsiString& table, PayrollWorld::Values keys, const AnsiString& tag,
              zb::Variant integerValue, zb::Variant stringValue);
  // SB_MAIL_BOX of client 1 with the method and medium; returns its number.
  int32_t Box(int32_t method, int32_t media, PayrollWorld::Values values = {});
  // SB_MAIL_BOX_CONTENT of the box with its stored file and per-content options; the
  // description is laid out as the mail room writes it.
  struct Content {
    AnsiString jobDescr = "Job";
    AnsiString repDescr = "Report";
    AnsiString eventDate = "20240315";
    int32_t coNbr = 0;
    int32_t prNbr = 0;
    AnsiString mediaType = "U";
    int32_t reportType = 1;
    AnsiString layers;
    int32_t simplex = 1;
    int32_t duplex = 0;
    int32_t eeNbr = 0;  // 0: no employee
    std::string bytes = "content";
  };
  int32_t AddContent(int32_t box, const Content& content);
  // The shared table of that name loaded afresh in full, on the row with that number.
  TddTable& OpenOnRow(const AnsiString& table, int32_t number);

  std::unique_ptr<zb::testfiles::TempFolder> storeFolder;
  Ref<TFakeVmrRemote> vmrRemote;
  Ref<TFakeRWLocalEngine> rwEngine;
  // The context's e-mail service: records every message (no mail-room path sends through
  // it yet; the e-mail output will).
  Ref<TFakeEMailer> mailer;
  std::unique_ptr<PayrollWorld> world;
};

}  // namespace qx::test
