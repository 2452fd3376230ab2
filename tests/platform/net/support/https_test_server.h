// A loopback HTTPS server for tests of the network seam and its users, and
// the certificates it needs, made by the `openssl` program in a test's
// folder: a test authority (to trust through
// TQtNetworkService::AddTrustedCaCertificates) with a certificate for
// 127.0.0.1, and a certificate for the same address from an unrelated
// authority that nobody trusts.
//
// The server answers each GET with the response set for its path (404
// otherwise), one request per connection, on the thread that made it: the
// test runs the event loop while the client fetches.
// Who may call: tests, on the GUI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellora::net::testing {

struct TTestCertificates {
  std::string authority_pem;  // the trusted test authority, PEM text
  std::string server_cert;    // paths of PEM files
  std::string server_key;
  std::string stranger_cert;  // signed by an authority nobody trusts
  std::string stranger_key;
};

// Makes the certificates in folder (which must exist); nothing, with
// *error, when openssl fails.
std::optional<TTestCertificates> MakeTestCertificates(const std::string& folder,
                                                      std::string* error);

struct TTestResponse {
  int status = 200;
  std::string body;
  // Sends only this many bytes of the body (with the whole length
  // announced) and then closes the connection; -1: the whole body.
  std::int64_t cut_after = -1;
  // When above 0: the head at once, then one byte of the body every
  // trickle_ms (a server that never stalls long enough for an idle
  // timeout yet never finishes).
  int trickle_ms = 0;
};

class THttpsTestServer {
 public:
  THttpsTestServer();
  ~THttpsTestServer();
  THttpsTestServer(const THttpsTestServer&) = delete;
  THttpsTestServer& operator=(const THttpsTestServer&) = delete;

  // Listens on 127.0.0.1 with this certificate; false with *error.
  bool Start(const std::string& cert_path, const std::string& key_path, std::string* error);
  void Serve(const std::string& path, TTestResponse response);
  // "https://127.0.0.1:PORT".
  std::string Url() const;
  // The paths asked for, in order.
  std::vector<std::string> Requests() const;

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

// A loopback port that nothing listens on.
int ClosedPort();

}  // namespace vellora::net::testing
