/*
 * Files finished report results into clients' mail boxes and releases the boxes that are ready.
 * ProcessReportResults settles the tags, turns them into rows sorted by client, group and
 * position, and hands each client's slice to FillClient. Under a lock on the client, FillClient
 * reads the groups, opens or creates boxes, links them and stores the files in one bureau
 * transaction, with TFilling carrying what one step learns to the next. Barcodes and release
 * follow only after the commit. The member lists of filled boxes, barcodes and blocking groups
 * restart for each client, so they describe the latest one.
 */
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
#include "data/utils/value_helpers.h"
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

// Hands out a reference to the dictionary's own table, so it relies on the dictionary keeping the
// table alive after the local Ref is gone. Rows, conditions and cursor position are therefore
// shared with other users of the same table.
TddTable& SorterSharedTable(const char* name) {
  Ref<TddTable> table =
      GetDictionaryTable(*GetDatabaseClassByTableName(name), GetTableClassByName(name));
  return *table;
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
  // The cut comes before the trim, so the part may be shorter than 10 characters: "W2: 01/02
  // final" is cut to "W2: 01/02 ", trimmed to "W2: 01/02" and becomes "W2_ 01_02".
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
  // Fixed columns: description in characters 1-99, report name 101-199, date 201-208, company
  // 209-218, payroll 219-228. Both minimum and maximum widths are given for the texts, so a long
  // name cannot push the later columns along, and a zero event date leaves eight blanks. A 32-bit
  // number has at most 10 digits, so the total stays 228 and fits the buffer.
  std::snprintf(text, sizeof text, "%-99.99s %-99.99s %-8.8s%-10u%-10u", setDescription.c_str(),
                r.ReportName.c_str(), date.c_str(), unsigned(r.VmrCoNbr), unsigned(r.VmrPrNbr));
  return text;
}

// Lists the numbers of the set bits in rising order: a mask of 11 (bits 0, 1 and 3) gives "0,1,3",
// and 0 gives an empty text.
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
  // Number of the parent group; 0 means the group is at the top.
  int32_t Up = 0;
  bool Required = false;
  // Place of the group's row in the group table. CreateGroupBox goes back to it, so the table must
  // stay open with the same rows until the boxes are created.
  int64_t Bookmark = 0;
};

// The working rows of one client's groups; the ancestors and required descendants.
std::vector<int32_t> SorterGroupsWithTree(std::vector<int32_t> groups,
                                          const std::map<int32_t, TSorterGroup>& known,
                                          const std::multimap<int32_t, int32_t>& children) {
  // A group without a row counts as having no parent, which ends the climb there.
  auto upOf = [&](int32_t group) {
    auto it = known.find(group);
    return it == known.end() ? 0 : it->second.Up;
  };
  // The loop body reorders and extends the list, so the starting groups are taken from a copy.
  const std::vector<int32_t> snapshot = groups;
  for (int32_t start : snapshot) {
    std::set<int32_t> passed;
    int32_t group = start;
    passed.insert(group);
    while (int32_t parent = upOf(group)) {
      // The set already holds the starting group, so a group that is its own parent is caught as
      // well as a longer circle. Without this test the climb would never end.
      if (!passed.insert(parent).second)
        throw EInconsistentData("Circular references in mail box group setup",
                                kVmrSetupHelpContext);
      // Moving the parent to the front avoids a duplicate and puts it ahead of the group it was
      // reached from: {7}, with 7 under 3 and 3 under 1, becomes {3,7} and then {1,3,7}. When the
      // climb ends, the variable group holds the topmost one, where the descent starts.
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
      // Pushed in reverse because the list is used as a stack: the first child is then taken next,
      // which makes the walk depth first in the order the rows were read.
      for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(*it);
    }
  }
  return groups;
}

// Adds one option row for a box or, with a nonzero content number, for one content of the box. A
// null integer or a null string pointer leaves that column unset, so a caller passes just the kind
// of value the option has.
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

