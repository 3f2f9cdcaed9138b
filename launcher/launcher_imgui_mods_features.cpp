// The "Features" list of the mods view, rebuilt from the provider every
// frame: rows grouped under collapsing headers, the enable and disable-all
// actions with their roll-back, and the detail pane (stability, camera
// bindings, owner files, validation findings and options).
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_imgui_mods_features.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_mods_packages.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace {

// Height of the selectable in draw_feature_row and the base of the placeholder height in
// draw_feature_list. Both must agree, or the list's length would shift as rows scroll in and out
// of sight.
constexpr float kRowHeight = 44.0f;

const char* text(const char* key) { return launcher_i18n_text(key); }

// The short tag marks list rows; the long tag serves tooltips, the detail pane and the search. The
// explanation is translated when shown, the tags are not.
struct Stability {
  const char* short_tag;
  const char* long_tag;
  const char* explanation;
};

// The texts of stability 1 and 2; null for anything else.
const Stability* stability_of(int32_t value) {
  static const Stability kTexts[] = {
      {"EXP", "EXPERIMENTAL",
       "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
       "wrong."},
      {"DEV", "DEVELOPER",
       "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
       "seeing it because this is a local build."},
  };
  // Values 1 and 2 pick entries 0 and 1. The test comes before the index, so 0, -1 or 3 gives null
  // instead of reading outside the array.
  return value == 1 || value == 2 ? &kTexts[value - 1] : nullptr;
}

// Callers come here after stability_of accepted the value, so whatever is not 2 is 1.
const LauncherColor& stability_colour(int32_t value, const LauncherTheme& th) {
  return value == 2 ? th.highlight : th.warn;
}

const char* package_label(const CorvaneLauncherCModFeature& f) {
  return f.package_name[0] ? f.package_name : f.package_id;
}

void draw_feature_row(LauncherModel* m, const ModFeatureListItem& item, const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  const CorvaneLauncherCModFeature& f = item.feature;
  // Both ids are pushed because the check box label is the same in each row and two packages may
  // use the same feature id.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  // A local copy for the check box. The record is not changed on a click: the provider is told,
  // and the next frame's record shows what it made of that, so a refused switch falls back by
  // itself.
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##enabled", &on) && !p->feature_enable(p->context, f.package_id, f.id, on ? 1 : 0))
    mod_status_provider_error(m);
  // on already holds the state after a click in this frame, so the tooltip names what the next
  // click would do.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", text(on ? "Disable" : "Enable"), f.name);
  // The flag decides about the mark, the text about its tooltip: a flag with empty text shows "!"
  // without one.
  if (f.has_diagnostic) {
    ImGui::SameLine();
    text_colored(th.warn, "!");
    if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
  }
  if (const Stability* s = stability_of(f.maturity)) {
    ImGui::SameLine();
    text_colored(stability_colour(f.maturity, th), s->short_tag);
    // IsItemHovered speaks of the item drawn last, so this test has to stay right behind the tag.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n%s", s->long_tag, text(s->explanation));
  }
  ImGui::SameLine();
  // The line break puts the package under the name: "Zoom" from "Tools" 1.2 shows "Zoom" above
  // "Tools  1.2".
  char label[320];
  if (f.package_version[0])
    std::snprintf(label, sizeof label, "%s\n%s  %s", f.name, package_label(f), f.package_version);
  else
    std::snprintf(label, sizeof label, "%s\n%s", f.name, package_label(f));
  // The selection is the provider's index, not the row's position, so sorting and searching do not
  // move it to another feature.
  if (ImGui::Selectable(label, item.index == m->mod_selected_feature, 0, ImVec2(0.0f, kRowHeight)))
    m->mod_selected_feature = item.index;
  ImGui::PopID();
  ImGui::PopID();
}

// Expects items sorted by group, since a group is taken as a run of equal neighbours. count is the
// provider's total and just picks the message for an empty list: above zero, the search or the
// hidden flag dropped the rows.
void draw_feature_list(LauncherModel* m, const std::vector<const ModFeatureListItem*>& items, int count,
                       const LauncherTheme& th) {
  ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
  if (items.empty())
    text_colored(th.text_dim, text(count > 0 ? "No matching features." : "No mod features installed."));
  // A row is as high as its selectable (or the check box, when taller).
  const float row_h = std::max(kRowHeight, ImGui::GetFrameHeight());
  size_t i = 0;
  while (i < items.size()) {
    const char* group = items[i]->feature.group;
    // Finds the end of the run that starts at i. With groups A, A, B the first pass covers 0 to 1
    // and leaves end at 2, the second covers index 2.
    size_t end = i;
    while (end < items.size() && std::strcmp(items[end]->feature.group, group) == 0) ++end;
    // Features without a group sort first, because an empty string compares lowest, and appear
    // under "General".
    ImGui::PushID(group[0] ? group : "##general");
    // Applied each frame while a search text is set, so matches cannot stay hidden under a
    // collapsed header.
    if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
    char header[128];
    std::snprintf(header, sizeof header, "%s", group[0] ? group : text("General"));
    if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) {
      for (size_t k = i; k < end; ++k) {
        // Rows scrolled out of sight keep their room without their widgets.
        if (!ImGui::IsRectVisible(ImVec2(1.0f, row_h)))
          ImGui::Dummy(ImVec2(1.0f, row_h));
        else
          draw_feature_row(m, *items[k], th);
      }
    }
    ImGui::PopID();
    // The run holds at least item i, so i grows on each pass and the loop ends.
    i = end;
  }
  ImGui::EndChild();
}

