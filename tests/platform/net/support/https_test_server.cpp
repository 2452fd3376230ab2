/*
 * Runs a small TLS server inside the test process and has the openssl program make the
 * certificates it presents. The certificates come first, their file paths go to Start, and the
 * port chosen there ends up in Url. Serve fills a map that is looked up when a request arrives, so
 * responses can be set before or after Start. Every accepted connection gets its own socket, which
 * gathers bytes until the request head is complete, logs the path and writes the answer. That work
 * happens in Qt signals, so the server only moves while the caller's event loop runs.
 */
#include "tests/platform/net/support/https_test_server.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <fstream>
#include <memory>
#include <sstream>

namespace vellora::net::testing {
namespace {

// Runs openssl inside folder, so the relative file names in args are read and written there.
// Success takes three things: it finished within a minute, it did not crash, and it returned 0. A
// program that could not be started fails the first test. Merging the channels puts openssl's own
// messages from stderr into *error.
bool RunOpenssl(const QStringList& args, const std::string& folder, std::string* error) {
  QProcess openssl;
  openssl.setWorkingDirectory(QString::fromStdString(folder));
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start("openssl", args);
  if (!openssl.waitForFinished(60'000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    *error = "openssl " + args.join(' ').toStdString() + ": " + openssl.readAll().toStdString() +
             openssl.errorString().toStdString();
    return false;
  }
  return true;
}

// An authority's self-signed certificate and key: NAME.pem, NAME.key.
bool MakeAuthority(const QString& name, const std::string& folder, std::string* error) {
  return RunOpenssl(
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-days", "2", "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
       "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", name + ".key", "-out",
       name + ".pem"},
      folder, error);
}

// A certificate for 127.0.0.1 signed by authority: NAME.pem, NAME.key.
bool MakeServerCertificate(const QString& name, const QString& authority, const std::string& folder,
                           std::string* error) {
  {
    // The inner block closes the stream, which writes the file out before openssl reads it. Both
    // server certificates use this name in turn, each run overwriting the last.
    std::ofstream ext(folder + "/server.ext");
    // The address is listed both as an IP and as a DNS name, so a client that compares it in
    // either form finds a match.
    ext << "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n";
  }
  // The first run makes a key and a signing request, the second has the authority sign it; &&
  // skips the second after a failure, so *error keeps the first message. -nodes leaves the key
  // unencrypted, so Start can load it without a passphrase.
  return RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-subj", "/CN=127.0.0.1", "-keyout", name + ".key", "-out", name + ".csr"},
                    folder, error) &&
         RunOpenssl({"x509", "-req", "-in", name + ".csr", "-CA", authority + ".pem", "-CAkey",
                     authority + ".key", "-CAcreateserial", "-days", "2", "-extfile", "server.ext",
                     "-out", name + ".pem"},
                    folder, error);
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// Each authority has to exist before its server certificate, because signing reads the authority's
// .pem and .key. The || chain stops at the first failure. The authority comes back as text, since
// it is handed to a client, while the rest are paths for Start.
std::optional<TTestCertificates> MakeTestCertificates(const std::string& folder,
                                                      std::string* error) {
  if (!MakeAuthority("authority", folder, error) ||
      !MakeServerCertificate("server", "authority", folder, error) ||
      !MakeAuthority("stranger_authority", folder, error) ||
      !MakeServerCertificate("stranger", "stranger_authority", folder, error)) {
    return std::nullopt;
  }
  TTestCertificates made;
  made.authority_pem = ReadText(folder + "/authority.pem");
  made.server_cert = folder + "/server.pem";
  made.server_key = folder + "/server.key";
  made.stranger_cert = folder + "/stranger.pem";
  made.stranger_key = folder + "/stranger.key";
  return made;
}

// It declares no signals or slots and connects lambdas only, so it does without Q_OBJECT.
class THttpsTestServer::Server : public QTcpServer {
 public:
  QSslCertificate certificate;
  QSslKey key;
  std::map<std::string, TTestResponse> responses;
  std::vector<std::string> requests;

