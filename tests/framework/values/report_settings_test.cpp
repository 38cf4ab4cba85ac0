// Report parameters, report lists and report results: their property-stream forms against
// bytes worked out by hand, and the behaviour around them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classlib/object_stream_bytes.h"
#include "classlib/runtime/startup.h"
#include "classlib/stream/variant_stream.h"
#include "classlib/test_files.h"
#include "framework/values/report_list.h"
#include "framework/values/report_params.h"
#include "framework/values/report_results.h"
#include "support/golden_bytes.h"

namespace qx {
namespace {

using test::Bytes;
using zb::ErrorText;
using zb::StreamOf;

// A byte stream holding `bytes`, positioned at 0.
std::unique_ptr<zb::TStream> MemoryOf(const std::string& bytes) {
  auto stream = std::make_unique<zb::TQxHeapMemoryStream>();
  stream->WriteBuffer(bytes.data(), bytes.size());
  // Writing leaves the position behind the last byte, so without this step a reader would find
  // nothing.
  stream->SetPosition(0);
  return stream;
}

std::string WrittenParams(TrwReportParams& params) {
  zb::TQxHeapMemoryStream stream;
  params.WriteToStream(stream);
  // The length is passed explicitly because the form contains zero bytes, at which a plain C
  // string would end.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
}

// Reads into a new object and lets errors through. Tests that look at an object after a failed
// read must construct it themselves. The temporary stream lives until the end of the full
// expression, which covers the whole read.
Ref<TrwReportParams> ReadParams(const std::string& bytes) {
  Ref<TrwReportParams> params = zb::Construct<TrwReportParams>();
  params->ReadFromStream(*MemoryOf(bytes));
  return params;
}

class ReportSettingsTest : public ::testing::Test {
 protected:
  // Runs before the first Construct call but after the namespace-level byte constants have been
  // built, so those constants must not depend on the class library being ready.
  static void SetUpTestSuite() { zb::InitClassLibrary(); }
};

// An empty list: list start, no own properties (all at their defaults), list end,
// collection start, no items, end.
const std::string kEmptyParams = Bytes("01 00 0E 00");

// A = 5 as a 2-byte integer.
const std::string kParamA5 = Bytes(
    "01 00 0E "
    "01 "                       // item
    "04 \"Name\" 06 01 \"A\" "  // Name: short string
    "07 \"VarType\" 02 02 "     // VarType 2 (Smallint) as a 1-byte integer
    "08 \"VarValue\" 02 05 "    // Store true is the default; the value 5 in one byte
    "00 "                       // item end
    "00");                      // collection end

// An array parameter set from an empty string: an empty array of Variants.
const std::string kEmptyArrayParam = Bytes(
    "01 00 0E 01 "
    "04 \"Name\" 06 01 \"L\" "
    "07 \"VarType\" 03 0C 20 "         // 0x200C (array of Variant) as a 2-byte integer
    "08 \"VarValue\" 0A 0D 00 00 00 "  // binary block of 13 bytes:
    "FF "                              //   lead byte of the Variant form
    "0C 20 00 00 "                     //   type 0x200C
    "01 00 00 00 "                     //   one dimension
    "00 00 00 00 "                     //   of 0 elements
    "00 00");

// Compares written forms with fixed bytes, so a change in property order, in a default or in an
// integer width shows up here even if reading and writing still agree with each other.
TEST_F(ReportSettingsTest, ParameterFormsMatchHandWrittenBytes) {
  auto empty = zb::Construct<TrwReportParams>();
  EXPECT_EQ(WrittenParams(*empty), kEmptyParams);

  auto a5 = zb::Construct<TrwReportParams>();
  // The int16_t matters: it gives VarType 2, while the value itself takes a single byte in the
  // stream.
  a5->AddParam("A", Variant(int16_t(5)));
  EXPECT_EQ(WrittenParams(*a5), kParamA5);

  auto array = zb::Construct<TrwReportParams>();
  TrwReportParam* list = array->AddParam("L", Variant());
  // The array type has to be set before the value. It makes SetValue turn the empty string into an
  // empty array, where a parameter of another type would not call for that conversion.
  list->SetVarType(zb::varArray | zb::varVariant);
  list->SetValue(Variant(AnsiString()));
  EXPECT_EQ(list->GetVarType(), zb::varArray | zb::varVariant);
  // Bounds 0 and -1 describe one dimension with no elements, since the count is high minus low
  // plus 1.
  EXPECT_EQ(list->Value().LowBound(1), 0);
  EXPECT_EQ(list->Value().HighBound(1), -1);
  EXPECT_EQ(WrittenParams(*array), kEmptyArrayParam);

  // Every own property away from its default, and a parameter that is not stored.
  auto settings = zb::Construct<TrwReportParams>();
  settings->SetFileName("a.txt");
  settings->SetDuplexing(true);
  settings->SetCopies(2);
  // Bits 0 and 3 give the mask 9, but the stream lists the members by name, as "0" and "3".
  settings->SetLayers((1u << 0) | (1u << 3));
  // The third argument turns Store off. WriteToStream still writes such a parameter and records
  // the flag with it.
  settings->AddParam("B", Variant(true), false);
  EXPECT_EQ(WrittenParams(*settings),
            Bytes("01 "
                  "08 \"FileName\" 06 05 \"a.txt\" "
                  "09 \"Duplexing\" 09 "
                  "06 \"Copies\" 02 02 "
                  "06 \"Layers\" 0B 01 \"0\" 01 \"3\" 00 "  // members 0 and 3
                  "00 0E "
                  "01 04 \"Name\" 06 01 \"B\" 07 \"VarType\" 02 0B "
                  "05 \"Store\" 08 "  // false is not the default
                  "08 \"VarValue\" 09 00 "
                  "00"));
}

TEST_F(ReportSettingsTest, ReadingRestoresTheRecordedVariantType) {
  // The stream holds 5 in one byte, so only the recorded VarType can bring it back as a Smallint.
  auto a5 = ReadParams(kParamA5);
  ASSERT_EQ(a5->Count(), 1);
  EXPECT_EQ(a5->Items(0)->Name(), "A");
  EXPECT_EQ(a5->Items(0)->GetVarType(), zb::varSmallint);
  EXPECT_EQ(a5->Items(0)->Value(), Variant(int16_t(5)));
  EXPECT_EQ(a5->State(), TrwParamsState::Idle);

  auto array = ReadParams(kEmptyArrayParam);
  EXPECT_EQ(array->Items(0)->GetVarType(), zb::varArray | zb::varVariant);
  EXPECT_EQ(array->Items(0)->Value().ElementCount(), 0u);

  // An array parameter whose value is not a binary block.
  std::string notBinary = Bytes(
      "01 00 0E 01 04 \"Name\" 06 01 \"L\" 07 \"VarType\" 03 0C 20 08 \"VarValue\" 02 05 00 00");
  // Constructed here and not through ReadParams, because the half-read object is examined after
  // the error.
  auto partial = zb::Construct<TrwReportParams>();
  EXPECT_EQ(ErrorText([&] { partial->ReadFromStream(*MemoryOf(notBinary)); }),
            "Error of reading array data");
  // The state goes back to Idle even when the read throws, so a failed read does not leave the
  // object marked as busy.
  EXPECT_EQ(partial->State(), TrwParamsState::Idle);
  // What was read before the failure stays.
  ASSERT_EQ(partial->Count(), 1);
  // Name comes before VarValue in the stream, so it is already set when the value fails.
  EXPECT_EQ(partial->Items(0)->Name(), "L");
}

TEST_F(ReportSettingsTest, ArrayParameterTakesTheBinaryFormFromAString) {
  Variant array = zb::VarArrayOf({Variant(int32_t(7)), Variant("x")});
  zb::TQxHeapMemoryStream encoded;
  // The block comes from the library's own writer, so this test is about SetValue decoding it and
  // not about the exact bytes.
  zb::WriteVariantToStream(array, encoded);
  // The size is given explicitly because the encoded array contains zero bytes.
  AnsiString bytes(reinterpret_cast<const char*>(encoded.Memory()), size_t(encoded.Size()));

  auto params = zb::Construct<TrwReportParams>();
  TrwReportParam* p = params->AddParam("P", array);
  EXPECT_EQ(p->GetVarType(), zb::varArray | zb::varVariant);
  // As long as VarType is the array type, a string is taken as an encoded array and decoded, not
  // stored as text.
  p->SetValue(Variant(bytes));
  EXPECT_EQ(p->Value(), array);
  // Written and read back as the same array.
  EXPECT_EQ(ReadParams(WrittenParams(*params))->Items(0)->Value(), array);
  // A value that is not a string is taken as it is, and its type becomes VarType.
  p->SetValue(Variant(int32_t(3)));
  EXPECT_EQ(p->GetVarType(), zb::varInteger);
}

TEST_F(ReportSettingsTest, VarTypeChangeClearsTheValue) {
  auto params = zb::Construct<TrwReportParams>();
  TrwReportParam* p = params->AddParam("P", Variant(int32_t(4)));
  // Setting the type it already has is harmless and keeps the value 4.
  p->SetVarType(zb::varInteger);
  EXPECT_EQ(p->Value(), Variant(int32_t(4)));
  // A different type drops the value instead of converting 4 to 4.0, so callers set the type first
  // and the value afterwards.
  p->SetVarType(zb::varDouble);
  EXPECT_TRUE(p->Value().IsEmpty());
  EXPECT_EQ(p->GetVarType(), zb::varDouble);
}

// The plus counts only as the last character after trimming: "  out.txt+ " appends, while
// "out+.txt" does not. The stored name keeps its plus.
TEST_F(ReportSettingsTest, FileNameIsTrimmedAndAPlusAppends) {
  const struct {
    const char* given;
    const char* stored;
    bool append;
  } cases[] = {
      {"  out.txt+ ", "out.txt+", true},
      {"out.txt", "out.txt", false},
      {"\tout+.txt\r\n", "out+.txt", false},
      {"", "", false},
  };
  auto params = zb::Construct<TrwReportParams>();
  // One object goes through all the cases, so the second also proves that the append flag set by
  // the first is switched off again.
  for (const auto& c : cases) {
    params->SetFileName(c.given);
    EXPECT_EQ(params->FileName(), c.stored) << c.given;
    EXPECT_EQ(params->AppendToFile(), c.append) << c.given;
  }
}

TEST_F(ReportSettingsTest, ParametersAreFoundByNameWithoutRegardToCase) {
  auto params = zb::Construct<TrwReportParams>();
  params->AddParam("Alpha", Variant(int32_t(1)));
  // "ALPHA" matches the existing "Alpha" and replaces its value in place. That leaves two
  // parameters, with beta at index 1.
  params->AddParamArray({{"beta", Variant("b")}, {"ALPHA", Variant(int32_t(2))}});
  ASSERT_EQ(params->Count(), 2);
  EXPECT_EQ(params->FindParam("alpha")->Value(), Variant(int32_t(2)));
  EXPECT_FALSE(params->FindParam("alpha")->Store());  // AddParamArray does not store
  EXPECT_EQ(params->IndexOfParam("BETA"), 1);
  // A missing name is no error: the search gives null and the index is -1, so callers must check
  // before using either.
  EXPECT_EQ(params->FindParam("gamma"), nullptr);
  EXPECT_EQ(params->IndexOfParam("gamma"), -1);

  // The trailing plus turns on the append flag, which Reset has to clear together with the name it
  // came from. Copies returns to 1, not 0.
  params->SetFileName("f+");
  params->SetCopies(3);
  params->Reset();
  EXPECT_EQ(params->Count(), 0);
  EXPECT_EQ(params->FileName(), "");
  EXPECT_FALSE(params->AppendToFile());
  EXPECT_EQ(params->Copies(), 1);
}

// ReadFromStream replaces the items only if the stream has some. A caller who wants an empty
// stream to produce an empty list must clear the list first.
TEST_F(ReportSettingsTest, ReadingAnEmptyListKeepsTheItems) {
  auto params = zb::Construct<TrwReportParams>();
  params->AddParam("Kept", Variant(int32_t(1)));
  params->ReadFromStream(*MemoryOf(kEmptyParams));
  EXPECT_EQ(params->Count(), 1);
  // A list with items replaces them.
  params->ReadFromStream(*MemoryOf(kParamA5));
  // The count is 1 and not 2: the items read take the place of "Kept" and are not appended to it.
  ASSERT_EQ(params->Count(), 1);
  EXPECT_EQ(params->Items(0)->Name(), "A");

  // LoadFromStream of the report list and results empties first.
  auto results = zb::Construct<TrwReportResults>();
  // An item is added before each load, since otherwise a count of 0 would prove nothing.
  results->Add();
  // The bytes of an empty parameter list also serve for results, because an empty list without own
  // properties has the same form in both.
  results->LoadFromStream(StreamOf(kEmptyParams));
  EXPECT_EQ(results->Count(), 0);
  results->Add();
  // A null stream is accepted and acts like an empty one.
  results->LoadFromStream(nullptr);
  EXPECT_EQ(results->Count(), 0);
}

TEST_F(ReportSettingsTest, SaveToFileReplacesTheFile) {
  zb::testfiles::TempFolder folder;
  std::string path = folder.Path("params.rwp");
  // The old content is 100 bytes and the new form only 35, so a save that did not cut the file
  // would leave a tail of x characters.
  zb::testfiles::WriteFile(path, std::string(100, 'x'));
  auto params = zb::Construct<TrwReportParams>();
  params->AddParam("A", Variant(int16_t(5)));
  params->SaveToFile(path);
  EXPECT_EQ(zb::testfiles::ReadFile(path), kParamA5);
}

// A report list entry with a date: VmrEventDate 45000 as an extended value.
const std::string kListWithDate = Bytes(
    "01 00 0E 01 "
    "03 \"NBR\" 02 05 "
    "05 \"Level\" 06 01 \"C\" "  // Tag and VmrTag empty: not written
    "08 \"VmrCoNbr\" 02 00 "     // integers without default: written
    "08 \"VmrPrNbr\" 02 00 "
    "0C \"VmrEventDate\" 05 "
    "00 00 00 00 00 00 C8 AF 0E 40 "  // 0xAFC8 << 48, exponent 16383+15
    "06 \"Params\" 01 00 0E 00 "      // the entry's parameters, full form
    "00 00");

TEST_F(ReportSettingsTest, ReportListFormAndRoundTrip) {
  auto list = zb::Construct<TrwReportList>();
  TrwRepParams* entry = list->Add();
  entry->NBR = 5;
  entry->Level = "C";
  entry->VmrEventDate = 45000.0;
  // Saving leaves the stream at its end, so anyone who reads it next must move it back to 0 first.
  Ref<zb::IQxDualStream> stream = list->SaveToStream();
  EXPECT_EQ(stream->Position(), stream->Size());
  EXPECT_EQ(stream->GetAsString(), kListWithDate);

  // Entries' parameters come back with their recorded Variant types.
  entry->Params().AddParam("A", Variant(int16_t(5)));
  entry->Caption = "Cap";
  list->Descr = "D";
  stream = list->SaveToStream();
  // Loading starts at the current position, which is still the end after the save.
  stream->SetPosition(0);
  auto back = zb::Construct<TrwReportList>();
  back->LoadFromStream(stream);
  ASSERT_EQ(back->Count(), 1);
  EXPECT_EQ(back->Descr, "D");
  // 45000 is a whole number that both the extended form and a double hold exactly, so a plain
  // equality check is enough.
  EXPECT_EQ(back->GetItem(0)->VmrEventDate, 45000.0);
  EXPECT_EQ(back->GetItem(0)->Caption, "Cap");
  ASSERT_EQ(back->GetItem(0)->Params().Count(), 1);
  EXPECT_EQ(back->GetItem(0)->Params().Items(0)->Value(), Variant(int16_t(5)));
  // The parameters nested in an entry must leave their reading state too, not just the list around
  // them.
  EXPECT_EQ(back->GetItem(0)->Params().State(), TrwParamsState::Idle);
}

// Two copies are checked: AddReport copies the parameters it is given, and Assign copies whole
// entries with their parameters.
TEST_F(ReportSettingsTest, ReportListCopies) {
  auto params = zb::Construct<TrwReportParams>();
  params->AddParam("X", Variant(int32_t(1)));
  params->SetCopies(2);
  auto list = zb::Construct<TrwReportList>();
  list->Descr = "D";
  // The parameters are copied during this call, so "Y", added to the source later, does not reach
  // the entry.
  TrwRepParams* entry = list->AddReport(7, "S", *params, "T");
  entry->FixedMailBoxGroupNbr = 9;
  entry->CheckKind = 2;
  entry->VmrTag = "1;2";
  params->AddParam("Y", Variant(int32_t(2)));  // the entry holds a copy
  EXPECT_EQ(entry->Params().Count(), 1);

  auto copy = zb::Construct<TrwReportList>();
  copy->Assign(list.get());
  ASSERT_EQ(copy->Count(), 1);
  const TrwRepParams& c = *copy->GetItem(0);
  EXPECT_EQ(copy->Descr, "D");
  EXPECT_EQ(c.NBR, 7);
  EXPECT_EQ(c.Level, "S");
  EXPECT_EQ(c.Tag, "T");
  EXPECT_EQ(c.VmrTag, "1;2");
  EXPECT_EQ(c.FixedMailBoxGroupNbr, 9);
  EXPECT_EQ(c.CheckKind, 2);
  EXPECT_EQ(c.Params().Copies(), 2);
  EXPECT_EQ(c.Params().FindParam("x")->Value(), Variant(int32_t(1)));
  // Different addresses show that each entry owns its parameters, so a change in the copy leaves
  // the source list alone.
  EXPECT_NE(&c.Params(), &entry->Params());
}

// One result with data, everything else at its defaults.
const std::string kResultWithData = Bytes(
    "01 00 0E 01 "
    "03 \"NBR\" 02 00 "
    "08 \"VmrCoNbr\" 02 00 "
    "08 \"VmrPrNbr\" 02 00 "
    "08 \"VmrEeNbr\" 02 00 "   // MediaType 'U' is the default
    "09 \"PagesInfo\" 0E 00 "  // no pages
    "06 \"Layers\" 0B 00 "     // no default: the empty set is written
    "0A \"ReportName\" 06 01 \"R\" "
    "0A \"ReportType\" 07 08 \"rtReport\" "
    "0C \"ReturnValues\" 0E 00 "
    "07 \"Params2\" 09 03 00 00 00 \"xyz\" "  // has data: true, length, bytes
    "00 00");

TEST_F(ReportSettingsTest, ResultFormAndRoundTrip) {
  auto results = zb::Construct<TrwReportResults>();
  // Only name, type and data are given, so the expected bytes also show which properties are
  // written although nothing has set them.
  results->AddResult("R", TReportType::rtReport, StreamOf("xyz"));
  Ref<zb::IQxDualStream> stream = results->SaveToStream();
  EXPECT_EQ(stream->GetAsString(), kResultWithData);

  // CreateFromStream reads from the current position, so the saved stream must be rewound first.
  stream->SetPosition(0);
  auto back = TrwReportResults::CreateFromStream(stream);
  ASSERT_EQ(back->Count(), 1);
  EXPECT_EQ(back->GetItem(0)->ReportName, "R");
  EXPECT_EQ(back->GetItem(0)->ReportType, TReportType::rtReport);
  ASSERT_TRUE(back->GetItem(0)->Data);
  EXPECT_EQ(back->GetItem(0)->Data->GetAsString(), "xyz");

  // Every published property away from its default survives the trip.
  TrwReportResult* r = results->GetItem(0);
  // The numbers vary in size and sign to reach different integer widths: 300 needs two bytes,
  // 70000 does not fit in 16 bits, and VmrCoNbr is negative.
  r->NBR = 300;
  r->Level = "B";
  r->Tag = "t";
  r->VmrTag = "1;2";
  r->VmrCoNbr = -1;
  r->VmrPrNbr = 70000;
  r->VmrEeNbr = 3;
  r->VmrEventDate = 45000.5;
  r->VmrJobDescr = "job";
  r->MediaType = 'P';
  r->PagesInfo().Add()->WidthMM = 210;
  // Bit 31 is the highest of the 32 possible members, and the unsigned 1u keeps the shift out of
  // the sign bit.
  r->Layers = 1u << 31;
  r->Copies = 0;
  r->Tray = "2";
  r->OutBinNbr = 4;
  r->FileName = "f";
  r->ReportType = TReportType::rtHR;
  r->ErrorMessage = "e";
  r->WarningMessage = "w";
  r->ReturnValues().AddParam("V", Variant(2.5));
  // With the data taken away, the same trip checks that a result without data comes back without
  // any, and not with an empty stream.
  r->Data = nullptr;
  results->PrinterName = "P1";
  results->Descr = "D";
  stream = results->SaveToStream();
  stream->SetPosition(0);
  back = TrwReportResults::CreateFromStream(stream);
  const TrwReportResult& b = *back->GetItem(0);
  EXPECT_EQ(back->PrinterName, "P1");
  EXPECT_EQ(back->Descr, "D");
  EXPECT_EQ(b.NBR, 300);
  EXPECT_EQ(b.Level, "B");
  EXPECT_EQ(b.Tag, "t");
  EXPECT_EQ(b.VmrTag, "1;2");
  EXPECT_EQ(b.VmrCoNbr, -1);
  EXPECT_EQ(b.VmrPrNbr, 70000);
  EXPECT_EQ(b.VmrEeNbr, 3);
  EXPECT_EQ(b.VmrEventDate, 45000.5);
  EXPECT_EQ(b.VmrJobDescr, "job");
  EXPECT_EQ(b.MediaType, 'P');
  ASSERT_EQ(b.PagesInfo().Count(), 1);
  EXPECT_EQ(b.PagesInfo().Items(0)->WidthMM, 210);
  EXPECT_EQ(b.Layers, 1u << 31);
  EXPECT_EQ(b.Copies, 0);
  EXPECT_EQ(b.Tray, "2");
  EXPECT_EQ(b.OutBinNbr, 4);
  EXPECT_EQ(b.FileName, "f");
  EXPECT_EQ(b.ReportType, TReportType::rtHR);
  EXPECT_EQ(b.ErrorMessage, "e");
  EXPECT_EQ(b.WarningMessage, "w");
  // 2.5 and 45000.5 are exact binary fractions, so neither comparison needs a tolerance.
  EXPECT_EQ(b.ReturnValues().FindParam("v")->Value(), Variant(2.5));
  EXPECT_FALSE(b.Data);
}

// Data has been stored under three property names: a string "Data", a block "Params" and the
// present "Params2". Reading accepts each of them and fills the same Data field.
TEST_F(ReportSettingsTest, OlderResultStreamsCarryDataAsDataOrParams) {
  const struct {
    const char* name;
    std::string item;
  } cases[] = {
      {"Data string", "04 \"Data\" 06 03 \"abc\" "},
      {"Params block",
       "06 \"Params\" 0A 08 00 00 00 "  // binary block of 8 bytes:
       "01 03 00 00 00 \"abc\" "},      //   has data, length 3, bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case supplies one property in the byte notation, placed between a common start and the
    // two end marks before the whole text is converted.
    auto results = TrwReportResults::CreateFromStream(
        StreamOf(Bytes("01 00 0E 01 0A \"ReportName\" 06 01 \"R\" " + c.item + "00 00")));
    ASSERT_EQ(results->Count(), 1);
    ASSERT_TRUE(results->GetItem(0)->Data);
    EXPECT_EQ(results->GetItem(0)->Data->GetAsString(), "abc");
  }
  // An empty "Data" string and a "Params" block without data give no data.
  auto none = TrwReportResults::CreateFromStream(StreamOf(
      Bytes("01 00 0E 01 04 \"Data\" 06 00 06 \"Params\" 0A 01 00 00 00 00 07 \"Params2\" 09 "
            "00 00 00 00 00 00")));
  // The stream ends with a "Params2" that says it has data but gives length 0. That also leaves
  // Data unset, so a length of 0 counts as no data.
  EXPECT_FALSE(none->GetItem(0)->Data);
}

// FF FF FF 7F is the length 2147483647, followed by only a few bytes. The older block declares 5
// bytes, which its flag and length use up completely. The short stream ends after two of the four
// length bytes.
TEST_F(ReportSettingsTest, BadResultStreamsFailBeforeAllocating) {
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"data longer than the stream", "01 00 0E 01 07 \"Params2\" 09 FF FF FF 7F \"ab\" 00 00",
       "Stream read error"},
      {"older block longer than itself",
       "01 00 0E 01 06 \"Params\" 0A 05 00 00 00 01 FF FF FF 7F 00 00", "Stream read error"},
      {"cut short", "01 00 0E 01 07 \"Params2\" 09 03 00", "Stream read error"},
      {"unknown property",
       "01 00 0E 01 0A \"ReportName\" 06 01 \"R\" 00 "
       "01 04 \"Nope\" 02 00 00 00",
       "Property Nope does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new object, so nothing left from an earlier failure can influence the next
    // one.
    auto results = zb::Construct<TrwReportResults>();
    EXPECT_EQ(ErrorText([&] { results->LoadFromStream(StreamOf(Bytes(c.bytes))); }), c.error);
  }
  // What was read before a failure stays: the first result, complete.
  auto results = zb::Construct<TrwReportResults>();
  // ErrorText catches the exception, so the test can go on and look at the object. Index 3 is the
  // unknown-property case and must follow any reordering of the table.
  ErrorText([&] { results->LoadFromStream(StreamOf(Bytes(cases[3].bytes))); });
  // At least 1 and not exactly 1, because the failing second result may already have been added
  // when its property is refused.
  ASSERT_GE(results->Count(), 1);
  EXPECT_EQ(results->GetItem(0)->ReportName, "R");
}

TEST_F(ReportSettingsTest, MessagesMovesAndCopiesOfResults) {
  auto results = zb::Construct<TrwReportResults>();
  results->AddResult("A", TReportType::rtReport, nullptr)->ErrorMessage = "x";
  results->AddResult("B", TReportType::rtCheck, nullptr)->WarningMessage = "w";
  results->AddResult("C", TReportType::rtReport, nullptr)->ErrorMessage = "y";
  // Each message is preceded by its report name, and entries are separated by two carriage
  // returns. B has no error text and leaves no gap.
  EXPECT_EQ(results->GetErrorMessages(), "A: x\r\rC: y");
  EXPECT_EQ(results->GetWarningMessages(), "B: w");

  Ref<zb::IQxDualStream> data = StreamOf("data");
  results->GetItem(0)->Data = data;
  results->GetItem(0)->PrinterRec.PrinterName = "Laser";
  results->GetItem(0)->Secured = 1;
  results->GetItem(0)->PagesInfo().Add()->SimplexPageCount = 3;
  results->PrinterName = "P";
  auto copy = zb::Construct<TrwReportResults>();
  // Assign gives the copy its own items, but the data stream inside them is the same object.
  // Moving its position or writing to it through one list is seen through the other.
  copy->Assign(results.get());
  ASSERT_EQ(copy->Count(), 3);
  EXPECT_EQ(copy->PrinterName, "P");
  EXPECT_EQ(copy->GetItem(0)->Data.get(), data.get());  // shared, not duplicated
  EXPECT_EQ(copy->GetItem(0)->PrinterRec.PrinterName, "Laser");
  EXPECT_EQ(copy->GetItem(0)->Secured, 1);
  EXPECT_EQ(copy->GetItem(0)->PagesInfo().Items(0)->SimplexPageCount, 3);
  EXPECT_EQ(copy->GetItem(2)->ErrorMessage, "y");

  auto target = zb::Construct<TrwReportResults>();
  target->Add()->ReportName = "T";
  // Items are taken from the end of the source, so A, B, C arrive as C, B, A behind the existing
  // T. Callers must not expect the original order.
  results->MoveItemsTo(*target);
  EXPECT_EQ(results->Count(), 0);
  ASSERT_EQ(target->Count(), 4);
  EXPECT_EQ(target->GetItem(1)->ReportName, "C");
  EXPECT_EQ(target->GetItem(2)->ReportName, "B");
  EXPECT_EQ(target->GetItem(3)->ReportName, "A");
  // The data stream moves with its item and is not copied on the way.
  EXPECT_EQ(target->GetItem(3)->Data.get(), data.get());
}

TEST_F(ReportSettingsTest, SizeHintCountsTextsAndData) {
  auto results = zb::Construct<TrwReportResults>();
  EXPECT_EQ(results->GetStreamSizeHint(), 0);
  TrwReportResult* r = results->AddResult("ignored", TReportType::rtReport, StreamOf("12345"));
  r->Tag = "ab";
  r->ErrorMessage = "cde";
  r->WarningMessage = "f";
  results->Add()->Tag = "g";
  // The first result counts 2 for its tag, 3 and 1 for its messages, 5 for its data and 4 more.
  // The second has no data and adds only its tag, which makes 16. The report name "ignored" is not
  // counted.
  EXPECT_EQ(results->GetStreamSizeHint(), 2 + 3 + 1 + 5 + 4 + 1);
  // A report list answers -1 even when empty, where results answer 0, so a caller must not use the
  // hint as a size without checking it.
  EXPECT_EQ(zb::Construct<TrwReportList>()->GetStreamSizeHint(), -1);
}

}  // namespace
}  // namespace qx
