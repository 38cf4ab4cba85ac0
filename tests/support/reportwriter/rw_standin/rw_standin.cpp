// The report-writer stand-in: one program installed as "zbRWEngine.exe",
// "zbRWDesigner.exe" and "zbRWPreview.exe", which acts as the engine, the designer or the
// preview after the name it was started under. The client starts it as
//   <program> /server <connection file> /owner <owner ID>
// It listens on 127.0.0.1 with the test broker's server end (empty login, encryption type
// 0, compression level 0), accepts one connection and then closes its listener, writes its
// port into the connection file, and answers the named calls of its kind with the results
// their callers read, steered by the script of rw_standin_support.h.
//
// It ends when the owner's mutex is free, when its session's connection closes, or when
// nobody connected within the accept time-out (60 s unless the script says otherwise).
// A print job whose printer is a destination of the CUPS scheduler (the one the CUPS
// server setting names) goes there through libcups as raw data: the job name, copies and
// sides from the duplex mode (0 one-sided, 1 long edge, 2 short edge); the data is the
// result's, or the group's results one after another, each as often as its copies say.
// Any other print job becomes a ticket in the script's spool folder.

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classlib/object/list_of_values.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/text_utils.h"
#include "platform/named_mutex.h"
#include "support/reportwriter/rw_standin_support.h"
#include "support/transport/test_broker.h"
#include "transport/datagram.h"
#include "transport/transport_startup.h"

