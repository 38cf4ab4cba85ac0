#pragma once
// The secrets of the configuration file (passwords and account names of database servers,
// system accounts and e-mail). Their stored form is the upper-case hexadecimal text of the
// Blowfish stream form of the value; the key is a per-installation random 16-byte secret
// kept in a key file beside the configuration file, readable only by its owner, never a key
// that can be derived from the machine.
//
// Thread-safe: the key is read once per object under its lock.

#include <mutex>
#include <string>
#include <string_view>

#include "classlib/base/ansi_text.h"
#include "classlib/base/interface.h"

namespace qx {

using zb::AnsiString;

// The key file's name when set (not empty); else KeyFileBeside(configuration file).
AnsiString ConfigKeyFileSetting();
void SetConfigKeyFileSetting(const AnsiString& fileName);
// "Quintara.key" in the folder of `configFileName`.
AnsiString KeyFileBeside(const AnsiString& configFileName);

// The secrets of one configuration, under the key in `keyFileName`.
class TqxConfigSecrets {
 public:
  static constexpr size_t kKeySize = 16;

  explicit TqxConfigSecrets(AnsiString keyFileName);
  ZB_DISALLOW_COPY(TqxConfigSecrets);

  const AnsiString& KeyFileName() const { return keyFileName_; }

  // The Blowfish stream form of `value`. Creates the key file (mode 0600, from the system's
  // random source) when it does not exist yet; raises EOSError when it cannot be read or
  // created, and an error naming the file when it does not hold exactly 16 bytes.
  std::string EncryptForMachine(std::string_view value);
  // The value back; `defaultValue` when `stored` is empty, cannot be deciphered (bad length
  // or pad count) or there is no usable key file. Never creates the key file.
  std::string DecryptForMachineDef(std::string_view stored, std::string_view defaultValue);

  // The stored text: upper-case hexadecimal of EncryptForMachine.
  AnsiString EncryptValue(std::string_view value);
  // A stored text back; "" for anything that does not decipher (bad hex included).
  AnsiString DecryptValue(std::string_view storedText);

  // The key, creating the key file first when `create` is set; "" when there is none and
  // `create` is not set.
  std::string Key(bool create);

 private:
  const AnsiString keyFileName_;
  std::mutex mutex_;
  std::string key_;  // empty until read
};

}  // namespace qx
