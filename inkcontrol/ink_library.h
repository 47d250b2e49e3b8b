// The library side of the ink and PDB-object controls, as the control
// library Kestramil.dll carries them (ink_library.cc): the class factory
// that the class registry calls (com::kDefaultFactoryExport) and the two
// registration exports an install step calls, as regsvr32 would. Register
// enters "Kestramil.Ferrolink" (the public sync control, whose class object
// is synccontrol::IControlClass), "Kestramil.Skribbel" and "Kestramil.Pdb"
// with the library's own absolute path; Unregister removes all three. A host never calls these: it makes
// the controls by name (ink_objects.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/object.h"

namespace fl::ink {

constexpr std::string_view kRegisterExport = "DllRegisterServer";
constexpr std::string_view kUnregisterExport = "DllUnregisterServer";
// 0 when done; otherwise the number of the class registry's error.
using RegisterFunction = int32_t();

// A new object of the class `progId` names (compared ignoring case), a
// Skribbel whose Load and Save As dialogs start in `libraryFolder`; nullptr
// for a class the library does not make.
com::Unknown* NewControlObject(std::string_view progId, std::string libraryFolder);

}  // namespace fl::ink
