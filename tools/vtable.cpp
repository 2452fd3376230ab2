// vtable: the table utility. Creates a table from a schema file, appends
// rows from CSV, dumps rows in an index's order as CSV, finds by key, holds
// locks, verifies and repairs, and prints the header and change counters.
// It works through the table component, as the calendar does, so what it
// shows and what it refuses is what the calendar would see. Run without
// arguments for the usage text below; the schema form is described in
// tools/vtable_schema.h and the value texts in tools/vtable_values.h.
//
// Exit status: 0 done; 1 the operation failed (the engine's message, or the
// utility's own, on standard error), or find found nothing, or verify found
// faults, or repair could not mend the table (it says "not fixed" and
// leaves the files as they were); 2 the command line was wrong.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/kovrin_table.h"
#include "engine/read_batch.h"
#include "engine/session.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "platform/os/whole_file.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "tools/csv_text.h"
#include "tools/vtable_schema.h"
#include "tools/vtable_values.h"

namespace {

using namespace vellora;
using engine::TKovrinTable;
using tools::TCsvField;
using tools::TCsvRow;

constexpr const char* kUsage =
    "usage: vtable COMMAND TABLE [ARGUMENTS]\n"
    "  TABLE is the table's path, with or without .dat, relative to the working\n"
    "  folder or absolute: event, sub/event.dat, /data/event.dat\n"
    "commands:\n"
    "  create TABLE SCHEMA         create the table's files from a schema file\n"
    "                              (never over an existing table)\n"
    "  append TABLE [CSV]          append the rows of a CSV file (standard input\n"
    "                              when omitted or -); its first row names the\n"
    "                              fields; an unquoted empty field is null\n"
    "  dump TABLE [OPTIONS]        write the rows as CSV to standard output, a\n"
    "                              first row naming the fields\n"
    "      --index NAME            in this index's order (default: primary)\n"
    "      --fields A;B            only these fields, in this order\n"
    "      --filter TEXT           only rows the filter accepts: (Type = 'Main')\n"
    "      --range START [END]     only keys from START to END of the index;\n"
    "                              each a CSV line of leading key values\n"
    "  find TABLE [--index NAME] KEY...   write the row whose leading index\n"
    "                              fields equal the keys; status 1 when none\n"
    "  delete TABLE [--index NAME] KEY... delete the row found as by find\n"
    "  lock-table TABLE            take the table lock, write \"locked\", hold it\n"
    "                              until a line (or the end) on standard input,\n"
    "                              then write \"released\"\n"
    "  lock-record TABLE [--index NAME] KEY...   the same with the record lock\n"
    "                              of the row found as by find (held by editing)\n"
    "  verify TABLE                write every fault found; status 1 when any\n"
    "  repair TABLE                repair the table, writing the repair log;\n"
    "                              status 1 and \"not fixed\" when it cannot mend\n"
    "                              it (the files are then as they were)\n"
    "  info TABLE                  write the header and the change counters\n";

// Marks a mistake in the command line, as opposed to a failed operation. main catches it ahead of
// std::exception, from which it also derives, and answers with the usage text and status 2; with
// the handlers the other way round it would end as status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two parts Setup hands to the component: Directory is absolute and has no trailing slash
// unless it is the root; Name is the last part of the path as typed, with any .dat still on it,
// and may be empty.
struct TableArg {
  std::string Directory;
  std::string Name;
};

// The table's folder goes to the engine as an absolute path: a relative
// folder such as "sub" would be taken for the name of a database.
TableArg SplitTablePath(const std::string& path) {
  // A slash at position 0 needs its own case, since the text before it is empty and would not name
  // the root. Run in /data, "event" gives /data and event, "sub/event.dat" gives /data/sub and
  // event.dat, and "/event" gives / and event.
  const std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) throw std::runtime_error("cannot resolve the folder of " + path);
  // Normalizing works on the text alone and does not follow links. It turns "/data/." into
  // "/data/", so the next line takes off the last slash; the size test there keeps "/" from
  // becoming empty.
  folder = absolute.lexically_normal().string();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return {folder, slash == std::string::npos ? path : path.substr(slash + 1)};
}

