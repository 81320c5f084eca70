/* Tarvix: tells whether an MP4 / QuickTime file carries DRM-protected audio or video. */
#ifndef TARVIX_H
#define TARVIX_H

/* TARVIX_VERSION_MAJOR, _MINOR, _PATCH and TARVIX_VERSION ("MAJOR.MINOR.PATCH") of this header. */
#include "tarvix_version.h"

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#if defined(_WIN32)
#define TARVIX_CALL __stdcall
#if defined(TARVIX_BUILDING_LIBRARY)
#define TARVIX_API __declspec(dllexport)
#else
#define TARVIX_API __declspec(dllimport)
#endif
typedef wchar_t TarvixPathChar;
#else
#define TARVIX_CALL
#if defined(TARVIX_BUILDING_LIBRARY)
#define TARVIX_API __attribute__((visibility("default")))
#else
#define TARVIX_API
#endif
#ifdef __cplusplus
typedef char16_t TarvixPathChar;
#else
typedef uint16_t TarvixPathChar;
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Judges the file at a zero-terminated UTF-16 path. Returns 1 when some video ("vide") or sound
 * ("soun") track has the sample entry format "drms", 0 otherwise, including when the file cannot
 * be opened or its box structure does not parse. Safe to call from several threads at once. */
TARVIX_API int32_t TARVIX_CALL JudgeMP4HaveDRM(const TarvixPathChar* path);

#ifdef __cplusplus
}
#endif

#endif /* TARVIX_H */
