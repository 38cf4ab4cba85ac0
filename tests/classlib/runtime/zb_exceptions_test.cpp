/*
 * Checks that exceptions written to a byte stream come back as objects of the right class with
 * their code, texts and time stamp, both inside one process and from a second one. Small helpers
 * turn byte vectors into streams and back, so the tests can hold the format against hand-laid
 * bytes as well as against what GetAsStream writes. The class name in the stream is looked up in a
 * registry shared by the tests, and a name that isn't found falls back to EzbException. The
 * remaining tests cover raising by move, the order of registrations, wrapping of foreign
 * exceptions and damaged input.
 */
#include "classlib/runtime/zb_exceptions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <typeinfo>

#include "classlib/runtime/error_text.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/runtime/startup.h"
#include "support/run_program.h"
#include "support/test_build.h"

namespace zb {
namespace {

using ByteVector = std::vector<uint8_t>;

// Callers pass the result on without rewinding it, so these tests also need
// CreateExceptionFromStream to cope with a stream that was just written. An empty vector gives an
// empty stream, which the cut at 0 relies on.
Ref<IQxDualStream> StreamOf(const ByteVector& bytes) {
  Ref<IQxDualStream> s = TMemStream::Create();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return s;
}

// Rewinds first, because GetAsStream hands its stream over positioned at the end and a read from
// there would find nothing.
ByteVector BytesOf(const Ref<IQxDualStream>& s) {
  ByteVector out(static_cast<size_t>(s->Size()));
  s->SetPosition(0);
  s->ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

ByteVector Concat(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const ByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Copies the characters without the terminating zero. The format has none, so the length must be
// put in front by hand.
ByteVector Text(const char* s) { return ByteVector(s, s + strlen(s)); }

// ENoRights, ErrorCode 7, HelpContext 3, MessageText "No", TimeStamp 45000.5, no details,
// no stack.
const ByteVector kNoRights = Concat({
    {0x09},
    Text("ENoRights"),
    {0x07, 0x00, 0x00, 0x00},
    {0x03, 0x00, 0x00, 0x00},
    {0x02, 0x00, 0x00, 0x00},
    Text("No"),
    {0x00, 0x00, 0x00, 0x00, 0x10, 0xF9, 0xE5, 0x40},
    {0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00},
});

// The set-up runs once, before the first test of the suite, not before each test. Registrations
// made inside a test are not undone, so names used there should not clash with those of other
// tests.
class ExceptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitClassLibrary(); }
};

TEST_F(ExceptionsTest, GoldenStreamIsReadWithItsClassAndWrittenBackUnchanged) {
  std::unique_ptr<Exception> e = CreateExceptionFromStream(*StreamOf(kNoRights));
  // The cast checks the object's real type; comparing ClassName alone would not show that the
  // right C++ class was built.
  auto* r = dynamic_cast<qx::ENoRights*>(e.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ErrorCode(), 7);
  EXPECT_EQ(r->HelpContext(), 3);
  EXPECT_EQ(r->MessageText(), "No");
  EXPECT_EQ(r->Message(), "No");
  EXPECT_EQ(r->TimeStamp(), 45000.5);
  Ref<IQxDualStream> written = r->GetAsStream();
  EXPECT_EQ(written->Position(), written->Size());
  EXPECT_EQ(BytesOf(written), kNoRights);
}

TEST_F(ExceptionsTest, WrapperGoldenStreamCarriesTheWrappedClassName) {
  // The offset 10 skips the length byte and the nine letters of "ENoRights", leaving the fields
  // from ErrorCode on. The new lengths are 0x0F = 15 for "EzbVCLException" and 0x10 = 16 for
  // "EAccessViolation", whose name follows the last ordinary field.
  ByteVector wrapped = Concat({{0x0F},
                               Text("EzbVCLException"),
                               ByteVector(kNoRights.begin() + 10, kNoRights.end()),
                               {0x10},
                               Text("EAccessViolation")});
  std::unique_ptr<Exception> e = CreateExceptionFromStream(*StreamOf(wrapped));
  EXPECT_NE(dynamic_cast<EAccessViolation*>(e.get()), nullptr);
  EXPECT_STREQ(e->ClassName(), "EAccessViolation");
  EXPECT_EQ(e->Message(), "No");
  EXPECT_EQ(e->HelpContext(), 3);
}

TEST_F(ExceptionsTest, RoundTripKeepsCodeTimeStampAndTexts) {
  EzbException original("some message", false, 7, 0);
  std::unique_ptr<Exception> back = CreateExceptionFromStream(*original.GetAsStream());
  auto* e = dynamic_cast<EzbException*>(back.get());
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->ClassName(), "EzbException");
  EXPECT_EQ(e->ErrorCode(), 7);
  // Exact comparison of the time stamps is intended: the stream must carry the value without
  // rounding.
  EXPECT_EQ(e->TimeStamp(), original.TimeStamp());
  EXPECT_EQ(e->Message(), "some message");
  EXPECT_EQ(e->Details(), "");
}

TEST_F(ExceptionsTest, DetailsAndStackAreNotRepeatedPerHop) {
  EzbException original("M", "D", false, 0, 0);
  EXPECT_EQ(original.Message(), "M\r$DETAILB$\rD\r$DETAILE$");
  original.SetStackInfo("S");
  AnsiString composed = original.Message();
  // The parser returns details and stack as one text, with D ahead of S and carriage returns
  // around them.
  EXPECT_EQ(ParseExtendedErrorMessage(composed).Details, "\r\rD\r\r\rS\r");
  std::unique_ptr<Exception> hop1 = CreateExceptionFromStream(*original.GetAsStream());
  // The second hop is made from the first hop's object. If a hop stored the composed message as
  // its plain text, the details and stack would be added again here and the message would grow.
  std::unique_ptr<Exception> hop2 =
      CreateExceptionFromStream(*dynamic_cast<EzbException&>(*hop1).GetAsStream());
  EXPECT_EQ(hop1->Message(), composed);
  EXPECT_EQ(hop2->Message(), composed);
  EXPECT_EQ(dynamic_cast<EzbException&>(*hop2).Details(), "D");
  EXPECT_EQ(dynamic_cast<EzbException&>(*hop2).StackInfo(), "S");
}

TEST_F(ExceptionsTest, PlainConstructionKeepsTheMessageInMessageText) {
  qx::EInvalidLogin e("Wrong password", 12);
  EXPECT_EQ(e.MessageText(), "Wrong password");
  std::unique_ptr<Exception> back = CreateExceptionFromStream(*e.GetAsStream());
  EXPECT_NE(dynamic_cast<qx::EInvalidLogin*>(back.get()), nullptr);
  EXPECT_EQ(back->Message(), "Wrong password");
  EXPECT_EQ(back->HelpContext(), 12);
  // EXPECT_THROW also accepts derived classes, so this line and the next check that handlers for
  // the base classes catch these exceptions.
  EXPECT_THROW(back->Raise(), qx::EqxException);
  EXPECT_THROW(CheckCondition<qx::ESilentAccrualException>(false, "x"), qx::EAccrualException);
}

// Raising by moving throws the exception's own class with its whole text, however the class
// was made: the base, the macro, the travelling classes, the wrapper and the assertion.
TEST_F(ExceptionsTest, RaiseMovedThrowsItsOwnClassWithItsText) {
  std::vector<std::unique_ptr<Exception>> cases;
  cases.push_back(std::make_unique<Exception>("base"));
  cases.push_back(std::make_unique<EAbort>("made by the macro"));
  cases.push_back(std::make_unique<EzbException>("travelling"));
  cases.push_back(std::make_unique<qx::EInvalidLogin>("travelling, made by the macro", 12));
  cases.push_back(std::make_unique<EzbVCLException>(std::runtime_error("wrapped")));
  cases.push_back(std::make_unique<EAssertionFailed>("assertion", "details"));
  for (std::unique_ptr<Exception>& e : cases) {
    const Exception& raised = *e;
    // Type and message are taken before the raise, since RaiseMoved may empty the object. The
    // reference to the type_info stays valid, as such objects live until the program ends.
    const std::type_info& type = typeid(raised);
    const AnsiString message = e->Message();
    try {
      e->RaiseMoved();
    } catch (const Exception& raised) {
      // An exception thrown through its base type would be sliced, and typeid would then give the
      // base instead of the class noted above.
      EXPECT_TRUE(typeid(raised) == type) << message << " raised as " << raised.ClassName();
      EXPECT_EQ(raised.Message(), message);
    }
  }
}

TEST_F(ExceptionsTest, RegistryLookUpIgnoresCaseAndUnknownNamesGiveTheBase) {
  EXPECT_EQ(FindExceptionClass("enorights"), FindExceptionClass("ENORIGHTS"));
  EXPECT_NE(FindExceptionClass("EnoRights"), nullptr);
  EXPECT_EQ(FindExceptionClass("ENoSuchClass"), nullptr);

  ByteVector unknown = kNoRights;
  // Only a letter changes, so the length byte 9 still fits and the fields after the name are read
  // as usual. That is why ErrorCode is still 7 in the fallback object.
  unknown[1] = 'X';  // "XNoRights"
  std::unique_ptr<Exception> e = CreateExceptionFromStream(*StreamOf(unknown));
  EXPECT_STREQ(e->ClassName(), "EzbException");
  EXPECT_EQ(dynamic_cast<EzbException&>(*e).ErrorCode(), 7);
}

// Classes whose objects count how often one was made (the registry makes one to read a
// class's name).
int g_madeLater = 0;
// Counting sits in the constructor, which ELaterB inherits, so making an object of either class
// adds exactly one.
class ELaterA : public EzbException {
 public:
  ELaterA(const AnsiString& message = {}, int32_t helpContext = 0)
      : EzbException(message, helpContext) {
    ++g_madeLater;
  }
  const char* ClassName() const noexcept override { return "ELaterA"; }
};
class ELaterB : public ELaterA {
 public:
  using ELaterA::ELaterA;
  const char* ClassName() const noexcept override { return "ELaterB"; }
};
// Makes an EAbort, so it never changes g_madeLater, and its address tells a single registration
// apart from the factory of a batch.
std::unique_ptr<Exception> MakeOther(const AnsiString& message, int32_t helpContext) {
  return std::make_unique<EAbort>(message, helpContext);
}

// A batch of classes is added only at the registry's next use, and takes its turn among the
// registrations: the later of two under one name wins, whichever form each took.
TEST_F(ExceptionsTest, BatchesAreAddedAtFirstUseInTheirTurn) {
  g_madeLater = 0;
  RegisterExceptionClass("ELaterA", &MakeOther);
  RegisterExceptionClasses<ELaterA, ELaterB>();
  EXPECT_EQ(g_madeLater, 0);  // nothing made until the registry is used
  // Registering a single class already counts as a use of the registry: it first adds the waiting
  // batch, which keeps the order of the calls.
  RegisterExceptionClass("ELaterB", &MakeOther);
  EXPECT_EQ(g_madeLater, 2);  // one object per class of the batch, added before ELaterB
  EXPECT_EQ(FindExceptionClass("ELATERA"), &MakeExceptionOf<ELaterA>);  // the batch came later
  EXPECT_EQ(FindExceptionClass("ELaterB"), &MakeOther);                 // the single one came later
  EXPECT_EQ(g_madeLater, 2);                                            // a batch is added once

  RegisterExceptionClasses<ELaterB>();
  EXPECT_EQ(FindExceptionClass("elaterb"), &MakeExceptionOf<ELaterB>);
  // Two objects from the first batch plus one for the new batch of a single class.
  EXPECT_EQ(g_madeLater, 3);
}

TEST_F(ExceptionsTest, WrappingKeepsClassNameAndSplitsDetails) {
  EAccessViolation av(MakeExtendedErrorMessage("Access violation", "at 0x0", false), 5);
  EzbVCLException w(av);
  EXPECT_EQ(w.WrappedClassName(), "EAccessViolation");
  EXPECT_EQ(w.Details(), "\rat 0x0\r");
  EXPECT_EQ(w.HelpContext(), 5);
  std::unique_ptr<Exception> back = CreateExceptionFromStream(*w.GetAsStream());
  // The wrapper itself does not come back: the reader builds the class whose name the wrapper
  // carried. A standard exception has no such name, and the case below travels as plain
  // "Exception".
  EXPECT_STREQ(back->ClassName(), "EAccessViolation");
  EXPECT_EQ(back->Message(), w.Message());

  std::runtime_error plain("plain failure");
  std::unique_ptr<Exception> fromStd =
      CreateExceptionFromStream(*EzbVCLException(plain).GetAsStream());
  EXPECT_STREQ(fromStd->ClassName(), "Exception");
  EXPECT_EQ(fromStd->Message(), "plain failure");
}

TEST_F(ExceptionsTest, OuterClassThatIsNotAnEzbExceptionIsAnInvalidCast) {
  ByteVector outer =
      Concat({{0x06}, Text("EAbort"), ByteVector(kNoRights.begin() + 10, kNoRights.end())});
  // EAbort is found in the registry but lacks the fields of an EzbException. An unknown name would
  // not throw here but give the fallback class.
  EXPECT_THROW(CreateExceptionFromStream(*StreamOf(outer)), EInvalidCast);
}

TEST_F(ExceptionsTest, CutOrCorruptStreamsAreReadErrors) {
  // The full stream has 40 bytes, so the cuts run from 0 to 39. Even losing part of the final
  // stack length must fail, which means that no trailing field is optional.
  for (size_t cut = 0; cut < kNoRights.size(); ++cut) {
    ByteVector part(kNoRights.begin(), kNoRights.begin() + static_cast<ptrdiff_t>(cut));
    try {
      CreateExceptionFromStream(*StreamOf(part));
      ADD_FAILURE() << "cut at " << cut;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Stream read error") << "cut at " << cut;
    }
  }
  ByteVector huge = kNoRights;
  // Bytes 18 to 21 hold the length in little-endian order, so they now read 0x7FFFFFFF =
  // 2147483647, while only 18 bytes follow. The reader must reject this as a read error.
  huge[18] = 0xFF;  // MessageText length far beyond the bytes left
  huge[19] = 0xFF;
  huge[20] = 0xFF;
  huge[21] = 0x7F;
  try {
    CreateExceptionFromStream(*StreamOf(huge));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

// The peer process writes exception streams to files; this process re-creates them.
AnsiString RunPeer(const std::string& mode, const std::string& path) {
  std::string exe = qx::test::TestBinDir() + "/exception_peer";
  qx::test::ChildSpec spec;
  spec.program = exe;
  spec.args = {mode, path};
  // Waits for the peer to end, so both the stream file and the ".out" file are complete before
  // they are read.
  EXPECT_EQ(qx::test::RunToEnd(spec), 0);
  std::ifstream in(path + ".out");
  // Takes the whole file as it is, so a line break at its end would count in the comparison.
  return AnsiString(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<Exception> LoadFrom(const std::string& path) {
  Ref<IQxDualStream> s = TMemStream::Create();
  s->LoadFromFile(path);
  return CreateExceptionFromStream(*s);
}

TEST_F(ExceptionsTest, ExceptionsTravelBetweenProcesses) {
  // Must be a writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/qx-exc-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string base = std::string(dir) + "/e";

  EXPECT_EQ(RunPeer("product", base + "1"), "first task 1");
  auto e1 = LoadFrom(base + "1");
  auto* noRights = dynamic_cast<qx::ENoRights*>(e1.get());
  ASSERT_NE(noRights, nullptr);
  EXPECT_EQ(noRights->ErrorCode(), 42);
  EXPECT_EQ(noRights->Details(), "peer details");
  // The carriage return belongs to the separator that the composed message puts before the
  // details, as in "M\r$DETAILB$" above.
  EXPECT_EQ(ParseExtendedErrorMessage(noRights->Message()).Message, "Access denied\r");

  RunPeer("wrapped", base + "2");
  auto e2 = LoadFrom(base + "2");
  EXPECT_STREQ(e2->ClassName(), "EAccessViolation");
  EXPECT_EQ(e2->Message(), "Access violation at address 0");

  RunPeer("peeronly", base + "3");  // a class only the peer knows
  auto e3 = LoadFrom(base + "3");
  EXPECT_STREQ(e3->ClassName(), "EzbException");
  EXPECT_EQ(e3->Message(), "from a class of the peer");
  // rmdir removes only an empty directory, so the three stream files and their ".out" files have
  // to go first.
  for (const char* n : {"1", "2", "3", "1.out", "2.out", "3.out"}) unlink((base + n).c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace zb
