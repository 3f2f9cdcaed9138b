/*
 * Plays the host side of the launcher's netplay table, so a test can script what the launcher is
 * told and check what it asked for. The constructor fills the table; each callback finds its
 * object through user_data, adds to log and then answers from a string, a record list or answers.
 * Requests such as joining or leaving do not move the state along by themselves: the test sets the
 * next answers between calls. The log is shared by all slots, which is what makes the order of
 * calls checkable.
 */
#pragma once
// A netplay callback table with all 66 slots filled, answering from values a
// test sets and logging every call in order. Log entries are the slot name,
// followed by its arguments where it takes any ("set_lobby_url a",
// "lobby_get 0", "create_lobby <name> <endpoint> lan=<0|1> seats=<n>",
// "join_lobby <id> bind=<set|null>", "set_input_delay 2", "kick 3"). Passwords
// are kept in `last_password`, never in the log. Integer answers come from
// `answers` by slot name (0 when not set), except where a record list below
// stands behind the slot. Setters that have a matching getter store into
// `answers` too (set_lobby_kind -> "lobby_kind"), as a host does. A slot a test
// wants absent is set to null in `table` directly.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_netplay_lobby.h"
#include "launcher/launcher_ng_capi.h"

struct FakeNetplay {
  CorvaneLauncherCNetplayCallbacks table{};
  std::vector<std::string> log;
  std::map<std::string, int> answers;

  // Texts answered by the text slots; an empty last_error answers null.
  std::string url;
  bool url_null = false;
  std::string default_name;
  std::string last_error;
  std::string local_ip_text;
  std::string public_ip_text;
  std::string mod_error_text;
  std::string swap_name;

  // Records standing behind the counting and fetching slots.
  std::vector<CorvaneLauncherCNetplayLobby> lobbies;
  std::vector<CorvaneLauncherCNetplayMember> members;
  std::vector<CorvaneLauncherCNetplayAddress> addresses;
  std::vector<uint8_t> launch;  // take_launch copies it (180 bytes) when not empty
  // lobby_mod_get answers through this when set (the record's layout belongs
  // to the lobby room); otherwise it answers 0.
  std::function<int(int, CorvaneLauncherCNetplayLobbyMod*)> lobby_mod_fill;

  // What the last join_lobby, create_lobby and start_match received.
  std::vector<uint8_t> joined_record;
  std::string last_password;
  std::string last_bind;
  // The caller's pointer, not a copy: it is good only as long as the caller's settings live.
  // create_lobby and start_match both overwrite it.
  const CorvaneLauncherCSettings* last_settings = nullptr;