// Names the table without opening it, so a caller can still choose an index, test for existence or
// start a repair. Every command that works through the component calls this first.
void Setup(TKovrinTable& table, const std::string& path) {
  const TableArg arg = SplitTablePath(path);
  // A path such as "sub/" leaves no name. This test must stay ahead of the next one, because
  // back() on an empty string is undefined.
  if (arg.Name.empty()) throw UsageError("no table name in " + path);
  // "t." would name the files "t..DAT" and so on: no table's name.
  if (arg.Name.back() == '.') throw UsageError("a table name cannot end in a dot: " + path);
  table.SetDatabaseName(arg.Directory);
  table.SetTableName(arg.Name);
  // Filters read dates and times in the form dump writes them:
  // 2000-01-03 and 2000-01-03 14:05:00.
  rtl::FormatSettings fs = table.FormatSettings();
  fs.date_separator = '-';
  fs.short_date_format = "yyyy-MM-dd";
  fs.time_separator = ':';
  fs.long_time_format = "hh:mm:ss";
  // fs is a copy of the table's settings, so the four changes take effect only through this call;
  // the other settings go back as they were.
  table.SetFormatSettings(fs);
}

// Options of the form --name VALUE, and the remaining words in order.
struct Options {
  // Left unset, OpenOnIndex names no index and the component's default order applies. When the
  // option is repeated, the last value stands.
  std::optional<std::string> Index;
  // Left unset, OutputFields takes all fields in the table's own order.
  std::optional<std::string> Fields;
  std::optional<std::string> Filter;
  // Empty for no range, otherwise START and, if given, END, each still an unparsed CSV line.
  std::vector<std::string> Range;
  std::vector<std::string> Words;
};

// Sorts the arguments from position first on into options and plain words. The dump options are
// recognized only with allow_dump; for another command they reach the "--" branch, so "find event
// --filter X" reports an unknown option. A single dash does not make an option: "-" and "-5" are
// plain words, which lets standard input and negative keys through.
Options ParseOptions(const std::vector<std::string>& args, std::size_t first, bool allow_dump) {
  Options o;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, and moves i, captured by reference, so that
    // the loop does not read the value again as a word or an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--index") {
      o.Index = value();
    } else if (allow_dump && a == "--fields") {
      o.Fields = value();
    } else if (allow_dump && a == "--filter") {
      o.Filter = value();
    } else if (allow_dump && a == "--range") {
      o.Range.push_back(value());
      // END is optional, so the next argument is taken for it unless it starts with "--". "--range
      // 5 9 --index X" gives 5 and 9; "--range 5 --index X" gives 5 alone and leaves --index to
      // the next turn of the loop.
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o.Range.push_back(args[++i]);
    } else if (a.rfind("--", 0) == 0) {
      throw UsageError("unknown option " + a);
    } else {
      o.Words.push_back(a);
    }
  }
  return o;
}

// A schema names at most a table's fields and indexes: a few kilobytes.
// Anything but a regular file (a device that never ends, a FIFO) or a file
// past this bound is refused before it is read.
constexpr std::size_t kMaxSchemaBytes = std::size_t{1} << 20;

// Reads the whole schema as text. A read error is thrown again as a runtime_error with the same
// message, which main prints with status 1.
std::string ReadSchemaFile(const std::string& path) {
  try {
    const std::vector<std::uint8_t> bytes = os::ReadWholeFile(path, kMaxSchemaBytes);
    return std::string(bytes.begin(), bytes.end());
  } catch (const os::EWholeFileError& e) {
    throw std::runtime_error(e.what());
  }
}

