#include "mailroom/engine/vmr_result_sorter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/thread_state.h"
#include "data/access/time_source.h"
#include "data/datasets/dataset_groups.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/utils/event_log.h"
#include "data/utils/resource_locks.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "mailroom/engine/vmr_tags.h"
#include "mailroom/engine/vmr_tree_routines.h"
#include "mailroom/model/vmr_delivery.h"
#include "mailroom/model/vmr_media.h"
#include "platform/thread_name.h"

namespace qx {

namespace {

constexpr char kVmrExclusiveFlag[] = "VMR_Exclusive_operation";
constexpr char kVmrExclusiveHolder[] = "A VMR  for this client is already being processed.";
constexpr int32_t kVmrSetupHelpContext = 1000022;

TddTable& SorterSharedTable(const char* name) {
  Ref<TddTable> table =
      GetDictionaryTable(*GetDatabaseClassByTableName(name), GetTableClassByName(name));
  return *table;
}

bool SorterNull(TqxClientDataSet& d, const char* name) {
  zb::TzbField* f = d.FindField(name);
  return !f || f->IsNull();
}
int32_t SorterInt(TqxClientDataSet& d, const char* name) {
  return SorterNull(d, name) ? 0 : d.FieldByName(name)->AsInteger();
}
AnsiString SorterText(TqxClientDataSet& d, const char* name) {
  return SorterNull(d, name) ? AnsiString() : d.FieldByName(name)->AsString();
}

AnsiString SorterThreadPrefix() {
  return "ThId " + zb::IntToStr(zb::platform::CurrentThreadId()) + ": ";
}

AnsiString SorterJoin(const std::vector<AnsiString>& items) {
  AnsiString text;
  for (const AnsiString& item : items) {
    if (!text.empty()) text += ",";
    text += item;
  }
  return text;
}

// The description part of a stored name: the first 10 characters of the result set's
// description, trimmed, with "/", ":" and "\" made "_"; a "." or ".." part becomes "_" so
// that the name stays one component of the store.
AnsiString SorterNamePart(const AnsiString& description) {
  AnsiString part(zb::Trim(std::string_view(description).substr(0, 10)));
  for (char& c : part)
    if (c == '/' || c == ':' || c == '\\') c = '_';
  if (part == "." || part == "..") part = "_";
  return part;
}

// The 228-character content description.
AnsiString SorterContentDescription(const AnsiString& setDescription, const TrwReportResult& r) {
  const AnsiString date =
      r.VmrEventDate == 0 ? AnsiString() : zb::FormatDateTime("yyyymmdd", r.VmrEventDate);
  char text[300];
  std::snprintf(text, sizeof text, "%-99.99s %-99.99s %-8.8s%-10u%-10u", setDescription.c_str(),
                r.ReportName.c_str(), date.c_str(), unsigned(r.VmrCoNbr), unsigned(r.VmrPrNbr));
  return text;
}

AnsiString SorterLayers(uint32_t layers) {
  AnsiString text;
  for (int n = 0; n < 32; ++n) {
    if (!(layers & (1u << n))) continue;
    if (!text.empty()) text += ",";
    text += zb::IntToStr(n);
  }
  return text;
}

// The group rows of the client, looked up in memory.
struct TSorterGroup {
  int32_t Up = 0;
  bool Required = false;
  int64_t Bookmark = 0;
};

// The working rows of one client's groups; the ancestors and required descendants.
std::vector<int32_t> SorterGroupsWithTree(std::vector<int32_t> groups,
                                          const std::map<int32_t, TSorterGroup>& known,
                                          const std::multimap<int32_t, int32_t>& children) {
  auto upOf = [&](int32_t group) {
    auto it = known.find(group);
    return it == known.end() ? 0 : it->second.Up;
  };
  const std::vector<int32_t> snapshot = groups;
  for (int32_t start : snapshot) {
    std::set<int32_t> passed;
    int32_t group = start;
    passed.insert(group);
    while (int32_t parent = upOf(group)) {
      if (!passed.insert(parent).second)
        throw EInconsistentData("Circular references in mail box group setup",
                                kVmrSetupHelpContext);
      groups.erase(std::remove(groups.begin(), groups.end(), parent), groups.end());
      groups.insert(groups.begin(), parent);
      group = parent;
    }
    // Every required group below the top, descending through all children.
    std::vector<int32_t> pending{group};
    std::set<int32_t> visited{group};
    while (!pending.empty()) {
      const int32_t at = pending.back();
      pending.pop_back();
      auto [from, to] = children.equal_range(at);
      std::vector<int32_t> below;
      for (auto it = from; it != to; ++it) below.push_back(it->second);
      for (int32_t child : below) {
        if (!visited.insert(child).second) continue;
        auto row = known.find(child);
        if (row != known.end() && row->second.Required &&
            std::find(groups.begin(), groups.end(), child) == groups.end())
          groups.push_back(child);
      }
      for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(*it);
    }
  }
  return groups;
}

void SorterAddOption(TqxClientDataSet& options, int32_t box, int32_t content, const char* tag,
                     const zb::Variant& integerValue, const AnsiString* stringValue) {
  options.Append();
  options.FieldByName("SB_MAIL_BOX_NBR")->SetAsInteger(box);
  if (content != 0) options.FieldByName("SB_MAIL_BOX_CONTENT_NBR")->SetAsInteger(content);
  options.FieldByName("OPTION_TAG")->SetAsString(tag);
  if (!integerValue.IsNull())
    options.FieldByName("OPTION_INTEGER_VALUE")->SetAsInteger(integerValue.AsInteger());
  if (stringValue) options.FieldByName("OPTION_STRING_VALUE")->SetAsString(*stringValue);
  options.Post();
}

}  // namespace

bool TVmrResultSorter::TWorkRow::operator<(const TWorkRow& o) const {
  if (ClNbr != o.ClNbr) return ClNbr < o.ClNbr;
  if (GroupNbr != o.GroupNbr) return GroupNbr < o.GroupNbr;
  return Pos < o.Pos;
}

TVmrResultSorter::TVmrResultSorter(TVmrSettings& settings, TVmrSortingHooks hooks)
    : settings_(settings), hooks_(std::move(hooks)) {
  if (!hooks_.Wait) hooks_.Wait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  if (!hooks_.Random) {
    hooks_.Random = [engine = std::make_shared<std::mt19937>(std::random_device{}())]() {
      return uint32_t(std::uniform_int_distribution<uint32_t>(0, 2147483646u)(*engine));
    };
  }
  if (!hooks_.LocalNow) hooks_.LocalNow = [] { return zb::Now(); };
}

bool TVmrResultSorter::ProcessReportResults(TrwReportResults& results, bool immediate) {
  // References decide the tag.
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult& r = *results.GetItem(i);
    if (r.VmrReference.empty()) continue;
    const TVmrReference ref = ParseVmrReference(r.VmrReference);
    if (!settings_.ClientReady(ref.ClNbr)) {
      r.VmrTag.clear();
    } else if (ref.EeNbr < 0) {
      TqxClientDataSet& co = settings_.CompanySettings(ref.ClNbr);
      zb::ZbAssert(co.Locate("CO_NBR", zb::Variant(ref.CoNbr), 0),
                   "No mail-box settings of company " + zb::IntToStr(ref.CoNbr));
      const int32_t second = SorterInt(co, "TAX_RETURN_SECOND_MB_GROUP_NBR");
      r.VmrTag = VmrGroupTag(ref.ClNbr, SorterInt(co, "TAX_RETURN_MB_GROUP_NBR"));
      if (second != 0) r.VmrTag += ";" + zb::IntToStr(second);
    } else {
      TqxClientDataSet& ee = settings_.EmployeeSettings(ref.ClNbr);
      zb::ZbAssert(ee.Locate("EE_NBR", zb::Variant(ref.EeNbr), 0),
                   "No mail-box settings of employee " + zb::IntToStr(ref.EeNbr));
      r.VmrTag = VmrEmployeeTag(ref.ClNbr, SorterInt(ee, "TAX_EE_RETURN_MB_GROUP_NBR"), ref.EeNbr,
                                AnsiString(zb::Trim(SorterText(ee, "WEB_PASSWORD"))),
                                AnsiString(zb::Trim(SorterText(ee, "EMAIL"))));
    }
  }

