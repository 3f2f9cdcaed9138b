#include "mods/derived_disc.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include "mods/disc_fingerprint.h"
#include "platform/process.h"

namespace KestromV4 {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDecoderEnv = "KESTROM_XDELTA3";
constexpr const char* kDecoderProgram = "xdelta3";

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// The decoder named by KESTROM_XDELTA3, else the system's xdelta3 found on
// PATH as a full path. On failure *error names what was looked for.
fs::path find_decoder(std::string* error) {
  const char* named = std::getenv(kDecoderEnv);
  const bool chosen = named && *named;
  fs::path decoder = chosen ? fs::path(named) : fs::path(plat_program_path(kDecoderProgram));
  std::error_code ec;
  if (!decoder.empty() && fs::is_regular_file(decoder, ec)) return chosen ? decoder : fs::absolute(decoder, ec);
  const std::string looked_for = chosen ? std::string(named) : std::string(kDecoderProgram) + " on PATH";
  fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + looked_for);
  return {};
}

// The exit status as one number: the code it exited with, or the shell's
// 128 + signal for a decoder that a signal ended.
int decoder_status(const PlatProcessResult& run) {
  if (run.term_signal) return 128 + run.term_signal;
  return run.exit_code < 0 ? 1 : run.exit_code;
}

// Runs the decoder into `output` and checks what it wrote.
bool decode(const fs::path& decoder, const fs::path& source, const ModResolution::DerivedDisc& entry,
            const fs::path& output, std::string* error) {
  std::printf("kestrom: building derived disc for %s...\n", entry.package.c_str());
  std::fflush(stdout);
  // No shell and no command line: each path is one argument, whatever it holds.
  const std::vector<std::string> argv = {decoder.string(), "-f", "-n", "-d", "-s",
                                         source.string(),  entry.patch.string(), output.string()};
  const PlatProcessResult run = plat_process_run(argv);
  if (!run.started) return fail(error, "cannot start trusted xdelta3 decoder (" + run.error + ")");
  const int status = decoder_status(run);
  if (status != 0) return fail(error, "trusted xdelta3 decoder failed with exit code " + std::to_string(status));
  std::error_code ec;
  if (!fs::is_regular_file(output, ec) || fs::file_size(output, ec) != entry.output_size || ec)
    return fail(error, entry.package + ": derived disc has the wrong output size");
  std::string digest;
  if (!sha256_file(output, digest, nullptr) || digest != entry.output_sha256)
    return fail(error, entry.package + ": derived disc checksum failed");
  return true;
}

// "mm:ss:ff" of a sector position inside the image file.
std::string msf(int32_t lba) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", lba / (60 * 75), lba / 75 % 60, lba % 75);
  return text;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The source's own cue sheet with its first FILE naming the derived image
// (beside the sheet) and every other FILE naming its file by full path, so the
// disc keeps the tracks that live in other files.
bool cue_from_source_cue(const fs::path& source_cue, const std::string& image_name, std::string* text,
                         std::string* error) {
  std::ifstream in(source_cue);
  if (!in) return fail(error, "cannot open disc CUE: " + source_cue.string());
  bool first = true;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string name = cue_file_name(line);
    if (name.empty()) {
      *text += line + "\n";
      continue;
    }
    // The file type follows the name (after its closing quote, if quoted).
    const size_t at = line.find(name) + name.size();
    const std::string rest = line.substr(at < line.size() && line[at] == '"' ? at + 1 : at);
    const std::string file = first ? image_name : (source_cue.parent_path() / name).lexically_normal().string();
    *text += "FILE " + quoted(file) + rest + "\n";
    first = false;
  }
  return true;
}

// A cue sheet for a whole decoded image from the source's track list.
std::string cue_from_tracks(const std::vector<ModDiscTrack>& tracks, const std::string& image_name) {
  std::string text = "FILE " + quoted(image_name) + " BINARY\n";
  for (const ModDiscTrack& t : tracks) {
    char head[32];
    std::snprintf(head, sizeof head, "  TRACK %02d %s\n", t.number, t.audio ? "AUDIO" : "MODE2/2352");
    text += head;
    if (t.pregap_lba < t.start_lba) text += "    INDEX 00 " + msf(t.pregap_lba) + "\n";
    text += "    INDEX 01 " + msf(t.start_lba) + "\n";
  }
  return text;
}

