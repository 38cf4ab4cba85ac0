/*
 * Builds the parameter frames for three payroll tasks: each pairs a model, made over a shared
 * payroll data source, with controls created in Setup. The selection grids are bound to the
 * model's own datasets, so their marks need no copying. Other controls are filled from the model
 * and read back in ApplyParams, which hands over to the base class last. The create-payroll frame
 * also refills itself from the model whenever another company is picked, with a flag that keeps
 * the refill from counting as a choice.
 */
#include "gui/frames/payroll_param_frames.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include "classlib/component/published.h"
#include "classlib/ui/data_source.h"
#include "classlib/ui/grid_layout_store.h"
#include "widgets/qt_text.h"

namespace qx {

ZB_PUBLISHED(TpfPrPreprocessList, TTaskParamFrame);
ZB_PUBLISHED(TpfPrQueueList, TTaskParamFrame);
ZB_PUBLISHED(TpfPrCreateParams, TTaskParamFrame);

namespace {

// A plain pointer that this code never deletes; null means that no override is set and the
// per-thread default is used.
IPayrollFramesData*& PayrollParamFramesDataOverride() {
  static IPayrollFramesData* data = nullptr;
  return data;
}

template <class T>
Ref<T> PayrollParamFrameTask(const Ref<IqxTask>& task) {
  return zb::As<T>(task);
}

// The button joins the parent's layout only if there is one, so callers install the layout first.
// The parent also decides the grouping: Qt makes radio buttons with the same parent exclude each
// other.
Ref<zb::TZBRadioButton> PayrollParamFrameRadio(zb::TComponent* owner, const char* name,
                                               const char* caption, QWidget* parent) {
  auto radio = zb::TZBControl::Make<zb::TZBRadioButton>(owner, name, parent);
  radio->Radio()->setText(zb::ToQString(caption));
  if (parent->layout()) parent->layout()->addWidget(radio->Widget());
  return radio;
}

void PayrollParamFrameLabel(zb::TComponent* owner, const char* name, const char* caption,
                            QWidget* parent) {
  auto label = zb::TZBControl::Make<zb::TZBLabel>(owner, name, parent);
  label->SetCaption(caption);
  if (parent->layout()) parent->layout()->addWidget(label->Widget());
}

// The radio groups of the create-payroll frame: name, caption, items, model member.
struct CreatePayrollGroupSpec {
  const char* name;
  const char* caption;
  std::vector<const char*> items;
  // Holds the index of the chosen item. Being a pointer to member, it lets one loop read or write
  // all groups through model.*value.
  int32_t TPrCreateParamsModel::*value;
};

// The order here is a contract: Setup creates groups_ in this order, and ShowModel and ApplyParams
// pair groups_[i] with entry i. The order of the items counts as well, since the model stores the
// position: in "Block Tax Deposits", "Both" is 2 and "None" is 3. Reordering items changes the
// meaning of the stored numbers.
const std::vector<CreatePayrollGroupSpec>& CreatePayrollGroupSpecs() {
  using M = TPrCreateParamsModel;
  static const std::vector<CreatePayrollGroupSpec> specs = {
      {"rgrpBlockAgencies", "Block Agencies", {"Yes", "No"}, &M::rgrpBlockAgencies},
      {"rgrpBlock401k", "Block 401K Agencies Only", {"Yes", "No"}, &M::rgrpBlock401k},
      {"rgrpBlockACH", "Block ACH", {"Yes", "No"}, &M::rgrpBlockACH},
      {"rgrpBlockBilling", "Block Billing", {"Yes", "No"}, &M::rgrpBlockBilling},
      {"rgrpBlockTaxDeposits",
       "Block Tax Deposits",
       {"Deposits", "Liabilities", "Both", "None"},
       &M::rgrpBlockTaxDeposits},
      {"rgrpBlockChecks",
       "Block Checks/Reports",
       {"Reports", "Checks", "Both", "None"},
       &M::rgrpBlockChecks},
      {"rgrpBlockTimeOff",
       "Block Time Off Accrual",
       {"All", "Accrual", "None"},
       &M::rgrpBlockTimeOff},
      {"rgrpPaySalary", "Pay Salary", {"Yes", "No"}, &M::rgrpPaySalary},
      {"rgrpPayHours", "Pay Standard Hours", {"Yes", "No"}, &M::rgrpPayHours},
      {"rgrpLoadDefaults", "Load Payroll Defaults", {"Yes", "No"}, &M::rgrpLoadDefaults},
      {"rgTcLookup", "Look EE up by", {"Custom#", "Name", "SSN"}, &M::rgTcLookup},
      {"rgTcDbdt", "DBDT match", {"Full", "Partial"}, &M::rgTcDbdt},
      {"rgTcFileFormat", "File format", {"Fixed Position", "Comma delimited"}, &M::rgTcFileFormat},
  };
  return specs;
}

std::shared_ptr<zb::TGridLayoutStore>& PayrollParamFramesLayoutStore() {
  static std::shared_ptr<zb::TGridLayoutStore> store;
  return store;
}

// A selection grid of the frame: the product's grid over the dataset (through a data source
// the frame owns), the columns of the table, SELECTED as a check box ("Y"/"N"), read-only
// otherwise, its layout kept per user under the frame's class and the grid's name.
Ref<TqxDBGrid> PayrollSelectionGrid(zb::TComponent* frame, const char* name,
                                    TqxClientDataSet& dataSet,
                                    std::span<const TFrameGridColumn> columns, QWidget* parent) {
  Ref<zb::TZBDataSource> source = zb::TComponent::Create<zb::TZBDataSource>(frame);
  // For the grid "gList" the source is named "dsgList", which keeps the names apart when a frame
  // has two grids.
  source->SetName(AnsiString("ds") + name);
  source->SetDataSet(&dataSet);
  Ref<TqxDBGrid> grid = zb::TZBControl::Make<TqxDBGrid>(frame, name, parent);
  grid->SetDataSource(source.get());
  zb::TGridColumns design;
  for (const TFrameGridColumn& c : columns) design.push_back({c.field, c.width, c.title, false});
  grid->SetColumns(std::move(design));
  grid->SetCheckField("SELECTED", "Y", "N");
  if (const auto& store = PayrollParamFramesLayoutStore()) grid->SetLayoutStore(store);
  // Comes after the columns, the check field and the optional layout store, so that it runs on a
  // fully configured grid.
  grid->Loaded();
  if (parent->layout()) parent->layout()->addWidget(grid->Widget());
  return grid;
}

}  // namespace

// The store is read while a grid is being built, so setting it affects later grids and leaves
// existing ones as they are. Null means that new grids get no store.
void SetPayrollFramesLayoutStore(std::shared_ptr<zb::TGridLayoutStore> store) {
  PayrollParamFramesLayoutStore() = std::move(store);
}

// The caller keeps ownership, and the object must stay valid until another pointer or null is set.
// Set it before frames are made: a model gets the source that is current at its creation, while
// FillCompanyLookups asks for the source again at each refill.
void SetPayrollFramesDataSource(IPayrollFramesData* data) {
  PayrollParamFramesDataOverride() = data;
}

IPayrollFramesData& PayrollFramesDataSource() {
  if (IPayrollFramesData* data = PayrollParamFramesDataOverride()) return *data;
  // Built at the first call on each thread and destroyed when that thread ends. Frames on one
  // thread therefore share the same tables, and the returned reference must not be kept beyond the
  // thread.
  thread_local std::unique_ptr<IPayrollFramesData> dictionary = DictionaryPayrollFramesData();
  return *dictionary;
}

// ---- TpfPrPreprocessList

std::unique_ptr<TTaskParamFrameModel> TpfPrPreprocessList::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TPrPreprocessListModel>(
      PayrollParamFrameTask<IqxPreprocessPayrollTask>(task), PayrollFramesDataSource());
}

