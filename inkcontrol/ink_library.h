// How a host places the ink and PDB-object controls: it loads the control
// library ("Kestramil.dll") by absolute path and makes and destroys the
// controls through these plain exports. A Skribbel made here starts its Load
// and Save As dialogs in the library file's own folder.
#pragma once

#include "inkcontrol/pdb_control.h"
#include "inkcontrol/skribbel.h"

namespace fl::ink {

constexpr char kSkribbelCreateExport[] = "SkribbelCreate";
constexpr char kSkribbelDestroyExport[] = "SkribbelDestroy";
constexpr char kPdbCreateExport[] = "PdbCreate";
constexpr char kPdbDestroyExport[] = "PdbDestroy";
// Each gives nullptr when it cannot make the control.
using SkribbelCreateFunction = Skribbel*();
using SkribbelDestroyFunction = void(Skribbel*);
using PdbCreateFunction = PdbControl*();
using PdbDestroyFunction = void(PdbControl*);

}  // namespace fl::ink