bool write_text(const fs::path& path, const std::string& text, std::string* error) {
  const fs::path temporary = path.string() + ".tmp." + std::to_string(static_cast<long>(getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return fail(error, "cannot write " + path.string());
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return fail(error, "cannot write " + path.string());
  }
  return true;
}

// The digest recorded beside the cached image when it was built (the format
// of sha256sum), empty when there is none.
std::string recorded_digest(const fs::path& record) {
  std::ifstream in(record);
  std::string digest;
  in >> digest;
  return digest.size() == 64 ? digest : std::string();
}

bool publish(const fs::path& output, const fs::path& cached, std::string* error) {
  std::error_code ec;
  fs::rename(output, cached, ec);
  if (!ec) return true;
  std::error_code ignored;
  fs::remove(cached, ignored);
  ec.clear();
  fs::rename(output, cached, ec);
  return ec ? fail(error, "cannot publish derived-disc cache: " + ec.message()) : true;
}

}  // namespace

bool materialize_derived_disc(const fs::path& mods_root, const fs::path& disc_path, const ModResolution& plan,
                              fs::path& derived_path, std::string* error) {
  derived_path.clear();
  if (plan.derived_discs.empty()) return true;
  const ModResolution::DerivedDisc& entry = plan.derived_discs.front();
  // The delta is checked on every commit, also when its image is cached.
  std::string patch_digest;
  if (!sha256_file(entry.patch, patch_digest, nullptr) || patch_digest != entry.patch_sha256)
    return fail(error, entry.package + ": derived-disc patch checksum failed");

  const fs::path cache = mods_root / "cache";
  const fs::path cached = cache / (plan.fingerprint + ".bin");
  const fs::path record = cache / (plan.fingerprint + ".bin.sha256");
  const fs::path sheet = cache / (plan.fingerprint + ".cue");
  const fs::path mounted = disc_mount_path(disc_path);
  const bool chd = strcasecmp(mounted.extension().c_str(), ".chd") == 0;
  // A cue sheet or CHD source may have tracks beside the data: the derived
  // image is mounted through a cue sheet of its own that keeps them.
  const bool with_sheet = chd || strcasecmp(mounted.extension().c_str(), ".cue") == 0;
  std::error_code ec;
  if (fs::is_regular_file(cached, ec) && fs::file_size(cached, ec) == entry.output_size && !ec &&
      (!with_sheet || fs::is_regular_file(sheet, ec))) {
    // Used only while it still holds what was recorded when it was built.
    std::string digest;
    if (recorded_digest(record) == entry.output_sha256 && sha256_file(cached, digest, nullptr) &&
        digest == entry.output_sha256) {
      derived_path = with_sheet ? sheet : cached;
      return true;
    }
    std::printf("kestrom: derived disc cache %s does not match its recorded digest; rebuilding\n",
                cached.string().c_str());
    std::fflush(stdout);
  }
  ec.clear();
  fs::create_directories(cache, ec);
  if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());
  const fs::path decoder = find_decoder(error);
  if (decoder.empty()) return false;

  const std::string pid = std::to_string(static_cast<long>(getpid()));
  const fs::path output = cache / (plan.fingerprint + ".tmp." + pid);
  // A CHD is decoded to a raw image first: the delta was made against the raw
  // sectors, which the disc's fingerprint also covers.
  const fs::path decoded = cache / (plan.fingerprint + ".source.tmp." + pid);
  std::vector<ModDiscTrack> tracks;
  const fs::path source = chd ? decoded : raw_image_path(disc_path, error);
  if (source.empty()) return false;
  fs::remove(output, ec);
  std::string sheet_text;
  bool ok = !chd || decode_raw_image(disc_path, decoded, &tracks, error);
  if (ok && with_sheet) {
    const std::string name = cached.filename().string();
    if (chd) {
      sheet_text = cue_from_tracks(tracks, name);
    } else {
      ok = cue_from_source_cue(mounted, name, &sheet_text, error);
    }
  }
  ok = ok && decode(decoder, source, entry, output, error);
  if (chd) fs::remove(decoded, ec);
  ok = ok && publish(output, cached, error) &&
       write_text(record, entry.output_sha256 + "  " + cached.filename().string() + "\n", error) &&
       (!with_sheet || write_text(sheet, sheet_text, error));
  if (!ok) {
    fs::remove(output, ec);
    return false;
  }
  std::printf("kestrom: cached derived disc %s\n", cached.string().c_str());
  std::fflush(stdout);
  derived_path = with_sheet ? sheet : cached;
  return true;
}

}  // namespace KestromV4