// One stored copy of a result: its content row in the box and the content's options.
void SorterAddContent(TqxClientDataSet& contents, TqxClientDataSet& options, int32_t boxNbr,
                      const AnsiString& setDescription, const TrwReportResult& r,
                      const AnsiString& fileName) {
  const TVmrRoutingTag tag = ParseVmrRoutingTag(r.VmrTag);
  // Page counts are taken only when there is exactly one page-info entry. With none or several,
  // PAGE_COUNT becomes 0 and the simplex and duplex options are left out.
  const TrwResPageInfo* pages = r.PagesInfo().Count() == 1 ? r.PagesInfo().Items(0) : nullptr;
  contents.Append();
  contents.FieldByName("SB_MAIL_BOX_NBR")->SetAsInteger(boxNbr);
  contents.FieldByName("DESCRIPTION")->SetAsString(SorterContentDescription(setDescription, r));
  contents.FieldByName("MEDIA_TYPE")->SetAsString(AnsiString(1, r.MediaType));
  contents.FieldByName("FILE_NAME")->SetAsString(fileName);
  contents.FieldByName("PAGE_COUNT")
      ->SetAsInteger(pages ? pages->SimplexPageCount + pages->DuplexPageCount : 0);
  contents.Post();
  // Read after the Post because the option rows below must carry this row's number.
  const int32_t contentNbr = contents.FieldByName("SB_MAIL_BOX_CONTENT_NBR")->AsInteger();
  const AnsiString layers = SorterLayers(r.Layers);
  SorterAddOption(options, boxNbr, contentNbr, "LAYERS", zb::Variant::Null(), &layers);
  SorterAddOption(options, boxNbr, contentNbr, "REPORT_TYPE", zb::Variant(int32_t(r.ReportType)),
                  nullptr);
  if (r.ReportType == TReportType::rtASCIIFile)
    SorterAddOption(options, boxNbr, contentNbr, "VMR_ASCII_FILE_NAME", zb::Variant::Null(),
                    &r.FileName);
  if (pages) {
    SorterAddOption(options, boxNbr, contentNbr, "SIMPLEX_PAGES",
                    zb::Variant(pages->SimplexPageCount), nullptr);
    SorterAddOption(options, boxNbr, contentNbr, "DUPLEX_PAGES",
                    zb::Variant(pages->DuplexPageCount), nullptr);
  }
  // Only an employee's tag adds these rows. An empty password or address leaves its option out,
  // while EE_NBR is written in either case.
  if (tag.Employee) {
    if (!tag.WebPassword.empty())
      SorterAddOption(options, boxNbr, contentNbr, "PASSWORD", zb::Variant::Null(),
                      &tag.WebPassword);
    if (!tag.Email.empty())
      SorterAddOption(options, boxNbr, contentNbr, "EMAIL", zb::Variant::Null(), &tag.Email);
    SorterAddOption(options, boxNbr, contentNbr, "EE_NBR", zb::Variant(tag.EeNbr), nullptr);
  }
}

// After a failed filling: the transaction rolled back and the stored files deleted, newest
// first. Their own failures are passed over: the failure that stopped the filling is the
// one to report, and the other files still go.
void SorterUndoFilling(const std::vector<AnsiString>& stored, IqxVmrRemote& remote) {
  try {
    RollbackDBTransaction();
  } catch (...) {
  }
  for (auto file = stored.rbegin(); file != stored.rend(); ++file) {
    if (file->empty()) continue;
    try {
      remote.DeleteFile(*file);
    } catch (...) {
    }
  }
}

}  // namespace

// SortedWorkRows sorts by this order and two places depend on it: ProcessReportResults cuts the
// list into unbroken runs of one client, and StoreResults finds a group's rows by binary search.
bool TVmrResultSorter::TWorkRow::operator<(const TWorkRow& o) const {
  if (ClNbr != o.ClNbr) return ClNbr < o.ClNbr;
  if (GroupNbr != o.GroupNbr) return GroupNbr < o.GroupNbr;
  return Pos < o.Pos;
}

TVmrResultSorter::TVmrResultSorter(TVmrSettings& settings, TVmrSortingHooks hooks)
    : settings_(settings), hooks_(std::move(hooks)) {
  // Only hooks the caller left empty get a default, so a caller can replace the pause, the random
  // numbers and the clock separately.
  if (!hooks_.Wait) hooks_.Wait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  if (!hooks_.Random) {
    // The engine is held by shared pointer, so copies of this lambda go on with one sequence
    // instead of each repeating the same numbers.
    hooks_.Random = [engine = std::make_shared<std::mt19937>(std::random_device{}())]() {
      return uint32_t(std::uniform_int_distribution<uint32_t>(0, 2147483646u)(*engine));
    };
  }
  if (!hooks_.LocalNow) hooks_.LocalNow = [] { return zb::Now(); };
}