// Key values of the current index from texts, one per leading field.
std::vector<db::TVarValue> KeyValues(TKovrinTable& table, const std::vector<TCsvField>& texts) {
  // The table must be open on the wanted index by now, since the field count and the fields come
  // from the current index. Fewer values than fields are accepted: with an index on A;B, one text
  // gives a key on A alone, two give A and B, and three are refused.
  if (table.IndexFieldCount() == 0) throw std::runtime_error("the table has no index to search");
  if (static_cast<int>(texts.size()) > table.IndexFieldCount()) {
    throw std::runtime_error("more key values than the index has fields");
  }
  std::vector<db::TVarValue> values;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const db::TField& field = table.IndexField(static_cast<int>(i));
    // The index field decides how its text is read, so texts must come in index order. A null CSV
    // field is passed as no text at all, which keeps it apart from an empty text.
    values.push_back(tools::KeyValueOf(
        field, texts[i].Null ? std::nullopt : std::optional<std::string>(texts[i].Text)));
  }
  return values;
}

// Words from the command line are wrapped as values, never as nulls, so an empty argument means
// empty text. A null key value can come only from a --range line.
std::vector<TCsvField> WordsAsKeys(const std::vector<std::string>& words) {
  std::vector<TCsvField> keys;
  for (const std::string& w : words) keys.push_back(TCsvField::Value(w));
  return keys;
}

// Parses one --range argument by the same CSV rules as append. Only the first row is read; a text
// that holds no row is a command line error, status 2.
std::vector<TCsvField> CsvLine(const std::string& text) {
  std::istringstream in(text);
  tools::TCsvReader reader(in);
  TCsvRow row;
  if (!reader.ReadRow(row)) throw UsageError("empty key values");
  return row;
}

// The pointers refer to the table's own field objects, which follow the current row. They are
// therefore collected once, and WriteCurrent reads new values through them after each move; they
// must not be used beyond the table's life.
std::vector<db::TField*> OutputFields(TKovrinTable& table,
                                      const std::optional<std::string>& names) {
  std::vector<db::TField*> fields;
  if (names) {
    for (const std::string& name : db::SplitFieldNames(*names)) {
      fields.push_back(&table.FieldByName(name));
    }
  } else {
    for (int i = 0; i < table.FieldCount(); ++i) fields.push_back(&table.Fields(i));
  }
  return fields;
}

void WriteHeader(std::string& out, const std::vector<db::TField*>& fields) {
  TCsvRow header;
  for (const db::TField* f : fields) header.push_back(TCsvField::Value(f->FieldName()));
  tools::AppendCsvRow(out, header);
}

// Writes the row the table stands on. A field without text goes out as a CSV null and not as an
// empty value, so append can tell the two apart when it reads the dump back.
void WriteCurrent(std::string& out, const std::vector<db::TField*>& fields) {
  TCsvRow row;
  for (const db::TField* f : fields) {
    const std::optional<std::string> text = tools::FieldText(*f);
    row.push_back(text ? TCsvField::Value(*text) : TCsvField::NullValue());
  }
  tools::AppendCsvRow(out, row);
}

// Writes the buffer and empties it for reuse. Both the short write and the failed flush are
// checked, because buffered output may fail only at the flush; a full disk then ends in status 1
// and not in a cut-off CSV with status 0.
void Flush(std::string& out) {
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
    throw std::runtime_error("cannot write the output");
  }
  out.clear();
  if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the output");
}

// The index is named before Open, so the table comes up in that order and KeyValues sees the
// fields of that index.
void OpenOnIndex(TKovrinTable& table, const Options& o) {
  if (o.Index) table.SetIndexName(*o.Index);
  table.Open();
}

// ---- commands

