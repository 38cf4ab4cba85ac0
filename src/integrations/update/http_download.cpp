/*
 * Fetches one URL with a libcurl easy handle and appends the body of the answer to the caller's
 * stream. While curl_easy_perform runs, libcurl hands headers to HttpTakeHeader and body bytes to
 * HttpTakeBody, which share one HttpTransfer on HttpDownload's stack. Afterwards the curl result,
 * the status code and the refused flag together decide between a plain return and the kind of
 * error raised.
 */
#include "integrations/update/http_download.h"

#include <curl/curl.h>

#include <mutex>

#include "classlib/base/exception.h"
#include "transport/ssl_connection.h"

namespace qx {

namespace {

// What one transfer collects: the header text of the current answer (restarted at each
// status line, so a redirect's headers are not kept) and whether body bytes may be taken.
struct HttpTransfer {
  CURL* curl = nullptr;
  zb::IQxDualStream* target = nullptr;
  AnsiString headers;
  bool refused = false;  // a body of an answer other than 200 was not taken
};

size_t HttpTakeHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t n = size * count;
  // The data is not zero-terminated, so the length is checked before the compare and passed on to
  // append.
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t->headers.clear();
  t->headers.append(data, n);
  return n;
}

size_t HttpTakeBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  long code = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    t->refused = true;
    return 0;  // ends the transfer
  }
  size_t n = size * count;
  // An exception must not pass through libcurl's C frames. Returning a count other than n makes
  // the transfer fail instead, which under status 200 ends as "Cannot read file".
  try {
    t->target->WriteBuffer(data, int32_t(n));
  } catch (...) {
    return 0;
  }
  return n;
}

void HttpGlobalInit() {
  // curl_global_init has to be done before the first easy handle is made; call_once also makes
  // threads that arrive meanwhile wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle, cleaned up on every path.
class HttpEasyHandle {
 public:
  HttpEasyHandle() : curl_(curl_easy_init()) {}
  ~HttpEasyHandle() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  HttpEasyHandle(const HttpEasyHandle&) = delete;
  HttpEasyHandle& operator=(const HttpEasyHandle&) = delete;
  CURL* get() const { return curl_; }

 private:
  CURL* curl_;
};

}  // namespace

void HttpDownload(const AnsiString& url, zb::IQxDualStream& target,
                  const THttpDownloadOptions& options) {
  HttpGlobalInit();
  HttpEasyHandle handle;
  CURL* curl = handle.get();
  if (!curl) throw zb::Exception("Unable to get access to WinInet.Dll");
  HttpTransfer transfer;
  transfer.curl = curl;
  transfer.target = &target;
  const char* protocols = options.AllowHttp ? "http,https" : "https";
  AnsiString caFile = ClientCertificateFile(options.CertificateFile);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "QUINTARA");
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 21L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  if (!caFile.empty()) {
    // The extra file, and the system's certificates beside it.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpTakeHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTakeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Bytes are written at the stream's current position, so this is what makes the download append.
  target.Seek(0, 2);
  CURLcode result = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  // Code 0 means that no answer came. A 404 without a body ends as CURLE_OK and a 404 with one
  // sets refused; both raise the headers. A redirect chain that is too long has a code such as 302
  // but neither mark, and so ends as "Cannot open file".
  if (code != 0 && code != 200 && (result == CURLE_OK || transfer.refused))
    throw zb::Exception(transfer.headers);
  if (result == CURLE_OK) return;
  // The answer was accepted but its body did not arrive in full; the bytes already appended stay
  // in target.
  if (code == 200) throw zb::Exception("Cannot read file " + url);
  throw zb::Exception("Cannot open file " + url);
}

}  // namespace qx
