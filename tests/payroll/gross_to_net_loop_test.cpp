// The earnings loop of a check over the fake server: the gross, the passes, the taxes of
// each pass and the net, every amount worked out by hand.
#include <gtest/gtest.h>

#include "classlib/runtime/qx_exceptions.h"
#include "dictionary/databases.h"
#include "payroll/gross_to_net/calc_thread_flags.h"
#include "support/framework/framework_fixture.h"
#include "support/payroll/gross_to_net_steps_support.h"

namespace qx::test {
namespace {

const bool kGrossToNetLoopEnv = InstallFrameworkEnvironment();

using zb::Variant;

class GrossToNetLoop : public GrossToNetOnFakeDB {};

TEST_F(GrossToNetLoop, RegularCheckToTheCent) {
  TaxRates({.federal = 0.10, .oasdi = 0.062, .medicare = 0.0145, .state = 0.02, .sdi = 0.01});
  world.Line(check, regular, "U", 1000);
  EXPECT_FALSE(Calculate());
  EXPECT_EQ(CheckCents("GROSS_WAGES"), 100000);
  EXPECT_EQ(CheckCents("EE_OASDI_TAX"), 6200);
  EXPECT_EQ(CheckCents("EE_MEDICARE_TAX"), 1450);
  EXPECT_EQ(CheckCents("FEDERAL_TAX"), 10000);
  EXPECT_EQ(StateCents(zz, "EE_SDI_TAX"), 1000);
  EXPECT_EQ(StateCents(zz, "STATE_TAX"), 2000);
  // 1000 - 62 - 14.50 - 10 - 100 - 20
  EXPECT_EQ(CheckCents("NET_WAGES"), 79350);
}

}  // namespace
}  // namespace qx::test