int Create(const std::string& path, const std::string& schema_path) {
  // The schema is read and parsed before the table is touched, so a faulty schema creates nothing.
  const tools::TTableSchema schema = tools::ParseSchema(ReadSchemaFile(schema_path));
  TKovrinTable table;
  Setup(table, path);
  // Creating empties the files: never over a table that holds data. What
  // another user may leave at the name is said for what it is.
  if (table.Exists()) {
    const os::EntryKind kind = os::KindOfEntry(path);
    if (kind == os::EntryKind::kLink || kind == os::EntryKind::kFolder ||
        kind == os::EntryKind::kOther) {
      throw std::runtime_error("cannot create the table: " + path + " is " +
                               os::DescribeEntry(path) + ", not a table file");
    }
    throw std::runtime_error("the table exists already: " + path);
  }
  // The definitions are added in schema order; the loop below that sets limits and defaults by
  // position relies on it.
  for (const tools::TSchemaField& f : schema.Fields) {
    table.FieldDefs().Add(f.Name, f.Type, f.Size, f.Required);
  }
  auto add_index = [&](const tools::TSchemaIndex& index, bool primary) {
    db::TIndexOptions options;
    if (primary) options.Include(db::TIndexOption::ixPrimary);
    if (index.Descending) options.Include(db::TIndexOption::ixDescending);
    if (index.CaseInsensitive) options.Include(db::TIndexOption::ixCaseInsensitive);
    if (index.Unique) options.Include(db::TIndexOption::ixUnique);
    std::string names;
    // Joins the field names with semicolons and no leading one: A and B become "A;B". An index
    // without fields gives an empty string.
    for (const std::string& n : index.Fields) names += (names.empty() ? "" : ";") + n;
    table.IndexDefs().Add(index.Name, names, options);
  };
  if (schema.Primary) {
    add_index(*schema.Primary, true);
  } else if (!schema.Secondary.empty()) {
    // Secondary indexes are added after a primary entry, so without a primary key an entry with no
    // field names stands in its place. With no indexes at all nothing is added.
    add_index(tools::TSchemaIndex{}, true);  // no primary key
  }
  for (const tools::TSchemaIndex& index : schema.Secondary) add_index(index, false);
  engine::TTableDefinition def =
      engine::BuildTableDefinition(table.FieldDefs(), table.IndexDefs(), path);
  // The field definitions above take only name, type, size and required flag. Limits and defaults
  // are therefore set on the built definition, where entry i must be the same field as entry i of
  // the schema.
  for (std::size_t i = 0; i < schema.Fields.size(); ++i) {
    def.Fields[i].MinValue = schema.Fields[i].MinValue;
    def.Fields[i].MaxValue = schema.Fields[i].MaxValue;
    def.Fields[i].DefaultValue = schema.Fields[i].DefaultValue;
  }
  table.CreateTable(def);
  return 0;
}

// Adds the rows one at a time, each with its own Append and Post. Nothing takes back earlier rows
// when one fails: if the fourth row is bad, three stay in the table and the message says "3 rows
// appended before it", so the caller knows where to resume.
int Append(const std::string& path, const std::string& csv_path) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (csv_path != "-") {
    file.open(csv_path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + csv_path);
    in = &file;
  }
  tools::TCsvReader reader(*in);
  TCsvRow header;
  // The header is read before the table is opened, so empty input fails without opening it, and
  // waiting for the first line on standard input does not keep it open.
  if (!reader.ReadRow(header)) throw std::runtime_error("the CSV has no header row");
  TKovrinTable table;
  Setup(table, path);
  table.Open();
  std::vector<db::TField*> fields;
  for (const TCsvField& name : header) {
    if (name.Null) throw std::runtime_error("the header row has an empty field name");
    db::TField* field = &table.FieldByName(name.Text);
    // Compares field objects, not spellings, so two spellings that lead to the same field count as
    // a repeat. Otherwise the later column would overwrite the earlier one in each row.
    if (std::find(fields.begin(), fields.end(), field) != fields.end()) {
      throw std::runtime_error("the header row names " + name.Text + " twice");
    }
    fields.push_back(field);
  }
  std::int64_t count = 0;
  TCsvRow row;
  while (reader.ReadRow(row)) {
    const std::int64_t line = reader.RowLine();
    // Checked before Append, so a row of the wrong length never starts an insert. It also keeps
    // row[i] below within bounds, as that loop runs over fields.
    if (row.size() != fields.size()) {
      throw std::runtime_error("line " + std::to_string(line) + ": " + std::to_string(row.size()) +
                               " fields, the header has " + std::to_string(fields.size()) + "; " +
                               std::to_string(count) + " rows appended before it");
    }
    try {
      table.Append();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // An auto-increment column may be present when it is left empty.
        if (fields[i]->DataType() == db::TFieldType::ftAutoInc && row[i].Null) continue;
        tools::SetFieldText(*fields[i],
                            row[i].Null ? std::nullopt : std::optional<std::string>(row[i].Text));
      }
      table.Post();
    } catch (const std::exception& e) {
      // Append itself may have failed, so the insert is cancelled only if one is under way. This
      // drops the half-filled row before the error is passed on with its line.
      if (table.State() == db::TDataSetState::dsInsert) table.Cancel();
      throw std::runtime_error("line " + std::to_string(line) + ": " + e.what() + "; " +
                               std::to_string(count) + " rows appended before it");
    }
    ++count;
  }
  // Closed before the success message, so an error on closing is not preceded by a claim that the
  // rows were appended.
  table.Close();
  std::printf("appended %lld rows\n", static_cast<long long>(count));
  return 0;
}

