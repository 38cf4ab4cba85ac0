/*
 * Keeps an event log in a data file and an index of record offsets. An added event goes into a
 * memory queue, and a single writer per log object, on a pool task or else on the calling thread,
 * copies the queue in batches to the ends of both files. Opening repairs the index and cuts off an
 * unreadable tail, so that readers can go from event number to offset to record. Readers and the
 * queue share the reentrant in-process lock; whoever needs the inter-process lock as well must
 * take it first. The end of the file manages the process-wide log that error reports go to.
 */
#include "classlib/runtime/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "classlib/base/defer.h"
#include "classlib/runtime/lock.h"
#include "classlib/runtime/thread_manager.h"
#include "classlib/util/date_utils.h"

namespace zb {

// Index entries and the numbers in a record are copied between memory and file as raw bytes,
// without any swapping.
static_assert(std::endian::native == std::endian::little, "the log files are little-endian");

// ---- TLogEvent -------------------------------------------------------------------------

Ref<TLogEvent> TLogEvent::Create(uint8_t eventType, const AnsiString& eventClass,
                                 const AnsiString& text, const AnsiString& details) {
  Ref<TLogEvent> e = Construct<TLogEvent>();
  e->time_ = Now();
  e->eventType_ = eventType;
  e->eventClass_ = eventClass;
  e->text_ = text;
  e->details_ = details;
  return e;
}

// The order and widths of these fields are the file format. ReadRecord parses the same bytes by
// hand, so a change here must be made there and in ReadSelfFromStream too. The index is not
// stored; it follows from the position in the index file.
void TLogEvent::WriteSelfToStream(IQxDualStream& stream) {
  TzbInterfacedObject::WriteSelfToStream(stream);
  stream.WriteDouble(time_);
  stream.WriteByte(eventType_);
  stream.WriteShortString(eventClass_);
  stream.WriteString(text_);
  stream.WriteString(details_);
}

void TLogEvent::ReadSelfFromStream(IQxDualStream& stream, uint8_t revision) {
  TzbInterfacedObject::ReadSelfFromStream(stream, revision);
  time_ = stream.ReadDouble();
  eventType_ = stream.ReadByte();
  eventClass_ = stream.ReadShortString();
  text_ = stream.ReadString();
  details_ = stream.ReadString();
}

// ---- file helpers ----------------------------------------------------------------------

namespace {

constexpr int64_t kMaxDataSize = INT32_MAX;  // offsets are Integers

// Sole owner of a file descriptor, closed on destruction; -1 stands for none. Reset closes the old
// descriptor before it takes the new one.
class Fd {
 public:
  ZB_DISALLOW_COPY(Fd);
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

[[noreturn]] void RaiseFileError(const char* what, const AnsiString& name) {
  throw EInOutError(AnsiString(what) + " \"" + name + "\". " + std::strerror(errno));
}

int OpenOrRaise(const AnsiString& name, int flags) {
  // O_CLOEXEC keeps the descriptor from leaking into programs that this process starts.
  int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFileError((flags & O_CREAT) ? "Cannot create file" : "Cannot open file", name);
  return fd;
}

int64_t FileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return st.st_size;
}

// pwrite may write less than asked or be interrupted by a signal, so the loop goes on from where
// it stopped until everything is out.
void WriteAt(int fd, const void* data, size_t size, int64_t offset, const AnsiString& name) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseFileError("Cannot write file", name);
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
}

// End of file counts as failure just like a read error, and the buffer may then be partly filled.
bool ReadAt(int fd, void* data, size_t size, int64_t offset) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Reads the event record at offset, within the first `end` bytes of the file. False when
// the record is incomplete or does not make sense; *next is the offset behind it.
bool ReadRecord(int fd, int64_t offset, int64_t end, TLogEvent& event, int64_t* next) {
  auto readBytes = [&](void* p, int64_t n) {
    if (n < 0 || offset + n > end || !ReadAt(fd, p, static_cast<size_t>(n), offset)) return false;
    offset += n;
    return true;
  };
  // The length is checked against the end before the string is resized, so a damaged length cannot
  // ask for up to 2 GiB of memory.
  auto readString = [&](AnsiString& s, int64_t length) {
    if (length < 0 || offset + length > end) return false;
    s.resize(static_cast<size_t>(length));
    return readBytes(s.data(), length);
  };
  // 1 + 8 + 1 + 1 bytes. With class "Internal", text "abc" and no details, a record takes 11 + 8 +
  // 4 + 3 + 4 + 0 = 30 bytes. The revision in head[0] is not looked at.
  uint8_t head[11];  // revision, Time, EventType, EventClass length
  if (!readBytes(head, sizeof head)) return false;
  double time;
  // The double starts at an odd offset in the buffer, so it is copied out and not read through a
  // cast pointer.
  std::memcpy(&time, head + 1, 8);
  AnsiString cls, text, details;
  int32_t length;
  if (!readString(cls, head[10]) || !readBytes(&length, 4) || !readString(text, length) ||
      !readBytes(&length, 4) || !readString(details, length))
    return false;
  // The event and *next are set only here, after every part was read; a failed read leaves both as
  // they were.
  event.SetFields(time, head[9], std::move(cls), std::move(text), std::move(details));
  *next = offset;
  return true;
}

}  // namespace

