#ifndef KESTROM_TESTS_CAPI_LAYOUT_H
#define KESTROM_TESTS_CAPI_LAYOUT_H
/* One measured row of the launcher records' layout, as one language sees it. */
#include <stddef.h>

#include "launcher/launcher_ng_capi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CapiLayoutRow {
  const char* record;
  const char* field; /* null for a record's size row */
  size_t offset;
  size_t size;
  size_t expected_offset;
  size_t expected_size;
} CapiLayoutRow;

/* The rows measured by the C compiler. */
const CapiLayoutRow* capi_layout_rows_c(size_t* count);
/* Fills every field of the record from C: each field's bytes with its row
 * number, then a few typed values over them. */
void capi_settings_fill_c(CorvaneLauncherCSettings* settings);

#ifdef __cplusplus
}
#endif

#define CAPI_FIELD_SIZE(record, field) sizeof(((record*)0)->field)

#endif
