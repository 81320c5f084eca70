#pragma once
#include <cstddef>

// Converts the bytes of `text` up to its first zero from the platform's default multibyte
// encoding (the ANSI code page in Tarvix.dll, UTF-8 in the other Windows builds, which are built
// with TARVIX_TEXT_UTF8, the current locale's encoding elsewhere) into UTF-16.
// `field` receives the converted text followed by zeros up to `fieldChars` units; it always ends
// with a zero, so at most `fieldChars - 1` units of text are kept. Bytes that do not convert
// become U+FFFD. A null text leaves the field empty.
void ConvertTextToField(const char* text, char16_t* field, size_t fieldChars);

// The same from UTF-8 on every system, each byte that is no character of it (or is cut off by the
// end) becoming one U+FFFD, as in a UTF-8 locale.
void ConvertUtf8TextToField(const char* text, char16_t* field, size_t fieldChars);

// While it lives, the texts of files are converted on this thread as its locale says, or as UTF-8
// when that is the plain C or POSIX locale, which knows only ASCII (the tool does the same for the
// whole process). Only the calling thread's locale changes, and only for the scope's life; on
// Windows, whose conversion does not follow a locale, it changes nothing.
class TextLocaleScope {
public:
    TextLocaleScope();
    ~TextLocaleScope();
    TextLocaleScope(const TextLocaleScope&) = delete;
    TextLocaleScope& operator=(const TextLocaleScope&) = delete;

private:
    void* previous = nullptr;  // the thread's locale before, when one was put in its place
    void* made = nullptr;
};
