// Script format strings are formatted with a bound, from the argument words
// that the call really passed: a directive without a word left, %n and
// anything unknown are copied as text; %s of a null word shows "(null)".
// The words are a script's: a %s word must be the address of a text.
#pragma once
#include <cstdint>

#define VRM_PRINT_SIZE 4096
#define VRM_PRINTXY_SIZE 128
#define VRM_FORMAT_WORDS 11
// The text, cut to size - 1 characters and always ended.
void vrm_format(char *out, int size, const char *format, const int32_t *words, int count);
