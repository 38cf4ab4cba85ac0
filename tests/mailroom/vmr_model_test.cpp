// The mail room's model: the class registry, option rows loaded and saved, and the objects
// built from mail-box group and mail-box rows.
#include <gtest/gtest.h>

#include "data/access/thread_state.h"
#include "data/datasets/dataset_groups.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "mailroom/model/vmr_class_registry.h"
#include "support/framework/framework_fixture.h"
#include "support/mailroom/bench_classes.h"
#include "support/mailroom/mailroom_fixture.h"

namespace qx::test {
namespace {

// Covers how stored definitions become live mail room objects. A class name from a definition row
// is looked up in the registry, option rows are loaded into in-memory datasets, and the factories
// join both for a group row or a box row. Options travel in both directions as rows tagged with
// prefix, record number, "#" and field name, so PD1#EMAIL is EMAIL of record 1 under PD. The
// registry and the bench class statics outlive a single test, so the fixture prepares them before
// each one. Initialising this constant installs the framework environment before gtest runs the
// tests.
const bool kVmrModelEnv = InstallFrameworkEnvironment();

using zb::Variant;

class VmrModel : public MailroomOnFakeDB {
 protected:
  void SetUp() override {
    MailroomOnFakeDB::SetUp();
    // Definition rows name their class as text, and a factory gives no object for a name that is
    // not registered. Both bench classes must therefore be in the registry before a test asks for
    // an object.
    RegisterVmrClass(TVmrBenchMethod::StaticClass());
    RegisterVmrClass(TVmrBenchMedia::StaticClass());
    // Static members keep their values from one test to the next. The storage test compares exact
    // counts, so it needs a start from zero, with the bureau fields switched off.
    TVmrBenchMedia::storageAsks = 0;
    TVmrBenchMedia::declareBureauOptions = false;
  }

  // An option dataset with EMAIL (string) and COPIES (integer) loaded from the box's rows.
  Ref<TVmrOptionDataSet> LoadBoxOptions(int32_t box, int32_t records, const AnsiString& prefix) {
    // The fields are declared before the load because the load asserts on a dataset without fields
    // and matches stored tags against the declared names. RECORD_NUMBER is not declared here; the
    // load brings it along with the requested number of records.
    Ref<TVmrOptionDataSet> options = zb::TComponent::Create<TVmrOptionDataSet>(nullptr);
    options->FieldDefs().Add("EMAIL", zb::TFieldType::ftString, 40);
    options->FieldDefs().Add("COPIES", zb::TFieldType::ftInteger);
    LoadVmrOptions(*options, {"SB_MAIL_BOX_NBR"}, {Variant(box)}, records, prefix,
                   TSB_MAIL_BOX_OPTION::ClassType());
    return options;
  }

