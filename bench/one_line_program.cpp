// The raw baseline of the monitor's whole-process -tasks-waiting benchmark: a minimal C++
// program that links what the monitor must (OpenSSL's TLS client and zlib's deflate, the
// way the monitor links them: zlib linked in, OpenSSL through the entry points that open it
// at a first call) and prints the line that -tasks-waiting prints.
//
//   one_line_program
//
// The libraries are linked but not called: -tasks-waiting calls neither. Exit code 0.

#include <openssl/ssl.h>
#include <zlib.h>

#include <iostream>

int main(int argc, char** argv) {
  // Never true in the benchmark; keeps the calls (and what they pull in) in the program.
  if (argc > 1 && argv[1][0] == '+') {
    SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    deflateEnd(&stream);
  }
  std::cout << "Error: RB does not provide this information...\n";
  std::cout.flush();
  return 0;
}
