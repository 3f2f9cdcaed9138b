#pragma once
// The mods view's "Features" list: features grouped and sorted, switched one
// by one or all together, with their detail pane and options.
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"

// One row of the features list: the provider index and the feature's record.
struct ModFeatureListItem {
  int32_t index;
  CorvaneLauncherCModFeature feature;
};

// The list order: group, name, package id, feature id, byte-wise ascending.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// Whether a feature passes the search text (empty passes).
bool mod_feature_matches(const char* query, const CorvaneLauncherCModFeature& feature);
// Switches every feature on or off, all or nothing: a refusal switches back
// what was changed, last first, and leaves the refusal in mod_status.
void set_all_mod_features(LauncherModel* model, bool on);
// One feature option row: the editor for its type, the change stored
// through the provider.
void draw_mod_feature_option(LauncherModel* model, const CorvaneLauncherCModFeature& feature,
                             const CorvaneLauncherCModOption& option);
// The patterns of a comma-separated list; empty pieces dropped, no trimming.
int mod_split_patterns(const char* list, char (*out)[128], int max_out);