int Dump(const std::string& path, const Options& o) {
  TKovrinTable table;
  Setup(table, path);
  OpenOnIndex(table, o);
  if (o.Filter) {
    table.SetFilter(*o.Filter);
    table.SetFilteredValue(true);
  }
  if (!o.Range.empty()) {
    // Key texts can be turned into values only now, with the table open on its index. "--range 5"
    // gives the start key 5 and an empty list as the end.
    const std::vector<db::TVarValue> start = KeyValues(table, CsvLine(o.Range[0]));
    const std::vector<db::TVarValue> end =
        o.Range.size() > 1 ? KeyValues(table, CsvLine(o.Range[1])) : std::vector<db::TVarValue>{};
    table.SetRange(start, end);
  }
  // Fields are looked up before anything is written, and the header only goes into the buffer, so
  // an error up to here leaves standard output empty.
  const std::vector<db::TField*> fields = OutputFields(table, o.Fields);
  std::string out;
  WriteHeader(out, fields);
  // One read bracket per batch of rows; let go before every write to the
  // output, which may wait for a slow reader of the pipe.
  engine::TReadBatch batch(table);
  for (table.First(); !table.Eof(); table.Next()) {
    WriteCurrent(out, fields);
    // Tested after each whole row, so the buffer can pass 65536 bytes by up to one row, and a row
    // is never split between two flushes.
    if (out.size() > (1u << 16)) {
      batch.Release();
      Flush(out);
    }
  }
  // The bracket ends before the last flush for the same reason: that write may wait too.
  batch.End();
  Flush(out);
  table.Close();
  return 0;
}

// Shared by find, delete and lock-record. On true the table is open and stands on the row found,
// which the callers then write, delete or edit. Missing keys are reported before the table is
// opened.
bool FindRow(TKovrinTable& table, const Options& o) {
  if (o.Words.empty()) throw UsageError("no key values");
  OpenOnIndex(table, o);
  return table.FindKey(KeyValues(table, WordsAsKeys(o.Words)));
}

int Find(const std::string& path, const Options& o) {
  TKovrinTable table;
  Setup(table, path);
  if (!FindRow(table, o)) {
    std::fprintf(stderr, "vtable: no row with that key\n");
    return 1;
  }
  const std::vector<db::TField*> fields = OutputFields(table, std::nullopt);
  std::string out;
  WriteHeader(out, fields);
  WriteCurrent(out, fields);
  Flush(out);
  return 0;
}

int Delete(const std::string& path, const Options& o) {
  TKovrinTable table;
  Setup(table, path);
  if (!FindRow(table, o)) {
    std::fprintf(stderr, "vtable: no row with that key\n");
    return 1;
  }
  // Acts on the current row, the one FindKey stopped at. Other rows with the same leading key
  // values are left alone.
  table.Delete();
  table.Close();
  std::printf("deleted\n");
  return 0;
}

