/*
 * Turns an engine error number into Jet's message text and throws it as a com::ComError that
 * carries the number, a source and that text. Only ErrorText holds the texts, and both Raise and
 * RaiseBecause build their description through it. A number without a case there reads as a
 * reserved error. Raise puts a caller's name inside the text, while RaiseBecause adds a free-form
 * cause after the text.
 */
#include "platform/jet/error.h"

namespace fl::jet {

// Each case gives either a fixed text or one with `n` put in as given, with no quoting or
// escaping. The name is copied once into `n` so that the cases can join it with +.
std::string ErrorText(int32_t number, std::string_view name) {
  const std::string n(name);
  switch (number) {
    case kErrInvalidArgument: return "Invalid argument.";
    case kErrTableExists: return "Table '" + n + "' already exists.";
    case kErrUpdateWithoutAddNew: return "Update or CancelUpdate without AddNew or Edit.";
    case kErrNoCurrentRecord: return "No current record.";
    case kErrFileNotFound: return "Could not find file '" + n + "'.";
    case kErrReadOnly: return "Cannot update. Database or object is read-only.";
    case kErrDiskIo: return "Disk or network error.";
    case kErrRecordTooLarge: return "Record is too large.";
    case kErrBadPath:
      return "'" + n +
             "' is not a valid path.  Make sure that the path name is spelled correctly and "
             "that you are connected to the server on which the file resides.";
    case kErrTableInUse:
      return "The database engine could not lock table '" + n +
             "' because it is already in use by another person or process.";
    case kErrCannotOpen:
      return "The Microsoft Jet database engine cannot open the file '" + n +
             "'. It is already opened exclusively by another user, or you need permission to "
             "view its data.";
    case kErrNoTable:
      return "The Microsoft Jet database engine cannot find the input table or query '" + n +
             "'. Make sure it exists and that its name is spelled correctly.";
    case kErrNameInvalid:
      return "'" + n +
             "' is not a valid name. Make sure that it does not include invalid characters or "
             "punctuation and that it is not too long.";
    case kErrFieldTooSmall:
      return "The field is too small to accept the amount of data you attempted to add. Try "
             "inserting or pasting less data.";
    case kErrNoIsam: return "Could not find installable ISAM.";
    case kErrTooManyFields: return "Too many fields defined.";
    case kErrFieldTwice: return "Cannot define field more than once.";
    case kErrDatabaseExists: return "Database already exists.";
    case kErrNoFields: return "No field defined --- cannot append TableDef or Index.";
    case kErrNotFound: return "Item not found in this collection.";
    case kErrRequired:
      return "The field '" + n +
             "' cannot contain a Null value because the Required property for this field is set "
             "to True.  Enter a value in this field.";
    case kErrUnrecognizedFormat: return "Unrecognized database format '" + n + "'.";
    case kErrAppendExists:
      return "Can't append.  An object with that name already exists in the collection.";
    case kErrObjectInvalid: return "Object invalid or no longer set.";
    case kErrConversion: return "Data type conversion error.";
    case kErrNotSupported: return "Operation is not supported for this type of object.";
    // This is the one text that changes shape on an empty name: it leaves out the detail in
    // brackets rather than showing "()".
    case kErrBadExternalTable:
      return n.empty() ? "External table is not in the expected format."
                       : "External table is not in the expected format (" + n + ").";
    // Any number without a case lands here, for example 9999 gives "Reserved error (9999); there
    // is no message for this error."
    default:
      return "Reserved error (" + std::to_string(number) + "); there is no message for this error.";
  }
}

void Raise(int32_t number, std::string_view name, std::string_view source) {
  throw com::ComError(number, std::string(source), ErrorText(number, name));
}

// The text is built with no name, followed by one space and the cause. For example,
// RaiseBecause(kErrDiskIo, "a.xls: denied") throws 3043 with source DAO.Database and the text
// "Disk or network error. a.xls: denied".
void RaiseBecause(int32_t number, std::string_view cause) {
  throw com::ComError(number, "DAO.Database", ErrorText(number) + " " + std::string(cause));
}

}  // namespace fl::jet