// ---- TLogFile --------------------------------------------------------------------------

// The log object. The in-process lock guards the queue, the reading descriptors and the
// writer state; the inter-process lock serialises opening, clearing and appending between
// processes and is always taken first. At most one writer task runs per object; it
// captures a raw pointer, and the destructor waits for it.
class TLogFile : public TzbInterfacedObject, public virtual ILogFile {
  ZB_INTERFACES(TzbInterfacedObject, ILogFile)
  ZB_CLASS(TLogFile, TzbInterfacedObject, TzbInterfacedObject::TypeID())
 public:
  static Ref<TLogFile> Create(const AnsiString& fileName);
  ~TLogFile() override;
  // Waits for the last writer task started so far.
  void WaitForWrites();

  AnsiString GetFileName() override { return dataName_; }
  Ref<ILogEvent> AddEvent(uint8_t eventType, const AnsiString& eventClass, const AnsiString& text,
                          const AnsiString& details) override;
  Ref<ILogEvent> AddEventCopy(const Ref<IzbInterfacedObject>& event) override;
  int32_t GetEventCount() override;
  void Lock() override { lock_->Lock(); }
  void Unlock() override { lock_->Unlock(); }
  void Clear() override;
  void RegisterCallback(const Ref<ILogFileCallback>& callback) override;
  void UnregisterCallback(const Ref<ILogFileCallback>& callback) override;
  Ref<ILogEvent> GetEvent(int32_t index) override;
  Ref<IzbList> GetPage(int32_t pageNumber, int32_t pageSize) override;
  Ref<IzbList> FindEvents(const TLogEventFilter& filter) override;

  TLogFile() = default;

 private:
  Ref<ILogEvent> Queue(const Ref<TLogEvent>& event);
  // Under the in-process lock: true when the caller must write the queue itself.
  bool StartWriterLocked();
  void Initialize();
  void WriteQueue();
  // Under the inter-process lock: opens (first run only) and writes the queue; on a failure
  // this writer ends and the error goes on.
  void RunWriter(bool openFiles);
  void WriteLoop();
  void OpenFilesLocked();
  void ScanFrom(int dataFd, int indexFd, int64_t start);
  void AppendRecords(int dataFd, int indexFd, const std::vector<Ref<TLogEvent>>& events);
  void DropReadersLocked();
  void WriterEndedLocked();
  Ref<TLogEvent> ReadEventLocked(int32_t index);

