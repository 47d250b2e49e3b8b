// What the table converters share with the sync control: the conversion
// settings and the conduit-file presence flags, and two small utilities of
// the converter module, the system folder and the computer name.
//
// The settings are an input of every conversion: a converter reads them
// from the ConverterContext it is called with (ConverterContext::settings)
// and from nowhere else. Whoever calls a converter owns the values: the sync
// control keeps one set per thread of its control library, shared by every
// control on that thread (synccontrol/thread_settings.h), and copies it
// into the context at each call; flconvert sets them on the context it
// passes; a test sets them on its own context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::converters {

struct SharedSettings {
  // The Jet format of a new ".mdb": 0 the newer (Jet 4), 1 the older (Jet 3).
  int16_t mdbVersion = 0;
  // The code-page byte written into new DBF files (FoxProCP, DbfCodePage).
  int16_t dbfCodePage = 0;
  // 1: text fields of a forms-engine table are decoded through the
  // ANSI-to-Unicode decoder.
  int16_t uniCodeStr = 0;
  // 1 when "QLETCN40.DLL" / "QLETCNXX.DLL" is in the system folder; they
  // choose the conduit file that writes forms-engine tables.
  int16_t qletcn40Present = 0;
  int16_t qletcnxxPresent = 0;
};

// The system folder with a final "/", or "" when it is shorter than five
// characters.
std::string GetSystemDir();

// The computer name (the host name), or "Bilinmiyor" when there is none.
std::string GetPcName();
// The rule behind GetPcName for a name as the system reported it: cut at the
// last character below code 14, blanks trimmed, "Bilinmiyor" when empty.
std::string PcNameFrom(std::string_view reported);

}  // namespace fl::converters
