// The conversion settings of the sync control: MdbVersion, the DBF code
// page (FoxProCP, DbfCodePage), the text mode (UniCodeStr) and the presence
// flags of the conduit files, held once per thread of the control library.
// Every control on the thread reads and sets the same values (a second
// control sees what the first set); another thread, or the other control
// library, has its own.
//
// The control owns them; the converters never read them here. Each
// conversion gets a copy in its converter context (LibraryTableConverters).
#pragma once

#include "converters/common/shared_settings.h"

namespace fl::synccontrol {

// The settings of the calling thread (all zero on a new thread).
converters::SharedSettings& ThreadSettings();

}  // namespace fl::synccontrol
