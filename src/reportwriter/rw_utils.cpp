/*
 * Serves stored reports through one in-memory dataset and keeps a folder of parameter dumps. A
 * load parses the level text into a table prefix and a cache key, finds or fetches the row under
 * the name-space lock, copies what it needs out of the row, and inflates the report after the lock
 * is released. The cache helpers work on the dataset's current row, so each relies on the cursor
 * its predecessor left and must run under that same lock. The dump functions share no state with
 * the cache; they only agree on the folder and the ".rwp" ending, by which the clean-up recognises
 * its files.
 */
#include "reportwriter/rw_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "classlib/base/exception.h"
#include "classlib/dataset/basic_client_dataset.h"
#include "classlib/object/list_of_values.h"
#include "classlib/runtime/namespace_lock.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "data/access/thread_state.h"
#include "data/datasets/client_dataset.h"
#include "data/utils/main_thread.h"
#include "data/views/custom_views.h"
#include "framework/accounts/user_account.h"
#include "framework/core/context.h"
#include "platform/thread_name.h"
#include "transport/payload_codec.h"

namespace qx {

namespace {

using zb::Variant;

// The process-wide report cache; made and used under the name-space lock only.
Ref<zb::TZBBasicClientDataSet>& ReportCacheSlot() {
  static Ref<zb::TZBBasicClientDataSet> cache;
  return cache;
}

zb::TZBBasicClientDataSet& ReportCache() {
  Ref<zb::TZBBasicClientDataSet>& cache = ReportCacheSlot();
  // Built on first use, and again on the first use after FiniReportCache has emptied the slot.
  if (!cache) {
    cache = zb::Construct<zb::TZBBasicClientDataSet>();
    zb::TzbFieldDefs& defs = cache->FieldDefs();
    // Holds TrwReportLevel::cacheKey, not the level text as passed in, so client 12 of two domains
    // gets two rows while system reports share one row across domains.
    defs.Add("Level", zb::TFieldType::ftString, 40);
    defs.Add("Nbr", zb::TFieldType::ftInteger);
    defs.Add("Name", zb::TFieldType::ftString, 40);
    defs.Add("Type", zb::TFieldType::ftString, 1);
    defs.Add("Media_type", zb::TFieldType::ftString, 1);
    defs.Add("Class_Name", zb::TFieldType::ftString, 40);
    defs.Add("Ancestor_Class_Name", zb::TFieldType::ftString, 40);
    defs.Add("Data", zb::TFieldType::ftBlob);
    defs.Add("Verion", zb::TFieldType::ftDateTime);  // the stored name, kept
    cache->CreateDataSet();
  }
  return *cache;
}

// A hit also moves the cursor to the row, and callers then read, edit or delete that current row
// without naming it again.
bool LocateCachedReport(zb::TZBBasicClientDataSet& cache, const AnsiString& key, int32_t nbr) {
  return cache.Locate("Level;Nbr", zb::VarArrayOf({Variant(key), Variant(nbr)}), {});
}

// The "dat" parameter: the thread's as-of date, else the text "now".
Ref<zb::IzbListOfValues> ReportHistParams() {
  Ref<zb::IzbListOfValues> params = zb::Construct<zb::TzbListOfValues>();
  // An as-of date of 0 means that none is set for the thread.
  const double asOf = ThreadAsOfDate();
  params->AddValue("dat", asOf != 0 ? Variant::Date(asOf) : Variant(AnsiString("now")));
  return params;
}

Ref<TqxClientDataSet> RunReportHistQuery(const TrwReportLevel& level, const AnsiString& columns,
                                         int32_t nbr) {
  // A client-level query needs its client opened first; the system and bureau levels have no
  // client number to open.
  if (level.letter == 'C') OpenClient(level.clientNumber);
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  // The prefix builds both the table and the column name. Level "C12" with report 7 and the column
  // creation_date gives "select creation_date from CL_report_writer_reports_hist(:dat) where
  // CL_report_writer_reports_nbr = 7".
  RunCustomQuery(*rows,
                 "select " + columns + " from " + level.prefix +
                     "_report_writer_reports_hist(:dat) where " + level.prefix +
                     "_report_writer_reports_nbr = " + std::to_string(nbr),
                 level.letter, ReportHistParams());
  return rows;
}

// Loads the stored report into the cache row: a new one (append) or the current one.
// False, with nothing written, unless exactly one row came back.
bool LoadCacheRow(zb::TZBBasicClientDataSet& cache, const TrwReportLevel& level, int32_t nbr,
                  bool append) {
  Ref<TqxClientDataSet> rows = RunReportHistQuery(
      level,
      "report_file, report_description, report_type, creation_date, media_type, class_name, "
      "ancestor_class_name",
      nbr);
  // Tested before the cache is touched, so a missing report needs no undoing.
  if (rows->RecordCount() != 1) return false;
  rows->First();
  // Only a new row gets its key fields. The edit branch changes whatever row is current, so the
  // caller must have located the right one.
  if (append) {
    cache.Append();
    cache.FieldByName("Level")->SetAsString(level.cacheKey);
    cache.FieldByName("Nbr")->SetAsInteger(nbr);
  } else {
    cache.Edit();
  }
  try {
    cache.FieldByName("Name")->SetValue(rows->FieldByName("report_description")->Value());
    cache.FieldByName("Type")->SetValue(rows->FieldByName("report_type")->Value());
    const std::string& file = rows->FieldByName("report_file")->AsBytes();
    cache.FieldByName("Data")->SetBytes(file.data(), file.size());
    cache.FieldByName("Media_type")->SetValue(rows->FieldByName("media_type")->Value());
    cache.FieldByName("Class_Name")->SetValue(rows->FieldByName("class_name")->Value());
    cache.FieldByName("Ancestor_Class_Name")
        ->SetValue(rows->FieldByName("ancestor_class_name")->Value());
    cache.FieldByName("Verion")->SetValue(rows->FieldByName("creation_date")->Value());
    cache.Post();
  } catch (...) {
    // Takes back the half-filled append or edit. An appended row vanishes and an edited one keeps
    // its former contents, so a failed load never leaves a mixed row.
    cache.Cancel();
    throw;
  }
  return true;
}

// Finds or loads the cache row; false when the report is neither cached nor loadable (no
// row is left behind then).
bool FindReportInCache(zb::TZBBasicClientDataSet& cache, const TrwReportLevel& level, int32_t nbr,
                       bool checkNewerVersion) {
  // A miss fetches the row as of the thread's date, so it needs no version check afterwards.
  if (!LocateCachedReport(cache, level.cacheKey, nbr)) return LoadCacheRow(cache, level, nbr, true);
  if (!checkNewerVersion) return true;
  // Stays false when the stored report is gone or cannot be read as exactly one row; the cached
  // copy is then deleted below instead of being served stale. An exception skips that deletion and
  // leaves the old row in place.
  bool kept = false;
  Ref<TqxClientDataSet> rows = RunReportHistQuery(level, "creation_date", nbr);
  if (rows->RecordCount() == 1) {
    rows->First();
    // A server query ran since the first lookup, so the cursor is set again before the row is
    // compared and perhaps edited.
    LocateCachedReport(cache, level.cacheKey, nbr);
    const Variant stored = rows->FieldByName("creation_date")->Value();
    const Variant cached = cache.FieldByName("Verion")->Value();
    // Any difference causes a reload, not just a later date, because an as-of date in the past can
    // select an older version. A null date on either side counts as changed, so such a report is
    // fetched again on every check.
    const bool same =
        !stored.IsNull() && !cached.IsNull() && stored.AsDouble() == cached.AsDouble();
    kept = same || LoadCacheRow(cache, level, nbr, false);
  }
  if (!kept && LocateCachedReport(cache, level.cacheKey, nbr)) cache.Delete();
  return kept;
}

// Without a context or a user account the domain is empty, and the keys become "B_" and, for
// client 12, "C__12".
AnsiString ContextDomain() {
  Ref<IqxContext> context = Context();
  Ref<IqxUserAccount> account = context ? context->GetUserAccount() : nullptr;
  return account ? account->GetDomain() : AnsiString();
}

bool DumpNameCharKept(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) return true;
  // strchr also matches the terminating zero of its list, hence the separate test for it. A slash
  // is not in the list, so a dump name cannot reach into another folder. Bytes are judged singly:
  // a two-byte UTF-8 letter becomes two underscores.
  return std::strchr(" .,;~_[]{}!@#$%^()-+=`", c) != nullptr && c != '\0';
}

}  // namespace

