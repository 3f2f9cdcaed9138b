/*
 * Checks a link's scheme and bytes, then passes it to a detached xdg-open.
 */
#include "launcher/launcher_link_open.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/process.h"

bool launcher_link_openable(const char* url) {
  if (!url) return false;
  size_t scheme = 0;
  if (strncasecmp(url, "http://", 7) == 0)
    scheme = 7;
  else if (strncasecmp(url, "https://", 8) == 0)
    scheme = 8;
  else
    return false;
  if (url[scheme] == '\0') return false;
  // Bytes are compared unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values and
  // refused as control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return false;
  return true;
}

bool launcher_link_open(const char* url) {
  if (!launcher_link_openable(url)) return false;
  const std::string opener = plat_program_path("xdg-open");
  if (opener.empty()) return false;
  return plat_process_spawn_detached({opener, url}, nullptr);
}
