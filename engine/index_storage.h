// The index file's bytes reached through the engine file handler, so the
// data file can give its index TFileHandler to TIndexFile.
//
// Contract: reads answer what the file holds (short at its end); writes,
// truncation and size raise the handler's engine errors. The handler is
// not owned and must stay open while the index file uses it.
//
// Who may call: the data file when it opens or creates a table.
#pragma once

#include "engine/file_handler.h"
#include "engine/index_file.h"

namespace vellora::engine {

class TFileHandlerIndexStorage : public TIndexStorage {
 public:
  explicit TFileHandlerIndexStorage(TFileHandler& file) : file_(file) {}
  TFileHandlerIndexStorage(const TFileHandlerIndexStorage&) = delete;
  TFileHandlerIndexStorage& operator=(const TFileHandlerIndexStorage&) = delete;

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return file_.ReadAt(static_cast<std::int64_t>(offset), out.data(), out.size(), true);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    file_.WriteAt(static_cast<std::int64_t>(offset), data.data(), data.size());
  }
  void Truncate(std::uint64_t size) override {
    file_.WriteAt(static_cast<std::int64_t>(size), nullptr, 0);
  }
  std::uint64_t Size() override { return static_cast<std::uint64_t>(file_.GetFileSize()); }
  bool Exclusive() const override { return file_.Exclusive(); }

 private:
  TFileHandler& file_;
};

}  // namespace vellora::engine
