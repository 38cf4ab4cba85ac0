/*
 * Serves the mail room's file and report calls from a local folder and from scripted results.
 * Stored files pass through one path check that keeps them inside the folder, and contents move
 * between strings and in-memory streams through the two helpers at the top. The report engine
 * collects reports between the start and end of a group; closing the outermost group looks up each
 * report's script and returns the results as one saved stream. PDF, protection and merging wrap
 * the bytes in readable markers, so a test can tell from the output which steps ran and in what
 * order.
 */
#include "support/mailroom/fake_mailroom_services.h"

#include <filesystem>
#include <fstream>

#include "classlib/stream/dual_stream.h"
#include "reportwriter/rw_container_forms.h"

namespace qx::test {

namespace {

namespace fs = std::filesystem;

}  // namespace

// Writing leaves the position at the end, so the stream is rewound for a reader that starts where
// it stands. Empty bytes give an empty stream without a write.
Ref<zb::IQxDualStream> MailroomBytesStream(const std::string& bytes) {
  Ref<zb::IQxDualStream> stream = zb::TQxDualStreamHolder::CreateInMemory();
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), int32_t(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Reads the whole content wherever the position stood and leaves it at 0, so one stream can be
// read repeatedly. A null stream gives an empty string.
std::string MailroomStreamBytes(const Ref<zb::IQxDualStream>& stream) {
  if (!stream) return {};
  std::string bytes(size_t(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), int32_t(bytes.size()));
  stream->SetPosition(0);
  return bytes;
}

// ---- the mail-room service

void TFakeVmrRemote::Unserved() { throw zb::Exception("Not served by the fake mail-room service"); }

// Normalizing comes before the check, so "a\..\b.rwa" is accepted as "b.rwa", while
// "a\..\..\b.rwa" becomes "../b.rwa" and is refused.
std::string TFakeVmrRemote::PathOf(const AnsiString& fileName) const {
  std::string relative = fileName;
  for (char& c : relative)
    if (c == '\\') c = '/';
  const fs::path path = fs::path(relative).lexically_normal();
  // The empty test must come first: an empty path has no first part to dereference.
  if (relative.empty() || path.is_absolute() || *path.begin() == "..")
    throw zb::Exception("The fake store refuses the name \"" + fileName + "\"");
  return (fs::path(std::string(folder_)) / path).string();
}

// Creates the folders a name asks for and replaces a file already there.
void TFakeVmrRemote::PutFile(const AnsiString& fileName, const std::string& bytes) {
  const std::string path = PathOf(fileName);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

AnsiString TFakeVmrRemote::StoreFile(const AnsiString& fileName, const Ref<zb::IInterface>& content,
                                     bool autoRename) {
  // With FailStoreAfter at 2, two files are stored and the third call throws; at 0 the first call
  // already fails.
  if (FailStoreAfter >= 0 && Stored >= FailStoreAfter) throw zb::Exception("The store is full");
  ++Stored;
  AnsiString name = fileName;
  if (autoRename) {
    // "a.rwa", then "a(2).rwa", "a(3).rwa", ...
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.find_last_of("\\/");
    // A dot counts as the start of an extension only after the last separator: "v1.2\list" has
    // none, so its second copy is "v1.2\list(2)", not "v1(2).2\list".
    const bool hasExt = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
    const AnsiString stem = hasExt ? fileName.substr(0, dot) : fileName;
    const AnsiString ext = hasExt ? fileName.substr(dot) : AnsiString();
    // The plain name is tried first; the number grows until the name is free.
    for (int n = 2; fs::exists(PathOf(name)); ++n)
      name = stem + "(" + std::to_string(n) + ")" + ext;
  }
  Ref<zb::IQxDualStream> stream = zb::As<zb::IQxDualStream>(content);
  PutFile(name, MailroomStreamBytes(stream));
  return name;
}

Ref<zb::IQxDualStream> TFakeVmrRemote::RetrieveFile(const AnsiString& fileName) {
  // Noted before the lookup, so a request for a file that does not exist is listed too.
  Retrieved.push_back(fileName);
  const std::string path = PathOf(fileName);
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (!in || error) throw zb::Exception("File " + fileName + " is not in the store");
  // One read into the stream's own buffer.
  Ref<zb::IQxDualStream> stream = zb::TQxDualStreamHolder::CreateInMemory();
  // The size is set first so that the memory read into below is large enough for the whole file.
  stream->SetSize(int32_t(size));
  if (size > 0) in.read(reinterpret_cast<char*>(stream->Memory()), std::streamsize(size));
  // With an empty file no read takes place and gcount is 0, which equals the size, so it passes.
  if (size_t(in.gcount()) != size) throw zb::Exception("File " + fileName + " was cut short");
  stream->SetPosition(0);
  return stream;
}

bool TFakeVmrRemote::FileDoesExist(const AnsiString& fileName) {
  return fs::exists(PathOf(fileName));
}

// Removing a file that is not there is no error: fs::remove then just returns false.
void TFakeVmrRemote::DeleteFile(const AnsiString& fileName) { fs::remove(PathOf(fileName)); }

void TFakeVmrRemote::PrintRwResults(TrwReportResults& results) {
  Ref<TrwReportResults> copy = zb::Construct<TrwReportResults>();
  copy->Assign(&results);
  PrintJobs.push_back(copy);
}

// ---- the local report engine

void TFakeRWLocalEngine::Unserved() {
  throw zb::Exception("Not served by the fake local report engine");
}

void TFakeRWLocalEngine::DoOnConstruction() {
  zb::TInterfacedObject::DoOnConstruction();
  // The list must exist before the first report is added or the list is asked for, as both
  // dereference it.
  list_ = zb::Construct<TrwReportList>();
}

void TFakeRWLocalEngine::Script(int32_t nbr, const AnsiString& level,
                                std::vector<Scripted> results) {
  // Scripting the same number and level again replaces the earlier results.
  scripts_[{nbr, level}] = std::move(results);
}

void TFakeRWLocalEngine::BeginGroup(bool& nested) {
  // Tells whether a group was already open before this call: false for the first, true for one
  // begun inside it.
  nested = OpenGroups > 0;
  ++OpenGroups;
}

void TFakeRWLocalEngine::Record(int32_t nbr, const AnsiString& level,
                                const TrwReportParams& params) {
  if (!failNextAdd_.empty()) {
    // The text is copied and cleared before the throw, so only one add fails. That report reaches
    // neither the current group nor the report list, because callers record before they add.
    const AnsiString message = failNextAdd_;
    failNextAdd_.clear();
    throw zb::Exception(message);
  }
  Added added{nbr, level, {}};
  for (int32_t i = 0; i < params.Count(); ++i)
    added.params.emplace_back(params.Items(i)->Name(), params.Items(i)->Value());
  current_.push_back(std::move(added));
}

TrwRepParams* TFakeRWLocalEngine::AddReport(int32_t reportNbr, const AnsiString& level,
                                            const TrwReportParams& params, const AnsiString&) {
  Record(reportNbr, level, params);
  return list_->AddReport(reportNbr, level, params);
}

TrwRepParams* TFakeRWLocalEngine::AddReportItem(TrwRepParams* item) {
  Record(item->NBR, item->Level, item->Params());
  TrwRepParams* added = list_->Add();
  added->Assign(item);
  return added;
}

Ref<zb::IQxDualStream> TFakeRWLocalEngine::EndGroup(uint8_t, const AnsiString&, int32_t, int32_t,
                                                    TDateTime) {
  if (OpenGroups == 0) throw zb::Exception("No report group is open");
  // An inner group returns null and leaves its reports with the outer one. For begin, add A,
  // begin, add B, end, end, the first end gives null and the second the results of A and B, stored
  // as a single entry in Groups.
  if (--OpenGroups > 0) return nullptr;
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  for (const Added& added : current_) {
    auto script = scripts_.find({added.nbr, added.level});
    // The report still appears in Groups; it only adds nothing to the results.
    if (script == scripts_.end()) continue;
    for (const Scripted& s : script->second) {
      TrwReportResult* result =
          results->AddResult(s.reportName, TReportType::rtReport, MailroomBytesStream(s.data));
      result->ErrorMessage = s.errorMessage;
    }
  }
  // The group is filed before the list is emptied, and clearing after the move puts current_ into
  // a known state for the next group.
  Groups.push_back(std::move(current_));
  current_.clear();
  list_->Clear();
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  stream->SetPosition(0);
  return stream;
}

Ref<zb::IQxDualStream> TFakeRWLocalEngine::RWAtoPDF(const Ref<IStream>& resultFile,
                                                    const TrwPDFDocInfo& info) {
  PdfRequests.push_back(info);
  if (MailroomStreamBytes(resultFile) == "NOPDF") return MailroomBytesStream("");
  return MailroomBytesStream("PDF(" + MailroomStreamBytes(resultFile) + ")");
}

void TFakeRWLocalEngine::ChangeRWAInfo(Ref<IStream>& resultFile, const AnsiString& previewPassword,
                                       const AnsiString& printPassword) {
  // Replaces the caller's reference with a new stream. Protecting "x" with the passwords "v" and
  // "p" gives "PROTECTED(v,p:x)".
  resultFile =
      MailroomBytesStream("PROTECTED(" + std::string(previewPassword) + "," +
                          std::string(printPassword) + ":" + MailroomStreamBytes(resultFile) + ")");
}

// Graphic results are joined in their order and ASCII files follow separately. Graphic "a", ASCII
// "t1", graphic "b", ASCII "t2" give "MERGED(a|b)", then t2, then t1. The merged document is added
// even when there is no graphic result, as "MERGED()".
Ref<TrwReportResults> TFakeRWLocalEngine::MergeGraphicResults(TrwReportResults& results,
                                                              const AnsiString& name) {
  Ref<TrwReportResults> merged = zb::Construct<TrwReportResults>();
  std::string joined;
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult* item = results.GetItem(i);
    if (item->ReportType == TReportType::rtASCIIFile) continue;
    if (!joined.empty()) joined += "|";
    joined += MailroomStreamBytes(item->Data);
  }
  merged->AddResult(name, TReportType::rtReport, MailroomBytesStream("MERGED(" + joined + ")"));
  // The ASCII files after the document, from the last to the first, as the engine does.
  for (int32_t i = results.Count() - 1; i >= 0; --i) {
    TrwReportResult* item = results.GetItem(i);
    if (item->ReportType != TReportType::rtASCIIFile) continue;
    merged->Add()->Assign(item);
  }
  return merged;
}

// No value is returned because Unserved never returns.
TrwRect TFakeRWLocalEngine::GetInputFormBounds() { Unserved(); }

}  // namespace qx::test
