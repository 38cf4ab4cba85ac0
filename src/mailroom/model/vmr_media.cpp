/*
 * Turns the stored contents of a mail box into a set of report results, and supplies the paper
 * media's options, cover letters and stuffing text. Content rows come either from a read-ahead
 * made for many boxes at once or from a query for the one box; employees with a web password and
 * an e-mail address are then looked up in the client's data. ReadMailBoxResults joins these:
 * ordinary results first, the media's cover letter moved in front of them, and results for direct
 * e-mail last, each carrying a tag. The read-ahead is found through a thread-local pointer, so it
 * serves the thread that built it, for as long as the object lives.
 */
#include "mailroom/model/vmr_media.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "classlib/component/published.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/value_helpers.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "mailroom/model/vmr_report_group.h"

namespace qx {

extern const char kVmrPaperCodesText[];

ZB_PUBLISHED(TVmrMediaType, TVmrOptionedType)
ZB_PUBLISHED(TVmrPaperMedia, TVmrMediaType)
ZB_PUBLISHED(TVmrSeparatedPaperMediaType, TVmrPaperMedia)
ZB_PUBLISHED(TVmrGroupedPaperMediaType, TVmrPaperMedia)

const AnsiString& VmrPaperCodes() {
  // Built on first use, so callers that run during static initialisation still get a complete
  // string.
  static const AnsiString text(kVmrPaperCodesText);
  return text;
}

// The text is lines ended by CR, each a name, a tab and one code character. An unknown code gives
// an empty name.
AnsiString VmrPaperCodeName(char code) {
  const AnsiString& text = VmrPaperCodes();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == AnsiString::npos) end = text.size();
    // The search may run past the end of a line without a tab; the test tab + 2 == end then fails
    // and the line is skipped. For "Plain", tab, "A" the tab is at 5 and the end at 7, so code 'A'
    // matches and the name is characters 0 to 4.
    const size_t tab = text.find('\t', start);
    if (tab != AnsiString::npos && tab + 2 == end && text[tab + 1] == code)
      return text.substr(start, tab - start);
    start = end + 1;
  }
  return {};
}

namespace {

// The bits of a comma list of layer numbers (0 to 31; others are left out).
uint32_t VmrLayerBits(std::string_view list) {
  // Layer n sets bit n: "0,2, 5" gives 1 + 4 + 32 = 37. Blanks around an item are trimmed, and an
  // empty list or a trailing comma adds nothing.
  uint32_t bits = 0;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = zb::Trim(list.substr(start, end - start));
    int value = 0;
    bool digits = !item.empty() && item.size() <= 2;
    for (char c : item) {
      if (c < '0' || c > '9') digits = false;
      value = value * 10 + (c - '0');
    }
    if (digits && value < 32) bits |= 1u << value;
    start = end + 1;
  }
  return bits;
}

