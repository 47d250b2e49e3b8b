// The outcome of reading or writing a whole Palm database: a value or a
// clear error of one of a few kinds. Promises that every failure of the
// image codecs and file writers of this library is one of these kinds with
// a message; it holds no codec and never touches a file.
#pragma once

#include "platform/base/result.h"

namespace fl::pdb {

enum class PdbErrorKind {
  kNone,
  kIo,        // the file cannot be opened, read, written or renamed
  kFormat,    // the bytes are not a well-formed database image
  kTooLarge,  // the image does not fit the format (count, offsets, ids)
  kName,      // the database name has a character the code page cannot hold
};

// A value or a clear error; success or a clear error.
template <class T>
using PdbResult = fl::base::Result<T, PdbErrorKind>;
using PdbStatus = fl::base::Status<PdbErrorKind>;

}  // namespace fl::pdb
