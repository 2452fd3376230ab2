// HTTPS fetches for the calendar's few outside connections (the update
// check, the monitor download), behind a seam so that tests can answer them.
//
// Contract:
//  * Only https:// addresses are fetched; anything else ends as Refused
//    without a connection. Certificates are checked against the system's
//    trusted authorities (plus, in tests only, the extra ones given to a
//    TQtNetworkService); a failed check is a NetworkError, never ignored.
//    Redirects are followed only when they stay on https.
//  * A fetch holds at most max_bytes of body: a larger announced length or
//    a larger body ends it as TooLarge. A transfer that stalls for
//    timeout_ms ends as a NetworkError (QNetworkReply::OperationCanceled
//    or TimeoutError); so does one still unfinished deadline_ms after Get,
//    however steadily its bytes trickle in (error_text says so).
//  * The body goes to on_data as it arrives when that is set (false from it
//    ends the fetch as SinkFailed), else into TFetchResult::body.
//  * done runs exactly once, later, on the thread that called Get (never
//    from inside Get), unless the TFetch handle is destroyed first: that
//    cancels the fetch silently. on_progress runs on the same thread.
//  * Ok means the whole body arrived with a 2xx status. A server that
//    answered with another status is HttpError with that status; a body
//    shorter than announced, or a connection lost after a 2xx answer began,
//    is Incomplete.
// Who may call: the GUI thread (a running Qt event loop delivers results).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/seam.h"

namespace vellora::net {

struct TFetchRequest {
  std::string url;
  std::int64_t max_bytes = 64 * 1024;
  int timeout_ms = 30'000;
  // The whole request, answer included, ends within this.
  int deadline_ms = 120'000;
  // Takes each piece of the body as it arrives; false stops the fetch.
  std::function<bool(const char* data, std::size_t size)> on_data;
  // Bytes received so far and the announced total (-1 when not known).
  std::function<void(std::int64_t done, std::int64_t total)> on_progress;
};

enum class TFetchStatus {
  Ok,
  HttpError,     // the server answered with a status other than 2xx
  NetworkError,  // no answer: refused, unknown host, certificate, timeout
  Refused,       // not an https:// address; nothing was sent
  TooLarge,      // over max_bytes
  Incomplete,    // the body broke off
  SinkFailed,    // on_data said no
};

struct [[nodiscard]] TFetchResult {
  TFetchStatus status = TFetchStatus::NetworkError;
  int http_status = 0;    // 0 when the server never answered
  int network_error = 0;  // QNetworkReply::NetworkError; 0 when none
  std::string error_text;
  std::string body;  // empty when on_data took the body
  std::int64_t received = 0;
};

// A fetch in progress; destroying it cancels the fetch without calling done.
class TFetch {
 public:
  virtual ~TFetch();
};

using TFetchDone = std::function<void(TFetchResult)>;

class NetworkService {
 public:
  virtual ~NetworkService();
  // Starts a GET of request.url (see the file comment).
  virtual std::unique_ptr<TFetch> Get(TFetchRequest request, TFetchDone done) = 0;
};

// The real service over QtNetwork.
class TQtNetworkService : public NetworkService {
 public:
  TQtNetworkService();
  ~TQtNetworkService() override;
  // Tests only: PEM certificates trusted besides the system's (a test
  // authority for a loopback server). false when pem holds none.
  [[nodiscard]] bool AddTrustedCaCertificates(const std::string& pem);

  std::unique_ptr<TFetch> Get(TFetchRequest request, TFetchDone done) override;

 private:
  struct Extra;
  std::unique_ptr<Extra> extra_;
};

// Whether url is an https:// address (the scheme in any case) with a host.
bool IsHttpsUrl(const std::string& url);
// The host of url ("updates.vellora.example"); empty when it has none.
std::string HostOf(const std::string& url);

using NetworkSeam = ui::TSeam<NetworkService>;
inline NetworkService& Network() {
  return NetworkSeam::Current();
}

}  // namespace vellora::net
