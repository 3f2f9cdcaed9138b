#include "overlay/code_provider.h"

#include "overlay/overlay_backend.h"

namespace {

// The one provider. The autocompile job is not part of this build yet, so
// none of its operations is present and no compile run can start.
const CodeProvider kGccProvider = {"gcc", nullptr, nullptr, nullptr, nullptr};
const CodeProvider* s_provider = &kGccProvider;

}  // namespace

void code_provider_init(const char* wanted, int gcc_toolchain) {
  overlay_backend_resolve(wanted, gcc_toolchain);
  s_provider = &kGccProvider;
}

const CodeProvider* code_provider_active(void) { return s_provider; }
