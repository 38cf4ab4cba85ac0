#pragma once
// The client's form of a queued task: a proxy that holds every value of the task and
// travels in the task stream form. Plain form: revision byte 0; the task summary
// (TqxTaskInfo's plain form: its revision byte, ID, Number, type ID, Domain, User, State,
// Priority, NotificationEmail, SendEmailNotification, Caption, Status, LastChange,
// SeenByUser, DaysToStayInQueue, StartTime, NotificationCondition); ShortString Password;
// Strings Log, Notes, Exceptions, Warnings; then the type's own fields. A printable task
// adds the Destination byte and its report results as a nested stream (length 0 for none).
//
// Each per-type proxy derives from one of the two bases, gives its type name as its type
// ID, writes and reads its own fields after the inherited ones, and registers with the
// object factory. A proxy sends no requests of its own and changes nothing by itself: its
// state, log and status come from the server's next copy. No lock: one thread at a time.

#include "client/proxy_module.h"
#include "tasks/task_model.h"

namespace qx {

class TqxCustomTaskProxy : public TqxProxyModule,
                           public virtual IqxTaskCredentials,
                           public virtual IqxTask {
  ZB_INTERFACES(TqxProxyModule, IqxTaskCredentials, IqxTask)
  ZB_CLASS(TqxCustomTaskProxy, TqxProxyModule, TqxProxyModule::TypeID())

 public:
  void SetCredentials(const AnsiString& domain, const AnsiString& user,
                      const AnsiString& password) override;

  AnsiString GetID() override { return id_; }
  void SetID(const AnsiString& value) override { id_ = value; }
  int32_t GetNumber() override { return number_; }
  AnsiString GetTaskType() override { return GetTypeID(); }
  AnsiString GetUser() override { return user_; }
  AnsiString GetDomain() override { return domain_; }
  int32_t GetPriority() override { return priority_; }
  void SetPriority(int32_t value) override { priority_ = value; }
  AnsiString GetNotificationEmail() override { return notificationEmail_; }
  void SetNotificationEmail(const AnsiString& value) override { notificationEmail_ = value; }
  bool GetSendEmailNotification() override { return sendEmailNotification_; }
  void SetSendEmailNotification(bool value) override { sendEmailNotification_ = value; }
  uint8_t GetNotificationCondition() override { return notificationCondition_; }
  void SetNotificationCondition(uint8_t value) override { notificationCondition_ = value; }
  double GetLastChange() override { return lastChange_; }
  uint8_t GetState() override { return state_; }
  AnsiString GetCaption() override { return caption_; }
  void SetCaption(const AnsiString& value) override { caption_ = value; }
  AnsiString GetStatus() override { return status_; }
  AnsiString GetLog() override { return log_; }
  AnsiString GetExceptions() override { return exceptions_; }
  AnsiString GetWarnings() override { return warnings_; }
  AnsiString GetNotes() override { return notes_; }
  bool GetSeenByUser() override { return seenByUser_; }
  int32_t GetDaysToStayInQueue() override { return daysToStayInQueue_; }
  double GetStartTime() override { return startTime_; }
  void AddException(const AnsiString& text) override { AppendTaskText(exceptions_, text); }
  void AddWarning(const AnsiString& text) override { AppendTaskText(warnings_, text); }
  void AddNote(const AnsiString& text) override { AppendTaskText(notes_, text); }
  Ref<zb::IQxDualStream> GetAsStream() override { return TqxProxyModule::GetAsStream(); }
  void SetAsStream(zb::IQxDualStream& stream) override { TqxProxyModule::SetAsStream(stream); }

 protected:
  // The summary built from this task's getters, then the password and the four texts.
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  // Reads the summary; when it names another type than this class's (exact comparison)
  // raises "Data is not compatible" having taken nothing; else takes its values and reads
  // the password and the texts. A truncated stream raises "Stream read error" and leaves
  // what was read so far.
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

  friend struct TqxTaskStreamForm;

 private:
  AnsiString id_;
  int32_t number_ = 0;
  uint8_t state_ = 0;
  double lastChange_ = 0;
  AnsiString domain_, user_, password_;
  int32_t priority_ = 0;
  AnsiString notificationEmail_;
  bool sendEmailNotification_ = false;
  uint8_t notificationCondition_ = 0;
  AnsiString caption_, status_, log_, exceptions_, warnings_, notes_;
  bool seenByUser_ = false;
  double startTime_ = 0;
  int32_t daysToStayInQueue_ = 0;
};

class TQxPrintableTaskProxy : public TqxCustomTaskProxy, public virtual IqxPrintableTask {
  ZB_INTERFACES(TqxCustomTaskProxy, IqxPrintableTask)
  ZB_CLASS(TQxPrintableTaskProxy, TqxCustomTaskProxy, TqxCustomTaskProxy::TypeID())

 public:
  // The held stream itself (not a copy), or nil.
  Ref<zb::IQxDualStream> GetReportResults() override { return reportResults_; }
  uint8_t GetDestination() override { return destination_; }
  void SetDestination(uint8_t value) override { destination_ = value; }

 protected:
  void WriteSelfToStream(zb::IQxDualStream& stream) override;
  void ReadSelfFromStream(zb::IQxDualStream& stream, uint8_t revision) override;

 private:
  uint8_t destination_ = 0;
  Ref<zb::IQxDualStream> reportResults_;
};

}  // namespace qx
