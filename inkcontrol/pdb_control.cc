/*
 * Implements the PDB-object control. Construction shows a modal notice, and resizing fixes the
 * size at 32 x 32 pixels. Every database member first calls RequireOpen or RequireClosed, which
 * throw a ComError with the PdbObjectError code and the "Pdb Object" source, and otherwise returns
 * a zero or empty value.
 */
#include "inkcontrol/pdb_control.h"

#include "platform/base/msgbox.h"
#include "platform/com/com_error.h"

namespace fl::ink {
namespace {

constexpr char kSource[] = "Pdb Object";
constexpr int32_t kSidePixels = 32;

}  // namespace

PdbControl::PdbControl() {
  open_ = false;
  // The constructor blocks here until the box is answered, so creating a PdbObject waits on the
  // person.
  base::ShowMessageBox(kPdbNotYetTitle, kPdbNotYetText, base::kMbIconStop | base::kMbOk);
}

PdbControl::~PdbControl() = default;

void PdbControl::OnResize(int32_t twipsPerPixelX, int32_t twipsPerPixelY) {
  // For example, at 15 twips per pixel each side is 32 x 15 = 480 twips.
  widthTwips_ = kSidePixels * twipsPerPixelX;
  heightTwips_ = kSidePixels * twipsPerPixelY;
}

void PdbControl::RequireOpen() const {
  // While open_ is false, as it is from construction, each member that calls this throws instead
  // of reaching its return.
  if (!open_) throw com::ComError(DbNotOpen, kSource, "Database Not Open");
}

void PdbControl::RequireClosed() const {
  if (open_) throw com::ComError(DbAlreadyOpen, kSource, "Database Not Closed");
}

com::Variant PdbControl::Record(int32_t) const { RequireOpen(); return {}; }
void PdbControl::SetRecord(int32_t, const com::Variant&) { RequireOpen(); }
double PdbControl::DbCreationDate() const { RequireOpen(); return 0; }
void PdbControl::SetDbCreationDate(double) { RequireOpen(); }
double PdbControl::DbModificationDate() const { RequireOpen(); return 0; }
void PdbControl::SetDbModificationDate(double) { RequireOpen(); }
int32_t PdbControl::RecCount() const { RequireOpen(); return 0; }
int32_t PdbControl::RecAttributes(int32_t) const { RequireOpen(); return 0; }
void PdbControl::SetRecAttributes(int32_t, int32_t) { RequireOpen(); }
int16_t PdbControl::RecCategory(int32_t) const { RequireOpen(); return 0; }
void PdbControl::SetRecCategory(int32_t, int16_t) { RequireOpen(); }
int32_t PdbControl::RecUniqueID(int32_t) const { RequireOpen(); return 0; }
void PdbControl::SetRecUniqueID(int32_t, int32_t) { RequireOpen(); }
int32_t PdbControl::DbAttributes() const { RequireOpen(); return 0; }
void PdbControl::SetDbAttributes(int32_t) { RequireOpen(); }
int32_t PdbControl::RecAddnew() { RequireOpen(); return 0; }
// Opening and creating check the opposite condition, so they pass while closed and return NoError.
int32_t PdbControl::OpenPdbFile(const std::string&) { RequireClosed(); return NoError; }
int32_t PdbControl::SavePdbFile(const std::string&) { RequireOpen(); return 0; }
int32_t PdbControl::RecSwapRecords(int32_t, int32_t) { RequireOpen(); return 0; }
int32_t PdbControl::RecDelete(int32_t) { RequireOpen(); return 0; }
int32_t PdbControl::RecInsert(int32_t) { RequireOpen(); return 0; }
int32_t PdbControl::AppInfoSize() const { RequireOpen(); return 0; }
int32_t PdbControl::RecSize(int32_t) const { RequireOpen(); return 0; }
int32_t PdbControl::DBCreateNew() { RequireClosed(); return NoError; }
// Closing has no check: it clears the flag and returns NoError whatever the state.
int32_t PdbControl::DBCLose() { open_ = false; return NoError; }
com::Variant PdbControl::AppInfo() const { RequireOpen(); return {}; }
void PdbControl::SetAppInfo(const com::Variant&) { RequireOpen(); }

}  // namespace fl::ink
