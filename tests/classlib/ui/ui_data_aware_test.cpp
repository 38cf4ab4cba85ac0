// Data-aware plumbing and rules: a field data link over the table engine, the provider's
// packet, the lookup combo's quoting, search and index choice, the not-in-list wrapper and
// the radio group's value matching and focus decisions.

#include <gtest/gtest.h>

#include "classlib/ui/data_source.h"
#include "classlib/ui/lookup_rules.h"

namespace zb {
namespace {

// Three records whose insertion order is not alphabetical, so a test can see when an index takes
// effect. One name holds a quote, which the search tests need. The final First puts the cursor on
// SMITH, and the tests count their moves from there.
Ref<TZBBasicClientDataSet> UiPeopleTable() {
  auto ds = Construct<TZBBasicClientDataSet>();
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 20);
  ds->FieldDefs().Add("AGE", TFieldType::ftInteger);
  ds->CreateDataSet();
  ds->AppendRecord({Variant("SMITH"), Variant(40)});
  ds->AppendRecord({Variant("O'NEIL"), Variant(33)});
  ds->AppendRecord({Variant("ADAMS"), Variant(25)});
  ds->First();
  return ds;
}

TEST(UiDataLink, FollowsTheDataSetAndEdits) {
  Ref<TZBBasicClientDataSet> ds = UiPeopleTable();
  Ref<TZBDataSource> source = TComponent::Create<TZBDataSource>(nullptr);
  TZBFieldDataLink link;
  int changes = 0, editing = 0;
  link.OnDataChange = [&] { ++changes; };
  link.OnEditingChange = [&] { ++editing; };
  // Set before there is a data source, and in lower case: the link keeps the name and finds the
  // field NAME once a dataset arrives.
  link.SetFieldName("name");
  link.SetDataSource(source.get());
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Field(), nullptr);
  source->SetDataSet(ds.get());
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(link.Field()->FieldName(), "NAME");

  // A control's own handler runs after the one the link had.
  std::string order;
  link.OnDataChange = [&] {
    ++changes;
    order += "previous ";
  };
  ChainDataChangeHandler(link, [&] { order += "own"; });
  // Cleared so that only the notification caused by Next is counted.
  changes = 0;
  ds->Next();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(order, "previous own");
  EXPECT_EQ(link.Field()->AsString(), "O'NEIL");

  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
  // Entering edit mode fires OnEditingChange once; the Post further down ends the mode and brings
  // the count to 2.
  EXPECT_EQ(editing, 1);
  changes = 0;
  ds->FieldByName("AGE")->SetAsInteger(34);  // another field: not this link's business
  EXPECT_EQ(changes, 0);
  ds->FieldByName("NAME")->SetAsString("O'NEILL");
  EXPECT_EQ(changes, 1);
  // What the control holds goes into the record when the record is posted.
  link.OnUpdateData = [&] { link.Field()->SetAsString("O'NEAL"); };
  // Marks the control's content as not yet written. Post then calls OnUpdateData before storing
  // the record, so O'NEAL replaces the O'NEILL set earlier, and the mark is cleared.
  link.Modified();
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "O'NEAL");
  EXPECT_FALSE(link.IsModified());
  EXPECT_FALSE(link.Editing());
  EXPECT_EQ(editing, 2);

  link.ReadOnly = true;
  // A read-only link refuses before it touches the dataset, which therefore stays in browse mode.
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  link.ReadOnly = false;

  // A disabled source looks to its links like one without a dataset. Field goes null here and
  // again on Close, so a control must fetch it anew and not keep the pointer.
  source->SetEnabled(false);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Field(), nullptr);
  source->SetEnabled(true);
  EXPECT_NE(link.Field(), nullptr);
  ds->Close();
  EXPECT_EQ(link.Field(), nullptr);
  ds->Open();

  // A data source that goes first leaves its links unlinked and its dataset unobserved.
  {
    // The opposite order: this link dies while the source lives. It must sign off, or the source
    // would later notify a destroyed object.
    TZBFieldDataLink early;
    early.SetDataSource(source.get());
  }
  // Drops the only owning reference, so the source is destroyed while link still points to it.
  source = nullptr;
  EXPECT_EQ(link.DataSource(), nullptr);
  EXPECT_EQ(link.Field(), nullptr);
  // Moves the cursor with the source gone; a dataset that still notified it would reach a
  // destroyed object.
  ds->Next();
}