// The number of a part of an EVENT_DATE text, or fallback when it is missing or no number.
int VmrDatePart(std::string_view text, size_t from, size_t count, int fallback) {
  // Each part falls back on its own, so a text that holds just "2023" keeps its year and takes the
  // caller's month and day.
  if (text.size() < from + count) return fallback;
  int value = 0;
  for (char c : text.substr(from, count)) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One result of a content row: its stored file and the row's fields.
void VmrAddContentResult(TrwReportResults& results, const TVmrContentRow& row, IqxVmrRemote& remote,
                         const AnsiString& vmrTag) {
  // Fetched before the result is added, so a failed retrieval leaves no half-filled result in the
  // set.
  Ref<zb::IQxDualStream> data = remote.RetrieveFile(row.FileName);
  TrwReportResult* result = results.AddResult(row.RepDescr, TReportType(row.ReportType), data);
  if (!row.MediaType.empty()) result->MediaType = row.MediaType[0];
  result->Layers = VmrLayerBits(row.Layers);
  result->VmrJobDescr = row.JobDescr;
  result->VmrCoNbr = row.CoNbr;
  result->VmrPrNbr = row.PrNbr;
  result->VmrEeNbr = row.EeNbr;
  result->VmrEventDate = VmrEventDate(row.EventDate);
  // The row's page counts go into the first page entry, which has to exist before it is filled.
  if (result->PagesInfo().Count() == 0) result->PagesInfo().Add();
  TrwResPageInfo* pages = result->PagesInfo().Items(0);
  pages->SimplexPageCount = row.SimplexPages;
  pages->DuplexPageCount = row.DuplexPages;
  // The tag leads back from a result to its content row; VmrResultContentNbr reads the number from
  // it.
  result->Tag = std::to_string(row.ContentNbr);
  result->VmrTag = vmrTag;
}

// The content rows of the box's named query.
std::vector<TVmrContentRow> VmrContentRowsOf(TqxClientDataSet& rows) {
  std::vector<TVmrContentRow> list;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    TVmrContentRow row;
    row.ContentNbr = ColumnIntegerOrZero(rows, "SB_MAIL_BOX_CONTENT_NBR");
    row.FileName = ColumnTextOrEmpty(rows, "FILE_NAME");
    row.MediaType = ColumnTextOrEmpty(rows, "MEDIA_TYPE");
    row.JobDescr = ColumnTextOrEmpty(rows, "JOB_DESCR");
    row.RepDescr = ColumnTextOrEmpty(rows, "REP_DESCR");
    row.EventDate = ColumnTextOrEmpty(rows, "EVENT_DATE");
    row.CoNbr = ColumnIntegerOrZero(rows, "CO_NBR");
    row.PrNbr = ColumnIntegerOrZero(rows, "PR_NBR");
    row.ReportType = ColumnIntegerOrZero(rows, "REPORT_TYPE");
    row.Layers = ColumnTextOrEmpty(rows, "LAYERS");
    row.SimplexPages = ColumnIntegerOrZero(rows, "SIMPLEX_PAGES");
    row.DuplexPages = ColumnIntegerOrZero(rows, "DUPLEX_PAGES");
    // HasEe keeps a row without an employee apart from one whose number reads as 0; only rows with
    // HasEe are considered for direct e-mail.
    zb::TzbField* ee = rows.FindField("EE_NBR");
    row.HasEe = ee && !ee->IsNull();
    row.EeNbr = row.HasEe ? ee->AsInteger() : 0;
    list.push_back(std::move(row));
  }
  return list;
}

// Characters from .. (1-based) of a stored content description, blanks trimmed.
AnsiString VmrDescriptionPart(const AnsiString& text, size_t from, size_t count) {
  // The check keeps substr from throwing on a short description; a part that is cut off at the end
  // returns what there is.
  if (text.size() < from) return {};
  return AnsiString(zb::Trim(std::string_view(text).substr(from - 1, count)));
}

// A number as the start of the text reads (0 when there is none).
int32_t VmrLeadingNumber(std::string_view text) {
  // An optional sign and then digits up to the first other character: "0012AB" gives 12, "-5x"
  // gives -5. Leading blanks are not skipped, so the caller passes trimmed text.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  // Stops as soon as the value reaches INT32_MAX, which keeps the 64-bit sum far from overflow;
  // the clamp below then turns "9999999999" into 2147483647.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < INT32_MAX; ++i)
    value = value * 10 + (text[i] - '0');
  value = std::min<int64_t>(value, INT32_MAX);
  return int32_t(negative ? -value : value);
}

// The innermost read-ahead alive on this thread, not owned: the constructor sets it and the
// destructor puts the former one back.
thread_local TVmrBoxesReadAhead* tVmrBoxesReadAhead = nullptr;

constexpr int32_t kVmrMaxListedEmployees = 13999;

}  // namespace

