// How a host places the ink and PDB-object controls: it loads the control
// library ("Kestramil.dll") by absolute path and makes and destroys the
// controls through these plain exports. A Skribbel made here starts its Load
// and Save As dialogs in the library file's own folder.
#pragma once

#include "inkcontrol/pdb_control.h"
#include "inkcontrol/skribbel.h"

namespace fl::ink {

inline constexpr char kSkribbelCreateExport[] = "SkribbelCreate";
inline constexpr char kSkribbelDestroyExport[] = "SkribbelDestroy";
inline constexpr char kPdbCreateExport[] = "PdbCreate";
inline constexpr char kPdbDestroyExport[] = "PdbDestroy";
// Each gives nullptr when it cannot make the control.
using SkribbelCreateFunction = Skribbel*();
using SkribbelDestroyFunction = void(Skribbel*);
using PdbCreateFunction = PdbControl*();
using PdbDestroyFunction = void(PdbControl*);

}  // namespace fl::ink
