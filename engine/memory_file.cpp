/*
 * Keeps whole files in memory and gives them handle-based open, read, write, seek and range-lock
 * operations. A list owns the files, finds them by name and decides who may open, rename or delete
 * them; each file holds one byte image shared by its handles, while the position belongs to the
 * handle. Opening yields a handle number from 1 up, which later reads, writes and locks must pass;
 * failures in opening, writing and copying come back as negated error codes. A file with open
 * handles can be neither renamed, deleted nor created anew, so handles must be closed first.
 */
#include "engine/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/engine_error.h"
#include "engine/text_helpers.h"

namespace vellora::engine {
namespace {

constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int64_t>::max();

// Rounds up to a whole number of steps; an exact multiple, 0 included, stays as it is, so an empty
// file needs no storage.
std::int64_t RoundUpToStep(std::int64_t n) {
  const std::int64_t rem = n % kMemoryFileStep;
  return rem == 0 ? n : n - rem + kMemoryFileStep;
}

}  // namespace

TMemoryFile::TMemoryFile(std::string name) : name_(std::move(name)) {}

TMemoryFile::Handle* TMemoryFile::FindHandle(std::uint32_t number) {
  for (Handle& h : handles_) {
    if (h.number == number) return &h;
  }
  return nullptr;
}

// Hands out the lowest free number: with 1 and 3 open, the next handle is 2. Numbers are therefore
// reused after a close.
std::uint32_t TMemoryFile::OpenHandle() {
  std::uint32_t number = 1;
  while (FindHandle(number) != nullptr) ++number;
  handles_.push_back(Handle{number, 0});
  return number;
}

void TMemoryFile::CloseHandle(std::uint32_t number) {
  auto it = std::find_if(handles_.begin(), handles_.end(),
                         [number](const Handle& h) { return h.number == number; });
  if (it == handles_.end()) return;
  handles_.erase(it);
  // The number may be given out again, so locks left behind would pass to the next handle that
  // gets it.
  std::erase_if(locks_, [number](const Lock& l) { return l.handle == number; });
}

bool TMemoryFile::HasHandle(std::uint32_t number) const {
  return std::any_of(handles_.begin(), handles_.end(),
                     [number](const Handle& h) { return h.number == number; });
}

std::optional<std::int64_t> TMemoryFile::Position(std::uint32_t number) const {
  for (const Handle& h : handles_) {
    if (h.number == number) return h.position;
  }
  return std::nullopt;
}

// Storage changes only when the rounded capacity does, so small writes mostly just move size_. On
// failure the size and the contents below it stay as they were.
bool TMemoryFile::SetSize(std::int64_t n) {
  if (n < 0) return false;
  // Bytes beyond the size may be stale from before a shrink; a grow must
  // expose zeros, so clear them first.
  if (n > size_) {
    const std::int64_t keep_end = std::min(n, Capacity());
    if (keep_end > size_) {
      std::memset(data_.data() + size_, 0, static_cast<std::size_t>(keep_end - size_));
    }
  }
  const std::int64_t capacity = RoundUpToStep(n);
  if (capacity != Capacity()) {
    if (capacity == 0) {
      std::vector<std::uint8_t>().swap(data_);
    } else {
      try {
        if (static_cast<std::uint64_t>(capacity) > data_.max_size()) return false;
        // The new image is built beside the old one and swapped in last; a failed allocation thus
        // leaves data_ untouched. Its bytes start as zeros, which covers the part beyond the old
        // capacity.
        std::vector<std::uint8_t> image(static_cast<std::size_t>(capacity));
        const std::int64_t keep = std::min(capacity, size_);
        if (keep > 0) std::memcpy(image.data(), data_.data(), static_cast<std::size_t>(keep));
        data_.swap(image);
      } catch (const std::bad_alloc&) {
        return false;
      } catch (const std::length_error&) {
        return false;
      }
    }
  }
  size_ = n;
  return true;
}

// Returns the bytes actually read, cut short at the end of the file. An unknown handle, a negative
// count or a position outside the file gives 0 and moves nothing.
std::int64_t TMemoryFile::Read(std::uint32_t number, void* buffer, std::int64_t count) {
  Handle* h = FindHandle(number);
  if (h == nullptr || count < 0) return 0;
  const std::int64_t p = h->position;
  if (p < 0 || p > size_) return 0;
  const std::int64_t n = std::min(count, size_ - p);
  if (n > 0) std::memcpy(buffer, data_.data() + p, static_cast<std::size_t>(n));
  h->position = p + n;
  return n;
}

std::int64_t TMemoryFile::Write(std::uint32_t number, const void* buffer, std::int64_t count) {
  Handle* h = FindHandle(number);
  if (h == nullptr || count < 0) return -kErrWrite;
  const std::int64_t p = h->position;
  // Compares by subtraction because p + count could overflow before it was tested.
  if (p < 0 || count > kMaxPosition - p) return -kErrWrite;
  // A write of no bytes sets the file size to the position: at position 40 a file of 100 bytes is
  // cut to 40, and one of 10 grows to 40 with zeros.
  if (count == 0) return SetSize(p) ? 0 : -kErrOutOfMemory;
  if (p + count > size_ && !SetSize(p + count)) return -kErrOutOfMemory;
  std::memcpy(data_.data() + p, buffer, static_cast<std::size_t>(count));
  h->position = p + count;
  return count;
}

// Origin 1 counts from the current position, 2 from the end, anything else from the start. A
// position past the end is allowed; a later write there fills the gap with zeros through SetSize.
std::int64_t TMemoryFile::Seek(std::uint32_t number, std::int64_t offset, int origin) {
  Handle* h = FindHandle(number);
  if (h == nullptr) return 0;
  std::int64_t base = 0;
  if (origin == 1) base = h->position;
  if (origin == 2) base = size_;
  std::int64_t p;
  // An overflowing sum is stored as -1, which makes Read return 0 and Write fail until the handle
  // seeks again.
  if (__builtin_add_overflow(base, offset, &p)) p = -1;
  h->position = p;
  return p;
}

// Refuses a range that meets any existing lock, even one of the same handle. Ends are inclusive:
// start 10 with length 5 holds 10 to 14, so a request at 14 fails and one at 15 succeeds.
bool TMemoryFile::AddLock(std::uint32_t handle, std::int64_t start, std::int64_t length) {
  if (!HasHandle(handle) || length < 0 || start < 0 || length > kMaxPosition - start) return false;
  const std::int64_t last = start + length - 1;
  for (const Lock& r : locks_) {
    if ((r.first <= start && start <= r.last) || (start <= r.first && r.first <= last)) {
      return false;
    }
  }
  locks_.push_back(Lock{start, last, length, handle});
  return true;
}

bool TMemoryFile::OverlapsOwnLock(std::uint32_t handle, std::int64_t start,
                                  std::int64_t length) const {
  const std::int64_t last = start + length - 1;
  return std::any_of(locks_.begin(), locks_.end(), [&](const Lock& r) {
    return r.handle == handle &&
           ((r.first <= start && start <= r.last) || (start <= r.first && r.first <= last));
  });
}

// Start and length must match the lock exactly; part of a locked range cannot be released.
bool TMemoryFile::RemoveLock(std::uint32_t handle, std::int64_t start, std::int64_t length) {
  auto it = std::find_if(locks_.begin(), locks_.end(), [&](const Lock& l) {
    return l.handle == handle && l.first == start && l.length == length;
  });
  if (it == locks_.end()) return false;
  locks_.erase(it);
  return true;
}

TMemoryFile* TMemoryFileList::Find(std::string_view name) const {
  for (const auto& f : files_) {
    if (SameFileName(f->Name(), name)) return f.get();
  }
  return nullptr;
}

bool TMemoryFileList::FileExists(std::string_view name) const {
  return Find(name) != nullptr;
}

// Returns a handle on an empty file opened exclusively, so OpenFile is denied until it is closed.
// A closed file of that name is emptied and reused as the same object.
std::int32_t TMemoryFileList::CreateFile(std::string_view name, TMemoryFile*& file) {
  file = nullptr;
  if (name.size() > kMaxShortString || MemoryFileBaseName(name).empty()) return -kErrInvalidPath;
  TMemoryFile* existing = Find(name);
  if (existing != nullptr) {
    if (existing->OpenCount() > 0) return -kErrAccessDenied;
    (void)existing->SetSize(0);  // shrinking to 0 frees the image; it cannot fail
    existing->Exclusive = true;
    file = existing;
    return static_cast<std::int32_t>(existing->OpenHandle());
  }
  files_.push_back(std::make_unique<TMemoryFile>(std::string(name)));
  file = files_.back().get();
  file->Exclusive = true;
  return static_cast<std::int32_t>(file->OpenHandle());
}

std::int32_t TMemoryFileList::OpenFile(std::string_view name, bool exclusive, TMemoryFile*& file) {
  file = nullptr;
  TMemoryFile* f = Find(name);
  if (f == nullptr) return -kErrInvalidPath;
  // The first opener sets the mode; later ones get in only if both it and they ask for shared
  // access.
  if (f->OpenCount() == 0) {
    f->Exclusive = exclusive;
  } else if (f->Exclusive || exclusive) {
    return -kErrAccessDenied;
  }
  file = f;
  return static_cast<std::int32_t>(f->OpenHandle());
}

bool TMemoryFileList::RenameFile(std::string_view name, std::string_view new_name) {
  TMemoryFile* f = Find(name);
  if (f == nullptr || f->OpenCount() > 0) return false;
  if (new_name.size() > kMaxShortString || MemoryFileBaseName(new_name).empty()) return false;
  TMemoryFile* other = Find(new_name);
  // Finding the file itself is no clash, so a new name that SameFileName treats as equal to the
  // old one is accepted.
  if (other != nullptr && other != f) return false;
  f->SetName(std::string(new_name));
  return true;
}

bool TMemoryFileList::DeleteFile(std::string_view name) {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [&](const auto& f) { return SameFileName(f->Name(), name); });
  if (it == files_.end() || (*it)->OpenCount() > 0) return false;
  files_.erase(it);
  return true;
}