TrwReportLevel ParseReportLevel(const AnsiString& level, const AnsiString& domain) {
  TrwReportLevel out;
  out.letter = level.empty() ? '\0' : level[0];
  switch (out.letter) {
    case 'S':
      out.prefix = "SY";
      out.cacheKey = 'S';
      out.captionLevel = 'S';
      return out;
    case 'B':
      out.prefix = "SB";
      out.cacheKey = "B_" + domain;
      out.captionLevel = 'B';
      return out;
    case 'C': {
      const AnsiString rest = level.substr(1);
      char* end = nullptr;
      errno = 0;
      const long number = std::strtol(rest.c_str(), &end, 10);
      // The empty test is needed because strtol stops at the terminator of an empty text, which
      // would look like a complete number 0. "C12x" fails on the leftover "x", "C-1" on the sign,
      // and the upper bound is checked before the value is narrowed to 32 bits. The key is built
      // from the parsed number, so "C012" and "C12" share a cache row.
      if (rest.empty() || *end != '\0' || errno != 0 || number < 0 || number > INT32_MAX)
        throw zb::Exception("Report level is incorrect");
      out.prefix = "CL";
      out.clientNumber = int32_t(number);
      out.cacheKey = "C_" + domain + "_" + std::to_string(number);
      // The closing blank keeps the client and report numbers apart: report 7 is captioned "Name
      // (C12 7)" for client 12, but "Name (S7)" at system level.
      out.captionLevel = 'C' + std::to_string(number) + ' ';
      return out;
    }
    default:
      throw zb::Exception("Report level is incorrect");
  }
}