// Needs the model to exist already, because the grid is bound directly to the model's payroll
// dataset.
void TpfPrPreprocessList::Setup() {
  gList_ =
      PayrollSelectionGrid(this, "gList", List().Payrolls(), PayrollSelectionColumns(), Frame());
}

// ---- TpfPrQueueList

std::unique_ptr<TTaskParamFrameModel> TpfPrQueueList::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TPrQueueListModel>(PayrollParamFrameTask<IqxProcessPayrollTask>(task),
                                             PayrollFramesDataSource());
}

// Works in three stages: build the panels, copy the model's state into the controls, then connect
// the handlers. Connecting last means that the initial checks do not run CheckAll or
// CheckSelectedCompanies.
void TpfPrQueueList::Setup() {
  TPrQueueListModel& model = List();
  auto pSelect = zb::TZBControl::Make<zb::TZBPanel>(this, "pSelect", Frame());
  // The layout installs itself on the panel, which then owns it. It has to exist before the radio
  // buttons are made, or they would not be added to any layout.
  new QHBoxLayout(pSelect->Widget());
  Frame()->layout()->addWidget(pSelect->Widget());
  rbAll_ = PayrollParamFrameRadio(this, "rbAll", "All Completed Payrolls", pSelect->Widget());
  rbList_ = PayrollParamFrameRadio(this, "rbList", "Payrolls From List", pSelect->Widget());

  // The age row and the company grid are both children of this panel, so hiding it hides them
  // together.
  pAge_ = zb::TZBControl::Make<zb::TZBPanel>(this, "pAge", Frame());
  auto* ageLayout = new QVBoxLayout(pAge_->Widget());
  Frame()->layout()->addWidget(pAge_->Widget());
  auto* ageRow = new QWidget(pAge_->Widget());
  new QHBoxLayout(ageRow);
  ageLayout->addWidget(ageRow);
  PayrollParamFrameLabel(this, "lAge", "Payrolls, being completed more than", ageRow);
  seHours_ = zb::TZBControl::Make<zb::TZBSpinEdit>(this, "seHours", ageRow);
  // With minutes limited to 0 to 59 further down, the longest age that can be entered is 23 hours
  // 59 minutes. The ranges are set before the model's values are put in.
  seHours_->Spin()->setRange(0, 23);
  ageRow->layout()->addWidget(seHours_->Widget());
  PayrollParamFrameLabel(this, "lHours", "hour(s)", ageRow);
  seMinutes_ = zb::TZBControl::Make<zb::TZBSpinEdit>(this, "seMinutes", ageRow);
  seMinutes_->Spin()->setRange(0, 59);
  ageRow->layout()->addWidget(seMinutes_->Widget());
  PayrollParamFrameLabel(this, "lMinutes", "minute(s)", ageRow);
  PayrollParamFrameLabel(this, "lFor", "for", ageRow);
  rbAllCompanies_ = PayrollParamFrameRadio(this, "rbAllCompanies", "all companies", ageRow);
  rbSelectedCompanies_ =
      PayrollParamFrameRadio(this, "rbSelectedCompanies", "selected companies", ageRow);
  // The company radio buttons share their row, apart from the list choice's panel.
  gSelectCompanies_ = PayrollSelectionGrid(this, "gSelectCompanies", model.Companies(),
                                           CompanySelectionColumns(), pAge_->Widget());

  pGrid_ = zb::TZBControl::Make<zb::TZBPanel>(this, "pGrid", Frame());
  new QVBoxLayout(pGrid_->Widget());
  Frame()->layout()->addWidget(pGrid_->Widget());
  gList_ = PayrollSelectionGrid(this, "gList", model.Payrolls(), PayrollSelectionColumns(),
                                pGrid_->Widget());

  seHours_->SetValue(model.seHours);
  seMinutes_->SetValue(model.seMinutes);
  (model.rbAll ? rbAll_ : rbList_)->SetChecked(true);
  (model.rbSelectedCompanies ? rbSelectedCompanies_ : rbAllCompanies_)->SetChecked(true);
  // Applies the model's visibility flags once by hand, since no handler is connected yet to do it.
  ShowPanels();
  // Listening to one button of the pair is enough: picking rbList unchecks rbAll, which fires
  // toggled as well. The model is updated first because ShowPanels reads the flags it holds. The
  // company pair below works the same way.
  QObject::connect(rbAll_->Radio(), &QRadioButton::toggled, Frame(), [this](bool) {
    List().CheckAll(rbAll_->Checked());
    ShowPanels();
  });
  QObject::connect(rbSelectedCompanies_->Radio(), &QRadioButton::toggled, Frame(), [this](bool) {
    List().CheckSelectedCompanies(rbSelectedCompanies_->Checked());
    ShowPanels();
  });
}

