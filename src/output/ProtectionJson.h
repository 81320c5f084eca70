#pragma once
// The protection report of one file as JSON: its status keys, then its tracks and their entries,
// its key system boxes and its fragments' sample encryption. The same object for the tool's
// protection --json and for the C API.
#include <string>
#include <string_view>
#include <vector>
#include "ProtectionReport.h"
#include "StatusLine.h"

// One JSON object, without a newline after it.
std::string ProtectionAsJson(std::string_view path, const ScanResult& status, const ProtectionReport& report);
// The kinds of per-sample encryption boxes found, as their types ("uuid" for the older form).
std::vector<const char*> SampleInfoForms(const SampleInfoBoxes& boxes);
