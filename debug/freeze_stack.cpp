#include "debug/freeze_stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <mutex>
#include <vector>

#include "debug/crash_native.h"

namespace {

constexpr int kHandlerFrames = 2;
constexpr int kMaxFrames = 128 + kHandlerFrames;
constexpr int kSymbolChars = 510;
constexpr long kAnswerWaitNs = 3000000000L;

pthread_t s_main_thread;
std::atomic<bool> s_have_main{false};
std::mutex s_walk_lock;  // one walk at a time (the heartbeat and a fatal path)
sem_t s_done;
void* s_frames[kMaxFrames];
std::atomic<int> s_frame_count{0};
// Set by the walker before the signal is sent; the handler runs only while it
// is set, so a late signal never writes into a buffer being read.
std::atomic<int> s_request{0};

void capture_handler(int) {
  const int saved_errno = errno;
  if (s_request.exchange(0) == 1) {
    s_frame_count.store(backtrace(s_frames, kMaxFrames));
    sem_post(&s_done);
  }
  errno = saved_errno;
}

int stack_signal() { return SIGRTMIN + 3; }

// Sends the signal and waits for the handler; the number of frames taken,
// 0 when the thread did not answer in time.
int capture_main_stack() {
  while (sem_trywait(&s_done) == 0) {
  }
  s_frame_count.store(0);
  s_request.store(1);
  if (pthread_kill(s_main_thread, stack_signal()) != 0) {
    s_request.store(0);
    return 0;
  }
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += kAnswerWaitNs % 1000000000L;
  until.tv_sec += kAnswerWaitNs / 1000000000L + until.tv_nsec / 1000000000L;
  until.tv_nsec %= 1000000000L;
  for (;;) {
    if (sem_timedwait(&s_done, &until) == 0) return s_frame_count.load();
    if (errno == EINTR) continue;
    // No answer: withdraw the request; a handler that already took it posts
    // once it is done, and its frames are still good.
    if (s_request.exchange(0) == 1) return 0;
    while (sem_wait(&s_done) != 0 && errno == EINTR) {
    }
    return s_frame_count.load();
  }
}

// A name copied with every double quote, backslash and control byte made an
// underscore, cut to 510 characters.
void put_clean(FreezeDumpFile* f, const char* s) {
  char clean[kSymbolChars + 1];
  size_t n = 0;
  for (; s[n] && n < kSymbolChars; ++n) {
    const unsigned char c = (unsigned char)s[n];
    clean[n] = (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : (char)c;
  }
  clean[n] = 0;
  freeze_dump_put(f, clean);
}

// The program's own functions are not in its dynamic symbol table, so
// dladdr names none of them; their names come from the executable's full
// symbol table, read once on the dumping thread.
struct ProgramSymbol {
  uint64_t addr;
  uint64_t size;
  uint32_t name;
};
struct ProgramSymbols {
  bool loaded = false;
  uint64_t bias = 0;  // load address of the program's image
  std::vector<ProgramSymbol> funcs;
  std::vector<char> names;
};
ProgramSymbols s_program;

void load_program_symbols(ProgramSymbols* ps) {
  ps->loaded = true;
  Dl_info self;
  if (dladdr((void*)&freeze_dump_main_stack_json, &self) == 0 || !self.dli_fbase) return;
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf64_Ehdr eh;
  std::vector<Elf64_Shdr> sh;
  if (pread_all(fd, &eh, sizeof eh, 0) && memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0) {
    sh.resize(eh.e_shnum);
    if (!pread_all(fd, sh.data(), sh.size() * sizeof(Elf64_Shdr), eh.e_shoff)) sh.clear();
  }
  ps->bias = eh.e_type == ET_DYN ? (uint64_t)(uintptr_t)self.dli_fbase : 0;
  for (const Elf64_Shdr& s : sh) {
    if (s.sh_type != SHT_SYMTAB || s.sh_link >= sh.size() || s.sh_entsize != sizeof(Elf64_Sym)) continue;
    const Elf64_Shdr& str = sh[s.sh_link];
    std::vector<Elf64_Sym> syms(s.sh_size / sizeof(Elf64_Sym));
    ps->names.resize(str.sh_size + 1, 0);
    if (!pread_all(fd, syms.data(), syms.size() * sizeof(Elf64_Sym), s.sh_offset) ||
        !pread_all(fd, ps->names.data(), str.sh_size, str.sh_offset)) {
      ps->names.clear();
      break;
    }
    for (const Elf64_Sym& y : syms) {
      if (ELF64_ST_TYPE(y.st_info) != STT_FUNC || y.st_value == 0 || y.st_name >= str.sh_size) continue;
      ps->funcs.push_back(ProgramSymbol{y.st_value + ps->bias, y.st_size, y.st_name});
    }
    std::sort(ps->funcs.begin(), ps->funcs.end(),
              [](const ProgramSymbol& a, const ProgramSymbol& b) { return a.addr < b.addr; });
    break;
  }
  close(fd);
}

// The program's function holding addr, or null.
const ProgramSymbol* program_function_at(uint64_t addr) {
  if (!s_program.loaded) load_program_symbols(&s_program);
  const auto it = std::upper_bound(s_program.funcs.begin(), s_program.funcs.end(), addr,
                                   [](uint64_t a, const ProgramSymbol& p) { return a < p.addr; });
  if (it == s_program.funcs.begin()) return nullptr;
  const ProgramSymbol& p = *(it - 1);
  return addr < p.addr + (p.size ? p.size : 1) ? &p : nullptr;
}

void write_symbol(FreezeDumpFile* f, const char* mangled, uint64_t displacement) {
  int status = -1;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  freeze_dump_put(f, ",\"symbol\":\"");
  put_clean(f, status == 0 && demangled ? demangled : mangled);
  free(demangled);
  freeze_dump_printf(f, "\",\"displacement\":%llu", (unsigned long long)displacement);
}

void write_frame(FreezeDumpFile* f, int depth, void* pc) {
  const uint64_t addr = (uint64_t)(uintptr_t)pc;
  freeze_dump_printf(f, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", depth ? "," : "", depth, (unsigned long long)addr);
  Dl_info info;
  if (dladdr(pc, &info) != 0) {
    const ProgramSymbol* own = nullptr;
    if (info.dli_sname && info.dli_saddr) {
      write_symbol(f, info.dli_sname, addr - (uint64_t)(uintptr_t)info.dli_saddr);
    } else if ((own = program_function_at(addr)) != nullptr) {
      write_symbol(f, s_program.names.data() + own->name, addr - own->addr);
    }
    if (info.dli_fname && info.dli_fbase) {
      const char* slash = strrchr(info.dli_fname, '/');
      freeze_dump_put(f, ",\"module\":\"");
      put_clean(f, slash ? slash + 1 : info.dli_fname);
      freeze_dump_printf(f, "\",\"rva\":\"0x%llX\"", (unsigned long long)(addr - (uint64_t)(uintptr_t)info.dli_fbase));
    }
  }
  freeze_dump_put(f, "}");
}

}  // namespace

bool freeze_stack_set_main_thread(void) {
  static std::once_flag s_once;
  static bool s_installed = false;
  std::call_once(s_once, [] {
    // backtrace() loads the unwinder on its first call; made here so the
    // handler never allocates.
    void* prime[2];
    backtrace(prime, 2);
    if (sem_init(&s_done, 0, 0) != 0) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = capture_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    s_installed = sigaction(stack_signal(), &sa, nullptr) == 0;
  });
  if (!s_installed) return false;
  s_main_thread = pthread_self();
  s_have_main.store(true);
  return true;
}

bool freeze_stack_on_main_thread(void) {
  return s_have_main.load() && pthread_equal(s_main_thread, pthread_self());
}

void freeze_dump_main_stack_json(FreezeDumpFile* f) {
  if (!f) return;
  if (!s_have_main.load() || freeze_stack_on_main_thread()) {
    freeze_dump_put(f, "[]");
    return;
  }
  std::lock_guard<std::mutex> lock(s_walk_lock);
  const int n = capture_main_stack();
  freeze_dump_put(f, "[");
  // The first two frames are the handler and the signal return trampoline;
  // the walk starts at the instruction the thread was running.
  for (int i = kHandlerFrames; i < n; ++i) write_frame(f, i - kHandlerFrames, s_frames[i]);
  freeze_dump_put(f, "]");
}
