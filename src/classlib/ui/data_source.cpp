#include "classlib/ui/data_source.h"

#include "classlib/component/published.h"

namespace zb {

ZB_PUBLISHED(TZBDataSource, TComponent)
ZB_PUBLISHED(TZBProvider, TComponent)

void TZBDataSource::SetDataSet(TzbMemTable* dataSet) { dataSet_ = Ref<TzbMemTable>(dataSet); }
void TZBDataSource::SetEnabled(bool value) { enabled_ = value; }
TDataSetState TZBDataSource::State() const noexcept { return TDataSetState::dsInactive; }
void TZBDataSource::Edit() {}
void TZBDataSource::BeforeDestruction() noexcept { TComponent::BeforeDestruction(); }
TZBDataSource::~TZBDataSource() = default;
void TZBDataSource::AddLink(TZBFieldDataLink*) {}
void TZBDataSource::RemoveLink(TZBFieldDataLink*) noexcept {}
void TZBDataSource::Detach() noexcept {}
void TZBDataSource::DataEvent(TDataEvent, TzbField*) {}
void TZBDataSource::NotifyLinksActive() {}

TZBFieldDataLink::~TZBFieldDataLink() = default;
void TZBFieldDataLink::SetDataSource(TZBDataSource* source) { dataSource_ = source; }
void TZBFieldDataLink::SetFieldName(const AnsiString& name) { fieldName_ = name; }
TzbMemTable* TZBFieldDataLink::DataSet() const noexcept { return nullptr; }
bool TZBFieldDataLink::Active() const noexcept { return false; }
bool TZBFieldDataLink::CanModify() const noexcept { return false; }
bool TZBFieldDataLink::Edit() { return false; }
void TZBFieldDataLink::Reset() {}
void TZBFieldDataLink::UpdateRecord() {}
void TZBFieldDataLink::DataEvent(TDataEvent, TzbField*) {}
void TZBFieldDataLink::ActiveChanged() {}
void TZBFieldDataLink::UpdateField() {}
void TZBFieldDataLink::UpdateEditing() {}

Variant TZBProvider::Data() { return Variant(); }
void DataSetToVariant(TZBBasicClientDataSet*, Variant& data) { data = Variant(); }

}  // namespace zb