  AnsiString dataName_;
  AnsiString indexName_;
  Ref<TzbLock> lock_;
  Ref<TzbInterProcessLock> interProcessLock_;
  // Oldest first. Events stay here while they are being written and are removed by AppendRecords,
  // so a failed write does not lose them.
  std::deque<Ref<TLogEvent>> queue_;
  // Read and changed under lock_. While it is set, new events are only queued and no second writer
  // is started.
  bool writerRunning_ = false;
  // The task that the destructor and WaitForWrites wait for; 0 when no task was ever started.
  std::atomic<int32_t> lastTaskId_{0};
  // Separate from lock_, so that callbacks run without holding up readers or the writer.
  std::mutex callbacksLock_;
  std::vector<Ref<ILogFileCallback>> callbacks_;
  // Opened by the first read and kept for later ones, until a writer ends or the files are opened
  // anew.
  Fd dataReader_;
  Fd indexReader_;
  TEvent opened_{true, false};
  bool fullReported_ = false;
};

Ref<TLogFile> TLogFile::Create(const AnsiString& fileName) {
  Ref<TLogFile> log = Construct<TLogFile>();
  log->dataName_ = fileName;
  log->indexName_ = fileName + ".ind";
  log->lock_ = TzbLock::Create();
  log->interProcessLock_ = TzbInterProcessLock::Create(fileName);
  {
    TzbLockGuard guard(*log->lock_);
    // Set before the task starts: set any later, it could overwrite the false that a quick task
    // has already stored, and no writer would ever start again.
    log->writerRunning_ = true;
  }
  TLogFile* self = log.get();
  int32_t id = GlobalThreadManager()->RunMethodTask(
      [self] { self->Initialize(); }, "Log File Initialization", ThreadPriority::Lower);
  log->lastTaskId_.store(id);
  // Without a task the files are opened on this thread, before the wait below.
  if (id == 0) log->Initialize();
  // Readers see the opened (rebuilt or repaired) files from the start.
  WaitPumping(log->opened_);
  return log;
}

TLogFile::~TLogFile() {
  int32_t id = lastTaskId_.load();
  if (id != 0 && GlobalThreadManagerExists()) {
    // An exception must not leave a destructor, so a failed wait is ignored.
    try {
      GlobalThreadManager()->WaitForTaskEnd(id);
    } catch (...) {
    }
  }
}

void TLogFile::WaitForWrites() {
  int32_t id = lastTaskId_.load();
  if (id != 0 && GlobalThreadManagerExists()) GlobalThreadManager()->WaitForTaskEnd(id);
}

void TLogFile::Initialize() { RunWriter(true); }

void TLogFile::WriteQueue() { RunWriter(false); }

void TLogFile::RunWriter(bool openFiles) {
  interProcessLock_->Lock();
  zb::Defer unlock([this] { interProcessLock_->Unlock(); });
  // Declared after the unlock, so it runs before it: the writer is marked as ended while the
  // inter-process lock is still held.
  zb::Defer failed([this] {
    TzbLockGuard guard(*lock_);
    WriterEndedLocked();
  });
  if (openFiles) {
    // Runs when OpenFilesLocked throws as well, so Create does not go on waiting for files that
    // could not be opened. The guard below is released first.
    zb::Defer opened([this] { opened_.Set(); });
    TzbLockGuard guard(*lock_);
    OpenFilesLocked();
  }
  WriteLoop();
  // WriteLoop has already marked this writer as ended, and another may have been started since;
  // clearing the flag again would let two run at once.
  failed.Cancel();
}

void TLogFile::WriterEndedLocked() {
  DropReadersLocked();
  writerRunning_ = false;
}

void TLogFile::WriteLoop() {
  Fd data(OpenOrRaise(dataName_, O_RDWR | O_CREAT));
  Fd index(OpenOrRaise(indexName_, O_RDWR | O_CREAT));
  for (;;) {
    std::vector<Ref<TLogEvent>> batch;
    {
      TzbLockGuard guard(*lock_);
      if (queue_.empty()) {
        // The flag is cleared in the same locked section that found the queue empty. If the lock
        // were let go in between, an event could be queued in the belief that this writer would
        // still take it, and stay unwritten.
        WriterEndedLocked();
        return;
      }
      // A copy, so that lock_ is free during the disk writes and threads can go on adding events
      // and reading.
      batch.assign(queue_.begin(), queue_.end());
    }
    AppendRecords(data.get(), index.get(), batch);
  }
}