// The model decides what is visible and this only carries it over. The company grid lies inside
// pAge_, so it appears only when both its own flag and pAgeVisible are on.
void TpfPrQueueList::ShowPanels() {
  pAge_->SetVisible(List().pAgeVisible);
  pGrid_->SetVisible(List().pGridVisible);
  gSelectCompanies_->SetVisible(List().gSelectCompaniesVisible);
}

// Copies the controls first, so that the base class's step runs with a model that matches the
// screen. The marks in the two grids are already in the datasets.
void TpfPrQueueList::ApplyParams() {
  TPrQueueListModel& model = List();
  model.rbAll = rbAll_->Checked();
  model.seHours = seHours_->Value();
  model.seMinutes = seMinutes_->Value();
  model.rbSelectedCompanies = rbSelectedCompanies_->Checked();
  TTaskParamFrame::ApplyParams();
}

// ---- TpfPrCreateParams

std::unique_ptr<TTaskParamFrameModel> TpfPrCreateParams::CreateModel(Ref<IqxTask> task) {
  return std::make_unique<TPrCreateParamsModel>(PayrollParamFrameTask<IqxCreatePayrollTask>(task),
                                                PayrollFramesDataSource());
}

// Lays out the input fields on the left and the radio groups on the right. The order at the end
// matters: the groups must exist before ShowModel, which indexes groups_ for each spec, and the
// company handler is connected after the first fill.
void TpfPrCreateParams::Setup() {
  auto* form = new QWidget(Frame());
  auto* columns = new QHBoxLayout(form);
  Frame()->layout()->addWidget(form);
  auto* leftColumn = new QWidget(form);
  auto* leftLayout = new QVBoxLayout(leftColumn);
  auto* left = new QWidget(leftColumn);
  auto* fields = new QFormLayout(left);
  leftLayout->addWidget(left);
  // Takes up the spare height, so the fields stay together at the top instead of spreading out.
  leftLayout->addStretch();
  auto* right = new QWidget(form);
  auto* groupGrid = new QGridLayout(right);
  columns->addWidget(leftColumn, 1);
  columns->addWidget(right, 1);

  // Creates a combo box and gives it a captioned row in the form. It captures Setup's locals by
  // reference, so it must not be kept after Setup returns.
  const auto combo = [&](const char* name, const char* caption) {
    auto c = zb::TZBControl::Make<zb::TZBComboBox>(this, name, left);
    fields->addRow(zb::ToQString(caption), c->Widget());
    return c;
  };
  lckpCompany_ = combo("lckpCompany", "Company");
  memoComments_ = zb::TZBControl::Make<zb::TZBMemo>(this, "memoComments", left);
  memoComments_->Editor()->setMaximumHeight(60);
  fields->addRow("Check Comments", memoComments_->Widget());
  cbFrequencies_ = combo("cbFrequencies", "Pay Frequencies");
  lckpTemplate_ = combo("lckpTemplate", "Payroll Check Template");
  lckpFilter_ = combo("lckpFilter", "Payroll Filter");
  cbAutoCommit_ = zb::TZBControl::Make<zb::TZBCheckBox>(this, "cbAutoCommit", left);
  cbAutoCommit_->CheckBox()->setText("Automatically Commit Payroll");
  fields->addRow(cbAutoCommit_->Widget());
  rbFileFromCommonDir_ =
      zb::TZBControl::Make<zb::TZBRadioButton>(this, "rbFileFromCommonDir", left);
  rbFileFromCommonDir_->Radio()->setText("Auto locate in common directory");
  fields->addRow(rbFileFromCommonDir_->Widget());
  // Gets no text here, because its caption comes from the model and is set in ShowModel. It shares
  // its parent with rbFileFromCommonDir_, so checking one unchecks the other.
  rbFileSpecified_ = zb::TZBControl::Make<zb::TZBRadioButton>(this, "rbFileSpecified", left);
  fields->addRow(rbFileSpecified_->Widget());
  auto* fileRow = new QWidget(left);
  new QHBoxLayout(fileRow);
  edFileSource_ = zb::TZBControl::Make<zb::TZBEdit>(this, "edFileSource", fileRow);
  fileRow->layout()->addWidget(edFileSource_->Widget());
  qxSpeedButton1_ = zb::TZBControl::Make<zb::TZBButton>(this, "qxSpeedButton1", fileRow);
  qxSpeedButton1_->SetCaption("...");
  fileRow->layout()->addWidget(qxSpeedButton1_->Widget());
  fields->addRow(fileRow);
  cbTcFourDigits_ = zb::TZBControl::Make<zb::TZBCheckBox>(this, "cbTcFourDigits", left);
  cbTcFourDigits_->CheckBox()->setText("Use four digits for year");
  fields->addRow(cbTcFourDigits_->Widget());
  cbTcAutoImportJobCodes_ =
      zb::TZBControl::Make<zb::TZBCheckBox>(this, "cbTcAutoImportJobCodes", left);
  cbTcAutoImportJobCodes_->CheckBox()->setText("Auto import job codes");
  fields->addRow(cbTcAutoImportJobCodes_->Widget());
  cbtcUseEmployeePayRates_ =
      zb::TZBControl::Make<zb::TZBCheckBox>(this, "cbtcUseEmployeePayRates", left);
  cbtcUseEmployeePayRates_->CheckBox()->setText("Use Employee Pay Rates");
  fields->addRow(cbtcUseEmployeePayRates_->Widget());

  // The radio groups in three columns, in their order.
  for (const CreatePayrollGroupSpec& spec : CreatePayrollGroupSpecs()) {
    auto group = zb::TZBControl::Make<zb::TZBRadioGroup>(this, spec.name, right);
    group->Box()->setTitle(zb::ToQString(spec.caption));
    for (const char* item : spec.items) group->AddItem(item);
    // Taken before the push, so it is the new group's own index. Index 4 goes to row 1, column 1,
    // and the last of the 13 groups, index 12, to row 4, column 0.
    const int at = int(groups_.size());
    groupGrid->addWidget(group->Widget(), at / 3, at % 3);
    groups_.push_back(group);
  }
  // Rounds up to the number of rows in use, which is also the index of the first empty row: 13
  // groups give 15 / 3 = 5, and rows 0 to 4 are taken. Stretching that row pushes the groups to
  // the top.
  groupGrid->setRowStretch(int(groups_.size() + 2) / 3, 1);

  ShowModel();
  QObject::connect(lckpCompany_->Combo(), &QComboBox::currentIndexChanged, Frame(),
                   [this](int index) {
                     // Refilling the combo box changes its index and fires this signal too;
                     // without the showing_ test, ShowModel would call itself again through this
                     // handler. An index of -1 means that nothing is selected.
                     if (showing_ || index < 0 || size_t(index) >= companyKeys_.size()) return;
                     Params().ChooseCompany(companyKeys_[index].first, companyKeys_[index].second);
                     ShowModel();
                   });
  qxSpeedButton1_->SetOnClick([this] {
    // The model's click handler works on the model, so the current radio choice and file name are
    // handed over first. Afterwards the file name is read back into the edit field.
    Params().rbFileSpecified = rbFileSpecified_->Checked();
    Params().edFileSource = edFileSource_->Text();
    Params().qxSpeedButton1Click();
    edFileSource_->SetText(Params().edFileSource);
  });
}

