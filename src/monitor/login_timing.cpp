/*
 * Times an empty session: the options are checked, then connecting through logging out is measured
 * and printed.
 */
#include "monitor/login_timing.h"

#include "classlib/util/app_table.h"
#include "monitor/command_frame.h"

namespace qx::monitor {

void RunLoginTiming(const MonitorCommandContext& context, const MonitorOptions& options) {
  CommandFrame frame(context, options, zb::kAppQuintara, options.brokerPort);
  if (!frame.ChooseBrokerOrRelay()) return;
  if (!frame.HasOption("username")) return frame.PrintLine("Error: User name not defined.");
  if (!frame.HasOption("password")) return frame.PrintLine("Error: User password not defined.");
  AnsiString user = frame.OptionOrEmpty("username");
  AnsiString password = frame.OptionOrEmpty("password");
  uint32_t start = frame.Milliseconds();
  RunGuarded(frame, [&] {
    frame.RunSession(user, password, [](const Ref<IqxSession>&) {});
    // RunSession returns after the logout, so that is part of the figure; if it raises, this line
    // is skipped and the error's message is the one line printed.
    frame.PrintNumber(static_cast<int32_t>(frame.Milliseconds() - start));
  });
}

}  // namespace qx::monitor
