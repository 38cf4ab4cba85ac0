#pragma once
// Dial-up network access: phone-book entries that can be dialled asynchronously, with state
// notifications, hung up, queried for their status and their IP address. The system's
// service sits behind this interface; this system ships none, so the default backend has no
// entries and fails every dial.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zb::platform {

using DialHandle = uint64_t;  // 0: none

// Connection states as the notifications report them.
inline constexpr uint32_t kDialStateConnected = 8192;
inline constexpr uint32_t kDialStateDisconnected = 8193;

struct DialConnection {
  DialHandle handle = 0;
  std::string entryName;
};

struct DialParams {
  std::string entryName, phoneNumber, callbackNumber, userName, password, domain;
};

struct DialStatus {
  uint32_t state = 0;
  uint32_t error = 0;
};

// Called on a thread of the backend for every state change of a dial, with the dial's
// connection; error 0 means the state is reported, any other value that the dial failed.
using DialNotify = std::function<void(DialHandle handle, uint32_t state, uint32_t error)>;

class IDialUpBackend {
 public:
  virtual ~IDialUpBackend() = default;
  // False when the entries cannot be listed.
  virtual bool EnumEntries(std::vector<std::string>& names) = 0;
  // False when the active connections cannot be listed.
  virtual bool EnumConnections(std::vector<DialConnection>& connections) = 0;
  // Fills the entry's stored parameters (entryName set by the caller); 0 or an error code.
  virtual uint32_t GetEntryDialParams(DialParams& params) = 0;
  // Starts a dial; the new connection's handle goes to `handle` (also on a failure that
  // left one). 0 or an error code.
  virtual uint32_t Dial(const DialParams& params, DialNotify notify, DialHandle& handle) = 0;
  virtual uint32_t HangUp(DialHandle handle) = 0;
  virtual uint32_t GetConnectStatus(DialHandle handle, DialStatus& status) = 0;
  // The IP address of a connection; false when it cannot be had.
  virtual bool GetProjectedAddress(DialHandle handle, std::string& address) = 0;
  // The text of an error code.
  virtual std::string ErrorText(uint32_t error) = 0;
};

// The error of a dial on a system without a dial-up service.
inline constexpr uint32_t kNoDialUpService = 1;

// The backend of this system: no entries, no connections; a dial fails with the text
// "no dial-up service on this system".
std::shared_ptr<IDialUpBackend> NullDialUpBackend();

}  // namespace zb::platform
