// Picture and sound loaders. Each opens its file with iopen, so a name may be
// a plain file or a member of a mounted datafile; callers resolve names with
// loadfile first. Pictures that cannot be read stop the program with Panic.
#pragma once

struct BITMAP;
struct SAMPLE;
struct IFILE;
struct jpeg_common_struct;

// The most pixels (width times height) a loader accepts. A file that claims
// more is refused before anything is allocated for it.
#define LOADER_MAX_PIXELS (16 * 1024 * 1024)

// Picks the loader by the first of ".cel", ".pcx", ".jpg", ".CEL", ".PCX",
// ".JPG" found anywhere in the name; null when the name has none of them.
BITMAP *load_image(const char *name);

// Pictures in the screen's colour depth, transparent pixels in mask_colour.
BITMAP *load_cel_image(const char *name);
BITMAP *load_pcx_image(const char *name);
BITMAP *load_jpg_image(const char *name);

// Decompresses the JPEG at the file's position up to the end of the file or
// member. Returns a malloc'd buffer of width x height x components bytes
// (free it with free), or null when it cannot be allocated; bpp is the
// number of components times 8.
unsigned char *load_jpeg(IFILE *file, int *width, int *height, int *bpp);
// libjpeg's fatal error exit: formats the message and panics.
[[noreturn]] void jpeg_error_hook(jpeg_common_struct *cinfo);

// An 8-bit bitmap of the raw palette indices, 0 stored as 1.
BITMAP *load_cel_lightmap(const char *name);

// Plain 8- or 16-bit mono or stereo samples; null when the file is unusable.
SAMPLE *load_wav_file(const char *name);

// Decodes PCX run-length data until count bytes are out (a run is cut at
// count). Reads at most source_size bytes; returns the number of source
// bytes used, or -1 when the source ends first.
int unpack_pcx_rle(const unsigned char *source, int source_size, unsigned char *destination,
                   int count);
