/*
 * Puts one shared list of values under several threads at once, then checks from the main thread
 * what is left of it. OnThreads joins its threads before it returns, so the checks after it run
 * with no other thread active. Thread and index go into the names from Key, which keeps writers
 * apart except in the test that makes them compete for the same names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "classlib/object/list_of_values.h"
#include "classlib/object/object_factory.h"

namespace zb {
namespace {

constexpr int kThreads = 4;

// Runs body(t) on kThreads threads that start together.
template <class F>
void OnThreads(F body) {
  // The latch holds the threads until the last one has arrived. Without it the first thread could
  // finish its loop before the fourth is created, and nothing would overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  // The lambda copies t because the loop goes on changing it, while the latch and body are
  // captured by reference and stay alive until the joins below.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  for (auto& th : threads) th.join();
}

AnsiString Key(int t, int i) { return "k" + std::to_string(t) + "_" + std::to_string(i); }

class CollectionThreads : public ::testing::Test {
 protected:
  void SetUp() override { InitObjectFactory(); }
};

TEST_F(CollectionThreads, AddsFindsAndStreamsFromSeveralThreads) {
  constexpr int kPerThread = 300;
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  std::atomic<int> found{0};
  OnThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      list->AddValue(Key(t, i), int32_t(i));
      // The neighbour may not have added this key yet, so found has an upper bound but no exact
      // expected value.
      if (list->ValueExists(Key((t + 1) % kThreads, i))) ++found;
      if (i % 50 == 0) {
        Ref<IQxDualStream> stream = TMemStream::Create();
        list->WriteToStream(*stream);
      }
    }
  });
  EXPECT_EQ(list->GetCount(), kThreads * kPerThread);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i)
      ASSERT_EQ(list->GetValue(AnsiUpperCase(Key(t, i))).AsInteger(), i);
  EXPECT_LE(found.load(), kThreads * kPerThread);
}

TEST_F(CollectionThreads, OneNameIsAddedOnceWhateverTheRace) {
  constexpr int kNames = 200;
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  std::atomic<int> added{0};
  OnThreads([&](int t) {
    for (int i = 0; i < kNames; ++i) {
      AnsiString name = "name" + std::to_string(i);
      if (t % 2) name = AnsiUpperCase(name);
      // AddValue returns -1 when it replaces an existing entry, so of four threads racing on name7
      // and NAME7 exactly one counts.
      if (list->AddValue(name, int32_t(t)) >= 0) ++added;
    }
  });
  EXPECT_EQ(added.load(), kNames);
  EXPECT_EQ(list->GetCount(), kNames);
}

TEST_F(CollectionThreads, RenamesAndRemovalsKeepTheNameIndexRight) {
  constexpr int kPerThread = 200;
  Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
  OnThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      list->AddValue(Key(t, i), int32_t(i));
      Ref<IzbNamedValue> item = list->FindValue(Key(t, i));
      As<IzbNamedObject>(item)->SetName("r" + Key(t, i));
      // Odd indexes are deleted under their new name, leaving 4 * 200 / 2 = 400 entries.
      if (i % 2) list->DeleteValue("R" + Key(t, i));
      list->FindValue(Key((t + 1) % kThreads, i));
    }
  });
  EXPECT_EQ(list->GetCount(), kThreads * kPerThread / 2);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_FALSE(list->ValueExists(Key(t, i)));
      EXPECT_EQ(list->ValueExists("r" + Key(t, i)), i % 2 == 0);
    }
}

TEST_F(CollectionThreads, OwnerReadersNeverTouchADeadCollection) {
  for (int round = 0; round < 50; ++round) {
    Ref<TzbListOfValues> list = Construct<TzbListOfValues>();
    list->AddValue("v", int32_t(1));
    Ref<IzbNamedValue> child = list->FindValue("v");
    auto* obj = As<IzbInterfacedObject>(child).get();
    OnThreads([&](int t) {
      if (t == 0) {
        list = nullptr;  // the last reference: the collection dies and lets go of the child
        return;
      }
      for (int i = 0; i < 200; ++i) {
        // A non-null owner is a counted reference, so the collection cannot die while the child
        // count is read.
        if (Ref<IzbCollection> owner = obj->GetOwner()) {
          EXPECT_EQ(owner->ChildCount(), 1);
        }
      }
    });
    EXPECT_FALSE(obj->GetOwner());
  }
}

}  // namespace
}  // namespace zb