  // Reads the rows through a table of its own rather than the data module's, so pending changes
  // there do not show up, only what a commit has stored.
  std::vector<std::pair<AnsiString, AnsiString>> StoredOptions(int32_t box) {
    Ref<TddTable> rows = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
    rows->SetClientID(-1);
    RemoteServerDataModule::OpenDataSet(*rows, "SB_MAIL_BOX_NBR=" + std::to_string(box));
    // Sorting by tag gives the expected lists a fixed order, whatever order the save wrote the
    // rows in.
    rows->SetIndexFieldNames("OPTION_TAG");
    std::vector<std::pair<AnsiString, AnsiString>> out;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      zb::TzbField* i = rows->FieldByName("OPTION_INTEGER_VALUE");
      zb::TzbField* s = rows->FieldByName("OPTION_STRING_VALUE");
      // The integer column wins, and the string column is looked at only when the integer is Null.
      // Strings are quoted to keep the cases apart: integer 3 gives 3, text "3" gives '3', an
      // empty string gives '' and two Nulls give <null>.
      out.emplace_back(rows->FieldByName("OPTION_TAG")->AsString(),
                       i->IsNull()
                           ? (s->IsNull() ? AnsiString("<null>") : "'" + s->AsString() + "'")
                           : std::to_string(i->AsInteger()));
    }
    return out;
  }
};

TEST_F(VmrModel, RegistryKeepsTheModelOrderAndFindsConcreteClassesWithoutCase) {
  // Tearing the registry down and building it again drops the two bench classes added in SetUp,
  // which leaves exactly the model's own eight for the order check.
  FiniVmrClassRegistry();
  InitVmrClassRegistry();
  std::vector<AnsiString> names;
  for (const zb::RttiClass* cls : RegisteredVmrClasses()) names.push_back(cls->Name());
  EXPECT_EQ(names, (std::vector<AnsiString>{
                       "TVmrSeparatedPaperMediaType", "TVmrGroupedPaperMediaType",
                       "TVmrFedexService", "TVmrUpsService", "TVmrCourier2Service1",
                       "TVmrCourier2Service2", "TVmrCourier2Service3", "TVmrUspsService"}));
  struct Case {
    const char* name;
    const zb::RttiClass* found;
  } cases[] = {
      {"tvmrfedexSERVICE", &TVmrFedexService::StaticClass()},
      {"TVmrGroupedPaperMediaType", &TVmrGroupedPaperMediaType::StaticClass()},
      {"TVmrPaperMedia", nullptr},  // abstract bases are never registered
      {"TVmrDeliveryMethod", nullptr},
      {"TVmrAccountedService", nullptr},
      {"TVmrNoSuchClass", nullptr},
      {"", nullptr},
  };
  // Classes are compared by address, so the lookup has to return the very object that
  // StaticClass() gives, or null for a name it does not know.
  for (const Case& c : cases) EXPECT_EQ(FindVmrClass(c.name), c.found) << c.name;
  // A duplicate is kept; the first registration answers.
  RegisterVmrClass(TVmrFedexService::StaticClass());
  // Eight model classes plus the repeated TVmrFedexService make nine entries.
  EXPECT_EQ(RegisteredVmrClasses().size(), 9u);
  EXPECT_EQ(FindVmrClass("TVmrFedexService"), &TVmrFedexService::StaticClass());
}

TEST_F(VmrModel, OptionsSaveAsTaggedRowsAndLoadBack) {
  world->ServiceBureau();
  const int32_t box =
      Box(DefineMethod("TVmrBenchMethod", "TVmrUspsService"), DefineMedia("TVmrBenchMedia"));
  // Two records, the second left Null; the records take their places as numbers.
  Ref<TVmrOptionDataSet> options = LoadBoxOptions(box, 2, "PD");
  ASSERT_EQ(options->RecordCount(), 2);
  options->First();
  // Record numbers start at 1, matching the number in the tags: the first record is saved as
  // PD1#...
  EXPECT_EQ(options->FieldByName("RECORD_NUMBER")->AsInteger(), 1);
  EXPECT_TRUE(options->FieldByName("EMAIL")->IsNull());
  options->Edit();
  options->FieldByName("EMAIL")->SetAsString("a@x.test");
  options->FieldByName("COPIES")->SetAsInteger(3);
  options->Post();
  options->Append();
  // An appended record takes the next number, 3 after two records. Cancel then discards it, so the
  // save below still sees two records.
  EXPECT_EQ(options->FieldByName("RECORD_NUMBER")->AsInteger(), 3);
  options->Cancel();

  TSB_MAIL_BOX_OPTION* table = DM_SERVICE_BUREAU()->GetSB_MAIL_BOX_OPTION();
  RemoteServerDataModule::OpenDataSet(*table, "SB_MAIL_BOX_NBR=" + std::to_string(box));
  // The save has to put the cascade flag back to the value it found, so it is run once with the
  // flag off and once with it on.
  for (bool cascade : {false, true}) {
    SetCascadeDeleting(cascade);
    if (cascade) {
      // Drops the uncommitted rows of the first pass, so the four rows checked later come from the
      // second save alone. That save writes all of them although the options already count as
      // unmodified after the first pass.
      table->CancelChanges();
    }
    SaveVmrOptions(*options, *table, {"SB_MAIL_BOX_NBR"}, "PD", {Variant(box)});
    EXPECT_EQ(CascadeDeleteActive(), cascade) << "the flag is restored";
    EXPECT_FALSE(options->IsModified());
    EXPECT_FALSE(table->ControlsDisabled());
  }
  SetCascadeDeleting(false);
  // Up to here the rows are only pending changes in the data module's table; the commit makes them
  // visible to StoredOptions.
  CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(table)});
  EXPECT_EQ(StoredOptions(box), (std::vector<std::pair<AnsiString, AnsiString>>{
                                    {"PD1#COPIES", "3"},
                                    {"PD1#EMAIL", "'a@x.test'"},
                                    {"PD2#COPIES", "0"},     // Null integer written as 0
                                    {"PD2#EMAIL", "''"}}));  // Null string written as ""

  // Loaded back: a stored tag above the record count is left out, a missing one stays Null,
  // another prefix is not read.
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "PD3#EMAIL", Variant::Null(),
         Variant(AnsiString("third@x.test")));
  // A new dataset is filled from the stored rows, so the values checked below come from the
  // database and not from the dataset that was saved.
  Ref<TVmrOptionDataSet> again = LoadBoxOptions(box, 2, "PD");
  ASSERT_EQ(again->RecordCount(), 2);
  again->First();
  EXPECT_EQ(again->FieldByName("EMAIL")->AsString(), "a@x.test");
  EXPECT_EQ(again->FieldByName("COPIES")->AsInteger(), 3);
  again->Next();
  // EMAIL of record 2 was Null when saved and was stored as an empty string, so it reads back as
  // empty text.
  EXPECT_EQ(again->FieldByName("EMAIL")->AsString(), "");
  EXPECT_FALSE(again->IsModified()) << "the loaded state counts as unchanged";
  // No rows were stored under SD. The load still creates the one record asked for, with its fields
  // left Null.
  Ref<TVmrOptionDataSet> other = LoadBoxOptions(box, 1, "SD");
  other->First();
  EXPECT_TRUE(other->FieldByName("EMAIL")->IsNull());
  EXPECT_TRUE(other->FieldByName("COPIES")->IsNull());
}

