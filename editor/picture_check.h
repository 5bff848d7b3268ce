// The checks that the picture loaders stop the program on, made before a
// page hands them a file: a picture chosen in the editor that they would
// refuse gets an alert instead, and the unsaved edits stay.
#pragma once

// Whether the loaders read the file at path: as a CEL lightmap when
// lightmap, else by its name's extension as load_image picks it. A name
// without a picture extension is refused (the loader has no reader for it).
bool picture_file_loads(const char *path, bool lightmap);