// Reads year, month and day by position (4, 2 and 2 digits) and gives up the least it can when
// they form no date: "20230231" becomes 1 February 2023, "20231345" becomes 1 January 2023, and an
// empty text 1 January 1990.
double VmrEventDate(std::string_view text) {
  const int year = VmrDatePart(text, 0, 4, 1990);
  const int month = VmrDatePart(text, 4, 2, 1);
  const int day = VmrDatePart(text, 6, 2, 1);
  zb::TDateTime date = 0;
  if (zb::TryEncodeDate(year, month, day, date)) return date;
  if (zb::TryEncodeDate(year, month, 1, date)) return date;
  if (zb::TryEncodeDate(year, 1, 1, date)) return date;
  return zb::EncodeDate(1990, 1, 1);
}

// ---- media types

TVmrOptionStorage TVmrMediaType::GetOptionStorage(int32_t sourceNbr) {
  return {&TSB_MEDIA_TYPE_OPTION::ClassType(), {zb::Variant(sourceNbr)}, {"SB_MEDIA_TYPE_NBR"}};
}

// The bureau's own cover letter wins over the system one. The numbers come from the current row of
// the box dataset; when both are zero no report is added to the group.
Ref<TrwReportResults> TVmrMediaType::GetCoverLetterReport(TqxClientDataSet& box,
                                                          const TrwReportParams& params) {
  return RunVmrReportGroup([&](IqxRWLocalEngine& engine) {
    if (const int32_t bureauReport = ColumnIntegerOrZero(box, "SB_COVER_LETTER_REPORT_NBR"))
      engine.AddReport(bureauReport, "B", params, "");
    else if (const int32_t systemReport = ColumnIntegerOrZero(box, "SY_COVER_LETTER_REPORT_NBR"))
      engine.AddReport(systemReport, "S", params, "");
  });
}

// The output text is cleared even though nothing is delivered here, so the caller never goes on
// with an old value.
void TVmrMediaType::DeliverFromMailBox(TqxClientDataSet&, AnsiString& text) { text.clear(); }

void TVmrPaperMedia::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                         zb::TzbFieldDefs& fieldDefs) {
  // The inherited fields are declared first; the paper's own follow them.
  TVmrMediaType::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  fieldDefs.Add("VIEW_PASSWORD", zb::TFieldType::ftString, 20);
  fieldDefs.Add("PRINT_PASSWORD", zb::TFieldType::ftString, 20);
}

// No cover letter for separated paper; ReadMailBoxResults takes the null as nothing to insert.
Ref<TrwReportResults> TVmrSeparatedPaperMediaType::GetCoverLetterReport(TqxClientDataSet&,
                                                                        const TrwReportParams&) {
  return nullptr;
}

void TVmrGroupedPaperMediaType::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                                    zb::TzbFieldDefs& fieldDefs) {
  TVmrPaperMedia::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  for (const char* name : {"STUFF_CHECKS", "STUFF_W2", "STUFF_1099"})
    fieldDefs.Add(name, zb::TFieldType::ftString, 1);
}

// Names each kind whether set or not, so the operator sees an explicit answer for all of them.
// With only STUFF_W2 at "Y" the text is "Checks - DO NOT Staff, W2 - Staff, 1099 - DO NOT Staff";
// a value other than "Y", blank included, counts as no.
AnsiString TVmrGroupedPaperMediaType::GetStuffingInstruction() {
  struct Flag {
    const char* field;
    const char* kind;
  };
  static const Flag kStuffFlags[] = {
      {"STUFF_CHECKS", "Checks"}, {"STUFF_W2", "W2"}, {"STUFF_1099", "1099"}};
  AnsiString text;
  for (const Flag& flag : kStuffFlags) {
    if (!text.empty()) text += ", ";
    text += flag.kind;
    text += VmrOptionString(OwnerOptions(), flag.field) == "Y" ? " - Staff" : " - DO NOT Staff";
  }
  return text;
}

// ---- contents of a box