 protected:
  // Overridden because QTcpServer would wrap the descriptor in a plain QTcpSocket. As a child of
  // the server, a socket still open when the server is destroyed goes with it.
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // A request may arrive in several pieces. The shared buffer outlives this function because the
    // lambda holds it, and nothing is answered until the blank line that ends the head.
    auto request = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, request] {
      request->append(socket->readAll());
      if (!request->contains("\r\n\r\n")) return;
      // "GET /ok HTTP/1.1" splits into three parts, the second being the path. A line without a
      // space gives an empty path.
      const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
      request->clear();
      const std::string path = first.size() >= 2 ? first[1].toStdString() : "";
      requests.push_back(path);
      Answer(socket, path);
    });
    // The socket is the sender of this signal, so it must not be deleted on the spot. An error and
    // a disconnect may both arrive; a repeated deleteLater does no harm.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that gives up on the handshake (an untrusted certificate).
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    // Comes last, once certificate, key and handlers are in place for the handshake.
    socket->startServerEncryption();
  }

 private:
  void Answer(QSslSocket* socket, const std::string& path) {
    const auto found = responses.find(path);
    const TTestResponse response =
        found != responses.end() ? found->second : TTestResponse{404, "not here", -1};
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + " " + Reason(response.status) +
        "\r\nContent-Type: application/octet-stream" +
        "\r\nContent-Length: " + QByteArray::number(static_cast<qint64>(response.body.size())) +
        "\r\nConnection: close\r\n\r\n";
    QByteArray body = QByteArray::fromStdString(response.body);
    // Only the body is shortened; Content-Length above was taken from the full one. A cut_after
    // beyond the body's size changes nothing.
    if (response.cut_after >= 0) body.truncate(response.cut_after);
    if (response.trickle_ms > 0) {
      socket->write(head);
      // As a child of the socket, the timer ends with the connection when the client leaves early.
      // The count is shared because the lambda's own copies are const.
      auto* timer = new QTimer(socket);
      auto sent = std::make_shared<qsizetype>(0);
      connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        if (*sent >= body.size()) {
          timer->stop();
          socket->disconnectFromHost();
          return;
        }
        socket->write(body.mid((*sent)++, 1));
      });
      timer->start(response.trickle_ms);
      return;
    }
    socket->write(head + body);
    // Qt sends what is still buffered before it closes the connection.
    socket->disconnectFromHost();
  }
};

THttpsTestServer::THttpsTestServer() : server_(std::make_unique<Server>()) {}
// Defined here, where Server is a complete type, as the unique_ptr needs to delete it.
THttpsTestServer::~THttpsTestServer() = default;

bool THttpsTestServer::Start(const std::string& cert_path, const std::string& key_path,
                             std::string* error) {
  QFile cert(QString::fromStdString(cert_path));
  QFile key(QString::fromStdString(key_path));
  if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
    *error = "cannot read " + cert_path + " or " + key_path;
    return false;
  }
  server_->certificate = QSslCertificate(&cert, QSsl::Pem);
  // The algorithm must match the keys made above (prime256v1, an EC curve); a key of another kind
  // would load as null.
  server_->key = QSslKey(&key, QSsl::Ec, QSsl::Pem);
  if (server_->certificate.isNull() || server_->key.isNull()) {
    *error = "the certificate or key does not read";
    return false;
  }
  // Port 0 has the system pick a free port, so several servers can run side by side.
  if (!server_->listen(QHostAddress::LocalHost, 0)) {
    *error = server_->errorString().toStdString();
    return false;
  }
  return true;
}

void THttpsTestServer::Serve(const std::string& path, TTestResponse response) {
  server_->responses[path] = std::move(response);
}

std::string THttpsTestServer::Url() const {
  return "https://127.0.0.1:" + std::to_string(server_->serverPort());
}

std::vector<std::string> THttpsTestServer::Requests() const {
  return server_->requests;
}

// The system picks a free port, which is then released. Its number is read before close(), because
// serverPort() gives 0 once the server no longer listens.
int ClosedPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
  const int port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace vellora::net::testing
