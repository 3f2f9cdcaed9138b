// CD-DA playback: raw audio sectors at 75 per second into the SPU's CD input,
// with the position reports of report mode and the track-end rules.
#include <algorithm>
#include <cstring>

#include "disc/cdrom_internal.h"
#include "disc/cdrom_ports.h"
#include "disc/iso_reader_c.h"

namespace cdr {

namespace {

constexpr int kFramesPerSector = 588;
constexpr int kMaxSectorsPerCall = 16;

void report(const int16_t* frames) {
  const int32_t track_start = iso_track_start_lba(iso_handle, g_cdrom.cdda_track);
  const int32_t abs_pos = std::max(g_cdrom.cdda_lba + 150, 0);
  const int sector = abs_pos % 75;
  if (sector % 10 != 0) return;
  uint8_t r[8];
  r[0] = g_cdrom.stat_reg;
  r[1] = bcd(g_cdrom.cdda_track);
  r[2] = g_cdrom.cdda_lba >= track_start ? 1 : 0;
  if ((sector / 10) & 1) {
    const int32_t rel = std::abs(track_start - g_cdrom.cdda_lba);
    r[3] = bcd(rel / 4500);
    r[4] = (uint8_t)(bcd((rel / 75) % 60) | 0x80);
    r[5] = bcd(rel % 75);
  } else {
    r[3] = bcd(abs_pos / 4500);
    r[4] = bcd((abs_pos / 75) % 60);
    r[5] = bcd(abs_pos % 75);
  }
  int32_t peak = 0;
  for (int i = 0; i < kFramesPerSector; i++) peak = std::max(peak, std::abs((int32_t)frames[2 * i]));
  peak = std::min(peak, 0x7FFF);
  r[6] = (uint8_t)(peak & 0xFF);
  r[7] = (uint8_t)(peak >> 8);
  set_response(INT_DATA_READY, r, 8);
  offer_irq(true);
}

void end_of_playback() {
  g_cdrom.cdda_playing = 0;
  g_cdrom.cdda_track = 0;
  g_cdrom.cdda_delay = 0;
  g_cdrom.stat_reg &= (uint8_t)~STAT_PLAY;
  if (g_cdrom.irq_flag != 0) {
    g_cdrom.cdda_data_end_pending = 1;
  } else {
    set_response(INT_DATA_END, &g_cdrom.stat_reg, 1);
    offer_irq(true);
  }
}

// Plays one sector; false when playback stopped at a track end.
bool play_one_sector() {
  static uint8_t raw[2352];
  int16_t frames[2 * kFramesPerSector];
  keep_borrowed_sectors();
  if (g_cdrom.cdda_lba >= 0 && iso_read_raw_sector(iso_handle, (uint32_t)g_cdrom.cdda_lba, raw, sizeof raw)) {
    for (int i = 0; i < 2 * kFramesPerSector; i++) {
      frames[i] = (int16_t)(uint16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
    }
  } else {
    std::memset(frames, 0, sizeof frames);
  }
  if ((g_cdrom.mode_reg & MODE_REPORT) && g_cdrom.irq_flag == 0) report(frames);
  if (g_cdrom.cd_muted) std::memset(frames, 0, sizeof frames);
  apply_volume(frames, kFramesPerSector);
  g_cdrom_device_ports.spu_cd_audio_push(frames, kFramesPerSector);
  g_cdrom.cdda_sectors_played++;
  trace('a', 0, (uint32_t)g_cdrom.cdda_lba, (uint8_t)g_cdrom.cdda_track);
  g_cdrom.cdda_delay += kSectorSingle;
  g_cdrom.cdda_lba++;

  const int32_t tracks = iso_track_count(iso_handle);
  const bool has_next = g_cdrom.cdda_track > 0 && g_cdrom.cdda_track < tracks;
  const int32_t end = has_next ? iso_track_pregap_lba(iso_handle, g_cdrom.cdda_track + 1)
                               : iso_sector_count(iso_handle);
  if (g_cdrom.cdda_lba < end) return true;
  if ((g_cdrom.mode_reg & MODE_AUTOPAUSE) || !has_next ||
      !iso_track_is_audio(iso_handle, g_cdrom.cdda_track + 1)) {
    end_of_playback();
    return false;
  }
  g_cdrom.cdda_track++;
  return true;
}

}  // namespace

void cdda_start(int32_t track, int32_t lba) {
  g_cdrom.cdda_playing = 1;
  g_cdrom.cdda_track = track;
  g_cdrom.cdda_lba = lba;
  g_cdrom.cdda_data_end_pending = 0;
  g_cdrom.cdda_delay = kSectorSingle;
}

void cdda_stop() {
  g_cdrom.cdda_playing = 0;
  g_cdrom.cdda_track = 0;
  g_cdrom.cdda_delay = 0;
  g_cdrom.cdda_data_end_pending = 0;
}

void process_cdda_stream(uint32_t cycles) {
  if (g_cdrom.cdda_playing) {
    g_cdrom.cdda_delay -= (int32_t)std::min<uint32_t>(cycles, 0x7FFFFFFF);
    int produced = 0;
    while (g_cdrom.cdda_playing && g_cdrom.cdda_delay <= 0 && produced < kMaxSectorsPerCall) {
      play_one_sector();
      produced++;
    }
    if (g_cdrom.cdda_playing && g_cdrom.cdda_delay <= 0) g_cdrom.cdda_delay = kSectorSingle;
  }
  if (g_cdrom.cdda_data_end_pending && g_cdrom.irq_flag == 0) {
    g_cdrom.cdda_data_end_pending = 0;
    set_response(INT_DATA_END, &g_cdrom.stat_reg, 1);
    offer_irq(true);
  }
}

}  // namespace cdr
