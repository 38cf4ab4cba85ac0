// A host name that does not resolve: the command's line names the host, and its details
// give the resolver's reason, not an error of a connect that was never tried.
#include <gtest/gtest.h>

#include <string>

#include "monitor_fixture.h"
#include "support/transport/in_memory_link.h"

namespace qx::monitor::test {
namespace {

const bool kUnresolvedHostEnv = qx::test::InstallTransportEnvironment();

TEST(CommandFrame, AHostNameThatDoesNotResolveSaysSo) {
  ASSERT_TRUE(kUnresolvedHostEnv);
  MonitorOptions options;
  // Names under ".invalid" never resolve.
  for (const char* command : {"-users", "-login"}) {
    std::string text =
        RunCommand(options, {command, "-rb", "nosuch.invalid", "-username", "u", "-password", "p"});
    EXPECT_EQ(MessageOf(text), "Cannot connect to nosuch.invalid") << text;
    EXPECT_NE(text.find("Host name nosuch.invalid could not be resolved: "), std::string::npos)
        << text;
    EXPECT_NE(text.find("on API 'getaddrinfo'"), std::string::npos) << text;
    EXPECT_EQ(text.find("on API 'connect'"), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  }
}

}  // namespace
}  // namespace qx::monitor::test
