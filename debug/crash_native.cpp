#include "debug/crash_native.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "debug/crash_trace.h"

extern "C" char __executable_start[];  // provided by the linker: the program's load base

namespace {

// --- /proc/self/maps -------------------------------------------------------

constexpr size_t kMapsTextBytes = 1 << 20;
constexpr int kMaxMappings = 8192;
char s_maps_text[kMapsTextBytes];
CrashMapping s_maps[kMaxMappings];
int s_map_count = 0;

bool parse_hex(const char*& p, uint64_t* out) {
  uint64_t v = 0;
  int digits = 0;
  for (;; ++p, ++digits) {
    const char c = *p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = (v << 4) | (uint64_t)d;
  }
  *out = v;
  return digits > 0;
}

void skip_field(const char*& p) {
  while (*p && *p != ' ' && *p != '\n') ++p;
  while (*p == ' ') ++p;
}

// One line: "start-end perms offset dev inode   path".
bool parse_line(char* line, CrashMapping* m) {
  const char* p = line;
  if (!parse_hex(p, &m->start) || *p != '-') return false;
  ++p;
  if (!parse_hex(p, &m->end) || *p != ' ') return false;
  ++p;
  if (strlen(p) < 4) return false;
  m->readable = p[0] == 'r';
  m->executable = p[2] == 'x';
  skip_field(p);
  if (!parse_hex(p, &m->offset)) return false;
  while (*p == ' ') ++p;
  skip_field(p);  // device
  skip_field(p);  // inode
  m->path = p;
  return true;
}

// --- the program's own .text -----------------------------------------------

struct TextBounds {
  int state = 0;  // 0 not read, 1 valid, -1 unavailable
  uint64_t module_base = 0;
  uint64_t text_lo_rva = 0;
  uint64_t text_hi_rva = 0;
};
TextBounds s_text;

constexpr int kMaxSections = 1024;
constexpr size_t kMaxShstr = 64 * 1024;
Elf64_Shdr s_shdrs[kMaxSections];
char s_shstr[kMaxShstr];

bool read_text_bounds(TextBounds* tb) {
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  Elf64_Ehdr eh;
  do {
    if (!pread_all(fd, &eh, sizeof eh, 0)) break;
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) break;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > kMaxSections ||
        eh.e_shstrndx >= eh.e_shnum || eh.e_phentsize != sizeof(Elf64_Phdr))
      break;
    uint64_t lowest_load = UINT64_MAX;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
      Elf64_Phdr ph;
      if (!pread_all(fd, &ph, sizeof ph, eh.e_phoff + (uint64_t)i * sizeof ph)) break;
      if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest_load) lowest_load = ph.p_vaddr;
    }
    if (lowest_load == UINT64_MAX) break;
    lowest_load &= ~(uint64_t)0xFFF;
    if (!pread_all(fd, s_shdrs, (size_t)eh.e_shnum * sizeof(Elf64_Shdr), eh.e_shoff)) break;
    const Elf64_Shdr& strsec = s_shdrs[eh.e_shstrndx];
    const size_t strsize = strsec.sh_size < kMaxShstr ? (size_t)strsec.sh_size : kMaxShstr - 1;
    if (!pread_all(fd, s_shstr, strsize, strsec.sh_offset)) break;
    s_shstr[strsize] = '\0';
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
      if (s_shdrs[i].sh_name >= strsize) continue;
      if (strcmp(s_shstr + s_shdrs[i].sh_name, ".text") != 0) continue;
      tb->module_base = (uint64_t)(uintptr_t)__executable_start;
      tb->text_lo_rva = s_shdrs[i].sh_addr - lowest_load;
      tb->text_hi_rva = tb->text_lo_rva + s_shdrs[i].sh_size;
      ok = true;
      break;
    }
  } while (false);
  close(fd);
  return ok;
}

const TextBounds& text_bounds() {
  if (s_text.state == 0) s_text.state = read_text_bounds(&s_text) ? 1 : -1;
  return s_text;
}

// --- helpers -----------------------------------------------------------------

uint64_t module_base_of(const CrashMapping* m) {
  if (!m->path[0]) return m->start;
  uint64_t base = m->start;
  for (int i = 0; i < s_map_count; ++i) {
    const CrashMapping& o = s_maps[i];
    if (o.start < base && strcmp(o.path, m->path) == 0) base = o.start;
  }
  return base;
}

bool is_image(const CrashMapping* m) {
  return m && m->executable && m->path[0] == '/';
}

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

struct Context {
  uint64_t rip = 0, rsp = 0, rax = 0, rcx = 0, rdx = 0, r8 = 0, r9 = 0, err = 0;
  bool valid = false;
};