namespace {

using qx::test::BrokerReply;
using qx::test::BrokerRequest;
using qx::test::RWDirective;
using zb::AnsiString;
using zb::Ref;
using zb::Variant;

// The results a call answers with by default: "<name>:<kind>" words, kinds i integer,
// b byte, f flag, t text, s stream, v value (Null). Calls without results answer nothing.
struct StandinCall {
  // The full call name with its program prefix, compared exactly, including case.
  const char* method;
  const char* results;
};
// The calls of all three programs share this table; Answer turns down those whose prefix is not
// its own kind. A word such as "Result.Data:s" makes a value named Result.Data that holds an empty
// stream.
const StandinCall kStandinCalls[] = {
    {"rwEngine.OpenReportFromStream", ""},
    {"rwEngine.OpenReportFromClass", ""},
    {"rwEngine.CloseActiveReport", ""},
    {"rwEngine.RunActiveReport",
     "Result.Data:s Result.FormatType:b Result.PageInfo:v Result.MiscInfo:v"},
    {"rwEngine.RunReport", "Result:v AReportResult:s"},
    {"rwEngine.InitializeAppAdapter", ""},
    {"rwEngine.RWAtoPDF", "Result:s"},
    {"rwEngine.CallAppAdapterFunction", "Result:v"},
    {"rwEngine.GetClassInfo", "Result.ClassName:t Result.AncestorClassName:t Result.DisplayName:t"},
    {"rwEngine.ClassInheritsFrom", "Result:f"},
    {"rwEngine.ChangeRWAInfo", "Result:s"},
    {"rwEngine.SetExternalModuleData", ""},
    {"rwEngine.OpenQueryBuilder", "Result:f"},
    {"rwEngine.GetMainWindowHandle", "Result:i"},
    {"rwEngine.RunQuery", "Result:v"},
    {"rwEngine.QueryInfo", "Result:t"},
    {"rwEngine.OpenQueryBuilder2", "Result:f"},
    {"rwEngine.IsQueryBuilderFormClosed", "Result:f AQueryData:s"},
    {"rwEngine.RepStruct.GetData", "Result:s"},
    {"rwEngine.RepStruct.GetStructureInfo",
     "Result.ReportClassName:t Result.AncestorClassName:t Result.UsedLibComponents:t "
     "Result.Description:t"},
    {"rwEngine.RepStruct.Compile", ""},
    {"rwEngine.RepStruct.PrepareForRunning", ""},
    {"rwEngine.RepParams.GetCount", "Result:i"},
    {"rwEngine.ParamByName",
     "Result.Name:t Result.Value:v Result.RunTimeParam:f Result.ParamType:b"},
    {"rwEngine.IndexOf", "Result:i"},
    {"rwEngine.GetItems", "Result.Name:t Result.Value:v Result.RunTimeParam:f Result.ParamType:b"},
    {"rwEngine.GetParamValue", "Result:v"},
    {"rwEngine.SetParamValue", ""},
    {"rwEngine.ParamsFromStream", ""},
    {"rwEngine.ParamsToStream", "Result:s"},
    {"rwEngine.RepInFrm.CloseOK", ""},
    {"rwEngine.RepInFrm.CloseCancel", ""},
    {"rwEngine.RepInFrm.Show", "Result:f"},
    {"rwEngine.RepInFrm.GetFormBounds",
     "Result.Left:i Result.Top:i Result.Width:i Result.Height:i"},
    {"rwEngine.RepInFrm.SetFormBounds", ""},
    {"rwEngine.ProcCtrl.Run", ""},
    {"rwEngine.ProcCtrl.Pause", ""},
    {"rwEngine.ProcCtrl.Stop", ""},
    {"rwEngine.ProcCtrl.GetVMRegister", "Result.RegA:v Result.RegB:v Result.RegF:v Result.CSIP:v"},
    {"rwEngine.ProcCtrl.GetState", "Result.VMState:i Result.ExceptionText:t"},
    {"rwEngine.ProcCtrl.CalcExpression",
     "Result.ResultType:i Result.Result:v Result.ResultTypeText:t Result.ResultText:t"},
    {"rwEngine.ProcCtrl.GetVMCallStack", "Result:v"},
    {"rwEngine.ProcCtrl.SetBreakpoints", ""},
    {"rwEngine.ProcCtrl.OpenQueryBuilder", ""},
    {"rwPreview.QueryInfo", "Result:t"},
    {"rwPreview.Preview", ""},
    {"rwPreview.Print", ""},
    {"rwPreview.ReportsInGroup", "Result:i"},
    {"rwPreview.ClearGroup", ""},
    {"rwPreview.AddToGroup", ""},
    {"rwPreview.PreviewGroup", ""},
    {"rwPreview.PrintGroup", ""},
    {"rwPreview.MergeGroup", "Result:s"},
    {"rwPreview.GetFormBounds", "Result.Left:i Result.Top:i Result.Width:i Result.Height:i"},
    {"rwPreview.SetFormBounds", ""},
    {"rwDesigner.OpenDesigner", "Result:f"},
    {"rwDesigner.OpenQueryBuilder", "Result:f"},
    {"rwDesigner.InitializeAppAdapter", ""},
    {"rwDesigner.CallAppAdapterFunction", "Result:v"},
    {"rwDesigner.RunQuery", "Result:v"},
    {"rwDesigner.QueryInfo", "Result:v"},
    {"rwDesigner.OpenDesigner2", "Result:f"},
    {"rwDesigner.IsDesignerFormClosed", "Result:f AReportData:s"},
    {"rwDesigner.OpenQueryBuilder2", "Result:f"},
    {"rwDesigner.IsQueryBuilderFormClosed", "Result:f AQueryData:s"},
};

// The parts of APrintJobInfo that WriteTicket puts into a ticket, one line each in this order.
const char* const kJobFields[] = {"PrintJobName",
                                  "PrinterName",
                                  "TrayName",
                                  "OutBinNbr",
                                  "DuplexingMode",
                                  "PrinterVerticalOffset",
                                  "PrinterHorizontalOffset",
                                  "FirstPage",
                                  "LastPage",
                                  "Layers",
                                  "Copies"};
// The parts of AReportResultInfo that AddToGroup keeps with each result for the ticket of a later
// PrintGroup.
const char* const kResultInfoFields[] = {"Name", "FormatType", "SecuredMode", "PreviewPwd",
                                         "PrintPwd"};

// A file that cannot be opened reads as empty.
std::string ReadStandinFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the whole file under a temporary name, then renames it into place.
void WriteStandinFileWhole(const std::string& file, const std::string& bytes) {
  // Someone polling for the final name sees either no new file or the whole one, since a rename
  // within a folder is a single step.
  std::string part = file + ".part";
  // O_NOFOLLOW makes the open fail when the temporary name is a symbolic link.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  // After a short write the final name is left untouched. The caller is not told, so a missing
  // file is the sign of a failure here.
  if (n == ssize_t(bytes.size())) ::rename(part.c_str(), file.c_str());
}

Ref<zb::IQxDualStream> StandinStream(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  // Filling is followed by a rewind so that the receiver reads from the first byte.
  s->SetPosition(0);
  return s;
}

// Gives the bytes of a stream value; a value of another type, or an interface that is not a
// stream, gives an empty string.
std::string StreamBytes(const Variant& v) {
  if (v.VarType() != zb::varUnknown) return {};
  Ref<zb::IQxDualStream> s = zb::Supports<zb::IQxDualStream>(v.AsInterface());
  return s ? std::string(s->GetAsString()) : std::string();
}

// Declared ahead because the two functions call each other: a list is logged value by value, and a
// value may be a stream that holds a list.
std::string LogValue(const Variant& v);

// A stream that holds a list of values in its stream form (the session parameters), as
// "values:{name=value;...}" with secrets masked; empty when it holds none.
std::string LogListOfValues(const Ref<zb::IQxDualStream>& s) {
  if (!s || s->Size() == 0) return {};
  try {
    // Parsing moves the read position, so it is done on a clone and not on the request's own
    // stream.
    Ref<zb::IQxDualStream> copy = s->Clone();
    copy->SetPosition(0);
    Ref<zb::TzbListOfValues> values = zb::Construct<zb::TzbListOfValues>();
    values->SetAsStream(*copy);
    // Bytes count as a list only if the parser found at least one item and used them up to the
    // end. Otherwise other data that happens to begin like a list would be logged as one.
    if (values->GetCount() == 0 || copy->Position() != copy->Size()) return {};
    std::string out = "values:{";
    for (int32_t i = 0; i < values->GetCount(); ++i) {
      Ref<zb::IzbNamedValue> item = values->GetItem(i);
      const std::string name = item->GetName();
      out += (i ? ";" : "") + name + "=" +
             (qx::test::IsRWSecretName(name) ? "***" : LogValue(item->GetValue()));
    }
    return out + "}";
  } catch (...) {
    // Ordinary report data can make the parser throw. That just means it is no list, and LogValue
    // then shows the bytes in hex.
    return {};
  }
}

// A value as the call log shows it.
std::string LogValue(const Variant& v) {
  // Elements are logged recursively with bars between them: an array of 1 and Null becomes
  // [1|null].
  if (v.IsArray()) {
    std::string out = "[";
    for (size_t i = 0; i < v.ElementCount(); ++i) out += (i ? "|" : "") + LogValue(v.ElementAt(i));
    return out + "]";
  }
  switch (v.VarType()) {
    case zb::varEmpty:
      // An unassigned value logs as nothing, which sets it apart from Null, logged as a word.
      return {};
    case zb::varNull:
      return "null";
    case zb::varBoolean:
      return v.AsBool() ? "true" : "false";
    case zb::varString:
    case zb::varOleStr:
      return qx::test::RWEscape(v.AsString());
    case zb::varUnknown: {
      Ref<zb::IQxDualStream> s = zb::Supports<zb::IQxDualStream>(v.AsInterface());
      // Covers an interface that does not offer a stream.
      if (!s) return "nil";
      std::string values = LogListOfValues(s);
      return values.empty() ? "stream:" + qx::test::RWHex(s->GetAsString()) : values;
    }
    case zb::varSmallint:
    case zb::varInteger:
    case zb::varShortInt:
    case zb::varByte:
    case zb::varWord:
    case zb::varLongWord:
    case zb::varInt64:
      return std::to_string(v.AsInt64());
    default:
      // Types not listed above show as a question mark; the type number that Log writes before the
      // value still tells them apart.
      return "?";
  }
}

// The handler does no more than count, because taking a mutex or allocating memory is not allowed
// in a signal handler. The main loop turns the count into log lines through LogNotifications.
volatile sig_atomic_t gStandinNotified = 0;
void OnStandinNotify(int) { gStandinNotified = gStandinNotified + 1; }

// The state and behaviour behind the calls of one program. For each request main lets Decide log
// it and apply scripted errors, closes and delays, and Answer build the response. The public
// methods take lock_, and the private helpers they use expect it to be held and do not take it
// again, since the mutex is not recursive.
class Standin {
 public:
  Standin(std::string kind, std::string scriptFile)
      : kind_(std::move(kind)), scriptFile_(std::move(scriptFile)) {
    ReloadScript();
    // These settings are taken once, at start: a script changed later alters the answers but not
    // the log, the spool folder or the connection file. When a setting occurs twice the later line
    // wins.
    for (const RWDirective& d : directives_) {
      const auto& w = d.words;
      if (w.size() >= 2 && w[0] == "log") log_ = w[1];
      if (w.size() >= 2 && w[0] == "spool") spool_ = w[1];
      if (w.size() >= 2 && w[0] == "accept-timeout") acceptTimeoutMs = std::atoi(w[1].c_str());
      if (w.size() >= 2 && w[0] == "connfile") connfileHow = w[1];
      if (w.size() >= 2 && w[0] == "connfile-delay") connfileDelayMs = std::atoi(w[1].c_str());
      if (w.size() >= 2 && w[0] == "connfile-text") connfileText = w[1];
    }
  }

