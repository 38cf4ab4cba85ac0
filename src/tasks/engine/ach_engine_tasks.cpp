/*
 * Holds the engine-side ACH tasks and their stream format. The base class keeps the options, the
 * ACH data and four result streams, and offers unlocked helpers that write and read them in two
 * groups. The prenote and manual tasks take the task mutex, call the inherited stream method, and
 * place their own fields between those two groups. Accessors take the same mutex. The register
 * functions at the end make both concrete types known to the object factory.
 */
#include "tasks/engine/ach_engine_tasks.h"

#include "classlib/object/object_factory.h"

namespace qx {

// ---- TqxEngineACHTaskBase

void TqxEngineACHTaskBase::DoOnConstruction() {
  TqxCustomTask::DoOnConstruction();
  // Made once here because the stream helpers call through options_ without a nil check.
  // ReadOptionsAndData refills this object in place, so a reference from GetACHOptions also shows
  // values read later.
  options_ = zb::Construct<TqxACHOptions>();
  achData_ = zb::TMemStream::Create();
  // Set after the base construction, so 10 days replaces whatever that put there.
  SetDaysToStayInQueue(10);
}

// The mutex covers fetching the reference only; calls on the returned object run after it is
// released. The stream getters below work the same way.
Ref<IqxACHOptions> TqxEngineACHTaskBase::GetACHOptions() {
  std::lock_guard guard(TaskMutex());
  return options_;
}

Ref<zb::IQxDualStream> TqxEngineACHTaskBase::GetACHDataStream() {
  std::lock_guard guard(TaskMutex());
  return achData_;
}

void TqxEngineACHTaskBase::SetACHDataStream(const Ref<zb::IQxDualStream>& value) {
  std::lock_guard guard(TaskMutex());
  achData_ = value;
}

Ref<zb::IQxDualStream> TqxEngineACHTaskBase::GetAchFile() {
  std::lock_guard guard(TaskMutex());
  return achFile_;
}

Ref<zb::IQxDualStream> TqxEngineACHTaskBase::GetAchRegularReport() {
  std::lock_guard guard(TaskMutex());
  return achRegularReport_;
}

Ref<zb::IQxDualStream> TqxEngineACHTaskBase::GetAchDetailedReport() {
  std::lock_guard guard(TaskMutex());
  return achDetailedReport_;
}

Ref<zb::IQxDualStream> TqxEngineACHTaskBase::GetAchSave() {
  std::lock_guard guard(TaskMutex());
  return achSave_;
}

// Takes no lock itself: the calling WriteSelfToStream already holds the task mutex. The same holds
// for the three helpers that follow.
void TqxEngineACHTaskBase::WriteOptionsAndData(zb::IQxDualStream& stream) {
  options_->WriteToStream(stream);
  stream.WriteStream(achData_);
}

void TqxEngineACHTaskBase::ReadOptionsAndData(zb::IQxDualStream& stream) {
  options_->ReadFromStream(stream);
  // Unlike the options, the data stream is replaced by the one read, so a reference fetched
  // earlier keeps the old data.
  achData_ = stream.ReadStream(nullptr, false);
}

void TqxEngineACHTaskBase::WriteResults(zb::IQxDualStream& stream) {
  stream.WriteStream(achFile_);
  stream.WriteStream(achRegularReport_);
  stream.WriteStream(achDetailedReport_);
  stream.WriteStream(achSave_);
}

// The four streams are told apart only by position, so this order must match WriteResults.
void TqxEngineACHTaskBase::ReadResults(zb::IQxDualStream& stream) {
  achFile_ = stream.ReadStream(nullptr, true);
  achRegularReport_ = stream.ReadStream(nullptr, true);
  achDetailedReport_ = stream.ReadStream(nullptr, true);
  achSave_ = stream.ReadStream(nullptr, true);
}

// ---- Prenote

bool TQxProcessPrenoteACHTaskProxy::GetPrenoteCLAccounts() {
  std::lock_guard guard(TaskMutex());
  return prenoteCLAccounts_;
}

void TQxProcessPrenoteACHTaskProxy::SetPrenoteCLAccounts(bool value) {
  std::lock_guard guard(TaskMutex());
  prenoteCLAccounts_ = value;
}

// The lock is held for the whole write, so accessors cannot change a field between two parts of
// the record.
void TQxProcessPrenoteACHTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  std::lock_guard guard(TaskMutex());
  TqxEngineACHTaskBase::WriteSelfToStream(stream);
  WriteOptionsAndData(stream);
  stream.WriteBoolean(prenoteCLAccounts_);
  WriteResults(stream);
}

// The revision goes to the base class only; the fields of this class are read the same way for
// every revision.
void TQxProcessPrenoteACHTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream,
                                                       uint8_t revision) {
  std::lock_guard guard(TaskMutex());
  TqxEngineACHTaskBase::ReadSelfFromStream(stream, revision);
  ReadOptionsAndData(stream);
  prenoteCLAccounts_ = stream.ReadBoolean();
  ReadResults(stream);
}

// ---- Manual

bool TQxProcessManualACHTaskProxy::GetPreprocess() {
  std::lock_guard guard(TaskMutex());
  return preprocess_;
}

void TQxProcessManualACHTaskProxy::SetPreprocess(bool value) {
  std::lock_guard guard(TaskMutex());
  preprocess_ = value;
}

AnsiString TQxProcessManualACHTaskProxy::GetBatchBankRegisterType() {
  std::lock_guard guard(TaskMutex());
  return batchBankRegisterType_;
}

void TQxProcessManualACHTaskProxy::SetBatchBankRegisterType(const AnsiString& value) {
  std::lock_guard guard(TaskMutex());
  batchBankRegisterType_ = value;
}

bool TQxProcessManualACHTaskProxy::GetVRQ() {
  std::lock_guard guard(TaskMutex());
  return vrq_;
}

void TQxProcessManualACHTaskProxy::SetVRQ(bool value) {
  std::lock_guard guard(TaskMutex());
  vrq_ = value;
}

void TQxProcessManualACHTaskProxy::WriteSelfToStream(zb::IQxDualStream& stream) {
  std::lock_guard guard(TaskMutex());
  TqxEngineACHTaskBase::WriteSelfToStream(stream);
  WriteOptionsAndData(stream);
  stream.WriteString(batchBankRegisterType_);
  stream.WriteBoolean(preprocess_);
  stream.WriteBoolean(vrq_);
  WriteResults(stream);
}

// Mirrors WriteSelfToStream: register type, preprocess, then VRQ. The two booleans are adjacent
// and of one type, so exchanging them on one side would swap their values without an error.
void TQxProcessManualACHTaskProxy::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  std::lock_guard guard(TaskMutex());
  TqxEngineACHTaskBase::ReadSelfFromStream(stream, revision);
  ReadOptionsAndData(stream);
  batchBankRegisterType_ = stream.ReadString();
  preprocess_ = stream.ReadBoolean();
  vrq_ = stream.ReadBoolean();
  ReadResults(stream);
}

void RegisterEngineTaskTypes() {
  zb::ObjectFactory()->RegisterObjectTypes(
      {&TQxProcessPrenoteACHTaskProxy::ClassType(), &TQxProcessManualACHTaskProxy::ClassType()});
}

// The list must name the same types as RegisterEngineTaskTypes, or a type would stay registered.
void UnregisterEngineTaskTypes() {
  zb::ObjectFactory()->UnregisterObjectTypes(
      {&TQxProcessPrenoteACHTaskProxy::ClassType(), &TQxProcessManualACHTaskProxy::ClassType()});
}

}  // namespace qx
