#include "gui/app/client_classes.h"

#include "gui/frames/payroll_param_frames.h"
#include "gui/frames/payroll_results/payroll_result_frames.h"
#include "gui/frames/quarter_ach_frames.h"
#include "gui/frames/reports/report_task_frames.h"
#include "gui/frames/rw_host/rw_container_widgets.h"
#include "gui/frames/task_frames.h"
#include "gui/frames/tax_payments/pay_taxes_result_frame.h"
#include "gui/mailroom/cd_media_writer_window.h"
#include "mailroom/courier/courier_service.h"
#include "mailroom/delivery/vmr_file_outputs.h"
#include "mailroom/delivery/vmr_postal_methods.h"
#include "mailroom/delivery/vmr_tree_release.h"
#include "mailroom/electronic/vmr_electronic.h"
#include "mailroom/frames/vmr_option_edit_frames.h"
#include "mailroom/model/vmr_class_registry.h"

namespace qx {

namespace {

// The mail room's registry keeps duplicates, so its classes are added only while the
// option frames (registered last) are missing; the model's own classes come first when
// the registry is empty.
void RegisterClientVmrClasses() {
  if (FindVmrClass(TVmrRealDeliveryEditFrame::StaticClass().Name())) return;
  if (RegisteredVmrClasses().empty()) InitVmrClassRegistry();
  RegisterVmrCourierApi();
  RegisterVmrElectronicClasses();
  RegisterVmrPostalMethods();
  RegisterVmrOptionEditFrames();
}

}  // namespace

void RegisterQuintaraClientClasses() {
  // Task frames: registering a class again is harmless.
  RegisterTaskFrameBases();
  RegisterReportTaskFrames();
  RegisterPayrollResultFrames();  // with the payroll expert window
  RegisterTaxPaymentFrames();
  RegisterPayrollParamFrames();
  RegisterQuarterAndAchFrames();
  // Hooks: each sets one routine.
  InstallCdMediaWriterWindow();
  InstallRwModalInputFormRunner();
  InstallVmrTreeRoutines();
  InstallVmrDirectEmailSender();
  RegisterClientVmrClasses();
}

}  // namespace qx
