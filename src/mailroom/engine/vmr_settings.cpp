/*
 * Keeps one record per client and fills each part of it on the first ask for it. An ask looks up
 * the record, returns what is there, and only on a miss opens that client and loads, so an answer
 * from the cache leaves the open client as it was.
 */
#include "mailroom/engine/vmr_settings.h"

#include "data/access/thread_state.h"
#include "data/exec_ds_wrapper.h"
#include "data/views/custom_views.h"
#include "dictionary/company_questions.h"
#include "dictionary/databases.h"

namespace qx {

// Records are held by pointer, so a reference given out stays valid when the vector grows for
// another client.
TVmrSettings::TSettingRecord& TVmrSettings::Record(int32_t clNbr) {
  for (const auto& record : records_)
    if (record->ClNbr == clNbr) return *record;
  records_.push_back(std::make_unique<TSettingRecord>());
  records_.back()->ClNbr = clNbr;
  return *records_.back();
}

bool TVmrSettings::ClientReady(int32_t clNbr) {
  TSettingRecord& record = Record(clNbr);
  // Empty means not asked yet; a stored false is an answer too and is not asked again.
  if (!record.Ready) {
    OpenClient(clNbr);
    TCL* cl = DM_CLIENT()->GetCL();
    cl->Close();
    RemoteServerDataModule::OpenDataSet(*cl, "ALL");
    record.Ready = ClientHasAllMailBoxGroups();
  }
  return *record.Ready;
}

TqxClientDataSet& TVmrSettings::Loaded(Ref<TqxClientDataSet>& slot, int32_t clNbr,
                                       const char* queryName) {
  if (slot) return *slot;
  Ref<TqxClientDataSet> dataSet = zb::Construct<TqxClientDataSet>();
  OpenClient(clNbr);
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create(queryName);
  RemoteServerDataModule::GetCustomClientData(*dataSet, Ref<IExecDSWrapper>(wrapper));
  slot = dataSet;
  return *slot;
}

TqxClientDataSet& TVmrSettings::CompanySettings(int32_t clNbr) {
  return Loaded(Record(clNbr).CoSettings, clNbr, "VmrCoSettings");
}

TqxClientDataSet& TVmrSettings::EmployeeSettings(int32_t clNbr) {
  return Loaded(Record(clNbr).EeSettings, clNbr, "VmrEeSettings");
}

}  // namespace qx