// Rebuilds the three lookup lists together with the key vectors that run parallel to them: combo
// item i belongs to entry i of its vector, so both must be filled in step. The datasets' current
// records tell which item to select, and each dataset is put back on its record after the walk.
void TpfPrCreateParams::FillCompanyLookups() {
  IPayrollFramesData& data = PayrollFramesDataSource();
  TqxClientDataSet& companies = data.Table("TMP_CO");
  companyKeys_.clear();
  lckpCompany_->Combo()->clear();
  int current = -1;
  if (companies.Active()) {
    const int64_t at = companies.GetBookmark();
    // A dataset stands on some record even when nobody has picked a company, so its position
    // counts as the choice only if the model has a company name.
    const bool chosen = !Params().lckpCompany.empty();
    for (companies.First(); !companies.Eof(); companies.Next()) {
      // The size is read before this record's key is added, so it equals the index the record is
      // about to get: for the third company it is 2.
      if (chosen && companies.GetBookmark() == at) current = int(companyKeys_.size());
      companyKeys_.emplace_back(companies.FieldByName("CL_NBR")->AsInteger(),
                                companies.FieldByName("CO_NBR")->AsInteger());
      lckpCompany_->Combo()->addItem(
          zb::ToQString(companies.FieldByName("CUSTOM_COMPANY_NUMBER")->AsString() + "  " +
                        companies.FieldByName("NAME")->AsString()));
    }
    if (at >= 0 && companies.BookmarkValid(at)) companies.GotoBookmark(at);
  }
  // Needed even for -1, since Qt selects the first item by itself when it is added to an empty
  // combo box.
  lckpCompany_->Combo()->setCurrentIndex(current);
  const auto fill = [&](zb::TZBComboBox& combo, const char* table, const char* nbrField,
                        std::vector<int32_t>& numbers, const AnsiString& shown) {
    combo.Combo()->clear();
    numbers.clear();
    combo.Combo()->addItem("");
    // Item 0 is a blank line with number 0 and stands for "no choice". Rows therefore start at
    // item 1, and ApplyParams treats only indexes above 0 as a choice.
    numbers.push_back(0);
    TqxClientDataSet& rows = data.Table(table);
    int selected = 0;
    // Without a chosen company the list keeps just the blank line.
    if (rows.Active() && !Params().lckpCompany.empty()) {
      const int64_t at = rows.GetBookmark();
      for (rows.First(); !rows.Eof(); rows.Next()) {
        const AnsiString name = rows.FieldByName("NAME")->AsString();
        // Both tests are needed. The position alone would select a row when the model has no
        // choice, and the name alone could match another row with the same name. If the second row
        // matches, numbers already holds the blank and the first row, so item 2 is selected.
        if (!shown.empty() && rows.GetBookmark() == at && name == shown)
          selected = int(numbers.size());
        numbers.push_back(rows.FieldByName(nbrField)->AsInteger());
        combo.Combo()->addItem(zb::ToQString(name));
      }
      if (at >= 0 && rows.BookmarkValid(at)) rows.GotoBookmark(at);
    }
    combo.Combo()->setCurrentIndex(selected);
  };
  fill(*lckpTemplate_, "CO_PR_CHECK_TEMPLATES", "CO_PR_CHECK_TEMPLATES_NBR", templateNbrs_,
       Params().lckpTemplate);
  fill(*lckpFilter_, "CO_PR_FILTERS", "CO_PR_FILTERS_NBR", filterNbrs_, Params().lckpFilter);
}