  int acceptTimeoutMs = 60000;
  // Chooses how WriteConnectionFile makes the file: "rename", "never", "symlink", "writable" or
  // "locked". Other words write it in place under a lock that is released afterwards.
  std::string connfileHow = "rename";
  int connfileDelayMs = 0;
  std::string connfileText = "{port}\r\n";

  // Logs "signal.SIGUSR1" once per notification received since the last look.
  void LogNotifications() {
    // Keeps how many notifications were logged so far, so three counted since the last look give
    // three lines. Signals that merge while one is pending are counted once, as is usual for
    // standard signals.
    static sig_atomic_t seen = 0;
    std::lock_guard<std::mutex> guard(lock_);
    while (seen < gStandinNotified) {
      ++seen;
      AppendLogLine(std::to_string(::getpid()) + "\tsignal.SIGUSR1\n");
    }
  }

  // Logs the call and applies the call directives that replace an answer.
  BrokerReply Decide(const BrokerRequest& r) {
    std::lock_guard<std::mutex> guard(lock_);
    // Looking at the script on each call lets a test change the answers while the program runs.
    // Answer does not reload and works with the directives read here.
    ReloadScript();
    // Logged before any directive applies, so calls that are then delayed, refused or cut off are
    // in the log too.
    Log(r);
    // Calls of the transport itself are left to the broker and cannot be scripted. The 10 is the
    // length of "Transport." with its dot.
    if (zb::SameText(r.method.substr(0, 10), "Transport.")) return BrokerReply::BuiltIn();
    for (const RWDirective& d : directives_) {
      const auto& w = d.words;
      if (w.size() < 2 || w[1] != r.method) continue;
      // The words are error, method, then two values that are handed over in swapped order, the
      // fourth word first.
      if (w[0] == "error" && w.size() == 4) return BrokerReply::Error(w[3], w[2]);
      if (w[0] == "close") return BrokerReply::Close();
      // A delay does not end the search, so a later line for the same method still counts: delay
      // followed by error gives a late error, while error placed first answers at once. The sleep
      // holds lock_, so notifications are logged after it.
      if (w[0] == "delay" && w.size() == 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(w[2].c_str())));
    }
    return BrokerReply::BuiltIn();
  }