TReportType ReportTypeOfLetter(const AnsiString& letter) {
  switch (letter.empty() ? '\0' : letter[0]) {
    case 'A':
    case 'X':
      return TReportType::rtASCIIFile;
    case 'C':
      return TReportType::rtCheck;
    case 'H':
      return TReportType::rtHR;
    case 'L':
    case 'R':
    case 'T':
      return TReportType::rtTaxReturn;
    case 'M':
      return TReportType::rtMultiClient;
    default:
      return TReportType::rtReport;
  }
}

TrwStoredReport LoadReportData(int32_t reportNbr, const AnsiString& level, bool checkNewerVersion,
                               zb::IQxDualStream& stream) {
  TrwStoredReport out;
  // Takes a private copy of the packed bytes, since the cache row may change or go as soon as the
  // lock is released; inflating then holds up no other caller.
  Ref<zb::TMemStream> packed = zb::TMemStream::Create();
  {
    zb::TzbNameSpaceWriteLock lock;
    // Emptied before anything can fail, so a bad level or a missing report does not leave the
    // caller with earlier contents.
    stream.Clear();
    const TrwReportLevel parsed = ParseReportLevel(level, ContextDomain());
    zb::TZBBasicClientDataSet& cache = ReportCache();
    if (!FindReportInCache(cache, parsed, reportNbr, checkNewerVersion))
      throw zb::Exception("Report not found");
    const std::string& data = cache.FieldByName("Data")->AsBytes();
    if (!data.empty()) packed->WriteBuffer(data.data(), int32_t(data.size()));
    out.caption = cache.FieldByName("Name")->AsString() + " (" + parsed.captionLevel +
                  std::to_string(reportNbr) + ")";
    const AnsiString media = cache.FieldByName("Media_type")->AsString();
    out.mediaType = media.empty() ? '\0' : media[0];
    out.className = cache.FieldByName("Class_Name")->AsString();
    out.ancestorClassName = cache.FieldByName("Ancestor_Class_Name")->AsString();
    out.reportType = ReportTypeOfLetter(cache.FieldByName("Type")->AsString());
  }
  // An empty stored file is not an error: it skips inflation and yields an empty stream.
  if (packed->Size() > 0) {
    packed->SetPosition(0);
    try {
      InflateStream(*packed, stream);
    } catch (const EzbDeflateError& e) {
      // Discards the part that was inflated before the error.
      stream.Clear();
      throw zb::EReadError(AnsiString("Stream read error: the stored report does not inflate (") +
                           e.what() + ")");
    }
  }
  stream.SetPosition(0);
  return out;
}

