/*
 * Passes report results to the sorter, lists to the group assignment and release or revert calls
 * to the tree routines, and itself does the clean-up of contents whose files are gone. That
 * clean-up runs one transaction per box: it lists the lost files, re-dates the box where needed,
 * deletes the rows and applies them content by content. The dictionary's dataset objects and the
 * thread's effective date are shared with other code on the way, so the tables are closed before
 * they are filtered and the date is reset on exit.
 */
#include "mailroom/engine/vmr_engine.h"

#include "classlib/base/defer.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/datasets/dataset_groups.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "framework/values/report_list.h"
#include "framework/values/report_results.h"
#include "mailroom/engine/vmr_group_assignment.h"
#include "mailroom/engine/vmr_result_sorter.h"
#include "mailroom/engine/vmr_tree_routines.h"

namespace qx {

namespace {

// The reference outlives the local Ref, so it is good only while something else keeps the table
// alive.
TddTable& EngineSharedTable(const char* name) {
  Ref<TddTable> table =
      GetDictionaryTable(*GetDatabaseClassByTableName(name), GetTableClassByName(name));
  return *table;
}

bool EngineSubmit(TrwReportResults& results, bool immediate) {
  TVmrSettings settings;
  TVmrResultSorter sorter(settings);
  return sorter.ProcessReportResults(results, immediate);
}

// Gives the box a new first version when it has option rows older than its own first
// version, so that those rows are covered by a version of the box.
void RedateMailBox(int32_t boxNbr) {
  TddTable& boxes = EngineSharedTable("SB_MAIL_BOX");
  if (!boxes.Active()) {
    // Opened empty for its columns.
    SetDataSetCondition(boxes, "1=0", true);
    OpenDataSets(TArrayDS{Ref<TqxClientDataSet>(&boxes)});
  }
  // The two columns named here and EFFECTIVE_DATE are left out of the loop, because the query
  // supplies them itself. The same string serves as the grouping list, so that each plain column
  // selected is also grouped.
  AnsiString columns = "t1.active_record, t1.creation_date";
  for (size_t i = 0; i < boxes.FieldCount(); ++i) {
    const AnsiString& name = boxes.Field(i)->FieldName();
    if (name == "ACTIVE_RECORD" || name == "CREATION_DATE" || name == "EFFECTIVE_DATE") continue;
    columns += ",t1." + name;
  }
  Ref<TExecDSWrapper> wrapper =
      TExecDSWrapper::Create("SB_MAIL_BOX;GenericSelect2CurrentWithConditionGrouped");
  wrapper->SetMacro("Columns", "min(t2.effective_date) effective_date, " + columns);
  wrapper->SetMacro("Table1", "sb_mail_box");
  wrapper->SetMacro("Table2", "sb_mail_box_option");
  wrapper->SetMacro("JoinField", "sb_mail_box");
  wrapper->SetMacro("Condition", "t1.sb_mail_box_nbr = " + SqlInteger(boxNbr));
  // The having clause travels in the Group macro. If the oldest option row is of 1 March and the
  // box begins on 5 March, one row comes back; if the box is as old or older, none does and the
  // loop below has nothing to do.
  wrapper->SetMacro("Group",
                    columns +
                        " having min(t2.effective_date) < (select min(mb.effective_date) "
                        "from sb_mail_box mb where mb.sb_mail_box_nbr=t1.sb_mail_box_nbr)");
  Ref<TqxClientDataSet> view = RemoteServerDataModule::CustomBureauView();
  view->Close();
  RemoteServerDataModule::GetCustomBureauData(*view, Ref<IExecDSWrapper>(wrapper));
  // Runs on an exception too; otherwise later work on this thread would go on under the past date.
  zb::Defer resetDate([] { SetThreadEffectiveDate(0); });
  for (view->First(); !view->Eof(); view->Next()) {
    // The thread takes the oldest option date before the row is applied, and the edit gives the
    // row a pending change to send. The view was filled by a join, so the target table has to be
    // named.
    SetThreadEffectiveDate(view->FieldByName("EFFECTIVE_DATE")->AsDateTime());
    view->Edit();
    view->FieldByName("EFFECTIVE_DATE")->SetAsDateTime(ServerNow());
    view->Post();
    view->SaveTableName = "SB_MAIL_BOX";
    ApplyDataSetChanges(TArrayDS{view});
  }
}

}  // namespace

void TqxVmrEngine::AssignMailBoxGroups(TrwReportList& reportList) {
  TVmrSettings settings;
  AssignVmrMailBoxGroups(reportList, settings);
}

bool TqxVmrEngine::SubmitResultsStream(Ref<zb::IQxDualStream>& results) {
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  results->SetPosition(0);
  set->LoadFromStream(results);
  const bool routed = SubmitResults(*set);
  Ref<zb::IQxDualStream> rest = set->SaveToStream();
  rest->SetPosition(0);
  // The caller's stream is replaced only after routing and saving have succeeded; an exception
  // leaves it with the one it passed in.
  results = rest;
  return routed;
}

bool TqxVmrEngine::SubmitResults(TrwReportResults& results) { return EngineSubmit(results, false); }

bool TqxVmrEngine::SubmitResultsStreamMode1(const Ref<zb::IQxDualStream>& results) {
  // The set is local and is not written back, so the caller sees only the result flag.
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  results->SetPosition(0);
  set->LoadFromStream(results);
  return SubmitResultsMode1(*set);
}

bool TqxVmrEngine::SubmitResultsMode1(TrwReportResults& results) {
  return EngineSubmit(results, true);
}

void TqxVmrEngine::CheckAndReleaseMailBoxes(int32_t topBoxNbr, int32_t flags) {
  ReleaseMailBoxTree(topBoxNbr, flags);
}

void TqxVmrEngine::RevertTopMailBox(int32_t topBoxNbr) { RevertMailBoxTree(topBoxNbr); }

void TqxVmrEngine::RemoveMissingMailBoxContent(const std::vector<int32_t>& boxNbrs) {
  for (int32_t box : boxNbrs) {
    try {
      RemoveMissingContentOfBox(box);
    } catch (...) {
      // A box that cannot be cleaned is skipped; the others are still done.
    }
  }
}

void RemoveMissingContentOfBox(int32_t boxNbr) {
  Ref<IqxVmrRemote> remote = ContextVmrRemote();
  zb::CheckCondition(remote != nullptr, "The mail room service is not available");
  TddTable& contents = EngineSharedTable("SB_MAIL_BOX_CONTENT");
  TddTable& options = EngineSharedTable("SB_MAIL_BOX_OPTION");
  const TArrayDS tables{Ref<TqxClientDataSet>(&contents), Ref<TqxClientDataSet>(&options)};
  const AnsiString condition = "SB_MAIL_BOX_NBR = " + SqlInteger(boxNbr);

  InDBTransaction({kDBKindServiceBureau}, [&] {
    // Only this box's rows are read: the contents and every option row of the box (a
    // content's option rows carry its box).
    for (const Ref<TqxClientDataSet>& d : tables) {
      d->Close();
      SetDataSetCondition(*d, condition, true);
    }
    OpenDataSets(tables);
    // The numbers are collected first, since deleting during the scan would move the cursor under
    // it.
    std::vector<int32_t> gone;
    for (contents.First(); !contents.Eof(); contents.Next())
      if (!remote->FileDoesExist(contents.FieldByName("FILE_NAME")->AsString()))
        gone.push_back(contents.FieldByName("SB_MAIL_BOX_CONTENT_NBR")->AsInteger());
    for (int32_t content : gone) {
      // Must come before the deletions are applied, because the query compares the option rows
      // still stored.
      RedateMailBox(boxNbr);
      // A deletion brings up the following row, so Next is called only for rows that stay. Options
      // with no content number belong to no content and are kept.
      for (options.First(); !options.Eof();) {
        zb::TzbField* f = options.FieldByName("SB_MAIL_BOX_CONTENT_NBR");
        if (!f->IsNull() && f->AsInteger() == content)
          options.Delete();
        else
          options.Next();
      }
      if (contents.Locate("SB_MAIL_BOX_CONTENT_NBR", zb::Variant(content), 0)) contents.Delete();
      ApplyDataSetChanges(tables);
    }
  });
}

void RegisterVmrEngineModule(IqxModuleRegister& reg) {
  reg.RegisterModule(
      [](Ref<zb::IInterface>& out) { out = Ref<IqxVmrEngine>(zb::Construct<TqxVmrEngine>()); },
      IqxVmrEngine::IID, "VMR Engine");
}

}  // namespace qx