// Writes the whole model into the controls; it runs at the end of Setup and after a company is
// chosen. The showing_ flag covers all of it, so that the index changes made here are not taken
// for the user's.
void TpfPrCreateParams::ShowModel() {
  showing_ = true;
  TPrCreateParamsModel& model = Params();
  FillCompanyLookups();
  memoComments_->Editor()->setPlainText(zb::ToQString(model.memoComments));
  cbFrequencies_->Combo()->clear();
  for (const AnsiString& name : model.cbFrequenciesItems)
    cbFrequencies_->Combo()->addItem(zb::ToQString(name));
  // Set after the items are in place, as an index can only be selected once its item exists.
  cbFrequencies_->SetItemIndex(model.cbFrequenciesIndex);
  cbAutoCommit_->SetChecked(model.cbAutoCommit);
  rbFileSpecified_->Radio()->setText(zb::ToQString(model.rbFileSpecifiedCaption));
  (model.rbFileSpecified ? rbFileSpecified_ : rbFileFromCommonDir_)->SetChecked(true);
  edFileSource_->SetText(model.edFileSource);
  cbTcFourDigits_->SetChecked(model.cbTcFourDigits);
  cbTcAutoImportJobCodes_->SetChecked(model.cbTcAutoImportJobCodes);
  cbtcUseEmployeePayRates_->SetChecked(model.cbtcUseEmployeePayRates);
  const auto& specs = CreatePayrollGroupSpecs();
  for (size_t i = 0; i < specs.size(); ++i) groups_[i]->SetItemIndex(model.*specs[i].value);
  showing_ = false;
}

