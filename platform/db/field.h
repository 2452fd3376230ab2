// Fields of an open dataset and the byte stream through which blob fields
// are read and written.
//
// A TField reads and writes its value through its dataset's GetFieldData and
// SetFieldData hooks, in the field's native form (below); the dataset decides
// which record buffer that is by its state. The As... accessors convert
// between the native form and C++ values, texts with the dataset's
// FormatSettings.
//
// Native forms (the bytes GetFieldData fills and SetFieldData takes):
//   ftString, ftFixedChar, ftWideString, ftGuid  Size bytes of UTF-8 and a zero
//   ftSmallint int16; ftWord uint16; ftInteger, ftAutoInc int32; ftLargeint int64
//   ftBoolean  int16, 0 or 1
//   ftFloat, ftCurrency  double; ftBCD  rtl::Currency (int64 scaled by 10000)
//   ftDate int32 days and ftTime int32 milliseconds of rtl::TTimeStamp;
//   ftDateTime double milliseconds (rtl::TimeStampToMSecs)
//   ftBytes Size bytes; ftVarBytes uint16 length, then Size bytes
//   blob types carry no native value here: their contents go through
//   TDataSet::CreateBlobStream.
// All integers in native forms are in host byte order: they live in memory
// only and never reach a file.
//
// Who may call: the dataset that owns the field, and code reading or writing
// the current record through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace vellora::db {

class TDataSet;

// A byte stream (the framework's base; blob streams derive from it).
class TStream {
 public:
  enum Origin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream();

  // Reads up to count bytes; answers the number read (0 at the end).
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  // Writes count bytes; answers the number written.
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Moves the position; answers the new position.
  virtual std::int64_t Seek(std::int64_t offset, Origin origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  std::int64_t Size();
  // Whole contents from the start, leaving the position at the end.
  std::string ReadAll();
  // Writes all bytes; raises EDatabaseError when the stream takes fewer.
  void WriteAll(std::string_view bytes);
};

using TFieldNotifyEvent = std::function<void(class TField&)>;

class TField {
 public:
  TField(TDataSet& dataset, std::string name, TFieldType type, int size,
         TFieldKind kind = TFieldKind::fkData);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField();

  TDataSet& DataSet() const { return *dataset_; }
  const std::string& FieldName() const { return name_; }
  TFieldType DataType() const { return type_; }
  TFieldKind FieldKind() const { return kind_; }
  int Size() const { return size_; }
  // 1-based number of the underlying data field; 0 for calculated and lookup
  // fields and for data fields not bound to a definition.
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int no) { field_no_ = no; }
  int Index() const;  // position in the dataset's Fields
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v) { read_only_ = v; }
  const std::string& DisplayLabel() const { return display_label_; }
  void SetDisplayLabel(std::string v) { display_label_ = std::move(v); }
  // The label when set, else the field name (used in messages).
  const std::string& DisplayName() const;
  bool Calculated() const { return kind_ == TFieldKind::fkCalculated; }
  bool Lookup() const { return kind_ == TFieldKind::fkLookup; }
  bool IsBlob() const;

  // Bytes of the native form (0 for blobs).
  int DataSize() const;
  // Offset of a calculated or lookup field in the calculated-field area,
  // set by the dataset when it opens.
  int Offset() const { return offset_; }
  void SetOffset(int v) { offset_ = v; }

  // Native access. GetData answers false for Null; buffer may be nullptr to
  // ask only for Null. SetData with nullptr stores Null.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);

  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& v);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t v);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t v) { SetAsLargeInt(v); }
  double AsFloat() const;
  void SetAsFloat(double v);
  bool AsBoolean() const;
  void SetAsBoolean(bool v);
  rtl::TDateTime AsDateTime() const;
  void SetAsDateTime(rtl::TDateTime v);
  rtl::Currency AsCurrency() const;
  void SetAsCurrency(rtl::Currency v);
  // Null, bool, int64 (integer types), double (float, currency, dates) or
  // text (strings, memos).
  virtual TVarValue AsVariant() const;
  virtual void SetAsVariant(const TVarValue& v);
  // Copies value and nullness from another field.
  void Assign(const TField& source);
  // Value as held in the old-value state (the record as stored).
  TVarValue OldValue() const;

  // Called by SetData before the value is stored (may raise to refuse it).
  TFieldNotifyEvent OnValidate;
  // Called after a change of the value reached the dataset.
  TFieldNotifyEvent OnChange;

  // Called by the dataset when this field's value changed.
  void Change();
  // Called by the dataset before storing buffer; runs OnValidate.
  void Validate(const void* buffer);

 protected:
  [[noreturn]] void TypeMismatch() const;
  // Text of a value of this field's type (dates by the field's date kind).
  std::string AsStringOf(const TVarValue& v) const;

 private:
  TDataSet* dataset_;
  std::string name_;
  TFieldType type_;
  int size_;
  TFieldKind kind_;
  int field_no_ = 0;
  int offset_ = 0;
  bool required_ = false;
  bool read_only_ = false;
  std::string display_label_;
};

// A blob field (memo, binary, graphic, ...). The modified mark says that a
// stream wrote to the blob and the dataset still holds it open for the post;
// the dataset clears it when it closes the blob after Post or Cancel.
class TBlobField : public TField {
 public:
  using TField::TField;
  ~TBlobField() override;

  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }

  // Whole contents as bytes (memo text is UTF-8).
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  TVarValue AsVariant() const override;
  void SetAsVariant(const TVarValue& v) override;

 private:
  bool modified_ = false;
};

// Makes the field object that suits type (a TBlobField for blob types).
std::unique_ptr<TField> CreateFieldOfType(TDataSet& dataset, const std::string& name,
                                          TFieldType type, int size,
                                          TFieldKind kind = TFieldKind::fkData);

bool IsBlobType(TFieldType type);

}  // namespace vellora::db
