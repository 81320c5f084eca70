#pragma once
// The protection report of one file as readable text: the file's status line, as judge and scan
// write it, then one indented line for each protected sample entry, key system box and fragment
// summary, and notes where the judge's verdict and the report part. What "tarvix protection"
// prints without --json, and the C API gives.
#include <string>
#include <string_view>
#include "ProtectionReport.h"
#include "StatusLine.h"

// The lines of one file, each ending with a newline.
std::string ProtectionAsText(std::string_view path, const ScanResult& status, const ProtectionReport& report);
