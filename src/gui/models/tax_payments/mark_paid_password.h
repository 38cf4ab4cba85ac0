#pragma once
// The password that guards "Mark Liabs Paid". The installation keeps no password, only a
// salted hash of it in the application configuration (kMarkPaidPasswordSetting; in the
// configuration file, section [Misc.General], value MarkPaidPasswordHash):
//
//   pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>
//
// the hash being PBKDF2-HMAC-SHA256 of the UPPER-CASED password (ASCII letters) with that
// salt and iteration count, as long as the hash text says. Hex digits in either case.
// Without the value, or with a value not of this form, no answer is correct.

#include "classlib/base/ansi_text.h"

namespace qx {

inline constexpr char kMarkPaidPasswordSetting[] = "Misc\\General\\MarkPaidPasswordHash";

// True when the answer, upper-cased, hashes to the stored hash (compared in constant time).
bool MarkPaidPasswordMatches(const zb::AnsiString& answer, const zb::AnsiString& storedHash);

}  // namespace qx
