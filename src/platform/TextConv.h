#pragma once
#include <cstddef>

// Converts the bytes of `text` up to its first zero from the platform's default multibyte
// encoding (the ANSI code page on Windows, the current locale's encoding elsewhere) into UTF-16.
// `field` receives the converted text followed by zeros up to `fieldChars` units; it always ends
// with a zero, so at most `fieldChars - 1` units of text are kept. Bytes that do not convert
// become U+FFFD. A null text leaves the field empty.
void ConvertTextToField(const char* text, char16_t* field, size_t fieldChars);
