#pragma once
// Downloading one URL into a dual stream through libcurl: a plain GET with the agent name
// "QUINTARA" and the proxies of the environment (http_proxy, https_proxy, no_proxy).
// Only http and https are spoken, on redirects too (at most 5); https peers are verified
// against the system's certificates and an extra certificate file, with the host name
// checked. A connection gives up after 21 seconds; a transfer that moves nothing for 60
// seconds fails.

#include "classlib/stream/dual_stream.h"

namespace qx {

using zb::AnsiString;

struct THttpDownloadOptions {
  // Also trusted for https: this file, or for an empty name the program folder's
  // "cert.pem" when it exists.
  AnsiString CertificateFile;
  // False: https only, redirects included.
  bool AllowHttp = true;
};

// Appends the body of the URL's answer to target. Raises "Cannot open file <url>" when the
// URL cannot be fetched (no connection, refused certificate or scheme, too many redirects);
// the raw header text of the answer as the message when its status code is not 200
// (nothing is written then); "Cannot read file <url>" when the body breaks off.
void HttpDownload(const AnsiString& url, zb::IQxDualStream& target,
                  const THttpDownloadOptions& options = {});

}  // namespace qx
