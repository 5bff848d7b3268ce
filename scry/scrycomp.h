// The Scry compiler's public entry points. Each returns a compiled image in
// a plain heap block that the caller frees with free(), or null: then
// scError_Number, scError_Message and scError_Line (scry.h) hold the report
// ("name(line) Error :message"); a file that cannot be read gives null with
// scError_Number 0.
#pragma once

#include "scry.h"

scScript scCompile_File(const char *file_name);
scScript scCompile_Text(const char *text);