namespace {

// The employees of the content rows whose results are e-mailed to them directly: those
// with a web password and an e-mail address, indexed on EE_NBR; nullptr for none.
Ref<TqxClientDataSet> VmrDirectEmployees(const std::vector<int32_t>& employees) {
  // An empty list would produce "in ()", which is not valid SQL, so the query is skipped; callers
  // treat the null as no direct employees.
  if (employees.empty()) return nullptr;
  AnsiString condition;
  // Too many numbers to list: the query then takes every employee above 0 who has a password and
  // an address. The surplus rows do no harm, because the callers look up people by the EE_NBR of
  // their own content rows.
  if (employees.size() > size_t(kVmrMaxListedEmployees)) {
    condition = "t1.EE_NBR > 0";
  } else {
    condition = "t1.EE_NBR in (";
    for (size_t i = 0; i < employees.size(); ++i) {
      if (i > 0) condition += ",";
      condition += SqlInteger(employees[i]);
    }
    condition += ")";
  }
  Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelect2CurrentWithCondition");
  wrapper->SetMacro("TABLE1", "EE");
  wrapper->SetMacro("TABLE2", "CL_PERSON");
  wrapper->SetMacro("JOINFIELD", "CL_PERSON");
  wrapper->SetMacro(
      "COLUMNS", "t1.EE_NBR, t1.CUSTOM_EMPLOYEE_NUMBER, t2.WEB_PASSWORD, t2.E_MAIL_ADDRESS EMAIL");
  wrapper->SetMacro("CONDITION",
                    "t2.WEB_PASSWORD <> '' and t2.E_MAIL_ADDRESS <> '' and " + condition);
  Ref<TqxClientDataSet> people = zb::Construct<TqxClientDataSet>();
  RemoteServerDataModule::GetCustomClientData(*people, Ref<IExecDSWrapper>(wrapper));
  // ReadMailBoxResults locates an employee by this field for every content row, twice for a direct
  // one.
  people->SetIndexFieldNames("EE_NBR");
  return people;
}

// The distinct employee numbers of the rows, in their order.
std::vector<int32_t> VmrEmployeesOf(const std::vector<TVmrContentRow>& rows) {
  std::vector<int32_t> employees;
  // The set only filters duplicates; the vector keeps the order of first appearance.
  std::set<int32_t> seen;
  for (const TVmrContentRow& row : rows)
    if (row.HasEe && seen.insert(row.EeNbr).second) employees.push_back(row.EeNbr);
  return employees;
}

}  // namespace