TEST(UiProvider, HandsOutTheVisibleRecords) {
  Ref<TZBBasicClientDataSet> ds = UiPeopleTable();
  // Hides ADAMS, aged 25, so the packet must carry two of the three records but still both fields.
  ds->SetFilter("AGE > 30");
  ds->SetFiltered(true);
  Variant packet;
  DataSetToVariant(ds.get(), packet);
  auto copy = Construct<TZBBasicClientDataSet>();
  copy->LoadFromVariant(packet);
  EXPECT_EQ(copy->RecordCount(), 2);
  EXPECT_EQ(copy->FieldCount(), 2u);

  // A provider with no dataset throws when asked for data instead of handing out an empty packet.
  Ref<TZBProvider> empty = TComponent::Create<TZBProvider>(nullptr);
  EXPECT_THROW(empty->Data(), Exception);
}

TEST(UiLookupCombo, SearchQuotesTheTextAndNeedsAnOpenTable) {
  EXPECT_EQ(QuoteLookupSearchText("O'NEIL"), "O''NEIL");
  EXPECT_EQ(QuoteLookupSearchText("''"), "''''");
  Ref<TZBBasicClientDataSet> ds = UiPeopleTable();
  std::vector<std::string> searched;
  // Stands in for the real search: it notes what it was given and reports no match, a result
  // LookupComboSearch passes on.
  LookupSearchFn record = [&](TzbMemTable&, const AnsiString& field, const AnsiString& quoted) {
    searched.push_back(field + ":" + quoted);
    return false;
  };
  EXPECT_FALSE(LookupComboSearch(ds.get(), "NAME", "O'NEIL", record));
  EXPECT_EQ(searched, (std::vector<std::string>{"NAME:O''NEIL"}));

  // The default search goes through a filter expression, where the doubled quote is what
  // makes the text a text.
  EXPECT_TRUE(LookupComboSearch(ds.get(), "NAME", "o'ne"));
  // A leading part of the name is enough, letter case is ignored, and a hit leaves the cursor on
  // the found record.
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "O'NEIL");
  EXPECT_FALSE(LookupComboSearch(ds.get(), "NAME", "ZED"));

  // With a closed or null table the search function is not called at all, so the list of searches
  // stays at one entry.
  ds->Close();
  EXPECT_FALSE(LookupComboSearch(ds.get(), "NAME", "O'NEIL", record));
  EXPECT_FALSE(LookupComboSearch(nullptr, "NAME", "O'NEIL", record));
  EXPECT_EQ(searched.size(), 1u);
}

TEST(UiLookupCombo, DropDownIndexIsMadeOnceOrTakenFromTheTable) {
  int made = 0;
  IndexNameFn names = [&] {
    ++made;
    return AnsiString("1234567890");
  };
  Ref<TZBBasicClientDataSet> ds = UiPeopleTable();
  AnsiString created;
  // Only the part before the first tab names the field; the rest is left out when the index is
  // made.
  EXPECT_EQ(PrepareLookupDropDownIndex(ds.get(), "NAME\t20\tName", created, names), "1234567890");
  EXPECT_EQ(created, "1234567890");
  EXPECT_EQ(ds->IndexName(), "1234567890");
  ds->First();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "ADAMS");
  // The out parameter is filled only when an index is made. The second call finds the existing
  // index, returns its name and leaves this empty, so a caller can tell which indexes it created
  // itself.
  created.clear();
  EXPECT_EQ(PrepareLookupDropDownIndex(ds.get(), "name", created, names), "1234567890");
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(made, 1);

  // An index the table has on the field is used; none is made.
  Ref<TZBBasicClientDataSet> withIndex = UiPeopleTable();
  withIndex->AddIndex("byAge", "AGE", 0, "", "", 0);
  EXPECT_EQ(PrepareLookupDropDownIndex(withIndex.get(), "age\tAge", created, names), "byAge");
  EXPECT_EQ(withIndex->IndexName(), "byAge");
  EXPECT_EQ(made, 1);

  // Tables with a master, plain tables and missing fields are left alone.
  Ref<TZBBasicClientDataSet> detail = UiPeopleTable();
  // A master already governs which records show and in what order, so no index is chosen and the
  // result is an empty name.
  detail->SetMasterSource(withIndex.get());
  EXPECT_EQ(PrepareLookupDropDownIndex(detail.get(), "NAME", created, names), "");
  auto plain = Construct<TzbMemTable>();
  EXPECT_EQ(PrepareLookupDropDownIndex(plain.get(), "NAME", created, names), "");
  EXPECT_EQ(PrepareLookupDropDownIndex(ds.get(), "NOSUCH", created, names), "");
  EXPECT_EQ(made, 1);

  AnsiString random = RandomTenDigitIndexName();
  ASSERT_EQ(random.size(), 10u);
  for (char c : random) EXPECT_TRUE(c >= '0' && c <= '9');
}

