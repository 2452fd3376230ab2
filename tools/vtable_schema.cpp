/*
 * Turns the text of a schema file into a TTableSchema. ParseSchema walks the text line by line,
 * SplitWords cuts each line into words, and the first word decides whether ParseField or
 * ParseIndex builds the entry. Both get the schema as read so far, so names are checked against
 * earlier lines and the order of lines matters. The first error throws ESchemaError with its line
 * number, and the caller gets no partial schema.
 */
#include "tools/vtable_schema.h"

#include <array>
#include <charconv>
#include <utility>

#include "platform/db/field_defs.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::tools {

namespace {

using db::TFieldType;

struct TypeName {
  const char* Word;
  TFieldType Type;
};

// Serves both directions, word to type and type to word, so each word and each type has one row.
// The count must match the rows: a larger one would leave entries with a null Word.
constexpr std::array<TypeName, 19> kTypes{{
    {"string", TFieldType::ftString},
    {"smallint", TFieldType::ftSmallint},
    {"integer", TFieldType::ftInteger},
    {"word", TFieldType::ftWord},
    {"boolean", TFieldType::ftBoolean},
    {"float", TFieldType::ftFloat},
    {"currency", TFieldType::ftCurrency},
    {"bcd", TFieldType::ftBCD},
    {"date", TFieldType::ftDate},
    {"time", TFieldType::ftTime},
    {"datetime", TFieldType::ftDateTime},
    {"bytes", TFieldType::ftBytes},
    {"varbytes", TFieldType::ftVarBytes},
    {"autoinc", TFieldType::ftAutoInc},
    {"blob", TFieldType::ftBlob},
    {"memo", TFieldType::ftMemo},
    {"graphic", TFieldType::ftGraphic},
    {"fmtmemo", TFieldType::ftFmtMemo},
    {"typedbinary", TFieldType::ftTypedBinary},
}};

constexpr int kMaxSize = 250;
constexpr int kMaxBcdDecimals = 4;
// Counted in bytes, so a name with non-ASCII letters reaches the limit with fewer characters. The
// error texts below spell out 30 and 16 and must change together with these constants.
constexpr std::size_t kMaxIndexNameBytes = 30;
constexpr std::size_t kMaxIndexFields = 16;

// The types sized 1 to kMaxSize. ftBCD is left out because its number means decimals and has its
// own range in ParseField.
bool TakesSize(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftBytes || t == TFieldType::ftVarBytes;
}

// One word of a line: its text with quotes removed, and, for "key=value",
// the key (the part before the first '=' outside quotes).
struct Word {
  std::string Text;
  std::optional<std::string> Key;
};

// Quotes may open and close inside a word, so default="Main St" is one word with key default and
// text Main St. A quoted "" still yields a word with empty text, which callers must expect.
std::vector<Word> SplitWords(std::string_view line, int line_no) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Tested only where a word starts, so '#' begins a comment after a blank but stays part of a
    // word such as a#b.
    if (i >= line.size() || line[i] == '#') break;
    Word w;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      const char c = line[i];
      if (c == '"') {
        ++i;
        for (;;) {
          if (i >= line.size()) throw ESchemaError(line_no, "quote not closed");
          if (line[i] == '"') {
            // A doubled quote stands for one quote character: "a""b" gives a"b. The look-ahead
            // must come before the closing case, or the word would end at the first of the two.
            if (i + 1 < line.size() && line[i + 1] == '"') {
              w.Text.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          w.Text.push_back(line[i++]);
        }
      } else if (c == '=' && !w.Key) {
        // Only the first unquoted '=' splits; later ones are text, so default=a=b has key default
        // and text a=b. The key is set even when empty, as in =x.
        w.Key = std::move(w.Text);
        w.Text.clear();
        ++i;
      } else {
        w.Text.push_back(c);
        ++i;
      }
    }
    words.push_back(std::move(w));
  }
  return words;
}

// The whole word must be a number: 30x stops early and is refused, as are an empty word and an
// overflow. A minus sign passes here; the caller's range check catches it.
int ParseCount(const std::string& text, int line_no, const char* what) {
  int value = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || p != text.data() + text.size()) {
    throw ESchemaError(line_no, std::string("not a number for ") + what + ": " + text);
  }
  return value;
}

// The field list stands at words[first], which is 1 for a primary line and 2 for an index line,
// where the name comes before it. Name stays empty here and ParseSchema fills it in for secondary
// indexes.
TSchemaIndex ParseIndex(const std::vector<Word>& words, std::size_t first, int line_no,
                        const TTableSchema& schema) {
  TSchemaIndex index;
  if (first >= words.size() || words[first].Key)
    throw ESchemaError(line_no, "index fields missing");
  index.Fields = db::SplitFieldNames(words[first].Text);
  if (index.Fields.empty() || index.Fields.size() > kMaxIndexFields) {
    throw ESchemaError(line_no, "an index lists 1 to 16 fields");
  }
  for (const std::string& name : index.Fields) {
    bool found = false;
    for (const TSchemaField& f : schema.Fields) found = found || db::SameName(f.Name, name);
    if (!found) throw ESchemaError(line_no, "index field not defined above: " + name);
  }
  for (std::size_t i = first + 1; i < words.size(); ++i) {
    const std::string option = rtl::AsciiLowerCase(words[i].Text);
    // The key is tested first because option holds only the text after '='; otherwise x=unique
    // would pass as unique.
    if (words[i].Key) {
      throw ESchemaError(line_no, "unknown index option: " + *words[i].Key + "=");
    } else if (option == "descending") {
      index.Descending = true;
    } else if (option == "caseinsensitive") {
      index.CaseInsensitive = true;
    } else if (option == "unique") {
      index.Unique = true;
    } else {
      throw ESchemaError(line_no, "unknown index option: " + words[i].Text);
    }
  }
  return index;
}

