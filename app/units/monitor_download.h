// The monitor program's download: the offer, made when the monitor is
// missing from the program folder, and the download itself, which never
// leaves an unchecked program behind.
//
// Contract:
//  * The offer ("Additional Download Required", OK and Cancel) is made at
//    most once per run (TMonitorOffer remembers it, whatever the answer:
//    asked at every activation it would come back after every dialog,
//    its own Cancel included), never while the monitor file is there, and
//    never without a trusted SHA-256. OK writes the settings value "Folder"
//    := the program folder and answers true.
//  * TMonitorDownload fetches update server + "/Exes/Trevvik" into a
//    temporary file of a random name beside the monitor, created
//    exclusively and never through a link (same folder, so the final
//    rename is atomic and replaces a link at the name, never writing
//    through it), hashes it as it arrives, and only when the whole file came
//    with the trusted SHA-256 makes it executable (0755) and renames it to
//    ProgramFolder + "Trevvik". Any failure, a cut transfer, a mismatch or
//    Cancel() or the object's destruction before the end, or the whole
//    download outlasting kMonitorDeadlineMs, removes the temporary file, so
//    the folder holds either the verified monitor or nothing new.
//  * It reports progress in whole percent (when the server announced the
//    length), then exactly one of done or error(code). The code is the
//    HTTP status when the server answered with an error status, else one
//    of the kDownload* values below. Start() reports a failure to begin
//    (no trusted checksum, a folder that cannot be written) at once, from
//    inside Start; the rest later, from the event loop. The owner may
//    destroy the object from inside done or error.
// Who may call: the main window and tests; the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vellora::net {
class TFetch;
struct TFetchResult;
}  // namespace vellora::net
namespace vellora::ui {
class TSettingsStore;
}

namespace vellora::app {

// Codes of "Download error N" other than HTTP statuses.
inline constexpr int kDownloadNoConnection = -1;  // no answer: host, certificate, timeout
inline constexpr int kDownloadIncomplete = -2;    // the transfer broke off
inline constexpr int kDownloadMismatch = -3;      // not the trusted monitor (SHA-256)
inline constexpr int kDownloadWriteFailed = -4;   // the program folder could not be written
inline constexpr int kDownloadTooLarge = -5;      // over kMonitorMaxBytes
inline constexpr int kDownloadNotTrusted = -6;    // this build trusts no monitor

inline constexpr std::int64_t kMonitorMaxBytes = 64 * 1024 * 1024;
// The whole download ends within this, however slowly the bytes come.
inline constexpr int kMonitorDeadlineMs = 10 * 60 * 1000;

// update_server + "/Exes/Trevvik".
std::string MonitorUrl(const std::string& update_server);
// "   " + percent + " percent complete.".
std::string DownloadProgressText(int percent);
// "Download error " + code.
std::string DownloadErrorText(int code);

class TMonitorOffer {
 public:
  // Whether the offer is due now (see the file comment).
  bool Due(const std::string& program_folder, std::string_view trusted_sha256) const;
  // Asks when due; true when the user chose OK (then "Folder" is written).
  [[nodiscard]] bool Ask(const std::string& program_folder, std::string_view trusted_sha256,
                         ui::TSettingsStore& settings);

 private:
  bool asked_ = false;
};

class TMonitorDownload {
 public:
  struct Events {
    std::function<void(int percent)> progress;
    std::function<void()> done;
    std::function<void(int code)> error;
  };

  TMonitorDownload(std::string program_folder, std::string url, std::string trusted_sha256,
                   Events events);
  ~TMonitorDownload();
  TMonitorDownload(const TMonitorDownload&) = delete;
  TMonitorDownload& operator=(const TMonitorDownload&) = delete;

  void Start();
  bool Running() const;
  // Stops a running download without reporting: the temporary file is
  // removed and the folder is as before. Does nothing when none runs.
  void Cancel();

 private:
  struct State;
  void Finish(const net::TFetchResult& result);
  void Fail(int code);

  std::unique_ptr<State> state_;
};

}  // namespace vellora::app
