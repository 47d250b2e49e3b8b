// A conduit program for the tests (see conduit_probe.h); its probe name is
// its own file name, so one program serves under several names.
#include <string>

#include "conduit_probe.h"
#include "platform/base/paths.h"

int main(int, char** argv) {
  return fl::hotsync::testing::RunProbe(fl::base::FileNameOf(argv[0]));
}
