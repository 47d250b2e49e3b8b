// The class objects a control library gives its class factory export
// (com::kDefaultFactoryExport) for the sync control's and the facade's
// ProgIDs: static objects, one per library, that hand a host the library's
// create and destroy functions. Internal to the libraries.
#pragma once

#include "synccontrol/control_library.h"
#include "synccontrol/qletfl.h"

namespace fl::synccontrol {

// The class object of the sync control of this library's build (factory.cc).
IControlClass* ControlClassObject();
// The facade's class object (qletfl_factory.cc, in Veltrane.dll only).
IFacadeClass* FacadeClassObject();

}  // namespace fl::synccontrol
