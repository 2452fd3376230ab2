// The dataset framework's own messages: the texts its checks raise as
// EDatabaseError. "%s" stands for a field, index or dataset name.
//
// Who may call: platform/db and components built on it that raise the same
// failures (for example a table refusing a change while open).
#pragma once

namespace vellora::db {

inline constexpr const char* kSDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kSDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kSNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kSDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kSDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kSFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* kSNotIndexField = "Field '%s' is not indexed and cannot be modified";
inline constexpr const char* kSFieldNotFound = "Field '%s' not found";
inline constexpr const char* kSFieldRequired = "Field '%s' must have a value";
inline constexpr const char* kSDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* kSFieldIndexError = "Field index out of range";
inline constexpr const char* kSFieldTypeMismatch = "Type mismatch for field '%s'";
inline constexpr const char* kSInvalidFieldValue = "'%s' is not a valid value for this field";
inline constexpr const char* kSIndexNotFound = "Index '%s' not found";
inline constexpr const char* kSNoIndexForFields = "No index for fields '%s'";
inline constexpr const char* kSRecordNotFound = "Record not found";
inline constexpr const char* kSCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* kSNoBlobStream = "Field '%s' has no blob stream";

}  // namespace vellora::db
