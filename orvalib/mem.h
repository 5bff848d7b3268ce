// Zeroed allocation that stops the program instead of failing.
#pragma once

void M_init(void);
void M_term(void);
// Zeroed storage for count + 1 elements of size bytes (one spare element).
void *M_get(int count, int size);
void M_free(void *pointer);
void *M_get_logged(int count, int size, int line, const char *file);
void M_free_logged(void *pointer, int line, const char *file);
int M_check(const void *pointer);
[[noreturn]] void M_panic(const char *message, long long size);
