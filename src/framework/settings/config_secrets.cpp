/*
 * Encrypts and decrypts configuration secrets with a key that lives in its own file. Encrypting
 * asks Key to create the file if it is missing, while decrypting only looks for it and falls back
 * to a default value. Once read, the key stays in the object, so a later change of the file is not
 * noticed by it. The name set through SetConfigKeyFileSetting is shared by the process under a
 * separate lock.
 */
#include "framework/settings/config_secrets.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "classlib/base/exception.h"
#include "classlib/util/text_utils.h"
#include "platform/registry_store.h"
#include "transport/payload_codec.h"

namespace qx {

namespace {

std::mutex g_settingLock;
AnsiString g_keyFileSetting;

[[noreturn]] void RaiseKeyFileError(int error, const AnsiString& what, const AnsiString& file) {
  throw zb::EOSError(what + " \"" + file + "\": " + std::strerror(error));
}

// Reads the key file: 0 with the key, ENOENT when there is none, else the errno value.
int ReadKeyFile(const AnsiString& file, std::string& key) {
  std::string bytes;
  if (int rc = zb::platform::ReadWholeFile(file, bytes); rc != 0) return rc;
  // The size is checked before the key is handed over, so after a wrong-sized file key_ is still
  // empty and the next call reads the file again.
  zb::CheckCondition(bytes.size() == TqxConfigSecrets::kKeySize,
                     "The configuration key file \"" + file + "\" does not hold a key of " +
                         zb::IntToStr(int32_t(TqxConfigSecrets::kKeySize)) + " bytes");
  key = std::move(bytes);
  return 0;
}

// Writes a new random key under a temporary name and links it in place, so that readers
// never see a partial key and two processes creating it at once agree on one key.
int CreateKeyFile(const AnsiString& file) {
  std::string key(TqxConfigSecrets::kKeySize, '\0');
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes on
  // until the whole key is filled.
  for (size_t got = 0; got < key.size();) {
    ssize_t n = ::getrandom(key.data() + got, key.size() - got, 0);
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) got += size_t(n);
  }
  // The temporary file lies in the same folder because a hard link cannot cross file systems.
  std::string temp = file + ".XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return errno;
  int rc = 0;
  if (::write(fd, key.data(), key.size()) != ssize_t(key.size()) || ::fsync(fd) != 0)
    rc = errno ? errno : EIO;
  ::close(fd);
  // Unlike rename, link never replaces an existing file. EEXIST means that another process was
  // first and counts as success.
  if (rc == 0 && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) rc = errno;
  ::unlink(temp.c_str());
  return rc;
}

}  // namespace

AnsiString ConfigKeyFileSetting() {
  std::lock_guard<std::mutex> guard(g_settingLock);
  return g_keyFileSetting;
}

void SetConfigKeyFileSetting(const AnsiString& fileName) {
  std::lock_guard<std::mutex> guard(g_settingLock);
  g_keyFileSetting = fileName;
}

AnsiString KeyFileBeside(const AnsiString& configFileName) {
  // "/etc/qx/app.cfg" gives "/etc/qx/Quintara.key"; a name without a slash gives the bare file
  // name, relative to the current folder.
  size_t slash = configFileName.rfind('/');
  return (slash == AnsiString::npos ? AnsiString() : configFileName.substr(0, slash + 1)) +
         "Quintara.key";
}

TqxConfigSecrets::TqxConfigSecrets(AnsiString keyFileName) : keyFileName_(std::move(keyFileName)) {}

std::string TqxConfigSecrets::Key(bool create) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!key_.empty()) return key_;
  int rc = ReadKeyFile(keyFileName_, key_);
  if (rc == ENOENT && create) {
    if (int made = CreateKeyFile(keyFileName_); made != 0)
      RaiseKeyFileError(made, "Cannot create the configuration key file", keyFileName_);
    // The key is read back instead of taken from CreateKeyFile, since the file may hold the key of
    // another process that won the race.
    rc = ReadKeyFile(keyFileName_, key_);
  }
  if (rc == ENOENT && !create) return {};
  if (rc != 0) RaiseKeyFileError(rc, "Cannot read the configuration key file", keyFileName_);
  return key_;
}

std::string TqxConfigSecrets::EncryptForMachine(std::string_view value) {
  return BlowfishEncryptString(value, Key(true));
}

std::string TqxConfigSecrets::DecryptForMachineDef(std::string_view stored,
                                                   std::string_view defaultValue) {
  if (stored.empty()) return std::string(defaultValue);
  // Key is called inside the try block, so an unreadable or wrong-sized key file also ends in the
  // default value.
  try {
    std::string key = Key(false);
    if (key.empty()) return std::string(defaultValue);
    return BlowfishDecryptString(stored, key);
  } catch (const zb::Exception&) {
    return std::string(defaultValue);
  }
}

AnsiString TqxConfigSecrets::EncryptValue(std::string_view value) {
  return zb::BinToHexStr(EncryptForMachine(value));
}

AnsiString TqxConfigSecrets::DecryptValue(std::string_view storedText) {
  // HexStrToBin runs before DecryptForMachineDef and its own handler, so bad hexadecimal text has
  // to be caught here.
  try {
    return DecryptForMachineDef(zb::HexStrToBin(storedText), "");
  } catch (const zb::Exception&) {
    return "";
  }
}

}  // namespace qx
