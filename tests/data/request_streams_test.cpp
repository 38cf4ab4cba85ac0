// The typed-parameter records, the request wrapper, the data request and the result reader,
// against bytes worked out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "classlib/base/exception.h"
#include "classlib/object_stream_bytes.h"
#include "data/get_data.h"
#include "support/framework/framework_fixture.h"
#include "support/golden_bytes.h"

namespace qx::test {
namespace {

const bool kRequestStreamsEnv = InstallFrameworkEnvironment();

std::string Content(const Ref<zb::IQxDualStream>& s) {
  std::string out(size_t(s->Size()), '\0');
  if (!out.empty()) std::memcpy(out.data(), s->Memory(), out.size());
  return out;
}

using zb::testing::StreamOf;

TEST(BasicParams, EachKindWritesItsRecord) {
  struct Case {
    zb::Variant value;
    const char* bytes;  // after the name "V" (01 00 00 00 "V")
  } cases[] = {
      {zb::Variant(), "00 00 00 00 00"},  // type 0, length 0, no value
      {zb::Variant::Null(), "00 00 00 00 00"},
      {zb::Variant::Integer(258), "03 04 00 00 00 02 01 00 00"},                 // int32 258
      {zb::Variant::Byte(7), "03 04 00 00 00 07 00 00 00"},                      // a Byte widened
      {zb::Variant(1.5), "06 08 00 00 00 00 00 00 00 00 00 F8 3F"},              // double 1.5
      {zb::Variant::Currency(15000), "07 08 00 00 00 98 3A 00 00 00 00 00 00"},  // 1.5 scaled
      {zb::Variant::Date(2.0), "0B 08 00 00 00 00 00 00 00 00 00 00 40"},        // day 2 as double
      {zb::Variant("ab"), "01 02 00 00 00 \"ab\""},                   // text length, text
      {zb::Variant(""), "01 00 00 00 00"},                            // empty text: length 0
      {zb::Variant(zb::WideString(u"\u00e9")), "01 01 00 00 00 E9"},  // OLE text, 8-bit
      {zb::Variant::ByteArray("\x01\x02\x03", 3), "01 03 00 00 00 01 02 03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    TQxBasicParams params;
    params.AddValue("V", c.value);
    EXPECT_EQ(Content(params.Stream()), Bytes("01 00 00 00 \"V\" ") + Bytes(c.bytes));
    // The reader decodes what was written (Empty comes back Null, bytes as text).
    zb::Variant back = params.GetValue("v");
    if (c.value.IsEmpty() || c.value.IsNull())
      EXPECT_TRUE(back.IsNull());
    else if (c.value.IsByteArray())
      EXPECT_EQ(back.AsString(), "\x01\x02\x03");
    else
      EXPECT_EQ(back.AsString(), c.value.AsString());
  }
}

TEST(BasicParams, KindsWithoutARecordFormAreRefusedAndWriteNothing) {
  TQxBasicParams params;
  params.AddValue("A", zb::Variant::Integer(1));
  std::string before = Content(params.Stream());
  for (const zb::Variant& v : {zb::Variant::Smallint(1), zb::Variant(float(1)), zb::Variant(true),
                               zb::Variant::Int64(1)}) {
    EXPECT_THROW(params.WriteValue("A", v, true), zb::EAssertionFailed);
    EXPECT_EQ(Content(params.Stream()), before);
  }
}

TEST(BasicParams, ReplaceDeleteAndAddKeepTheOtherRecordsInOrder) {
  TQxBasicParams params;
  params.AddValue("x", zb::Variant::Integer(1));
  params.AddValue("a", zb::Variant::Integer(2));
  params.AddValue("X", zb::Variant::Integer(3));
  params.AddValue("b", zb::Variant::Integer(4));
  params.AddValue("x", zb::Variant::Integer(5));
  EXPECT_EQ(params.Names(), (std::vector<AnsiString>{"x", "a", "X", "b", "x"}));
  params.DeleteValue("X");  // first, middle and last
  EXPECT_EQ(params.Names(), (std::vector<AnsiString>{"a", "b"}));
  params.WriteValue("A", zb::Variant("new"), true);
  EXPECT_EQ(params.Names(), (std::vector<AnsiString>{"b", "A"}));
  EXPECT_EQ(params.GetValue("a").AsString(), "new");
  // A reader that moved the position does not make the next write overwrite records.
  zb::Variant v;
  EXPECT_TRUE(params.FindValue("b", v));
  params.Stream()->SetPosition(0);
  params.AddValue("c", zb::Variant::Integer(6));
  EXPECT_EQ(params.Names(), (std::vector<AnsiString>{"b", "A", "c"}));
  EXPECT_FALSE(params.FindValue("none", v));
  EXPECT_THROW(params.GetValue("none"), zb::Exception);
}

TEST(BasicParams, DamagedRecordsAreStreamReadErrors) {
  const char* cases[] = {
      "01 00 00 00 \"A\" 03 FF FF FF FF",        // negative length
      "01 00 00 00 \"A\" 03 08 00 00 00 01 02",  // length past the end
      "FF FF FF FF",                             // negative name length
      "05 00 00 00 \"A\"",                       // name past the end
      "01 00 00 00 \"A\" 03 02 00 00 00 01 02",  // an integer of two bytes
      "01 00 00 00 \"A\" 02 02 00 00 00 01 02",  // a type without a decoding
      "01 00 00 00 \"A\" 03",                    // cut inside the record
  };
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    TQxBasicParams params;
    params.Stream()->WriteBuffer(Bytes(bytes).data(), int32_t(Bytes(bytes).size()));
    std::string before = Content(params.Stream());
    zb::Variant v;
    EXPECT_THROW(params.FindValue("A", v), zb::EReadError);
    // Nothing is removed from a damaged stream.
    if (std::string(bytes).find("02 02 00") == std::string::npos &&
        std::string(bytes).find("03 02 00") == std::string::npos) {
      EXPECT_THROW(params.DeleteValue("A"), zb::EReadError);
      EXPECT_EQ(Content(params.Stream()), before);
    }
  }
}

TEST(ExecDSWrapper, StreamHoldsNameParamsAndMacros) {
  Ref<TExecDSWrapper> w = TExecDSWrapper::Create("SELECT=X");
  w->SetIntegerParam("CO_NBR", 9);
  w->SetIntegerParam("co_nbr", 5);  // replaces
  w->SetMacro("COND", "a");
  EXPECT_EQ(Content(w->GetAsStream()),
            Bytes("08 00 00 00 \"SELECT=X\""  // Name
                                              // Params: revision, one value; type ID "V", revision,
                                              // name, Variant int32 5
                  " 00 01 00 00 00 01 \"V\" 00 06 \"CO_NBR\" FF 03 00 00 00 05 00 00 00"
                  // Macros: the text "a" as a string Variant (type 0x100)
                  " 00 01 00 00 00 01 \"V\" 00 04 \"COND\" FF 00 01 00 00 01 00 00 00 \"a\""));
}

TEST(ExecDSWrapper, SetParamsSharesAListAndNilEmptiesInPlace) {
  Ref<TExecDSWrapper> w = TExecDSWrapper::Create("n");
  Ref<zb::IzbListOfValues> before = w->GetParams();
  w->SetStringParam("A", "1");
  w->SetParams(nullptr);
  EXPECT_EQ(before->GetCount(), 0);
  EXPECT_EQ(w->GetParams(), before);
  Ref<zb::IzbListOfValues> shared = zb::Construct<zb::TzbListOfValues>();
  w->SetParams(shared);
  w->SetDateParam("D", 3.0);
  EXPECT_EQ(shared->GetValue("D").VarType(), zb::varDate);
  w->SetMacros(nullptr);
  EXPECT_EQ(w->GetMacros()->GetCount(), 0);
}

TEST(GetDataParams, RequestsAppendProviderClientAndWrapperBytes) {
  TGetDataParams request;
  EXPECT_EQ(request.Count(), 0);
  EXPECT_EQ(request.Stream()->Size(), 0);
  Ref<TExecDSWrapper> w = TExecDSWrapper::Create("W");
  request.AddRequest("CO_PROV", 7, w);
  w->SetIntegerParam("late", 1);  // the request kept the bytes of the time it was added
  request.AddRequest("EE_PROV", -1, TExecDSWrapper::Create(""));
  EXPECT_EQ(request.Count(), 2);
  EXPECT_EQ(Content(request.Stream()),
            Bytes("07 00 00 00 \"CO_PROV\""                           // provider name
                  " 07 00 00 00"                                      // client number 7
                  " 0F 00 00 00"                                      // nested stream of 15 bytes:
                  " 01 00 00 00 \"W\" 00 00 00 00 00 00 00 00 00 00"  // name, two empty lists
                  " 07 00 00 00 \"EE_PROV\" FF FF FF FF"              // client -1
                  " 0E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  request.Clear();
  EXPECT_EQ(request.Stream()->Size(), 0);
  EXPECT_EQ(request.Count(), 2);
}

// Records lookup-hook calls.
class THookedDataSet : public TqxCustomClientDataSet {
 public:
  void PrepareLookups() override { calls += "P"; }
  void UnprepareLookups() override { calls += "U"; }
  std::string calls;
};

// A packet of one Integer field "CO_NBR" and one record holding 5 (34 bytes).
const std::string kPacket = Bytes(
    "FF 01"                        // signature
    " 01 00 00 00"                 // one record
    " 01 00 00 00"                 // one field:
    " 06 00 00 00 \"CO_NBR\""      //   name
    " 03 00 00 00 00 00 00 00 00"  //   type 3 Integer, size 0, not required
    " 00 05 00 00 00");            // record: not null, 5
// A result entry of output values holding "R" = Integer 9 (14 bytes of records).
const std::string kValuesEntry =
    Bytes("00 0E 00 00 00 01 00 00 00 \"R\" 03 04 00 00 00 09 00 00 00");

TEST(GetDataResults, EntriesFillDatasetsOrOutputValuesInRequestOrder) {
  std::string stream = Bytes("01 22 00 00 00") + kPacket  // has data, 34 bytes of packet
                       + kValuesEntry                     // output values
                       + Bytes("01 00 00 00 00");         // has data, no packet
  TGetDataResults results(StreamOf(stream));
  auto ds = zb::Construct<THookedDataSet>();
  results.ReadDataSet(*ds, false);
  ASSERT_TRUE(ds->Active());
  EXPECT_EQ(ds->FieldByName("CO_NBR")->AsInteger(), 5);
  EXPECT_EQ(ds->calls, "PU");
  EXPECT_EQ(ds->ExecDsResult(), nullptr);

  results.ReadDataSet(*ds, false);  // data and open state untouched
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->calls, "PU");
  ASSERT_NE(ds->ExecDsResult(), nullptr);
  EXPECT_EQ(ds->ExecDsResult()->GetValue("R").AsInteger(), 9);
  EXPECT_EQ(ds->ExecDsResult()->Stream()->Position(), 0);

  results.ReadDataSet(*ds, false);  // closed; Prepare ran, Unprepare did not
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->calls, "PUP");
  EXPECT_EQ(ds->ExecDsResult(), nullptr);

  results.Rewind();
  results.ReadDataSet(*ds, true);
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->calls, "PUP");
}

TEST(GetDataResults, AnEntryIsReadToItsCountAndNoFurther) {
  // A packet followed by three bytes its count includes: the next entry is still found.
  {
    TGetDataResults results(
        StreamOf(Bytes("01 25 00 00 00") + kPacket + Bytes("AA BB CC") + kValuesEntry));
    auto ds = zb::Construct<THookedDataSet>();
    results.ReadDataSet(*ds, false);
    EXPECT_TRUE(ds->Active());
    results.ReadDataSet(*ds, false);
    ASSERT_NE(ds->ExecDsResult(), nullptr);
    EXPECT_EQ(ds->ExecDsResult()->GetValue("R").AsInteger(), 9);
  }
  // A count that cuts the packet: the reader may not take bytes of the next entry.
  {
    TGetDataResults results(StreamOf(Bytes("01 1E 00 00 00") + kPacket + kValuesEntry));
    auto ds = zb::Construct<THookedDataSet>();
    EXPECT_THROW(results.ReadDataSet(*ds, false), zb::EReadError);
    EXPECT_FALSE(ds->Active());
  }
}

TEST(GetDataResults, BadCountsAndCutStreamsAreStreamReadErrors) {
  const std::string cases[] = {
      Bytes("01 FF FF FF FF"),                                   // negative packet count
      Bytes("01 23 00 00 00") + kPacket,                         // count past the end
      Bytes("00 FF FF FF FF"),                                   // negative values count
      Bytes("00 05 00 00 00 01 00"),                             // values count past the end
      Bytes("00 0A 00 00 00 01 00 00 00 \"R\" 03 FF FF FF FF"),  // a record's length < 0
      Bytes("01 00 00"),                                         // cut count
      "",                                                        // no entry at all
  };
  for (const std::string& bytes : cases) {
    TGetDataResults results(StreamOf(bytes));
    auto ds = zb::Construct<THookedDataSet>();
    ds->SetExecDsResult(std::make_unique<TQxBasicParams>());
    EXPECT_THROW(results.ReadDataSet(*ds, false), zb::EReadError);
    EXPECT_EQ(ds->ExecDsResult(), nullptr);
    EXPECT_FALSE(ds->Active());
  }
  EXPECT_THROW(TGetDataResults(nullptr), zb::EAssertionFailed);
}

}  // namespace
}  // namespace qx::test