TEST(UiLookupCombo, NotInListIsRefusedDuringCloseUp) {
  TLookupNotInList notInList;
  std::vector<bool> seen;
  // Leaves accept alone and records the value it arrives with. The handler still runs during a
  // close-up, but accept reaches it as false.
  notInList.SetUserHandler([&](const AnsiString&, bool& accept) { seen.push_back(accept); });
  bool accept = true;
  notInList.Current()("NEW", accept);
  EXPECT_TRUE(accept);
  notInList.CloseUp([&] {
    notInList.CloseUp([&] {
      bool inner = true;
      notInList.Current()("NEW", inner);
      EXPECT_FALSE(inner);
    });
    // Close-ups can nest, so a counter is kept and not a flag: the end of the inner one must not
    // lift the refusal of the outer one.
    EXPECT_EQ(notInList.Nesting(), 1);
  });
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // The counter must also come down when the action throws; otherwise every later entry would be
  // refused.
  EXPECT_THROW(notInList.CloseUp([] { throw Exception("list failed"); }), Exception);
  EXPECT_EQ(notInList.Nesting(), 0);
  accept = true;
  notInList.Current()("NEW", accept);
  EXPECT_TRUE(accept);
}

TEST(UiRadioGroup, ValuesAndFocusDecisions) {
  // There are fewer values than items. An empty or absent value falls back to the item's caption,
  // so item 1 yields "No" and item 2 "Maybe"; an index past the items yields an empty text.
  const std::vector<AnsiString> items = {"Yes", "No", "Maybe"}, values = {"Y", ""};
  EXPECT_EQ(RadioGroupItemValue(items, values, 0), "Y");
  EXPECT_EQ(RadioGroupItemValue(items, values, 1), "No");
  EXPECT_EQ(RadioGroupItemValue(items, values, 2), "Maybe");
  EXPECT_EQ(RadioGroupItemValue(items, values, 3), "");
  // Matching is exact, including letter case. "Yes" finds nothing because that item's value is
  // "Y", and an empty text matches no item.
  struct {
    const char* text;
    int match;
  } matches[] = {{"Y", 0}, {"y", -1}, {"Yes", -1}, {"No", 1}, {"Maybe", 2}, {"", -1}};
  for (const auto& m : matches)
    EXPECT_EQ(RadioGroupMatch(items, values, m.text), m.match) << m.text;

  TRadioGroupFocusStep checked = RadioGroupEnterFocus(1, -1, true);
  EXPECT_EQ(checked.focus, 1);
  EXPECT_FALSE(checked.guardBrowse);
  TRadioGroupFocusStep first = RadioGroupEnterFocus(-1, -1, true);
  // With nothing checked the first button takes the focus and is made a tab stop. The guard is
  // asked for only when the last argument is true.
  EXPECT_EQ(first.focus, 0);
  EXPECT_TRUE(first.makeTabStop);
  EXPECT_TRUE(first.guardBrowse);
  EXPECT_FALSE(RadioGroupEnterFocus(-1, -1, false).guardBrowse);
  // A result of -1 means the focus is left where it is.
  EXPECT_EQ(RadioGroupEnterFocus(-1, 2, true).focus, -1);

  EXPECT_EQ(RadioGroupRefocus(1, 0), 1);  // an arrow key moved the focus on a read-only field
  EXPECT_EQ(RadioGroupRefocus(1, 1), -1);
  EXPECT_EQ(RadioGroupRefocus(-1, 0), -1);
  // True when the first argument is -1 and the other two agree; the next two lines break one
  // condition each.
  EXPECT_TRUE(RadioGroupClearsFocus(-1, 1, 1));
  EXPECT_FALSE(RadioGroupClearsFocus(-1, 1, 0));
  EXPECT_FALSE(RadioGroupClearsFocus(0, 1, 1));
}

}  // namespace
}  // namespace zb
