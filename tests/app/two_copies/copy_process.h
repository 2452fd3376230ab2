// One copy of the calendar in a process of its own (copy_driver), driven
// over its standard input and output, and the table utility as the outside
// reader: what the tests of two copies on one data folder share.
// Who may call: those tests (one thread; a QCoreApplication is made on
// first use).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace vellora::app::copies {

constexpr int kAnswerWaitMs = 30000;

// One answer line of a copy.
struct Reply {
  std::string status;
  std::string payload;
  int faults = 0;
  // "caption|text" of each dialog shown, in order.
  std::vector<std::string> dialogs;

  bool Has(const std::string& dialog) const {
    return std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end();
  }
  bool Shown(const std::string& caption, const std::string& text) const {
    return Has(caption + "|" + text);
  }
  std::vector<std::string> List() const {
    std::vector<std::string> items;
    std::istringstream in(payload);
    for (std::string item; std::getline(in, item, ';');) items.push_back(item);
    std::sort(items.begin(), items.end());
    return items;
  }
};

inline std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

inline Reply ParseReply(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(Unescaped(field));
  Reply r;
  if (fields.size() < 3) {
    r.status = "garbled: " + line;
    return r;
  }
  r.status = fields[0];
  r.payload = fields[1];
  r.faults = std::stoi(fields[2].substr(fields[2].find('=') + 1));
  r.dialogs.assign(fields.begin() + 3, fields.end());
  return r;
}

inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "two_copies_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// One copy of the calendar, started on the shared data folder.
class Copy {
 public:
  Copy(const std::string& home, const std::string& data_folder) {
    App();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(home + "/data"));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "/config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TZ", "UTC");
    env.insert("LC_ALL", "C.UTF-8");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(VELLORA_COPY_DRIVER, {QString::fromStdString(data_folder)});
    started_ = process_.waitForStarted(kAnswerWaitMs);
    ready_ = started_ ? Read() : Reply{"not started", "", 0, {}};
  }
  ~Copy() {
    if (process_.state() != QProcess::NotRunning) {
      process_.closeWriteChannel();
      if (!process_.waitForFinished(kAnswerWaitMs)) process_.kill();
      process_.waitForFinished(kAnswerWaitMs);
    }
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  const Reply& Ready() const { return ready_; }
  // Waits for the process to end (bounded); true when it was killed.
  bool Killed() {
    if (process_.state() != QProcess::NotRunning) process_.waitForFinished(kAnswerWaitMs);
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::CrashExit;
  }

  void Send(const std::string& line) {
    process_.write((line + "\n").c_str());
    process_.waitForBytesWritten(kAnswerWaitMs);
  }
  // The next answer line (bounded wait).
  Reply Read() {
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(kAnswerWaitMs)) {
        return {"no answer", "", 0, {}};
      }
    }
    std::string line = process_.readLine().toStdString();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return ParseReply(line);
  }
  // Queues answers ("yes", "ok", "folder /x"...) for the next command, runs
  // it and returns its answer line.
  Reply Do(const std::string& command, const std::vector<std::string>& answers = {}) {
    Queue(answers);
    Send(command);
    Reply r = Read();
    EXPECT_EQ(r.status, "ok") << command << ": " << r.payload;
    EXPECT_EQ(r.faults, 0) << command << ": a dialog came unscripted or not as scripted";
    return r;
  }
  void Queue(const std::vector<std::string>& answers) {
    for (const std::string& a : answers) {
      Send("answer " + a);
      EXPECT_EQ(Read().status, "ok") << a;
    }
  }
  void Quit() {
    Do("quit");
    EXPECT_TRUE(process_.waitForFinished(kAnswerWaitMs));
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0);
  }

 private:
  QProcess process_;
  bool started_ = false;
  Reply ready_;
};

// Runs the table utility with args; true when it exited with 0. Its
// standard output goes to output.
inline bool Utility(const QStringList& args, std::string* output = nullptr) {
  App();
  QProcess p;
  p.start(VELLORA_VTABLE, args);
  if (!p.waitForFinished(kAnswerWaitMs)) return false;
  if (output != nullptr) *output = p.readAllStandardOutput().toStdString();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A scratch folder of a test's own: the shared data folder, and the home
// folders of the copies beside it; removed with the test.
class CopiesFixture : public ::testing::Test {
 protected:
  explicit CopiesFixture(const char* tag) : tag_(tag) {}
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::path(::testing::TempDir()) /
            (std::string("vellora_") + tag_ + "_" + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(Data());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Data() const { return (root_ / "shared").string() + "/"; }
  std::string Home(const std::string& name) const { return (root_ / name).string(); }
  std::string Table(const char* file) const { return Data() + file; }

  // Starts a copy; the test stops when it did not come up.
  std::unique_ptr<Copy> Start(const std::string& name) {
    auto copy = std::make_unique<Copy>(Home(name), Data());
    EXPECT_EQ(copy->Ready().status, "ok") << name;
    EXPECT_TRUE(copy->Ready().dialogs.empty()) << name << ": " << copy->Ready().dialogs.front();
    return copy;
  }

  std::filesystem::path root_;

 private:
  const char* tag_;
};

}  // namespace vellora::app::copies
