/*
 * Takes the user's choice of game image and BIOS, derives facts about them and answers whether the
 * game may be launched. Setting an image clears the facts of the previous one, then reads its
 * size, hashes it if it is a cartridge, places it in the disc list and verifies it if it is a
 * disc. A BIOS choice is either adopted at once or held back for confirmation and a rebuild, with
 * the previous path saved for a rollback. The launch and netplay gates read these stored results
 * without checking the files again. Choices are remembered in small text files beside the program
 * and through host callbacks.
 */
#include "launcher/launcher_model_media.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "config/file_replace.h"
#include "config/text_file.h"
#include "launcher/crc32.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/lm_common.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"

namespace fs = std::filesystem;

namespace {

const char* const kNoImageName = "(none)";
// Also serves as a marker: lm_image_size_known compares with it, and the launch gate refuses an
// image that still shows it.
const char* const kUnknownSize = "--";
const char* const kVerifyFailed = "BIOS verification failed.";
const char* const kUsingOpenBios = "Using OpenBIOS.";

// The lower-cased file name without folder and extension, at most 127 characters.
std::string lm_path_stem(const char* path) {
  std::string stem = lm_file_name_part(path);
  // Only the last extension goes: "Game.Disc 1.cue" becomes "game.disc 1".
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.erase(dot);
  if (stem.size() > 127) stem.resize(127);
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stem;
}

// The caller must have checked that m is not null.
bool valid_disc(const LauncherModel* m, int i) { return m->disc_entries && i >= 0 && i < m->disc_count; }
// A null list or a count of zero means that this hash is not asked for at all.
bool has_sha256_list(const LauncherModel* m) { return m->sha256_list && m->sha256_count > 0; }
bool has_sha1_list(const LauncherModel* m) { return m->sha1_list && m->sha1_count > 0; }

// Cartridge identity: CRC-32, SHA-256 and SHA-1 of the data after any copier header.
void hash_cartridge(LauncherModel* m, const std::vector<uint8_t>& file) {
  // The header is not part of the game's identity. A file with the NES signature loses 16 bytes;
  // otherwise a remainder of 512 marks a 512-byte header, as with 524800 bytes = 512 * 1024 + 512,
  // where hashing starts at byte 512.
  size_t skip = 0;
  if (file.size() >= 4 && file[0] == 'N' && file[1] == 'E' && file[2] == 'S' && file[3] == 0x1A)
    skip = 16;
  else if (file.size() % 1024 == 512)
    skip = 512;
  // A file of 4 to 15 bytes can carry the NES signature; without this limit the subtraction below
  // would wrap to a huge size.
  if (skip > file.size()) skip = file.size();
  const uint8_t* data = file.data() + skip;
  const size_t size = file.size() - skip;
  m->crc_match = m->has_expected_crc32 && corvane_crc32_compute(data, size) == m->expected_crc32;
  if (has_sha256_list(m)) {
    uint8_t digest[32];
    corvane_sha256_compute(data, size, digest);
    // Stops at the first match and relies on launcher_model_set_rom having cleared the flag.
    for (uint64_t i = 0; i < m->sha256_count && !m->sha256_match; ++i)
      m->sha256_match = std::memcmp(m->sha256_list[i], digest, 32) == 0;
  }
  if (has_sha1_list(m)) {
    uint8_t digest[20];
    corvane_sha1_compute(data, size, digest);
    corvane_sha1_hex(digest, m->image_sha1);
    for (uint64_t i = 0; i < m->sha1_count && !m->sha1_match; ++i) {
      const char* want = m->sha1_list[i];
      // Null entries and entries that are not 40 characters long cannot match; letter case is
      // ignored.
      m->sha1_match = want && std::strlen(want) == 40 && strcasecmp(want, m->image_sha1) == 0;
    }
  }
}

// Only a regular file is opened, without blocking: a FIFO or a device named
// by mistake would wait for ever before the first frame.
void read_image(LauncherModel* m) {
  std::string reason;
  uint64_t size = 0;
  const int fd = KestromV4::open_regular_file(m->image_path, reason, &size);
  // The size text stays empty here, and launcher_model_set_rom then marks the size as unknown.
  if (fd < 0) return;
  ::close(fd);
  const long long length = static_cast<long long>(size);
  if (length <= 0) return;
  // For 4194304 bytes this gives "4.00 MB (32 Mbit)". The Mbit figure is an integer division and
  // drops any remainder.
  std::snprintf(m->image_size_text, sizeof m->image_size_text, "%.2f MB (%lld Mbit)", length / 1048576.0,
                length / 131072);
  // Disc images are not loaded or hashed here; verify_disc judges them instead.
  if (lm_disc_media(m)) return;
  std::string bytes;
  // If reading fails the size stays shown but the match flags stay 0, so an expected hash still
  // blocks the launch.
  if (!KestromV4::read_text_file(m->image_path, bytes, reason, static_cast<size_t>(size))) return;
  hash_cartridge(m, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Works out which disc of the set the image is, and keeps the selected index and the disc number
// in the settings in step with it.
void match_disc_list(LauncherModel* m) {
  if (m->disc_count <= 0 || !m->disc_entries) {
    m->disc_selected = -1;
    m->settings.disc_number = 0;
    return;
  }
  if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
  if (m->image_set) {
    const std::string stem = lm_path_stem(m->image_path);
    int match = -1;
    for (int i = 0; i < m->disc_count && match < 0; ++i) {
      const char* path = launcher_model_disc_path(m, i);
      // The same name in another folder or with another extension counts as the same disc, so
      // "/a/Game Disc 2.cue" finds an entry "/b/game disc 2.bin". The first match in list order
      // wins.
      if (!std::strcmp(path, m->image_path) || (*path && lm_path_stem(path) == stem)) match = i;
    }
    // A match changes only the selection. An image unknown to the list becomes the file of the
    // disc that is selected now.
    if (match >= 0)
      m->disc_selected = match;
    else
      lm_set_text(m->disc_path[m->disc_selected], m->image_path);
  }
  m->settings.disc_number = launcher_model_disc_number(m, m->disc_selected);
}

void verify_disc(LauncherModel* m) {
  // Leaves the verdict at 0 when there is no image, which the gates treat as not accepted.
  std::memset(&m->disc_verify, 0, sizeof m->disc_verify);
  if (!m->image_set) return;
  CorvaneLauncherCDiscVerify r{};
  // The host's own verifier is asked first and the profile's only if that one returns false. The
  // record is emptied in between, so nothing half-filled by the first carries over.
  bool verified = m->verify_disc && m->verify_disc(m->image_path, &r);
  if (!verified && m->profile && m->profile->verify_media) {
    r = CorvaneLauncherCDiscVerify{};
    verified = m->profile->verify_media(m, &r);
  }
  CorvaneLauncherCDiscVerify& v = m->disc_verify;
  if (verified) {
    // The precision limits how much is read from the verifier's text as well as how much is
    // written.
    std::snprintf(v.serial, sizeof v.serial, "%.15s", r.serial);
    std::snprintf(v.region, sizeof v.region, "%.7s", r.region);
    v.accepted = r.accepted ? 1 : 0;
    v.verdict = r.verdict;
    v.toc_info = r.toc_info;
    v.netplay_ok = r.netplay_ok;
    std::snprintf(v.fingerprint, sizeof v.fingerprint, "%.64s", r.fingerprint);
    std::snprintf(v.detail, sizeof v.detail, "%.159s", r.detail);
  } else if (m->verify_disc || (m->profile && m->profile->verify_media)) {
    // A verifier looked at the image and did not vouch for it.
    v.verdict = 3;
  } else {
    // Nobody can verify discs here: the image is taken as it is.
    lm_set_text(v.serial, "VRKO-60731");
    lm_set_text(v.region, m->region && *m->region ? m->region : "NTSC-U");
    v.accepted = 1;
    v.verdict = 1;
  }
}

// Takes a BIOS that needs no rebuild. The pending and saved paths are dropped, so a later failed
// job does not bring an older choice back.
void adopt_bios(LauncherModel* m, const char* path) {
  lm_set_text(m->settings.bios_path, path);
  m->bios_pending_path[0] = '\0';
  m->bios_prev_saved = 0;
  m->bios_prev_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Makes the path independent of the working directory, which may differ at the next start. An
// empty path stays empty, and one whose absolute form exceeds 259 characters is kept as given.
std::string absolute_text(const char* path) {
  std::string text = path ? path : "";
  if (!text.empty()) {
    std::error_code ec;
    const std::string abs = fs::absolute(text, ec).string();
    if (!ec && abs.size() <= 259) text = abs;
  }
  if (text.size() > 511) text.resize(511);
  return text;
}

std::string executable_folder() {
  char buffer[1040];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer is
  // treated as a failure. The empty result makes the sidecar writer skip this folder.
  if (n < 1 || n >= static_cast<ssize_t>(sizeof buffer)) return {};
  std::string exe(buffer, static_cast<size_t>(n));
  return exe.substr(0, exe.size() - std::strlen(lm_file_name_part(exe.c_str())));
}

// Keeps the trailing separator. A bare file name gives an empty folder, for which no sidecar is
// written.
std::string folder_of(const char* path) { return std::string(path, lm_file_name_part(path) - path); }

// Writes name into folder. Nothing chosen writes nothing: choosing one
// medium never deletes what another one remembers.
void lm_write_sidecar_in_dir(const std::string& folder, const char* name, const std::string& content) {
  std::string path = folder;
  if (path.empty() || content.empty()) return;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  if (path.size() >= 1100) return;
  KestromV4::replace_file(path, content + "\n");
}

// For a set this is one path per line in disc order, including discs without a file, so that a
// line's position still tells the disc. It falls back to the single image when there are fewer
// than two discs, when none can be opened or when the text exceeds 4159 characters.
std::string disc_cfg_text(const LauncherModel* m) {
  const std::string image = m->image_set ? m->image_path : "";
  if (m->disc_count < 2 || launcher_model_discs_ready_count(m) == 0) return image;
  std::string set;
  for (int i = 0; i < m->disc_count; ++i) set += std::string(i ? "\n" : "") + launcher_model_disc_path(m, i);
  return set.size() <= 4159 ? set : image;
}

// The token word + separator + a at s: the word's letters in any case, the
// rest exactly, and no digit after it.
bool token_at(const char* s, const char* word, const std::string& rest) {
  // With the word "disc" and the rest " 1", "Disc 1)" matches but "Disc 12" does not. Both
  // comparisons stop at the terminator, so the character looked at last is at most the terminator
  // itself.
  const size_t n = std::strlen(word);
  if (strncasecmp(s, word, n) != 0 || std::strncmp(s + n, rest.c_str(), rest.size()) != 0) return false;
  return !std::isdigit(static_cast<unsigned char>(s[n + rest.size()]));
}

// The source path with every "<word><sep><a>" made "<word><sep><b>"; empty
// when nothing was replaced.
std::string sibling_path(const char* source, const char* word, const char* sep, int a, int b) {
  // Replaces folder names too and keeps the source's spelling: from 1 to 2, "/g/Disc 1/Game (Disc
  // 1).cue" becomes "/g/Disc 2/Game (Disc 2).cue".
  const std::string rest = std::string(sep) + std::to_string(a);
  const size_t token = std::strlen(word) + rest.size();
  std::string out;
  bool replaced = false;
  for (const char* p = source; *p;) {
    if (token_at(p, word, rest)) {
      out.append(p, std::strlen(word) + std::strlen(sep));
      out += std::to_string(b);
      p += token;
      replaced = true;
    } else {
      out += *p++;
    }
  }
  return replaced ? out : std::string();
}

}  // namespace

// Returns whether the MSU-1 patch should now be offered, not whether the image was accepted. An
// empty or null path removes the image.
int launcher_model_set_rom(LauncherModel* m, const char* path) {
  if (!m) return 0;
  const std::string chosen = path ? path : "";  // path may point into the model
  m->image_set = !chosen.empty();
  lm_set_text(m->image_path, chosen.c_str());
  // The patched file belonged to the previous image; left in place,
  // launcher_model_effective_rom_path would go on returning it.
  m->image_sha1[0] = m->patched_rom_path[0] = m->patched_sha1_text[0] = '\0';
  lm_set_text(m->image_name, m->image_set ? lm_file_name_part(m->image_path) : kNoImageName);
  m->image_size_text[0] = '\0';
  // The hash loops stop as soon as a flag is set, so a stale one would pass the new image
  // unchecked.
  m->crc_match = m->sha256_match = m->sha1_match = 0;
  if (m->image_set) read_image(m);
  if (!m->image_size_text[0]) lm_set_text(m->image_size_text, kUnknownSize);
  match_disc_list(m);
  if (lm_disc_media(m)) verify_disc(m);
  // Needs a CRC match, so a game description without an expected CRC-32 gets no offer.
  m->msu1_offer = m->msu1_offered && m->msu1_patch_path && *m->msu1_patch_path && m->image_set && m->crc_match &&
                  !m->msu1_offer_dismissed;
  return m->msu1_offer;
}

const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->image_path : ""; }

// The patched file wins until the next launcher_model_set_rom clears it.
const char* launcher_model_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->image_path;
}

int launcher_model_rom_verified(const LauncherModel* m) {
  if (!m || !m->image_set) return 0;
  // With no expected hash nothing can be verified, so this returns 0, although
  // launcher_model_can_launch lets such a cartridge through. Where several kinds of hash are
  // given, each must match.
  if (!m->has_expected_crc32 && !has_sha256_list(m) && !has_sha1_list(m)) return 0;
  if ((m->has_expected_crc32 && !m->crc_match) || (has_sha256_list(m) && !m->sha256_match) ||
      (has_sha1_list(m) && !m->sha1_match))
    return 0;
  return has_sha1_list(m) ? m->sha1_match : 1;
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel* m) {
  if (!m || m->disc_count <= 0) return -1;
  // Brings an index outside the list back to the nearest disc, so callers can use it directly
  // unless it is -1.
  return m->disc_selected < 0 ? 0 : m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

int launcher_model_disc_number(const LauncherModel* m, int i) {
  if (!m || !valid_disc(m, i)) return 0;
  // An entry without a positive number is counted by position, so index 0 is disc 1.
  return m->disc_entries[i].number > 0 ? m->disc_entries[i].number : i + 1;
}

const char* launcher_model_disc_label(LauncherModel* m, int i) {
  if (!m || !valid_disc(m, i)) return "";
  const char* label = m->disc_entries[i].label;
  if (label && *label) return label;
  // The made-up label is kept in the model, so the returned pointer remains usable after the call.
  std::snprintf(m->disc_label[i], sizeof m->disc_label[i], "Disc %d", launcher_model_disc_number(m, i));
  return m->disc_label[i];
}

const char* launcher_model_disc_path(const LauncherModel* m, int i) {
  if (!m || !valid_disc(m, i)) return "";
  // A path chosen by the user wins over the default from the game description.
  if (m->disc_path[i][0]) return m->disc_path[i];
  const char* found = m->disc_entries[i].default_path;
  return found ? found : "";
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i) {
  if (!m || !valid_disc(m, i) || !m->disc_entries[i].default_path) return "";
  return lm_file_name_part(m->disc_entries[i].default_path);
}

// Tries to open the file at each call, so a file that appears or vanishes is noticed, at the price
// of disk access.
int launcher_model_disc_ready(const LauncherModel* m, int i) {
  return m && valid_disc(m, i) && lm_opens_for_reading(launcher_model_disc_path(m, i)) ? 1 : 0;
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
  int ready = 0;
  for (int i = 0; m && i < m->disc_count; ++i) ready += launcher_model_disc_ready(m, i);
  return ready;
}

void launcher_model_select_disc(LauncherModel* m, int i) {
  if (!m || !valid_disc(m, i) || i == m->disc_selected) return;
  // Must precede launcher_model_set_rom: an image that matches no entry is stored under the
  // selected disc, which would otherwise still be the old one.
  m->disc_selected = i;
  launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path) {
  if (!m || !valid_disc(m, i)) return;
  lm_set_text(m->disc_path[i], path);
  // Reads the path back instead of using the argument, so a cleared entry falls back to its
  // default file.
  if (i == m->disc_selected) launcher_model_set_rom(m, launcher_model_disc_path(m, i));
}

// Looks for missing discs by changing the disc number in the path of each disc that is present,
// and returns how many were found. Words and separators are tried as "disc 1", "disc1", "cd 1" and
// "cd1".
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
  if (!m || m->disc_count < 2 || !m->disc_entries) return 0;
  static const char* const kWords[] = {"disc", "cd"};
  static const char* const kSeparators[] = {" ", ""};
  int found = 0;
  for (int i = 0; i < m->disc_count; ++i) {
    if (!launcher_model_disc_ready(m, i)) continue;
    const std::string source = launcher_model_disc_path(m, i);
    const int a = launcher_model_disc_number(m, i);
    for (int j = 0; j < m->disc_count; ++j) {
      const int b = launcher_model_disc_number(m, j);
      // Discs that already open are left alone, and two entries with the same number would only
      // lead back to the source file.
      if (j == i || b == a || launcher_model_disc_ready(m, j)) continue;
      for (const char* word : kWords) {
        for (const char* sep : kSeparators) {
          // Ends the attempts for this disc once one of the spellings has found its file.
          if (launcher_model_disc_ready(m, j)) break;
          const std::string sibling = sibling_path(source.c_str(), word, sep, a, b);
          if (sibling.empty() || sibling.size() > 511 || !lm_opens_for_reading(sibling.c_str())) continue;
          lm_set_text(m->disc_path[j], sibling.c_str());
          if (j == m->disc_selected) launcher_model_set_rom(m, sibling.c_str());
          ++found;
        }
      }
    }
  }
  return found;
}

// Derives the BIOS flags and status text from settings.bios_path alone, so it must run after each
// change of that path. A game without a BIOS choice counts as ok, which lets the launch gates
// pass.
void launcher_model_refresh_bios_status(LauncherModel* m) {
  if (!m) return;
  m->bios_ok = m->bios_warning = m->bios_needs_regen = 0;
  m->bios_status[0] = '\0';
  if (!m->bios_selectable) {
    m->bios_ok = 1;
    return;
  }
  const char* path = m->settings.bios_path;
  // Without a verifier it is enough that the file opens; an empty path stands for OpenBIOS and is
  // accepted.
  if (!m->verify_bios) {
    if (!*path || lm_opens_for_reading(path)) {
      m->bios_ok = 1;
      if (!*path) lm_set_text(m->bios_status, kUsingOpenBios);
    } else {
      lm_set_text(m->bios_status, "BIOS file not found.");
    }
    return;
  }
  CorvaneLauncherCBiosVerify r{};
  if (!m->verify_bios(path, &r, m)) {
    lm_set_text(m->bios_status, kVerifyFailed);
    return;
  }
  m->bios_ok = r.ok ? 1 : 0;
  m->bios_warning = r.warning ? 1 : 0;
  // An empty path does not ask for a rebuild, whatever the verifier reports.
  m->bios_needs_regen = *path && r.needs_regeneration ? 1 : 0;
  lm_set_text(m->bios_status, !r.message[0] && !*path && r.ok ? kUsingOpenBios : r.message);
}

// Sets the path without asking. Unlike adopt_bios it leaves a saved previous path in place.
void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  if (!m->bios_selectable) {
    launcher_model_refresh_bios_status(m);
    return;
  }
  lm_set_text(m->settings.bios_path, absolute_text(path).c_str());
  m->bios_pending_path[0] = '\0';
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Entry point for a BIOS picked by the user. The file is verified before the settings change, and
// the outcome is one of three: taken at once, refused with a message, or held for a rebuild.
void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  if (!m->bios_selectable) {
    launcher_model_refresh_bios_status(m);
    return;
  }
  const std::string wanted = absolute_text(path);
  if (!strcasecmp(wanted.c_str(), m->settings.bios_path)) return;  // also both empty
  if (!m->verify_bios) {
    adopt_bios(m, wanted.c_str());
    return;
  }
  CorvaneLauncherCBiosVerify r{};
  // A file the verifier cannot judge is treated as needing a rebuild, so the user is still asked
  // instead of being turned away.
  if (!m->verify_bios(wanted.c_str(), &r, m)) {
    r = CorvaneLauncherCBiosVerify{};
    lm_set_text(r.message, kVerifyFailed);
    r.needs_regeneration = !wanted.empty();
  }
  if (wanted.empty()) {
    // Going back to OpenBIOS needs the verifier's consent; otherwise the current BIOS stays and
    // only the message changes.
    if (r.ok)
      adopt_bios(m, "");
    else
      lm_set_text(m->bios_status, r.message);
    return;
  }
  if (r.needs_regeneration) {
    const char* message = r.message[0] ? r.message
                                       : "This retail BIOS is not compiled into the current build. Generate & "
                                         "rebuild to add it (or Use OpenBIOS).";
    lm_set_text(m->bios_pending_path, wanted.c_str());
    lm_set_text(m->bios_status, message);
    // Outside the wizard the settings stay untouched until the prompt is accepted. Inside it the
    // new path takes effect at once, with the old one saved.
    if (!m->wizard_open) {
      m->bios_confirm_open = 1;
      return;
    }
    // Only the first change is saved: after switching from A to B to C in the wizard, a rollback
    // returns to A.
    if (!m->bios_prev_saved) {
      lm_set_text(m->bios_prev_path, m->settings.bios_path);
      m->bios_prev_saved = 1;
    }
    lm_set_text(m->settings.bios_path, m->bios_pending_path);
    const std::string kept = message;
    launcher_model_refresh_bios_status(m);
    // The refresh has replaced the status text, so the explanation is put back if the verifier
    // supplied none.
    if (!m->bios_status[0]) lm_set_text(m->bios_status, kept.c_str());
    return;
  }
  if (r.ok)
    launcher_model_set_bios_path(m, wanted.c_str());
  else
    lm_set_text(m->bios_status, r.message);
}

