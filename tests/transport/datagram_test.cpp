/*
 * Pins the byte layout of datagrams by comparing written and parsed streams with hand-written byte
 * strings. Three golden strings are shared: the write test must produce them, the read test parses
 * them back, and the signature and truncation tests damage copies of the login one. Further tests
 * cover response detection, the limit on header strings and the ID counter. That counter is shared
 * by the whole process, so tests comparing bytes set their IDs explicitly.
 */
#include "transport/datagram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "classlib/runtime/startup.h"
#include "classlib/stream/variant.h"
#include "support/golden_bytes.h"

namespace qx {
namespace {

using test::Bytes;

std::string Write(const Ref<TqxDatagram>& d) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  d->WriteToStream(*s);
  return s->GetAsString();
}

Ref<zb::TMemStream> StreamOf(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  return s;
}

class DatagramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zb::InitClassLibrary(); }
};

// After a zero byte and the signature come four little-endian bytes giving the header's position
// from the start of the stream. Here 6E is 110: 9 leading bytes plus 101 bytes of parameters.
// Changing a parameter's length means changing this number too. Header strings carry a one-byte
// length, such as 13 (19) before "Transport.Handshake".
const std::string kHandshake = Bytes(
    "00 \"ZB02\" 6E 00 00 00 "
    "00 04 00 00 00 "
    "01 \"V\" 00 0C \"ConnectionID\" FF 00 01 00 00 02 00 00 00 \"C1\" "
    "01 \"V\" 00 05 \"AppID\" FF 00 01 00 00 01 00 00 00 \"A\" "
    "01 \"V\" 00 0E \"EncryptionType\" FF 10 00 00 00 00 "
    "01 \"V\" 00 10 \"CompressionLevel\" FF 11 00 00 00 00 "
    "00 01 00 00 00 00 00 00 00 03 \"ABC\" 00 13 \"Transport.Handshake\" 00 00");

// With no parameters the block is five zero bytes, so the header starts at 9 + 5 = 14, written 0E.
const std::string kLogin = Bytes(
    "00 \"ZB02\" 0E 00 00 00 00 00 00 00 00 "
    "00 02 00 00 00 00 00 00 00 03 \"ABC\" 03 \"CTX\" 0F \"Transport.Login\" "
    "09 \"u@default\" 02 \"pw\"");

// The error text travels as a parameter named "Error", and the method becomes "Result". The
// parameter block takes 36 bytes, which puts the header at 45, or 2D.
const std::string kErrorResponse = Bytes(
    "00 \"ZB02\" 2D 00 00 00 "
    "00 01 00 00 00 01 \"V\" 00 05 \"Error\" FF 00 01 00 00 0D 00 00 00 \"Invalid login\" "
    "00 02 00 00 00 00 00 00 00 03 \"ABC\" 03 \"CTX\" 06 \"Result\" 00 00");

TEST_F(DatagramTest, GoldenBytesWritten) {
  Ref<TqxDatagram> hs = TqxDatagram::Create("Transport.Handshake");
  // A fixed ID replaces the one drawn from the counter, which would make the bytes depend on what
  // ran before.
  hs->GetHeader()->SetDatagramID(1);
  hs->GetHeader()->SetSessionID("ABC");
  hs->GetParams()->AddValue("ConnectionID", zb::Variant(zb::AnsiString("C1")));
  hs->GetParams()->AddValue("AppID", zb::Variant(zb::AnsiString("A")));
  // The integer's C++ type shows in the bytes: int8_t is written with type 10 and the uint8_t
  // below with type 11, though both values are zero.
  hs->GetParams()->AddValue("EncryptionType", zb::Variant(int8_t(0)));
  hs->GetParams()->AddValue("CompressionLevel", zb::Variant(uint8_t(0)));
  EXPECT_EQ(Write(hs), kHandshake);

  Ref<TqxDatagram> login = TqxDatagram::Create("Transport.Login");
  auto h = login->GetHeader();
  h->SetDatagramID(2);
  h->SetSessionID("ABC");
  h->SetContextID("CTX");
  h->SetUser("u@default");
  h->SetPassword("pw");
  EXPECT_EQ(Write(login), kLogin);

  // The response takes ID 2, session and context from the login's header, but leaves user and
  // password empty, so credentials are not sent back.
  Ref<TqxDatagram> error = TqxDatagram::CreateErrorResponse(h, "Invalid login");
  EXPECT_EQ(error->GetHeader()->GetUser(), "");
  EXPECT_EQ(Write(error), kErrorResponse);
}

