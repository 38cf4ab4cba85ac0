#pragma once
// A table row for the stream-form tests of task types: a task of the type, filled (or left
// new), must write the hand-worked bytes, and a new task of the type must read them and
// write them again unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "classlib/object_stream_bytes.h"
#include "support/golden_bytes.h"

namespace qx::test {

using zb::Ref;

struct TaskFormCase {
  const char* name;
  const char* typeID;
  std::function<void(zb::IInterface&)> fill;  // nullptr: the new task as it is
  std::string plain;                          // spelled for Bytes()
};

// Checks the case (under its name) and returns the task it filled.
inline Ref<zb::IzbInterfacedObject> ExpectTaskFormRoundTrip(const TaskFormCase& c) {
  SCOPED_TRACE(c.name);
  Ref<zb::IzbInterfacedObject> task = zb::ObjectFactory()->CreateByTypeID(c.typeID);
  if (c.fill) c.fill(*task);
  const std::string plain = Bytes(c.plain);
  EXPECT_EQ(zb::testing::PlainForm(*task), plain);
  Ref<zb::IzbInterfacedObject> copy = zb::ObjectFactory()->CreateByTypeID(c.typeID);
  copy->ReadFromStream(*zb::testing::StreamOf(plain));
  EXPECT_EQ(zb::testing::PlainForm(*copy), plain);
  return task;
}

}  // namespace qx::test
