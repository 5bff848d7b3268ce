// JPEG decompression through libjpeg, reading plain files and datafile
// members alike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "kernel/loaders.h"
#include "orvalib/ifile.h"
#include "orvalib/ilog.h"

namespace {

// libjpeg's input, fed from an IFILE and never past the end of its member:
// the host file goes on after it.
struct MemberSource {
  // Must stay the first member: libjpeg hands back only cinfo->src, and the callbacks cast that
  // pointer to the whole MemberSource.
  jpeg_source_mgr pub;
  IFILE *file;
  int32_t remaining;
  JOCTET buffer[4096];
};

void source_init(j_decompress_ptr) {}

// Reads at most 4096 bytes and never more than remaining. A 10000-byte member arrives as 4096,
// 4096 and 1808 bytes; the call after that finds remaining at 0 and supplies the end marker. The
// result is TRUE even then, because FALSE tells libjpeg that input is suspended.
boolean source_fill(j_decompress_ptr cinfo) {
  MemberSource *src = reinterpret_cast<MemberSource *>(cinfo->src);
  int got = 0;
  if (src->remaining > 0) {
    int want = src->remaining < static_cast<int32_t>(sizeof src->buffer)
                   ? static_cast<int>(src->remaining)
                   : static_cast<int>(sizeof src->buffer);
    got = iread(src->buffer, want, src->file);
    src->remaining = got < want ? 0 : src->remaining - got;
  }
  if (got <= 0) {
    // The data ended early: an end marker lets libjpeg finish the picture.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

// A skip may run past the buffer: with 1000 bytes left, a skip of 5000 drops those, refills with
// 4096 and steps over 4000 of them, leaving 96.
void source_skip(j_decompress_ptr cinfo, long count) {
  MemberSource *src = reinterpret_cast<MemberSource *>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    // Taken before the refill, since source_fill also brings remaining to 0 when it delivers the
    // last real bytes. If it was 0 already, the buffer now holds just the end marker, which must
    // be left for libjpeg to read.
    bool at_end = src->remaining == 0;
    source_fill(cinfo);
    if (at_end) return;
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void source_term(j_decompress_ptr) {}

}  // namespace

void jpeg_error_hook(jpeg_common_struct *cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  Panic("Jpeg decompression error:", message);
}

unsigned char *load_jpeg(IFILE *file, int *width, int *height, int *bpp) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = jpeg_error_hook;
  jpeg_create_decompress(&cinfo);

  MemberSource src;
  src.pub.init_source = source_init;
  src.pub.fill_input_buffer = source_fill;
  src.pub.skip_input_data = source_skip;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = source_term;
  // The empty buffer makes libjpeg call source_fill for the first byte, so source_init has nothing
  // to do.
  src.pub.bytes_in_buffer = 0;
  src.pub.next_input_byte = nullptr;
  src.file = file;
  src.remaining = ilength(file) - itell(file);
  cinfo.src = &src.pub;

  jpeg_read_header(&cinfo, TRUE);
  // The size comes from the header, so it is checked before libjpeg
  // allocates anything for the picture.
  jpeg_calc_output_dimensions(&cinfo);
  int w = static_cast<int>(cinfo.output_width);
  int h = static_cast<int>(cinfo.output_height);
  int components = cinfo.output_components;
  unsigned char *buffer = nullptr;
  // Multiplied as long long because a header can claim sizes whose product overflows an int; 4096
  // by 4096 is exactly the limit and still passes.
  if (static_cast<long long>(w) * h <= LOADER_MAX_PIXELS) {
    jpeg_start_decompress(&cinfo);
    buffer = static_cast<unsigned char *>(malloc(static_cast<size_t>(w) * h * components));
  }
  // Reached by a refused size as well as by a failed malloc.
  if (!buffer) {
    ilog_quiet("alloc (%d*%d*%d) failed in load_jpeg\n", h, w, components);
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }

  size_t stride = static_cast<size_t>(w) * components;
  // libjpeg advances output_scanline as rows are read. Rows are packed: with w 3 and 3 components
  // the stride is 9, so row 2 starts at byte 18.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);

  *width = w;
  *height = h;
  *bpp = components * 8;
  return buffer;
}