  // Builds the response in three layers: the defaults of the table, then what the call does in
  // Act, then the script's result lines. The order gives the script the last word.
  Ref<qx::IqxDatagram> Answer(const Ref<qx::IqxDatagram>& request) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string method = request->GetHeader()->GetMethod();
    const StandinCall* call = nullptr;
    for (const StandinCall& c : kStandinCalls)
      if (method == c.method) call = &c;
    // A call must be in the table and belong to this program: the engine refuses rwPreview.Print
    // although the table lists it.
    if (!call || method.compare(0, kind_.size() + 1, kind_ + ".") != 0)
      throw zb::Exception("Unknown call \"" + method + "\"");
    Ref<zb::IzbListOfValues> in = request->GetParams();
    Ref<qx::TqxDatagram> response = qx::TqxDatagram::CreateResponse(request->GetHeader());
    Ref<zb::IzbListOfValues> out = response->GetParams();
    std::istringstream results(call->results);
    std::string word;
    while (results >> word) {
      // The kind is the single letter after the colon, so a table word without a colon and letter
      // would break this step.
      size_t colon = word.find(':');
      out->AddValue(word.substr(0, colon), DefaultValue(word[colon + 1]));
    }
    Act(method, *in, *out);
    for (const RWDirective& d : directives_) {
      const auto& w = d.words;
      // A result line has exactly five words: result, method, value name, type and text. For
      // example, result rwEngine.IndexOf Result int 3 makes that call answer 3; lines with another
      // number of words are passed over.
      if (w.size() == 5 && w[0] == "result" && w[1] == method)
        out->AddValue(w[2], Scripted(w[3], w[4]));
    }
    return response;
  }

 private:
  // Gives the neutral value for a kind letter; v has no case of its own and becomes Null through
  // the default.
  static Variant DefaultValue(char kind) {
    switch (kind) {
      case 'i':
        return Variant(int32_t(0));
      case 'b':
        return Variant(uint8_t(0));
      case 'f':
        return Variant(false);
      case 't':
        return Variant(AnsiString());
      case 's':
        return Variant(StandinStream({}));
      default:
        return Variant::Null();
    }
  }

  // Turns the type and text of a result line into a value. Numbers go through atoi, so text that
  // is no number becomes 0, and an unknown type name yields the text itself.
  static Variant Scripted(const std::string& type, const std::string& text) {
    if (type == "int") return Variant(int32_t(std::atoi(text.c_str())));
    if (type == "byte") return Variant(uint8_t(std::atoi(text.c_str())));
    if (type == "bool") return Variant(text == "true");
    if (type == "stream") return Variant(StandinStream(text));
    if (type == "null") return Variant::Null();
    if (type == "texts") {  // an array of texts, "|" between them
      std::vector<Variant> items;
      // Empty pieces are kept: "a||b" gives three texts with an empty one in the middle, and an
      // empty text gives an array of one empty text.
      for (size_t start = 0;;) {
        size_t bar = text.find('|', start);
        items.push_back(
            Variant(AnsiString(text.substr(start, bar == std::string::npos ? bar : bar - start))));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      return zb::VarArrayOf(items);
    }
    // An unassigned value, as opposed to the Null of "null".
    if (type == "empty") return Variant();
    return Variant(AnsiString(text));
  }

  // What the calls with an effect do.
  void Act(const std::string& method, zb::IzbListOfValues& in, zb::IzbListOfValues& out) {
    // What follows the program prefix, so rwEngine.RepInFrm.SetFormBounds becomes
    // RepInFrm.SetFormBounds. An operation without a branch below keeps the defaults of the table.
    const std::string op = method.substr(kind_.size() + 1);
    if (op == "GetMainWindowHandle") {
      out.AddValue("Result", Variant(int32_t(::getpid())));  // the window handle is the PID here
    } else if (op == "SetFormBounds" || op == "RepInFrm.SetFormBounds") {
      // The bounds are just remembered and handed back by the matching Get call; until the first
      // Set they are 0. The plain and the RepInFrm calls share one set.
      for (const char* f : {"Left", "Top", "Width", "Height"})
        bounds_[f] = in.GetValue(AnsiString("ABounds.") + f).AsInteger();
    } else if (op == "GetFormBounds" || op == "RepInFrm.GetFormBounds") {
      for (auto& [field, value] : bounds_) out.AddValue("Result." + field, Variant(value));
    } else if (op == "SetParamValue") {
      paramValues_[in.GetValue("AParamName").AsString()] = in.GetValue("AValue");
    } else if (op == "GetParamValue") {
      auto it = paramValues_.find(in.GetValue("AParamName").AsString());
      // A parameter that was not set before keeps the Null answer of the table.
      if (it != paramValues_.end()) out.AddValue("Result", it->second);
    } else if (op == "AddToGroup") {
      GroupItem item;
      // Keeps the bytes rather than the stream, so the group does not depend on the request once
      // the call is over.
      item.data = StreamBytes(in.GetValue("AReportResult"));
      for (const char* f : kResultInfoFields)
        item.info.emplace_back(f, LogValue(in.GetValue(AnsiString("AReportResultInfo.") + f)));
      item.copies = in.GetValue("APrintJobInfo.Copies").AsInteger();
      group_.push_back(std::move(item));
    } else if (op == "ReportsInGroup") {
      out.AddValue("Result", Variant(int32_t(group_.size())));
    } else if (op == "ClearGroup") {
      // Printing or merging leaves the group as it is; this is the one call that empties it.
      group_.clear();
    } else if (op == "MergeGroup") {
      std::vector<std::string> parts;
      for (const GroupItem& g : group_) parts.push_back(g.data);
      out.AddValue("Result", Variant(StandinStream(qx::test::MakeRWMergeContainer(parts))));
    } else if (op == "Print" || op == "PrintGroup") {
      // A ticket is written only when the job did not go to CUPS. If CUPS refuses it, SendToCups
      // throws and neither result is left.
      if (!SendToCups(op, in)) WriteTicket(op, in);
    } else if (op == "IsDesignerFormClosed" || op == "IsQueryBuilderFormClosed") {
      // Counts the polls of each operation separately from the start of the program. With
      // closed-after and 2, the first two polls answer false and the third true, as 3 > 2; without
      // the directive the answer stays false.
      int polls = ++polls_[op];
      for (const RWDirective& d : directives_) {
        const auto& w = d.words;
        if (w.size() == 3 && w[0] == "closed-after" && w[1] == method)
          out.AddValue("Result", Variant(polls > std::atoi(w[2].c_str())));
      }
    }
  }

  // True when the printer is a CUPS destination and the job went there; a job the
  // scheduler refuses fails the call.
  bool SendToCups(const std::string& op, zb::IzbListOfValues& in) {
    const std::string printer = in.GetValue("APrintJobInfo.PrinterName").AsString();
    if (printer.empty()) return false;
    // Looks the printer up by its exact name. No match, or no scheduler to ask, sends the job to
    // WriteTicket instead.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
    if (!dest) return false;
    cupsFreeDests(1, dest);
    std::string data;
    if (op == "Print") {
      data = StreamBytes(in.GetValue("AReportResult"));
    } else {
      // A group becomes one document: result A with 2 copies and B with 0 give A, A, B, because
      // fewer than one copy counts as one. The job's own copies below apply on top of that.
      for (const GroupItem& g : group_)
        for (int c = 0; c < std::max(g.copies, 1); ++c) data += g.data;
    }
    const std::string jobName = in.GetValue("APrintJobInfo.PrintJobName").AsString();
    const int copies = std::max(in.GetValue("APrintJobInfo.Copies").AsInteger(), 1);
    const int duplex = in.GetValue("APrintJobInfo.DuplexingMode").AsInteger();
    cups_option_t* options = nullptr;
    // cupsAddOption returns the new number of options, which has to be passed on to the next call
    // and to cupsFreeOptions.
    int count = cupsAddOption("copies", std::to_string(copies).c_str(), 0, &options);
    count = cupsAddOption("sides",
                          duplex == 1   ? "two-sided-long-edge"
                          : duplex == 2 ? "two-sided-short-edge"
                                        : "one-sided",
                          count, &options);
    const int job =
        cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), jobName.c_str(), count, options);
    cupsFreeOptions(count, options);
    // CUPS returns 0 when it could not create the job. Throwing rather than returning false keeps
    // a refused job from turning into a ticket.
    if (job <= 0)
      throw zb::Exception("Cannot print on \"" + printer + "\": " + cupsLastErrorString());
    bool sent =
        cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, "data", CUPS_FORMAT_RAW, 1) ==
            HTTP_STATUS_CONTINUE &&
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.data(), data.size()) == HTTP_STATUS_CONTINUE;
    // The document is finished even if starting or writing failed, so that the request on the
    // shared connection is closed. That is why the call stands before sent in the condition.
    sent = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) == IPP_STATUS_OK && sent;
    if (!sent) throw zb::Exception("Cannot print on \"" + printer + "\": " + cupsLastErrorString());
    return true;
  }

  void WriteTicket(const std::string& op, zb::IzbListOfValues& in) {
    // Without a spool line in the script, a job that is not for CUPS leaves no trace but its log
    // line.
    if (spool_.empty()) return;
    std::string ticket = "Call=" + op + "\n";
    for (const char* f : kJobFields)
      ticket +=
          std::string(f) + "=" + LogValue(in.GetValue(AnsiString("APrintJobInfo.") + f)) + "\n";
    if (op == "Print") {
      ticket += "Data=" + qx::test::RWHex(StreamBytes(in.GetValue("AReportResult"))) + "\n";
    } else {
      // Results are numbered from 1, so the first one's lines begin with "Result1." and end with
      // its data in hex.
      for (size_t i = 0; i < group_.size(); ++i) {
        std::string prefix = "Result" + std::to_string(i + 1) + ".";
        // The values were turned into text when the result joined the group; secret ones are
        // masked only here, on the way into the file.
        for (auto& [field, value] : group_[i].info)
          ticket += prefix + field + "=" + (qx::test::IsRWSecretName(field) ? "***" : value) + "\n";
        ticket += prefix + "Data=" + qx::test::RWHex(group_[i].data) + "\n";
      }
    }
    WriteStandinFileWhole(
        spool_ + "/" + std::to_string(::getpid()) + "-" + std::to_string(++tickets_) + ".ticket",
        ticket);
  }

  void Log(const BrokerRequest& r) {
    if (log_.empty()) return;
    // A line holds the process ID, the method and one name:type:value field per parameter, with
    // tabs between them. The type is the variant's type number, which tells an integer 1 from a
    // text 1.
    std::string line = std::to_string(::getpid()) + "\t" + r.method;
    for (int32_t i = 0; r.params && i < r.params->GetCount(); ++i) {
      Ref<zb::IzbNamedValue> item = r.params->GetItem(i);
      std::string name = item->GetName();
      Variant v = item->GetValue();
      line += "\t" + qx::test::RWEscape(name) + ":" + std::to_string(v.VarType()) + ":" +
              (qx::test::IsRWSecretName(name) ? "***" : LogValue(v));
    }
    line += "\n";
    AppendLogLine(line);
  }

  void AppendLogLine(const std::string& line) {
    if (log_.empty()) return;
    int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t written = ::write(fd, line.data(), line.size());  // one write: lines never mix
    (void)written;
    ::close(fd);
  }

  // Reads the script again when it changed (or the first time).
  void ReloadScript() {
    if (scriptFile_.empty()) return;
    struct stat st;
    // If the script cannot be found, the directives read last stay in force.
    if (::stat(scriptFile_.c_str(), &st) != 0) return;
    // The inode is part of the stamp so that a script replaced by a rename is noticed even when
    // its size and time are the same.
    std::string stamp = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (stamp == scriptStamp_) return;
    scriptStamp_ = stamp;
    directives_.clear();
    for (RWDirective& d : qx::test::ParseRWScript(ReadStandinFile(scriptFile_))) {
      // A line "once <marker file> <directive>" applies in one process only: the one that manages
      // to create the marker file. With fewer than three words there is no directive, and the line
      // is dropped.
      if (!d.words.empty() && d.words[0] == "once") {
        if (d.words.size() < 3) continue;
        auto known = onceDecided_.find(d.words[1]);
        if (known == onceDecided_.end()) {
          int fd = ::open(d.words[1].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          if (fd >= 0) ::close(fd);
          // The outcome is remembered because the marker exists from now on: trying again after a
          // reload would fail and take the directive away from the process that won it.
          known = onceDecided_.emplace(d.words[1], fd >= 0).first;
        }
        if (!known->second) continue;
        // Removes "once" and the marker name, so the rest is matched like any other directive.
        d.words.erase(d.words.begin(), d.words.begin() + 2);
      }
      directives_.push_back(std::move(d));
    }
  }

  // One result added by AddToGroup: its bytes, its copies and the info fields as log text, in the
  // order of kResultInfoFields.
  struct GroupItem {
    std::string data;
    int copies = 1;
    std::vector<std::pair<std::string, std::string>> info;
  };

  // Guards the members below, which the broker's callbacks and the main loop both reach.
  std::mutex lock_;
  std::string kind_, scriptFile_, scriptStamp_, log_, spool_;
  std::vector<RWDirective> directives_;
  // By marker file: whether this process created it and so owns the once directives that name it.
  std::map<std::string, bool> onceDecided_;
  std::map<std::string, int32_t> bounds_ = {{"Left", 0}, {"Top", 0}, {"Width", 0}, {"Height", 0}};
  std::map<AnsiString, Variant> paramValues_;
  std::vector<GroupItem> group_;
  std::map<std::string, int> polls_;
  int tickets_ = 0;
};