// The settings were not changed while the prompt was open, so dropping the pending path is enough;
// the refresh replaces the prompt's message with the current BIOS's status.
void launcher_model_bios_confirm_cancel(LauncherModel* m) {
  if (!m) return;
  if (m->bios_selectable) {
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = '\0';
    if (m->bios_confirm_from_wizard) m->wizard_open = 1;
    m->bios_confirm_from_wizard = 0;
  }
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
  if (!m) return;
  if (!m->bios_selectable || m->job_running) {
    launcher_model_refresh_bios_status(m);
    return;
  }
  m->bios_confirm_open = 0;
  // The old path must be saved before it is overwritten, because lm_bios_kick_generate or a failed
  // job may roll back to it.
  lm_set_text(m->bios_prev_path, m->settings.bios_path);
  lm_set_text(m->settings.bios_path, m->bios_pending_path);
  m->bios_prev_saved = 1;
  launcher_model_refresh_bios_status(m);
  if (!m->setup_wizard) {
    // Without the setup wizard nothing can rebuild for the new BIOS: the
    // previous one stays.
    lm_set_text(m->settings.bios_path, m->bios_prev_path);
    m->bios_pending_path[0] = '\0';
    m->bios_prev_path[0] = '\0';
    m->bios_prev_saved = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
  } else {
    lm_bios_kick_generate(m);
  }
  // Cleared last, since lm_bios_kick_generate reads it to decide whether to reopen the wizard.
  m->bios_confirm_from_wizard = 0;
}

