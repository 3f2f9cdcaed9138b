/*
 * Lets launcher code drive a mod provider's C callback table with no runtime behind it. The
 * constructor fills the table with captureless lambdas, and those that need state find their
 * object again through the context pointer and self. A test fills the vectors and maps, hands out
 * the table and then reads the log. The getters copy records out by index and return 0 outside the
 * list; feature_enable writes the new state back into its record, so later reads see it.
 */
#pragma once
// A mod provider table over records a test sets up, logging every switch
// ("on <feature id>", "off <feature id>") and every package change
// ("remove <id> <version>", "select <id> <version>", "set <id> <option>
// <value>"). A feature named in `refuse`
// refuses to switch and leaves refusal as the error text; every call that
// succeeds empties the error text, as the runtime's provider does.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"

struct FakeModProvider {
  std::vector<CorvaneLauncherCModPackage> packages;
  std::vector<CorvaneLauncherCModFeature> features;
  std::vector<std::string> log;
  std::string refuse;
  std::string refusal = "feature refused";
  std::string error_text;
  std::map<std::string, std::vector<std::string>> versions;  // by package id; the first is selected
  std::map<std::string, std::vector<CorvaneLauncherCModOption>> options;  // package options by id
  CorvaneLauncherCModProvider table{};

  FakeModProvider() {
    // The callbacks get this pointer back as c; a copied object would still call into the
    // original, which is why copying is deleted below.
    table.context = this;
    table.package_count = [](void* c) { return static_cast<int>(self(c).packages.size()); };
    table.package_get = [](void* c, int i, CorvaneLauncherCModPackage* out) {
      auto& f = self(c);
      if (i < 0 || i >= static_cast<int>(f.packages.size())) return 0;
      *out = f.packages[static_cast<size_t>(i)];
      return 1;
    };
    table.feature_count = [](void* c) { return static_cast<int>(self(c).features.size()); };
    table.feature_get = [](void* c, int i, CorvaneLauncherCModFeature* out) {
      auto& f = self(c);
      if (i < 0 || i >= static_cast<int>(f.features.size())) return 0;
      *out = f.features[static_cast<size_t>(i)];
      return 1;
    };
    table.feature_option_get = [](void*, const char*, const char*, int, CorvaneLauncherCModOption*) { return 0; };
    // Accepts everything and, unlike set_option, leaves no log entry.
    table.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
    table.feature_enable = [](void* c, const char* package_id, const char* feature_id, int on) {
      auto& f = self(c);
      // Logged before the refusal check, so a refused switch shows up in the log as well.
      f.log.push_back(std::string(on ? "on " : "off ") + feature_id);
      if (f.refuse == feature_id) {
        f.error_text = f.refusal;
        return 0;
      }
      f.error_text.clear();
      // The record is matched by package and feature id together, while refuse and the log go by
      // the feature id alone.
      for (auto& r : f.features)
        if (std::strcmp(r.package_id, package_id) == 0 && std::strcmp(r.id, feature_id) == 0) r.enabled = on;
      return 1;
    };
    // The pointer leads into error_text and holds only until the next switch changes it.
    table.error = [](void* c) { return self(c).error_text.c_str(); };
    // operator[] adds an empty list for an unknown id, so it counts 0 versions and every index is
    // refused.
    table.version_count = [](void* c, const char* id) { return static_cast<int>(self(c).versions[id].size()); };
    table.version_get = [](void* c, const char* id, int i, CorvaneLauncherCModVersion* out) {
      const auto& list = self(c).versions[id];
      if (i < 0 || i >= static_cast<int>(list.size())) return 0;
      *out = CorvaneLauncherCModVersion{};
      std::snprintf(out->version, sizeof out->version, "%s", list[static_cast<size_t>(i)].c_str());
      out->selected = i == 0;
      return 1;
    };
    // Only logs; version_get goes on marking the first entry of versions as selected.
    table.select = [](void* c, const char* id, const char* version) {
      self(c).log.push_back(std::string("select ") + id + " " + version);
      return 1;
    };
    // The version goes only into the log. Packages are matched by id, and the features and
    // versions of that id stay.
    table.remove = [](void* c, const char* id, const char* version) {
      auto& f = self(c);
      f.log.push_back(std::string("remove ") + id + " " + version);
      for (size_t i = 0; i < f.packages.size(); ++i)
        if (std::strcmp(f.packages[i].id, id) == 0) f.packages.erase(f.packages.begin() + static_cast<long>(i));
      return 1;
    };
    table.option_get = [](void* c, const char* id, int i, CorvaneLauncherCModOption* out) {
      const auto& list = self(c).options[id];
      if (i < 0 || i >= static_cast<int>(list.size())) return 0;
      *out = list[static_cast<size_t>(i)];
      return 1;
    };
    table.set_option = [](void* c, const char* id, const char* option, const char* value) {
      self(c).log.push_back(std::string("set ") + id + " " + option + " " + value);
      return 1;
    };
  }
  // Without the per-feature operations the packages list shows the package
  // switches and options.
  void drop_feature_slots() {
    table.feature_count = nullptr;
    table.feature_get = nullptr;
    table.feature_option_get = nullptr;
    table.feature_enable = nullptr;
    table.feature_set_option = nullptr;
  }
  FakeModProvider(const FakeModProvider&) = delete;
  FakeModProvider& operator=(const FakeModProvider&) = delete;

  // The reference lets a test fill in more fields, but only until the next add_feature, which may
  // move the vector's storage.
  CorvaneLauncherCModFeature& add_feature(const char* package_id, const char* id, const char* name,
                                          const char* group = "", bool enabled = false) {
    CorvaneLauncherCModFeature r{};
    // snprintf cuts text that is too long for the field and still terminates it.
    std::snprintf(r.package_id, sizeof r.package_id, "%s", package_id);
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.group, sizeof r.group, "%s", group);
    r.enabled = enabled;
    features.push_back(r);
    return features.back();
  }
  CorvaneLauncherCModPackage& add_package(const char* id, const char* name, const char* version) {
    CorvaneLauncherCModPackage r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.version, sizeof r.version, "%s", version);
    packages.push_back(r);
    return packages.back();
  }

 private:
  static FakeModProvider& self(void* c) { return *static_cast<FakeModProvider*>(c); }
};
