#pragma once
// The payroll parameter frames: TpfPrPreprocessList ("Task Preprocess Payrolls"),
// TpfPrQueueList ("Task Process Payrolls") and TpfPrCreateParams ("Task Create Payroll").
// Each shows its view model (gui/models/payroll_params/) and writes the controls back into
// it before the model's ApplyParams. The selection grids are the product's data grid over
// the models' datasets (check box on SELECTED, layout per user, sort, filter, locate and
// column security). The frames reach their tables through
// PayrollFramesDataSource(): the dictionary's tables of the calling context unless a test
// set another.
//
// Threads: main (user-interface) thread only.

#include <functional>
#include <memory>

#include "gui/controls/qx_db_grid.h"
#include "gui/frames/task_frames.h"
#include "gui/models/payroll_params/create_payroll_frame.h"
#include "gui/models/payroll_params/payroll_list_frames.h"

namespace qx {

// The tables the payroll frames use; null puts the dictionary's back.
void SetPayrollFramesDataSource(IPayrollFramesData* data);
IPayrollFramesData& PayrollFramesDataSource();
// Where the selection grids keep their layouts; null: the user's settings.
void SetPayrollFramesLayoutStore(std::shared_ptr<zb::TGridLayoutStore> store);

class TpfPrPreprocessList : public TTaskParamFrame {
  ZB_RTTI(TpfPrPreprocessList, TTaskParamFrame)
 public:
  TPrPreprocessListModel& List() const { return static_cast<TPrPreprocessListModel&>(Model()); }
  TqxDBGrid* Grid() const { return gList_.get(); }
  TpfPrPreprocessList() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskParamFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;

 private:
  Ref<TqxDBGrid> gList_;
};

class TpfPrQueueList : public TTaskParamFrame {
  ZB_RTTI(TpfPrQueueList, TTaskParamFrame)
 public:
  TPrQueueListModel& List() const { return static_cast<TPrQueueListModel&>(Model()); }
  TqxDBGrid* Grid() const { return gList_.get(); }
  TqxDBGrid* CompanyGrid() const { return gSelectCompanies_.get(); }
  void ApplyParams() override;
  TpfPrQueueList() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskParamFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;

 private:
  void ShowPanels();
  Ref<zb::TZBRadioButton> rbAll_, rbList_, rbAllCompanies_, rbSelectedCompanies_;
  Ref<zb::TZBSpinEdit> seHours_, seMinutes_;
  Ref<zb::TZBPanel> pAge_, pGrid_;
  Ref<TqxDBGrid> gList_, gSelectCompanies_;
};

class TpfPrCreateParams : public TTaskParamFrame {
  ZB_RTTI(TpfPrCreateParams, TTaskParamFrame)
 public:
  TPrCreateParamsModel& Params() const { return static_cast<TPrCreateParamsModel&>(Model()); }
  void ApplyParams() override;
  TpfPrCreateParams() = default;  // for Construct only

 protected:
  std::unique_ptr<TTaskParamFrameModel> CreateModel(Ref<IqxTask> task) override;
  void Setup() override;

 private:
  void ShowModel();
  void FillCompanyLookups();
  Ref<zb::TZBComboBox> lckpCompany_, cbFrequencies_, lckpTemplate_, lckpFilter_;
  Ref<zb::TZBMemo> memoComments_;
  std::vector<Ref<zb::TZBRadioGroup>> groups_;
  Ref<zb::TZBCheckBox> cbAutoCommit_, cbTcFourDigits_, cbTcAutoImportJobCodes_,
      cbtcUseEmployeePayRates_;
  Ref<zb::TZBRadioButton> rbFileFromCommonDir_, rbFileSpecified_;
  Ref<zb::TZBEdit> edFileSource_;
  Ref<zb::TZBButton> qxSpeedButton1_;
  std::vector<std::pair<int32_t, int32_t>> companyKeys_;
  std::vector<int32_t> templateNbrs_, filterNbrs_;
  bool showing_ = false;
};

// Registers the three frame classes with the task frames' registry.
void RegisterPayrollParamFrames();

}  // namespace qx