// The reverse of ShowModel, with one exception: the company is not read here, because the combo
// box handler passes it to the model at the moment it is picked.
void TpfPrCreateParams::ApplyParams() {
  TPrCreateParamsModel& model = Params();
  model.memoComments = zb::FromQString(memoComments_->Editor()->toPlainText());
  model.cbFrequenciesIndex = cbFrequencies_->ItemIndex();
  const int t = lckpTemplate_->ItemIndex();
  // Index 0 is the blank line and -1 is no selection; both clear the model's template name. Item 2
  // yields templateNbrs_[2], the number of the second row listed. The filter below follows the
  // same rule.
  if (t > 0 && size_t(t) < templateNbrs_.size())
    model.ChooseTemplate(templateNbrs_[t]);
  else
    model.lckpTemplate.clear();
  const int f = lckpFilter_->ItemIndex();
  if (f > 0 && size_t(f) < filterNbrs_.size())
    model.ChooseFilter(filterNbrs_[f]);
  else
    model.lckpFilter.clear();
  model.cbAutoCommit = cbAutoCommit_->Checked();
  model.rbFileSpecified = rbFileSpecified_->Checked();
  model.edFileSource = edFileSource_->Text();
  model.cbTcFourDigits = cbTcFourDigits_->Checked();
  model.cbTcAutoImportJobCodes = cbTcAutoImportJobCodes_->Checked();
  model.cbtcUseEmployeePayRates = cbtcUseEmployeePayRates_->Checked();
  const auto& specs = CreatePayrollGroupSpecs();
  // Uses the same pairing by position as ShowModel, so each group's index returns to the member it
  // was read from.
  for (size_t i = 0; i < specs.size(); ++i) model.*specs[i].value = groups_[i]->ItemIndex();
  TTaskParamFrame::ApplyParams();
}

// A frame class added to this file needs its own entry in this list.
void RegisterPayrollParamFrames() {
  RegisterTaskFrameClasses({&TpfPrPreprocessList::StaticClass(), &TpfPrQueueList::StaticClass(),
                            &TpfPrCreateParams::StaticClass()});
}

}  // namespace qx