// True only when the BIOS is what stands in the way. A missing image, a refused disc or a running
// job returns 0, so the BIOS prompt does not cover up another cause.
int launcher_model_bios_blocks_play(const LauncherModel* m) {
  if (!m || !m->bios_selectable || m->job_running || !m->image_set || !lm_image_size_known(m)) return 0;
  if (lm_disc_media(m) && !lm_disc_verdict_accepted(m)) return 0;
  if (!m->settings.bios_path[0]) return 0;
  return m->bios_needs_regen || !m->bios_ok ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* m) {
  if (m) m->bios_play_prompt_open = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  // Goes through the ordinary request, so the verifier can still refuse and the current BIOS then
  // stays.
  launcher_model_request_bios_path(m, "");
}

bool lm_disc_media(const LauncherModel* m) { return m->profile && m->profile->disc_media == 1; }

bool lm_image_size_known(const LauncherModel* m) {
  return m->image_size_text[0] && std::strcmp(m->image_size_text, kUnknownSize);
}

bool lm_disc_verdict_accepted(const LauncherModel* m) {
  const int verdict = m->disc_verify.verdict;
  // 0 (not checked) and 3 (not vouched for) are refused, like any other value not listed.
  return verdict == 1 || verdict == 2 || verdict == 4;
}

int launcher_model_can_launch(const LauncherModel* m) {
  if (!m || !m->image_set || !lm_image_size_known(m)) return 0;
  // A patch that is switched on but has no file would leave nothing to apply, so the launch waits
  // for a choice.
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
  if (lm_disc_media(m)) {
    if (!lm_disc_verdict_accepted(m)) return 0;
  } else {
    // A cartridge is held only to the hashes the game description gives; with none given, any
    // image of known size passes here.
    if (m->has_expected_crc32 && !m->crc_match) return 0;
    if (has_sha256_list(m) && !m->sha256_match) return 0;
    if (has_sha1_list(m) && !m->sha1_match) return 0;
  }
  if (m->bios_selectable && !m->bios_ok) return 0;
  return m->job_running ? 0 : 1;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m) {
  if (!m || !m->netplay_offered) return 0;
  if (!lm_disc_media(m)) return 1;
  // Stricter than launching: only verdict 1 counts, although 2 and 4 can be played, and a
  // fingerprint must be present.
  return m->image_set && m->disc_verify.verdict == 1 && m->disc_verify.netplay_ok && m->disc_verify.fingerprint[0]
             ? 1
             : 0;
}

