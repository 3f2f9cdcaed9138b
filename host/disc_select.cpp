#include "host/disc_select.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "core/code_tracking.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "host/frontend_config.h"
#include "host/runtime_paths.h"

namespace fs = std::filesystem;

namespace {

bool exists_quietly(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string upper_stem(const fs::path& p) { return uppercase_ascii(p.stem().string()); }

const char kDiscFilter[] =
    "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
    "All Files (*.*)\0*.*\0";

fs::path pick_disc(const std::string& fallback, const char* argv0) {
  const std::string& game = s_picker_game_name;
  const std::string suffix = fallback.empty() ? "" : " (" + fallback + ")";
  const std::string title = game + " \xE2\x80\x94 game disc image needed";
  const std::string text = "Step 2 of 2 \xE2\x80\x94 game disc image\n\nIn the next window, select your " + game + suffix +
                           " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin "
                           "next to it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the BIOS \xE2\x80\x94 "
                           "the BIOS was already chosen.)";
  launcher_info(title.c_str(), text.c_str());
  const std::string picker_title =
      game + " \xE2\x80\x94 Step 2 of 2: select " + game + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
  while (true) {
    fs::path chosen;
    if (!pick_runtime_file(picker_title.c_str(), kDiscFilter, chosen, "--disc")) return {};
    const fs::path normalized = normalize_disc_path_for_launch(chosen);
    if (validate_disc_for_launch(normalized, fallback)) {
      write_cached_path(argv0, "disc.cfg", normalized);
      return normalized;
    }
  }
}

bool register_tail(const std::vector<uint8_t>& file, uint32_t addr, const char* what, const std::string& name) {
  if (file.size() <= 2048) return false;
  const uint32_t length = static_cast<uint32_t>(file.size() - 2048);
  // Code tracking compares against the image for the rest of the run; a
  // later arming replaces it there, but the older one is kept alive (the
  // tracking may still hold it when its registration was refused) and freed
  // at exit.
  static std::vector<std::unique_ptr<uint8_t[]>> s_text_images;
  s_text_images.push_back(std::make_unique<uint8_t[]>(length));
  uint8_t* image = s_text_images.back().get();
  std::memcpy(image, file.data() + 2048, length);
  dirty_ram_register_text_image(addr & 0x1FFFFFFFu, image, length);
  if (name.empty())
    std::printf("kestrom: text image guard armed (0x%08X..0x%08X, %s)\n", addr, addr + length, what);
  else
    std::printf("kestrom: text image guard armed (0x%08X..0x%08X, %s %s)\n", addr, addr + length, what, name.c_str());
  std::fflush(stdout);
  return true;
}

// The boot file named by SYSTEM.CNF's "cdrom:" line, without folders.
std::string boot_name_from_system_cnf(PS1::ISOReader& reader) {
  std::vector<uint8_t> buffer(2048, 0);
  const uint64_t got = reader.ReadFile("SYSTEM.CNF", buffer.data(), 2047);
  if (got == 0) return {};
  const std::string text(reinterpret_cast<const char*>(buffer.data()));
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t pos = lower.find("cdrom:");
  if (pos == std::string::npos) return {};
  pos += 6;
  while (pos < text.size() && (text[pos] == '\\' || text[pos] == '/')) ++pos;
  std::string token;
  while (pos < text.size() && token.size() <= 64) {
    const char c = text[pos++];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    token += c;
  }
  const size_t slash = token.find_last_of("\\/");
  return slash == std::string::npos ? token : token.substr(slash + 1);
}

// Why a boot file's directory entry cannot be a game executable: a size is
// only believed when the disc holds that much and RAM can take it.
std::string boot_file_problem(PS1::ISOReader& reader, const PS1::ISOFileEntry& entry) {
  constexpr uint32_t kExeHeader = 2048, kRamBytes = 0x200000;
  const uint64_t sectors = (static_cast<uint64_t>(entry.size) + 2047) / 2048;
  const int32_t on_disc = reader.GetSectorCount();
  if (on_disc >= 0 && entry.lba + sectors > static_cast<uint64_t>(on_disc))
    return "past the end of the disc (" + std::to_string(on_disc) + " sectors)";
  if (entry.size > kExeHeader + kRamBytes) return "more than RAM holds";
  return {};
}

}  // namespace

fs::path normalize_disc_path_for_launch(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  // A cue sheet that cannot be mounted gives way to the image the resolver
  // falls back to (the data track it names, whatever that file is called).
  if (uppercase_ascii(abs.extension().string()) == ".CUE") {
    const KestromV4::DiscPathResolution r = KestromV4::resolve_disc_path(abs);
    if (r.cue_fallback) return r.mount_path;
  }
  return abs;
}

std::string expected_serial_for_disc(const fs::path& path, const std::string& fallback) {
  if (g_disc_serials.empty()) return fallback;
  const auto it = g_disc_serials.find(upper_stem(path));
  return it == g_disc_serials.end() ? std::string() : it->second;
}

KestromV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& path) {
  KestromV4::NetplayDiscExpect expect = g_netplay_disc_expect;
  if (!g_disc_netplay_fps.empty()) {
    const auto it = g_disc_netplay_fps.find(upper_stem(path));
    if (it != g_disc_netplay_fps.end()) expect.required_disc_fp = it->second;
  }
  return expect;
}

