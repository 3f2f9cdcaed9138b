/* The launcher records as a C compiler lays them out. */
#include <string.h>

#include "tests/launcher/capi_layout.h"

/* Expands one shared row list twice: into a table pairing each measured offset and size with the
   expected ones, then into one memset per settings field. The C++ test compares the table and
   repeats the same field numbering to check the filled record. */
static const CapiLayoutRow kRows[] = {
#define KESTROM_LAYOUT_SIZE(record, size) {#record, NULL, 0, sizeof(record), 0, size},
#define KESTROM_LAYOUT_FIELD(record, field, offset, size) \
  {#record, #field, offsetof(record, field), CAPI_FIELD_SIZE(record, field), offset, size},
#include "tests/launcher/capi_layout_rows.h"
#undef KESTROM_LAYOUT_SIZE
#undef KESTROM_LAYOUT_FIELD
};

const CapiLayoutRow* capi_layout_rows_c(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

void capi_settings_fill_c(CorvaneLauncherCSettings* s) {
  /* Incremented before use, so the first field gets 1 and differs from the zeroed record. */
  unsigned char row = 0;
  memset(s, 0, sizeof *s);
#define KESTROM_LAYOUT_SIZE(record, size)
#define KESTROM_LAYOUT_FIELD(record, field, offset, size)
#define KESTROM_LAYOUT_SETTINGS(field, offset, size) memset(&s->field, ++row, sizeof s->field);
#include "tests/launcher/capi_layout_rows.h"
#undef KESTROM_LAYOUT_SIZE
#undef KESTROM_LAYOUT_FIELD
  /* Typed values come last, because the memsets above would overwrite them. */
  s->mouse_sensitivity = 0.3f;
  s->gyro_sensitivity = 2.5f;
  s->key_codes[7][23] = -5;
  s->virtual_stylus = -1;
  strcpy(s->patched_crc32, "0badf00d");
}
