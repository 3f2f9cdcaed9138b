// The launcher records have one layout whichever language includes them:
// every field's offset and size, as the C compiler and the C++ compiler see
// them, against the rows worked out from the field types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/launcher/capi_layout.h"

namespace {

const CapiLayoutRow kRowsCxx[] = {
#define KESTROM_LAYOUT_SIZE(record, size) {#record, nullptr, 0, sizeof(record), 0, size},
#define KESTROM_LAYOUT_FIELD(record, field, offset, size) \
  {#record, #field, offsetof(record, field), CAPI_FIELD_SIZE(record, field), offset, size},
#include "tests/launcher/capi_layout_rows.h"
#undef KESTROM_LAYOUT_SIZE
#undef KESTROM_LAYOUT_FIELD
};

std::string row_name(const CapiLayoutRow& row) {
  return std::string(row.record) + (row.field ? std::string(".") + row.field : std::string(" size"));
}

void expect_rows(const CapiLayoutRow* rows, size_t count) {
  ASSERT_EQ(count, sizeof kRowsCxx / sizeof kRowsCxx[0]);
  for (size_t i = 0; i < count; ++i) {
    const CapiLayoutRow& row = rows[i];
    EXPECT_EQ(row.offset, row.expected_offset) << row_name(row);
    EXPECT_EQ(row.size, row.expected_size) << row_name(row);
  }
}

TEST(LauncherCapiLayout, EveryFieldAsCSeesIt) {
  size_t count = 0;
  const CapiLayoutRow* rows = capi_layout_rows_c(&count);
  expect_rows(rows, count);
}

TEST(LauncherCapiLayout, EveryFieldAsCxxSeesIt) { expect_rows(kRowsCxx, sizeof kRowsCxx / sizeof kRowsCxx[0]); }

// The caller's record filled in C comes back whole through a plain byte copy:
// every field holds the bytes C wrote into it by name.
TEST(LauncherCapiLayout, SettingsFilledInCRoundTripThroughMemcpy) {
  CorvaneLauncherCSettings from_c;
  capi_settings_fill_c(&from_c);
  CorvaneLauncherCSettings copy;
  std::memset(&copy, 0xEE, sizeof copy);
  std::memcpy(&copy, &from_c, sizeof copy);

  EXPECT_FLOAT_EQ(copy.mouse_sensitivity, 0.3f);
  EXPECT_FLOAT_EQ(copy.gyro_sensitivity, 2.5f);
  EXPECT_EQ(copy.key_codes[7][23], -5);
  EXPECT_EQ(copy.virtual_stylus, -1);
  EXPECT_STREQ(copy.patched_crc32, "0badf00d");

  // The other fields: C filled field number n (1-based) with the byte n.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&copy);
  unsigned char row = 0;
  size_t covered = 0;
  auto expect_field = [&](const char* field, size_t offset, size_t size) {
    ++row;
    covered += size;
    if (!std::strcmp(field, "mouse_sensitivity") || !std::strcmp(field, "gyro_sensitivity") ||
        !std::strcmp(field, "key_codes") || !std::strcmp(field, "virtual_stylus") ||
        !std::strcmp(field, "patched_crc32"))
      return;
    for (size_t k = 0; k < size; ++k) ASSERT_EQ(bytes[offset + k], row) << field << " byte " << k;
  };
#define KESTROM_LAYOUT_SIZE(record, size)
#define KESTROM_LAYOUT_FIELD(record, field, offset, size)
#define KESTROM_LAYOUT_SETTINGS(field, offset, size) \
  expect_field(#field, offsetof(CorvaneLauncherCSettings, field), sizeof copy.field);
#include "tests/launcher/capi_layout_rows.h"
#undef KESTROM_LAYOUT_SIZE
#undef KESTROM_LAYOUT_FIELD
  // The fields cover the whole record: it has no padding.
  EXPECT_EQ(covered, sizeof copy);
}

}  // namespace