  std::vector<TWorkRow> rows;
  for (int32_t i = 0; i < results.Count(); ++i) {
    const TrwReportResult& r = *results.GetItem(i);
    if (!r.Data || r.VmrTag.empty()) continue;
    const TVmrRoutingTag tag = ParseVmrRoutingTag(r.VmrTag);
    rows.push_back({tag.ClNbr, tag.GroupNbr, i});
    if (tag.SecondGroupNbr != 0) rows.push_back({tag.ClNbr, tag.SecondGroupNbr, i});
  }
  std::sort(rows.begin(), rows.end());
  const bool routed = !rows.empty();

  for (size_t from = 0; from < rows.size();) {
    size_t to = from;
    while (to < rows.size() && rows[to].ClNbr == rows[from].ClNbr) ++to;
    FillClient(results, std::vector<TWorkRow>(rows.begin() + from, rows.begin() + to), immediate);
    from = to;
  }

  for (int32_t i = results.Count(); i-- > 0;) {
    TrwReportResult* r = results.GetItem(i);
    if (!r->VmrTag.empty() && r->Data) results.Delete(i);
  }
  return routed;
}

void TVmrResultSorter::FillClient(TrwReportResults& results, const std::vector<TWorkRow>& rows,
                                  bool immediate) {
  const int32_t client = rows.front().ClNbr;
  const AnsiString key = zb::IntToStr(client);
  LockResource(kVmrExclusiveFlag, key, kVmrExclusiveHolder, kLockWait);
  zb::Defer unlock([&] { UnlockResource(kVmrExclusiveFlag, key, kLockWait); });
  OpenClient(client);

  std::vector<int32_t> groups;
  for (const TWorkRow& row : rows)
    if (std::find(groups.begin(), groups.end(), row.GroupNbr) == groups.end())
      groups.push_back(row.GroupNbr);

  TddTable& cl = SorterSharedTable("CL");
  TddTable& groupTable = SorterSharedTable("CL_MAIL_BOX_GROUP");
  TddTable& groupOptions = SorterSharedTable("CL_MAIL_BOX_GROUP_OPTION");
  TddTable& boxes = SorterSharedTable("SB_MAIL_BOX");
  TddTable& contents = SorterSharedTable("SB_MAIL_BOX_CONTENT");
  TddTable& options = SorterSharedTable("SB_MAIL_BOX_OPTION");
  const TArrayDS clientTables{Ref<TqxClientDataSet>(&cl), Ref<TqxClientDataSet>(&groupTable),
                              Ref<TqxClientDataSet>(&groupOptions)};
  const TArrayDS boxTables{Ref<TqxClientDataSet>(&boxes), Ref<TqxClientDataSet>(&contents),
                           Ref<TqxClientDataSet>(&options)};
  Ref<IqxVmrRemote> remote = ContextVmrRemote();
  zb::CheckCondition(remote != nullptr, "The mail room service is not available");

  filledBoxes_.clear();
  filledBarcodes_.clear();
  blockingGroups_.clear();
  std::map<int32_t, int64_t> boxOfGroup;
  // Every file stored during the filling: a rollback deletes them all.
  std::vector<AnsiString> stored;

  StartDBTransaction({kDBKindServiceBureau});
  try {
    for (const Ref<TqxClientDataSet>& d : clientTables) {
      d->Close();
      SetClientAndCondition(*d, client, "ALL", true);
    }
    OpenDataSets(clientTables);

    std::map<int32_t, TSorterGroup> known;
    std::multimap<int32_t, int32_t> children;
    for (groupTable.First(); !groupTable.Eof(); groupTable.Next()) {
      const int32_t nbr = SorterInt(groupTable, "CL_MAIL_BOX_GROUP_NBR");
      const int32_t up = SorterInt(groupTable, "UP_LEVEL_MAIL_BOX_GROUP_NBR");
      known[nbr] = {up, SorterText(groupTable, "REQUIRED") == "Y", groupTable.GetBookmark()};
      if (up != 0) children.emplace(up, nbr);
    }
    // Group options by (group, tag).
    std::map<std::pair<int32_t, AnsiString>, AnsiString> groupOption;
    for (groupOptions.First(); !groupOptions.Eof(); groupOptions.Next())
      groupOption.emplace(std::make_pair(SorterInt(groupOptions, "CL_MAIL_BOX_GROUP_NBR"),
                                         SorterText(groupOptions, "OPTION_TAG")),
                          SorterText(groupOptions, "OPTION_STRING_VALUE"));
    for (const auto& [keyPair, value] : groupOption)
      if (keyPair.second == "VMR_BLOCK_AUTO_EMAIL_VOUCHERS" && value == "Y")
        blockingGroups_.push_back(keyPair.first);

    groups = SorterGroupsWithTree(groups, known, children);

    AnsiString groupList;
    for (int32_t g : groups) groupList += (groupList.empty() ? "" : ",") + SqlInteger(g);
    for (const Ref<TqxClientDataSet>& d : boxTables) d->Close();
    SetDataSetCondition(boxes,
                        immediate ? AnsiString("1=0")
                                  : "(CL_NBR=" + SqlInteger(client) +
                                        " and CL_MAIL_BOX_GROUP_NBR in (" + groupList +
                                        ") and RELEASED_TIME IS NULL)",
                        true);
    SetDataSetCondition(contents, "1=0", true);
    SetDataSetCondition(options, "1=0", true);
    OpenDataSets(boxTables);
    for (boxes.First(); !boxes.Eof(); boxes.Next())
      if (SorterInt(boxes, "CL_NBR") == client)
        boxOfGroup.emplace(SorterInt(boxes, "CL_MAIL_BOX_GROUP_NBR"), boxes.GetBookmark());

    const double today = std::floor(hooks_.LocalNow());
    for (int32_t group : groups) {
      if (boxOfGroup.count(group)) continue;
      auto row = known.find(group);
      zb::ZbAssert(row != known.end(), "Mail box group " + zb::IntToStr(group) + " is missing");
      groupTable.GotoBookmark(row->second.Bookmark);
      const bool secondary =
          !SorterNull(groupTable, "SEC_METHOD_ACTIVE_FROM") &&
          !SorterNull(groupTable, "SEC_METHOD_ACTIVE_TO") &&
          std::floor(groupTable.FieldByName("SEC_METHOD_ACTIVE_FROM")->AsDateTime()) <= today &&
          today <= std::floor(groupTable.FieldByName("SEC_METHOD_ACTIVE_TO")->AsDateTime());
      Ref<TVmrDeliveryMethod> method =
          secondary ? CreateSecondaryMethod(groupTable) : CreatePrimaryMethod(groupTable);
      Ref<TVmrMediaType> media =
          secondary ? CreateSecondaryMedia(groupTable) : CreatePrimaryMedia(groupTable);
      if (!method)
        throw EInconsistentData("Delivery method is not setup correctly", kVmrSetupHelpContext);
      if (!media)
        throw EInconsistentData("Media type is not setup correctly", kVmrSetupHelpContext);

      boxes.Append();
      boxes.FieldByName("CL_NBR")->SetAsInteger(client);
      boxes.FieldByName("CL_MAIL_BOX_GROUP_NBR")->SetAsInteger(group);
      for (const char* name : {"DESCRIPTION", "REQUIRED", "NOTIFICATION_EMAIL",
                               "SB_COVER_LETTER_REPORT_NBR", "SY_COVER_LETTER_REPORT_NBR",
                               "AUTO_RELEASE_TYPE", "NOTE"})
        boxes.FieldByName(name)->SetValue(groupTable.FieldByName(name)->Value());
      const char* methodColumn = secondary ? "SEC_SB_DELIVERY_METHOD_NBR" : "PRIM_SB_DELIVERY_METHOD_NBR";
      const char* mediaColumn = secondary ? "SEC_SB_MEDIA_TYPE_NBR" : "PRIM_SB_MEDIA_TYPE_NBR";
      boxes.FieldByName("SB_DELIVERY_METHOD_NBR")->SetValue(groupTable.FieldByName(methodColumn)->Value());
      boxes.FieldByName("SB_MEDIA_TYPE_NBR")->SetValue(groupTable.FieldByName(mediaColumn)->Value());
      method->WriteAddressee();
      if (AnsiString(zb::Trim(SorterText(boxes, "ADDRESSEE"))).empty())
        boxes.FieldByName("ADDRESSEE")->SetAsString("N/A");
      boxes.FieldByName("BARCODE")->SetAsString("N/A");
      boxes.FieldByName("CREATED_TIME")->SetAsDateTime(ServerNow());
      if (immediate)
        for (const char* name : {"RELEASED_TIME", "PRINTED_TIME", "SCANNED_TIME", "SHIPPED_TIME"})
          boxes.FieldByName(name)->SetAsDateTime(hooks_.LocalNow());
      boxes.FieldByName("DISPOSE_CONTENT_AFTER_SHIPPING")->SetAsString("N");
      boxes.Post();
      const int32_t boxNbr = SorterInt(boxes, "SB_MAIL_BOX_NBR");
      boxOfGroup.emplace(group, boxes.GetBookmark());

      SaveVmrOptions(method->OwnerOptions(), options, {"SB_MAIL_BOX_NBR"}, "PD",
                     {zb::Variant(boxNbr)});
      SaveVmrOptions(media->OwnerOptions(), options, {"SB_MAIL_BOX_NBR"}, "PM",
                     {zb::Variant(boxNbr)});
      auto option = groupOption.find({group, "VMR_PRINT_LOCATIONS"});
      AnsiString printLocations =
          option == groupOption.end() ? AnsiString() : AnsiString(zb::Trim(option->second));
      if (printLocations.empty())
        printLocations = AnsiString(zb::Trim(std::string_view(SorterText(cl, "FILLER")).substr(0, 40)));
      SorterAddOption(options, boxNbr, 0, "VMR_PRINT_LOCATIONS", zb::Variant::Null(), &printLocations);
      auto block = groupOption.find({group, "VMR_BLOCK_AUTO_EMAIL_VOUCHERS"});
      const AnsiString blockValue = block == groupOption.end() ? AnsiString("N") : block->second;
      SorterAddOption(options, boxNbr, 0, "VMR_BLOCK_AUTO_EMAIL_VOUCHERS", zb::Variant::Null(),
                      &blockValue);
    }

    for (int32_t group : groups) {
      const int32_t up = known.count(group) ? known[group].Up : 0;
      if (up == 0) continue;
      zb::ZbAssert(boxOfGroup.count(group) && boxOfGroup.count(up),
                   "A linked mail box is missing");
      boxes.GotoBookmark(boxOfGroup[up]);
      const int32_t parentBox = SorterInt(boxes, "SB_MAIL_BOX_NBR");
      boxes.GotoBookmark(boxOfGroup[group]);
      boxes.Edit();
      boxes.FieldByName("UP_LEVEL_MAIL_BOX_NBR")->SetAsInteger(parentBox);
      boxes.Post();
    }

    const zb::TDateTime serverNow = ServerNow();
    const AnsiString folder =
        zb::IntToStr(client) + "\\" + zb::FormatDateTime("MMDDYY", serverNow) + "\\" +
        SorterNamePart(results.Descr) + "\\";
    for (int32_t group : groups) {
      auto first = std::lower_bound(rows.begin(), rows.end(), TWorkRow{client, group, 0});
      for (auto it = first; it != rows.end() && it->GroupNbr == group; ++it) {
        TrwReportResult& r = *results.GetItem(it->Pos);
        boxes.GotoBookmark(boxOfGroup[group]);
        const int32_t boxNbr = SorterInt(boxes, "SB_MAIL_BOX_NBR");
        if (r.VmrPrNbr != 0 && SorterNull(boxes, "PR_NBR")) {
          boxes.Edit();
          boxes.FieldByName("PR_NBR")->SetAsInteger(r.VmrPrNbr);
          boxes.Post();
        }
        const TVmrRoutingTag tag = ParseVmrRoutingTag(r.VmrTag);
        const bool onePage = r.PagesInfo().Count() == 1;
        for (int copy = 0; copy < r.Copies; ++copy) {
          const AnsiString wanted = folder + zb::IntToHex(hooks_.Random(), 8) + ".rwa";
          r.Data->SetPosition(0);
          stored.push_back(remote->StoreFile(wanted, Ref<zb::IInterface>(r.Data), true));
          contents.Append();
          contents.FieldByName("SB_MAIL_BOX_NBR")->SetAsInteger(boxNbr);
          contents.FieldByName("DESCRIPTION")->SetAsString(SorterContentDescription(results.Descr, r));
          contents.FieldByName("MEDIA_TYPE")->SetAsString(AnsiString(1, r.MediaType));
          contents.FieldByName("FILE_NAME")->SetAsString(stored.back());
          const TrwResPageInfo* pages = onePage ? r.PagesInfo().Items(0) : nullptr;
          contents.FieldByName("PAGE_COUNT")
              ->SetAsInteger(pages ? pages->SimplexPageCount + pages->DuplexPageCount : 0);
          contents.Post();
          const int32_t contentNbr = SorterInt(contents, "SB_MAIL_BOX_CONTENT_NBR");
          const AnsiString layers = SorterLayers(r.Layers);
          SorterAddOption(options, boxNbr, contentNbr, "LAYERS", zb::Variant::Null(), &layers);
          SorterAddOption(options, boxNbr, contentNbr, "REPORT_TYPE",
                          zb::Variant(int32_t(r.ReportType)), nullptr);
          if (r.ReportType == TReportType::rtASCIIFile)
            SorterAddOption(options, boxNbr, contentNbr, "VMR_ASCII_FILE_NAME",
                            zb::Variant::Null(), &r.FileName);
          if (pages) {
            SorterAddOption(options, boxNbr, contentNbr, "SIMPLEX_PAGES",
                            zb::Variant(pages->SimplexPageCount), nullptr);
            SorterAddOption(options, boxNbr, contentNbr, "DUPLEX_PAGES",
                            zb::Variant(pages->DuplexPageCount), nullptr);
          }
          if (tag.Employee) {
            if (!tag.WebPassword.empty())
              SorterAddOption(options, boxNbr, contentNbr, "PASSWORD", zb::Variant::Null(),
                              &tag.WebPassword);
            if (!tag.Email.empty())
              SorterAddOption(options, boxNbr, contentNbr, "EMAIL", zb::Variant::Null(),
                              &tag.Email);
            SorterAddOption(options, boxNbr, contentNbr, "EE_NBR", zb::Variant(tag.EeNbr),
                            nullptr);
          }
        }
      }
    }

    ApplyDataSetChanges(boxTables);
    CommitDBTransaction();
  } catch (...) {
    try {
      RollbackDBTransaction();
    } catch (...) {
      // the failure that stopped the filling is the one to report
    }
    for (auto file = stored.rbegin(); file != stored.rend(); ++file) {
      if (file->empty()) continue;
      try {
        remote->DeleteFile(*file);
      } catch (...) {
        // as above; the other files still go
      }
    }
    throw;
  }

  InDBTransaction({kDBKindServiceBureau}, [&] {
    const zb::TDateTime now = hooks_.LocalNow();
    for (boxes.First(); !boxes.Eof(); boxes.Next()) {
      const int32_t boxNbr = SorterInt(boxes, "SB_MAIL_BOX_NBR");
      boxes.Edit();
      if (SorterText(boxes, "BARCODE") == "N/A")
        boxes.FieldByName("BARCODE")->SetAsString(zb::IntToStr(boxNbr));
      if (immediate)
        for (const char* name : {"RELEASED_TIME", "PRINTED_TIME", "SCANNED_TIME", "SHIPPED_TIME"})
          boxes.FieldByName(name)->SetAsDateTime(now);
      boxes.Post();
      filledBoxes_.push_back(boxNbr);
      const AnsiString barcode = SorterText(boxes, "BARCODE");
      if (std::find(filledBarcodes_.begin(), filledBarcodes_.end(), barcode) == filledBarcodes_.end())
        filledBarcodes_.push_back(barcode);
    }
    hooks_.Wait();
    ApplyDataSetChanges(TArrayDS{Ref<TqxClientDataSet>(&boxes)});
    LogInfoEvent(SorterThreadPrefix() + "Filled boxes " + SorterJoin(filledBarcodes_));
  });

  if (!immediate) AutoReleaseBoxes();
}

