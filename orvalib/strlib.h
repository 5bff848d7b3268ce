// Word and string routines. Words returned as copies live in a ring of 25
// temporary 4096-byte buffers; "nothing" is the one shared strlib_empty.
#pragma once

#define STRTEMP_COUNT 25
#define STRTEMP_SIZE 4096

extern const char *const strlib_empty;

char *strtemp(void);
const char *strfirst(const char *text);
const char *strrest(const char *text);
const char *strword(const char *text, int n);
const char *strlast(const char *text);
int strwordcount(const char *text);
char *strkeepfirst(char *text);
void strstrip(char *text);
int isblankchar(int c);
int stratoi(const char *text);
int strisnumber(const char *text);
void strfixslash(char *text);
void strblankout(char *text, int c);

// Allegro's headers on Unix say "#define stricmp _alemu_stricmp" (their own
// stand-in, which crashes on a null text and compares signed bytes). So that
// every file calls this stricmp whether it includes <allegro.h> before or
// after this header, Allegro's name is turned back into ours, and ours has C
// linkage to match the declaration Allegro then makes of it.
#define _alemu_stricmp stricmp
extern "C" int stricmp(const char *a, const char *b);