// Writes the port into the connection file as the script says; returns the descriptor
// that keeps a held lock (or -1).
int WriteConnectionFile(const std::string& file, int port, const Standin& standin) {
  // The file is left out altogether, so a client waiting for it gets no port.
  if (standin.connfileHow == "never") return -1;
  if (standin.connfileDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(standin.connfileDelayMs));
  std::string text = standin.connfileText;
  // Replaces each {port} in the text: with port 40123 the default becomes 40123 and a line end.
  // The loop ends because the digits put in cannot form a new placeholder.
  for (size_t at; (at = text.find("{port}")) != std::string::npos;)
    text.replace(at, 6, std::to_string(port));
  const std::string& how = standin.connfileHow;
  if (how == "symlink") {
    // The target is written first, so the link does not appear ahead of the file it points to.
    WriteStandinFileWhole(file + ".real", text);
    if (::symlink((file + ".real").c_str(), file.c_str()) != 0) return -1;
    return -1;
  }
  if (how == "rename") {
    WriteStandinFileWhole(file, text);
    return -1;
  }
  // O_EXCL refuses a name that already exists, so these modes need the client not to have created
  // the file beforehand; otherwise nothing is written.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The mode is changed afterwards because the umask would cut down the one given to open.
  if (how == "writable") ::fchmod(fd, 0666);
  ::flock(fd, LOCK_EX);
  // Written under the exclusive lock, so a reader that takes the lock as well does not see an
  // empty or partial file.
  ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
  if (how == "locked") return fd;  // held until the stand-in ends
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  // Drops the folder from the start name. What counts is the name the program was started under,
  // so a link with one of the three names works too.
  self = self.substr(self.rfind('/') == std::string::npos ? 0 : self.rfind('/') + 1);
  std::string kind = self == "zbRWEngine.exe"     ? "rwEngine"
                     : self == "zbRWDesigner.exe" ? "rwDesigner"
                     : self == "zbRWPreview.exe"  ? "rwPreview"
                                                  : "";
  std::string connectionFile, ownerID;
  // The arguments are read as pairs of name and value; unknown pairs are skipped, and so is a last
  // word without a partner.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "/server") == 0) connectionFile = argv[i + 1];
    if (std::strcmp(argv[i], "/owner") == 0) ownerID = argv[i + 1];
  }
  if (kind.empty() || connectionFile.empty() || ownerID.empty()) {
    std::fprintf(
        stderr,
        "usage: zbRWEngine.exe|zbRWDesigner.exe|zbRWPreview.exe /server <file> /owner <id>\n");
    return 2;
  }
  const char* script = std::getenv(qx::test::kRWStandinScriptVariable);

  // The client's "window message" to the engine: logged, never fatal.
  struct sigaction notify = {};
  // Installed before the connection file appears, since a SIGUSR1 without a handler would end the
  // process.
  notify.sa_handler = OnStandinNotify;
  ::sigemptyset(&notify.sa_mask);
  ::sigaction(SIGUSR1, &notify, nullptr);
  qx::InitTransport();
  int lockedFd = -1;
  {
    // Declared before the broker, whose callbacks refer to it, so it is destroyed after the
    // broker. The enclosing block ends both before FiniTransport runs.
    Standin standin(kind, script ? script : "");
    qx::test::TestBroker broker;
    broker.SetMaxConnections(1);  // one session; then the port is closed
    broker.SetRecordParams(false);
    broker.SetScript([&](const BrokerRequest& r) { return standin.Decide(r); });
    // The first function picks the calls that go to Answer; those of the transport stay with the
    // broker.
    broker.SetHandler(
        [](const AnsiString& method) { return !zb::SameText(method.substr(0, 10), "Transport."); },
        [&](const zb::Ref<qx::IqxDatagram>& request) { return standin.Answer(request); });
    zb::platform::NamedMutex owner;
    owner.Open(ownerID);
    // The clock starts before the connection file is written, so a connfile-delay uses up part of
    // the accept time: a delay of 5000 with a time-out of 6000 leaves the client about 1000 ms.
    const auto started = std::chrono::steady_clock::now();
    lockedFd = WriteConnectionFile(connectionFile, broker.Port(), standin);
    for (;;) {
      // The owner holds its mutex for its whole life: obtaining it means the owner is gone.
      if (!owner.IsOpen() || owner.Acquire(false) == 0) break;
      if (broker.AcceptedConnections() == 0) {
        if (std::chrono::steady_clock::now() - started >
            std::chrono::milliseconds(standin.acceptTimeoutMs))
          break;
      } else if (broker.EndedConnections() > 0) {
        break;
      }
      standin.LogNotifications();
      // The pause bounds how late a vanished owner, a closed session or a notification is noticed,
      // about 20 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    broker.Stop();
  }
  // Closing the descriptor releases the lock of the "locked" mode, which was held through the
  // whole session.
  if (lockedFd >= 0) ::close(lockedFd);
  qx::FiniTransport();
  return 0;
}
