/*
 * Holds the same 33 payroll-creation values in two forms. CreateQueueTask turns the component form
 * into a task reached through the interface; the proxy implements that interface over plain
 * members and streams them behind the common task values. One private field table drives both
 * directions of the streaming, so its order defines the stored form. The values are only carried
 * here: no payroll is computed and no value is checked against another.
 */
#pragma once
// "Task Create Payroll": creates a payroll for one company (check date and period,
// frequencies, employees, blocks, salaries and hours, an optional time-clock import).
// Interface form TQxCreatePayrollTaskProxy, component form TCreatePayrollsQueueTask.

#include "tasks/component/task_defs.h"
#include "tasks/task_proxy.h"
#include "tasks/types/task_fields.h"

namespace qx {

// Has to match the row in kTaskTypes, through which it leads to the queue method
// "TCreatePayrollsQueueTask". That look-up ignores case, but reading a task from a stream compares
// the type exactly, so even a change of case would make stored tasks unreadable.
inline constexpr char kCreatePayrollTaskType[] = "Task Create Payroll";

// The getters come first, then the setters in the same order. A new property needs both accessors
// here, their overrides and a member in the proxy, a row in the proxy's field table, and a line in
// CreateQueueTask with its component value.
class IqxCreatePayrollTask : public virtual IqxTask {
 public:
  ZB_IID("{DE30BB55-93AA-4DEC-9284-C68223B56EB8}");
  virtual bool GetAutoCommit() = 0;
  virtual bool GetTcAutoImportJobCodes() = 0;
  virtual AnsiString GetBatchFreq() = 0;
  // The block options are Integers, unlike the Boolean AutoCommit, and are streamed as such.
  // Narrowing them to bool would change the stored form and reduce every value other than 0 to 1.
  virtual int32_t GetBlock401K() = 0;
  virtual int32_t GetBlockACH() = 0;
  virtual int32_t GetBlockAgencies() = 0;
  virtual int32_t GetBlockBilling() = 0;
  virtual int32_t GetBlockChecks() = 0;
  virtual int32_t GetBlockTaxDeposits() = 0;
  virtual int32_t GetBlockTimeOff() = 0;
  virtual AnsiString GetCheckComments() = 0;
  // Dates have their own type at the interface, while the proxy keeps them as doubles.
  virtual zb::TDateTime GetCheckDate() = 0;
  virtual int32_t GetCheckDateReplace() = 0;
  virtual AnsiString GetCheckFreq() = 0;
  virtual int32_t GetCLNbr() = 0;
  virtual int32_t GetCONbr() = 0;
  virtual AnsiString GetEEList() = 0;
  virtual int32_t GetLoadDefaults() = 0;
  virtual int32_t GetPayHours() = 0;
  virtual int32_t GetPaySalary() = 0;
  virtual zb::TDateTime GetPeriodBeginDate() = 0;
  virtual zb::TDateTime GetPeriodEndDate() = 0;
  virtual int32_t GetPRFilterNbr() = 0;
  virtual AnsiString GetPrList() = 0;
  virtual int32_t GetPRTemplateNbr() = 0;
  virtual int32_t GetSalaryOrHourly() = 0;
  // The three import options are enumerations only at the interface: the proxy holds a byte and
  // the stream an Integer.
  virtual TCImportDBDTOption GetTcDBDTOption() = 0;
  virtual TCFileFormatOption GetTcFileFormat() = 0;
  virtual bool GetTcFourDigitYear() = 0;
  virtual AnsiString GetTcImportSource() = 0;
  // May be nil, which means that no import file is attached.
  virtual Ref<zb::IQxDualStream> GetTcImportSourceFile() = 0;
  virtual TCImportLookupOption GetTcLookupOption() = 0;
  virtual bool GetTcUseEmployeePayRates() = 0;
  // CreateQueueTask calls the setters in this order. None of them reports a failure through a
  // return value.
  virtual void SetAutoCommit(bool value) = 0;
  virtual void SetTcAutoImportJobCodes(bool value) = 0;
  virtual void SetBatchFreq(const AnsiString& value) = 0;
  virtual void SetBlock401K(int32_t value) = 0;
  virtual void SetBlockACH(int32_t value) = 0;
  virtual void SetBlockAgencies(int32_t value) = 0;
  virtual void SetBlockBilling(int32_t value) = 0;
  virtual void SetBlockChecks(int32_t value) = 0;
  virtual void SetBlockTaxDeposits(int32_t value) = 0;
  virtual void SetBlockTimeOff(int32_t value) = 0;
  virtual void SetCheckComments(const AnsiString& value) = 0;
  virtual void SetCheckDate(zb::TDateTime value) = 0;
  virtual void SetCheckDateReplace(int32_t value) = 0;
  virtual void SetCheckFreq(const AnsiString& value) = 0;
  virtual void SetCLNbr(int32_t value) = 0;
  virtual void SetCONbr(int32_t value) = 0;
  virtual void SetEEList(const AnsiString& value) = 0;
  virtual void SetLoadDefaults(int32_t value) = 0;
  virtual void SetPayHours(int32_t value) = 0;
  virtual void SetPaySalary(int32_t value) = 0;
  virtual void SetPeriodBeginDate(zb::TDateTime value) = 0;
  virtual void SetPeriodEndDate(zb::TDateTime value) = 0;
  virtual void SetPRFilterNbr(int32_t value) = 0;
  virtual void SetPrList(const AnsiString& value) = 0;
  virtual void SetPRTemplateNbr(int32_t value) = 0;
  virtual void SetSalaryOrHourly(int32_t value) = 0;
  virtual void SetTcDBDTOption(TCImportDBDTOption value) = 0;
  virtual void SetTcFileFormat(TCFileFormatOption value) = 0;
  virtual void SetTcFourDigitYear(bool value) = 0;
  virtual void SetTcImportSource(const AnsiString& value) = 0;
  virtual void SetTcImportSourceFile(const Ref<zb::IQxDualStream>& value) = 0;
  virtual void SetTcLookupOption(TCImportLookupOption value) = 0;
  virtual void SetTcUseEmployeePayRates(bool value) = 0;
};

// Own fields after the common form, in interface order: Booleans, Integers, Doubles and
// Strings as such; the three enumerations as Integers (the ordinal, zero-extended; reading
// keeps the low byte); TcImportSourceFile as a nested stream (length 0 for none, which
// reads back as none). No construction hook: everything starts 0, false, empty or none.
class TQxCreatePayrollTaskProxy : public TqxCustomTaskProxy, public virtual IqxCreatePayrollTask {
  // The inherited interfaces come through the base, so only the one added by this class is named.
  ZB_INTERFACES(TqxCustomTaskProxy, IqxCreatePayrollTask)
  ZB_CLASS(TQxCreatePayrollTaskProxy, TqxCustomTaskProxy, kCreatePayrollTaskType)

