// The message boxes every plug-in library carries: the numbered error box and
// the formatted boxes. They go through the desktop's message-box service, so
// tests script and read them. Formats are always the plug-ins' own fixed
// texts; outside text (paths, names) only ever fills a "%s".
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

// The caption of the plug-ins' boxes: the running program's name.
std::string PluginBoxTitle();

// "Quillet DLL Error " + the four digits that begin a numbered message (its
// code) + ": " + the rest, or a message without a code whole; then "\n" +
// the detail when one is given (fl::base::kPluginErrorFrame).
void ShowDllError(std::string_view numbered, std::string_view detail = {});

// Formats into 1024 bytes (a longer text is cut to 1023 characters, never
// inside a UTF-8 sequence) and shows it with the given style; returns the
// button pressed.
int32_t MessageBoxV(uint32_t flags, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// MessageBoxV with the exclamation icon and one OK button (style 48).
int32_t MessageBoxF(const char* format, ...) __attribute__((format(printf, 1, 2)));