// Appends the events' records, then their index entries; the events leave the queue once
// both are written. Events that would take the data file past 2 GiB are refused.
void TLogFile::AppendRecords(int dataFd, int indexFd, const std::vector<Ref<TLogEvent>>& events) {
  int64_t dataEnd = FileSize(dataFd);
  // Rounded down to whole entries: with 10 bytes in the index, writing starts at 8 and covers the
  // incomplete entry.
  int64_t indexEnd = FileSize(indexFd) / 4 * 4;
  Ref<TMemStream> records = TMemStream::Create();
  std::vector<int32_t> entries;
  size_t accepted = 0;
  for (; accepted < events.size(); ++accepted) {
    int32_t before = records->Size();
    events[accepted]->WriteToStream(*records);
    if (dataEnd + records->Size() > kMaxDataSize) {
      // Takes the refused record out of the buffer again. The events behind it in the batch are
      // refused too, even if they are shorter.
      records->SetSize(before);
      break;
    }
    // The record's offset in the file: with 100 bytes in the data file, records of 30 and 25 bytes
    // get the entries 100 and 130.
    entries.push_back(static_cast<int32_t>(dataEnd + before));
  }
  {
    // Nothing of this batch stays half written: the events are written again later.
    zb::Defer undo([&] {
      [[maybe_unused]] int r1 = ::ftruncate(indexFd, indexEnd);
      [[maybe_unused]] int r2 = ::ftruncate(dataFd, dataEnd);
    });
    // Records go first, so an entry never points at a record not yet written. If the process dies
    // between the two writes, the next opening finds the records and adds their entries.
    WriteAt(dataFd, records->Memory(), static_cast<size_t>(records->Size()), dataEnd, dataName_);
    WriteAt(indexFd, entries.data(), entries.size() * 4, indexEnd, indexName_);
    undo.Cancel();
  }
  if (accepted < events.size() && !fullReported_) {
    fullReported_ = true;
    std::fprintf(stderr, "Log file \"%s\" has reached 2 GiB; new events are not written.\n",
                 dataName_.c_str());
  }
  // When ScanFrom is the caller, this thread already holds lock_; that works because the lock is
  // reentrant.
  TzbLockGuard guard(*lock_);
  // Refused events are removed as well, or WriteLoop would offer them again without end. ScanFrom
  // passes an event that was never queued, so the loop must also stop at an empty queue.
  for (size_t i = 0; i < events.size() && !queue_.empty(); ++i) queue_.pop_front();
}

// Under both locks. A missing data file gives two empty files; a missing index is rebuilt
// from the records; an existing index loses entries that point outside the data, and its
// last record is checked again, together with any complete records behind it that never
// got an entry. A record that cannot be read cuts the data file there.
void TLogFile::OpenFilesLocked() {
  DropReadersLocked();
  if (::access(dataName_.c_str(), F_OK) != 0) {
    // The temporaries close at once; only the empty files are wanted. An index left without its
    // data file is emptied too.
    Fd(OpenOrRaise(dataName_, O_RDWR | O_CREAT | O_TRUNC));
    Fd(OpenOrRaise(indexName_, O_RDWR | O_CREAT | O_TRUNC));
    return;
  }
  Fd data(OpenOrRaise(dataName_, O_RDWR));
  // Must be asked before the open below, which creates the index when it is missing.
  bool indexExisted = ::access(indexName_.c_str(), F_OK) == 0;
  Fd index(OpenOrRaise(indexName_, O_RDWR | O_CREAT));
  int64_t start = 0;
  if (indexExisted) {
    int64_t dataSize = FileSize(data.get());
    int64_t count = FileSize(index.get()) / 4;
    int32_t offset = 0;
    // Walks back from the last entry and drops each one it looks at, including the first that lies
    // inside the data, because ScanFrom adds that one again. With 100 data bytes and entries 0, 40
    // and 250, both 250 and 40 go, one entry stays and the scan starts at 40. If no entry fits,
    // the index is emptied and the scan starts at 0.
    while (count > 0) {
      if (!ReadAt(index.get(), &offset, 4, (count - 1) * 4)) break;
      --count;
      if (offset >= 0 && offset < dataSize) {
        start = offset;
        break;
      }
    }
    if (::ftruncate(index.get(), count * 4) != 0) RaiseFileError("Cannot write file", indexName_);
  } else if (::ftruncate(index.get(), 0) != 0) {
    RaiseFileError("Cannot write file", indexName_);
  }
  ScanFrom(data.get(), index.get(), start);
}