 public:
  // The accessors work on the members alone, without a lock or a request to the server. A changed
  // value reaches the server only when the task itself is sent, for example by
  // TqxTaskQueueProxy::AddTask.
  bool GetAutoCommit() override { return autoCommit_; }
  bool GetTcAutoImportJobCodes() override { return tcAutoImportJobCodes_; }
  AnsiString GetBatchFreq() override { return batchFreq_; }
  int32_t GetBlock401K() override { return block401K_; }
  int32_t GetBlockACH() override { return blockACH_; }
  int32_t GetBlockAgencies() override { return blockAgencies_; }
  int32_t GetBlockBilling() override { return blockBilling_; }
  int32_t GetBlockChecks() override { return blockChecks_; }
  int32_t GetBlockTaxDeposits() override { return blockTaxDeposits_; }
  int32_t GetBlockTimeOff() override { return blockTimeOff_; }
  AnsiString GetCheckComments() override { return checkComments_; }
  zb::TDateTime GetCheckDate() override { return checkDate_; }
  int32_t GetCheckDateReplace() override { return checkDateReplace_; }
  AnsiString GetCheckFreq() override { return checkFreq_; }
  int32_t GetCLNbr() override { return cLNbr_; }
  int32_t GetCONbr() override { return cONbr_; }
  AnsiString GetEEList() override { return eEList_; }
  int32_t GetLoadDefaults() override { return loadDefaults_; }
  int32_t GetPayHours() override { return payHours_; }
  int32_t GetPaySalary() override { return paySalary_; }
  zb::TDateTime GetPeriodBeginDate() override { return periodBeginDate_; }
  zb::TDateTime GetPeriodEndDate() override { return periodEndDate_; }
  int32_t GetPRFilterNbr() override { return pRFilterNbr_; }
  AnsiString GetPrList() override { return prList_; }
  int32_t GetPRTemplateNbr() override { return pRTemplateNbr_; }
  int32_t GetSalaryOrHourly() override { return salaryOrHourly_; }
  // Keeping the ordinal as a byte gives the three enumerations one member type, so the field table
  // can treat them alike. An Integer 258 in the stream is read as the byte 2 and returned here as
  // the enumerator with ordinal 2.
  TCImportDBDTOption GetTcDBDTOption() override {
    return static_cast<TCImportDBDTOption>(tcDBDTOption_);
  }
  TCFileFormatOption GetTcFileFormat() override {
    return static_cast<TCFileFormatOption>(tcFileFormat_);
  }
  bool GetTcFourDigitYear() override { return tcFourDigitYear_; }
  AnsiString GetTcImportSource() override { return tcImportSource_; }
  // Hands out the held stream itself, so whatever a caller does to it is also seen by the task and
  // by every other holder.
  Ref<zb::IQxDualStream> GetTcImportSourceFile() override { return tcImportSourceFile_; }
  TCImportLookupOption GetTcLookupOption() override {
    return static_cast<TCImportLookupOption>(tcLookupOption_);
  }
  bool GetTcUseEmployeePayRates() override { return tcUseEmployeePayRates_; }
  void SetAutoCommit(bool value) override { autoCommit_ = value; }
  void SetTcAutoImportJobCodes(bool value) override { tcAutoImportJobCodes_ = value; }
  void SetBatchFreq(const AnsiString& value) override { batchFreq_ = value; }
  void SetBlock401K(int32_t value) override { block401K_ = value; }
  void SetBlockACH(int32_t value) override { blockACH_ = value; }
  void SetBlockAgencies(int32_t value) override { blockAgencies_ = value; }
  void SetBlockBilling(int32_t value) override { blockBilling_ = value; }
  void SetBlockChecks(int32_t value) override { blockChecks_ = value; }
  void SetBlockTaxDeposits(int32_t value) override { blockTaxDeposits_ = value; }
  void SetBlockTimeOff(int32_t value) override { blockTimeOff_ = value; }
  void SetCheckComments(const AnsiString& value) override { checkComments_ = value; }
  void SetCheckDate(zb::TDateTime value) override { checkDate_ = value; }
  void SetCheckDateReplace(int32_t value) override { checkDateReplace_ = value; }
  void SetCheckFreq(const AnsiString& value) override { checkFreq_ = value; }
  void SetCLNbr(int32_t value) override { cLNbr_ = value; }
  void SetCONbr(int32_t value) override { cONbr_ = value; }
  void SetEEList(const AnsiString& value) override { eEList_ = value; }
  void SetLoadDefaults(int32_t value) override { loadDefaults_ = value; }
  void SetPayHours(int32_t value) override { payHours_ = value; }
  void SetPaySalary(int32_t value) override { paySalary_ = value; }
  void SetPeriodBeginDate(zb::TDateTime value) override { periodBeginDate_ = value; }
  void SetPeriodEndDate(zb::TDateTime value) override { periodEndDate_ = value; }
  void SetPRFilterNbr(int32_t value) override { pRFilterNbr_ = value; }
  void SetPrList(const AnsiString& value) override { prList_ = value; }
  void SetPRTemplateNbr(int32_t value) override { pRTemplateNbr_ = value; }
  void SetSalaryOrHourly(int32_t value) override { salaryOrHourly_ = value; }
  // The cast keeps the low eight bits, so an ordinal has to lie within 0 to 255; 256 would be
  // stored as 0.
  void SetTcDBDTOption(TCImportDBDTOption value) override { tcDBDTOption_ = uint8_t(value); }
  void SetTcFileFormat(TCFileFormatOption value) override { tcFileFormat_ = uint8_t(value); }
  void SetTcFourDigitYear(bool value) override { tcFourDigitYear_ = value; }
  void SetTcImportSource(const AnsiString& value) override { tcImportSource_ = value; }
  // Keeps a reference to the caller's stream and drops the one held before; nil detaches the file.
  // The content is not copied, so later changes to the stream show up in what the task writes.
  void SetTcImportSourceFile(const Ref<zb::IQxDualStream>& value) override {
    tcImportSourceFile_ = value;
  }
  void SetTcLookupOption(TCImportLookupOption value) override { tcLookupOption_ = uint8_t(value); }
  void SetTcUseEmployeePayRates(bool value) override { tcUseEmployeePayRates_ = value; }

