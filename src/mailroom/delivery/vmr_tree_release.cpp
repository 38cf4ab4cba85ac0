/*
 * Releases a tree of mail boxes or takes its release back, with one shared walk for both
 * directions. A release first reloads the printer list and opens the top box's client; then the
 * walk lists the boxes, locks their rows, loads them and visits them from the last record to the
 * first. One delivery method, created from the top box, serves the whole tree: it is reset before
 * the walk, gathers or delivers box by box, and finishes after it. Row changes are saved after the
 * finish, just before the commit. On a failure the rollback comes first, then the method's own
 * undoing.
 */
#include "mailroom/delivery/vmr_tree_release.h"

#include <set>
#include <vector>

#include "classlib/base/exception.h"
#include "classlib/runtime/log_file.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/datasets/dataset_groups.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "framework/services/common_interfaces.h"
#include "mailroom/engine/vmr_tree_routines.h"
#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"
#include "reportwriter/rw_printer_list.h"

namespace qx {

namespace {

Ref<TqxClientDataSet> TreeBureauSelect(
    const char* name, const AnsiString& table, const AnsiString& columns,
    const AnsiString& condition, const std::vector<std::pair<const char*, zb::Variant>>& params,
    TqxClientDataSet* into = nullptr) {
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(name);
  wrapper->SetMacro("TABLENAME", table);
  if (!columns.empty()) wrapper->SetMacro("COLUMNS", columns);
  wrapper->SetMacro("CONDITION", condition);
  for (const auto& [param, value] : params) wrapper->SetParam(param, value);
  // Fills the caller's data set when one is given, which lets the caller set its provider and save
  // table beforehand; otherwise a new one is made.
  Ref<TqxClientDataSet> rows(into);
  if (!rows) rows = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomBureauData(*rows, Ref<IExecDSWrapper>(wrapper));
  return rows;
}

// The distinct boxes of the tree.
std::vector<int32_t> TreeBoxNumbers(int32_t topBoxNbr) {
  Ref<TqxClientDataSet> rows =
      TreeBureauSelect("GenericSelectWithCondition", "LIST_TOP_MAIL_BOXES2", "NBR",
                       "UP_NBR=:RecordNbr", {{"RecordNbr", zb::Variant(topBoxNbr)}});
  std::vector<int32_t> boxes;
  // A box number that the view yields twice is kept once, at its first place: 12, 15, 12 gives 12,
  // 15.
  std::set<int32_t> seen;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const int32_t nbr = rows->FieldByName("NBR")->AsInteger();
    if (seen.insert(nbr).second) boxes.push_back(nbr);
  }
  return boxes;
}

void RollbackTreeTransaction() {
  try {
    RollbackDBTransaction();
  } catch (...) {
    // the failure that stopped the tree is the one to report
  }
}

void VisitTreeInTransaction(int32_t topBoxNbr, bool release, int32_t flags) {
  // Read once, before the transaction: the same list feeds the lock, the select and the
  // read-ahead. Boxes 12 and 15 give "12,15".
  const std::vector<int32_t> treeBoxes = TreeBoxNumbers(topBoxNbr);
  AnsiString tree;
  for (int32_t nbr : treeBoxes) {
    if (!tree.empty()) tree += ',';
    tree += SqlInteger(nbr);
  }
  // An empty tree still runs its statements: "in ()" is refused, "in (-1)" finds nothing.
  const AnsiString inList = tree.empty() ? AnsiString("-1") : tree;

  Ref<TVmrDeliveryMethod> method;
  Ref<TqxClientDataSet> boxes;
  bool finished = false;  // the method's finish returned: the save or the commit failed
  // After a rollback: what the method cannot take back is undone, or named in the text
  // returned; mails the servers took cannot be recalled, so their flags outlive it.
  const auto afterRollback = [&]() -> AnsiString {
    if (!method) return {};
    AnsiString undone;
    if (finished) {
      try {
        undone = method->AbandonFinishedDelivery(*boxes);
      } catch (...) {
        // the failure that stopped the tree is the one to report
      }
    }
    // Runs after the rollback, which would otherwise take these flags back with the rest. A
    // standard exception here is logged and not passed on, so the first failure stays the one
    // reported.
    try {
      method->SaveDirectEmailedFlags();
    } catch (const std::exception& e) {
      if (Ref<zb::ILogFile> log = zb::GlobalLogFile())
        log->AddEvent(
            4, "Mail Room",
            "The e-mailed flags of a failed release could not be saved: " + AnsiString(e.what()),
            "");
    }
    return undone;
  };
  StartDBTransaction({kDBKindServiceBureau});
  try {
    // Holds the tree's rows for this transaction; a second run of the tree waits here.
    Ref<TExecDSWrapper> lock = TExecDSWrapper::Create(";GenericUpdateWithCondition");
    lock->SetMacro("TABLENAME", "SB_MAIL_BOX");
    lock->SetMacro("ASSIGNLIST", "ACTIVE_RECORD='C'");
    lock->SetMacro("CONDITION", "ACTIVE_RECORD='C' and SB_MAIL_BOX_NBR in (" + inList + ")");
    Ref<TqxClientDataSet> lockAnswer = zb::Construct<TqxClientDataSet>();
    // The update must come before the rows are read: a run that waited here then reads what the
    // earlier one committed.
    RemoteServerDataModule::GetCustomBureauData(*lockAnswer, Ref<IExecDSWrapper>(lock));

    AnsiString printLocation;
    {
      Ref<TqxClientDataSet> rows = TreeBureauSelect(
          "GenericSelectCurrentWithCondition", "SB_MAIL_BOX_OPTION", "OPTION_STRING_VALUE",
          "SB_MAIL_BOX_NBR=:RecordNbr and OPTION_TAG=:OptionTag",
          {{"RecordNbr", zb::Variant(topBoxNbr)},
           {"OptionTag", zb::Variant(AnsiString("VMR_PRINT_LOCATIONS"))}});
      rows->First();
      if (!rows->Eof()) printLocation = rows->FieldByName("OPTION_STRING_VALUE")->AsString();
    }

    // The boxes' option rows and contents in one request each (not one per box), from
    // here to the end of the walk.
    TVmrBoxesReadAhead readAhead(treeBoxes, release);

    boxes = zb::Construct<TqxClientDataSet>();
    boxes->SetProviderName("SB_CUSTOM_PROV");
    boxes->SaveTableName = "SB_MAIL_BOX";
    TreeBureauSelect("GenericSelectCurrentWithCondition", "SB_MAIL_BOX", "*",
                     "SB_MAIL_BOX_NBR in (" + inList + ")", {}, boxes.get());
    zb::ZbAssert(!boxes->IsEmpty());
    // The top box has no uplink, and the walk counts on it sorting first. With 10 on top, 12 under
    // 10 and 15 under 12, the boxes are taken as 15, 12, 10.
    boxes->SetIndexFieldNames("UP_LEVEL_MAIL_BOX_NBR;SB_MAIL_BOX_NBR");
    boxes->First();

    // Created from the top box's row and used for every box of the tree, so that print jobs and
    // files gather in one object.
    method = CreateBoxMethod(*boxes);
    zb::ZbAssert(method != nullptr);
    method->PrintLocation = printLocation;
    const std::vector<const zb::RttiClass*> mediaClasses = method->GetMediaTypeClasses();
    if (release) {
      method->DeliveryFlags = static_cast<uint8_t>(flags);
      method->ResetDelivery();
    }

    for (int32_t rec = boxes->RecordCount(); rec >= 1; --rec) {
      boxes->SetRecNo(rec);
      zb::TzbField* released = boxes->FieldByName("RELEASED_TIME");
      // A release stamps the time only under flag 2 and only where none is set: flags 4 deliver
      // without marking the box released, and a box released before keeps its time. The stamp does
      // not touch the index fields, so the record numbers of the walk hold.
      if (release ? ((flags & kVmrFlagRelease) && released->IsNull()) : !released->IsNull()) {
        boxes->Edit();
        try {
          if (release)
            released->SetValue(zb::Variant::Date(ServerNow()));
          else
            released->Clear();
          boxes->Post();
        } catch (...) {
          boxes->Cancel();
          throw;
        }
      }
      Ref<TVmrMediaType> media = CreateBoxMedia(*boxes);
      // A revert delivers nothing: StartBoxProcessing resets the box row, and the compatibility
      // check below is skipped.
      if (!release) {
        zb::ZbAssert(media != nullptr);
        method->StartBoxProcessing(*media, *boxes);
        continue;
      }
      const AnsiString description = boxes->FieldByName("DESCRIPTION")->AsString();
      zb::ZbAssert(media != nullptr, "Media type do not assigned for mail box " + description);
      bool compatible = false;
      for (const zb::RttiClass* cls : mediaClasses)
        if (cls && media->InheritsFrom(*cls)) compatible = true;
      zb::ZbAssert(compatible,
                   "Media type is incompatible with delivery method for mail box " + description);
      method->DeliverBox(*media, *boxes);
    }
    if (release) {
      // FinishDelivery takes the current row for the top box.
      boxes->First();
      method->FinishDelivery(*boxes);
      // Set only after the return, so AbandonFinishedDelivery is not called for a finish that
      // threw.
      finished = true;
    }

    // Until here the row changes exist in the data set alone. Saving after the finish includes
    // those it made.
    ApplyDataSetChanges(TArrayDS{boxes});
    CommitDBTransaction();
  } catch (zb::Exception& e) {
    RollbackTreeTransaction();
    const AnsiString undone = afterRollback();
    if (!undone.empty()) e.SetMessage(e.Message() + undone);
    throw;
  } catch (...) {
    // This branch has no message it could extend, so the text about what was undone is dropped.
    RollbackTreeTransaction();
    afterRollback();
    throw;
  }
}

}  // namespace

void ReleaseVmrMailBoxTree(int32_t topBoxNbr, int32_t flags) {
  // Must come before the visit, because TVmrRealDelivery takes its printer list in ResetDelivery.
  ReloadVmrPrinterInfo();
  {
    Ref<TqxClientDataSet> top =
        TreeBureauSelect("GenericSelectCurrentWithCondition", "SB_MAIL_BOX", "CL_NBR",
                         "SB_MAIL_BOX_NBR=:RecordNbr", {{"RecordNbr", zb::Variant(topBoxNbr)}});
    top->First();
    zb::ZbAssert(!top->Eof(), "Mail box " + zb::IntToStr(topBoxNbr) + " not found");
    OpenClient(top->FieldByName("CL_NBR")->AsInteger());
  }
  VisitTreeInTransaction(topBoxNbr, true, flags);
}

void RevertVmrMailBoxTree(int32_t topBoxNbr) { VisitTreeInTransaction(topBoxNbr, false, 0); }

void InstallVmrTreeRoutines() { SetVmrTreeRoutines(&ReleaseVmrMailBoxTree, &RevertVmrMailBoxTree); }

}  // namespace qx
