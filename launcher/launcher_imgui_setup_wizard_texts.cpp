// What the setup wizard decides from the model alone: the console kind, the
// header, step numbers, the finish button's label and blocker, status words.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui_setup_wizard.h"
#include "launcher/launcher_model_jobs.h"
#include "launcher/launcher_model_media.h"

namespace {

// Turns the model's state into the words, numbers and yes/no answers that the wizard pages draw,
// without drawing or changing anything itself. The console kind and the media noun feed the header
// text, while the confirm-only and rebuild answers from the model choose between its variants.
// Step numbers and the finish blocker follow the same model fields, so the pages stay in agreement
// as long as both are read from here. Text helpers below fold ASCII case and fill fixed buffers.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Tries the needle at each position of hay. The h[i] test stops the comparison at the end of hay,
// so a partial match there can't read past the terminator. An empty hay gives false even for an
// empty needle.
bool contains_ci(const char* hay, const char* needle) {
  const size_t n = std::strlen(needle);
  for (const char* h = hay; *h; ++h) {
    size_t i = 0;
    while (i < n && h[i] && upper(h[i]) == upper(needle[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

// Results longer than 511 bytes are cut. The arguments go straight to snprintf, so pass C strings
// and plain numbers that fit the format, not std::string objects.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// The result is either the model's own pointer or a literal, so it is valid only as long as the
// model's title is.
const char* title_of(const LauncherModel* m) { return m->title && *m->title ? m->title : "this game"; }

}  // namespace

const char* setup_media_noun(const LauncherModel* m) {
  return m->media_noun && *m->media_noun ? m->media_noun : "ROM";
}

// Matches by substring and ignores case, so "Game Boy Advance" gives the GBA kind while plain
// "Game Boy" gives Other. The first match wins, and null or empty names are Other.
int setup_console_kind(const char* name) {
  if (!name || !*name) return kSetupConsoleOther;
  if (contains_ci(name, "PLAYSTATION") || contains_ci(name, "psx") || contains_ci(name, "ps1")) return kSetupConsolePsx;
  if (contains_ci(name, "GAME BOY ADVANCE") || contains_ci(name, "gba")) return kSetupConsoleGba;
  if (contains_ci(name, "SUPER NINTENDO") || contains_ci(name, "snes")) return kSetupConsoleSnes;
  return kSetupConsoleOther;
}

int setup_console_kind(const LauncherModel* m) { return setup_console_kind(m->console_name); }

bool setup_job_offered(const LauncherModel* m) {
  return m->rebuild_job || m->prepare_progress_job || m->prepare_disc_job;
}

SetupHeader setup_media_header(const LauncherModel* m) {
  const bool confirm = launcher_model_setup_media_confirm_only(m);
  const bool regen = launcher_model_setup_needs_bios_regen(m);
  const bool bios = m->bios_selectable;
  const int kind = setup_console_kind(m);
  const char* noun = setup_media_noun(m);
  // A BIOS mismatch outranks the other headers: it is reported even when the page would otherwise
  // just ask for confirmation.
  if (regen)
    return {"Rebuild required for this BIOS",
            format("%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild "
                   "to compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
                   title_of(m))};
  if (confirm) {
    const char* title = bios ? "Confirm BIOS and disc" : "Confirm disc";
    if (bios && kind == kSetupConsolePsx)
      return {title, format("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                            "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                            "picks were cleared from settings.",
                            title_of(m))};
    if (bios)
      return {title, format("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                            "previous picks were cleared from settings.",
                            noun)};
    return {title, format("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                          "was cleared from settings.",
                          noun)};
  }
  const char* text;
  // The SNES wording is chosen before the BIOS test, so it applies whether or not a BIOS can be
  // selected. Each format here must take the title and then the noun, because the single call at
  // the end supplies both in that order.
  if (kind == kSetupConsoleSnes)
    text = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally own "
           "this dump).";
  else if (!bios)
    text = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
  else if (kind == kSetupConsolePsx)
    text = "%s needs a %s to launch. You must legally own the dumps.";
  else if (kind == kSetupConsoleGba)
    text = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you must "
           "legally own these dumps).";
  else
    text = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
           "these dumps).";
  return {"Setup required", format(text, title_of(m), noun)};
}

SetupSteps setup_media_steps(const LauncherModel* m) {
  // Zeroed at the start, so a step that is skipped keeps 0. With a BIOS and a job the numbers are
  // 1, 2, 3; without a BIOS the images step is 1 and the job is 2.
  SetupSteps s{};
  int n = 0;
  if (m->bios_selectable) s.bios = ++n;
  s.images = ++n;
  if (!launcher_model_setup_media_confirm_only(m) && setup_job_offered(m)) s.job = ++n;
  return s;
}

const char* setup_finish_label(const LauncherModel* m) {
  if (!launcher_model_setup_media_confirm_only(m)) return "Continue to launcher";
  return m->bios_selectable ? "Confirm BIOS and disc" : "Confirm disc";
}

std::string setup_finish_blocker(const LauncherModel* m) {
  // Returns the first reason that applies, ordered from the missing image through a running job to
  // BIOS and disc checks. An empty result can also mean that finishing is blocked for a reason not
  // listed here, so it is no proof that setup can finish.
  if (launcher_model_can_finish_setup(m)) return "";
  if (!m->image_set) return format("Select a %s first", setup_media_noun(m));
  if (m->job_running) return "Wait for the current job to finish";
  if (m->bios_selectable) {
    if (m->bios_needs_regen) return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (!m->bios_ok) return "BIOS check required";
  }
  if (m->netplay_offered && lm_disc_media(m) && !m->disc_verify.netplay_ok)
    return "Disc mount / track layout not accepted";
  return "";
}

std::string setup_track_image_ext(const char* path) {
  if (!path) return "";
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  // A dot that comes before the last slash belongs to a folder name and doesn't count. The length
  // of 4 is the dot plus three characters, so "/old.dumps/track" and "track.jpeg" both give an
  // empty string.
  if (!dot || (slash && dot < slash) || std::strlen(dot) != 4) return "";
  const std::string ext = dot;
  std::string folded = ext;
  for (char& c : folded) c = static_cast<char>(upper(c));
  // The comparison uses the folded copy, but the original spelling is returned because it is shown
  // to the user.
  return folded == ".BIN" || folded == ".IMG" ? ext : "";
}

bool setup_image_needed(const LauncherModel* m) {
  // A missing file or an unknown size settles the question for all media. The verdict is consulted
  // only for discs, where 0 and 3 count as still needed.
  if (!m->image_set || !lm_image_size_known(m)) return true;
  return lm_disc_media(m) && (m->disc_verify.verdict == 0 || m->disc_verify.verdict == 3);
}

bool setup_toolchain_update_mode(const LauncherModel* m) {
  // Needs an existing installation, so a first install uses the plain page. Keeping the current
  // version turns this off until the Back button clears that choice.
  return m->toolchain_installed && m->toolchain_update_available && !m->toolchain_keep_current;
}

const char* setup_redumper_url() { return KESTROM_REDUMPER_URL; }
const char* setup_toolchain_url() { return KESTROM_TOOLCHAIN_URL; }
const char* setup_toolchain_releases_url() { return KESTROM_TOOLCHAIN_RELEASES_URL; }

std::string setup_toolchain_repo_label(const char* url) {
  std::string s = url ? url : "";
  const size_t scheme = s.find("://");
  if (scheme != std::string::npos) {
    // The search starts 3 characters later to step over the "://", whose own slashes would
    // otherwise be taken for the start of the path. A host followed by "/owner/repo/" becomes
    // "owner/repo/", and the loop below trims the last slash. A host with no path becomes empty
    // and ends in the fallback label.
    const size_t path = s.find('/', scheme + 3);
    s = path == std::string::npos ? std::string() : s.substr(path + 1);
  }
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s.empty() ? "tavrel-toolchains" : s;
}