void HoldUntilTold() {
  std::printf("locked\n");
  // Needed because output to a pipe is buffered: without it a program waiting for "locked" would
  // see nothing while this one waits for its answer.
  std::fflush(stdout);
  std::string line;
  // The text of the line does not matter. End of input also returns, so the lock is let go when
  // the controlling program closes the pipe or exits.
  std::getline(std::cin, line);
}

int LockTable(const std::string& path) {
  TKovrinTable table;
  Setup(table, path);
  table.Open();
  // The lock is taken before "locked" is printed and given up before "released", so each word
  // reports a state already reached.
  table.LockTable();
  HoldUntilTold();
  table.UnlockTable();
  table.Close();
  std::printf("released\n");
  return 0;
}

int LockRecord(const std::string& path, const Options& o) {
  TKovrinTable table;
  Setup(table, path);
  if (!FindRow(table, o)) {
    std::fprintf(stderr, "vtable: no row with that key\n");
    return 1;
  }
  table.Edit();  // takes the record lock
  HoldUntilTold();
  // Ends the edit without posting, so the row keeps its values.
  table.Cancel();
  table.Close();
  std::printf("released\n");
  return 0;
}

int Verify(const std::string& path) {
  // Verifying changes nothing, so it needs no component state: an
  // exclusive engine handle in verify mode.
  const TableArg arg = SplitTablePath(path);
  const std::string file = engine::TableFileName(arg.Directory, arg.Name);
  // Verify needs the table to itself: while another program has it open,
  // say so instead of the engine's bare "access denied".
  if (const auto found = os::ResolveFileName(file)) {
    try {
      os::OpenOptions options;
      options.read_only = true;
      options.exclusive = true;
      // The probe lives only inside this block, so it is gone before the engine's own exclusive
      // handle below opens the same file.
      os::OsFile probe = os::OsFile::Open(*found, options);
    } catch (const os::EOsError& e) {
      // Only a sharing conflict means that the table is in use. Other errors, such as missing
      // permission, go on to main with their own message.
      if (!e.ShareConflict()) throw;
      std::fprintf(stderr,
                   "vtable: %s is in use by another program (a copy of the calendar has it "
                   "open); verify it once every copy has closed it\n",
                   found->c_str());
      return 1;
    }
  }
  engine::TDataFile handle;
  handle.SetFileName(file);
  handle.SetExclusive(true);
  int faults = 0;
  handle.LogCallback = [&faults](std::string_view line) {
    ++faults;
    // A string_view need not end in a zero byte, so its length is passed as the precision, which
    // printf expects as an int.
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  };
  const engine::TRepairResult result = engine::RunTableRepair(handle, true);
  // Any result other than kClean gives status 1.
  if (result == engine::TRepairResult::kClean) std::printf("no faults found\n");
  return result == engine::TRepairResult::kClean ? 0 : 1;
}

int Repair(const std::string& path) {
  TKovrinTable table;
  Setup(table, path);
  int lines = 0;
  // Set before RepairTable is called, so that the log is printed as the repair reports it. The
  // table is not opened here first.
  table.OnRepairLog = [&lines](TKovrinTable&, const std::string& line) {
    ++lines;
    std::printf("%s\n", line.c_str());
  };
  switch (table.RepairTable()) {
    case engine::TRepairResult::kClean:
      std::printf("repaired, nothing to mend\n");
      return 0;
    case engine::TRepairResult::kFixed:
      std::printf("repaired\n");
      for (const std::string& copy : table.LastRepairCopies()) {
        std::printf("kept as it was before the repair: %s\n", copy.c_str());
      }
      return 0;
    // Takes every result other than kClean and kFixed.
    default:
      std::printf("not fixed: the table's files are as they were\n");
      return 1;
  }
}

// Turns a date-time number into text for Info. Zero reads "never" and a number that cannot be
// decoded "invalid"; otherwise the form is 2000-01-03 14:05:00.007, with milliseconds padded to
// three digits.
std::string DateTimeText(double value) {
  if (value == 0) return "never";
  rtl::DateTimeParts p;
  if (!rtl::TryDecodeDateTime(value, p)) return "invalid";
  // The usual text takes 23 characters and the closing zero; snprintf cuts anything longer at the
  // buffer's size.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.msec);
  return buf;
}