TEST_F(VmrModel, AFailedSaveLeavesNoRowsBehind) {
  // No method or media is defined for this box. Saving options needs only the box number as key,
  // and no object is built from the row.
  const int32_t box = Box(1, 1);
  Ref<TVmrOptionDataSet> options = LoadBoxOptions(box, 2, "PD");
  TSB_MAIL_BOX_OPTION* table = DM_SERVICE_BUREAU()->GetSB_MAIL_BOX_OPTION();
  RemoteServerDataModule::OpenDataSet(*table, "SB_MAIL_BOX_NBR=" + std::to_string(box));
  int posts = 0;
  table->BeforePost = [&posts](zb::TzbMemTable&) {
    // Two records with two fields each make four posts. Failing on the third means two rows are
    // already posted when the exception leaves the save, so there is something to take back.
    if (++posts == 3) throw zb::Exception("disk full");
  };
  EXPECT_THROW(SaveVmrOptions(*options, *table, {"SB_MAIL_BOX_NBR"}, "PD", {Variant(box)}),
               zb::Exception);
  // The handler refers to the local counter, while the table comes from the data module. It is
  // removed before the commit below and before the counter goes out of scope.
  table->BeforePost = nullptr;
  // The failed row must not stay open in insert or edit state, and the two rows posted before it
  // must be gone again.
  EXPECT_EQ(table->State(), zb::TDataSetState::dsBrowse);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_FALSE(CascadeDeleteActive());
  // A commit right after the failure would send any change still pending, so an empty result shows
  // that nothing was left for the server either.
  CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(table)});
  EXPECT_TRUE(StoredOptions(box).empty());
}

