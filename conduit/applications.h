// The application commands: installing a forms-engine application file on
// the handheld (its forms and resource databases) and writing it as PDB and
// PRC files beside it. Each returns 1 or 0.
#pragma once

#include <cstdint>
#include <string>

namespace fl::conduit {

int32_t InstallApplication(const std::string& file, uint32_t creator, int32_t options, int32_t major,
                           int32_t minor);
int32_t WriteApplicationFiles(const std::string& file, uint32_t creator, int32_t options, int32_t major,
                              int32_t minor);
// Starts a session's application writing afresh.
void ResetRecordWriter();

}  // namespace fl::conduit
