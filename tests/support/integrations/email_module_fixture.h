#pragma once
// The e-mail module in a test program: a mainboard over a given configuration with the
// framework's modules and the e-mail share of the program's start-up, and a context
// (bob@acme) whose wait levels are recorded.

#include <string>

#include "classlib/base/interface.h"
#include "framework/core/context.h"
#include "integrations/email/emailer_module.h"
#include "support/framework/framework_fixture.h"

namespace qx::test {

// Records the wait levels as "start <text> <max>;" and "end;".
class TEMailWaitRecorder : public zb::TInterfacedObject, public virtual IqxContextCallbacks {
  ZB_INTERFACES(zb::TInterfacedObject, IqxContextCallbacks)
 public:
  void StartWait(const AnsiString& text, int32_t maxProgress) override;
  void UpdateWait(const AnsiString&, int32_t, int32_t) override {}
  void EndWait() override { log += "end;"; }
  void AsyncCallReturn(const AnsiString&, const zb::Ref<zb::IzbListOfValues>&) override {}
  std::string log;
};

class EMailModuleFixture : public ContextFixture {
 protected:
  void TearDown() override;
  // Rebuilds the mainboard over the configuration text ("Quintara.cfg"), starts the
  // framework's modules and the e-mail start-up, and makes bob@acme's context current.
  // Returns the context's e-mail module.
  TqxEMailerObject& Start(const std::string& config);

  zb::Ref<IqxContext> context;
  zb::Ref<TEMailWaitRecorder> waits;
  zb::Ref<IqxEMailer> mailer;
};

}  // namespace qx::test