TEST_F(VmrModel, BrokenLoadPreconditionsAreAssertions) {
  Ref<TVmrOptionDataSet> none = zb::TComponent::Create<TVmrOptionDataSet>(nullptr);
  EXPECT_THROW(LoadVmrOptions(*none, {"SB_MAIL_BOX_NBR"}, {Variant(1)}, 1, "",
                              TSB_MAIL_BOX_OPTION::ClassType()),
               zb::EAssertionFailed)
      << "no field declared";
  // One key column is named but no key value is given; the two lists have to be of equal length.
  Ref<TVmrOptionDataSet> keys = zb::TComponent::Create<TVmrOptionDataSet>(nullptr);
  keys->FieldDefs().Add("EMAIL", zb::TFieldType::ftString, 40);
  EXPECT_THROW(
      LoadVmrOptions(*keys, {"SB_MAIL_BOX_NBR"}, {}, 1, "", TSB_MAIL_BOX_OPTION::ClassType()),
      zb::EAssertionFailed)
      << "key count";
  // A declared field of another type fails once its tag is found.
  const int32_t box = Box(1, 1);
  // With an empty prefix the tag starts directly with the record number: 1#WHEN is field WHEN of
  // record 1.
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "1#WHEN", Variant(1),
         Variant::Null());
  Ref<TVmrOptionDataSet> typed = zb::TComponent::Create<TVmrOptionDataSet>(nullptr);
  typed->FieldDefs().Add("WHEN", zb::TFieldType::ftDateTime);
  EXPECT_THROW(LoadVmrOptions(*typed, {"SB_MAIL_BOX_NBR"}, {Variant(box)}, 1, "",
                              TSB_MAIL_BOX_OPTION::ClassType()),
               zb::EAssertionFailed);
}

TEST_F(VmrModel, ATypeWithoutBureauFieldsNeverAsksForItsStorage) {
  const int32_t media = DefineMedia("TVmrBenchMedia");
  Ref<TVmrOptionedType> plain =
      TVmrOptionedType::CreateForBureau(TVmrBenchMedia::StaticClass(), media);
  // The counter stands at zero because, with no bureau fields declared, building the object never
  // reaches the question of where they are stored.
  EXPECT_EQ(TVmrBenchMedia::storageAsks, 0);
  EXPECT_FALSE(plain->BureauOptions().Active());
  EXPECT_FALSE(plain->OwnerOptions().Active()) << "no owner rows without owner fields";

  // From here on the bench class declares a bureau field, so the next object has to ask for its
  // storage and read the TRAY row.
  TVmrBenchMedia::declareBureauOptions = true;
  Option("SB_MEDIA_TYPE_OPTION", {{"SB_MEDIA_TYPE_NBR", Variant(media)}}, "1#TRAY", Variant::Null(),
         Variant(AnsiString("T2")));
  Ref<TVmrOptionedType> withTray =
      TVmrOptionedType::CreateForMailBox(TVmrBenchMedia::StaticClass(), media, 7, "PM");
  // The count covers the whole test: none for the plain object, one for this one.
  EXPECT_EQ(TVmrBenchMedia::storageAsks, 1);
  EXPECT_EQ(VmrOptionString(withTray->BureauOptions(), "TRAY"), "T2");
  EXPECT_FALSE(withTray->OwnerOptions().Active());
}