void TVmrResultSorter::AutoReleaseBoxes() {
  const AnsiString prefix = SorterThreadPrefix();
  try {
    LogInfoEvent(prefix + "Autoreleasing boxes " + SorterJoin(filledBarcodes_));
    AnsiString numbers = "-1";
    for (int32_t box : filledBoxes_) numbers += "," + SqlInteger(box);

    Ref<TqxClientDataSet> tops = zb::Construct<TqxClientDataSet>();
    {
      Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectWithCondition");
      wrapper->SetMacro("COLUMNS", "DISTINCT ConvertNullInteger(up_nbr, nbr) UP_NBR");
      wrapper->SetMacro("TABLENAME", "LIST_TOP_MAIL_BOXES");
      wrapper->SetMacro("CONDITION", "(up_nbr in (#nbr) or nbr in (#nbr))");
      wrapper->SetMacro("NBR", numbers);
      RemoteServerDataModule::GetCustomBureauData(*tops, Ref<IExecDSWrapper>(wrapper));
    }
    AnsiString topList = "-1";
    for (tops->First(); !tops->Eof(); tops->Next())
      topList += "," + SqlInteger(SorterInt(*tops, "UP_NBR"));

    Ref<TqxClientDataSet> unreleased = zb::Construct<TqxClientDataSet>();
    {
      Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("VmrSbTopMailBoxes");
      wrapper->SetMacro("CONDITION", " and s.RELEASED_TIME is null and s.SB_MAIL_BOX_NBR in (" +
                                         topList + ")");
      RemoteServerDataModule::GetCustomBureauData(*unreleased, Ref<IExecDSWrapper>(wrapper));
    }
    std::vector<AnsiString> located;
    for (unreleased->First(); !unreleased->Eof(); unreleased->Next())
      located.push_back(SorterText(*unreleased, "BARCODE"));
    LogInfoEvent(prefix + "Located top boxes " + SorterJoin(located));

    for (unreleased->First(); !unreleased->Eof(); unreleased->Next()) {
      const int32_t box = SorterInt(*unreleased, "SB_MAIL_BOX_NBR");
      const AnsiString type = SorterText(*unreleased, "AUTO_RELEASE_TYPE");
      const int32_t emptyRequired = SorterInt(*unreleased, "EMPTY_REQUIRED");
      if (type == "I" && emptyRequired == 0) {
        LogInfoEvent(prefix + "Releasing top box " + zb::IntToStr(box));
        const int32_t group = SorterInt(*unreleased, "CL_MAIL_BOX_GROUP_NBR");
        const bool blocked = std::find(blockingGroups_.begin(), blockingGroups_.end(), group) !=
                             blockingGroups_.end();
        ReleaseMailBoxTree(box, blocked ? 10 : 14);
      } else {
        LogInfoEvent(prefix + "Skipping top box " + zb::IntToStr(box) + ", release type " + type +
                     ", required count " + zb::IntToStr(emptyRequired));
      }
    }
    LogInfoEvent(prefix + "Exiting autorelease");
  } catch (const std::exception& e) {
    const auto* own = dynamic_cast<const zb::Exception*>(&e);
    LogErrorEvent(prefix + "Exception: " + e.what() + " Class " +
                  (own ? AnsiString(own->ClassName()) : AnsiString("std::exception")) +
                  " Stack ");
    throw;
  }
}

}  // namespace qx
