#pragma once
// The launcher's mod provider: the operations behind the table that
// mod_runtime_launcher_provider hands out. The getters and counts live in
// launcher_mod_provider_records.cpp, the changes, commits and the table in
// launcher_mod_provider.cpp. Every operation runs on the main thread against
// the runtime mod state; `context` is ignored.
#include <filesystem>
#include <string>

#include "launcher/launcher_ng_capi.h"

namespace KestromV4 {

// A zero-terminated UTF-8 text as a path, and a path as UTF-8 text.
std::filesystem::path provider_utf8_path(const char* text);
std::string provider_path_text(const std::filesystem::path& path);

int provider_package_count(void* context);
int provider_package_get(void* context, int index, CorvaneLauncherCModPackage* out);
int provider_option_get(void* context, const char* package_id, int index, CorvaneLauncherCModOption* out);
int provider_choice_get(void* context, const char* package_id, const char* option_id, int index,
                        CorvaneLauncherCModChoice* out);
int provider_version_count(void* context, const char* package_id);
int provider_version_get(void* context, const char* package_id, int index, CorvaneLauncherCModVersion* out);
int provider_feature_count(void* context);
int provider_feature_get(void* context, int index, CorvaneLauncherCModFeature* out);
int provider_feature_option_get(void* context, const char* package_id, const char* feature_id, int index,
                                CorvaneLauncherCModOption* out);
int provider_feature_choice_get(void* context, const char* package_id, const char* feature_id,
                                const char* option_id, int index, CorvaneLauncherCModChoice* out);
int provider_diagnostic_count(void* context, const char* package_id, const char* feature_id);
int provider_diagnostic_get(void* context, const char* package_id, const char* feature_id, int index,
                            CorvaneLauncherCModDiagnostic* out);
int provider_feature_resource_count(void* context, const char* package_id, const char* feature_id);
int provider_feature_resource_get(void* context, const char* package_id, const char* feature_id, int index,
                                  CorvaneLauncherCModResource* out);

}  // namespace KestromV4