// Steps from record to record and appends an entry for each. start must be the offset of a record
// whose entry is not in the index, or that entry would appear twice.
void TLogFile::ScanFrom(int dataFd, int indexFd, int64_t start) {
  int64_t end = FileSize(dataFd);
  int64_t indexEnd = FileSize(indexFd);
  std::vector<int32_t> entries;
  auto flush = [&] {
    WriteAt(indexFd, entries.data(), entries.size() * 4, indexEnd, indexName_);
    // Moves on only after the write succeeded, so a flush repeated by the handler below writes to
    // the same place.
    indexEnd += static_cast<int64_t>(entries.size()) * 4;
    entries.clear();
  };
  Ref<TLogEvent> scratch = Construct<TLogEvent>();
  int64_t pos = start;
  try {
    while (pos < end) {
      CheckTaskStop();
      int64_t next = 0;
      if (!ReadRecord(dataFd, pos, end, *scratch, &next)) {
        if (::ftruncate(dataFd, pos) != 0) RaiseFileError("Cannot write file", dataName_);
        // AppendRecords takes the end of the index from the file size, so the entries collected so
        // far must be in the file before it runs.
        flush();
        AppendRecords(
            dataFd, indexFd,
            {TLogEvent::Create(4, "Log File", "Log file has been truncated because of corruption.",
                               "")});
        return;
      }
      entries.push_back(static_cast<int32_t>(pos));
      // Limits the memory used on a long rebuild; each full flush writes 16 KiB.
      if (entries.size() >= 4096) flush();
      pos = next;
    }
  } catch (...) {
    // The entries found so far are kept, so after an interrupted scan the next opening resumes at
    // the last of them and not at the start.
    flush();
    throw;
  }
  flush();
}

void TLogFile::DropReadersLocked() {
  dataReader_.Close();
  indexReader_.Close();
}

bool TLogFile::StartWriterLocked() {
  if (writerRunning_) return false;
  // Stays set when true is returned: the caller is then the writer, and its WriteQueue clears the
  // flag at the end.
  writerRunning_ = true;
  if (GlobalThreadManagerExists()) {
    try {
      TLogFile* self = this;
      int32_t id = GlobalThreadManager()->RunMethodTask([self] { self->WriteQueue(); },
                                                        "Log File Write", ThreadPriority::Lowest);
      if (id != 0) {
        lastTaskId_.store(id);
        return false;
      }
    } catch (...) {
    }
  }
  return true;
}

Ref<ILogEvent> TLogFile::Queue(const Ref<TLogEvent>& event) {
  bool writeHere;
  {
    TzbLockGuard guard(*lock_);
    queue_.push_back(event);
    writeHere = StartWriterLocked();
  }
  // lock_ must be free here, since WriteQueue takes the inter-process lock first. The opposite
  // order could deadlock with a writer or Clear.
  if (writeHere) {
    try {
      WriteQueue();
    } catch (...) {
      // Callers of AddEvent see no write errors; the events stay queued.
    }
  }
  // Held during the calls, so no callback runs once UnregisterCallback has returned. The mutex is
  // not reentrant: a callback must not add events to this log, nor register or unregister
  // callbacks on it.
  std::lock_guard<std::mutex> guard(callbacksLock_);
  for (const Ref<ILogFileCallback>& callback : callbacks_) callback->OnNewEvent(event);
  return event;
}

