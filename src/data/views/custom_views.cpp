/*
 * Finds or creates the calling context's scratch datasets and loads data by two routes. The
 * opening functions set conditions on datasets and hand them to the group opening, while
 * GetCustomData and RunCustomQuery send a provider request to the context's database access and
 * read the answer into the target. The views live in the owner component, so a later call in the
 * same context meets the same object with whatever an earlier caller left in it.
 */
#include "data/views/custom_views.h"

#include "classlib/base/defer.h"
#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/datasets/dataset_holder.h"
#include "data/get_data.h"
#include "data/tables/dd_database.h"
#include "framework/core/context.h"

namespace qx {

namespace {

struct ViewSpec {
  const char* name;
  const char* provider;
};

constexpr ViewSpec kClientView{"CL_CUSTOM_VIEW", "CL_CUSTOM_PROV"};
constexpr ViewSpec kTempView{"TEMP_CUSTOM_VIEW", "TEMP_CUSTOM_PROV"};
constexpr ViewSpec kSystemView{"SY_CUSTOM_VIEW", "SY_CUSTOM_PROV"};
constexpr ViewSpec kBureauView{"SB_CUSTOM_VIEW", "SB_CUSTOM_PROV"};
constexpr ViewSpec kHistoryView{"HISTORY_VIEW", "HISTORY_VIEW"};

// The view of the calling context, created on first use; a shared view gets the client
// number -1 when created.
Ref<TqxClientDataSet> FindView(const ViewSpec& spec, bool shared) {
  Ref<IqxDataAccess> access = ContextDataAccess();
  zb::CheckCondition(access != nullptr, "No data access in the calling context");
  Ref<zb::TComponent> owner = access->GetDataSetsOwner();
  if (zb::TComponent* found = owner->FindComponent(spec.name)) {
    auto* view = dynamic_cast<TqxClientDataSet*>(found);
    // A component of this name but another class is an error, not a reason to create a second one.
    if (!view) throw zb::EInvalidCast("Invalid class typecast");
    return Ref<TqxClientDataSet>(view);
  }
  Ref<TqxClientDataSet> view = zb::TComponent::Create<TqxClientDataSet>(owner.get());
  // FindComponent looks for this name; without it the next call would create another view.
  view->SetName(spec.name);
  view->SetProviderName(spec.provider);
  // Set only at creation; being negative, it also keeps OpenDataSetsWithConditions from switching
  // the view to the current client.
  if (shared) view->SetClientID(-1);
  return view;
}

AnsiString ProviderOfKind(char dbKind) {
  switch (dbKind) {
    case 'C':
      return kClientView.provider;
    case 'S':
      return kSystemView.provider;
    case 'B':
      return kBureauView.provider;
    // Case counts, so 'c' ends here as well.
    default:
      return kTempView.provider;
  }
}

bool IsEmptyAnswer(const Ref<zb::IQxDualStream>& answer) { return !answer || answer->Size() == 0; }

}  // namespace

Ref<TqxClientDataSet> GetCustomClientView() {
  Ref<TqxClientDataSet> view = FindView(kClientView, false);
  // Set again on each call because the view can outlive a change of the current client.
  view->SetClientID(CurrentClientID());
  return view;
}
Ref<TqxClientDataSet> GetCustomTempView() { return FindView(kTempView, true); }
Ref<TqxClientDataSet> GetCustomSystemView() { return FindView(kSystemView, true); }
Ref<TqxClientDataSet> GetCustomBureauView() { return FindView(kBureauView, true); }
Ref<TqxClientDataSet> GetHistoryView() { return FindView(kHistoryView, true); }

void RemoteServerDataModule::OpenDataSet(TqxClientDataSet& dataSet, const AnsiString& condition) {
  OpenDataSetsWithConditions({{&dataSet, condition}});
}

void RemoteServerDataModule::OpenDataSetsWithConditions(
    std::initializer_list<std::pair<TqxClientDataSet*, AnsiString>> dataSets) {
  const int32_t client = CurrentClientID();
  TArrayDS group;
  std::vector<AnsiString> conditions;
  for (const auto& [dataSet, condition] : dataSets) {
    // With current client 7, a dataset on 5 moves to 7, while one on -1 is left alone.
    if (dataSet->ClientID() >= 0 && dataSet->ClientID() != client) dataSet->SetClientID(client);
    // The reference is good for this pass only, since a later emplace_back may move the strings.
    const AnsiString& c =
        conditions.emplace_back(zb::SameText(condition, "ALL") ? AnsiString() : condition);
    SetDataSetCondition(*dataSet, c, true);
    group.emplace_back(dataSet);
  }
  OpenDataSets(group);
  size_t i = 0;
  // Reached only when the opening did not raise; conditions was filled in the same order, so index
  // i belongs to the entry at hand.
  for (const auto& entry : dataSets) entry.first->SetRetrieveCondition(conditions[i++]);
}

void RemoteServerDataModule::GetCustomData(TqxClientDataSet& target, const TqxClientDataSet& view,
                                           const Ref<IExecDSWrapper>& wrapper) {
  StartWait("", 0);
  // Ends the wait indicator on an exception as well; it follows StartWait so that only a started
  // wait is ended.
  zb::Defer endWait([] { EndWait(); });
  TGetDataParams request;
  // Only the provider name is taken from the view; its own client number and rows play no part.
  request.AddRequest(view.ProviderName(), CurrentClientID(), wrapper);
  TGetDataResults results(RequiredContextDBAccess()->GetDataSets(request));
  results.ReadDataSet(target, true);
}

void RemoteServerDataModule::GetCustomClientData(TqxClientDataSet& target,
                                                 const Ref<IExecDSWrapper>& wrapper) {
  GetCustomData(target, *GetCustomClientView(), wrapper);
}
void RemoteServerDataModule::GetCustomSystemData(TqxClientDataSet& target,
                                                 const Ref<IExecDSWrapper>& wrapper) {
  GetCustomData(target, *GetCustomSystemView(), wrapper);
}
void RemoteServerDataModule::GetCustomBureauData(TqxClientDataSet& target,
                                                 const Ref<IExecDSWrapper>& wrapper) {
  GetCustomData(target, *GetCustomBureauView(), wrapper);
}

void EnsureDataSetOpen(TqxClientDataSet& dataSet) {
  // An open dataset may hold the rows of a narrower condition or another client, and keeps them.
  if (!dataSet.Active()) RemoteServerDataModule::OpenDataSet(dataSet, "ALL");
}

void OpenFullDataSets(const TArrayDS& dataSets) {
  TArrayDS list = dataSets;
  for (const Ref<TqxClientDataSet>& ds : list) SetDataSetCondition(*ds, AnsiString(), true);
  OpenDataSetArray(list);
}

void PrepareDataSets(const TArrayDS& dataSets, const AnsiString& condition, zb::TDateTime asOfDate,
                     bool openWithLookups) {
  for (const Ref<TqxClientDataSet>& ds : dataSets) {
    ds->Close();
    // Applies to a dataset numbered -1 too, unlike OpenDataSetsWithConditions, which leaves
    // negative numbers alone.
    ds->SetClientID(CurrentClientID());
    ds->SetRetrieveCondition(condition);
    ds->OpenWithLookups = openWithLookups;
    if (asOfDate == -1) {
      ds->DefaultAsOfDate = true;
    } else {
      ds->DefaultAsOfDate = false;
      ds->SetAsOfDate(asOfDate);
    }
  }
}

void RunCustomQuery(TqxClientDataSet& dataSet, const AnsiString& queryName, char dbKind,
                    const Ref<zb::IzbListOfValues>& params) {
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(queryName);
  wrapper->SetParams(params);
  TGetDataParams request;
  request.AddRequest(ProviderOfKind(dbKind), 0, Ref<IExecDSWrapper>(wrapper));
  Ref<IqxDBAccess> dbAccess = RequiredContextDBAccess();
  Ref<zb::IQxDualStream> answer;
  // Repeats at once without a pause; an exception is not caught and ends the tries.
  for (int attempt = 0; attempt < 10 && IsEmptyAnswer(answer); ++attempt)
    answer = dbAccess->GetDataSets(request);
  // The reader then meets an empty stream whether the last answer was null or empty.
  if (!answer) answer = zb::TMemStream::Create();
  TGetDataResults results(answer);
  results.ReadDataSet(dataSet, true);
}

void InitCustomViews() {
  SetHolderOpenHook(RemoteServerDataModule::OpenDataSet);
  SetCustomViewHook([](char letter) -> Ref<TqxClientDataSet> {
    switch (letter) {
      case 'B':
        return GetCustomBureauView();
      case 'C':
        return GetCustomClientView();
      case 'S':
        return GetCustomSystemView();
      case 'T':
        return GetCustomTempView();
      // The history view has no letter, so it cannot be reached through this hook.
      default:
        return nullptr;
    }
  });
}

void FiniCustomViews() {
  SetCustomViewHook(nullptr);
  SetHolderOpenHook(nullptr);
}

}  // namespace qx