// Returns 0 or a negated error code, and leaves the source handle's position moved. Copying a file
// onto itself is denied by CreateFile, since the source is open.
std::int32_t TMemoryFileList::CopyFile(TMemoryFile& source, std::uint32_t source_handle,
                                       std::string_view destination) {
  TMemoryFile* dest = nullptr;
  const std::int32_t dest_handle = CreateFile(destination, dest);
  if (dest_handle < 0) return dest_handle;
  const auto handle = static_cast<std::uint32_t>(dest_handle);
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kMemoryFileStep));
  source.Seek(source_handle, 0, 0);
  std::int32_t result = 0;
  for (;;) {
    const std::int64_t got = source.Read(source_handle, chunk.data(), kMemoryFileStep);
    if (got > 0) {
      const std::int64_t put = dest->Write(handle, chunk.data(), got);
      if (put != got) {
        result = put < 0 ? static_cast<std::int32_t>(put) : -kErrWrite;
        break;
      }
    }
    // A short read marks the end; a size that is an exact multiple of the step takes one more
    // read, which returns 0.
    if (got < kMemoryFileStep) break;
  }
  dest->CloseHandle(handle);
  // The handle is closed just above, so nothing keeps the half copy.
  if (result != 0) (void)DeleteFile(destination);
  return result;
}

}  // namespace vellora::engine
