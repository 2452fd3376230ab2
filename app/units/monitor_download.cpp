#include "app/units/monitor_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <utility>

#include "app/units/message_dlg.h"
#include "app/units/reminders.h"
#include "app/units/update_check.h"
#include "platform/net/network.h"
#include "platform/os/file.h"
#include "platform/ui/settings_store.h"

namespace vellora::app {

std::string MonitorUrl(const std::string& update_server) {
  return UpdateServerFileUrl(update_server, kMonitorProgram);
}

std::string DownloadProgressText(int percent) {
  return "   " + std::to_string(percent) + " percent complete.";
}

std::string DownloadErrorText(int code) {
  return "Download error " + std::to_string(code);
}

bool TMonitorOffer::Due(const std::string& program_folder, std::string_view trusted_sha256) const {
  return !asked_ && !trusted_sha256.empty() &&
         !QFileInfo::exists(QString::fromStdString(MonitorPath(program_folder)));
}

bool TMonitorOffer::Ask(const std::string& program_folder, std::string_view trusted_sha256,
                        ui::TSettingsStore& settings) {
  if (!Due(program_folder, trusted_sha256)) return false;
  asked_ = true;
  const int answer = MessageDlgCaption(
      "Additional Download Required",
      "This upgrade requires another download to complete the installation. Click OK to "
      "download the required file.",
      ui::mtInformation, 0, ui::mbOK | ui::mbCancel);
  if (answer != ui::mrOk) return false;
  try {
    settings.WriteString(kFolderValue, program_folder);
  } catch (const ui::ESettingsError&) {
    // The monitor finds the program folder without it too (its own
    // default); the download is still worth doing.
  }
  return true;
}

namespace {

// The download's temporary file: a random name beside the monitor, created
// exclusively and never through a link; removed unless committed. The
// commit renames it over the monitor's name, which replaces whatever entry
// is there (a link included) instead of writing through it.
class TTempProgram {
 public:
  explicit TTempProgram(std::string final_path) : final_(std::move(final_path)) {}
  ~TTempProgram() { Discard(); }
  TTempProgram(const TTempProgram&) = delete;
  TTempProgram& operator=(const TTempProgram&) = delete;

  bool Open() {
    for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
      std::string name;
      try {
        name = os::RandomSideName(final_, ".download-");
      } catch (const std::exception&) {
        return false;
      }
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      // Only a name made here is ever removed again.
      if (fd_ >= 0) temp_ = std::move(name);
      if (fd_ < 0 && errno != EEXIST) return false;
    }
    return fd_ >= 0;
  }

  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Executable before it gets its name, so the monitor never exists
  // half-made; then the rename.
  bool Commit() {
    if (fd_ < 0 || ::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) return false;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temp_.c_str(), final_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

  void Discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(std::exchange(temp_, std::string()).c_str());
  }

 private:
  std::string final_;
  std::string temp_;
  int fd_ = -1;
};

}  // namespace

struct TMonitorDownload::State {
  std::string program_folder;
  std::string url;
  std::string trusted_sha256;
  Events events;
  std::unique_ptr<TTempProgram> file;  // the temporary file until committed
  QCryptographicHash hash{QCryptographicHash::Sha256};
  std::unique_ptr<net::TFetch> fetch;
  int last_percent = -1;
};

TMonitorDownload::TMonitorDownload(std::string program_folder, std::string url,
                                   std::string trusted_sha256, Events events)
    : state_(std::make_unique<State>()) {
  state_->program_folder = std::move(program_folder);
  state_->url = std::move(url);
  state_->trusted_sha256 = std::move(trusted_sha256);
  state_->events = std::move(events);
}

// The fetch goes first (no more data arrives), then the unfinished file,
// which is removed.
TMonitorDownload::~TMonitorDownload() {
  Cancel();
}

void TMonitorDownload::Cancel() {
  state_->fetch.reset();
  state_->file.reset();
}

bool TMonitorDownload::Running() const {
  return state_->fetch != nullptr;
}

void TMonitorDownload::Start() {
  if (Running()) return;
  if (state_->trusted_sha256.empty()) return Fail(kDownloadNotTrusted);
  state_->hash.reset();
  state_->last_percent = -1;
  // Never written in place: an interrupted download must not leave a
  // half-written program under the monitor's name.
  state_->file = std::make_unique<TTempProgram>(MonitorPath(state_->program_folder));
  if (!state_->file->Open()) return Fail(kDownloadWriteFailed);

  net::TFetchRequest request;
  request.url = state_->url;
  request.max_bytes = kMonitorMaxBytes;
  request.deadline_ms = kMonitorDeadlineMs;
  State* state = state_.get();
  request.on_data = [state](const char* data, std::size_t size) {
    if (!state->file->Write(data, size)) return false;
    state->hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
    return true;
  };
  request.on_progress = [state](std::int64_t done, std::int64_t total) {
    if (total <= 0 || !state->events.progress) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == state->last_percent) return;
    state->last_percent = percent;
    state->events.progress(percent);
  };
  state_->fetch =
      net::Network().Get(std::move(request), [this](net::TFetchResult result) { Finish(result); });
}

void TMonitorDownload::Finish(const net::TFetchResult& result) {
  switch (result.status) {
    case net::TFetchStatus::Ok:
      break;
    case net::TFetchStatus::HttpError:
      return Fail(result.http_status);
    case net::TFetchStatus::NetworkError:
    case net::TFetchStatus::Refused:
      return Fail(kDownloadNoConnection);
    case net::TFetchStatus::Incomplete:
      return Fail(kDownloadIncomplete);
    case net::TFetchStatus::TooLarge:
      return Fail(kDownloadTooLarge);
    case net::TFetchStatus::SinkFailed:
      return Fail(kDownloadWriteFailed);
  }
  const QByteArray digest = state_->hash.result().toHex();
  if (digest.compare(QByteArray::fromStdString(state_->trusted_sha256), Qt::CaseInsensitive) != 0) {
    return Fail(kDownloadMismatch);
  }
  if (!state_->file->Commit()) return Fail(kDownloadWriteFailed);
  state_->file.reset();
  state_->fetch.reset();
  // The owner may destroy this object in done.
  const auto done = state_->events.done;
  if (done) done();
}

void TMonitorDownload::Fail(int code) {
  state_->file.reset();
  state_->fetch.reset();
  const auto error = state_->events.error;
  if (error) error(code);
}

}  // namespace vellora::app
