/*
 * Runs named queries and stored procedures through the calling context's database access and keeps
 * what they return. An object is created with its name, given its value lists, and then run either
 * by Execute or by the first GetResult; later GetResult calls hand back the kept result. Changing
 * the lists after a run does not discard that result, so new values take effect at the next
 * Execute. Init and Fini make these classes and the dataset classes known to the object factory.
 */
#include "data/query_objects.h"

#include "classlib/base/exception.h"
#include "classlib/object/object_factory.h"
#include "data/exec_ds_wrapper.h"
#include "framework/core/context.h"

namespace qx {

// --- Query ------------------------------------------------------------------------------

Ref<TqxQuery> TqxQuery::Create(const AnsiString& name, int32_t kind) {
  Ref<TqxQuery> query = zb::Construct<TqxQuery>();
  query->name_ = name;
  query->kind_ = kind;
  return query;
}

void TqxQuery::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  // The lists exist from construction on, because the stream methods dereference them without a
  // null check.
  params_ = zb::Construct<zb::TzbListOfValues>();
  macros_ = zb::Construct<zb::TzbListOfValues>();
}

void TqxQuery::SetParams(const Ref<zb::IzbListOfValues>& params) {
  ReplaceOrEmptyList(params_, params);
}

void TqxQuery::SetMacros(const Ref<zb::IzbListOfValues>& macros) {
  ReplaceOrEmptyList(macros_, macros);
}

void TqxQuery::Execute() {
  if (kind_ != 0)
    result_ = RequiredContextDBAccess()->OpenQuery(name_, params_, macros_);
  else
    RequiredContextDBAccess()->ExecQuery(name_, params_, macros_);
  // Set only after the call has returned: if it throws, the flag and the earlier result stay as
  // they were.
  executed_ = true;
}

Ref<IqxDataSet> TqxQuery::GetResult() {
  // Tests the flag and not the result, since kind 0 leaves the result null and would otherwise run
  // its effect again on each call.
  if (!executed_) Execute();
  return result_;
}

void TqxQuery::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteString(name_);
  params_->WriteToStream(stream);
  macros_->WriteToStream(stream);
}

void TqxQuery::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  // Must read in the order WriteSelfToStream writes: name, parameters, macros.
  name_ = stream.ReadString();
  params_->ReadFromStream(stream);
  macros_->ReadFromStream(stream);
}

// --- Stored procedure ----------------------------------------------------------------------

Ref<TqxStoredProc> TqxStoredProc::Create(const AnsiString& name) {
  Ref<TqxStoredProc> proc = zb::Construct<TqxStoredProc>();
  proc->name_ = name;
  return proc;
}

void TqxStoredProc::DoOnConstruction() {
  zb::TzbInterfacedObject::DoOnConstruction();
  params_ = zb::Construct<zb::TzbListOfValues>();
}

void TqxStoredProc::SetParams(const Ref<zb::IzbListOfValues>& params) {
  ReplaceOrEmptyList(params_, params);
}

void TqxStoredProc::Execute() {
  result_ = RequiredContextDBAccess()->ExecStoredProc(name_, params_);
}

Ref<zb::IzbListOfValues> TqxStoredProc::GetResult() {
  // Here the result itself is the marker, so a call that yielded null is repeated next time.
  if (!result_) Execute();
  return result_;
}

void TqxStoredProc::WriteSelfToStream(zb::IQxDualStream& stream) {
  zb::TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteShortString(name_);
  params_->WriteToStream(stream);
}

void TqxStoredProc::ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) {
  zb::TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  name_ = stream.ReadShortString();
  params_->ReadFromStream(stream);
}

namespace {

// Shared by Init and Fini, so both cover the same classes.
std::vector<const zb::ClassInfo*> ObjectClasses() {
  return {&TqxDataSet::ClassType(), &TqxTableData::ClassType(), &TqxQuery::ClassType(),
          &TqxStoredProc::ClassType()};
}

}  // namespace

void InitQueryObjects() {
  zb::ObjectFactory()->RegisterObjectType(&TzbDataSet::ClassType());
  zb::ObjectFactory()->RegisterObjectTypes(ObjectClasses());
}

void FiniQueryObjects() {
  zb::ObjectFactory()->UnregisterObjectTypes(ObjectClasses());
  zb::ObjectFactory()->UnregisterObjectType(&TzbDataSet::ClassType());
}

}  // namespace qx
