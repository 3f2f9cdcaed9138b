#include "overlay/code_provider.h"

#include "overlay/autocompile.h"
#include "overlay/overlay_backend.h"

namespace {

// The one provider: the autocompile job, whichever back end it drives.
const CodeProvider kGccProvider = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                   autocompile_poll_main};
const CodeProvider* s_provider = &kGccProvider;

}  // namespace

void code_provider_init(const char* wanted, int gcc_toolchain) {
  overlay_backend_resolve(wanted, gcc_toolchain);
  s_provider = &kGccProvider;
}

const CodeProvider* code_provider_active(void) { return s_provider; }