TEST_F(DatagramTest, GoldenBytesRead) {
  Ref<TqxDatagram> hs = TqxDatagram::CreateFromStream(*StreamOf(kHandshake));
  EXPECT_EQ(hs->GetHeader()->GetVersion(), 2);
  EXPECT_EQ(hs->GetHeader()->GetDatagramID(), 1);
  EXPECT_EQ(hs->GetHeader()->GetMethod(), "Transport.Handshake");
  EXPECT_EQ(hs->GetParams()->GetCount(), 4);
  EXPECT_EQ(hs->GetParams()->GetValue("EncryptionType").VarType(), zb::varShortInt);
  // Parameter names are found regardless of case; the stream holds "ConnectionID".
  EXPECT_EQ(zb::VarToStr(hs->GetParams()->GetValue("connectionid")), "C1");
  EXPECT_FALSE(hs->HasError());

  // Header-only read: same header, no parameters.
  Ref<TqxDatagram> only = TqxDatagram::CreateHeaderOnly(*StreamOf(kHandshake));
  EXPECT_EQ(only->GetParams()->GetCount(), 0);
  EXPECT_EQ(only->GetHeader()->GetSessionID(), "ABC");
  EXPECT_EQ(only->GetHeader()->GetMethod(), "Transport.Handshake");
  // ReadHeader: the same header, from wherever the stream stood; the stream rewound.
  Ref<zb::TMemStream> stream = StreamOf(kHandshake);
  // Position 7 lies inside the header position field, so a read that started from here would fail.
  stream->SetPosition(7);
  Ref<IqxDatagramHeader> header = TqxDatagram::ReadHeader(*stream);
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(header->GetVersion(), 2);
  EXPECT_EQ(header->GetDatagramID(), 1);
  EXPECT_EQ(header->GetSessionID(), "ABC");
  EXPECT_EQ(header->GetMethod(), "Transport.Handshake");

  Ref<TqxDatagram> error = TqxDatagram::CreateFromStream(*StreamOf(kErrorResponse));
  EXPECT_TRUE(error->GetHeader()->GetResponseFlag());
  EXPECT_TRUE(error->HasError());
  EXPECT_EQ(error->GetErrorText(), "Invalid login");
  auto e = error->GetException();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Invalid login");

  Ref<TqxDatagram> login = TqxDatagram::CreateFromStream(*StreamOf(kLogin));
  EXPECT_EQ(login->GetHeader()->GetPassword(), "pw");
  EXPECT_EQ(login->GetHeader()->GetContextID(), "CTX");
}