// Returns whether there was anything to file. Each client is committed on its own: an exception
// from one leaves the boxes of the clients before it in place, and since removal comes last, no
// result has been deleted from the list by then.
bool TVmrResultSorter::ProcessReportResults(TrwReportResults& results, bool immediate) {
  TagByReference(results);
  const std::vector<TWorkRow> rows = SortedWorkRows(results);
  for (size_t from = 0; from < rows.size();) {
    size_t to = from;
    while (to < rows.size() && rows[to].ClNbr == rows[from].ClNbr) ++to;
    FillClient(results, std::vector<TWorkRow>(rows.begin() + from, rows.begin() + to), immediate);
    from = to;
  }
  // Runs from the end because a deletion shifts the later positions. The test is the one
  // SortedWorkRows uses, so the results removed are those that got work rows; a tagged result
  // without data stays in the list.
  for (int32_t i = results.Count(); i-- > 0;) {
    TrwReportResult* r = results.GetItem(i);
    if (!r->VmrTag.empty() && r->Data) results.Delete(i);
  }
  return !rows.empty();
}

// References decide the tag.
void TVmrResultSorter::TagByReference(TrwReportResults& results) {
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult& r = *results.GetItem(i);
    // A result without a reference keeps the tag it came with; for the others the reference
    // replaces it.
    if (r.VmrReference.empty()) continue;
    const TVmrReference ref = ParseVmrReference(r.VmrReference);
    if (!settings_.ClientReady(ref.ClNbr)) {
      // With an empty tag the result gets no work row and is not deleted at the end, so it stays
      // in the caller's list unfiled.
      r.VmrTag.clear();
    } else if (ref.EeNbr < 0) {
      // A negative employee number marks a company's reference. The company's settings can name
      // two groups: client 12 with groups 5 and 8 gives "12;5;8", and without a second group the
      // tag is just "12;5".
      TqxClientDataSet& co = settings_.CompanySettings(ref.ClNbr);
      zb::ZbAssert(co.Locate("CO_NBR", zb::Variant(ref.CoNbr), 0),
                   "No mail-box settings of company " + zb::IntToStr(ref.CoNbr));
      const int32_t second = ColumnIntegerOrZero(co, "TAX_RETURN_SECOND_MB_GROUP_NBR");
      r.VmrTag = VmrGroupTag(ref.ClNbr, ColumnIntegerOrZero(co, "TAX_RETURN_MB_GROUP_NBR"));
      if (second != 0) r.VmrTag += ";" + zb::IntToStr(second);
    } else {
      TqxClientDataSet& ee = settings_.EmployeeSettings(ref.ClNbr);
      zb::ZbAssert(ee.Locate("EE_NBR", zb::Variant(ref.EeNbr), 0),
                   "No mail-box settings of employee " + zb::IntToStr(ref.EeNbr));
      r.VmrTag =
          VmrEmployeeTag(ref.ClNbr, ColumnIntegerOrZero(ee, "TAX_EE_RETURN_MB_GROUP_NBR"),
                         ref.EeNbr, AnsiString(zb::Trim(ColumnTextOrEmpty(ee, "WEB_PASSWORD"))),
                         AnsiString(zb::Trim(ColumnTextOrEmpty(ee, "EMAIL"))));
    }
  }
}

