// PE source lines: preparation, comments, quoted blanks, and the choice of
// the keyword row that a statement fits.
#pragma once

#include "kernel/textfile.h"

// The source being compiled and the place in it that error reports name:
// the line number counts from 1 and advances for every line.
extern TEXTFILE pe_text;
extern int pe_line_number;
extern int pe_line_index;

// Set by a line that holds "/*", cleared by the next one that holds "*/".
extern int pe_block_comment;

// Quoted blanks become this byte while words are split.
#define PE_QUOTED_BLANK '\xFE'

// Once per file: each line cut at its first carriage return and line feed,
// every code 1 to 32 turned into a space, leading and trailing blanks gone.
void pe_purify(TEXTFILE *tf);

// Cuts the comment off the line; 1 when a statement is left, 0 for a line
// without words or one that a block comment swallows.
int pe_statement_line(char *line);
// 1 when the line holds an even number of double quotes.
int pe_quotes_balanced(const char *line);

// Every blank between an odd-numbered double quote and the next one
// becomes PE_QUOTED_BLANK, so that a quoted text is one word; and back.
void pe_protect_quoted_blanks(char *text);
void pe_restore_blanks(char *text);

// 1 for a number (a visible constant or digits, "+" and "-"), 0 for another
// defined word; stops the compile on an undefined one.
int pe_is_number(const char *word);

// The name that diagnostics give a parameter letter.
const char *pe_letter_name(char letter);

// 1 when the operand words fit the row's letters.
int pe_match_row(const char *operands, int row);
// The first row of the keyword that the statement line fits; it becomes the
// current row. Stops the compile when none fits.
int pe_select_row(const char *keyword, const char *line);
// Why the operands do not fit the only row of their keyword; stops the compile.
[[noreturn]] void find_fatal(const char *operands, int row);
// Why a word is not a usable array element, or null when it is.
const char *pe_explain_array(const char *word);

// Structure paths (words with a "."), checked against the member tables of
// objects and tiles. pe_check_struct_path stops the compile on a path that
// names no variable with members or a member its table lacks;
// pe_checkstruct_type gives 1 when some component of the path has a member
// of the kind (i, o or s).
void pe_check_struct_path(const char *word, const char *operands);
int pe_checkstruct_type(const char *word, char kind);