Context context_of(const PsxExceptionRecord* rec) {
  Context c;
#if defined(__x86_64__) && defined(__linux__)
  if (rec && rec->context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(rec->context);
    const greg_t* g = uc->uc_mcontext.gregs;
    c.rip = (uint64_t)g[REG_RIP];
    c.rsp = (uint64_t)g[REG_RSP];
    c.rax = (uint64_t)g[REG_RAX];
    c.rcx = (uint64_t)g[REG_RCX];
    c.rdx = (uint64_t)g[REG_RDX];
    c.r8 = (uint64_t)g[REG_R8];
    c.r9 = (uint64_t)g[REG_R9];
    c.err = (uint64_t)g[REG_ERR];
    c.valid = true;
  }
#else
  (void)rec;
#endif
  return c;
}

// A return address into our code: the bytes before it end a call instruction.
bool follows_call(const uint8_t* p) {
  if (p[-5] == 0xE8) return true;                                   // call rel32
  if (p[-6] == 0xFF && p[-5] == 0x15) return true;                  // call [rip+disp32]
  if (p[-2] == 0xFF && ((p[-1] >= 0xD0 && p[-1] <= 0xD7) || (p[-1] >= 0x10 && p[-1] <= 0x17)))
    return true;                                                    // call reg / [reg]
  if (p[-3] == 0xFF && p[-2] >= 0x50 && p[-2] <= 0x57) return true;  // call [reg+disp8]
  return false;
}

constexpr int kMaxRuns = 256;
constexpr int kMaxHistogram = 24;
constexpr int kMaxCandidates = 300000;

struct HistogramSlot {
  uint32_t rva;
  uint32_t n;
};
HistogramSlot s_hist[kMaxHistogram];

}  // namespace

void crash_native_prepare(void) { text_bounds(); }

int crash_maps_snapshot(void) {
  s_map_count = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t len = 0;
  for (;;) {
    if (len + 1 >= kMapsTextBytes) break;
    const ssize_t r = read(fd, s_maps_text + len, kMapsTextBytes - 1 - len);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    len += (size_t)r;
  }
  close(fd);
  s_maps_text[len] = '\0';
  char* line = s_maps_text;
  while (*line && s_map_count < kMaxMappings) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = '\0';
    if (parse_line(line, &s_maps[s_map_count])) ++s_map_count;
    if (!nl) break;
    line = nl + 1;
  }
  return s_map_count;
}

const CrashMapping* crash_maps_find(uint64_t addr) {
  for (int i = 0; i < s_map_count; ++i)
    if (addr >= s_maps[i].start && addr < s_maps[i].end) return &s_maps[i];
  return nullptr;
}

__attribute__((no_sanitize_address)) void crash_write_seh_members(CrashReportBuf& out, CrashText& t,
                                                                 const PsxExceptionRecord& rec) {
  const Context c = context_of(&rec);
  const bool access_violation = rec.signo == SIGSEGV;
  const char* access = "?";
  uint64_t fault_addr = 0;
  if (access_violation) {
    access = (c.err & 0x10) ? "execute" : (c.err & 0x2) ? "write" : "read";
    fault_addr = rec.info ? (uint64_t)(uintptr_t)rec.info->si_addr : 0;
  }
  const CrashMapping* stack = crash_maps_find(c.rsp);
  t.clear();
  t.str("    \"code\": \"").hex08((uint32_t)rec.signo).str("\",\n");
  t.str("    \"address\": \"").pointer(c.rip).str("\",\n");
  t.str("    \"access\": \"").str(access).str("\",\n");
  t.str("    \"fault_addr\": \"0x").pointer(fault_addr).str("\",\n");
  t.str("    \"rip\": \"0x").hex(c.rip).str("\",\n");
  t.str("    \"rsp\": \"0x").hex(c.rsp).str("\",\n");
  t.str("    \"stack_base\": \"0x").hex(stack ? stack->end : 0).str("\",\n");
  t.str("    \"stack_limit\": \"0x").hex(stack ? stack->start : 0).str("\",\n");
  t.str("    \"thread_id\": ").dec((uint64_t)syscall(SYS_gettid)).str(",\n");
  t.str("    \"registers\": {\"rax\": \"0x").hex(c.rax).str("\", \"rcx\": \"0x").hex(c.rcx);
  t.str("\", \"rdx\": \"0x").hex(c.rdx).str("\", \"r8\": \"0x").hex(c.r8);
  t.str("\", \"r9\": \"0x").hex(c.r9).str("\"},\n");
  out.append(t);

  const CrashMapping* mod = crash_maps_find(c.rip);
  const uint64_t base = (mod && mod->path[0]) ? module_base_of(mod) : 0;
  t.clear();
  t.str("    \"module\": \"").escaped(mod ? mod->path : "", 519, CrashControlChars::kDrop).str("\",\n");
  t.str("    \"module_base\": \"").pointer(base).str("\",\n");
  t.str("    \"module_offset\": \"0x").hex(base ? c.rip - base : 0).str("\",\n");
  t.str("    \"stack_scan\": [");
  out.append(t);

  // Up to 512 words upward from the faulting stack pointer, stopping at the
  // first word whose page is not readable.
  int listed = 0;
  const CrashMapping* page_map = nullptr;
  for (int i = 0; i < 512 && listed < 24 && c.valid; ++i) {
    const uint64_t addr = (c.rsp & ~(uint64_t)7) + (uint64_t)i * 8;
    if (!page_map || addr < page_map->start || addr + 8 > page_map->end) {
      page_map = crash_maps_find(addr);
      if (!page_map || !page_map->readable || addr + 8 > page_map->end) break;
    }
    uint64_t value;
    memcpy(&value, (const void*)(uintptr_t)addr, 8);
    if (value <= 0xFFFF) continue;
    const CrashMapping* target = crash_maps_find(value);
    if (!is_image(target)) continue;
    t.clear();
    t.str(listed ? "," : "").str("\n      {\"module\": \"");
    t.escaped(base_name(target->path), 519, CrashControlChars::kDrop);
    t.str("\", \"offset\": \"0x").hex(value - module_base_of(target)).str("\"}");
    out.append(t);
    ++listed;
  }
  t.clear();
  t.str("]\n");
  out.append(t);
}

