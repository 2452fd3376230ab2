/*
 * Checks that filter images turn back into expression trees, and that damaged images give an
 * engine error code instead of a tree. One test lets the parser write an image from filter text,
 * reads it back and compares a printed form of the tree. The other builds images from separate
 * node and literal buffers, or overwrites bytes of one good image, and compares the printed tree
 * or the error. Both go through one helper that folds the two outcomes into a single string, an
 * error being '!' and the code in hex, so that each case is a table row.
 */
#include "engine/expr_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "tests/engine/expr_test_support.h"

namespace vellora::engine {
namespace {

using testing::FakeDataSet;
using Bytes = std::vector<std::uint8_t>;

// Prints a tree as the tests expect it.
std::string DumpTree(const TExprNode* n) {
  if (n == nullptr) return "-";
  switch (n->Kind) {
    // Prints name#number:type/size/scale, so the field Int shows as Int#3:6/4/0.
    case kExprField:
      return n->FieldName + "#" + std::to_string(n->FieldNumber) + ":" +
             std::to_string(n->DataType) + "/" + std::to_string(n->Size) + "/" +
             std::to_string(n->Scale);
    case kExprConst:
      // Null is tested before the type, so the constant of Name = '' prints as null and not as an
      // empty quoted string.
      if (n->Null) return "null";
      if (n->DataType == kFldString) return "'" + std::string(n->Text()) + "'";
      return "c" + std::to_string(n->DataType) + ":" + std::to_string(n->I64());
    case kExprCompare:
      return "(str" + std::to_string(n->Operator) + " ci" + std::to_string(n->CaseInsensitive) +
             " p" + std::to_string(n->PartialLength) + " " + DumpTree(n->Left.get()) + " " +
             DumpTree(n->Right.get()) + ")";
    // Other nodes print as class.operator and then both children. A unary node has a dash on the
    // right: not Active becomes (1.9 (2.3 Active#5:4/2/0 c4:1) -).
    default:
      return "(" + std::to_string(n->Kind) + "." + std::to_string(n->Operator) + " " +
             DumpTree(n->Left.get()) + " " + DumpTree(n->Right.get()) + ")";
  }
}

Bytes Parse(const std::string& text) {
  FakeDataSet ds;
  TExprParser p(ds, text, {});
  return p.FilterData();
}

// Reads an image; "!code" for an engine error.
std::string Read(const Bytes& image) {
  FakeDataSet ds;
  try {
    return DumpTree(ReadExprImage(image, ds).get());
  } catch (const EKovrinEngineError& e) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "!%04X", e.ErrorCode());
    return buf;
  }
}

