// The "Installed packages" list of the mods view, its detail pane (version
// rollback, removal, package options), and the pieces the features list
// shares with it: the install button, the search test, the author line and
// the four option editors.
#include "launcher/launcher_imgui_widgets.h"
#include "launcher/launcher_imgui_mods_packages.h"

#include <imgui.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_imgui_frame.h"
#include "launcher/launcher_imgui_panels.h"
#include "launcher/launcher_link_open.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/lm_common.h"

namespace {

// Choice, text and integer options start their editor at this x, so the editors line up whatever
// the length of the label.
constexpr float kEditorColumnX = 260.0f;
constexpr float kEditorWidth = 230.0f;

const char* text(const char* key) { return launcher_i18n_text(key); }

// A wrap position of 0 wraps at the window's edge. TextUnformatted takes the text as it is, so a
// percent sign in a package's description is not read as a format.
void text_wrapped(const char* s) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(s);
  ImGui::PopTextWrapPos();
}

// The text editor's shared buffer and the field being edited (0 = none).
char s_text_edit[128];
ImGuiID s_text_editing = 0;

// The integer editor's state per field: the value shown and the option text
// it was last loaded from. Entries stay for the program's run.
struct IntegerEntry {
  int64_t value = 0;
  std::string source;
};
// Built on first use. References into an unordered_map survive later insertions, so
// draw_mod_integer_option can hold its entry while it works.
std::unordered_map<ImGuiID, IntegerEntry>& integer_entries() {
  static std::unordered_map<ImGuiID, IntegerEntry> entries;
  return entries;
}

// The minimum is applied last and wins if the limits are crossed: 5 with min 10 and max 3 becomes
// 3, then 10. mod_integer_commit depends on the result not being below min.
int64_t clamp_max_then_min(int64_t v, int64_t min, int64_t max) {
  if (v > max) v = max;
  if (v < min) v = min;
  return v;
}

// A null feature_id marks a package option and picks choice_get, otherwise feature_choice_get is
// used. A missing callback and a refused index both give false, with *out already cleared.
bool fetch_choice(const ModChoiceSource& src, const char* option_id, int index, CorvaneLauncherCModChoice* out) {
  const CorvaneLauncherCModProvider* p = src.provider;
  *out = CorvaneLauncherCModChoice{};
  if (src.feature_id)
    return p->feature_choice_get && p->feature_choice_get(p->context, src.package_id, src.feature_id, option_id, index, out);
  return p->choice_get && p->choice_get(p->context, src.package_id, option_id, index, out);
}