// Writes the current choices to the sidecar files and tells the host. Callers settle the BIOS path
// first, because whatever the settings hold at this moment is what gets remembered.
void lm_persist_setup_sidecars(LauncherModel* m) {
  if (!m) return;
  const std::string image = m->image_set ? m->image_path : "";
  const std::string disc = disc_cfg_text(m);
  const std::string bios = m->bios_selectable ? m->settings.bios_path : "";
  // Only beside the program (and a rebuilt one), where start-up reads them.
  std::vector<std::string> folders = {executable_folder()};
  if (m->relaunch_exe[0]) folders.push_back(folder_of(m->relaunch_exe));
  for (const std::string& folder : folders) {
    lm_write_sidecar_in_dir(folder, "rom.cfg", image);
    lm_write_sidecar_in_dir(folder, "disc.cfg", disc);
    lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
  }
  if (m->disc_count >= 2 && m->persist_disc_set) {
    const char* paths[8];
    // At most eight paths are passed on, so a set of ten reports its first eight. The array lives
    // only during the call, and its entries point at text held by the model or the game
    // description.
    const int count = m->disc_count < 8 ? m->disc_count : 8;
    for (int i = 0; i < count; ++i) paths[i] = launcher_model_disc_path(m, i);
    m->persist_disc_set(m->host_user_data, paths, count, m->settings.bios_path);
  } else if (m->persist_selection) {
    m->persist_selection(m->host_user_data, image.c_str(), m->settings.bios_path);
  }
}