// Calls feature_resource_set_path without testing it; draw_feature_detail does that before drawing
// these rows. A newly set path shows once the record is fetched again.
void draw_resource_row(LauncherModel* m, const CorvaneLauncherCModFeature& f, const CorvaneLauncherCModResource& r,
                       const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  // Several resources can carry the same button text, so the resource id keeps their buttons
  // apart.
  ImGui::PushID(r.id);
  ImGui::TextUnformatted(r.label);
  if (r.description[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(r.description);
    ImGui::PopTextWrapPos();
  }
  // valid picks the colour and state the words, independently of each other.
  text_colored(r.valid ? th.highlight : th.warn, r.state[0] ? r.state : text("Not selected"));
  if (r.path[0]) {
    text_colored(th.text_dim, lm_file_name_part(r.path));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
  }
  // Both spellings lead to the folder picker; other formats, an empty one included, lead to the
  // file picker.
  const bool folder = std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
  const char* button = folder ? (r.path[0] ? "Change folder" : "Select folder")
                              : (r.path[0] ? "Change file" : "Select file");
  if (ImGui::Button(text(button))) {
    char path[1024];
    bool chosen = false;
    if (folder) {
      chosen = launcher_pick_folder(r.label, path, sizeof path);
    } else {
      // Room for 64 patterns of up to 127 characters; "*.bin,*.img" gives n = 2. list points into
      // this array, so both have to live until the picker returns.
      char patterns[64][128];
      const int n = mod_split_patterns(r.file_patterns, patterns, 64);
      const char* list[64];
      for (int k = 0; k < n; ++k) list[k] = patterns[k];
      // Without patterns or a description the picker gets null rather than an empty list or text.
      chosen = launcher_pick_file(r.label, n > 0 ? list : nullptr, n, r.file_description[0] ? r.file_description : nullptr,
                                  path, sizeof path);
    }
    if (chosen) {
      if (p->feature_resource_set_path(p->context, f.package_id, f.id, r.id, path)) {
        char status[256];
        // The translated sentence is the format here, so a translation must keep exactly one %s
        // for the label.
        std::snprintf(status, sizeof status, text("%s verified. Changes apply on PLAY."), r.label);
        lm_set_text(m->mod_status, status);
      } else {
        mod_status_provider_error(m);
      }
    }
  }
  ImGui::Spacing();
  ImGui::PopID();
}

// f is this frame's copy of the record. Changes made with the widgets below go to the provider and
// appear when the record is read again.
void draw_feature_detail(LauncherModel* m, const CorvaneLauncherCModFeature& f, const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  // May be null, for a feature without a stability mark; both uses below test it.
  const Stability* s = stability_of(f.maturity);
  text_colored(th.highlight, f.name);
  if (s) {
    ImGui::SameLine();
    text_colored(stability_colour(f.maturity, th), s->long_tag);
  }
  if (f.group[0]) {
    ImGui::SameLine();
    text_colored(th.text_dim, f.group);
  }
  char from[320];
  if (f.package_version[0])
    std::snprintf(from, sizeof from, "%s %s %s", text("From"), package_label(f), f.package_version);
  else
    std::snprintf(from, sizeof from, "%s %s", text("From"), package_label(f));
  text_colored(th.text_dim, from);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, th);
  if (f.source_url[0]) {
    text_colored(th.text_dim, text("Source: "));
    ImGui::SameLine();
    draw_mod_link(f.source_name[0] ? f.source_name : text("Project page"), f.source_url, th.text);
  }
  if (s) {
    text_wrapped_colored(stability_colour(f.maturity, th), text(s->explanation));
    ImGui::Spacing();
  }
  if (f.description[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(f.description);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  if (f.has_camera_controls) {
    ImGui::Separator();
    ImGui::Spacing();
    text_colored(th.accent, text("3D camera controls"));
    if (f.enabled) {
      text_wrapped_colored(th.text, text("This mod adds live camera input. Review the current right-stick and keyboard "
                                         "bindings before playing."));
      if (ImGui::Button(text("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    } else {
      text_wrapped_colored(th.text, text("Enable this feature to expose its camera bindings on the Controller page."));
    }
  }
  // Count and get fill the list, and draw_resource_row calls the setter untested, so the section
  // needs all three callbacks.
  if (p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path) {
    const int n = p->feature_resource_count(p->context, f.package_id, f.id);
    if (n > 0) {
      ImGui::Spacing();
      ImGui::Separator();
      ImGui::Spacing();
      text_colored(th.accent, text("Required owner files"));
      for (int i = 0; i < n; ++i) {
        // Zeroed for each index, so no text from the previous resource can show through. An index
        // the provider refuses is left out.
        CorvaneLauncherCModResource r{};
        if (p->feature_resource_get(p->context, f.package_id, f.id, i, &r)) draw_resource_row(m, f, r, th);
      }
    }
  }
  // The text shows even without the flag, then dim instead of in the warning colour. The list
  // row's mark depends on the flag alone.
  if (f.diagnostic[0]) {
    ImGui::Spacing();
    text_wrapped_colored(f.has_diagnostic ? th.warn : th.text_dim, f.diagnostic);
  }
  if (p->diagnostic_count && p->diagnostic_get) {
    const int n = p->diagnostic_count(p->context, f.package_id, f.id);
    if (n > 0) {
      ImGui::Spacing();
      text_colored(th.accent, text("Validation"));
      ImGui::Separator();
      for (int i = 0; i < n; ++i) {
        CorvaneLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->context, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        // Severity 2 alone gets the warning colour.
        text_wrapped_colored(d.severity == 2 ? th.warn : th.text_dim, d.message);
        char line[400];
        if (d.resource[0]) {
          std::snprintf(line, sizeof line, text("Resource: %s"), d.resource);
          text_colored(th.text_dim, line);
        }
        if (d.other_feature[0]) {
          // Package "core" and feature "zoom" give "core / zoom"; without a package the separator
          // is dropped too and just "zoom" remains.
          std::snprintf(line, sizeof line, text("Also involved: %s%s%s"), d.other_package,
                        d.other_package[0] ? " / " : "", d.other_feature);
          text_colored(th.text_dim, line);
        }
        ImGui::PopID();
      }
    }
  }
  if (f.option_count > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    std::string heading;
    // Options come in the provider's order, unsorted, and a heading is drawn when the group
    // changes. Groups A, B, A therefore give three headings, so a provider has to keep a group's
    // options together to get one.
    for (int i = 0; i < f.option_count; ++i) {
      CorvaneLauncherCModOption opt{};
      if (!p->feature_option_get(p->context, f.package_id, f.id, i, &opt)) continue;
      if (heading != opt.group) {
        heading = opt.group;
        ImGui::Spacing();
        text_colored(th.accent, opt.group[0] ? opt.group : text("Configuration"));
        ImGui::Separator();
      }
      draw_mod_feature_option(m, f, opt);
    }
  }
}

}  // namespace

// Returns the number of entries filled. A null list counts as empty and gives 0, "*.a,,*.b" gives
// 2, and pieces beyond max_out are ignored.
int mod_split_patterns(const char* list, char (*out)[128], int max_out) {
  int n = 0;
  const char* p = list ? list : "";
  while (*p && n < max_out) {
    const char* comma = std::strchr(p, ',');
    const size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    if (len > 0) {
      // Leaves one of the 128 bytes for the terminator, so a piece of 200 characters is cut to
      // 127.
      const size_t keep = len < 127 ? len : 127;
      std::memcpy(out[n], p, keep);
      out[n][keep] = '\0';
      ++n;
    }
    if (!comma) break;
    // After a trailing comma p stands on the terminator and the loop ends without an extra empty
    // entry.
    p = comma + 1;
  }
  return n;
}

// Group has to be compared first, because draw_feature_list relies on equal groups being
// neighbours. The two ids settle equal names, so features of the same name from different packages
// keep their places from frame to frame.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  const CorvaneLauncherCModFeature& x = a.feature;
  const CorvaneLauncherCModFeature& y = b.feature;
  if (int c = std::strcmp(x.group, y.group)) return c < 0;
  if (int c = std::strcmp(x.name, y.name)) return c < 0;
  if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
  return std::strcmp(x.id, y.id) < 0;
}

bool mod_feature_matches(const char* query, const CorvaneLauncherCModFeature& f) {
  if (!query || !query[0]) return true;
  // The spaces keep a query without a space inside a single field; one with a space can run from
  // the end of one field into the next.
  std::string hay = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                    f.package_name + " " + f.package_id + " " + f.diagnostic;
  // The long tags contain the short ones, so both "exp" and "experimental" find features of
  // stability 1.
  if (const Stability* s = stability_of(f.maturity)) hay += std::string(" ") + s->long_tag;
  return mod_text_contains_folded(hay.c_str(), query);
}

void set_all_mod_features(LauncherModel* m, bool on) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  const char* done = on ? "All mod features enabled. Changes apply on PLAY."
                        : "All mod features disabled. Changes apply on PLAY.";
  const int count = p->feature_count(p->context);
  // With nothing to switch the request counts as done and gets the success message.
  if (count < 1) {
    lm_set_text(m->mod_status, text(done));
    return;
  }
  // All records are read before the first switch, so the loop and the roll-back both work from the
  // state at the start.
  std::vector<CorvaneLauncherCModFeature> snapshot(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    snapshot[static_cast<size_t>(i)] = CorvaneLauncherCModFeature{};
    // Nothing has been switched yet, so a failed read can return without undoing anything.
    if (!p->feature_get(p->context, i, &snapshot[static_cast<size_t>(i)])) {
      mod_status_provider_error(m);
      return;
    }
  }
  // Snapshot positions of the features this call has changed, in the order they were changed; the
  // roll-back walks it backwards.
  std::vector<size_t> switched;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    const CorvaneLauncherCModFeature& f = snapshot[i];
    // Features already in the wanted state are not touched and so never rolled back. Disabling A
    // (on), B (off) and C (on) switches A, skips B, and if C is refused switches just A back on.
    if ((f.enabled != 0) == on) continue;
    if (p->feature_enable(p->context, f.package_id, f.id, on ? 1 : 0)) {
      switched.push_back(i);
      continue;
    }
    // The refusal's text is read before the switch-backs replace it.
    std::string refusal;
    if (p->error) {
      const char* why = p->error(p->context);
      if (why) refusal = why;
    }
    for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
      const CorvaneLauncherCModFeature& back = snapshot[*it];
      // back.enabled still holds the value from before this call, because the snapshot is not
      // written again after it is filled.
      p->feature_enable(p->context, back.package_id, back.id, back.enabled ? 1 : 0);
    }
    // If no text was kept, mod_status_provider_error asks the provider again and falls back to its
    // general message.
    if (!refusal.empty())
      lm_set_text(m->mod_status, refusal.c_str());
    else
      mod_status_provider_error(m);
    return;
  }
  // Reached when each needed switch was accepted, also when there was none to make.
  lm_set_text(m->mod_status, text(done));
}

