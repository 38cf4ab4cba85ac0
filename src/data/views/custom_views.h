#pragma once
// The custom views and the openings built on them. A custom view is a shared scratch
// client dataset that carries requests no dictionary table describes (a count, a join, the
// result of a server routine) to one of the server's generic providers: one per database
// plus a history view. Each belongs to the calling context: the component that the
// context's data access service offers as owner of its shared datasets owns it, finds it by
// name and creates it on first use.
//
//   view                   component name       provider             client number
//   GetCustomClientView    "CL_CUSTOM_VIEW"     "CL_CUSTOM_PROV"     CurrentClientID, every call
//   GetCustomTempView      "TEMP_CUSTOM_VIEW"   "TEMP_CUSTOM_PROV"   -1, when created
//   GetCustomSystemView    "SY_CUSTOM_VIEW"     "SY_CUSTOM_PROV"     -1, when created
//   GetCustomBureauView    "SB_CUSTOM_VIEW"     "SB_CUSTOM_PROV"     -1, when created
//   GetHistoryView         "HISTORY_VIEW"       "HISTORY_VIEW"       -1, when created
//
// The views are not locked: the callers of one context keep the use of a view on one
// thread at a time. Opening goes through the group opening (dataset_groups.h).

#include <initializer_list>
#include <utility>
#include <vector>

#include "classlib/object/list_of_values.h"
#include "data/datasets/client_dataset.h"

namespace qx {

Ref<TqxClientDataSet> GetCustomClientView();
Ref<TqxClientDataSet> GetCustomTempView();
Ref<TqxClientDataSet> GetCustomSystemView();
Ref<TqxClientDataSet> GetCustomBureauView();
Ref<TqxClientDataSet> GetHistoryView();

// Groups the class operations of the data module; it has no instances.
class RemoteServerDataModule {
 public:
  RemoteServerDataModule() = delete;

  static Ref<TqxClientDataSet> CustomClientView() { return GetCustomClientView(); }
  static Ref<TqxClientDataSet> CustomSystemView() { return GetCustomSystemView(); }
  static Ref<TqxClientDataSet> CustomBureauView() { return GetCustomBureauView(); }

  // Opens the dataset alone with the retrieve condition ("ALL" in any case: none). A
  // dataset of a client database (client number 0 or more) takes the current client first.
  static void OpenDataSet(TqxClientDataSet& dataSet, const AnsiString& condition);
  // OpenDataSet of each (dataset, condition), the datasets that need loading opened with
  // one data request in place of one each; none is sent when all keep their rows.
  static void OpenDataSetsWithConditions(
      std::initializer_list<std::pair<TqxClientDataSet*, AnsiString>> dataSets);

  // Runs the request against the view's provider for the current client and loads the
  // answer into target (without its lookups), under a wait indicator.
  static void GetCustomData(TqxClientDataSet& target, const TqxClientDataSet& view,
                            const Ref<IExecDSWrapper>& wrapper);
  static void GetCustomClientData(TqxClientDataSet& target, const Ref<IExecDSWrapper>& wrapper);
  static void GetCustomSystemData(TqxClientDataSet& target, const Ref<IExecDSWrapper>& wrapper);
  static void GetCustomBureauData(TqxClientDataSet& target, const Ref<IExecDSWrapper>& wrapper);
};

// Opens a closed dataset without a condition; an open one is left alone.
void EnsureDataSetOpen(TqxClientDataSet& dataSet);
// Opens every dataset of the group without a condition, in one request.
void OpenFullDataSets(const TArrayDS& dataSets);
// Prepares each dataset, first to last, for a later opening: closed, the current client,
// the retrieve condition, OpenWithLookups; asOfDate -1 keeps the datasets' default as-of
// date, any other date is set as theirs.
void PrepareDataSets(const TArrayDS& dataSets, const AnsiString& condition, zb::TDateTime asOfDate,
                     bool openWithLookups);

// Runs the named query with params against the generic provider of a database ('C' client,
// 'S' system, 'B' bureau, any other letter the temporary database) with client number 0,
// and loads the answer into dataSet. The request is sent up to 10 times until an answer is
// not empty; an empty last answer fails in the reader. No wait indicator.
void RunCustomQuery(TqxClientDataSet& dataSet, const AnsiString& queryName, char dbKind,
                    const Ref<zb::IzbListOfValues>& params);

// Start-up: the custom view of a database letter (GetCustomViewDataSet) comes from here,
// and dataset holders made for a table open through OpenDataSet; FiniCustomViews undoes it. Both
// run before or after other threads use the views.
void InitCustomViews();
void FiniCustomViews();

}  // namespace qx