bool ReportCacheHasRow(const AnsiString& cacheKey, int32_t reportNbr) {
  zb::TzbNameSpaceWriteLock lock;
  // Looks at the slot itself, because ReportCache() would create the dataset just to answer no.
  if (!ReportCacheSlot()) return false;
  return LocateCachedReport(ReportCache(), cacheKey, reportNbr);
}

void FiniReportCache() {
  zb::TzbNameSpaceWriteLock lock;
  ReportCacheSlot() = nullptr;
}

void CheckDialogAllowed() {
  if (NotMainThread()) throw zb::Exception("Dialog form cannot be shown in this context");
}

AnsiString RWParamsFolder() { return zb::AppTempFolder() + "rwParams/"; }

AnsiString RWParamsDumpName(const AnsiString& name, uint32_t threadId, zb::TDateTime time) {
  AnsiString out;
  if (!name.empty()) {
    // The name "Tax/Q1" on thread 51 gives "Tax_Q1 51 " followed by the time; an empty name starts
    // directly with the thread ID.
    for (char c : name) out += DumpNameCharKept(c) ? c : '_';
    out += ' ';
  }
  return out + std::to_string(threadId) + " " + zb::FormatDateTime("mmddyy_hhmmsszzz", time) +
         ".rwp";
}

AnsiString DumpReportParams(TrwReportParams& params, const AnsiString& name) {
  const AnsiString folder = RWParamsFolder();
  // An existing folder is the normal case. Only the last folder level is made here, so the
  // temporary folder itself must exist.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw zb::EFCreateError("Cannot create folder " + folder + ": " + std::strerror(errno));
  Ref<zb::TMemStream> bytes = zb::TMemStream::Create();
  // Serialised in memory first, so a failure here leaves no file behind.
  params.WriteToStream(bytes->RealStream());
  const AnsiString content = bytes->GetAsString();
  // Created exclusively: a name another writer took in the same millisecond is made again.
  for (int attempt = 0;; ++attempt) {
    const AnsiString file =
        folder + RWParamsDumpName(name, zb::platform::CurrentThreadId(), zb::Now());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Waiting a millisecond changes the time part of the name. After 1000 retries, or on any
      // other error, the dump is given up with an exception.
      if (errno == EEXIST && attempt < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      throw zb::EFCreateError("Cannot create file " + file + ": " + std::strerror(errno));
    }
    size_t done = 0;
    while (done < content.size()) {
      // write may take fewer bytes than offered, so the loop continues from the count already
      // done; an interrupted call is simply repeated.
      const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        ::unlink(file.c_str());
        throw zb::EWriteError("Stream write error");
      }
      done += size_t(n);
    }
    ::close(fd);
    return file;
  }
}

void CleanRWParamsFolder(const AnsiString& folder, std::chrono::system_clock::time_point now) {
  // Failures in the clean-up are passed over quietly, so a folder that cannot be made or read does
  // not stop the program's start.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  const time_t limit = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24 * 8));
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const std::string fileName = entry->d_name;
    // The length test comes first because size() - 4 would wrap around for a shorter name and make
    // compare throw.
    if (fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".rwp") != 0) continue;
    struct stat st;
    // Examines a link itself rather than its target, so the regular-file test below leaves links
    // alone. Names are resolved against the open folder, which keeps the check and the deletion in
    // the same directory.
    if (::fstatat(dirFd, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_mtime > limit) continue;
    ::unlinkat(dirFd, fileName.c_str(), 0);
  }
  ::closedir(dir);
}

}  // namespace qx
