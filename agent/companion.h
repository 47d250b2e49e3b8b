// The handheld components the agent keeps current and the logo database it
// gives the companion application.
//
//   CheckHelperApps   installs "Brissel" (below version 12) and "ZLib" (below
//                     version 2) from the resources the agent carries.
//   StartUpYolla      builds "FsetLogo.pdb" in the work folder from the
//                     carried template, the settings "SCorvalex"/"Conduit"
//                     "Info1".."Info9" and a valid logo file, and queues it
//                     for the user's install at the end of the HotSync.
//   ClearBackupBit    (Z_backupSil) clears the backup attribute of a PDB or
//                     PRC file's header.
//
// The carried resources are ours: "code" 1 holds the simulator's mark that
// names Brissel.dll, "libr" 0 the mark of the library "Z.lib"; the other
// resources of the application are placeholders where the handheld's own
// code would be, and two 64 x 64 bitmaps. Failures are never reported: the
// next session checks again, and a logo that cannot be queued does not
// arrive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fl::agent {

// What INFODEGIS reads. Texts are code-page bytes of fixed widths (29, 29,
// 19, 19, 19, 4), cut or blank-padded.
struct InfoTexts {
  std::string info1, info2, info3, info4, info5, info6;
  std::string paramDbName;  // "Info7" (UTF-8, as stored)
  int16_t beep = 1;         // "Info8"
  std::string logoPath;     // "Info9"
};
InfoTexts ReadInfoTexts();
// The parameter database's name the connected control published ("Info7");
// "TavlinGenericPdbTransfer" when there is none, it is empty or the
// settings cannot be read.
std::string ReadParamDbName();

// One carried resource of a handheld component.
struct CarriedResource {
  uint32_t type = 0;
  uint16_t id = 0;
  std::vector<uint8_t> bytes;
};
struct CarriedComponent {
  const char* name;
  const char* creator;
  const char* type;
  int32_t attributes;
  int32_t version;
  std::vector<CarriedResource> resources;
};
// Brissel (which != 2) or ZLib (which == 2), in the order they are written.
CarriedComponent Component(int16_t which);
// The 752 bytes of the logo database template.
std::vector<uint8_t> LogoTemplate();

// The logo database for these texts and logo file (an invalid or missing
// logo file keeps the template's logo).
std::vector<uint8_t> BuildLogoDatabase(const InfoTexts& texts);

// Through the Sync Suite of this process.
void CheckHelperApps();
void InstallHelper(int16_t which);
// Builds "FsetLogo.pdb" in `workFolder` and queues it for `userId`.
void StartUpYolla(const std::filesystem::path& workFolder, int32_t userId);

// Clears the backup bit of the database header's attributes, in place. A
// file too short to hold a database header is left as it is.
void ClearBackupBit(const std::filesystem::path& file);

}  // namespace fl::agent
