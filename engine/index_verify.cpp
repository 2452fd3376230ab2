/*
 * Checks an index file image in memory and collects findings as text, going on after most of them.
 * Run tests the header, then walks the tree and the free list of each slot in use. Both walks mark
 * pages through Reach in one shared map, so a page used twice shows up at once and a page used
 * nowhere shows up at the end. Run must set end_ and the map before the first walk, and a position
 * must pass Reach before Image reads it. Trees are read level by level, which lets links, keys and
 * counts be compared across neighbouring pages and with the parents.
 */
#include "engine/index_verify.h"

#include <algorithm>
#include <sstream>

#include "engine/engine_error.h"
#include "engine/session.h"

namespace vellora::engine {

namespace {

// Reach already stops cycles; this also bounds a long chain of pages with one child each.
constexpr std::size_t kMaxLevels = 64;

std::string Hex(std::uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// Serves a single Run, since the report and the page map are never reset. It keeps a view of the
// file and a reference to the options, so both must outlive it.
class TVerifier {
 public:
  TVerifier(std::span<const std::uint8_t> file, const TIndexVerifyOptions& o)
      : file_(file), opt_(o) {}

  TIndexVerifyReport Run();

 private:
  void Problem(std::string text) { report_.Problems.push_back(std::move(text)); }
  std::vector<std::uint8_t> Image(std::uint32_t pos) const;
  // Marks a page as reached; false (with a problem) when it is out of
  // range or was reached before.
  bool Reach(std::uint32_t pos, const std::string& what);
  void CheckTree(int slot, const TIndexDescriptor& d);
  void CheckFreeList(int slot, const TIndexDescriptor& d);

  std::span<const std::uint8_t> file_;
  const TIndexVerifyOptions& opt_;
  TIndexVerifyReport report_;
  TIndexHeader header_;
  // Exclusive limit for page positions; Run lowers it to the whole pages present in the file.
  std::uint32_t end_ = kIndexHeaderSize;
  // One byte per page behind the header, 0 until a tree or free list reaches it.
  std::vector<std::uint8_t> reached_;
};

// Has no range check of its own: pos must have passed Reach. Works on a copy, and each page starts
// again from the same two keys, so pages can be read in any order.
std::vector<std::uint8_t> TVerifier::Image(std::uint32_t pos) const {
  std::vector<std::uint8_t> img(file_.begin() + pos, file_.begin() + pos + kIndexPageSize);
  if (opt_.Scramble) ScrambleBuffer(img, opt_.Scramble->Key1, opt_.Scramble->Key2);
  return img;
}

bool TVerifier::Reach(std::uint32_t pos, const std::string& what) {
  if (!ValidPagePosition(pos, end_)) {
    Problem(what + ": page position " + Hex(pos) + " is not a page of the file");
    return false;
  }
  // The header takes the first page position, so the page one page size into the file has index 0.
  std::uint8_t& r = reached_[pos / kIndexPageSize - 1];
  if (r != 0) {
    Problem(what + ": page " + Hex(pos) + " is reached more than once");
    return false;
  }
  r = 1;
  return true;
}

TIndexVerifyReport TVerifier::Run() {
  if (file_.size() < kIndexHeaderSize) {
    Problem("file is shorter than its header");
    return report_;
  }
  std::vector<std::uint8_t> hdr(file_.begin(), file_.begin() + kIndexHeaderSize);
  if (opt_.Scramble) ScrambleBuffer(hdr, opt_.Scramble->Key1, opt_.Scramble->Key2);
  // These tests read the stored bytes rather than header_, so they report the values as they are
  // in the file.
  if (hdr[kHdrVersion] != kIndexFileVersion)
    Problem("version is " + std::to_string(hdr[kHdrVersion]) + ", not 3");
  if (hdr[kHdrSecondaryCount] > kMaxSecondaryIndexes)
    Problem("secondary index count " + std::to_string(hdr[kHdrSecondaryCount]) + " above 30");
  const std::uint32_t raw_end = GetU32(&hdr[kHdrEndPosition]);
  if (raw_end < kIndexHeaderSize || raw_end % kIndexPageSize != 0 ||
      raw_end > kMaxEndPosition + kIndexPageSize)
    Problem("end position " + Hex(raw_end) + " out of range");
  else if (raw_end > file_.size())
    Problem("end position " + Hex(raw_end) + " beyond the file size " +
            Hex(static_cast<std::uint32_t>(file_.size())));
  try {
    header_ = DecodeIndexHeader(hdr, THeaderCheck::Repair, "");
  } catch (const EKovrinEngineError&) {
    Problem("header cannot be decoded");
    return report_;
  }
  // Indexes are never removed: a definition past the count means the
  // count lost it.
  for (int s = header_.SecondaryCount + 1; s <= kMaxSecondaryIndexes; ++s) {
    const TIndexDescriptor d = DecodeDescriptor(
        std::span(hdr).subspan(kHdrDescriptors + s * kDescriptorSize, kDescriptorSize));
    // A slot past the count is taken for a definition only if name, key size and field count are
    // all plausible. The first one found is enough to report.
    if (d.Name.empty() || d.KeySize == 0 || d.KeySize > kMaxKeySize || d.FieldCount == 0 ||
        d.FieldCount > kMaxKeyFields)
      continue;
    Problem("secondary index count " + std::to_string(header_.SecondaryCount) + ", but slot " +
            std::to_string(s) + " holds an index definition");
    break;
  }
  // Only pages that exist in the file take part.
  end_ =
      std::min<std::uint64_t>(header_.EndPosition, file_.size() / kIndexPageSize * kIndexPageSize);
  // Keeps the unsigned subtraction below from wrapping when the stored end position is too small.
  if (end_ < kIndexHeaderSize) end_ = kIndexHeaderSize;
  reached_.assign((end_ - kIndexHeaderSize) / kIndexPageSize, 0);

  for (int s = 0; s < kSlotCount; ++s) {
    if (!SlotInUse(header_, s)) continue;
    const std::size_t at = kHdrDescriptors + s * kDescriptorSize;
    const TIndexDescriptor d = DecodeDescriptor(std::span(hdr).subspan(at, kDescriptorSize));
    const std::string name = "index slot " + std::to_string(s);
    // Cleared by findings that make the key shape unreliable, which skips the tree walk. A bad
    // flag is only reported. The free list is walked either way, as it needs no key shape.
    bool ok = true;
    if (hdr[at] > kMaxIndexNameLength) Problem(name + ": name longer than 30"), ok = false;
    if (d.Compression > 3) Problem(name + ": compression mode out of range"), ok = false;
    if (d.Descending > 1 || d.CaseInsensitive > 1 || d.Unique > 1 ||
        std::any_of(d.FieldDescending.begin(), d.FieldDescending.end(),
                    [](std::uint8_t f) { return f > 1; })) {
      Problem(name + ": a flag out of range");
    }
    if (d.FieldCount > kMaxKeyFields) Problem(name + ": more than 16 key fields"), ok = false;
    // Without a primary key, slot 0 may have key size 0; it is then exempt from the size test but
    // must have no root.
    const bool empty_primary = s == 0 && header_.NoPrimaryKey != 0 && d.KeySize == 0;
    if (s == kSystemSlot && (d.KeySize != kSystemKeySize || d.Compression != 0))
      Problem(name + ": system index is not key size 5, mode 0"), ok = false;
    if (!empty_primary && (d.KeySize == 0 || d.KeySize > kMaxKeySize))
      Problem(name + ": key size " + std::to_string(d.KeySize) + " out of range"), ok = false;
    // A non-unique key ends in the 4-byte record id and needs at least one byte before it, hence
    // 5. Size 0 was reported above.
    if (s >= 1 && s <= kMaxSecondaryIndexes && d.Unique == 0 && d.KeySize < 5 && d.KeySize > 0)
      Problem(name + ": key size too small for a record id suffix"), ok = false;
    if (empty_primary && d.Root != 0)
      Problem(name + ": table without primary key has primary keys");
    if (ok) CheckTree(s, d);
    CheckFreeList(s, d);
  }
  // Has to follow all the walks. A tree that was skipped or left early has unmarked pages, which
  // are listed here too.
  for (std::size_t i = 0; i < reached_.size(); ++i)
    if (reached_[i] == 0)
      Problem("page " + Hex(static_cast<std::uint32_t>((i + 1) * kIndexPageSize)) +
              " is in no tree and no free list");
  return report_;
}

// Walks the tree breadth first. level holds the page positions of one depth in key order, and
// expect holds, at the same index, the key and subtree count the parent gave for that page. An
// absent root leaves total at 0, which is still compared with the record count.
void TVerifier::CheckTree(int slot, const TIndexDescriptor& d) {
  const std::string name = "index slot " + std::to_string(slot);
  TKeyShape shape;
  shape.KeySize = d.KeySize;
  shape.Compression = d.Compression;
  shape.Suffix = SlotHasSuffix(slot, d);
  shape.Descending = slot != kSystemSlot && d.Descending != 0;
  const std::size_t k = shape.KeySize;
  std::uint64_t total = 0;
  if (d.Root != 0 && Reach(d.Root, name + " root")) {
    struct TExpect {
      std::vector<std::uint8_t> Key;
      std::uint32_t Count;
    };
    std::vector<std::uint32_t> level{d.Root};
    // The root has no parent, so its blank entry is never compared.
    std::vector<TExpect> expect(1);
    bool root_level = true;
    std::vector<std::uint8_t> last_leaf_key;
    for (std::size_t depth = 0; !level.empty(); ++depth) {
      if (depth >= kMaxLevels) {
        Problem(name + ": tree deeper than " + std::to_string(kMaxLevels) + " levels");
        return;
      }
      std::vector<TPageImage> pages;
      pages.reserve(level.size());
      for (std::uint32_t pos : level) {
        try {
          pages.push_back(DecodePage(Image(pos), shape, ""));
        } catch (const EKovrinEngineError&) {
          Problem(name + ": page " + Hex(pos) + " cannot be decoded");
          return;
        }
      }
      // The first page sets the kind for the whole level; a page that disagrees means leaves at
      // different depths.
      const bool leaf_level = IsLeafKind(pages[0].Kind);
      std::vector<std::uint32_t> next_level;
      std::vector<TExpect> next_expect;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const TPageImage& p = pages[i];
        const std::string where = name + " page " + Hex(level[i]);
        ++report_.TreePages;
        const bool kind_ok = root_level ? IsRootKind(p.Kind) : (p.Kind == 1 || p.Kind == 2);
        if (!kind_ok)
          Problem(where + ": kind " + std::to_string(p.Kind) + " at depth " +
                  std::to_string(depth));
        if (IsLeafKind(p.Kind) != leaf_level) Problem(where + ": leaves at more than one depth");
        const std::size_t count = p.Entries.Count();
        if (count == 0) {
          Problem(where + ": empty page in a tree");
          // The checks below read the first and last entry, so an empty page cannot go on.
          continue;
        }
        const bool leaf = IsLeafKind(p.Kind);
        // Compressed leaves are limited by packed bytes. Interior pages are limited by entry count
        // even in a compressed index.
        if (leaf && shape.Compression != 0) {
          if (PackedSize(shape, true, p.Entries) > kPageDataSize)
            Problem(where + ": packed entries above 4083 bytes");
        } else {
          if (count > PageCapacity(shape, leaf))
            Problem(where + ": " + std::to_string(count) + " entries above capacity");
          if (p.PackedBytes != 0)
            Problem(where + ": packed byte count set on an uncompressed page");
        }
        // For a level A, B, C the links must be 0/B, A/C and B/0.
        const std::uint32_t want_prev = i > 0 ? level[i - 1] : 0;
        const std::uint32_t want_next = i + 1 < level.size() ? level[i + 1] : 0;
        if (p.Prev != want_prev || p.Next != want_next)
          Problem(where + ": sibling links " + Hex(p.Prev) + "/" + Hex(p.Next) +
                  " differ from tree order " + Hex(want_prev) + "/" + Hex(want_next));
        // Equal neighbours are reported too, as a key may occur only once.
        for (std::size_t e = 1; e < count; ++e)
          if (CompareIndexKeys(p.Entries.Key(e - 1), p.Entries.Key(e), k, shape.Descending) >= 0)
            Problem(where + ": keys not strictly increasing at entry " + std::to_string(e + 1));
        const TExpect& ex = expect[i];
        if (!root_level) {
          const auto first = p.Entries.Key(0);
          if (!std::equal(first.begin(), first.end(), ex.Key.begin(), ex.Key.end()))
            Problem(where + ": parent key differs from the first key");
        }
        // An interior page sums its stored counts, which are proved one level down. A root with
        // counts 40 and 35 gives total 75, and its two children must then hold 40 and 35.
        const std::uint32_t sub =
            leaf ? static_cast<std::uint32_t>(count) : p.Entries.SumSubCounts();
        if (!root_level && sub != ex.Count)
          Problem(where + ": parent count " + std::to_string(ex.Count) + ", subtree holds " +
                  std::to_string(sub));
        if (root_level) total = sub;
        if (leaf) {
          // Carries the order check across page borders, which the test within a page cannot see.
          if (!last_leaf_key.empty() &&
              CompareIndexKeys(last_leaf_key, p.Entries.Key(0), k, shape.Descending) >= 0)
            Problem(where + ": first key not above the previous leaf's last key");
          const auto last = p.Entries.Key(count - 1);
          last_leaf_key.assign(last.begin(), last.end());
          continue;
        }
        for (std::size_t e = 0; e < count; ++e) {
          const std::uint32_t child = p.Entries.Value(e);
          // A refused child is left out of the next level, so its neighbours' sibling links may be
          // reported as well.
          if (!Reach(child, where + " entry " + std::to_string(e + 1))) continue;
          const auto key = p.Entries.Key(e);
          next_level.push_back(child);
          next_expect.push_back(
              {std::vector<std::uint8_t>(key.begin(), key.end()), p.Entries.SubCount(e)});
        }
      }
      // Leaves add no children, so this needs a mixed level: a leaf first and an interior page
      // behind it.
      if (leaf_level && !next_level.empty()) Problem(name + ": leaf with children");
      level = std::move(next_level);
      expect = std::move(next_expect);
      root_level = false;
    }
  }
  const bool live = slot <= header_.SecondaryCount && !(slot == 0 && header_.NoPrimaryKey != 0);
  if (live && total != header_.RecordCount)
    Problem(name + ": holds " + std::to_string(total) + " keys, record count is " +
            std::to_string(header_.RecordCount));
  // System entries exist for deleted records too, so their number is compared with the physical
  // count, and only if the caller gave one.
  if (slot == kSystemSlot && opt_.PhysicalRecordCount && total != *opt_.PhysicalRecordCount)
    Problem(name + ": holds " + std::to_string(total) + " keys, physical record count is " +
            std::to_string(*opt_.PhysicalRecordCount));
}

// Follows Next from the free head until 0. Reach checks each position before the page is read and
// refuses pages already held by a tree or another list.
void TVerifier::CheckFreeList(int slot, const TIndexDescriptor& d) {
  const std::string name = "index slot " + std::to_string(slot) + " free list";
  std::uint32_t pos = d.FreeHead;
  while (pos != 0) {
    if (!Reach(pos, name)) return;  // also ends a cycle
    ++report_.FreePages;
    const TPageImage p = DecodePageHeader(Image(pos));
    if (p.StoredCount != 0) Problem(name + ": page " + Hex(pos) + " holds entries");
    pos = p.Next;
  }
}

}  // namespace

TIndexVerifyReport VerifyIndexImage(std::span<const std::uint8_t> file,
                                    const TIndexVerifyOptions& options) {
  TVerifier v(file, options);
  return v.Run();
}

}  // namespace vellora::engine