Ref<ILogEvent> TLogFile::AddEvent(uint8_t eventType, const AnsiString& eventClass,
                                  const AnsiString& text, const AnsiString& details) {
  return Queue(TLogEvent::Create(eventType, eventClass, text, details));
}

Ref<ILogEvent> TLogFile::AddEventCopy(const Ref<IzbInterfacedObject>& event) {
  // Construct does not stamp a time; the copy gets its fields from the stream.
  Ref<TLogEvent> copy = Construct<TLogEvent>();
  copy->SetAsStream(*event->GetAsStream());
  return Queue(copy);
}

int32_t TLogFile::GetEventCount() {
  TzbLockGuard guard(*lock_);
  // The size is asked of the file itself, so entries written by other processes count, while
  // events still in the queue do not. A missing index gives 0.
  struct stat st {};
  if (::stat(indexName_.c_str(), &st) != 0) return 0;
  return static_cast<int32_t>(st.st_size / 4);
}

void TLogFile::Clear() {
  // A running writer holds this lock to its end, so the files are not deleted under it. Events
  // still queued afterwards go into the new files.
  interProcessLock_->Lock();
  zb::Defer unlock([this] { interProcessLock_->Unlock(); });
  TzbLockGuard guard(*lock_);
  // Open descriptors would go on showing the deleted files.
  DropReadersLocked();
  ::unlink(dataName_.c_str());
  ::unlink(indexName_.c_str());
  OpenFilesLocked();
}

void TLogFile::RegisterCallback(const Ref<ILogFileCallback>& callback) {
  std::lock_guard<std::mutex> guard(callbacksLock_);
  callbacks_.push_back(callback);
}

void TLogFile::UnregisterCallback(const Ref<ILogFileCallback>& callback) {
  std::lock_guard<std::mutex> guard(callbacksLock_);
  auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [&](const Ref<ILogFileCallback>& c) {
    return Identity(c) == Identity(callback);
  });
  // Removes one entry: a callback registered twice must be unregistered twice.
  if (it != callbacks_.end()) callbacks_.erase(it);
}