TVmrBoxesReadAhead::TVmrBoxesReadAhead(const std::vector<int32_t>& boxes, bool withContents)
    : previous_(tVmrBoxesReadAhead) {
  // With no boxes the object is still installed but holds nothing, so ReadMailBoxResults falls
  // back to its own query.
  if (!boxes.empty()) {
    AnsiString list;
    for (int32_t box : boxes) {
      if (!list.empty()) list += ",";
      list += SqlInteger(box);
      // Creates the entry even if no row follows: a box without contents is then known to be empty
      // and is not queried again.
      if (withContents) contents_[box];
    }
    // The boxes' option rows: their own (for the objects made for them) and their
    // contents' (report type, layers, pages, employee).
    Ref<TddTable> options = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
    options->SetClientID(-1);
    RemoteServerDataModule::OpenDataSet(*options, "SB_MAIL_BOX_NBR in (" + list + ")");
    optionRows_.Add(TSB_MAIL_BOX_OPTION::ClassType(), "SB_MAIL_BOX_NBR", boxes, *options);
    std::map<int32_t, std::map<AnsiString, zb::Variant>> perContent;
    zb::TzbField* contentNbr = options->FieldByName("SB_MAIL_BOX_CONTENT_NBR");
    zb::TzbField* tag = options->FieldByName("OPTION_TAG");
    for (options->First(); !options->Eof(); options->Next()) {
      // A row without a content number is an option of the box itself and has no place in the
      // per-content map.
      if (contentNbr->IsNull() || tag->IsNull()) continue;
      const AnsiString name = tag->AsString();
      // LAYERS is a comma list and is taken from the string column; the other tags are read from
      // the integer column. If a tag occurs twice for one content, emplace keeps the first.
      const bool text = name == "LAYERS";
      perContent[contentNbr->AsInteger()].emplace(
          name,
          options->FieldByName(text ? "OPTION_STRING_VALUE" : "OPTION_INTEGER_VALUE")->Value());
    }

    // Only the option rows were asked for. contents_ stays empty, so ReadMailBoxResults still
    // reads each box by its own query.
    if (!withContents) {
      tVmrBoxesReadAhead = this;
      return;
    }
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectCurrentWithCondition");
    wrapper->SetMacro("TABLENAME", "SB_MAIL_BOX_CONTENT");
    wrapper->SetMacro(
        "COLUMNS", "SB_MAIL_BOX_CONTENT_NBR, SB_MAIL_BOX_NBR, DESCRIPTION, FILE_NAME, MEDIA_TYPE");
    wrapper->SetMacro("CONDITION", "SB_MAIL_BOX_NBR in (" + list + ")");
    Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomBureauData(*rows, Ref<IExecDSWrapper>(wrapper));
    // The stored description: job description (1-99), report name (101-199), event date
    // (201-208), company (209-218) and payroll (219-228).
    for (rows->First(); !rows->Eof(); rows->Next()) {
      TVmrContentRow row;
      row.ContentNbr = ColumnIntegerOrZero(*rows, "SB_MAIL_BOX_CONTENT_NBR");
      row.FileName = ColumnTextOrEmpty(*rows, "FILE_NAME");
      row.MediaType = ColumnTextOrEmpty(*rows, "MEDIA_TYPE");
      const AnsiString description = ColumnTextOrEmpty(*rows, "DESCRIPTION");
      row.JobDescr = VmrDescriptionPart(description, 1, 99);
      row.RepDescr = VmrDescriptionPart(description, 101, 99);
      // Position 201 is offset 200. Left untrimmed, unlike the other parts, because VmrEventDate
      // reads its digits by position and a removed leading blank would shift them.
      row.EventDate = description.size() >= 201 ? description.substr(200, 8) : AnsiString();
      row.CoNbr = VmrLeadingNumber(VmrDescriptionPart(description, 209, 10));
      row.PrNbr = VmrLeadingNumber(VmrDescriptionPart(description, 219, 10));
      // A content without option rows gets an empty map here, and all its numbers then read as 0.
      const std::map<AnsiString, zb::Variant>& tags = perContent[row.ContentNbr];
      // Returns 0 for a tag that is missing or null and reports which case it was; only EE_NBR
      // uses the report, to set HasEe.
      auto number = [&tags](const char* name, bool& present) {
        auto it = tags.find(name);
        present = it != tags.end() && !it->second.IsNull();
        return present ? it->second.AsInteger() : 0;
      };
      bool present = false;
      row.ReportType = number("REPORT_TYPE", present);
      row.SimplexPages = number("SIMPLEX_PAGES", present);
      row.DuplexPages = number("DUPLEX_PAGES", present);
      row.EeNbr = number("EE_NBR", row.HasEe);
      if (auto it = tags.find("LAYERS"); it != tags.end() && !it->second.IsNull())
        row.Layers = it->second.AsString();
      contents_[ColumnIntegerOrZero(*rows, "SB_MAIL_BOX_NBR")].push_back(std::move(row));
    }
    for (auto& [box, list] : contents_)
      std::sort(list.begin(), list.end(), [](const TVmrContentRow& a, const TVmrContentRow& b) {
        // The query asks for no order, so sorting by content number makes the order of results in
        // a box repeatable.
        return a.ContentNbr < b.ContentNbr;
      });

    // One employee lookup serves all the boxes; people_ is shared by them and stays null when no
    // row names an employee.
    std::vector<TVmrContentRow> all;
    for (const auto& [box, list] : contents_) all.insert(all.end(), list.begin(), list.end());
    people_ = VmrDirectEmployees(VmrEmployeesOf(all));
  }
  // Installed as the last step: if a read above throws, the destructor does not run, and the
  // pointer must not be left on a half-built object.
  tVmrBoxesReadAhead = this;
}

