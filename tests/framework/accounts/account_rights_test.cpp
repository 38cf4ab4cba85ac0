// Accounts and rights: stream forms against hand-written bytes, the groups' answers for
// missing tags, record and client checks.

#include "framework/accounts/account_rights.h"

#include <gtest/gtest.h>

#include <string>

#include "classlib/object_stream_bytes.h"
#include "framework/accounts/user_account.h"
#include "support/framework/framework_fixture.h"
#include "support/golden_bytes.h"

namespace qx {
namespace {

using test::Bytes;
using zb::Ref;
using zb::testing::ErrorText;
using zb::testing::PlainForm;
using zb::testing::ReadPlain;

// Pins the account and rights classes to exact stream bytes and checks the answers of the rights
// groups. The form tests build or read an object, compare its fields, and where they read one
// whole they also write it back to the same bytes. The rights tests work on fresh objects, where a
// missing tag, a letter's case or a state decides the answer. The framework environment is
// installed while this constant is initialised, ahead of the tests.
const bool kAccountRightsEnv = test::InstallFrameworkEnvironment();

// One golden vector per class: the object a test builds (or reads), and its plain form.
struct FormCase {
  const char* name;
  // A factory, so the object is built when its case runs and not while the table is filled.
  std::function<Ref<zb::IzbInterfacedObject>()> make;
  std::string bytes;
};

// Create supplies all six groups itself. Only Menus gets a tag here, so the other five are written
// with a count of zero.
Ref<zb::IzbInterfacedObject> FreshRights() {
  Ref<TqxSecAccountRights> rights = TqxSecAccountRights::Create("Clerk");
  rights->SetElementState('M', "mnuFile", 'Y', true);
  return rights;
}

TEST(AccountFormsTest, PlainFormsMatchHandWrittenBytes) {
  // Short strings carry a one-byte length and integers are four bytes, low byte first, so 06 00 00
  // 00 is six. The outer object starts at its revision byte, while each child is preceded by its
  // type ID.
  const FormCase cases[] = {
      {"fresh account",
       [] { return Ref<zb::IzbInterfacedObject>(TqxUserAccount::Create("default", "bob", "pw")); },
       Bytes("00"                                   // revision
             "07 \"default\" 03 \"bob\" 02 \"pw\""  // Domain, UserName, Password
             "00 00 00 00 00"                       // InternalNbr, AccountType
             "00 00 00 00"                          // RightsName, FirstName, LastName, EMail
             "00 00 00 00"                          // AccountantNbr
             "00 00 00 00 00 00 00 00")},           // ExpirationDate 0.0
      {"rights with one menu state", FreshRights,
       Bytes("00 05 \"Clerk\" 00"                    // revision, name, Flag
             "06 00 00 00"                           // six children
             "0D \"SecARElements\" 00 05 \"Menus\""  // type ID, revision, name
             "01 00 00 00 07 \"mnuFile\" 00 59 01"   // one tag: info rev, 'Y', true
             "0D \"SecARElements\" 00 07 \"Screens\" 00 00 00 00"
             "0D \"SecARElements\" 00 09 \"Functions\" 00 00 00 00"
             "14 \"SecARElementsClients\" 00 07 \"Clients\" 00 00 00 00"
             "13 \"SecARElementsFields\" 00 06 \"Fields\" 00 00 00 00"
             "14 \"SecARElementsRecords\" 00 07 \"Records\" 00 00 00 00")},
  };
  for (const FormCase& c : cases) EXPECT_EQ(PlainForm(*c.make()), c.bytes) << c.name;
}

TEST(AccountFormsTest, AccountReadsEveryField) {
  const std::string bytes = Bytes(
      "00 03 \"dom\" 03 \"amy\" 01 \"x\""
      "2A 00 00 00 01"  // InternalNbr 42, AccountType 1
      "02 \"RS\" 03 \"Amy\" 03 \"Lee\" 05 \"a@b.c\""
      "07 00 00 00"                // AccountantNbr 7
      "00 00 00 00 00 00 F0 3F");  // ExpirationDate 1.0
  // The bytes do not name their own type, so the type ID is passed beside them.
  auto account = zb::As<IqxUserAccount>(ReadPlain("UserAccount", bytes));
  EXPECT_EQ(account->GetDomain(), "dom");
  EXPECT_EQ(account->GetUserName(), "amy");
  EXPECT_EQ(account->GetPassword(), "x");
  EXPECT_EQ(account->GetInternalNbr(), 42);
  EXPECT_EQ(account->GetAccountType(), 1);
  EXPECT_EQ(account->GetRightsName(), "RS");
  EXPECT_EQ(account->GetFirstName(), "Amy");
  EXPECT_EQ(account->GetLastName(), "Lee");
  EXPECT_EQ(account->GetEMail(), "a@b.c");
  EXPECT_EQ(account->GetAccountantNbr(), 7);
  EXPECT_EQ(account->GetExpirationDate(), 1.0);
  // Writing the account back must give the input again, which ties reader and writer to the same
  // field order and widths.
  EXPECT_EQ(PlainForm(*zb::As<zb::IzbInterfacedObject>(account)), bytes);
}

TEST(AccountFormsTest, RightsReadFieldAndRecordInfosAndReplaceTheGroups) {
  const std::string bytes = Bytes(
      "00 01 \"R\" 05"  // name "R", Flag 5
      "02 00 00 00"     // two children
      "13 \"SecARElementsFields\" 00 06 \"Fields\" 01 00 00 00"
      "05 \"EE.SS\" 00 4E 00 03 \"SSN\" 09 00 00 00"  // 'N', false, FieldText, FieldNumber
      "14 \"SecARElementsRecords\" 00 07 \"Records\" 01 00 00 00"
      "06 \"C:7:CO\" 00 59 01 0C 00 00 00"  // 'Y', true, RecordNumber 12
      "01 \"t\" 05 00 00 00 \"112,5\"");    // RecordText1, RecordText2
  auto rights = zb::As<IqxSecAccountRights>(ReadPlain("SecAccountRights", bytes));
  EXPECT_EQ(rights->GetName(), "R");
  EXPECT_EQ(rights->GetFlag(), 5);
  // The stream holds only Fields and Records, so the groups that Create would supply are null
  // after the read, not empty.
  EXPECT_FALSE(rights->GetMenus());
  EXPECT_FALSE(rights->GetClients());
  // The stored tag is EE.SS. The lookup takes the parts before and after the dot separately and
  // ignores letter case.
  Ref<IqxSecFieldInfo> field = rights->GetFields()->FindField("ee", "ss");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->GetState(), 'N');
  EXPECT_EQ(field->GetFieldText(), "SSN");
  EXPECT_EQ(field->GetFieldNumber(), 9);
  Ref<IqxSecRecordInfo> record = rights->GetRecords()->GetRecordInfo(0);
  EXPECT_EQ(record->GetRecordNumber(), 12);
  EXPECT_EQ(record->GetRecordText1(), "t");
  // This text has a four-byte length in the stream, where RecordText1 has a single byte, so the
  // two are not interchangeable.
  EXPECT_EQ(record->GetRecordText2(), "112,5");
  // The group's own bytes carry no rights name, so R has to come from the rights object that read
  // it.
  EXPECT_EQ(rights->GetFields()->GetRightsName(), "R");
  EXPECT_EQ(PlainForm(*zb::As<zb::IzbInterfacedObject>(rights)), bytes);
}

TEST(AccountFormsTest, RightsWithoutChildrenHaveNoGroups) {
  auto rights = zb::As<IqxSecAccountRights>(
      ReadPlain("SecAccountRights", Bytes("00 05 \"Clerk\" 00 00 00 00 00")));
  EXPECT_FALSE(rights->GetMenus());
  EXPECT_FALSE(rights->GetScreens());
  EXPECT_FALSE(rights->GetFunctions());
  EXPECT_FALSE(rights->GetClients());
  EXPECT_FALSE(rights->GetFields());
  EXPECT_FALSE(rights->GetRecords());
  // Asking for a menu state with no Menus group answers 'N' and does not fail.
  EXPECT_EQ(rights->GetElementState('M', "x"), 'N');
}

TEST(AccountFormsTest, ReadingAGroupAddsToItsTags) {
  Ref<TqxSecElements> group = zb::Construct<TqxSecElements>();
  group->SetState("old", 'Y', false);
  // The stream brings one tag, with 52 as 'R'. It joins the tag already there, giving a count of
  // two, so a caller who wants only the streamed tags must start with an empty group.
  group->ReadFromStream(
      *zb::testing::StreamOf(Bytes("00 05 \"Menus\" 01 00 00 00 03 \"new\" 00 52 00")));
  EXPECT_EQ(group->GetName(), "Menus");
  EXPECT_EQ(group->Count(), 2);
  EXPECT_EQ(group->GetState("OLD"), 'Y');
  EXPECT_EQ(group->GetState("new"), 'R');
}

TEST(AccountFormsTest, BadInputFails) {
  // A 256-character user name cannot be written; a tag count beyond the bytes left is a read
  // error before anything is added.
  EXPECT_EQ(ErrorText([] { PlainForm(*TqxUserAccount::Create("d", std::string(256, 'u'), "")); }),
            "String is long");
  Ref<TqxSecElements> group = zb::Construct<TqxSecElements>();
  // The count FF FF FF 0F is 268435455, low byte first, but the bytes of only one tag follow.
  EXPECT_EQ(ErrorText([&] {
              group->ReadFromStream(
                  *zb::testing::StreamOf(Bytes("00 01 \"M\" FF FF FF 0F 01 \"a\" 00 59 00")));
            }),
            "Stream read error");
  // The one tag present is well formed, so a count of zero shows that the check comes before the
  // first tag is added.
  EXPECT_EQ(group->Count(), 0);
}

TEST(AccountRightsTest, GroupLettersAndMissingTags) {
  // The groups exist but hold no tags, so the table shows the defaults: 'Y' for a field or record
  // set, 'N' for a menu.
  Ref<TqxSecAccountRights> rights = TqxSecAccountRights::Create("Clerk");
  struct Case {
    char group;
    const char* tag;
    char expected;
  } cases[] = {
      {'C', "7", 'N'},        // 'C' selects no group
      {'T', "EE.SSN", 'Y'},   // missing field
      {'R', "C:1:CO", 'Y'},   // missing record set
      {'M', "mnuFile", 'N'},  // missing menu
      {'m', "mnuFile", 'N'},  // letters are case-sensitive
  };
  for (const Case& c : cases)
    EXPECT_EQ(rights->GetElementState(c.group, c.tag), c.expected) << c.group << c.tag;
  // Setting a state through 'R', 'T' or 'C' is dropped without an error. Records and clients take
  // their tags through the group itself, as RecordAndClientChecks does.
  rights->SetElementState('R', "C:1:CO", 'N', false);
  rights->SetElementState('T', "EE.SSN", 'N', false);
  rights->SetElementState('C', "7", 'Y', false);
  EXPECT_EQ(rights->GetRecords()->Count(), 0);
  EXPECT_EQ(rights->GetFields()->Count(), 0);
  EXPECT_EQ(rights->GetClients()->Count(), 0);
  rights->SetElementState('S', "scrPay", 'R', false);
  EXPECT_EQ(rights->GetElementState('S', "SCRPAY"), 'R');
}

TEST(AccountRightsTest, ModifiedFollowsRealChanges) {
  // No reference to the rights object is kept, so the group has to work through its own.
  Ref<IqxSecElements> menus = TqxSecAccountRights::Create("x")->GetMenus();
  menus->SetState("a", 'Y', true);
  EXPECT_TRUE(menus->GetModified());
  menus->ClearModified();
  menus->SetState("A", 'Y', true);  // same state and flag
  EXPECT_FALSE(menus->GetModified());
  // Only the flag differs from the stored tag, and that alone counts as a change.
  menus->SetState("a", 'Y', false);
  EXPECT_TRUE(menus->GetModified());
  // AddElement refuses a tag that is already held, even in other letter case, where SetState
  // updates it in place.
  EXPECT_THROW(menus->AddElement("A"), zb::EStringListError);
}

TEST(AccountRightsTest, RecordAndClientChecks) {
  Ref<TqxSecAccountRights> rights = TqxSecAccountRights::Create("x");
  Ref<IqxSecRecords> records = rights->GetRecords();
  int32_t index = records->AddElement("C:7:CO");
  Ref<IqxSecRecordInfo> info = records->GetRecordInfo(index);
  info->SetRecordText2("112,5");
  // With 'Y' the list "112,5" names the only records allowed, with 'N' the ones refused. Record 12
  // is not in the list although "112" contains it, so whole numbers are compared. Client 8 has no
  // tag and is allowed.
  struct Case {
    char state;
    int32_t client;
    int32_t record;
    bool allowed;
  } cases[] = {
      {'Y', 7, 5, true},  {'Y', 7, 12, false}, {'Y', 7, 112, true},
      {'N', 7, 12, true}, {'N', 7, 5, false},  {'N', 8, 5, true},  // other client
  };
  for (const Case& c : cases) {
    // The info is the live entry of the group, so the new state counts in the very next check.
    info->SetState(c.state);
    EXPECT_EQ(records->CompanyAllowed(c.client, c.record), c.allowed)
        << c.state << " " << c.client << " " << c.record;
  }
  // Company 5 of client 7 is refused in this state, so the true answer below shows that the
  // division check does not use the company's tag.
  info->SetState('N');
  EXPECT_TRUE(records->DivisionAllowed(7, 5));  // another level
  Ref<IqxSecClients> clients = rights->GetClients();
  // Clients work the other way round from records: no tag means no access, and of the states tried
  // only 'Y' grants it, 'R' does not.
  EXPECT_FALSE(clients->ClientAllowed(7));
  clients->SetState("7", 'R', false);
  EXPECT_FALSE(clients->ClientAllowed(7));
  clients->SetState("7", 'Y', false);
  EXPECT_TRUE(clients->ClientAllowed(7));
  // The whole tag has to match, so the 'Y' of client 7 does not open client 70.
  EXPECT_FALSE(clients->ClientAllowed(70));
}

}  // namespace
}  // namespace qx
