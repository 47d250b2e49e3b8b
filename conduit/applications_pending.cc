// Until the application file reader is part of the conduit, the application
// commands install and write nothing and report a failure.
#include "conduit/applications.h"

namespace fl::conduit {

int32_t InstallApplication(const std::string&, uint32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t WriteApplicationFiles(const std::string&, uint32_t, int32_t, int32_t, int32_t) { return 0; }
void ResetRecordWriter() {}

}  // namespace fl::conduit