// Nested read-aheads have to end in the reverse order of their creation, on the thread that made
// them, or the pointer would be put back to the wrong one.
TVmrBoxesReadAhead::~TVmrBoxesReadAhead() { tVmrBoxesReadAhead = previous_; }

// Returns nullptr for a box without contents, before the mail room service is needed. Otherwise
// the set is ordered cover letter, ordinary results, direct e-mail results.
Ref<TrwReportResults> ReadMailBoxResults(TVmrMediaType& media, TqxClientDataSet& box) {
  std::vector<TVmrContentRow> rows;
  Ref<TqxClientDataSet> people;
  const TVmrBoxesReadAhead* ahead = tVmrBoxesReadAhead;
  // Only a box that was listed with its contents is served from memory. The rows are copied, so
  // the read-ahead can serve the same box again.
  if (ahead && ahead->contents_.count(media.MailBoxNbr)) {
    rows = ahead->contents_.at(media.MailBoxNbr);
    people = ahead->people_;
  } else {
    Ref<TqxClientDataSet> read = zb::Construct<TqxClientDataSet>();
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("VmrSbMailBoxContents");
    wrapper->SetParam("BoxNbr", zb::Variant(media.MailBoxNbr));
    RemoteServerDataModule::GetCustomBureauData(*read, Ref<IExecDSWrapper>(wrapper));
    rows = VmrContentRowsOf(*read);
    if (!rows.empty()) people = VmrDirectEmployees(VmrEmployeesOf(rows));
  }
  if (rows.empty()) return nullptr;

  // Besides answering, a successful Locate leaves people on the employee's row; the last loop
  // reads the tag's fields from that row, so nothing may move the dataset in between.
  auto directEmployee = [&people](const TVmrContentRow& row) {
    return people && row.HasEe && people->Locate("EE_NBR", zb::Variant(row.EeNbr), 0);
  };

  Ref<IqxVmrRemote> remote = ContextVmrRemote();
  zb::CheckCondition(remote != nullptr, "The mail room service is not available");
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  // First pass: results that stay in the package, marked by an empty VmrTag. Direct ones wait
  // until the cover letter is in place.
  for (const TVmrContentRow& row : rows)
    if (!directEmployee(row)) VmrAddContentResult(*results, row, *remote, "");

  Ref<TrwReportParams> params = zb::Construct<TrwReportParams>();
  params->AddParam("SbMailBoxNbr", zb::Variant(media.MailBoxNbr));
  params->AddParam("Clients", zb::VarArrayOf({}));
  params->AddParam("Companies", zb::VarArrayOf({}));
  if (Ref<TrwReportResults> cover = media.GetCoverLetterReport(box, *params)) {
    // SetCollection takes the item out of the cover set, so the next one is always item 0 and the
    // count falls to zero. SetIndex(i) keeps their order at the front: cover pages A, B and
    // results X, Y end as A, B, X, Y. The Ref holds the item while it changes owner.
    for (int32_t i = 0; cover->Count() > 0; ++i) {
      Ref<TrwReportResult> item(cover->GetItem(0));
      item->SetCollection(results.get());
      item->SetIndex(i);
    }
  }

  for (const TVmrContentRow& row : rows) {
    if (!directEmployee(row)) continue;
    // Four fields parted by semicolons: employee number, custom employee number, web password and
    // e-mail address. A tag that is not empty tells a direct result from a packaged one.
    const AnsiString tag =
        std::to_string(ColumnIntegerOrZero(*people, "EE_NBR")) + ";" +
        AnsiString(zb::Trim(ColumnTextOrEmpty(*people, "CUSTOM_EMPLOYEE_NUMBER"))) + ";" +
        AnsiString(zb::Trim(ColumnTextOrEmpty(*people, "WEB_PASSWORD"))) + ";" +
        AnsiString(zb::Trim(ColumnTextOrEmpty(*people, "EMAIL")));
    VmrAddContentResult(*results, row, *remote, tag);
  }
  return results;
}

}  // namespace qx
