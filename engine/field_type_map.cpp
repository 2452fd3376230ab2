/*
 * Translates field types in both directions with two independent switches: one turns an engine
 * descriptor into a framework field definition, the other picks an engine type and subtype for a
 * framework type. Neither keeps state or calls the other. The two are not inverses, because
 * several types on one side share one on the other. Engine type 19, for example, reads as
 * ftLargeint, which maps back to 18.
 */
#include "engine/field_type_map.h"

namespace vellora::engine {

using db::TFieldType;

// The switch fills only locals, and def is written after a type has been found, so a false return
// leaves def exactly as the caller passed it.
bool FieldDefFromEngine(const TFieldDesc& desc, db::TFieldDef& def) {
  TFieldType type = TFieldType::ftUnknown;
  // Stays 0 unless a case sets it, so for a date or an integer the descriptor's own Size is not
  // passed on.
  int size = 0;
  int precision = 0;
  switch (desc.Type) {
    case kFldString:
      type = TFieldType::ftString;
      size = desc.Size;
      break;
    case kFldDate:
      type = TFieldType::ftDate;
      break;
    case kFldBlob:
      switch (desc.SubType) {
        case kSubMemo:
          type = TFieldType::ftMemo;
          break;
        case kSubFormattedMemo:
          type = TFieldType::ftFmtMemo;
          break;
        case kSubGraphic:
          type = TFieldType::ftGraphic;
          break;
        case kSubTypedBinary:
          type = TFieldType::ftTypedBinary;
          break;
        // An unlisted blob subtype still gives a usable field, whereas an unlisted main type makes
        // the whole call return false.
        default:
          type = TFieldType::ftBlob;
          break;
      }
      break;
    case kFldBoolean:
      type = TFieldType::ftBoolean;
      break;
    case kFldSmallInt:
      type = TFieldType::ftSmallint;
      break;
    case kFldInteger:
      type = desc.SubType == kSubAutoInc ? TFieldType::ftAutoInc : TFieldType::ftInteger;
      break;
    case kFldFloat:
      type = desc.SubType == kSubMoney ? TFieldType::ftCurrency : TFieldType::ftFloat;
      break;
    case kFldBcd:
      type = TFieldType::ftBCD;
      // A BCD field's Size comes from the descriptor's Precision, not from its Size, while the
      // definition's own Precision is 20 whatever the descriptor holds.
      size = desc.Precision;
      precision = 20;
      break;
    case kFldBytes:
      type = TFieldType::ftBytes;
      size = desc.Size;
      break;
    case kFldTime:
      type = TFieldType::ftTime;
      break;
    case kFldDateTime:
      type = TFieldType::ftDateTime;
      break;
    case kFldWord:
      type = TFieldType::ftWord;
      break;
    case kFldLongWord:
      // Shares ftInteger with kFldInteger, so EngineFieldTypeOf cannot lead back to kFldLongWord.
      type = TFieldType::ftInteger;
      break;
    case kFldVarBytes:
      type = TFieldType::ftVarBytes;
      size = desc.Size;
      break;
    case 18:
    case 19:
      type = TFieldType::ftLargeint;
      break;
    case 20:
      type = TFieldType::ftADT;
      break;
    case 21:
      type = TFieldType::ftArray;
      break;
    case 22:
      type = TFieldType::ftReference;
      break;
    case 23:
      type = TFieldType::ftDataSet;
      break;
    default:
      return false;
  }
  def.Name = desc.Name;
  def.DataType = type;
  def.Size = size;
  def.Precision = precision;
  def.Required = desc.Required != 0;
  def.InternalCalcField = false;
  return true;
}

TEngineFieldType EngineFieldTypeOf(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftGuid:
      return {kFldString, 0};
    // Differs from ftString only in the subtype. FieldDefFromEngine does not look at a string's
    // subtype, so both read back as ftString.
    case TFieldType::ftFixedChar:
      return {kFldString, 31};
    case TFieldType::ftWideString:
      return {kFldString, 32};
    case TFieldType::ftSmallint:
      return {kFldSmallInt, 0};
    case TFieldType::ftInteger:
      return {kFldInteger, 0};
    case TFieldType::ftWord:
      return {kFldWord, 0};
    case TFieldType::ftBoolean:
      return {kFldBoolean, 0};
    case TFieldType::ftFloat:
      return {kFldFloat, 0};
    case TFieldType::ftCurrency:
      return {kFldFloat, kSubMoney};
    case TFieldType::ftBCD:
      return {kFldBcd, 0};
    case TFieldType::ftDate:
      return {kFldDate, 0};
    case TFieldType::ftTime:
      return {kFldTime, 0};
    case TFieldType::ftDateTime:
      return {kFldDateTime, 0};
    case TFieldType::ftBytes:
      return {kFldBytes, 0};
    case TFieldType::ftVarBytes:
      return {kFldVarBytes, 0};
    case TFieldType::ftAutoInc:
      return {kFldInteger, kSubAutoInc};
    // These five share one pair, so which of them a field was declared with cannot be told from
    // its descriptor.
    case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
      return {kFldBlob, 0};
    case TFieldType::ftMemo:
      return {kFldBlob, kSubMemo};
    case TFieldType::ftGraphic:
      return {kFldBlob, kSubGraphic};
    case TFieldType::ftFmtMemo:
      return {kFldBlob, kSubFormattedMemo};
    case TFieldType::ftTypedBinary:
      return {kFldBlob, kSubTypedBinary};
    case TFieldType::ftCursor:
      return {17, 0};
    case TFieldType::ftLargeint:
      return {18, 0};
    case TFieldType::ftADT:
      return {20, 0};
    case TFieldType::ftArray:
      return {21, 0};
    case TFieldType::ftReference:
      return {22, 0};
    case TFieldType::ftDataSet:
      return {23, 0};
    case TFieldType::ftUnknown:
    case TFieldType::ftVariant:
    case TFieldType::ftInterface:
    case TFieldType::ftIDispatch:
      return {0, 0};
  }
  // Reached only by a value outside the listed enumerators. Without a default case, a compiler
  // that checks enum switches can report a type added later.
  return {0, 0};
}

}  // namespace vellora::engine
