#ifndef QM_SYNTAX_API_H
#define QM_SYNTAX_API_H
/* The syntax colouring engine as a plug-in: a shared library the program
   opens when the first file card is coloured, so that the engine's large
   libraries (KSyntaxHighlighting with Qt) are not loaded before the first
   frame. A plain C table, so that nothing but these few calls crosses. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One coloured byte range of line `line` (lines split at line feeds). */
typedef void (*qm_syntax_span_fn)(void* user, uint32_t line, uint32_t begin, uint32_t end, uint8_t cls);

typedef struct QmSyntaxApi {
  uint32_t version; /* QM_SYNTAX_API_VERSION */
  /* A new engine with its definitions; NULL on failure. */
  void* (*open)(void);
  void (*close)(void* engine);
  /* Colours `text` as the file `name`; returns the number of lines, or 0 when
     the engine knows no definition for the name (nothing is reported). */
  uint32_t (*highlight)(void* engine, const char* name, size_t name_len, const char* text, size_t text_len,
                        qm_syntax_span_fn span, void* user);
} QmSyntaxApi;

#define QM_SYNTAX_API_VERSION 1u
#define QM_SYNTAX_API_SYMBOL "qm_syntax_api"

/* Exported by the plug-in. */
const QmSyntaxApi* qm_syntax_api(void);

#ifdef __cplusplus
}
#endif

#endif
