/*
 * Hands the program's arguments to editor_main and returns its result.
 */
#include <allegro.h>

#include "editor/editor.h"

int main(int argc, char *argv[]) { return editor_main(argc, argv); }
END_OF_MAIN()