 protected:
  // Both directions run the inherited part first, which puts the type check ahead of this class's
  // own fields.
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  // Shared by writing and reading, so the two cannot drift apart in order or in field types. It is
  // static because the rows hold member pointers and not values; the object is supplied when
  // streaming.
  static std::span<const TaskField<TQxCreatePayrollTaskProxy>> Fields();
  // The initialisers give the scalar members their starting values; strings and the stream
  // reference start out empty by themselves.
  bool autoCommit_ = false;
  bool tcAutoImportJobCodes_ = false;
  AnsiString batchFreq_;
  int32_t block401K_ = 0;
  int32_t blockACH_ = 0;
  int32_t blockAgencies_ = 0;
  int32_t blockBilling_ = 0;
  int32_t blockChecks_ = 0;
  int32_t blockTaxDeposits_ = 0;
  int32_t blockTimeOff_ = 0;
  AnsiString checkComments_;
  // The table needs its kDateTime mark for this member and the two period dates, since the type
  // double alone does not tell a date from a number.
  double checkDate_ = 0;
  int32_t checkDateReplace_ = 0;
  AnsiString checkFreq_;
  // Member names are the property names with only the first letter in lower case, hence cLNbr_ for
  // CLNbr and pRFilterNbr_ for PRFilterNbr.
  int32_t cLNbr_ = 0;
  int32_t cONbr_ = 0;
  AnsiString eEList_;
  int32_t loadDefaults_ = 0;
  int32_t payHours_ = 0;
  int32_t paySalary_ = 0;
  double periodBeginDate_ = 0;
  double periodEndDate_ = 0;
  int32_t pRFilterNbr_ = 0;
  AnsiString prList_;
  int32_t pRTemplateNbr_ = 0;
  int32_t salaryOrHourly_ = 0;
  // Stored as one byte but streamed as an Integer, through the table's kOrdinalAsInteger mark.
  // Without the mark the width in the stream could no longer be told from the interface's
  // description.
  uint8_t tcDBDTOption_ = 0;
  uint8_t tcFileFormat_ = 0;
  bool tcFourDigitYear_ = false;
  AnsiString tcImportSource_;
  // Counted reference: the stream lives at least as long as this task holds it.
  Ref<zb::IQxDualStream> tcImportSourceFile_;
  uint8_t tcLookupOption_ = 0;
  bool tcUseEmployeePayRates_ = false;
};

// Converts all 33 values through the setters in interface order; the import file is
// handed over itself, so both forms share it. Running it does nothing.
class TCreatePayrollsQueueTask : public TDefCreatePayrollsQueueTask {
  // The class name is also the queue method name listed in kTaskTypes for this task type, so the
  // two have to be renamed together.
  ZB_RTTI(TCreatePayrollsQueueTask, TDefCreatePayrollsQueueTask)

 public:
  // The task receives the values as they are at the time of the call. Changing the component
  // afterwards does not alter a task already made, except through the content of the shared import
  // stream.
  Ref<IqxTask> CreateQueueTask() override;
};

}  // namespace qx
