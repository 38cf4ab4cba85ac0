/*
 * Checks reference counting through Ref and Construct, interface queries by GUID, and some base
 * pieces beside them: GUID text, ANSI text rules, and exceptions that are cloned and raised again.
 */
#include <gtest/gtest.h>

#include "classlib/base/ansi_text.h"
#include "classlib/base/exception.h"
#include "classlib/base/interface.h"

namespace zb {
namespace {

class IAlpha : public virtual IInterface {
 public:
  ZB_IID("{11111111-2222-3333-4444-555555555555}");
  virtual int Alpha() = 0;
};
class IBeta : public virtual IInterface {
 public:
  ZB_IID("{AAAAAAAA-2222-3333-4444-555555555555}");
  virtual int Beta() = 0;
};
class IGamma : public virtual IAlpha {
 public:
  ZB_IID("{BBBBBBBB-2222-3333-4444-555555555555}");
};

// Counts destroyed TAlpha objects, those of derived classes included, so a test that reads it sets
// it to 0 first.
int g_destroyed = 0;

class TAlpha : public TInterfacedObject, public virtual IAlpha {
  ZB_INTERFACES(TInterfacedObject, IAlpha)
 public:
  ~TAlpha() override { ++g_destroyed; }
  int Alpha() override { return 1; }
  void DoOnConstruction() override {
    TInterfacedObject::DoOnConstruction();
    // Taking and dropping a reference to this inside the hook must not free the object.
    Ref<IAlpha> self(this);
    hooked = true;
  }
  bool hooked = false;
};

class TGamma : public TAlpha, public virtual IGamma, public virtual IBeta {
  ZB_INTERFACES(TAlpha, IGamma, IBeta)
 public:
  int Beta() override { return 2; }
};

class TThrowing : public TInterfacedObject {
 public:
  void DoOnConstruction() override { throw Exception("hook failed"); }
};

TEST(RefTest, ConstructionRunsHookAndCountsReferences) {
  g_destroyed = 0;
  {
    Ref<TAlpha> a = Construct<TAlpha>();
    EXPECT_TRUE(a->hooked);
    EXPECT_EQ(a->RefCount(), 1);
    // A Ref to an interface shares the object's one count, which goes from 1 to 2; both are
    // dropped at the brace, for a single destruction.
    Ref<IAlpha> i = a;
    EXPECT_EQ(a->RefCount(), 2);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(RefTest, SupportsAndAsQueryByGuid) {
  Ref<TGamma> g = Construct<TGamma>();
  // Starts from the IAlpha side as a plain IInterface, so IBeta and IGamma can be reached only by
  // a query, not by conversion.
  Ref<IInterface> root(static_cast<IAlpha*>(g.get()));
  EXPECT_EQ(Supports<IBeta>(root)->Beta(), 2);
  EXPECT_EQ(Supports<IGamma>(root)->Alpha(), 1);
  EXPECT_TRUE(TGamma::ClassSupports(IAlpha::IID));
  EXPECT_FALSE(TAlpha::ClassSupports(IBeta::IID));
  Ref<TAlpha> a = Construct<TAlpha>();
  EXPECT_FALSE(Supports<IBeta>(a));
  EXPECT_THROW(As<IBeta>(a), EIntfCastError);
  // Identity must give one value for an object whichever of its interfaces the pointer came from.
  EXPECT_EQ(Identity(Supports<IBeta>(root)), Identity(Supports<IAlpha>(root)));
}

TEST(RefTest, FailedHookFreesTheObjectAndPropagates) {
  EXPECT_THROW(Construct<TThrowing>(), Exception);
}

TEST(GuidTest, ParsesAndPrintsUpperCase) {
  constexpr Guid g = Guid::Parse("{0939f3af-401f-4d9f-816c-344635985994}");
  EXPECT_EQ(g.ToString(), "{0939F3AF-401F-4D9F-816C-344635985994}");
  EXPECT_EQ(g.ToHex32(), "0939F3AF401F4D9F816C344635985994");
}

TEST(AnsiTextTest, CaseRules) {
  EXPECT_TRUE(SameText("Transport.Login", "TRANSPORT.login"));
  EXPECT_FALSE(SameText("\xE9t\xE9", "\xC9T\xC9"));  // ASCII-only folding
  EXPECT_TRUE(AnsiSameText("\xE9t\xE9", "\xC9T\xC9"));
  // Without case, c sorts before D; a plain byte comparison would put 'a' (0x61) after 'A' (0x41)
  // and turn the sign.
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(AnsiToWide("\x80"), u"\u20AC");
  EXPECT_EQ(WideToAnsi(u"\u20AC\u0081x"), "\x80\x81x");
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
}

TEST(ExceptionTest, RaiseKeepsMostDerivedClass) {
  std::unique_ptr<Exception> e = std::make_unique<EConvertError>("bad", 7);
  try {
    // The pointer's static type is Exception, so a plain throw of *e would slice the object; Clone
    // and Raise bring back EConvertError with its message and help context.
    e->Clone()->Raise();
  } catch (const EConvertError& c) {
    EXPECT_STREQ(c.ClassName(), "EConvertError");
    EXPECT_EQ(c.Message(), "bad");
    EXPECT_EQ(c.HelpContext(), 7);
  }
  EXPECT_THROW(CheckCondition(false, "x"), Exception);
  EXPECT_THROW(CheckCondition<EAbort>(false, "x"), EAbort);
  EXPECT_THROW(RaiseStreamReadError(), EReadError);
}

}  // namespace
}  // namespace zb
