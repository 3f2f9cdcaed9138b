#ifndef KESTROM_LAUNCHER_PANEL_REGISTRY_H
#define KESTROM_LAUNCHER_PANEL_REGISTRY_H
/* The panels the launcher's pages are built from. Every console profile lists,
 * per page, the panel ids it wants; a page looks each id up here, skips the
 * missing and unavailable ones and lays out the rest. Plain C so that other
 * code can enumerate and test panels. */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModel;
struct LauncherTheme;

typedef struct LauncherPanel {
  const char* id; /* null ends the registry */
  int32_t page;   /* 0 dashboard, 1 settings, 2 controller view */
  int32_t column; /* placement hint: 0 left, 1 right, 2 full width or own view */
  bool (*available)(const struct LauncherModel* model); /* null: always available */
  void (*draw)(struct LauncherModel* model, const struct LauncherTheme* theme);
} LauncherPanel;

const char* launcher_backend_name(void);
/* The whole registry, ended by a row whose id is null. */
const LauncherPanel* launcher_panels_all(void);
/* The first row named id; null for a null or unknown id. */
const LauncherPanel* launcher_panel_find(const char* id);
/* 0 for a null panel, 1 without a test, else the test's answer. */
int launcher_panel_available(const LauncherPanel* panel, const struct LauncherModel* model);

#ifdef __cplusplus
}

// The registry row of id when the null-ended list names it and the row is
// available for model; null otherwise (or when list is null).
const LauncherPanel* find_composed(const char* const* list, const char* id, LauncherModel* model);

bool avail_save(const LauncherModel* model);
bool avail_tpak(const LauncherModel* model);
bool avail_system(const LauncherModel* model);
bool avail_solar(const LauncherModel* model);
bool avail_identity(const LauncherModel* model);
bool avail_input(const LauncherModel* model);
#endif

#endif /* KESTROM_LAUNCHER_PANEL_REGISTRY_H */
