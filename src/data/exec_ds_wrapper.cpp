/*
 * Collects a request's name, parameters and macros and turns them into one stream. The typed
 * setters all go through SetParam, so the same replacement rule holds for each of them. The two
 * lists are created at construction and can later be exchanged for a caller's lists, which are
 * then shared.
 */
#include "data/exec_ds_wrapper.h"

namespace qx {

// Expects held to be set already, since a nil given clears it in place; whoever shares that list
// sees it emptied too.
void ReplaceOrEmptyList(Ref<zb::IzbListOfValues>& held, const Ref<zb::IzbListOfValues>& given) {
  if (given)
    held = given;
  else
    held->Clear();
}

Ref<TBasicExecDSWrapper> TBasicExecDSWrapper::Create(const AnsiString& name) {
  Ref<TBasicExecDSWrapper> wrapper = zb::Construct<TBasicExecDSWrapper>();
  wrapper->name_ = name;
  return wrapper;
}

Ref<TExecDSWrapper> TExecDSWrapper::Create(const AnsiString& name) {
  Ref<TExecDSWrapper> wrapper = zb::Construct<TExecDSWrapper>();
  wrapper->name_ = name;
  return wrapper;
}

void TBasicExecDSWrapper::DoOnConstruction() {
  params_ = zb::Construct<zb::TzbListOfValues>();
  macros_ = zb::Construct<zb::TzbListOfValues>();
}

void TBasicExecDSWrapper::SetParam(const AnsiString& name, const zb::Variant& value) {
  params_->AddValue(name, value);
}

void TBasicExecDSWrapper::SetIntegerParam(const AnsiString& name, int32_t value) {
  SetParam(name, zb::Variant::Integer(value));
}

void TBasicExecDSWrapper::SetStringParam(const AnsiString& name, const AnsiString& value) {
  SetParam(name, zb::Variant(value));
}

void TBasicExecDSWrapper::SetDateParam(const AnsiString& name, zb::TDateTime value) {
  SetParam(name, zb::Variant::Date(value));
}

void TBasicExecDSWrapper::SetMacro(const AnsiString& name, const AnsiString& text) {
  macros_->AddValue(name, zb::Variant(text));
}

// Writes the values as they are now, so later changes to the lists do not reach a stream already
// returned. The three parts carry no tags, so their order is the format.
Ref<zb::IQxDualStream> TBasicExecDSWrapper::GetAsStream() {
  Ref<zb::IQxDualStream> stream = zb::TMemStream::Create();
  stream->WriteString(name_);
  params_->WriteToStream(*stream);
  macros_->WriteToStream(*stream);
  stream->SetPosition(0);
  return stream;
}

void TBasicExecDSWrapper::SetParams(const Ref<zb::IzbListOfValues>& params) {
  ReplaceOrEmptyList(params_, params);
}

void TBasicExecDSWrapper::SetMacros(const Ref<zb::IzbListOfValues>& macros) {
  ReplaceOrEmptyList(macros_, macros);
}

}  // namespace qx
