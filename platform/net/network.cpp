#include "platform/net/network.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <utility>

namespace vellora::net {
namespace {

// Redirects a fetch follows at most (each one https to https).
constexpr int kMaxRedirects = 5;
// Bytes read from the reply at a time.
constexpr qint64 kChunk = 64 * 1024;

struct DeleteLater {
  void operator()(QObject* object) const {
    if (object != nullptr) object->deleteLater();
  }
};

bool IsSuccess(int status) {
  return status >= 200 && status < 300;
}

// One GET over its own access manager. Every connection checks alive_ first,
// so a signal that arrives after the handle is gone does nothing; the Qt
// objects are released with deleteLater, since the handle may be destroyed
// from inside one of their own signals (done may drop it).
class TQtFetch final : public TFetch {
 public:
  TQtFetch(TFetchRequest request, TFetchDone done, const QList<QSslCertificate>& extra_cas)
      : request_(std::move(request)), done_(std::move(done)) {
    manager_.reset(new QNetworkAccessManager());
    if (!IsHttpsUrl(request_.url)) {
      // Reported from the event loop, as every other result is.
      QTimer::singleShot(0, manager_.get(), [this, alive = Alive()] {
        if (alive.expired()) return;
        result_.error_text = "Only https:// addresses are fetched.";
        Deliver(TFetchStatus::Refused);
      });
      return;
    }
    QNetworkRequest get(QUrl(QString::fromStdString(request_.url), QUrl::StrictMode));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra_cas.isEmpty()) tls.addCaCertificates(extra_cas);
    get.setSslConfiguration(tls);
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    get.setMaximumRedirectsAllowed(kMaxRedirects);
    get.setTransferTimeout(request_.timeout_ms);
    reply_ = manager_->get(get);
    // The idle timeout alone lets a server that sends a byte now and then
    // hold the fetch for ever.
    QTimer::singleShot(std::max(request_.deadline_ms, 0), manager_.get(), [this, alive = Alive()] {
      if (alive.expired() || reply_ == nullptr || reply_->isFinished()) return;
      deadline_passed_ = true;
      Stop(TFetchStatus::NetworkError);
    });
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, manager_.get(),
                     [this, alive = Alive()] {
                       if (!alive.expired()) OnMetaData();
                     });
    QObject::connect(reply_, &QNetworkReply::readyRead, manager_.get(), [this, alive = Alive()] {
      if (!alive.expired()) OnReadyRead();
    });
    QObject::connect(reply_, &QNetworkReply::downloadProgress, manager_.get(),
                     [this, alive = Alive()](qint64 received, qint64 total) {
                       if (!alive.expired() && request_.on_progress) {
                         request_.on_progress(received, total);
                       }
                     });
    QObject::connect(reply_, &QNetworkReply::finished, manager_.get(), [this, alive = Alive()] {
      if (!alive.expired()) OnFinished();
    });
  }

  ~TQtFetch() override {
    alive_.reset();
    if (reply_ != nullptr && !reply_->isFinished()) reply_->abort();
  }

 private:
  std::weak_ptr<bool> Alive() const { return alive_; }

  void OnMetaData() {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) result_.http_status = status.toInt();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && IsSuccess(result_.http_status) &&
        length.toLongLong() > request_.max_bytes) {
      Stop(TFetchStatus::TooLarge);
    }
  }

  void OnReadyRead() {
    if (const auto stop = Drain()) Stop(*stop);
  }

  // Takes what the reply holds; a reason to stop when the body may go no
  // further.
  std::optional<TFetchStatus> Drain() {
    while (reply_->bytesAvailable() > 0) {
      const QByteArray chunk = reply_->read(kChunk);
      if (chunk.isEmpty()) break;
      result_.received += chunk.size();
      if (result_.received > request_.max_bytes) return TFetchStatus::TooLarge;
      // The body of an error answer is not what was asked for: dropped.
      if (!IsSuccess(result_.http_status)) continue;
      if (request_.on_data) {
        if (!request_.on_data(chunk.constData(), static_cast<std::size_t>(chunk.size()))) {
          return TFetchStatus::SinkFailed;
        }
      } else {
        result_.body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      }
    }
    return std::nullopt;
  }

  // Ends the transfer for reason; abort() reports finished at once, so this
  // object may be gone when it returns.
  void Stop(TFetchStatus reason) {
    stopped_ = reason;
    reply_->abort();
  }

  void OnFinished() {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) result_.http_status = status.toInt();
    if (!stopped_) stopped_ = Drain();
    const QNetworkReply::NetworkError error = reply_->error();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    TFetchStatus outcome = TFetchStatus::Ok;
    if (stopped_) {
      outcome = *stopped_;
    } else if (result_.http_status != 0 && !IsSuccess(result_.http_status)) {
      outcome = TFetchStatus::HttpError;
    } else if (error != QNetworkReply::NoError) {
      outcome = result_.http_status != 0 ? TFetchStatus::Incomplete : TFetchStatus::NetworkError;
    } else if (result_.http_status == 0) {
      outcome = TFetchStatus::NetworkError;
    } else if (length.isValid() && result_.received < length.toLongLong()) {
      outcome = TFetchStatus::Incomplete;
    }
    if (outcome != TFetchStatus::Ok) {
      result_.network_error = static_cast<int>(error);
      result_.error_text = reply_->errorString().toStdString();
      if (deadline_passed_) {
        result_.error_text = "The server did not answer in full within " +
                             std::to_string(request_.deadline_ms / 1000) + " seconds.";
      }
      if (outcome == TFetchStatus::TooLarge) {
        result_.error_text =
            "The answer is larger than " + std::to_string(request_.max_bytes) + " bytes.";
      }
    }
    Deliver(outcome);
  }

  // done may destroy this object: nothing is touched after it.
  void Deliver(TFetchStatus outcome) {
    result_.status = outcome;
    if (outcome != TFetchStatus::Ok && request_.on_data) result_.body.clear();
    TFetchDone done = std::move(done_);
    TFetchResult result = std::move(result_);
    if (done) done(std::move(result));
  }

  TFetchRequest request_;
  TFetchDone done_;
  TFetchResult result_;
  std::optional<TFetchStatus> stopped_;
  bool deadline_passed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<QNetworkAccessManager, DeleteLater> manager_;
  QPointer<QNetworkReply> reply_;
};

}  // namespace

TFetch::~TFetch() = default;
NetworkService::~NetworkService() = default;

struct TQtNetworkService::Extra {
  QList<QSslCertificate> cas;
};

TQtNetworkService::TQtNetworkService() : extra_(std::make_unique<Extra>()) {}
TQtNetworkService::~TQtNetworkService() = default;

bool TQtNetworkService::AddTrustedCaCertificates(const std::string& pem) {
  const QList<QSslCertificate> found =
      QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::Pem);
  extra_->cas.append(found);
  return !found.isEmpty();
}

std::unique_ptr<TFetch> TQtNetworkService::Get(TFetchRequest request, TFetchDone done) {
  return std::make_unique<TQtFetch>(std::move(request), std::move(done), extra_->cas);
}

bool IsHttpsUrl(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme().compare("https", Qt::CaseInsensitive) == 0 &&
         !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
}

std::string HostOf(const std::string& url) {
  return QUrl(QString::fromStdString(url), QUrl::StrictMode).host().toStdString();
}

}  // namespace vellora::net

namespace vellora::ui {

template <>
net::NetworkService& TSeam<net::NetworkService>::DefaultInstance() {
  static net::TQtNetworkService service;
  return service;
}

}  // namespace vellora::ui
