/* stb_impl.c - The stb image, image-writer, resizer, TrueType and rectangle-packer code used by
 * the graphics layer, compiled here so that sanitizer and fuzz builds instrument it too. */
#include <stdlib.h>

/* Images wider or taller than this are refused before any pixel memory is allocated. */
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
/* Only the picture formats Vek loads: less decoder code reachable from outside files. */
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_NO_LINEAR
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
