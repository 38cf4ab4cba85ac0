#include "classlib/ui/grid_rules.h"

#include "classlib/dataset/basic_client_dataset.h"

namespace zb {

TZBGridRules::TZBGridRules() = default;
TZBGridRules::~TZBGridRules() { SetDataSet(nullptr); }
void TZBGridRules::SetDataSet(TzbMemTable* dataSet) { dataSet_ = Ref<TzbMemTable>(dataSet); }
TZBBasicClientDataSet* TZBGridRules::ClientDataSet() const noexcept {
  return dynamic_cast<TZBBasicClientDataSet*>(dataSet_.get());
}
bool TZBGridRules::DataSetActive() const noexcept { return dataSet_ && dataSet_->Active(); }
void TZBGridRules::SetColumns(TGridColumns columns) { columns_ = std::move(columns); }
void TZBGridRules::FormLoaded(const AnsiString&) {}
void TZBGridRules::WindowCreated(TGridLayoutStore&) {}
void TZBGridRules::SaveLayout(TGridLayoutStore&) {}
void TZBGridRules::DataLinkActivated() {}
TGridTitleClick TZBGridRules::TitleClick(const AnsiString&, bool) { return TGridTitleClick::PackOnly; }
bool TZBGridRules::FilterCommand() { return false; }
bool TZBGridRules::ChooseColumns() { return false; }
bool TZBGridRules::Locate(const AnsiString&) { return false; }
bool TZBGridRules::Export() { return false; }
bool TZBGridRules::FilterGlyphFiltered() const { return false; }
int TZBGridRules::SortImage(const AnsiString&) const { return -1; }
TGridTitleColors TZBGridRules::TitleColors(const AnsiString&, TGridTitleColors normal) const {
  return normal;
}
TColor TZBGridRules::CellBackground(TColor background, bool, bool) const { return background; }
AnsiString TZBGridRules::Hint(const AnsiString& ownHint) const { return ownHint; }
bool TZBGridRules::DrawsCells() const noexcept { return true; }
AnsiString TZBGridRules::TestKeyFields() const { return {}; }
void TZBGridRules::RunSelectionOperation(const std::function<void(TGridSelection&)>& operation) {
  operation(selection_);
}
Variant TZBGridRules::SelectedKeys() const { return {}; }
TTestParamList TZBGridRules::TestActions() { return {}; }
bool TZBGridRules::ExecuteTestAction(const AnsiString&, std::span<const Variant>) { return false; }
void TZBGridRules::Listen(TDataEvent) {}
void TZBGridRules::ReportCurrentRecord() {}
void TZBGridRules::RefreshGlyph() {}
bool TZBGridRules::CheckBrowsing() { return true; }

}  // namespace zb