  // Uses find rather than operator[] so that asking adds no entry; for lobby_count and
  // member_count the mere presence of a key changes the answer.
  int answer(const char* slot) const {
    auto it = answers.find(slot);
    return it == answers.end() ? 0 : it->second;
  }
  // Compares whole entries: counting "kick 3" does not pick up "kick 30".
  int count(const std::string& entry) const {
    int n = 0;
    for (const std::string& e : log) n += e == entry ? 1 : 0;
    return n;
  }
  // Log entries that start with prefix, in call order.
  std::vector<std::string> calls(const std::string& prefix) const {
    // A prefix can take in several slots: "lobby_mod_" matches "lobby_mod_count" as well as
    // "lobby_mod_get 0".
    std::vector<std::string> out;
    for (const std::string& e : log)
      if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
  }
  // Index of the first log entry equal to entry, -1 when none.
  int position(const std::string& entry) const {
    // A missing entry gives -1, which is below every index, so a test comparing two positions for
    // order has to rule out -1 first.
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == entry) return static_cast<int>(i);
    return -1;
  }

  static CorvaneLauncherCNetplayLobby lobby(const char* id, const char* name, const char* game, int players,
                                            int max_players, bool locked = false, int latency_ms = -1,
                                            unsigned kind = 0) {
    CorvaneLauncherCNetplayLobby r;
    // memset clears padding along with the fields, which matters because join_lobby keeps the
    // record byte by byte.
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.game, sizeof r.game, "%s", game);
    r.players = players;
    r.max_players = max_players;
    r.locked = locked ? 1u : 0u;
    r.latency_ms = latency_ms;
    r.kind = kind;
    return r;
  }
  static CorvaneLauncherCNetplayAddress address(const char* addr, const char* label) {
    CorvaneLauncherCNetplayAddress r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.address, sizeof r.address, "%s", addr);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    return r;
  }

  FakeNetplay() {
    // The lambdas capture nothing, so they convert to plain function pointers; each reaches its
    // object through the user_data it is handed.
    CorvaneLauncherCNetplayCallbacks& t = table;
    t.user_data = this;
    t.lobby_server_url = [](void* c) -> const char* {
      auto& f = self(c);
      f.log.push_back("lobby_server_url");
      return f.url_null ? nullptr : f.url.c_str();
    };
    t.set_lobby_url = [](void* c, const char* u) {
      auto& f = self(c);
      f.log.push_back(std::string("set_lobby_url ") + text(u));
      // A null url is kept as the text "(null)", and later lobby_server_url calls answer with it
      // unless url_null is set.
      f.url = text(u);
    };
    t.connect = [](void* c) { self(c).log.push_back("connect"); };
    t.is_connected = [](void* c) { return self(c).ask("is_connected"); };
    t.poll = [](void* c) { self(c).log.push_back("poll"); };
    t.set_player_name = [](void* c, const char* n) {
      self(c).log.push_back(std::string("set_player_name ") + text(n));
    };
    t.default_player_name = [](void* c) -> const char* {
      auto& f = self(c);
      f.log.push_back("default_player_name");
      return f.default_name.c_str();
    };
    t.request_lobby_list = [](void* c) { self(c).log.push_back("request_lobby_list"); };
    // An answers entry wins over the list, so a test can make the count disagree with the records:
    // a count of 3 over one lobby makes lobby_get 1 and 2 return 0.
    t.lobby_count = [](void* c) {
      auto& f = self(c);
      f.log.push_back("lobby_count");
      auto it = f.answers.find("lobby_count");
      return it != f.answers.end() ? it->second : static_cast<int>(f.lobbies.size());
    };
    t.lobby_get = [](void* c, int i, CorvaneLauncherCNetplayLobby* out) {
      auto& f = self(c);
      f.log.push_back("lobby_get " + std::to_string(i));
      if (i < 0 || i >= static_cast<int>(f.lobbies.size())) return 0;
      *out = f.lobbies[static_cast<size_t>(i)];
      return 1;
    };
    t.local_ip = [](void* c, char* out, size_t size) {
      auto& f = self(c);
      f.log.push_back("local_ip");
      // With no text set the slot answers 0 and out is untouched; public_ip and mod_download_error
      // work the same way.
      if (f.local_ip_text.empty()) return 0;
      std::snprintf(out, size, "%s", f.local_ip_text.c_str());
      return 1;
    };
    t.public_ip = [](void* c, char* out, size_t size) {
      auto& f = self(c);
      f.log.push_back("public_ip");
      if (f.public_ip_text.empty()) return 0;
      std::snprintf(out, size, "%s", f.public_ip_text.c_str());
      return 1;
    };
    t.create_lobby = [](void* c, const char* name, const char* endpoint, const char* password,
                        const CorvaneLauncherCSettings* settings, int lan_only, int seats) {
      auto& f = self(c);
      // A null name or endpoint appears as "(null)": a LAN lobby for two might log "create_lobby
      // Room (null) lan=1 seats=2".
      f.log.push_back(std::string("create_lobby ") + text(name) + " " + text(endpoint) +
                      " lan=" + std::to_string(lan_only) + " seats=" + std::to_string(seats));
      f.last_password = text(password);
      f.last_settings = settings;
      return f.answer("create_lobby");
    };
    t.join_lobby = [](void* c, const CorvaneLauncherCNetplayLobby* lobby, const char* password,
                      const char* bind) {
      auto& f = self(c);
      // The record is read here without a check, so lobby must not be null.
      const auto* bytes = reinterpret_cast<const uint8_t*>(lobby);
      f.joined_record.assign(bytes, bytes + sizeof *lobby);
      // strnlen stops at the field's size, so an id that fills it with no terminator is still read
      // within bounds.
      std::string id(lobby->id, strnlen(lobby->id, sizeof lobby->id));
      f.log.push_back("join_lobby " + id + " bind=" + (bind ? "set" : "null"));
      f.last_password = text(password);
      // The log shows only set or null; the exact text is kept here, with "(null)" for a null
      // bind.
      f.last_bind = text(bind);
      return f.answer("join_lobby");
    };
    // Only logs. in_lobby, is_host and the members keep their answers until the test changes them.
    t.leave_lobby = [](void* c) { self(c).log.push_back("leave_lobby"); };
    t.in_lobby = [](void* c) { return self(c).ask("in_lobby"); };
    t.is_host = [](void* c) { return self(c).ask("is_host"); };
    t.member_count = [](void* c) {
      auto& f = self(c);
      f.log.push_back("member_count");
      auto it = f.answers.find("member_count");
      return it != f.answers.end() ? it->second : static_cast<int>(f.members.size());
    };
    t.member_get = [](void* c, int i, CorvaneLauncherCNetplayMember* out) {
      auto& f = self(c);
      f.log.push_back("member_get " + std::to_string(i));
      if (i < 0 || i >= static_cast<int>(f.members.size())) return 0;
      *out = f.members[static_cast<size_t>(i)];
      return 1;
    };
    t.host_move_member = [](void* c, int from, int to) {
      self(c).log.push_back("host_move_member " + std::to_string(from) + " " + std::to_string(to));
    };
    // The slots named by number do nothing but log their own name.
    t.slot21 = [](void* c) { self(c).log.push_back("slot21"); };
    t.slot22 = [](void* c) { self(c).log.push_back("slot22"); };
    t.set_mods_ready = [](void* c, int v) { self(c).set("set_mods_ready", "mods_ready", v); };
    t.start_match = [](void* c, const CorvaneLauncherCSettings* settings) {
      auto& f = self(c);
      f.log.push_back("start_match");
      f.last_settings = settings;
      return f.answer("start_match");
    };
    t.launch_pending = [](void* c) { return self(c).ask("launch_pending"); };
    // Does not clear launch_pending or launch, so take_launch can succeed again.
    t.launch_taken = [](void* c) { self(c).log.push_back("launch_taken"); };
    t.take_launch = [](void* c, uint8_t* record) {
      auto& f = self(c);
      f.log.push_back("take_launch");
      if (f.launch.empty()) return 0;
      // At most 180 bytes are copied, so record needs that much room. A 200-byte launch is cut to
      // 180; one of 40 bytes fills the first 40 and leaves the rest as it was.
      std::memcpy(record, f.launch.data(), f.launch.size() < 180 ? f.launch.size() : 180);
      return 1;
    };
    t.local_address_get = [](void* c, int i, CorvaneLauncherCNetplayAddress* out) {
      auto& f = self(c);
      f.log.push_back("local_address_get " + std::to_string(i));
      if (i < 0 || i >= static_cast<int>(f.addresses.size())) return 0;
      *out = f.addresses[static_cast<size_t>(i)];
      return 1;
    };
    t.kick = [](void* c, int seat) { self(c).log.push_back("kick " + std::to_string(seat)); };
    t.last_error = [](void* c) -> const char* {
      auto& f = self(c);
      f.log.push_back("last_error");
      // clear_last_error empties the string behind this pointer, so a caller must use the text
      // before it clears.
      return f.last_error.empty() ? nullptr : f.last_error.c_str();
    };
    t.clear_last_error = [](void* c) {
      auto& f = self(c);
      f.log.push_back("clear_last_error");
      f.last_error.clear();
    };
    t.input_delay = [](void* c) { return self(c).ask("input_delay"); };
    // After set_input_delay 2, input_delay answers 2 and the log holds both calls. The rollback,
    // prediction, multitap and lobby kind pairs work alike.
    t.set_input_delay = [](void* c, int v) { self(c).set("set_input_delay", "input_delay", v); };
    t.slot34 = [](void* c) { self(c).log.push_back("slot34"); };
    t.slot35 = [](void* c) { self(c).log.push_back("slot35"); };
    t.seat_count = [](void* c) { return self(c).ask("seat_count"); };
    t.forced_relay = [](void* c) { return self(c).ask("forced_relay"); };
    t.slot38 = [](void* c) { self(c).log.push_back("slot38"); };
    t.rollback = [](void* c) { return self(c).ask("rollback"); };
    t.set_rollback = [](void* c, int v) { self(c).set("set_rollback", "rollback", v); };
    t.input_prediction = [](void* c) { return self(c).ask("input_prediction"); };
    t.set_input_prediction = [](void* c, int v) { self(c).set("set_input_prediction", "input_prediction", v); };
    t.multitap_analog = [](void* c) { return self(c).ask("multitap_analog"); };
    t.set_multitap_analog = [](void* c, int v) { self(c).set("set_multitap_analog", "multitap_analog", v); };
    t.is_connecting = [](void* c) { return self(c).ask("is_connecting"); };
    t.slot46 = [](void* c) { self(c).log.push_back("slot46"); };
    t.slot47 = [](void* c) { self(c).log.push_back("slot47"); };
    t.slot48 = [](void* c) { self(c).log.push_back("slot48"); };
    t.slot49 = [](void* c) { self(c).log.push_back("slot49"); };
    t.cancel_mod_download = [](void* c) { self(c).log.push_back("cancel_mod_download"); };
    t.mod_download_progress = [](void* c) { return self(c).ask("mod_download_progress"); };
    t.mod_download_error = [](void* c, char* out, size_t size) {
      auto& f = self(c);
      f.log.push_back("mod_download_error");
      if (f.mod_error_text.empty()) return 0;
      std::snprintf(out, size, "%s", f.mod_error_text.c_str());
      return 1;
    };
    t.psx_link_supported = [](void* c) { return self(c).ask("psx_link_supported"); };
    t.lobby_kind = [](void* c) { return self(c).ask("lobby_kind"); };
    t.set_lobby_kind = [](void* c, int v) { self(c).set("set_lobby_kind", "lobby_kind", v); };
    t.lobby_mods_changed = [](void* c) { self(c).log.push_back("lobby_mods_changed"); };
    t.lobby_mod_count = [](void* c) { return self(c).ask("lobby_mod_count"); };
    t.lobby_mod_get = [](void* c, int i, CorvaneLauncherCNetplayLobbyMod* out) {
      auto& f = self(c);
      f.log.push_back("lobby_mod_get " + std::to_string(i));
      // Calling an empty std::function would throw, so it is tested first.
      return f.lobby_mod_fill ? f.lobby_mod_fill(i, out) : 0;
    };
    t.lobby_mods_missing = [](void* c) { return self(c).ask("lobby_mods_missing"); };
    t.start_mod_download = [](void* c) { return self(c).ask("start_mod_download"); };
    // The seat goes into the log only; each seat gets the same answer.
    t.request_seat = [](void* c, int seat) { return self(c).ask_with("request_seat", seat); };
    t.request_swap = [](void* c, int seat) { return self(c).ask_with("request_swap", seat); };
    t.incoming_swap = [](void* c, char* name, size_t size, int* seat) {
      auto& f = self(c);
      f.log.push_back("incoming_swap");
      const int rc = f.answer("incoming_swap");
      // name and seat are written only when the answer is non-zero, and null or zero-sized outputs
      // are skipped. incoming_swap_seat is a key of its own, not a slot, and seat 0 is reported
      // when it is unset.
      if (rc) {
        if (name && size) std::snprintf(name, size, "%s", f.swap_name.c_str());
        if (seat) *seat = f.answer("incoming_swap_seat");
      }
      return rc;
    };
    // Leaves incoming_swap answering as before.
    t.answer_swap = [](void* c, int v) { self(c).log.push_back("answer_swap " + std::to_string(v)); };
    t.swap_state = [](void* c) { return self(c).ask("swap_state"); };
    t.clear_swap_state = [](void* c) {
      auto& f = self(c);
      f.log.push_back("clear_swap_state");
      // Later swap_state calls answer 0 until a test sets a new state.
      f.answers["swap_state"] = 0;
    };
  }
  // A copy's table would still carry the first object's user_data and log there.
  FakeNetplay(const FakeNetplay&) = delete;
  FakeNetplay& operator=(const FakeNetplay&) = delete;

 private:
  static FakeNetplay& self(void* c) { return *static_cast<FakeNetplay*>(c); }
  // Building a std::string from a null pointer is undefined, so null becomes a visible word
  // instead.
  static std::string text(const char* s) { return s ? s : "(null)"; }
  int ask(const char* slot) {
    log.push_back(slot);
    return answer(slot);
  }
  int ask_with(const char* slot, int v) {
    log.push_back(std::string(slot) + " " + std::to_string(v));
    return answer(slot);
  }
  // The two names differ because the call is logged under the setter and the value stored under
  // the getter.
  void set(const char* slot, const char* key, int v) {
    log.push_back(std::string(slot) + " " + std::to_string(v));
    answers[key] = v;
  }
};