Ref<TLogEvent> TLogFile::ReadEventLocked(int32_t index) {
  struct stat st {};
  int64_t count = ::stat(indexName_.c_str(), &st) == 0 ? st.st_size / 4 : 0;
  if (index < 0 || index >= count) RaiseStreamReadError();
  if (!indexReader_) indexReader_.Reset(::open(indexName_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!dataReader_) dataReader_.Reset(::open(dataName_.c_str(), O_RDONLY | O_CLOEXEC));
  int32_t offset = 0;
  // Event 5 has its entry in bytes 20 to 23. The product is taken in 64 bits because a large index
  // times 4 does not fit an Integer.
  if (!indexReader_ || !dataReader_ || !ReadAt(indexReader_.get(), &offset, 4, int64_t{index} * 4))
    RaiseStreamReadError();
  Ref<TLogEvent> event = Construct<TLogEvent>();
  int64_t next = 0;
  if (offset < 0 ||
      !ReadRecord(dataReader_.get(), offset, FileSize(dataReader_.get()), *event, &next))
    RaiseStreamReadError();
  event->SetIndex(index);
  return event;
}

Ref<ILogEvent> TLogFile::GetEvent(int32_t index) {
  TzbLockGuard guard(*lock_);
  return ReadEventLocked(index);
}

Ref<IzbList> TLogFile::GetPage(int32_t pageNumber, int32_t pageSize) {
  if (pageNumber < 1)
    throw Exception("Page number " + std::to_string(pageNumber) + " is out of bounds");
  Ref<TzbList> result = Construct<TzbList>();
  TzbLockGuard guard(*lock_);
  int64_t count = GetEventCount();
  // With 25 events and pages of 10, page 2 runs from 14 down to 5 and page 3 from 4 down to 0. For
  // page 4 last is -6, below first, so the list is empty.
  int64_t last = count - int64_t{pageNumber - 1} * pageSize - 1;
  int64_t first = std::max<int64_t>(last - pageSize + 1, 0);
  for (int64_t i = last; i >= first; --i)
    result->Add(Ref<ILogEvent>(ReadEventLocked(static_cast<int32_t>(i))));
  return result;
}

Ref<IzbList> TLogFile::FindEvents(const TLogEventFilter& filter) {
  Ref<TzbList> result = Construct<TzbList>();
  // Only a first size for the list, not a limit on the matches.
  result->SetCapacity(filter.MaxCount > 0 ? filter.MaxCount : 1000);
  TzbLockGuard guard(*lock_);
  for (int32_t i = GetEventCount() - 1; i >= 0; --i) {
    Ref<TLogEvent> e = ReadEventLocked(i);
    // A too recent event is skipped, as older ones may still match, but one before FromTime ends
    // the search: index order is taken as time order.
    if (filter.ToTime != 0 && e->GetTime() > filter.ToTime) continue;
    if (filter.FromTime != 0 && e->GetTime() < filter.FromTime) break;
    // A mask of 24 has bits 3 and 4 set and lets types 3 and 4 through. Types above 7 have no bit
    // in the Byte, so they match only a mask of 0.
    if (filter.EventTypes != 0 &&
        (e->GetEventType() > 7 || !(filter.EventTypes & (1u << e->GetEventType()))))
      continue;
    if (!filter.EventClass.empty() && !AnsiSameText(e->GetEventClass(), filter.EventClass))
      continue;
    result->Add(Ref<ILogEvent>(e));
    if (filter.MaxCount > 0 && result->GetCount() >= filter.MaxCount) break;
  }
  return result;
}

// ---- global log ------------------------------------------------------------------------

namespace {
std::mutex g_globalLogLock;
Ref<ILogFile>& GlobalLogSlot() {
  // Allocated and never freed, so the slot remains usable while static objects are destroyed at
  // exit.
  static auto* slot = new Ref<ILogFile>();
  return *slot;
}

void ReportToGlobalLog(const AnsiString& text, const AnsiString& details) {
  // The local reference keeps the log alive during AddEvent even if the global log is replaced
  // meanwhile. Without a global log the report is dropped.
  if (Ref<ILogFile> log = GlobalLogFile()) log->AddEvent(4, "Internal", text, details);
}
}  // namespace

void WaitForLogWrites(ILogFile& log) {
  auto* impl = dynamic_cast<TLogFile*>(&log);
  if (impl) impl->WaitForWrites();
}

Ref<ILogFile> GlobalLogFile() {
  std::lock_guard<std::mutex> guard(g_globalLogLock);
  return GlobalLogSlot();
}

void SetGlobalLogFile(const Ref<ILogFile>& log) {
  // Declared before the guard, so the old log is released after the mutex. Its destructor may wait
  // for a writer task, and an error report from a task needs this mutex to reach the log.
  Ref<ILogFile> old;
  std::lock_guard<std::mutex> guard(g_globalLogLock);
  old = std::exchange(GlobalLogSlot(), log);
}

void InitLogFile() { SetErrorReportHook(&ReportToGlobalLog); }

void FiniLogFile() {
  // The hook goes first, so later errors no longer look for the log that is dropped next.
  SetErrorReportHook(nullptr);
  SetGlobalLogFile(nullptr);
}

Ref<ILogFile> CreateLogFile(const AnsiString& fileName) { return TLogFile::Create(fileName); }

}  // namespace zb