// The primary and secondary factories differ in the column that holds the definition number and in
// the option prefix: PD and SD for methods, PM and SM for media. A group's options come from
// CL_MAIL_BOX_GROUP_OPTION, a box's from SB_MAIL_BOX_OPTION under PD and PM.
TEST_F(VmrModel, FactoriesTakeTheirColumnTableAndPrefix) {
  world->ServiceBureau();
  world->Client();
  const int32_t prim = DefineMethod("TVmrBenchMethod", "TVmrUspsService");
  // The class name is stored in capitals, so the secondary method can only be built if the
  // factory's lookup ignores case.
  const int32_t sec = DefineMethod("TVMRBENCHMETHOD", "TVmrUspsService");
  const int32_t primMedia = DefineMedia("TVmrGroupedPaperMediaType");
  const int32_t secMedia = DefineMedia("TVmrSeparatedPaperMediaType");
  const int32_t group = world->Insert(1, "CL_MAIL_BOX_GROUP",
                                      {{"DESCRIPTION", Variant(AnsiString("Group"))},
                                       {"PRIM_SB_DELIVERY_METHOD_NBR", Variant(prim)},
                                       {"SEC_SB_DELIVERY_METHOD_NBR", Variant(sec)},
                                       {"PRIM_SB_MEDIA_TYPE_NBR", Variant(primMedia)},
                                       {"SEC_SB_MEDIA_TYPE_NBR", Variant(secMedia)}});
  const PayrollWorld::Values groupKey{{"CL_MAIL_BOX_GROUP_NBR", Variant(group)}};
  for (const char* prefix : {"PD", "SD"})
    Option("CL_MAIL_BOX_GROUP_OPTION", groupKey, AnsiString(prefix) + "1#EMAIL", Variant::Null(),
           Variant(AnsiString(prefix) + "@x.test"));
  for (const char* prefix : {"PM", "SM"})
    Option("CL_MAIL_BOX_GROUP_OPTION", groupKey, AnsiString(prefix) + "1#VIEW_PASSWORD",
           Variant::Null(), Variant(AnsiString(prefix) + "-view"));
  Option("CL_MAIL_BOX_GROUP_OPTION", groupKey, "PM1#STUFF_W2", Variant::Null(),
         Variant(AnsiString("Y")));
  // The method's bureau options live with its service and the method.
  Option("SB_DELIVERY_SERVICE_OPT",
         {{"SB_DELIVERY_SERVICE_NBR", Variant(1)}, {"SB_DELIVERY_METHOD_NBR", Variant(prim)}},
         "1#FROM_ADDRESS", Variant::Null(), Variant(AnsiString("bureau@x.test")));

  TddTable& groupRow = OpenOnRow("CL_MAIL_BOX_GROUP", group);
  Ref<TVmrDeliveryMethod> primary = CreatePrimaryMethod(groupRow);
  Ref<TVmrDeliveryMethod> secondary = CreateSecondaryMethod(groupRow);
  Ref<TVmrMediaType> primaryMedia = CreatePrimaryMedia(groupRow);
  Ref<TVmrMediaType> secondaryMedia = CreateSecondaryMedia(groupRow);
  ASSERT_TRUE(primary && secondary && primaryMedia && secondaryMedia);
  EXPECT_EQ(VmrOptionString(primary->OwnerOptions(), "EMAIL"), "PD@x.test");
  EXPECT_EQ(VmrOptionString(secondary->OwnerOptions(), "EMAIL"), "SD@x.test");
  EXPECT_EQ(VmrOptionString(primary->BureauOptions(), "FROM_ADDRESS"), "bureau@x.test");
  // Both methods are of the same class, but the bureau row is keyed by the primary method's
  // number. The secondary finds no row, and VmrOptionString then gives an empty string.
  EXPECT_EQ(VmrOptionString(secondary->BureauOptions(), "FROM_ADDRESS"), "");
  EXPECT_EQ(VmrOptionString(primaryMedia->OwnerOptions(), "VIEW_PASSWORD"), "PM-view");
  EXPECT_EQ(VmrOptionString(secondaryMedia->OwnerOptions(), "VIEW_PASSWORD"), "SM-view");
  EXPECT_EQ(primaryMedia->GetRttiClass().Name(), "TVmrGroupedPaperMediaType");
  // Only PM1#STUFF_W2 is set to Y, so W2 alone is stuffed; the two options without a row count as
  // no.
  EXPECT_EQ(dynamic_cast<TVmrPaperMedia&>(*primaryMedia).GetStuffingInstruction(),
            "Checks - DO NOT Staff, W2 - Staff, 1099 - DO NOT Staff");
  EXPECT_EQ(dynamic_cast<TVmrPaperMedia&>(*secondaryMedia).GetStuffingInstruction(),
            "Stuff before mailing");
  // A group row has no mail box, so the number stays 0; objects made from a box row carry the
  // box's number.
  EXPECT_EQ(primary->MailBoxNbr, 0);

  // From a box row: its own option rows under PD and PM, the box number and description.
  const int32_t box = Box(prim, primMedia, {{"DESCRIPTION", Variant(AnsiString("Payroll box"))}});
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "PD1#EMAIL", Variant::Null(),
         Variant(AnsiString("box@x.test")));
  Option("SB_MAIL_BOX_OPTION", {{"SB_MAIL_BOX_NBR", Variant(box)}}, "PM1#STUFF_CHECKS",
         Variant::Null(), Variant(AnsiString("Y")));
  TddTable& boxRow = OpenOnRow("SB_MAIL_BOX", box);
  Ref<TVmrDeliveryMethod> boxMethod = CreateBoxMethod(boxRow);
  Ref<TVmrMediaType> boxMedia = CreateBoxMedia(boxRow);
  ASSERT_TRUE(boxMethod && boxMedia);
  EXPECT_EQ(boxMethod->MailBoxNbr, box);
  EXPECT_EQ(boxMedia->MailBoxNbr, box);
  EXPECT_EQ(boxMethod->Description, "Payroll box");
  EXPECT_EQ(VmrOptionString(boxMethod->OwnerOptions(), "EMAIL"), "box@x.test");
  // The box uses the same media definition as the group, yet W2 is now off and checks are on. The
  // object read the box's own rows and took nothing from the group's.
  EXPECT_EQ(dynamic_cast<TVmrPaperMedia&>(*boxMedia).GetStuffingInstruction(),
            "Checks - Staff, W2 - DO NOT Staff, 1099 - DO NOT Staff");
}

