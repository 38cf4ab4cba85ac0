#pragma once
// The event log: an append-only record of notable events in two files shared by several
// processes: the data file (event records one after another, oldest first, no header) and
// the index file (the data file's name + ".ind": one Integer per event, the offset of its
// record). Event record: revision Byte 0, Time Double, EventType Byte, EventClass
// ShortString, Text String, Details String (little-endian).
//
// Adding an event only queues it; a pool task ("Log File Write") appends queued events
// under an inter-process lock named after the data file, each record before its index
// entry. Readers fetch events by number and page through them newest first.

#include <cstdint>

#include "classlib/object/interfaced_object.h"
#include "classlib/object/list.h"

namespace zb {

class ILogEvent : public virtual IzbInterfacedObject {
 public:
  ZB_IID("{A453B438-02F3-4693-B03F-7EDDE3E45CFF}");
  // The event's position in the index (set when read from the files; 0 otherwise).
  virtual int32_t GetIndex() = 0;
  // Local date and time (days since 1899-12-30), stamped at creation.
  virtual double GetTime() = 0;
  // 3 time-outs and forced closes, 4 errors.
  virtual uint8_t GetEventType() = 0;
  virtual AnsiString GetEventClass() = 0;
  virtual AnsiString GetText() = 0;
  virtual AnsiString GetDetails() = 0;
};

// One event. Immutable once queued; any thread may read it.
class TLogEvent : public TzbInterfacedObject, public virtual ILogEvent {
  ZB_INTERFACES(TzbInterfacedObject, ILogEvent)
  ZB_CLASS(TLogEvent, TzbInterfacedObject, TzbInterfacedObject::TypeID())
 public:
  // Stamps the current time.
  static Ref<TLogEvent> Create(uint8_t eventType, const AnsiString& eventClass,
                               const AnsiString& text, const AnsiString& details);

  int32_t GetIndex() override { return index_; }
  double GetTime() override { return time_; }
  uint8_t GetEventType() override { return eventType_; }
  AnsiString GetEventClass() override { return eventClass_; }
  AnsiString GetText() override { return text_; }
  AnsiString GetDetails() override { return details_; }

  // For readers of the files, before the event is handed out.
  void SetIndex(int32_t index) { index_ = index; }
  void SetTime(double time) { time_ = time; }
  void SetFields(double time, uint8_t eventType, AnsiString eventClass, AnsiString text,
                 AnsiString details) {
    time_ = time;
    eventType_ = eventType;
    eventClass_ = std::move(eventClass);
    text_ = std::move(text);
    details_ = std::move(details);
  }

 protected:
  void WriteSelfToStream(IQxDualStream& stream) override;
  void ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) override;

 private:
  int32_t index_ = 0;
  double time_ = 0;
  uint8_t eventType_ = 0;
  AnsiString eventClass_;
  AnsiString text_;
  AnsiString details_;
};

class ILogFileCallback : public virtual IInterface {
 public:
  ZB_IID("{F974998C-CA94-4CF9-A8DA-24D7B10E4F81}");
  // Runs on the thread that added the event, after it was queued (maybe before it is
  // written).
  virtual void OnNewEvent(const Ref<ILogEvent>& event) = 0;
};

struct TLogEventFilter {
  double ToTime = 0;       // 0: no upper bound
  double FromTime = 0;     // 0: no lower bound
  uint8_t EventTypes = 0;  // bit n set: type n is wanted; 0: every type
  AnsiString EventClass;   // "": every class (compared without regard to case)
  int32_t MaxCount = 0;    // 0 or less: no limit
};

class ILogFile : public virtual IzbInterfacedObject {
 public:
  ZB_IID("{CB168289-3B9C-4812-9737-7B0994DD3E8B}");
  virtual AnsiString GetFileName() = 0;
  virtual Ref<ILogEvent> AddEvent(uint8_t eventType, const AnsiString& eventClass,
                                  const AnsiString& text, const AnsiString& details) = 0;
  // Queues a copy of the event (through its stream form).
  virtual Ref<ILogEvent> AddEventCopy(const Ref<IzbInterfacedObject>& event) = 0;
  virtual int32_t GetEventCount() = 0;
  // The in-process lock, for reading several events consistently.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Deletes and re-creates both files. Not while holding Lock().
  virtual void Clear() = 0;
  virtual void RegisterCallback(const Ref<ILogFileCallback>& callback) = 0;
  virtual void UnregisterCallback(const Ref<ILogFileCallback>& callback) = 0;
  // "Stream read error" for an index outside 0..count-1 or a damaged record.
  virtual Ref<ILogEvent> GetEvent(int32_t index) = 0;
  // Newest first; "Page number %d is out of bounds" for a page number below 1.
  virtual Ref<IzbList> GetPage(int32_t pageNumber, int32_t pageSize) = 0;
  // Newest first; stops at the first event older than FromTime.
  virtual Ref<IzbList> FindEvents(const TLogEventFilter& filter) = 0;
};

class TLogFile;

// The process's global log (null when none is set).
// Waits until the events queued so far by this process are written (a log of this library;
// any other implementation returns at once).
void WaitForLogWrites(ILogFile& log);

Ref<ILogFile> GlobalLogFile();
void SetGlobalLogFile(const Ref<ILogFile>& log);

// Start-up: routes the error reports of pool tasks and threads to the global log (type 4,
// class "Internal"). Shut-down drops the global log.
void InitLogFile();
void FiniLogFile();

// Creates a log on fileName: opens (creating, rebuilding or repairing) the files on the
// pool task "Log File Initialization" and returns once they are open; events added
// meanwhile are written by that task.
Ref<ILogFile> CreateLogFile(const AnsiString& fileName);

}  // namespace zb
