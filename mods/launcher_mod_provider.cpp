// The provider's changes, commits and error text, and the one static table
// the launcher receives. A change goes through the store with its own error
// text; a failure keeps it in last_error and leaves the preview plan alone,
// a success re-resolves the preview once a commit has recorded a disc (before
// that the preview stays empty, so nothing shows problems yet).
#include "mods/launcher_mod_provider.h"

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace KestromV4 {

namespace {

// Ends a change: the error text on failure, the refreshed preview on success.
int finish_change(bool ok, const std::string& error) {
  RuntimeMods& mods = state();
  if (!ok) {
    mods.last_error = error;
    return 0;
  }
  mods.preview = mods.disc_path.empty() ? ModResolution()
                                        : mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256);
  mods.last_error.clear();
  return 1;
}

// While a broken state file or store keeps the mods off, no change is taken:
// it could be neither applied nor saved. The reason becomes the error text.
bool refused_while_off() {
  RuntimeMods& mods = state();
  if (mods.unavailable_reason.empty()) return false;
  mods.last_error = "Mods are off: " + mods.unavailable_reason;
  return true;
}

// The named feature of the selected package is a legacy package's implicit
// one, switched and set through the package as a whole.
bool is_implicit_feature(const char* package_id, const char* feature_id) {
  const ModFeature* feature = state().manager.selected_feature(package_id, feature_id);
  return feature && feature->implicit;
}

int provider_install(void*, const char* archive_path) {
  if (!archive_path) return 0;
  if (refused_while_off()) return 0;
  RuntimeMods& mods = state();
  std::string error;
  std::string id;
  std::string version;
  bool ok = mods.manager.install_archive(provider_utf8_path(archive_path), &id, &version, &error);
  if (ok) ok = mods.manager.scan(&error) && mods.manager.select_version(id, version, &error);
  mod_runtime_forget_plan_packages(mods);
  return finish_change(ok, error);
}

int provider_remove(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  if (refused_while_off()) return 0;
  RuntimeMods& mods = state();
  std::string error;
  const bool ok = mods.manager.remove_version(package_id, version, &error);
  mod_runtime_forget_plan_packages(mods);
  return finish_change(ok, error);
}

int provider_enable(void*, const char* package_id, int enabled) {
  if (!package_id) return 0;
  if (refused_while_off()) return 0;
  std::string error;
  return finish_change(state().manager.set_enabled(package_id, enabled != 0, &error), error);
}

int provider_select(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  if (refused_while_off()) return 0;
  std::string error;
  return finish_change(state().manager.select_version(package_id, version, &error), error);
}

int provider_set_option(void*, const char* package_id, const char* option_id, const char* value) {
  if (!package_id || !option_id || !value) return 0;
  if (refused_while_off()) return 0;
  std::string error;
  return finish_change(state().manager.set_option(package_id, option_id, value, &error), error);
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int enabled) {
  if (!package_id || !feature_id) return 0;
  if (refused_while_off()) return 0;
  ModPackageManager& store = state().manager;
  std::string error;
  const bool ok = is_implicit_feature(package_id, feature_id)
                      ? store.set_enabled(package_id, enabled != 0, &error)
                      : store.set_feature_enabled(package_id, feature_id, enabled != 0, &error);
  return finish_change(ok, error);
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  if (refused_while_off()) return 0;
  ModPackageManager& store = state().manager;
  std::string error;
  const bool ok = is_implicit_feature(package_id, feature_id)
                      ? store.set_option(package_id, option_id, value, &error)
                      : store.set_feature_option(package_id, feature_id, option_id, value, &error);
  return finish_change(ok, error);
}

int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  if (refused_while_off()) return 0;
  std::string error;
  const bool ok =
      state().manager.set_feature_resource_path(package_id, feature_id, resource_id, provider_utf8_path(path), &error);
  return finish_change(ok, error);
}

int provider_commit(void*, const char* disc_path) {
  std::string error;
  const bool ok = mod_runtime_commit(provider_utf8_path(disc_path), &error);
  state().last_error = ok ? std::string() : error;
  return ok ? 1 : 0;
}

int provider_commit_netplay(void*, const char*) {
  mod_runtime_clear_for_netplay(nullptr);
  state().last_error.clear();
  return 1;
}

// The last change's error; from initialisation until a change succeeds or
// fails, why the mods are off (empty when they are on).
const char* provider_error(void*) { return state().last_error.c_str(); }

const CorvaneLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,  // package_extension: the launcher's own
    nullptr,  // package_description: the launcher's own
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,  // failed packages are not offered
    nullptr,
    {nullptr, nullptr},
};

}  // namespace

const CorvaneLauncherCModProvider* mod_runtime_launcher_provider(void) { return &provider; }

}  // namespace KestromV4