__attribute__((no_sanitize_address, noinline)) void crash_write_native_stack(
    CrashReportBuf& out, CrashText& t, const PsxExceptionRecord* rec) {
  const TextBounds& tb = text_bounds();
  const Context c = context_of(rec);
  volatile uint64_t here = 0;
  uint64_t sp = c.valid ? c.rsp : (uint64_t)(uintptr_t)&here;
  sp &= ~(uint64_t)7;

  t.clear();
  t.str("  \"native_stack\": {\n");
  t.str("    \"module_base\": \"0x").hex(tb.module_base).str("\",\n");
  t.str("    \"text_lo_rva\": \"0x").hex(tb.text_lo_rva).str("\",\n");
  t.str("    \"text_hi_rva\": \"0x").hex(tb.text_hi_rva).str("\",\n");
  t.str("    \"frames\": [");
  out.append(t);

  int total = 0, runs_emitted = 0, hist_count = 0;
  uint32_t run_rva = 0;
  int run_n = 0;
  auto emit_run = [&]() {
    if (run_n == 0 || runs_emitted >= kMaxRuns) return;
    t.clear();
    t.str(runs_emitted ? "," : "").str("{\"rva\":\"0x").hex(run_rva).str("\",\"n\":").sdec(run_n).str("}");
    out.append(t);
    ++runs_emitted;
  };

  const CrashMapping* region = crash_maps_find(sp);
  if (tb.state == 1 && region && region->readable) {
    const uint64_t text_lo = tb.module_base + tb.text_lo_rva;
    const uint64_t text_hi = tb.module_base + tb.text_hi_rva;
    for (uint64_t a = sp; a + 8 <= region->end && total < kMaxCandidates; a += 8) {
      const uint64_t v = *(const volatile uint64_t*)(uintptr_t)a;
      if (v < text_lo + 7 || v >= text_hi) continue;
      if (!follows_call((const uint8_t*)(uintptr_t)v)) continue;
      const uint32_t rva = (uint32_t)(v - tb.module_base);
      ++total;
      if (run_n && rva == run_rva) {
        ++run_n;
      } else {
        emit_run();
        run_rva = rva;
        run_n = 1;
      }
      int h = 0;
      while (h < hist_count && s_hist[h].rva != rva) ++h;
      if (h < hist_count) {
        ++s_hist[h].n;
      } else if (hist_count < kMaxHistogram) {
        s_hist[hist_count++] = {rva, 1};
      }
    }
  }
  emit_run();

  t.clear();
  t.str("],\n    \"total_frames\": ").sdec(total).str(",\n    \"runs_emitted\": ").sdec(runs_emitted);
  t.str(",\n    \"histogram\": [");
  out.append(t);
  for (int h = 0; h < hist_count; ++h) {
    t.clear();
    t.str(h ? "," : "").str("{\"rva\":\"0x").hex(s_hist[h].rva).str("\",\"n\":").dec(s_hist[h].n).str("}");
    out.append(t);
  }
  t.clear();
  t.str("]\n  },\n");
  out.append(t);
}

bool pread_all(int fd, void* dst, size_t n, uint64_t off) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, (char*)dst + done, n - done, (off_t)(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += (size_t)r;
  }
  return true;
}
