#include "tests/gpu/gpu_replay.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gpu/gpu.h"

namespace {

bool parse_number(const std::string& token, int base, uint64_t* out) {
  if (token.empty()) return false;
  char* end = nullptr;
  *out = std::strtoull(token.c_str(), &end, base);
  return end && *end == '\0';
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

bool gpu_script_load(const std::string& path, GpuScript* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be opened";
    return false;
  }
  *out = GpuScript{};
  out->path = path;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    std::istringstream words(text);
    std::string op;
    if (!(words >> op)) continue;
    std::vector<std::string> args;
    for (std::string a; words >> a;) args.push_back(a);
    auto fail = [&](const std::string& why) {
      *error = path + ":" + std::to_string(line) + ": " + why;
      return false;
    };
    auto numbers = [&](size_t first, int base, std::vector<uint32_t>* into) {
      for (size_t i = first; i < args.size(); i++) {
        uint64_t v;
        if (!parse_number(args[i], base, &v) || v > 0xFFFFFFFFull) return false;
        into->push_back((uint32_t)v);
      }
      return true;
    };
    if (op == "gp0" || op == "gp1" || op == "read" || op == "stat" || op == "vblank") {
      GpuScriptStep step{};
      step.kind = op == "gp0"    ? GpuScriptStep::GP0
                  : op == "gp1"  ? GpuScriptStep::GP1
                  : op == "read" ? GpuScriptStep::READ
                  : op == "stat" ? GpuScriptStep::STAT
                                 : GpuScriptStep::VBLANK;
      step.line = line;
      if (!numbers(0, 16, &step.words)) return fail("bad hexadecimal word");
      if (step.kind == GpuScriptStep::VBLANK ? !step.words.empty() : step.words.empty())
        return fail("wrong number of words for " + op);
      if (step.kind == GpuScriptStep::STAT) {
        if (step.words.size() > 2) return fail("stat takes a value and an optional mask");
        if (step.words.size() == 1) step.words.push_back(0xFFFFFFFFu);
      }
      out->steps.push_back(step);
    } else if (op == "expect") {
      if (args.empty()) return fail("expect needs a call name");
      GrCall call{args[0], {}};
      for (size_t i = 1; i < args.size(); i++) {
        char* end = nullptr;
        const double v = std::strtod(args[i].c_str(), &end);
        if (!end || *end) return fail("bad argument " + args[i]);
        call.args.push_back(v);
      }
      out->expected_calls.push_back(call);
    } else if (op == "ignore") {
      for (const std::string& a : args) out->ignored.insert(a);
    } else if (op == "pixel" || op == "pixels") {
      const size_t n = op == "pixel" ? 3 : 5;
      if (args.size() != n) return fail("wrong number of values for " + op);
      uint64_t v[5] = {0, 0, 1, 1, 0};
      for (size_t i = 0; i + 1 < n; i++)
        if (!parse_number(args[i], 10, &v[i])) return fail("bad decimal value");
      if (!parse_number(args[n - 1], 16, &v[4]) || v[4] > 0xFFFF) return fail("bad pixel value");
      if (v[0] + v[2] > 1024 || v[1] + v[3] > 512) return fail("rectangle outside VRAM");
      out->pixels.push_back({(int)v[0], (int)v[1], (int)v[2], (int)v[3], (uint16_t)v[4], line});
    } else {
      return fail("unknown directive " + op);
    }
  }
  return true;
}

size_t gpu_script_action_count(const GpuScript& script) {
  size_t n = 0;
  for (const GpuScriptStep& step : script.steps)
    n += step.kind == GpuScriptStep::STAT || step.kind == GpuScriptStep::VBLANK ? 1 : step.words.size();
  return n;
}

void gpu_script_run(const GpuScript& script, std::vector<std::string>* failures) {
  gpu_script_run_actions(script, 0, SIZE_MAX, failures);
}

void gpu_script_run_actions(const GpuScript& script, size_t first, size_t end, std::vector<std::string>* failures) {
  size_t action = 0;
  // Numbers the next action and says whether it lies in the range.
  auto due = [&] {
    const size_t a = action++;
    return a >= first && a < end;
  };
  for (const GpuScriptStep& step : script.steps) {
    const std::string where = script.path + ":" + std::to_string(step.line) + ": ";
    switch (step.kind) {
      case GpuScriptStep::GP0:
        for (uint32_t w : step.words) {
          if (!due()) continue;
          gpu_set_gp0_source(0x1F801810u);
          gpu_write_gp0(w);
        }
        break;
      case GpuScriptStep::GP1:
        for (uint32_t w : step.words)
          if (due()) gpu_write_gp1(w);
        break;
      case GpuScriptStep::READ:
        for (uint32_t expected : step.words) {
          if (!due()) continue;
          const uint32_t got = gpu_read_gpuread();
          if (got != expected) failures->push_back(where + "GPUREAD " + hex(got) + ", expected " + hex(expected));
        }
        break;
      case GpuScriptStep::STAT: {
        if (!due()) break;
        const uint32_t got = gpu_read_gpustat() & step.words[1];
        if (got != step.words[0])
          failures->push_back(where + "GPUSTAT " + hex(got) + ", expected " + hex(step.words[0]));
        break;
      }
      case GpuScriptStep::VBLANK:
        if (due()) gpu_vblank_tick();
        break;
    }
  }
}

std::vector<std::string> gpu_script_calls_seen(const GpuScript& script, const std::vector<GrCall>& calls) {
  std::vector<std::string> out;
  for (const GrCall& c : calls)
    if (!script.ignored.count(c.name)) out.push_back(gr_call_text(c));
  return out;
}

std::vector<std::string> gpu_script_calls_expected(const GpuScript& script) {
  std::vector<std::string> out;
  for (const GrCall& c : script.expected_calls) out.push_back(gr_call_text(c));
  return out;
}

std::vector<std::string> gpu_script_pixel_mismatches(const GpuScript& script, const uint16_t* pixels) {
  std::vector<std::string> out;
  for (const GpuPixelCheck& p : script.pixels)
    for (int y = p.y; y < p.y + p.h; y++)
      for (int x = p.x; x < p.x + p.w; x++) {
        const uint16_t got = pixels[y * 1024 + x];
        if (got == p.value) continue;
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s:%d: pixel (%d, %d) = 0x%04X, expected 0x%04X", script.path.c_str(),
                      p.line, x, y, got, p.value);
        out.push_back(buf);
        if (out.size() > 20) return out;
      }
  return out;
}
