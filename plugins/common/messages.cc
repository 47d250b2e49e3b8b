/*
 * Shows the plug-ins' message boxes through fl::base::ShowMessageBox, titled with the running
 * program's short name. MessageBoxV formats into a fixed buffer and shortens a cut text back to a
 * whole UTF-8 character.
 */
#include "plugins/common/messages.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>

#include "platform/base/error_text.h"
#include "platform/base/msgbox.h"

std::string PluginBoxTitle() { return program_invocation_short_name; }

void ShowDllError(std::string_view numbered, std::string_view detail) {
  fl::base::ShowMessageBox(PluginBoxTitle(), fl::base::FramedErrorText(fl::base::kPluginErrorFrame, numbered, detail),
                           fl::base::kMbOk);
}

int32_t MessageBoxV(uint32_t flags, const char* format, va_list args) {
  char buffer[1024];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  size_t length = n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1);
  // A cut text ends on a whole character.
  if (n >= 0 && static_cast<size_t>(n) > length) {
    // start backs over trailing continuation bytes. If the lead byte before them needs more bytes
    // than remain, the partial sequence is dropped: a three-byte lead followed by one continuation
    // byte cuts the length to just before the lead.
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(buffer[start - 1]);
      const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (length - (start - 1) < need) length = start - 1;
    }
  }
  return fl::base::ShowMessageBox(PluginBoxTitle(), std::string_view(buffer, length), flags);
}

int32_t MessageBoxF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t answer = MessageBoxV(fl::base::kMbIconExclamation | fl::base::kMbOk, format, args);
  va_end(args);
  return answer;
}
