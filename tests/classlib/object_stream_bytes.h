#pragma once
// Helpers for golden-byte tests of the object stream forms, and the base of their fixtures.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "classlib/object/object_factory.h"
#include "classlib/stream/dual_stream.h"

namespace zb::testing {

// Bytes written literally in a test.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A memory stream holding `bytes`, positioned at 0.
inline Ref<IQxDualStream> StreamOf(const std::string& bytes) {
  Ref<IQxDualStream> stream = TMemStream::Create();
  stream->SetAsString(bytes);
  return stream;
}

// The plain form of an object.
inline std::string PlainForm(IzbInterfacedObject& obj) {
  Ref<IQxDualStream> stream = TMemStream::Create();
  obj.WriteToStream(*stream);
  return stream->GetAsString();
}

// Reads an object of `typeId` from the plain form held in `bytes`.
inline Ref<IzbInterfacedObject> ReadPlain(const std::string& typeId, const std::string& bytes) {
  Ref<IzbInterfacedObject> obj = ObjectFactory()->CreateByTypeID(typeId);
  obj->ReadFromStream(*StreamOf(bytes));
  return obj;
}

// Runs `body` and returns the message of the zb::Exception it raises ("" when none).
template <class F>
std::string ErrorText(F&& body) {
  try {
    body();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// Fixtures whose tests create objects by type ID: the object factory knows every class.
class ObjectFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { InitObjectFactory(); }
};

}  // namespace zb::testing

namespace zb {
using testing::Bytes;
using testing::ErrorText;
using testing::ObjectFactoryTest;
using testing::PlainForm;
using testing::ReadPlain;
using testing::StreamOf;
}  // namespace zb