void draw_mod_feature_option(LauncherModel* m, const CorvaneLauncherCModFeature& f,
                             const CorvaneLauncherCModOption& opt) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  ImGui::PushID(opt.id);
  // The editor works on this copy because the option is read-only; 128 is the size the editors
  // assume when they write to it.
  char value[128];
  lm_set_text(value, opt.value);
  const bool disabled = opt.disabled != 0;
  ImGui::BeginDisabled(disabled);
  // The feature id in the source makes fetch_choice use the feature callbacks; package options
  // pass null there.
  const bool changed = draw_mod_option_editor(opt, value, ModChoiceSource{p, f.package_id, f.id});
  ImGui::EndDisabled();
  // Stores the value just when the editor reports a finished change. On a refusal the option keeps
  // its old value and the reason goes to mod_status.
  if (!disabled && changed && !p->feature_set_option(p->context, f.package_id, f.id, opt.id, value))
    mod_status_provider_error(m);
  ImGui::PopID();
}

// Toolbar first, then the records are fetched, filtered and sorted, then the list and the detail
// pane are drawn. Nothing is kept between frames except the selection, the search text and the
// status in the model.
void draw_mod_features(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  if (!mods_feature_page_offered(p)) return;

  draw_mod_install_button(m);
  ImGui::SameLine();
  // Runs before the records are read below, so the list shows the new states in the same frame.
  if (ImGui::Button(text("Enable all"))) set_all_mod_features(m, true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text("Enable every installed mod feature"));
  ImGui::SameLine();
  if (ImGui::Button(text("Disable all"))) set_all_mod_features(m, false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  // The packages list edits the same mod_search, so a search text carries over between the two
  // views.
  ImGui::InputTextWithHint("##mod_search", text("Search features, groups, packages..."), m->mod_search,
                           sizeof m->mod_search);
  if (m->mod_status[0]) text_wrapped_colored(th.warn, m->mod_status);

  const int count = p->feature_count(p->context);
  // The provider may have fewer features than in the last frame. A selection of 7 with 5 features
  // left becomes 4, and with none it becomes 0.
  if (count < 1)
    m->mod_selected_feature = 0;
  else if (m->mod_selected_feature >= count)
    m->mod_selected_feature = count - 1;

  // The records are a few kilobytes each: they are filled in place and the
  // stable sort orders pointers to them.
  std::vector<ModFeatureListItem> items;
  // Room for the full count up front, so the large records are not moved while the list grows.
  items.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    ModFeatureListItem& item = items.emplace_back();
    item.index = i;
    // The order of the tests matters: the record is looked at after a successful fetch. A hidden
    // feature still gets a row while it is enabled, so it can be switched off. A rejected record
    // is taken off the end again.
    if (!p->feature_get(p->context, i, &item.feature) || (item.feature.hidden && !item.feature.enabled) ||
        !mod_feature_matches(m->mod_search, item.feature))
      items.pop_back();
  }
  // Points into items, which must not be changed from here on or the pointers would dangle.
  std::vector<const ModFeatureListItem*> order;
  order.reserve(items.size());
  for (const ModFeatureListItem& item : items) order.push_back(&item);
  std::stable_sort(order.begin(), order.end(),
                   [](const ModFeatureListItem* a, const ModFeatureListItem* b) { return mod_feature_less(*a, *b); });
  draw_feature_list(m, order, count, th);

  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
  CorvaneLauncherCModFeature f{};
  // Fetched after the list was drawn, so a click shows its details in the same frame. The index
  // goes straight to the provider, so the pane keeps the selected feature even when the search
  // hides its row.
  if (count < 1 || !p->feature_get(p->context, m->mod_selected_feature, &f))
    text_colored(th.text_dim, text("Install or select a feature to configure it."));
  else
    draw_feature_detail(m, f, th);
  ImGui::EndChild();
}
