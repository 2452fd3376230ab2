// The event table's schema and creation (the parts of EngineTable that need
// no record operation).
#include "engine/index_format.h"
#include "engine/session.h"
#include "tools/harness/engine_table.h"

namespace vellora::harness {

using engine::TFieldDesc;

namespace {

TFieldDesc Field(const char* name, std::uint8_t type, std::uint8_t size = 0, std::uint8_t sub = 0) {
  TFieldDesc d;
  d.Name = name;
  d.Type = type;
  d.Size = size;
  d.SubType = sub;
  return d;
}

// Describes an index over a single field, given by its number counted from 1.
engine::TIndexDescriptor KeyOn(std::string name, std::uint16_t field, bool unique) {
  engine::TIndexDescriptor d;
  d.Name = std::move(name);
  d.Unique = unique ? 1 : 0;
  d.FieldCount = 1;
  d.FieldNumbers[0] = field;
  return d;
}

}  // namespace

std::vector<TFieldDesc> EventFields() {
  using namespace engine;
  // The order must match the EventField enum: EngineTable finds a field at its enum number less
  // one, so a field added or moved here has to move there too.
  std::vector<TFieldDesc> f = {
      Field("recnum", kFldInteger, 0, kSubAutoInc),
      Field("sortnum", kFldInteger),
      Field("Type", kFldString, 30),
      Field("Category", kFldSmallInt),
      Field("EventDate", kFldDateTime),
      Field("DateStr", kFldString, 8),
      Field("YearInt", kFldSmallInt),
      Field("MonthInt", kFldSmallInt),
      Field("DayStr", kFldString, 2),
      Field("UseYear", kFldBoolean),
      Field("ShowTime", kFldBoolean),
      Field("Remind", kFldBoolean),
      Field("SpecialMonthly", kFldBoolean),
      Field("title", kFldString, 46),
      Field("Evtfontstyle", kFldSmallInt),
      Field("Evtfontsize", kFldSmallInt),
      Field("Evtfontcolor", kFldInteger),
      Field("Evtfontname", kFldString, 31),
      Field("Note", kFldBlob, 0, kSubMemo),
  };
  f[0].Required = 1;
  f[1].Required = 1;
  f[2].Required = 1;
  // Numbers follow position from 1, so recnum gets 1 (kRecnum) and Note gets 19 (kNote). The index
  // definitions in Create refer to fields by these numbers.
  for (std::size_t i = 0; i < f.size(); ++i) f[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
  AssignRecordLayout(f);
  return f;
}

void EngineTable::Create(const std::string& path, bool no_primary_key) {
  if (!engine::EngineInitialized()) engine::EngineInit();
  engine::TDataFile file;
  file.SetFileName(path);
  file.SetExclusive(true);
  engine::TTableDefinition def;
  def.Fields = EventFields();
  // The primary key has an empty name, which is what Find passes to SelectIndex to choose it.
  // Without this key, Find has to go through "By Date".
  if (!no_primary_key) def.Primary = KeyOn("", kRecnum, true);
  // Not unique, because many events can fall on the same day.
  def.Secondary.push_back(KeyOn("By Date", kSortnum, false));
  file.CreateTable(def);
}

}  // namespace vellora::harness
