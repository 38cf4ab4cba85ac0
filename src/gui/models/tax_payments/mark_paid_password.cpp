/*
 * Checks a typed password by deriving bytes from it with the salt and count of a stored text, then
 * comparing them with the stored hash. All fields are parsed first and a malformed one gives
 * false, so the derivation runs only on well-formed input.
 */
#include "gui/models/tax_payments/mark_paid_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <vector>

namespace qx {

namespace {

// A count above this is taken for a damaged value rather than run for minutes.
constexpr int64_t kMarkPaidMaxIterations = 100'000'000;

int MarkPaidHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte: "1f" gives 1 * 16 + 15 = 31. After a bad digit, out holds the bytes
// read so far, so use it only when the result is true.
bool MarkPaidHexBytes(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = MarkPaidHexDigit(hex[i]), low = MarkPaidHexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

// Splits "a$b$c$d" into exactly four parts.
bool MarkPaidFields(std::string_view text, std::string_view (&parts)[4]) {
  for (int i = 0; i < 3; ++i) {
    const size_t dollar = text.find('$');
    if (dollar == std::string_view::npos) return false;
    parts[i] = text.substr(0, dollar);
    text.remove_prefix(dollar + 1);
  }
  if (text.find('$') != std::string_view::npos) return false;
  parts[3] = text;
  return true;
}

}  // namespace

bool MarkPaidPasswordMatches(const zb::AnsiString& answer, const zb::AnsiString& storedHash) {
  std::string_view parts[4];
  if (!MarkPaidFields(storedHash, parts) || parts[0] != "pbkdf2-sha256") return false;
  int64_t iterations = 0;
  const auto [end, ec] =
      std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  // from_chars stops at the first character that is no digit, so the end test is what refuses
  // "1000x".
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 ||
      iterations > kMarkPaidMaxIterations)
    return false;
  std::vector<unsigned char> salt, expected;
  if (!MarkPaidHexBytes(parts[2], salt) || !MarkPaidHexBytes(parts[3], expected)) return false;
  zb::AnsiString upper = answer;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  // The stored hash sets the length to derive: 64 hex digits ask for 32 bytes.
  std::vector<unsigned char> derived(expected.size());
  const int ok =
      PKCS5_PBKDF2_HMAC(upper.data(), int(upper.size()), salt.data(), int(salt.size()),
                        int(iterations), EVP_sha256(), int(derived.size()), derived.data());
  // Wipes the upper-cased copy before either return; the caller's answer is untouched.
  OPENSSL_cleanse(upper.data(), upper.size());
  if (ok != 1) return false;
  return CRYPTO_memcmp(derived.data(), expected.data(), expected.size()) == 0;
}

}  // namespace qx