int Info(const std::string& path) {
  TKovrinTable table;
  Setup(table, path);
  table.Open();
  // The engine handle is fetched after Open, and h and d are references into it, so all printing
  // has to come before Close.
  engine::TDataFile& h = *table.Handle();
  const engine::TDataFileHeader& d = h.Header();
  std::printf("file: %s\n", h.FileName().c_str());
  std::printf("version: %u\n", d.Version);
  std::printf("data change counter: %u\n", d.ChangeCount);
  std::printf("index change counter: %u\n", h.IndexFile().Header().ChangeCounter);
  // The blob file is consulted only when the table has blob fields.
  if (h.HasBlobFields()) {
    std::printf("blob change counter: %u\n", h.BlobFile().Header().ChangeCounter);
  }
  std::printf("last update: %s\n", DateTimeText(h.LastUpdated()).c_str());
  // The record count comes from the index file's header, the physical count on the next line from
  // the data file's.
  std::printf("records: %u\n", h.IndexFile().Header().RecordCount);
  std::printf("physical records: %u\n", d.PhysicalRecordCount());
  std::printf("first deleted: %u\n", d.FirstDeleted);
  std::printf("last record id: %u\n", d.LastRecordId);
  std::printf("record size: %u\n", d.RecordSize);
  std::printf("fields: %u\n", d.FieldCount);
  std::printf("blob fields: %u\n", d.BlobFieldCount);
  std::printf("blob block size: %u\n", d.EffectiveBlobBlockSize());
  std::printf("encrypted: %s\n", d.Encrypted != 0 ? "yes" : "no");
  std::printf("language id: %u, sort id: %u\n", d.LanguageId, d.SortId);
  std::printf("secondary indexes: %d\n", h.IndexFile().SecondaryCount());
  table.Close();
  return 0;
}

// Checks the arguments against the command before anything is opened, then returns the command's
// exit status. Errors leave as exceptions for main to sort into status 1 or 2.
int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("missing command or table");
  const std::string& command = args[0];
  const std::string& path = args[1];
  const Options o = ParseOptions(args, 2, command == "dump");
  // Both bounds are inclusive: 0 and 1 allow append with or without a CSV name.
  auto expect_words = [&](std::size_t low, std::size_t high) {
    if (o.Words.size() < low || o.Words.size() > high) {
      throw UsageError("wrong number of arguments for " + command);
    }
  };
  auto expect_no_index = [&] {
    if (o.Index) throw UsageError("--index does not apply to " + command);
  };
  if (command == "create") {
    expect_no_index();
    expect_words(1, 1);
    return Create(path, o.Words[0]);
  }
  if (command == "append") {
    expect_no_index();
    expect_words(0, 1);
    return Append(path, o.Words.empty() ? "-" : o.Words[0]);
  }
  if (command == "dump") {
    expect_words(0, 0);
    return Dump(path, o);
  }
  // These three take any number of words here: FindRow refuses none, and KeyValues refuses more
  // than the index has fields.
  if (command == "find") return Find(path, o);
  if (command == "delete") return Delete(path, o);
  if (command == "lock-record") return LockRecord(path, o);
  // The remaining commands take nothing but the table. An unknown command passes these checks too,
  // so with an extra word it is told about the number of arguments before its name is looked at.
  expect_no_index();
  expect_words(0, 0);
  if (command == "lock-table") return LockTable(path);
  if (command == "verify") return Verify(path);
  if (command == "repair") return Repair(path);
  if (command == "info") return Info(path);
  throw UsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help that was asked for goes to standard output with status 0; a call without arguments is an
  // error, so the same text goes to standard error with status 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  try {
    // Runs before any table is made, and inside the try so that a failure to start is reported
    // like any other error.
    engine::EngineInit();
    return Run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vtable: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