TSchemaField ParseField(const std::vector<Word>& words, int line_no, const TTableSchema& schema) {
  if (words.size() < 3 || words[1].Key || words[2].Key) {
    throw ESchemaError(line_no, "expected: field <name> <type> ...");
  }
  TSchemaField field;
  field.Name = words[1].Text;
  if (field.Name.empty()) throw ESchemaError(line_no, "empty field name");
  for (const TSchemaField& f : schema.Fields) {
    if (db::SameName(f.Name, field.Name)) {
      throw ESchemaError(line_no, "field defined twice: " + field.Name);
    }
  }
  const auto type = SchemaFieldType(words[2].Text);
  if (!type) throw ESchemaError(line_no, "unknown field type: " + words[2].Text);
  field.Type = *type;
  std::size_t i = 3;
  // A size is mandatory for these types and must directly follow the type, before the options.
  const bool sized = TakesSize(field.Type) || field.Type == TFieldType::ftBCD;
  if (sized) {
    if (i >= words.size() || words[i].Key) {
      throw ESchemaError(line_no, "field " + field.Name + " needs a size");
    }
    field.Size = ParseCount(words[i].Text, line_no, "the size");
    const int low = field.Type == TFieldType::ftBCD ? 0 : 1;
    const int high = field.Type == TFieldType::ftBCD ? kMaxBcdDecimals : kMaxSize;
    if (field.Size < low || field.Size > high) {
      throw ESchemaError(line_no, "size of " + field.Name + " must be " + std::to_string(low) +
                                      " to " + std::to_string(high));
    }
    ++i;
  }
  // Options may come in any order. When min, max or default is repeated, the last one wins, and
  // their texts are stored unchecked.
  for (; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.Key) {
      if (rtl::AsciiLowerCase(w.Text) == "required") {
        field.Required = true;
        continue;
      }
      // Both throws refuse the word; this test only gives a clearer message for something like
      // "integer 4".
      if (!sized && !w.Text.empty() && w.Text[0] >= '0' && w.Text[0] <= '9') {
        throw ESchemaError(line_no, "field " + field.Name + " of this type takes no size");
      }
      throw ESchemaError(line_no, "unknown field option: " + w.Text);
    }
    const std::string key = rtl::AsciiLowerCase(*w.Key);
    std::string* target = key == "min"       ? &field.MinValue
                          : key == "max"     ? &field.MaxValue
                          : key == "default" ? &field.DefaultValue
                                             : nullptr;
    if (target == nullptr) throw ESchemaError(line_no, "unknown field option: " + *w.Key + "=");
    *target = w.Text;
  }
  return field;
}

}  // namespace

std::optional<db::TFieldType> SchemaFieldType(std::string_view word) {
  for (const TypeName& t : kTypes) {
    if (rtl::AsciiSameText(word, t.Word)) return t.Type;
  }
  return std::nullopt;
}

std::string SchemaTypeName(db::TFieldType type) {
  for (const TypeName& t : kTypes) {
    if (t.Type == type) return t.Word;
  }
  return {};
}

TTableSchema ParseSchema(std::string_view text) {
  if (!rtl::IsValidUtf8(text)) throw ESchemaError(0, "the schema is not UTF-8");
  TTableSchema schema;
  int line_no = 0;
  std::size_t pos = 0;
  // With <=, empty text still gives one pass, and text ending in a newline gives a last empty
  // line: "a\n" is counted as two lines. Setting pos to end + 1 then moves it past the size and
  // ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    ++line_no;
    const std::vector<Word> words = SplitWords(line, line_no);
    if (words.empty()) continue;
    // Without this, a line starting x=field would be taken for a field line, since kind looks only
    // at the text.
    if (words[0].Key) throw ESchemaError(line_no, "a line starts with field, primary or index");
    const std::string kind = rtl::AsciiLowerCase(words[0].Text);
    if (kind == "field") {
      schema.Fields.push_back(ParseField(words, line_no, schema));
    } else if (kind == "primary") {
      if (schema.Primary) throw ESchemaError(line_no, "a second primary index");
      schema.Primary = ParseIndex(words, 1, line_no, schema);
    } else if (kind == "index") {
      if (words.size() < 2 || words[1].Key || words[1].Text.empty()) {
        throw ESchemaError(line_no, "expected: index <name> <fields> ...");
      }
      TSchemaIndex index = ParseIndex(words, 2, line_no, schema);
      index.Name = words[1].Text;
      if (index.Name.size() > kMaxIndexNameBytes) {
        throw ESchemaError(line_no, "index name longer than 30 bytes: " + index.Name);
      }
      for (const TSchemaIndex& other : schema.Secondary) {
        if (db::SameName(other.Name, index.Name)) {
          throw ESchemaError(line_no, "index defined twice: " + index.Name);
        }
      }
      schema.Secondary.push_back(std::move(index));
    } else {
      throw ESchemaError(line_no,
                         "a line starts with field, primary or index, not " + words[0].Text);
    }
  }
  if (schema.Fields.empty()) throw ESchemaError(line_no, "no fields");
  return schema;
}

}  // namespace vellora::tools