TEST_F(DatagramTest, SignatureTable) {
  struct Case {
    const char* signature;
    int version;  // 0: refused
    const char* message;
  } cases[] = {
      {"ZB02", 2, ""},
      {"ZB01", 1, ""},
      {"zb02", 0, "Unknown data format"},
      {"QQ02", 0, "Unknown data format"},
      {"ZB03", 0, "Protocol version ZB03 is invalid. Expected version ZB02."},
      {"ZB00", 0, "Protocol version ZB00 is invalid. Expected version ZB02."},
      {"ZBxy", 0, "Protocol version ZBxy is invalid. Expected version ZB02."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    std::string bytes = kLogin;
    // The signature occupies bytes 1 to 4, after the leading zero byte; the replacement has the
    // same length, so the header position stays right.
    bytes.replace(1, 4, c.signature);
    // A whole read and a header read agree.
    if (c.version) {
      EXPECT_EQ(TqxDatagram::CreateFromStream(*StreamOf(bytes))->GetHeader()->GetVersion(),
                c.version);
      EXPECT_EQ(TqxDatagram::ReadHeader(*StreamOf(bytes))->GetVersion(), c.version);
    } else {
      // Both ways of reading must refuse with the same text. A wrong prefix, lower case included,
      // is an unknown format; "ZB" followed by anything but 01 or 02 is a version error.
      for (bool headerOnly : {false, true}) {
        try {
          if (headerOnly)
            TqxDatagram::ReadHeader(*StreamOf(bytes));
          else
            TqxDatagram::CreateFromStream(*StreamOf(bytes));
          ADD_FAILURE() << "accepted";
        } catch (const zb::Exception& e) {
          EXPECT_EQ(e.Message(), c.message);
        }
      }
    }
  }
}

TEST_F(DatagramTest, TruncatedAndHostileStreams) {
  // Every cut of the login datagram fails cleanly.
  for (size_t n = 0; n < kLogin.size(); ++n) {
    SCOPED_TRACE(n);
    // The lengths run from 0 to 59 of 60 bytes; the longest cut lacks just the last letter of the
    // password.
    EXPECT_THROW(TqxDatagram::CreateFromStream(*StreamOf(kLogin.substr(0, n))), zb::Exception);
  }
  // A header position outside the stream in a header-only read.
  std::string bad = kLogin;
  // Read as little-endian this is 0x7FFFFFFF, the largest positive 32-bit value, far past the end
  // of the 60-byte stream.
  bad.replace(5, 4, Bytes("FF FF FF 7F"));
  EXPECT_THROW(TqxDatagram::CreateHeaderOnly(*StreamOf(bad)), zb::Exception);
  EXPECT_THROW(TqxDatagram::ReadHeader(*StreamOf(bad)), zb::Exception);
}

TEST_F(DatagramTest, ResponsesAndFlags) {
  Ref<TqxDatagram> req = TqxDatagram::Create("Mod.Method");
  req->GetHeader()->SetSessionID("S");
  req->GetHeader()->SetContextID("C");
  req->GetHeader()->SetUser("u");
  Ref<TqxDatagram> resp = TqxDatagram::CreateResponse(req->GetHeader());
  EXPECT_EQ(resp->GetHeader()->GetDatagramID(), req->GetHeader()->GetDatagramID());
  EXPECT_EQ(resp->GetHeader()->GetContextID(), "C");
  EXPECT_EQ(resp->GetHeader()->GetUser(), "");
  EXPECT_FALSE(resp->HasError());

  // A response's method is "Result" in any case, alone or followed by a dot. "Results" fails for
  // want of the dot, "Mod.Result" because the word must come first.
  struct Flag {
    const char* method;
    bool response;
  } flags[] = {{"Result", true},   {"result", true},   {"Result.Progress", true},
               {"RESULT.x", true}, {"Results", false}, {"Mod.Result", false},
               {"", false}};
  for (const auto& f : flags) {
    req->GetHeader()->SetMethod(f.method);
    EXPECT_EQ(req->GetHeader()->GetResponseFlag(), f.response) << f.method;
  }
  // A request never has an error, even with an "Error" parameter.
  req->GetHeader()->SetMethod("Mod.Method");
  req->GetParams()->AddValue("Error", zb::Variant(zb::AnsiString("x")));
  EXPECT_FALSE(req->HasError());
  // A header string of 256 bytes cannot be written.
  req->GetHeader()->SetUser(std::string(256, 'u'));
  // Setting the long name is accepted; the failure comes on writing, since a one-byte length
  // reaches only 255.
  EXPECT_THROW(Write(req), zb::Exception);
}

TEST_F(DatagramTest, IdCounterWraps) {
  detail::SetLastDatagramIDForTest(INT64_MAX - 1);
  EXPECT_EQ(NextDatagramID(), INT64_MAX);
  // After the largest 64-bit value the counter goes on at 2, not at 0 or a negative number.
  EXPECT_EQ(NextDatagramID(), 2);
  Ref<TqxDatagram> d = TqxDatagram::Create("X.Y");
  int64_t id = d->GetHeader()->GetDatagramID();
  // Setting zero does not store zero but draws the next ID, hence id + 1.
  d->GetHeader()->SetDatagramID(0);
  EXPECT_EQ(d->GetHeader()->GetDatagramID(), id + 1);
}

}  // namespace
}  // namespace qx
