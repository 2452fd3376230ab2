// The HTTPS fetch against a loopback server: whole bodies in memory and
// streamed, error statuses, a body cut off, the size limit, an untrusted
// certificate, a closed port, a plain http address, and a fetch cancelled
// by dropping its handle.
#include "platform/net/network.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>

#include "tests/platform/net/support/https_test_server.h"

namespace vellora::net {
namespace {

using testing::THttpsTestServer;
using testing::TTestResponse;

// The application object is a function static: built at the first call and kept until the process
// ends. argc, name and argv are static as well, because QCoreApplication keeps using the argc and
// argv it was given and needs them to live as long as it does.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "net_network_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class NetworkTest : public ::testing::Test {
 protected:
  // Runs once for the suite, since making the certificates takes six openssl runs. App() goes
  // first so that the Qt classes used from here on find an application object.
  static void SetUpTestSuite() {
    App();
    // The process id keeps two runs of this program from sharing, and later deleting, one folder.
    folder_ =
        std::filesystem::path(::testing::TempDir()) / ("vellora_net_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::string error;
    certificates_ = testing::MakeTestCertificates(folder_.string(), &error);
    ASSERT_TRUE(certificates_) << error;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    // A fatal assertion leaves only the function it stands in, so the optional is tested here
    // again before it is dereferenced.
    ASSERT_TRUE(certificates_);
    ASSERT_TRUE(service_.AddTrustedCaCertificates(certificates_->authority_pem));
    std::string error;
    ASSERT_TRUE(server_.Start(certificates_->server_cert, certificates_->server_key, &error))
        << error;
  }

  // Runs the event loop until the fetch is done (a hang fails after a
  // minute rather than blocking the suite).
  static TFetchResult Fetch(NetworkService& service, TFetchRequest request) {
    // The callback writes to these locals by reference. fetch is declared after them and so
    // destroyed before them; it also has to stay in scope during the loop, since dropping the
    // handle cancels the request.
    TFetchResult result;
    bool finished = false;
    QEventLoop loop;
    auto fetch = service.Get(std::move(request), [&](TFetchResult r) {
      result = std::move(r);
      finished = true;
      loop.quit();
    });
    // With the loop as the timer's receiver, a timer still pending when the loop is destroyed does
    // nothing.
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    // A quit() before exec() has no effect, so if Get() has already answered by now, entering the
    // loop would wait out the full minute.
    if (!finished) loop.exec();
    EXPECT_TRUE(finished);
    return result;
  }
  TFetchResult Fetch(const std::string& path, std::int64_t max_bytes = 1 << 20) {
    TFetchRequest request;
    request.url = server_.Url() + path;
    request.max_bytes = max_bytes;
    return Fetch(service_, std::move(request));
  }

  // The folder and certificates are shared by the suite, while the service and server below are
  // built anew for each test, so neither responses nor logged requests carry over.
  static inline std::filesystem::path folder_;
  static inline std::optional<testing::TTestCertificates> certificates_;
  TQtNetworkService service_;
  THttpsTestServer server_;
};

TEST_F(NetworkTest, AnswersOfTheServer) {
  // 70,000 bytes lie above the 65,536 limit used for /big and far above the 1,000 that /cut really
  // sends.
  const std::string big(70'000, 'x');
  server_.Serve("/ok", {200, "version=4.9\n", -1});
  server_.Serve("/empty", {200, "", -1});
  server_.Serve("/fail", {500, "oops", -1});
  server_.Serve("/cut", {200, big, 1000});
  server_.Serve("/big", {200, big, -1});
  struct Case {
    const char* path;
    std::int64_t max_bytes;
    TFetchStatus status;
    int http_status;
    std::string body;
  };
  // The limit is inclusive: "version=4.9\n" has 12 bytes, so 12 passes and 11 is too large. /cut
  // announces 70,000 bytes and closes after 1,000; its status is still 200 because the head
  // arrived. /missing has no response set and gets the server's 404.
  const Case cases[] = {
      {"/ok", 100, TFetchStatus::Ok, 200, "version=4.9\n"},
      {"/ok", 12, TFetchStatus::Ok, 200, "version=4.9\n"},  // exactly the limit
      {"/empty", 100, TFetchStatus::Ok, 200, ""},
      {"/missing", 100, TFetchStatus::HttpError, 404, ""},
      {"/fail", 100, TFetchStatus::HttpError, 500, ""},
      {"/cut", 1 << 20, TFetchStatus::Incomplete, 200, ""},
      {"/big", 65'536, TFetchStatus::TooLarge, 200, ""},
      {"/ok", 11, TFetchStatus::TooLarge, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " max " + std::to_string(c.max_bytes));
    const TFetchResult r = Fetch(c.path, c.max_bytes);
    EXPECT_EQ(r.status, c.status) << r.error_text;
    EXPECT_EQ(r.http_status, c.http_status);
    if (c.status == TFetchStatus::Ok) {
      EXPECT_EQ(r.body, c.body);
    } else {
      EXPECT_FALSE(r.error_text.empty());
    }
  }
}

TEST_F(NetworkTest, StreamsTheBodyWithProgress) {
  std::string body(300'000, '\0');
  // The pattern repeats only every 251 bytes (i = 36 gives 252 % 251 = 1), so a piece lost,
  // doubled or out of order shows up in the comparison. It also holds zero bytes, which a sink
  // must pass on by size.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  server_.Serve("/file", {200, body, -1});
  std::string streamed;
  // Starting at -1 lets a first report of 0 bytes pass the check that progress does not go
  // backwards.
  std::int64_t last_done = -1;
  std::int64_t last_total = 0;
  TFetchRequest request;
  request.url = server_.Url() + "/file";
  request.max_bytes = 1 << 20;
  request.on_data = [&](const char* data, std::size_t size) {
    streamed.append(data, size);
    return true;
  };
  request.on_progress = [&](std::int64_t done, std::int64_t total) {
    EXPECT_GE(done, last_done);
    last_done = done;
    last_total = total;
  };
  const TFetchResult r = Fetch(service_, std::move(request));
  EXPECT_EQ(r.status, TFetchStatus::Ok) << r.error_text;
  // With a sink set, the bytes go to on_data alone and the result's body stays empty.
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(streamed, body);
  EXPECT_EQ(last_done, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(last_total, static_cast<std::int64_t>(body.size()));

  // A sink that fails stops the transfer.
  TFetchRequest refused_sink;
  refused_sink.url = server_.Url() + "/file";
  refused_sink.max_bytes = 1 << 20;
  refused_sink.on_data = [](const char*, std::size_t) { return false; };
  EXPECT_EQ(Fetch(service_, std::move(refused_sink)).status, TFetchStatus::SinkFailed);
}

TEST_F(NetworkTest, NoAnswerWithoutATrustedSecureConnection) {
  server_.Serve("/ok", {200, "secret", -1});
  // The stranger's certificate names the same address as the server's, so the signing authority is
  // what makes the difference.
  THttpsTestServer stranger;
  std::string error;
  ASSERT_TRUE(stranger.Start(certificates_->stranger_cert, certificates_->stranger_key, &error));
  stranger.Serve("/ok", {200, "secret", -1});
  // This service gets no extra authority, which also shows that the one added to service_ stays
  // with that instance.
  TQtNetworkService system_only;
  struct Case {
    const char* what;
    NetworkService* service;
    std::string url;
    TFetchStatus status;
  };
  const Case cases[] = {
      {"certificate of an unknown authority", &service_, stranger.Url() + "/ok",
       TFetchStatus::NetworkError},
      {"test authority not trusted", &system_only, server_.Url() + "/ok",
       TFetchStatus::NetworkError},
      {"closed port", &service_, "https://127.0.0.1:" + std::to_string(testing::ClosedPort()),
       TFetchStatus::NetworkError},
      {"plain http", &service_, "http" + server_.Url().substr(5) + "/ok", TFetchStatus::Refused},
      {"not an address", &service_, "updates.vellora.example/ok", TFetchStatus::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFetchRequest request;
    request.url = c.url;
    const TFetchResult r = Fetch(*c.service, std::move(request));
    EXPECT_EQ(r.status, c.status) << r.error_text;
    EXPECT_EQ(r.http_status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(r.error_text.empty());
  }
  // No request went out: not over plain http, not before a trusted handshake.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(stranger.Requests().empty());
}

// A server sending a byte now and then never trips the idle timeout; the
// whole-request deadline ends the fetch all the same.
TEST_F(NetworkTest, ATricklingServerIsCutOffAtTheDeadline) {
  // One byte every 50 ms stays well under the 400 ms idle timeout, yet 1,000 bytes would need 50
  // seconds, so the 700 ms deadline comes first.
  server_.Serve("/slow", {200, std::string(1000, 'x'), -1, 50});
  TFetchRequest request;
  request.url = server_.Url() + "/slow";
  request.timeout_ms = 400;
  request.deadline_ms = 700;
  const TFetchResult r = Fetch(service_, std::move(request));
  EXPECT_EQ(r.status, TFetchStatus::NetworkError);
  // A closed port ends in NetworkError too, so the text is checked as well as the status.
  EXPECT_NE(r.error_text.find("within"), std::string::npos) << r.error_text;
  EXPECT_GT(r.received, 0);  // bytes did come, the idle timeout never fired
}

TEST_F(NetworkTest, DroppingTheHandleCancelsWithoutAnAnswer) {
  server_.Serve("/ok", {200, "body", -1});
  bool called = false;
  TFetchRequest request;
  request.url = server_.Url() + "/ok";
  {
    // The handle dies at the closing brace, before this test has run the event loop.
    auto fetch = service_.Get(std::move(request), [&](TFetchResult) { called = true; });
  }
  // A second fetch, run to its end, lets the first one's signals arrive.
  EXPECT_EQ(Fetch("/ok").status, TFetchStatus::Ok);
  EXPECT_FALSE(called);
}

// An accepted address needs the https scheme, in either case, and a host, and may carry no user
// name. HostOf drops the port and path and gives an empty string when there is no host to find.
TEST(UrlRules, HttpsAndHost) {
  EXPECT_TRUE(IsHttpsUrl("https://updates.vellora.example/Exes/calendar.inf"));
  EXPECT_TRUE(IsHttpsUrl("HTTPS://updates.vellora.example"));
  EXPECT_FALSE(IsHttpsUrl("http://updates.vellora.example/"));
  EXPECT_FALSE(IsHttpsUrl("https://"));
  EXPECT_FALSE(IsHttpsUrl("https://user:pw@updates.vellora.example/"));
  EXPECT_FALSE(IsHttpsUrl("file:///etc/passwd"));
  EXPECT_EQ(HostOf("https://updates.vellora.example:8443/Exes/calendar.inf"),
            "updates.vellora.example");
  EXPECT_EQ(HostOf("not a url"), "");
}

}  // namespace
}  // namespace vellora::net
