/*
 * Provides the dial-up backend for a system without such a service. Listing calls succeed with
 * empty lists, so callers see no entries rather than an error, while calls that need a connection
 * fail.
 */
#include "platform/dialup/dialup_backend.h"

namespace zb::platform {

namespace {

class NullDialUp final : public IDialUpBackend {
 public:
  bool EnumEntries(std::vector<std::string>& names) override {
    names.clear();
    return true;
  }
  bool EnumConnections(std::vector<DialConnection>& connections) override {
    connections.clear();
    return true;
  }
  uint32_t GetEntryDialParams(DialParams&) override { return 0; }
  // The failure is returned directly and the notification routine is never called, so a caller
  // must not wait for it.
  uint32_t Dial(const DialParams&, DialNotify, DialHandle& handle) override {
    handle = 0;
    return kNoDialUpService;
  }
  uint32_t HangUp(DialHandle) override { return kNoDialUpService; }
  uint32_t GetConnectStatus(DialHandle, DialStatus&) override { return kNoDialUpService; }
  bool GetProjectedAddress(DialHandle, std::string&) override { return false; }
  std::string ErrorText(uint32_t error) override {
    return error == kNoDialUpService ? "no dial-up service on this system"
                                     : "dial-up error " + std::to_string(error);
  }
};

}  // namespace

std::shared_ptr<IDialUpBackend> NullDialUpBackend() { return std::make_shared<NullDialUp>(); }

}  // namespace zb::platform