// One row per tagged result with data and per group of its tag, by client, group and
// position.
std::vector<TVmrResultSorter::TWorkRow> TVmrResultSorter::SortedWorkRows(
    TrwReportResults& results) {
  // A result at position 3 tagged "12;5;8" gives the rows (12,5,3) and (12,8,3). The positions are
  // indexes into the results, so the list must not change until every client has been filled.
  std::vector<TWorkRow> rows;
  for (int32_t i = 0; i < results.Count(); ++i) {
    const TrwReportResult& r = *results.GetItem(i);
    if (!r.Data || r.VmrTag.empty()) continue;
    const TVmrRoutingTag tag = ParseVmrRoutingTag(r.VmrTag);
    rows.push_back({tag.ClNbr, tag.GroupNbr, i});
    if (tag.SecondGroupNbr != 0) rows.push_back({tag.ClNbr, tag.SecondGroupNbr, i});
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The filling of one client's boxes: its tables (the shared dictionary tables) and what the
// steps learn on the way.
struct TVmrResultSorter::TFilling {
  TFilling(int32_t client, bool immediate, const std::vector<TWorkRow>& rows)
      : Client(client),
        Immediate(immediate),
        Cl(SorterSharedTable("CL")),
        GroupTable(SorterSharedTable("CL_MAIL_BOX_GROUP")),
        GroupOptions(SorterSharedTable("CL_MAIL_BOX_GROUP_OPTION")),
        Boxes(SorterSharedTable("SB_MAIL_BOX")),
        Contents(SorterSharedTable("SB_MAIL_BOX_CONTENT")),
        Options(SorterSharedTable("SB_MAIL_BOX_OPTION")) {
    // Keeps one entry per group, however many results go to it. The rows arrive sorted, so the
    // groups start in rising order.
    for (const TWorkRow& row : rows)
      if (std::find(Groups.begin(), Groups.end(), row.GroupNbr) == Groups.end())
        Groups.push_back(row.GroupNbr);
  }
  TArrayDS ClientTables() const {
    return {Ref<TqxClientDataSet>(&Cl), Ref<TqxClientDataSet>(&GroupTable),
            Ref<TqxClientDataSet>(&GroupOptions)};
  }
  TArrayDS BoxTables() const {
    return {Ref<TqxClientDataSet>(&Boxes), Ref<TqxClientDataSet>(&Contents),
            Ref<TqxClientDataSet>(&Options)};
  }

  const int32_t Client;
  const bool Immediate;
  // The groups of the results, then with their ancestors and required descendants.
  std::vector<int32_t> Groups;
  TddTable& Cl;
  TddTable& GroupTable;
  TddTable& GroupOptions;
  TddTable& Boxes;
  TddTable& Contents;
  TddTable& Options;
  std::map<int32_t, TSorterGroup> Known;
  std::multimap<int32_t, int32_t> Children;
  // Group options by (group, tag).
  std::map<std::pair<int32_t, AnsiString>, AnsiString> GroupOption;
  // Bookmark in Boxes of the box each group's results go to. Entries are added with emplace, so if
  // a group has several unreleased boxes, the first one read is used.
  std::map<int32_t, int64_t> BoxOfGroup;
  // Every file stored during the filling: a rollback deletes them all.
  std::vector<AnsiString> Stored;
};

void TVmrResultSorter::FillClient(TrwReportResults& results, const std::vector<TWorkRow>& rows,
                                  bool immediate) {
  // The rows must be non-empty and belong to one client; the caller's slicing guarantees both.
  const int32_t client = rows.front().ClNbr;
  const AnsiString key = zb::IntToStr(client);
  LockResource(kVmrExclusiveFlag, key, kVmrExclusiveHolder, kLockWait);
  // Runs on every way out, exceptions included. The lock therefore also covers the marking and the
  // automatic release, which work on the same boxes after the commit.
  zb::Defer unlock([&] { UnlockResource(kVmrExclusiveFlag, key, kLockWait); });
  OpenClient(client);

  TFilling filling(client, immediate, rows);
  // Obtained before the transaction starts, so a missing service stops the filling while there is
  // nothing to undo.
  Ref<IqxVmrRemote> remote = ContextVmrRemote();
  zb::CheckCondition(remote != nullptr, "The mail room service is not available");

  // The lists are filled by ReadClientGroups and MarkFilledBoxes and read by AutoReleaseBoxes.
  // Entries left from the client before would mix its boxes into this client's release.
  filledBoxes_.clear();
  filledBarcodes_.clear();
  blockingGroups_.clear();

  StartDBTransaction({kDBKindServiceBureau});
  try {
    // The order matters: the tree needs the groups in memory, the boxes are opened for the
    // completed list of groups, links need both boxes to exist, and storing needs the box numbers.
    ReadClientGroups(filling);
    filling.Groups = SorterGroupsWithTree(filling.Groups, filling.Known, filling.Children);
    OpenGroupBoxes(filling);
    CreateMissingBoxes(filling);
    LinkBoxesToParents(filling);
    StoreResults(filling, results, rows, *remote);
    ApplyDataSetChanges(filling.BoxTables());
    CommitDBTransaction();
  } catch (...) {
    // The stored files lie outside the database transaction, so a rollback alone would leave them
    // behind with no content rows pointing to them.
    SorterUndoFilling(filling.Stored, *remote);
    throw;
  }

  // Kept outside the try block: after the commit the content rows refer to the stored files, so a
  // failure from here on must not delete them. Immediate boxes already carry a release time and
  // skip the automatic release.
  MarkFilledBoxes(filling.Boxes, immediate);
  if (!immediate) AutoReleaseBoxes();
}

// The client's groups and group options, read into memory; the groups that block
// automatic e-mail of vouchers.
void TVmrResultSorter::ReadClientGroups(TFilling& filling) {
  const TArrayDS clientTables = filling.ClientTables();
  for (const Ref<TqxClientDataSet>& d : clientTables) {
    // The tables are shared and may still be open with another client's rows; closing them first
    // lets the new condition apply when they are opened again.
    d->Close();
    SetClientAndCondition(*d, filling.Client, "ALL", true);
  }
  OpenDataSets(clientTables);

  TddTable& groupTable = filling.GroupTable;
  for (groupTable.First(); !groupTable.Eof(); groupTable.Next()) {
    const int32_t nbr = groupTable.FieldByName("CL_MAIL_BOX_GROUP_NBR")->AsInteger();
    const int32_t up = groupTable.FieldByName("UP_LEVEL_MAIL_BOX_GROUP_NBR")->AsInteger();
    filling.Known[nbr] = {up, groupTable.FieldByName("REQUIRED")->AsString() == "Y",
                          groupTable.GetBookmark()};
    if (up != 0) filling.Children.emplace(up, nbr);
  }
  TddTable& groupOptions = filling.GroupOptions;
  // For a repeated pair of group and tag, emplace keeps the first row read and ignores later ones.
  for (groupOptions.First(); !groupOptions.Eof(); groupOptions.Next())
    filling.GroupOption.emplace(
        std::make_pair(groupOptions.FieldByName("CL_MAIL_BOX_GROUP_NBR")->AsInteger(),
                       groupOptions.FieldByName("OPTION_TAG")->AsString()),
        groupOptions.FieldByName("OPTION_STRING_VALUE")->AsString());
  // Only a value of exactly "Y" blocks. The client's groups are all examined here, not just those
  // receiving results.
  for (const auto& [keyPair, value] : filling.GroupOption)
    if (keyPair.second == "VMR_BLOCK_AUTO_EMAIL_VOUCHERS" && value == "Y")
      blockingGroups_.push_back(keyPair.first);
}

// The client's unreleased boxes of the groups (none when immediate), and empty contents and
// options to append to.
void TVmrResultSorter::OpenGroupBoxes(TFilling& filling) {
  AnsiString groupList;
  // The list cannot be empty, since a client is filled only if it has rows; an empty one would
  // give invalid SQL. Groups 1, 3 and 7 of client 12 give "CL_NBR=12 and CL_MAIL_BOX_GROUP_NBR in
  // (1,3,7)".
  for (int32_t g : filling.Groups) groupList += (groupList.empty() ? "" : ",") + SqlInteger(g);
  const TArrayDS boxTables = filling.BoxTables();
  for (const Ref<TqxClientDataSet>& d : boxTables) d->Close();
  TddTable& boxes = filling.Boxes;
  // The condition 1=0 matches no row. An immediate filling thus finds no box to reuse and creates
  // a new one for every group.
  SetDataSetCondition(boxes,
                      filling.Immediate ? AnsiString("1=0")
                                        : "(CL_NBR=" + SqlInteger(filling.Client) +
                                              " and CL_MAIL_BOX_GROUP_NBR in (" + groupList +
                                              ") and RELEASED_TIME IS NULL)",
                      true);
  SetDataSetCondition(filling.Contents, "1=0", true);
  SetDataSetCondition(filling.Options, "1=0", true);
  OpenDataSets(boxTables);
  for (boxes.First(); !boxes.Eof(); boxes.Next())
    if (boxes.FieldByName("CL_NBR")->AsInteger() == filling.Client)
      filling.BoxOfGroup.emplace(boxes.FieldByName("CL_MAIL_BOX_GROUP_NBR")->AsInteger(),
                                 boxes.GetBookmark());
}

void TVmrResultSorter::CreateMissingBoxes(TFilling& filling) {
  // The whole part of a date value is the day, so dropping the fraction makes the active dates
  // compare by day and not by time.
  const double today = std::floor(hooks_.LocalNow());
  for (int32_t group : filling.Groups)
    if (!filling.BoxOfGroup.count(group)) CreateGroupBox(filling, group, today);
}

// A new box of the group, with the delivery method and media type active today (the
// secondary ones within their dates), and its options.
void TVmrResultSorter::CreateGroupBox(TFilling& filling, int32_t group, double today) {
  auto row = filling.Known.find(group);
  zb::ZbAssert(row != filling.Known.end(), "Mail box group " + zb::IntToStr(group) + " is missing");
  TddTable& groupTable = filling.GroupTable;
  // The method, the media type and the fields copied below are all read from the group table's
  // current row, so the cursor must stay here until the box row is complete.
  groupTable.GotoBookmark(row->second.Bookmark);
  zb::TzbField* activeFrom = groupTable.FieldByName("SEC_METHOD_ACTIVE_FROM");
  zb::TzbField* activeTo = groupTable.FieldByName("SEC_METHOD_ACTIVE_TO");
  // The secondary setup needs both dates, and both end days count: with a last day stored as 12.6,
  // day 12 is still inside, because both sides are cut to whole days.
  const bool secondary = !activeFrom->IsNull() && !activeTo->IsNull() &&
                         std::floor(activeFrom->AsDateTime()) <= today &&
                         today <= std::floor(activeTo->AsDateTime());
  Ref<TVmrDeliveryMethod> method =
      secondary ? CreateSecondaryMethod(groupTable) : CreatePrimaryMethod(groupTable);
  Ref<TVmrMediaType> media =
      secondary ? CreateSecondaryMedia(groupTable) : CreatePrimaryMedia(groupTable);
  // Checked before the Append, so no half-filled box row is left open. The exception undoes the
  // filling of the whole client, not just this group.
  if (!method)
    throw EInconsistentData("Delivery method is not setup correctly", kVmrSetupHelpContext);
  if (!media) throw EInconsistentData("Media type is not setup correctly", kVmrSetupHelpContext);

  TddTable& boxes = filling.Boxes;
  boxes.Append();
  boxes.FieldByName("CL_NBR")->SetAsInteger(filling.Client);
  boxes.FieldByName("CL_MAIL_BOX_GROUP_NBR")->SetAsInteger(group);
  for (const char* name :
       {"DESCRIPTION", "REQUIRED", "NOTIFICATION_EMAIL", "SB_COVER_LETTER_REPORT_NBR",
        "SY_COVER_LETTER_REPORT_NBR", "AUTO_RELEASE_TYPE", "NOTE"})
    boxes.FieldByName(name)->SetValue(groupTable.FieldByName(name)->Value());
  // Must follow the same choice as the method and media objects above, or the box would name one
  // setup and carry the options of the other.
  const char* methodColumn =
      secondary ? "SEC_SB_DELIVERY_METHOD_NBR" : "PRIM_SB_DELIVERY_METHOD_NBR";
  const char* mediaColumn = secondary ? "SEC_SB_MEDIA_TYPE_NBR" : "PRIM_SB_MEDIA_TYPE_NBR";
  boxes.FieldByName("SB_DELIVERY_METHOD_NBR")
      ->SetValue(groupTable.FieldByName(methodColumn)->Value());
  boxes.FieldByName("SB_MEDIA_TYPE_NBR")->SetValue(groupTable.FieldByName(mediaColumn)->Value());
  method->WriteAddressee();
  if (AnsiString(zb::Trim(boxes.FieldByName("ADDRESSEE")->AsString())).empty())
    boxes.FieldByName("ADDRESSEE")->SetAsString("N/A");
  // A placeholder: MarkFilledBoxes recognises a new box by this text and puts the box number in
  // its place.
  boxes.FieldByName("BARCODE")->SetAsString("N/A");
  boxes.FieldByName("CREATED_TIME")->SetAsDateTime(ServerNow());
  // Setting the release time at creation keeps a later filling from picking this box up, since
  // OpenGroupBoxes looks for boxes whose RELEASED_TIME is null.
  if (filling.Immediate)
    for (const char* name : {"RELEASED_TIME", "PRINTED_TIME", "SCANNED_TIME", "SHIPPED_TIME"})
      boxes.FieldByName(name)->SetAsDateTime(hooks_.LocalNow());
  boxes.FieldByName("DISPOSE_CONTENT_AFTER_SHIPPING")->SetAsString("N");
  boxes.Post();
  const int32_t boxNbr = boxes.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
  filling.BoxOfGroup.emplace(group, boxes.GetBookmark());

  TddTable& options = filling.Options;
  SaveVmrOptions(method->OwnerOptions(), options, {"SB_MAIL_BOX_NBR"}, "PD", {zb::Variant(boxNbr)});
  SaveVmrOptions(media->OwnerOptions(), options, {"SB_MAIL_BOX_NBR"}, "PM", {zb::Variant(boxNbr)});
  auto option = filling.GroupOption.find({group, "VMR_PRINT_LOCATIONS"});
  AnsiString printLocations =
      option == filling.GroupOption.end() ? AnsiString() : AnsiString(zb::Trim(option->second));
  // An absent or blank group option falls back to the first 40 characters of the client's FILLER,
  // trimmed. This reads the current row of the client table, which ReadClientGroups opened and
  // nothing here moves.
  if (printLocations.empty())
    printLocations = AnsiString(
        zb::Trim(std::string_view(filling.Cl.FieldByName("FILLER")->AsString()).substr(0, 40)));
  SorterAddOption(options, boxNbr, 0, "VMR_PRINT_LOCATIONS", zb::Variant::Null(), &printLocations);
  auto block = filling.GroupOption.find({group, "VMR_BLOCK_AUTO_EMAIL_VOUCHERS"});
  // Without a group option the box gets an explicit "N". Only new boxes come through here, so a
  // reused box keeps the options it was created with.
  const AnsiString blockValue =
      block == filling.GroupOption.end() ? AnsiString("N") : block->second;
  SorterAddOption(options, boxNbr, 0, "VMR_BLOCK_AUTO_EMAIL_VOUCHERS", zb::Variant::Null(),
                  &blockValue);
}

// Each box of a group with a parent group gets the parent's box as its up-level box.
void TVmrResultSorter::LinkBoxesToParents(TFilling& filling) {
  TddTable& boxes = filling.Boxes;
  for (int32_t group : filling.Groups) {
    const int32_t up = filling.Known.count(group) ? filling.Known[group].Up : 0;
    if (up == 0) continue;
    zb::ZbAssert(filling.BoxOfGroup.count(group) && filling.BoxOfGroup.count(up),
                 "A linked mail box is missing");
    // Both boxes are rows of the same table, so the parent's number has to be read before the
    // cursor moves to the child. Reused boxes are linked again too and follow a changed group
    // setup.
    boxes.GotoBookmark(filling.BoxOfGroup[up]);
    const int32_t parentBox = boxes.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
    boxes.GotoBookmark(filling.BoxOfGroup[group]);
    boxes.Edit();
    boxes.FieldByName("UP_LEVEL_MAIL_BOX_NBR")->SetAsInteger(parentBox);
    boxes.Post();
  }
}

// Stores every copy of each result in its groups' boxes: the file, its content row and the
// content's options.
void TVmrResultSorter::StoreResults(TFilling& filling, TrwReportResults& results,
                                    const std::vector<TWorkRow>& rows, IqxVmrRemote& remote) {
  // Taken once, so that a filling running past midnight keeps one folder. For client 12 on 5 March
  // 2024 and the description "Tax: Q1" the folder is "12\030524\Tax_ Q1\".
  const zb::TDateTime serverNow = ServerNow();
  const AnsiString folder = zb::IntToStr(filling.Client) + "\\" +
                            zb::FormatDateTime("MMDDYY", serverNow) + "\\" +
                            SorterNamePart(results.Descr) + "\\";
  TddTable& boxes = filling.Boxes;
  for (int32_t group : filling.Groups) {
    // Position 0 is the lowest, so the search lands on the group's first row. With rows (12,5,0),
    // (12,5,3) and (12,8,3), group 8 starts at the third; group 6 lands there too, but the group
    // test ends the loop at once, so a box added only for the tree gets no content.
    auto first = std::lower_bound(rows.begin(), rows.end(), TWorkRow{filling.Client, group, 0});
    for (auto it = first; it != rows.end() && it->GroupNbr == group; ++it) {
      TrwReportResult& r = *results.GetItem(it->Pos);
      boxes.GotoBookmark(filling.BoxOfGroup[group]);
      const int32_t boxNbr = boxes.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
      // The first result with a payroll number sets it for the box; a number already there, also
      // from an earlier filling, is not overwritten.
      if (r.VmrPrNbr != 0 && boxes.FieldByName("PR_NBR")->IsNull()) {
        boxes.Edit();
        boxes.FieldByName("PR_NBR")->SetAsInteger(r.VmrPrNbr);
        boxes.Post();
      }
      for (int copy = 0; copy < r.Copies; ++copy) {
        const AnsiString wanted = folder + zb::IntToHex(hooks_.Random(), 8) + ".rwa";
        // The same data is stored again for further copies and for a second group, so the stream
        // is rewound before each use.
        r.Data->SetPosition(0);
        // The name returned by the store is the one kept, not the wanted one. It is recorded
        // before the content row is added, so that SorterUndoFilling can delete the file if that
        // step fails.
        filling.Stored.push_back(remote.StoreFile(wanted, Ref<zb::IInterface>(r.Data), true));
        SorterAddContent(filling.Contents, filling.Options, boxNbr, results.Descr, r,
                         filling.Stored.back());
      }
    }
  }
}

// The filled boxes get their barcodes (a new box its number) and, when immediate, their
// times; then they are saved and logged.
void TVmrResultSorter::MarkFilledBoxes(TddTable& boxes, bool immediate) {
  InDBTransaction({kDBKindServiceBureau}, [&] {
    const zb::TDateTime now = hooks_.LocalNow();
    // Goes through every row of the open box table, so boxes that exist only as ancestors or
    // required groups are also counted as filled.
    for (boxes.First(); !boxes.Eof(); boxes.Next()) {
      const int32_t boxNbr = boxes.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
      boxes.Edit();
      // Box 845 gets the barcode "845" if it is new; a reused box keeps its barcode.
      if (boxes.FieldByName("BARCODE")->AsString() == "N/A")
        boxes.FieldByName("BARCODE")->SetAsString(zb::IntToStr(boxNbr));
      if (immediate)
        for (const char* name : {"RELEASED_TIME", "PRINTED_TIME", "SCANNED_TIME", "SHIPPED_TIME"})
          boxes.FieldByName(name)->SetAsDateTime(now);
      boxes.Post();
      filledBoxes_.push_back(boxNbr);
      const AnsiString barcode = boxes.FieldByName("BARCODE")->AsString();
      if (std::find(filledBarcodes_.begin(), filledBarcodes_.end(), barcode) ==
          filledBarcodes_.end())
        filledBarcodes_.push_back(barcode);
    }
    hooks_.Wait();
    ApplyDataSetChanges(TArrayDS{Ref<TqxClientDataSet>(&boxes)});
    LogInfoEvent(SorterThreadPrefix() + "Filled boxes " + SorterJoin(filledBarcodes_));
  });
}

void TVmrResultSorter::AutoReleaseBoxes() {
  const AnsiString prefix = SorterThreadPrefix();
  try {
    LogInfoEvent(prefix + "Autoreleasing boxes " + SorterJoin(filledBarcodes_));
    // The leading -1 keeps the SQL list valid when there is nothing to add: boxes 845 and 846 give
    // "-1,845,846", and no boxes give "-1". The list of top boxes below is built the same way.
    AnsiString numbers = "-1";
    for (int32_t box : filledBoxes_) numbers += "," + SqlInteger(box);

    Ref<TqxClientDataSet> tops = zb::Construct<TqxClientDataSet>();
    {
      Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelectWithCondition");
      // The first query climbs from the filled boxes to their top boxes; a box without an upper
      // one stands for itself. DISTINCT keeps a top shared by several filled boxes from being
      // returned repeatedly.
      wrapper->SetMacro("COLUMNS", "DISTINCT ConvertNullInteger(up_nbr, nbr) UP_NBR");
      wrapper->SetMacro("TABLENAME", "LIST_TOP_MAIL_BOXES");
      wrapper->SetMacro("CONDITION", "(up_nbr in (#nbr) or nbr in (#nbr))");
      wrapper->SetMacro("NBR", numbers);
      RemoteServerDataModule::GetCustomBureauData(*tops, Ref<IExecDSWrapper>(wrapper));
    }
    AnsiString topList = "-1";
    for (tops->First(); !tops->Eof(); tops->Next())
      topList += "," + SqlInteger(ColumnIntegerOrZero(*tops, "UP_NBR"));

    Ref<TqxClientDataSet> unreleased = zb::Construct<TqxClientDataSet>();
    {
      Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("VmrSbTopMailBoxes");
      wrapper->SetMacro("CONDITION",
                        " and s.RELEASED_TIME is null and s.SB_MAIL_BOX_NBR in (" + topList + ")");
      RemoteServerDataModule::GetCustomBureauData(*unreleased, Ref<IExecDSWrapper>(wrapper));
    }
    std::vector<AnsiString> located;
    // A first pass only for the log, so that the full list of candidates is written before the
    // first release can fail.
    for (unreleased->First(); !unreleased->Eof(); unreleased->Next())
      located.push_back(ColumnTextOrEmpty(*unreleased, "BARCODE"));
    LogInfoEvent(prefix + "Located top boxes " + SorterJoin(located));

    for (unreleased->First(); !unreleased->Eof(); unreleased->Next()) {
      const int32_t box = ColumnIntegerOrZero(*unreleased, "SB_MAIL_BOX_NBR");
      const AnsiString type = ColumnTextOrEmpty(*unreleased, "AUTO_RELEASE_TYPE");
      const int32_t emptyRequired = ColumnIntegerOrZero(*unreleased, "EMPTY_REQUIRED");
      // A top box is released only with release type "I" and a count of 0 in EMPTY_REQUIRED;
      // otherwise it stays unreleased and the log says why.
      if (type == "I" && emptyRequired == 0) {
        LogInfoEvent(prefix + "Releasing top box " + zb::IntToStr(box));
        const int32_t group = ColumnIntegerOrZero(*unreleased, "CL_MAIL_BOX_GROUP_NBR");
        // Only the top box's own group is looked up; a blocking group lower in the tree does not
        // change the argument passed to the release.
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
    // The class name is known only for the library's own exceptions; other standard ones are
    // logged under a general name. After logging, the exception goes on to the caller, while the
    // boxes filled and committed before stay as they are.
    const auto* own = dynamic_cast<const zb::Exception*>(&e);
    LogErrorEvent(prefix + "Exception: " + e.what() + " Class " +
                  (own ? AnsiString(own->ClassName()) : AnsiString("std::exception")) + " Stack ");
    throw;
  }
}

}  // namespace qx