TEST(ExprImageReader, BuildsTheTreeThatTheParserWrote) {
  struct Case {
    std::string text, tree;
  };
  // In the expected trees 'Sm*' has lost its star and left its length behind as p2, and 1.5 for
  // Price is the integer 1502, that is 150 hundredths times 10 plus 2.
  const std::vector<Case> cases = {
      {"Int > 5", "(2.5 Int#3:6/4/0 c6:5)"},
      {"Name = 'Sm*' or not Active",
       "(2.11 (str3 ci0 p2 Name#1:1/21/0 'Sm') (1.9 (2.3 Active#5:4/2/0 c4:1) -))"},
      {"Price = 1.5 and Day = NULL", "(2.10 (2.3 Price#8:8/8/2 c8:1502) (1.1 Day#9:2/4/0 -))"},
      {"Name = ''", "(2.3 Name#1:1/21/0 null)"},
      {"Int <> Small", "(2.4 Int#3:6/4/0 Small#2:5/2/0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(Parse(c.text)), c.tree) << c.text;
}

// Builds images by hand, for the faults the writer never makes.
struct Img {
  Bytes nodes, lits;
  // Appends a node, low byte first, and returns its offset in the node area. A node takes 8 bytes
  // plus 2 for each operand: 10 with one operand, 12 with two, 14 for a constant with three.
  // Callers work out operand offsets from these sizes.
  std::size_t Node(std::uint32_t cls, std::uint32_t op, std::vector<std::uint16_t> operands) {
    const std::size_t off = nodes.size();
    for (std::uint32_t v : {cls, op})
      for (int i = 0; i < 4; ++i) nodes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (std::uint16_t v : operands) {
      nodes.push_back(static_cast<std::uint8_t>(v));
      nodes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return off;
  }
  // The offset counts from the start of the literal area, not of the image, so it stays right
  // however many nodes are added later.
  std::uint16_t Lit(const Bytes& b) {
    const std::size_t off = lits.size();
    lits.insert(lits.end(), b.begin(), b.end());
    return static_cast<std::uint16_t>(off);
  }
  std::uint16_t Name(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return Lit(b);
  }
  void Set16(std::size_t at, std::uint16_t v) {
    nodes[at] = static_cast<std::uint8_t>(v);
    nodes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  // Joins header, nodes and literals. The 16-bit words of the header are the version at 0, the
  // total size at 2, the node area at 6 and the literal area at 8. For Int > 5 that is 10 + 38 + 8
  // = 56 bytes, with the literals starting at 48.
  Bytes Build() const {
    const std::size_t total = 10 + nodes.size() + lits.size();
    Bytes out = {0,
                 0,
                 static_cast<std::uint8_t>(total),
                 static_cast<std::uint8_t>(total >> 8),
                 0xFF,
                 0xFF,
                 10,
                 0,
                 static_cast<std::uint8_t>(10 + nodes.size()),
                 static_cast<std::uint8_t>((10 + nodes.size()) >> 8)};
    out.insert(out.end(), nodes.begin(), nodes.end());
    out.insert(out.end(), lits.begin(), lits.end());
    return out;
  }
};

// Int > 5 as: binary at 0, field at 12, constant at 24.
Img IntGreater5() {
  Img m;
  m.Node(2, 5, {12, 24});
  m.Node(4, 13, {3, m.Name("Int")});
  m.Node(5, 14, {6, 4, m.Lit({5, 0, 0, 0})});
  return m;
}

// A chain of n NOT nodes over Active = 1.
Bytes NotChain(int n) {
  Img m;
  // A NOT node is 10 bytes long, so node i lies at 10 * i and points to the one right after it.
  // The last points to the comparison, whose field and constant follow 12 and 24 bytes further on.
  for (int i = 0; i < n; ++i) m.Node(1, 9, {static_cast<std::uint16_t>(10 * (i + 1))});
  const std::size_t cmp = m.nodes.size();
  m.Node(2, 3, {static_cast<std::uint16_t>(cmp + 12), static_cast<std::uint16_t>(cmp + 24)});
  m.Node(4, 13, {5, m.Name("Active")});
  m.Node(5, 14, {4, 2, m.Lit({1, 0})});
  return m.Build();
}

TEST(ExprImageReader, RefusesEveryFaultOfSizeOffsetAndShape) {
  const Bytes good = IntGreater5().Build();
  ASSERT_EQ(Read(good), "(2.5 Int#3:6/4/0 c6:5)");
  struct Case {
    const char* what;
    Bytes image;
    std::string expect;
  };
  // Offsets count from the start of the image: 10 for the header, then the node's offset, then 8
  // for its class and operator. So 10 + 24 + 10 is the second operand of the constant, its size.
  auto patch = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes b = good;
    for (std::size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  auto hand = [](auto make) {
    Img m;
    make(m);
    return m.Build();
  };
  const std::vector<Case> cases = {
      {"shorter than a header", Bytes(good.begin(), good.begin() + 9), "!2743"},
      {"total above the buffer", patch(2, {0xFF, 0}), "!2743"},
      {"total below the header", patch(2, {9, 0}), "!2743"},
      {"version not 0", patch(0, {1}), "!2743"},
      {"node area before the header end", patch(6, {8, 0}), "!2743"},
      {"literal area before the node area", patch(8, {9, 0}), "!2743"},
      {"literal area past the end", patch(8, {0xF0, 0}), "!2743"},
      {"empty node area", patch(8, {10, 0}), "!2743"},
      {"node area cuts the last node", patch(8, {10 + 37, 0}), "!2743"},
      {"unknown class", patch(10, {9}), "!2743"},
      {"operator not of the class", patch(14, {9}), "!2743"},
      {"left operand 0 means none", patch(10 + 8, {0, 0}), "(2.5 - c6:5)"},
      {"operand at its own node", hand([](Img& m) {
         // The first node is 10 bytes long, so the second lies at offset 10 and names itself as
         // its operand.
         m.Node(1, 9, {10});
         m.Node(1, 9, {10});
       }),
       "!2743"},
      {"operand past the node area", patch(10 + 10, {200, 0}), "!2743"},
      {"operand inside the area, node cut", patch(10 + 10, {30, 0}), "!2743"},
      {"field name past the literal area", patch(10 + 12 + 10, {0xF0, 0}), "!2743"},
      {"constant value past the literal area", patch(10 + 24 + 12, {6, 0}), "!2743"},
      {"constant shorter than its type", patch(10 + 24 + 10, {2, 0}), "!2743"},
      {"node used twice", hand([](Img& m) {
         // Both operands are valid offsets of the same field node; the fault lies only in the
         // sharing.
         m.Node(2, 3, {12, 12});
         m.Node(4, 13, {3, m.Name("Int")});
       }),
       "!2743"},
      {"unterminated field name", hand([](Img& m) {
         m.Node(1, 1, {10});
         m.Node(4, 13, {3, m.Lit({'I', 'n', 't'})});
       }),
       "!2743"},
      {"empty field name", hand([](Img& m) {
         m.Node(1, 1, {10});
         m.Node(4, 13, {3, m.Lit({0})});
       }),
       "!2743"},
      {"unknown field", hand([](Img& m) {
         m.Node(1, 1, {10});
         m.Node(4, 13, {3, m.Name("Nope")});
       }),
       "!2736"},
      {"text without its zero byte", hand([](Img& m) {
         m.Node(2, 3, {12, 24});
         m.Node(4, 13, {1, m.Name("Name")});
         m.Node(5, 14, {1, 2, m.Lit({'a', 'b'})});
       }),
       "!2743"},
      {"text of 255 bytes with its zero", hand([](Img& m) {
         m.Node(2, 3, {12, 24});
         m.Node(4, 13, {1, m.Name("Name")});
         Bytes t(254, 'z');
         t.push_back(0);
         m.Node(5, 14, {1, 255, m.Lit(t)});
       }),
       "(2.3 Name#1:1/21/0 '" + std::string(254, 'z') + "')"},
      {"size read from its low byte only", hand([](Img& m) {
         // Type 0x0106 and size 0x0104 must read as 6 and 4, the same as in the good image.
         m.Node(5, 14, {0x0106, 0x0104, m.Lit({7, 0, 0, 0})});
       }),
       "c6:7"},
      {"null constant", hand([](Img& m) {
         m.Node(2, 3, {12, 24});
         m.Node(4, 13, {1, m.Name("Name")});
         m.Node(5, 14, {1, 1, m.Lit({0})});
       }),
       "(2.3 Name#1:1/21/0 null)"},
      {"no operands", hand([](Img& m) {
         m.Node(2, 10, {0, 0});
       }),
       "(2.10 - -)"},
      {"256 levels", NotChain(255), ""},
      {"257 levels", NotChain(256), "!2743"},
  };
  for (const auto& c : cases) {
    const std::string got = Read(c.image);
    // An empty expectation asks only that no error came back, which spares the 256-level case its
    // long printed tree. Those levels are 255 NOT nodes and the comparison, without the leaves
    // below it.
    if (c.expect.empty())
      EXPECT_EQ(got.find('!'), std::string::npos) << c.what;
    else
      EXPECT_EQ(got, c.expect) << c.what;
  }
}

}  // namespace
}  // namespace vellora::engine
