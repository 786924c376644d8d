#ifndef QM_SVG_API_H
#define QM_SVG_API_H
/* SVG rasterising as a plug-in: a shared library the program opens at the
   first rasterisation, so that librsvg, cairo and what they pull in are not
   loaded before the first frame. A plain C table, so that nothing but this
   one call crosses. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How the document is placed in the edge x edge square. */
enum {
  /* Fitted into the square, aspect kept and centred. */
  QM_SVG_FIT_SQUARE = 0,
  /* Scaled by edge over the document's width (its own width and height when
     absolute, else its view box, else 100 x 100), from the top left corner;
     no limit on the document's size (our own renderer's output). */
  QM_SVG_SCALE_TO_WIDTH = 1
};

typedef struct QmSvgApi {
  uint32_t version; /* QM_SVG_API_VERSION */
  /* Draws `svg` into `argb`: edge x edge pixels of premultiplied ARGB in
     native-endian 32-bit words, rows top to bottom without padding, all
     transparent where nothing is drawn. Returns 1 when drawn, 0 when the text
     cannot be read as SVG or drawing failed (`argb` is then undefined). */
  int (*render)(const char* svg, size_t len, uint32_t edge, uint32_t placement, uint32_t* argb);
} QmSvgApi;

#define QM_SVG_API_VERSION 1u
#define QM_SVG_API_SYMBOL "qm_svg_api"

/* Exported by the plug-in. */
const QmSvgApi* qm_svg_api(void);

#ifdef __cplusplus
}
#endif

#endif