bool validate_disc_for_launch(const fs::path& path, const std::string& fallback, std::string* why) {
  const std::string expected = expected_serial_for_disc(path, fallback);
  const KestromV4::DiscIdentity id = KestromV4::identify_disc(path, expected, 0, false, false, nullptr);
  const bool serial_ok = expected.empty() || id.serial_match;
  std::string message = id.error;
  if (id.opened && id.iso9660 && !serial_ok && message.empty()) {
    message = "The disc header is readable, but it does not contain the expected game ID " + uppercase_ascii(expected) +
              " in the early disc metadata.";
  }
  if (id.opened) {
    if (!id.iso9660 || !serial_ok) {
      const std::string text =
          message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.";
      launcher_warning("Disc Image Warning", text.c_str());
    }
    return true;
  }
  const std::string text = message + "\n\nSelected path:\n" + path.string();
  launcher_warning("Disc Image Not Found", text.c_str());
  if (why) *why = message;
  return false;
}

namespace {

// Says why a cue sheet the run was given is not what it mounts.
void tell_cue_fallback(const fs::path& given) {
  if (uppercase_ascii(given.extension().string()) != ".CUE") return;
  const KestromV4::DiscPathResolution r = KestromV4::resolve_disc_path(given);
  if (r.cue_fallback && !r.notice.empty()) std::fprintf(stderr, "kestrom: %s\n", r.notice.c_str());
}

}  // namespace

fs::path resolve_disc_for_runtime(const fs::path& configured, const char* cli, const std::string& fallback,
                                  const char* argv0, std::string* why) {
  if (cli && *cli) {
    tell_cue_fallback(cli);
    const fs::path disc = normalize_disc_path_for_launch(cli);
    return validate_disc_for_launch(disc, fallback, why) ? disc : fs::path();
  }
  if (!configured.empty()) {
    fs::path disc = configured;
    if (disc.is_relative()) {
      const fs::path found = resolve_existing_runtime_path(disc.string().c_str(), argv0);
      if (!found.empty()) disc = found;
    }
    tell_cue_fallback(disc);
    disc = normalize_disc_path_for_launch(disc);
    if (exists_quietly(disc) && validate_disc_for_launch(disc, fallback)) return disc;
  }
  const fs::path remembered = read_cached_path(argv0, "disc.cfg");
  if (!remembered.empty()) {
    const fs::path disc = normalize_disc_path_for_launch(remembered);
    if (exists_quietly(disc) && validate_disc_for_launch(disc, fallback)) return disc;
  }
  return pick_disc(fallback, argv0);
}

int listed_disc_number(const std::vector<std::string>& discs, const fs::path& disc) {
  const std::string stem = upper_stem(disc);
  for (size_t i = 0; i < discs.size(); ++i)
    if (upper_stem(discs[i]) == stem) return static_cast<int>(i) + 1;
  return 0;
}

void arm_text_image_guard(const std::string& exe, uint32_t addr, const std::string& disc) {
  if (!exe.empty()) {
    std::vector<uint8_t> bytes;
    std::ifstream in(exe, std::ios::binary | std::ios::ate);
    if (in) {
      const std::streamoff size = in.tellg();
      if (size > 2048 && size < (64 << 20)) {
        bytes.resize(static_cast<size_t>(size));
        in.seekg(0);
        if (in.read(reinterpret_cast<char*>(bytes.data()), size) && register_tail(bytes, addr, "local EXE", ""))
          return;
      }
    }
  }
  if (!disc.empty()) {
    auto reader = std::make_unique<PS1::ISOReader>();
    if (reader->Open(disc)) {
      const size_t slash = exe.find_last_of("/\\");
      std::string boot = slash == std::string::npos ? exe : exe.substr(slash + 1);
      PS1::ISOFileEntry entry;
      if (boot.empty() || !reader->FindFile(boot, entry)) {
        const std::string from_cnf = boot_name_from_system_cnf(*reader);
        if (!from_cnf.empty() && reader->FindFile(from_cnf, entry)) boot = from_cnf;
      }
      const bool found = !boot.empty() && reader->FindFile(boot, entry);
      const std::string refused = found ? boot_file_problem(*reader, entry) : std::string();
      if (!refused.empty()) {
        std::printf("kestrom: disc boot file %s refused: %u bytes, %s\n", boot.c_str(), entry.size, refused.c_str());
      } else if (found && entry.size > 2048) {
        std::vector<uint8_t> bytes(entry.size);
        const uint64_t got = reader->ReadFile(boot, bytes.data(), entry.size);
        bytes.resize(static_cast<size_t>(got));
        if (register_tail(bytes, addr, "disc", boot)) return;
      }
    }
  }
  std::printf(
      "kestrom: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text dispatch "
      "will be conservative\n");
  std::fflush(stdout);
}
