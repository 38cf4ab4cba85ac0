// Dataset mementos on plain client datasets: the named stack with its pending key, and an
// edit and an insert recorded and put back.
#include "data/datasets/ds_memento.h"

#include <gtest/gtest.h>

namespace qx::test {
namespace {

using zb::TDataSetState;
using zb::TFieldType;

// A dataset named name with the key column name + "_NBR" and NAME, holding rows 1/a, 2/b.
Ref<TqxClientDataSet> Table(const char* name) {
  auto ds = zb::Construct<TqxClientDataSet>();
  ds->SetName(name);
  ds->FieldDefs().Add(AnsiString(name) + "_NBR", TFieldType::ftInteger);
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  ds->CreateDataSet();
  ds->AppendRecord({zb::Variant(1), zb::Variant("a")});
  ds->AppendRecord({zb::Variant(2), zb::Variant("b")});
  ds->First();
  return ds;
}

std::string Stack(const TDSMementoManager& m) {
  std::string s;
  for (const AnsiString& n : m.Names()) s += n;
  return s + "|" + m.PendingKey();
}

// Each step is one call; the stack (oldest first) and pending key after it, or a failure.
TEST(DSMementoManager, FollowsTheStackAndPendingKeyRules) {
  struct Step {
    char op;  // 'S' save name with key, 'R' restore name
    const char* name;
    const char* key;
    const char* after;  // stack|pending, or "fail"
  };
  const std::vector<std::vector<Step>> scripts = {
      // Restoring the pending key keeps the stack; saving again under the same name with a
      // pending key replaces the newest memento.
      {{'S', "A", "K", "A|K"},
       {'R', "K", "", "A|"},
       {'S', "A", "K1", "AA|K1"},
       {'S', "A", "K2", "AA|K2"}},
      // Restoring B drops it and everything newer; a name not on the stack drops all.
      {{'S', "A", "K", "A|K"},
       {'R', "K", "", "A|"},
       {'S', "B", "K", "AB|K"},
       {'R', "K", "", "AB|"},
       {'S', "C", "K", "ABC|K"},
       {'R', "K", "", "ABC|"},
       {'R', "B", "", "A|"},
       {'R', "Z", "", "|"}},
      // With a key pending, another name that is not on the stack drops all; one on the
      // stack is restored.
      {{'S', "A", "K", "A|K"}, {'R', "Z", "", "|"}},
      {{'S', "A", "K", "A|K"}, {'R', "K", "", "A|"}, {'S', "B", "K", "AB|K"}, {'R', "A", "", "|"}},
      // Contract violations.
      {{'S', "A", "A", "fail"}},
      {{'S', "A", "", "fail"}},
      {{'S', "A", "K", "A|K"}, {'S', "B", "K", "fail"}},
  };
  TArrayDS dataSets{Table("CO")};
  for (size_t s = 0; s < scripts.size(); ++s) {
    auto manager = zb::Construct<TDSMementoManager>();
    for (const Step& step : scripts[s]) {
      auto run = [&] {
        if (step.op == 'S')
          manager->SaveMemento(step.name, dataSets, step.key);
        else
          manager->RestoreMemento(step.name, dataSets);
      };
      if (std::string(step.after) == "fail") {
        EXPECT_THROW(run(), zb::EAssertionFailed) << "script " << s;
      } else {
        run();
        EXPECT_EQ(Stack(*manager), step.after) << "script " << s << " " << step.op << step.name;
      }
    }
  }
}

TEST(DSMementoManager, PutsBackAnEditAndAnInsertWithoutTellingOfTheInsert) {
  Ref<TqxClientDataSet> co = Table("CO");
  Ref<TqxClientDataSet> ee = Table("EE");
  int inserts = 0;
  ee->OnBeforeInsertNotify = [&](TqxClientDataSet&) { ++inserts; };
  auto startEditing = [&] {
    co->Last();
    co->Edit();
    co->FieldByName("NAME")->SetAsString("changed");
    ee->Insert();
    ee->FieldByName("NAME")->SetAsString("new");
  };
  auto stopEditing = [&] {
    co->Cancel();
    ee->Cancel();
  };
  Ref<TDSMementoManager> manager = zb::Construct<TDSMementoManager>();
  TDSMementoManager& stack = *manager;

  // Datasets that edit nothing give an empty memento, which restores nothing.
  manager->SaveMemento("M", {co, ee}, "K");
  manager->RestoreMemento("M", {co, ee});
  EXPECT_EQ(co->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stack(stack), "|");

  // A record whose dataset is not given cannot be put back; the memento goes all the same.
  startEditing();
  manager->SaveMemento("M", {ee, co}, "K");
  stopEditing();
  EXPECT_THROW(manager->RestoreMemento("M", {co}), zb::EAssertionFailed);
  EXPECT_EQ(Stack(stack), "|");

  startEditing();
  manager->SaveMemento("M", {ee, co}, "K");
  stopEditing();
  inserts = 0;
  manager->RestoreMemento("M", {co, ee});
  EXPECT_EQ(co->State(), TDataSetState::dsEdit);
  EXPECT_EQ(co->FieldByName("CO_NBR")->AsInteger(), 2);
  EXPECT_EQ(co->FieldByName("NAME")->AsString(), "changed");
  EXPECT_EQ(ee->State(), TDataSetState::dsInsert);
  EXPECT_EQ(ee->FieldByName("NAME")->AsString(), "new");
  EXPECT_EQ(inserts, 0);
  stopEditing();
  ee->Insert();
  EXPECT_EQ(inserts, 1);  // the event is back
  ee->Cancel();
}

TEST(DSMementoManager, ARecordedDataSetNeedsItsKeyColumn) {
  auto ds = zb::Construct<TqxClientDataSet>();
  ds->SetName("XX");
  ds->FieldDefs().Add("NAME", TFieldType::ftString, 10);
  ds->CreateDataSet();
  ds->Append();
  Ref<IDSMementoManager> manager = CreateDSMementoManager();
  EXPECT_THROW(manager->SaveMemento("M", {ds}, "K"), zb::EDatabaseError);
  ds->Cancel();
  manager->SaveMemento("M", {ds}, "K");  // nothing pending was left behind
}

}  // namespace
}  // namespace qx::test
