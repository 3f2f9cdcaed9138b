#include "mods/derived_disc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  std::error_code ec;
  // A cached image is trusted on its size: it was digested when it was built.
  if (fs::is_regular_file(cached, ec) && fs::file_size(cached, ec) == entry.output_size && !ec) {
    derived_path = cached;
    return true;
  }
  ec.clear();
  fs::create_directories(cache, ec);
  if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());
  const fs::path decoder = find_decoder(error);
  if (decoder.empty()) return false;
  const fs::path source = raw_image_path(disc_path, error);
  if (source.empty()) return false;

  const fs::path output = cache / (plan.fingerprint + ".tmp." + std::to_string(static_cast<long>(getpid())));
  fs::remove(output, ec);
  if (!decode(decoder, source, entry, output, error) || !publish(output, cached, error)) {
    fs::remove(output, ec);
    return false;
  }
  std::printf("kestrom: cached derived disc %s\n", cached.string().c_str());
  std::fflush(stdout);
  derived_path = cached;
  return true;
}

}  // namespace KestromV4