// value holds the current text on entry and the picked one on return; it must have room for 128
// bytes. True means the user clicked an entry, even the one already set.
bool draw_choice_option(const CorvaneLauncherCModOption& option, char* value, const ModChoiceSource& choices) {
  // The preview: the matching choice's label (its value when unlabelled),
  // else the value text itself.
  char preview[128];
  lm_set_text(preview, value);
  for (int i = 0; i < option.choice_count; ++i) {
    CorvaneLauncherCModChoice c;
    if (fetch_choice(choices, option.id, i, &c) && std::strcmp(c.value, value) == 0) {
      lm_set_text(preview, c.label[0] ? c.label : c.value);
      break;
    }
  }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview)) {
    for (int i = 0; i < option.choice_count; ++i) {
      CorvaneLauncherCModChoice c;
      if (!fetch_choice(choices, option.id, i, &c)) continue;
      const bool current = std::strcmp(c.value, value) == 0;
      // Keeps choices with the same label apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(c.label, current)) {
        std::snprintf(value, 128, "%s", c.value);
        changed = true;
      }
      if (current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

// With feature_mode set, the enable box and the options are left out here, because the features
// list handles both; version choice and removal stay.
void draw_package_detail(LauncherModel* m, const CorvaneLauncherCModPackage& pkg, bool feature_mode,
                         const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  text_colored(th.highlight, pkg.name);
  ImGui::SameLine();
  text_colored(th.text_dim, pkg.version);
  if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, th);
  if (pkg.description[0]) text_wrapped(pkg.description);
  if (pkg.source_url[0]) {
    text_colored(th.text_dim, text("Source: "));
    ImGui::SameLine();
    draw_mod_link(pkg.source_name[0] ? pkg.source_name : text("Project page"), pkg.source_url, th.text);
  }
  if (pkg.license[0]) {
    char line[96];
    std::snprintf(line, sizeof line, text("License: %s"), pkg.license);
    text_colored(th.text_dim, line);
  }
  // Tells whether a control already stands on this row, so SameLine is called after one and not
  // before the first. In feature mode with a single version, "Remove" starts the row.
  bool first_on_line = true;
  if (!feature_mode) {
    bool enabled = pkg.enabled != 0;
    // A missing callback is treated like a refusal, so the click still produces a message.
    if (ImGui::Checkbox(text("Enabled"), &enabled) && (!p->enable || !p->enable(p->context, pkg.id, enabled ? 1 : 0)))
      mod_status_provider_error(m);
    first_on_line = false;
  }
  // A package with one installed version gets no version box, as there is nothing to switch to.
  if (p->version_count && p->version_get && p->select && p->version_count(p->context, pkg.id) > 1) {
    if (!first_on_line) ImGui::SameLine();
    first_on_line = false;
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
      const int n = p->version_count(p->context, pkg.id);
      for (int i = 0; i < n; ++i) {
        CorvaneLauncherCModVersion v{};
        if (!p->version_get(p->context, pkg.id, i, &v)) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->context, pkg.id, v.version))
          mod_status_provider_error(m);
        if (v.selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text("Select an installed version (rollback)"));
  }
  // Removal is offered for packages the provider marks as inactive.
  if (pkg.inactive) {
    if (!first_on_line) ImGui::SameLine();
    // OpenPopup and BeginPopupModal find each other by this text, so it must be the same in both;
    // that also rules out translating just one of them.
    if (ImGui::Button(text("Remove"))) ImGui::OpenPopup("Remove mod package?");
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      // Used as a format: a translation has to keep two %s, name first and version second.
      ImGui::Text(text("Remove %s %s from this installation?"), pkg.name, pkg.version);
      if (ImGui::Button(text("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
      ImGui::SameLine();
      if (ImGui::Button(text("Remove"), ImVec2(110.0f, 0.0f))) {
        if (p->remove && p->remove(p->context, pkg.id, pkg.version)) {
          // Moves to the row before the removed one, from 3 to 2 for example; at 0 the selection
          // stays and points to whatever is first now.
          if (m->mod_selected_package > 0) --m->mod_selected_package;
        } else {
          mod_status_provider_error(m);
        }
        // Closes after a failure as well; the reason then stands in mod_status.
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  ImGui::Separator();
  if (feature_mode || !p->option_get) return;

  // Package options under their group headings.
  std::string heading;
  // The null feature id sends fetch_choice to the package callbacks.
  const ModChoiceSource choices{p, pkg.id, nullptr};
  for (int i = 0; i < pkg.option_count; ++i) {
    CorvaneLauncherCModOption opt{};
    if (!p->option_get(p->context, pkg.id, i, &opt)) continue;
    if (m->mod_search[0]) {
      // Borrows mod_text_matches for a single option: a copy of the package gets the option's
      // label as name, and its description and group as description. Id and author stay the
      // package's, so a query that matches one of them keeps all its options in view.
      CorvaneLauncherCModPackage probe = pkg;
      lm_set_text(probe.name, opt.label);
      const std::string about = std::string(opt.description) + " " + opt.group;
      lm_set_text(probe.description, about.c_str());
      if (!mod_text_matches(m->mod_search, probe)) continue;
    }
    if (heading != opt.group) {
      heading = opt.group;
      ImGui::Spacing();
      text_colored(th.accent, opt.group[0] ? opt.group : text("General"));
      ImGui::Separator();
    }
    ImGui::PushID(opt.id);
    char value[128];
    lm_set_text(value, opt.value);
    // set_option is called after a change alone, and a missing callback counts as a refusal.
    if (draw_mod_option_editor(opt, value, choices) &&
        (!p->set_option || !p->set_option(p->context, pkg.id, opt.id, value)))
      mod_status_provider_error(m);
    ImGui::PopID();
  }
}

}  // namespace

// Folds both texts byte by byte, so letters outside ASCII match as far as the C locale folds them.
// The unsigned char cast is needed because tolower is undefined for negative values other than
// EOF. An empty needle is found in any text.
bool mod_text_contains_folded(const char* hay, const char* needle) {
  std::string h(hay), n(needle);
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h.find(n) != std::string::npos;
}

bool mod_text_matches(const char* query, const CorvaneLauncherCModPackage& package) {
  if (!query || !query[0]) return true;
  const std::string hay = std::string(package.name) + " " + package.id + " " + package.author + " " +
                          package.description;
  return mod_text_contains_folded(hay.c_str(), query);
}

// A url that launcher_link_openable turns down is shown as plain text in plain_colour, without a
// link or tooltip.
void draw_mod_link(const char* label, const char* url, const LauncherColor& plain_colour) {
  if (!launcher_link_openable(url)) {
    text_colored(plain_colour, label);
    return;
  }
  // The url serves as id, because labels such as "Project page" can appear more than once.
  ImGui::PushID(url);
  if (compat_text_link(label)) launcher_link_open(url);
  ImGui::PopID();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// Cuts the line into plain pieces and links. For "Team A and Team B" with a link for "Team B", it
// draws "Team A and " as text and "Team B" as a link. A name that occurs twice becomes a link both
// times.
void draw_linkified_mod_author(const char* author, const CorvaneLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme) {
  if (!author || !author[0]) return;
  text_colored(theme.text_dim, text("by: "));
  // Draws a plain piece right behind the previous one, with no gap. An empty piece has to return
  // before SameLine, as it adds no item of its own.
  const auto piece = [&](const char* from, size_t n) {
    if (n == 0) return;
    const std::string s(from, n);
    ImGui::SameLine(0.0f, 0.0f);
    text_colored(theme.text_dim, s.c_str());
  };
  const size_t length = std::strlen(author);
  if (count < 1 || !links) {
    piece(author, length);
    return;
  }
  // Entries beyond the eighth are not read, whatever count says.
  if (count > 8) count = 8;
  size_t p = 0;
  int drawn = 0;
  while (p < length) {
    int best = -1;
    size_t best_at = 0;
    for (int i = 0; i < count; ++i) {
      // Skipping empty names is needed for the loop to end: strstr finds an empty text at once and
      // p would not move on.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const char* hit = std::strstr(author + p, links[i].name);
      if (!hit) continue;
      const size_t at = static_cast<size_t>(hit - author);
      // The earliest hit wins. At the same position the lower index wins, so "Team" listed before
      // "Team A" links just "Team".
      if (best < 0 || at < best_at) {
        best = i;
        best_at = at;
      }
    }
    if (best < 0) {
      piece(author + p, length - p);
      return;
    }
    piece(author + p, best_at - p);
    ImGui::SameLine(0.0f, 0.0f);
    // A running number separates two links to the same url in one line.
    ImGui::PushID(drawn++);
    draw_mod_link(links[best].name, links[best].url, theme.text_dim);
    ImGui::PopID();
    p = best_at + std::strlen(links[best].name);
  }
}

// Null or empty text gives 0, not min. A number out of range, a text without digits and one with
// anything behind the digits give min: "12" is 12, "12a" is min.
int64_t mod_integer_parse(const char* text, int64_t min) {
  if (!text || !text[0]) return 0;
  // strtoll sets errno on failure but does not clear it, so an old ERANGE would otherwise spoil a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno == ERANGE || end == text || *end != '\0') return min;
  return v;
}

// "250" with limits 0 and 100 shows 100; an empty text with min 5 parses to 0 and shows 5.
int64_t mod_integer_shown(const char* text, int64_t min, int64_t max) {
  return clamp_max_then_min(mod_integer_parse(text, min), min, max);
}

// Limits the value and then rounds it down to a grid that starts at min, not at 0. With min 3 and
// step 5 the grid is 3, 8, 13, 18: for 17 the offset is 14, the remainder 4 and the result 13. The
// result cannot fall below min, since the remainder is at most the offset.
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step) {
  // A step of 0 would divide by zero below; 1 keeps each value in the range.
  if (step <= 0) step = 1;
  const int64_t v = clamp_max_then_min(value, min, max);
  // v >= min here; the difference is taken unsigned, so a range wider than
  // int64 cannot overflow.
  const uint64_t offset = static_cast<uint64_t>(v) - static_cast<uint64_t>(min);
  return static_cast<int64_t>(static_cast<uint64_t>(v) - offset % static_cast<uint64_t>(step));
}

bool draw_mod_text_option(const CorvaneLauncherCModOption& option, char* out) {
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(kEditorColumnX);
  ImGui::SetNextItemWidth(kEditorWidth);
  // Must be the label and id stack of the InputText below, so that both get the same id.
  const ImGuiID id = ImGui::GetID("##text");
  // A field that is not being edited loads its option's text before it is drawn. For the edited
  // one this is skipped, or the stored text would replace the typing each frame.
  if (s_text_editing != id) lm_set_text(s_text_edit, option.value);
  ImGui::InputText("##text", s_text_edit, sizeof s_text_edit);
  if (ImGui::IsItemActivated()) s_text_editing = id;
  bool changed = false;
  // Commits once, when the field is left after a change; single keystrokes do not reach the
  // provider.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    std::snprintf(out, 128, "%s", s_text_edit);
    changed = true;
  }
  // Comes after the commit has read the buffer. Clearing the id also covers leaving without an
  // edit, and the field loads from its option again next frame.
  if (ImGui::IsItemDeactivated()) s_text_editing = 0;
  return changed;
}

bool draw_mod_integer_option(const CorvaneLauncherCModOption& option, char* out) {
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(kEditorColumnX);
  ImGui::SetNextItemWidth(kEditorWidth);
  IntegerEntry& entry = integer_entries()[ImGui::GetID("##integer")];
  // Reloads when the option's text is not the one last seen, for instance after another value was
  // set elsewhere. Otherwise the half-typed number stays.
  if (entry.source != option.value) {
    entry.value = mod_integer_shown(option.value, option.min, option.max);
    entry.source = option.value;
  }
  // InputScalar takes the step by pointer, so it needs a variable. Values below 1 count as 1, as
  // in mod_integer_commit.
  const int64_t step = option.step > 0 ? option.step : 1;
  const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &entry.value, &step, &step, "%lld");
  const bool left_after_edit = ImGui::IsItemDeactivatedAfterEdit();
  // Nothing is committed while the user types; a step button or leaving
  // the field after an edit commits.
  if (!left_after_edit && (!changed || ImGui::IsItemActive())) return false;
  entry.value = mod_integer_commit(entry.value, option.min, option.max, option.step);
  std::snprintf(out, 128, "%lld", static_cast<long long>(entry.value));
  // Remembers the text just handed out, so an accepted value is not loaded again. If the provider
  // keeps the old text, it differs from this one and the next frame returns to the old number.
  entry.source = out;
  return true;
}

// Type 0 is a check box, 1 a choice, 3 a text, and anything else an integer. value must hold the
// option's text in a buffer of 128 bytes and is changed just when true is returned; the text and
// integer editors read their start value from option.value instead.
bool draw_mod_option_editor(const CorvaneLauncherCModOption& option, char* value, const ModChoiceSource& choices) {
  bool changed = false;
  if (option.type == 0) {
    // Exactly "true" counts as on; "1" or "True" shows an empty box.
    bool on = std::strcmp(value, "true") == 0;
    if (ImGui::Checkbox(option.label, &on)) {
      std::snprintf(value, 128, "%s", on ? "true" : "false");
      changed = true;
    }
  } else if (option.type == 1) {
    ImGui::TextUnformatted(option.label);
    ImGui::SameLine(kEditorColumnX);
    ImGui::SetNextItemWidth(kEditorWidth);
    changed = draw_choice_option(option, value, choices);
  } else if (option.type == 3) {
    changed = draw_mod_text_option(option, value);
  } else {
    changed = draw_mod_integer_option(option, value);
  }
  // The flag lets the tooltip appear on options that draw_mod_feature_option has greyed out as
  // well.
  if (option.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", option.description);
  return changed;
}

// Prefers the provider's own words. A missing provider, a missing error callback and a null or
// empty text all end in the general sentence. Call it right after the failed operation, before
// another call can change the provider's text.
void mod_status_provider_error(LauncherModel* model) {
  const CorvaneLauncherCModProvider* p = model->mod_provider;
  const char* why = p && p->error ? p->error(p->context) : nullptr;
  lm_set_text(model->mod_status, why && *why ? why : "The mod operation failed.");
}

// Reads through the provider without a null test, so the caller must have made one.
void draw_mod_install_button(LauncherModel* model) {
  const CorvaneLauncherCModProvider* p = model->mod_provider;
  const char* ext = p->package_extension && p->package_extension[0] ? p->package_extension : ".dorove";
  const char* filter = p->package_description && p->package_description[0] ? p->package_description
                                                                             : "Kestrom mod package (.dorove)";
  char label[96];
  std::snprintf(label, sizeof label, "%s %s", text("Install"), ext);
  if (!ImGui::Button(label)) return;
  char pattern[80];
  // The extension carries its own dot: ".dorove" becomes the pattern "*.dorove".
  std::snprintf(pattern, sizeof pattern, "*%s", ext);
  const char* patterns[] = {pattern};
  char path[1024];
  // No file picked: the status keeps its earlier text.
  if (!launcher_pick_file("Install Mod Package", patterns, 1, filter, path, sizeof path)) return;
  if (p->install && p->install(p->context, path))
    lm_set_text(model->mod_status, text("Package installed. Changes apply when you press PLAY."));
  else
    mod_status_provider_error(model);
}

// Works without any feature callbacks. If the features page is offered too, rows and detail pane
// leave the enabled state out.
void draw_mod_packages(LauncherModel* m, const LauncherTheme& th) {
  const CorvaneLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->package_count || !p->package_get) return;
  const bool feature_mode = mods_feature_page_offered(p);

  draw_mod_install_button(m);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputTextWithHint("##mod_search", text("Search mods and options..."), m->mod_search, sizeof m->mod_search);
  if (m->mod_status[0]) {
    ImGui::SameLine();
    text_colored(th.warn, m->mod_status);
  }

  const int count = p->package_count(p->context);
  ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true);
  int shown = 0;
  for (int j = 0; j < count; ++j) {
    CorvaneLauncherCModPackage pkg{};
    // Skipped rows do not change j, so the selection stays the provider's index with a search
    // active.
    if (!p->package_get(p->context, j, &pkg) || !mod_text_matches(m->mod_search, pkg)) continue;
    char row[224];
    if (feature_mode)
      std::snprintf(row, sizeof row, "%s\n%s", pkg.name, pkg.version);
    else
      std::snprintf(row, sizeof row, "%s\n%s  %s", pkg.name, pkg.version, pkg.enabled ? "[enabled]" : "[disabled]");
    ImGui::PushID(j);
    if (ImGui::Selectable(row, j == m->mod_selected_package, 0, ImVec2(0.0f, 52.0f))) m->mod_selected_package = j;
    ImGui::PopID();
    if (pkg.has_notice) text_colored(th.warn, pkg.notice);
    ++shown;
  }
  // Also shown when no package is installed at all.
  if (shown == 0) text_colored(th.text_dim, text("No matching packages."));
  ImGui::EndChild();

  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
  CorvaneLauncherCModPackage pkg{};
  // Read after the list, so a click takes effect in the same frame. An index the provider refuses,
  // as with an empty list, leads to the hint instead of the pane.
  if (!p->package_get(p->context, m->mod_selected_package, &pkg))
    text_colored(th.text_dim, text("Install or select a package to configure it."));
  else
    draw_package_detail(m, pkg, feature_mode, th);
  ImGui::EndChild();
}
