/*
 * Checks how recorded requests are read back from a stream and written out again. Each read starts
 * at the stream's position and ends right behind the record, so repeated calls walk through a
 * file. A datagram that was read can be given new session and context IDs and must then serialize
 * to known bytes. Damaged input has to raise an exception with an exact message.
 */
#include "monitor/request_replay.h"

#include <gtest/gtest.h>

#include "monitor_fixture.h"
#include "support/transport/in_memory_link.h"

namespace qx::monitor {
namespace {

using test::Bytes;
using test::kRecord1;
using test::kRecord2;

const bool kRequestReplayEnv = qx::test::InstallTransportEnvironment();

// The first record's datagram as it is sent again: only the session and context IDs differ.
const std::string kReplayed1 = Bytes(
    "00 \"ZB02\" 21 00 00 00 "
    "00 01 00 00 00 01 \"V\" 00 06 \"Client\" FF 03 00 00 00 07 00 00 00 "
    "00 2A 00 00 00 00 00 00 00 04 \"SESS\" 03 \"CTX\" 11 \"TaskQueue.AddTask\" "
    "05 \"alice\" 03 \"pw1\"");

Ref<zb::TMemStream> StreamOf(const std::string& bytes) {
  Ref<zb::TMemStream> s = zb::TMemStream::Create();
  s->SetAsString(bytes);
  // Reading starts at the current position, so the stream is put back to its first byte.
  s->SetPosition(0);
  return s;
}

TEST(RecordFile, GoldenRecordsAreReadInOrder) {
  Ref<zb::TMemStream> file = StreamOf(kRecord1 + kRecord2);
  Ref<TqxDatagram> first = ReadRecordedDatagram(*file);
  // The reader must stop exactly at the record's end: one byte more or less and the second read
  // would start in the wrong place.
  EXPECT_EQ(file->Position(), int32_t(kRecord1.size()));
  Ref<TqxDatagram> second = ReadRecordedDatagram(*file);
  EXPECT_EQ(file->Position(), file->Size());

  auto h1 = first->GetHeader();
  EXPECT_EQ(h1->GetDatagramID(), 42);
  EXPECT_EQ(h1->GetMethod(), "TaskQueue.AddTask");
  EXPECT_EQ(h1->GetUser(), "alice");
  EXPECT_EQ(h1->GetPassword(), "pw1");
  EXPECT_EQ(first->GetParams()->GetValue("Client").AsInteger(), 7);
  auto h2 = second->GetHeader();
  EXPECT_EQ(h2->GetDatagramID(), 42);
  EXPECT_EQ(h2->GetMethod(), "TaskQueue.GetTasks");
  EXPECT_EQ(h2->GetUser(), "bob");
  EXPECT_EQ(second->GetParams()->GetCount(), 0);

  // These two fields are all that a replay changes; everything else in the written bytes has to
  // come through from the record untouched.
  h1->SetSessionID("SESS");
  h1->SetContextID("CTX");
  Ref<zb::TMemStream> out = zb::TMemStream::Create();
  first->WriteToStream(*out);
  EXPECT_EQ(out->GetAsString(), kReplayed1);
}

// A zero or negative length is reported like a file that ends too early, with the same message.
TEST(RecordFile, BadRecordsRaise) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "Stream read error"},
      {"cut length", Bytes("51 00"), "Stream read error"},
      {"cut data", kRecord1.substr(0, kRecord1.size() - 1), "Stream read error"},
      {"negative length", Bytes("FF FF FF FF 00"), "Stream read error"},
      {"zero length", Bytes("00 00 00 00"), "Stream read error"},
      {"not a datagram", Bytes("09 00 00 00 00 \"QQ02\" 09 00 00 00"), "Unknown data format"},
  };
  for (const Case& c : cases) {
    Ref<zb::TMemStream> file = StreamOf(c.bytes);
    try {
      ReadRecordedDatagram(*file);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const zb::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace qx::monitor
