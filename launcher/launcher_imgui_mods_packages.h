#pragma once
// The mods view's "Installed packages" list and the pieces both mods lists
// share: the install button, the search test, the author line with its
// links, the option editors and the provider's failure text.
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"

// The search test of the packages list: an empty query matches; otherwise
// the query occurs in "name id author description", both lower-cased byte by
// byte (ASCII letters only).
bool mod_text_matches(const char* query, const CorvaneLauncherCModPackage& package);
// Whether needle occurs in hay with ASCII letters compared without case.
bool mod_text_contains_folded(const char* hay, const char* needle);

// "by: " and the author text, the names of the links found in it drawn as
// links in the order they appear.
void draw_linkified_mod_author(const char* author, const CorvaneLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme);
// One link: label as a link opening url when the address may be opened,
// otherwise label as plain text in plain_colour.
void draw_mod_link(const char* label, const char* url, const LauncherColor& plain_colour);

// The option editors; out (128 characters) receives the new value text and
// the result is true when a new value is committed.
bool draw_mod_text_option(const CorvaneLauncherCModOption& option, char* out);
bool draw_mod_integer_option(const CorvaneLauncherCModOption& option, char* out);
// The integer editor's rules: the value a stored text shows (a text that is
// not a whole decimal number counts as min), and the value a commit stores
// (at most max, then at least min, then down onto the step grid from min).
int64_t mod_integer_parse(const char* text, int64_t min);
int64_t mod_integer_shown(const char* text, int64_t min, int64_t max);
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step);

// Where a choice option's choices come from: a package option (feature_id
// null) or a feature option.
struct ModChoiceSource {
  const CorvaneLauncherCModProvider* provider;
  const char* package_id;
  const char* feature_id;
};
// The editor for the option's type (0 boolean, 1 choice, 3 text, anything
// else integer) with the working value in value (128 characters); true when
// the user committed a new value into it. The description shows on hover.
bool draw_mod_option_editor(const CorvaneLauncherCModOption& option, char* value, const ModChoiceSource& choices);

// Puts the provider's error text (or "The mod operation failed.") into
// mod_status.
void mod_status_provider_error(LauncherModel* model);
// The install button: the picker for a package archive and the install call.
void draw_mod_install_button(LauncherModel* model);