// A definition that leads to no usable class gives an empty Ref, so callers must test the result.
// A class of the wrong branch and a closed dataset throw instead.
TEST_F(VmrModel, FactoriesGiveNoObjectForBadDefinitions) {
  world->Client();
  RegisterVmrClass(TVmrOptionDataSet::StaticClass());  // registered, but outside the model
  const int32_t unknown = DefineMethod("TVmrNotRegistered", "TVmrUspsService");
  const int32_t outside = DefineMedia("TVmrOptionDataSet");
  const int32_t abstract = DefineMedia("TVmrPaperMedia");
  // This class is registered and belongs to the model, but it is a media type entered as a
  // delivery method.
  const int32_t mediaAsMethod = DefineMethod("TVmrSeparatedPaperMediaType", "TVmrUspsService");
  const int32_t otherBranchBox = Box(mediaAsMethod, outside);
  const int32_t group = world->Insert(1, "CL_MAIL_BOX_GROUP",
                                      {{"DESCRIPTION", Variant(AnsiString("Group"))},
                                       {"PRIM_SB_DELIVERY_METHOD_NBR", Variant(unknown)},
                                       {"SEC_SB_DELIVERY_METHOD_NBR", Variant(999)},
                                       {"PRIM_SB_MEDIA_TYPE_NBR", Variant(outside)},
                                       {"SEC_SB_MEDIA_TYPE_NBR", Variant(abstract)}});
  TddTable& groupRow = OpenOnRow("CL_MAIL_BOX_GROUP", group);
  EXPECT_FALSE(CreatePrimaryMethod(groupRow)) << "class not registered";
  EXPECT_FALSE(CreateSecondaryMethod(groupRow)) << "no definition row";
  EXPECT_FALSE(CreatePrimaryMedia(groupRow)) << "class outside the model";
  EXPECT_FALSE(CreateSecondaryMedia(groupRow)) << "abstract base";

  // A definition of the other branch is an invalid cast.
  TddTable& boxRow = OpenOnRow("SB_MAIL_BOX", otherBranchBox);
  // The lookup succeeds here, so the mismatch shows only when the object is taken as a delivery
  // method, and it surfaces as an exception rather than an empty Ref.
  EXPECT_THROW(CreateBoxMethod(boxRow), zb::EInvalidCast);

  // The factories read the definition number from the current row, so a dataset that was never
  // opened breaks their precondition.
  Ref<TqxClientDataSet> closed = zb::Construct<TqxClientDataSet>();
  EXPECT_THROW(CreatePrimaryMethod(*closed), zb::EAssertionFailed);
}

}  // namespace
}  // namespace qx::test
