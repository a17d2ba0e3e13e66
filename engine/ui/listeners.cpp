/*
 * Turns the call strings of a listener list into operations on components and runs them. For each
 * entry, Resolve splits the string with ParseCall, picks the target object, looks up component and
 * operation, and prepares the argument. InvokeListeners then calls the operation, or sends a
 * message when no component is named, while ValidateListeners stops after resolving. Both report
 * through ReportOnce and so share its memory of what was already logged.
 */
#include "engine/ui/listeners.h"

#include <charconv>
#include <set>

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace iron::ui {
namespace {

// Converts a written argument to the kind an operation takes. False when it does not read as one.
bool Convert(std::string_view text, ArgKind kind, Arg* out) {
  const char* end = text.data() + text.size();
  switch (kind) {
    case ArgKind::None:
      *out = {};
      return true;
    case ArgKind::String:
      *out = std::string(text);
      return true;
    case ArgKind::Bool:
      if (text == "true" || text == "1")
        *out = true;
      else if (text == "false" || text == "0")
        *out = false;
      else
        return false;
      return true;
    case ArgKind::Int: {
      int32_t v = 0;
      auto [p, ec] = std::from_chars(text.data(), end, v);
      // The whole text has to be used up: "3" converts, while "3.5" and "3x" stop early with p
      // before end and are refused. An out-of-range number sets ec.
      if (ec != std::errc() || p != end) return false;
      *out = v;
      return true;
    }
    case ArgKind::Float: {
      float v = 0;
      auto [p, ec] = std::from_chars(text.data(), end, v);
      if (ec != std::errc() || p != end) return false;
      *out = v;
      return true;
    }
  }
  return false;
}

struct Resolved {
  GameObject* target = nullptr;
  Component* component = nullptr;  // null for a message
  const OpInfo* op = nullptr;
  Arg arg;
};

// Finds what entry i of a list calls. Returns an empty string or what is wrong.
std::string Resolve(Component& owner, const std::vector<Ref<GameObject>>& targets,
                    const std::string& call, size_t i, const Arg& value, Resolved* out) {
  ParsedCall pc;
  if (!ParseCall(call, &pc)) return "\"" + call + "\" is not Component.Operation[:argument]";
  // A list of targets shorter than the calls is fine: a missing or null entry falls back to the
  // control's own object.
  out->target = i < targets.size() && targets[i] ? targets[i].get() : &owner.gameObject();
  // Returns before any lookup, so a message that no component receives is not reported as an
  // error.
  if (pc.type.empty()) {  // a message: every receiver converts the argument itself
    out->arg = pc.hasArg ? Arg(std::string(pc.arg)) : value;
    return {};
  }
  const TypeInfo* type = TypeRegistry::Find(pc.type);
  if (!type) return "no component type \"" + std::string(pc.type) + "\"";
  out->component = out->target->GetComponent(*type);
  if (!out->component) return "'" + out->target->Path() + "' has no " + std::string(pc.type);
  out->op = out->component->Type().FindOp(pc.op);
  if (!out->op) return std::string(pc.type) + " has no operation \"" + std::string(pc.op) + "\"";
  if (pc.hasArg) {
    if (!Convert(pc.arg, out->op->arg, &out->arg))
      return "\"" + std::string(pc.arg) + "\" is not an argument " + std::string(pc.op) + " takes";
  } else {
    // The control's value goes through as it is, without Convert; only written arguments are
    // checked against the operation's kind.
    out->arg = value;
  }
  return {};
}

// Reports a bad entry once per control, list and call.
void ReportOnce(Component& owner, std::string_view list, const std::string& call,
                const std::string& what) {
  static std::set<std::string> reported;
  // `what` is not part of the key, so the same call failing later for another reason stays silent.
  // The set lives as long as the program.
  std::string key = owner.gameObject().Path() + "|" + std::string(list) + "|" + call;
  if (!reported.insert(std::move(key)).second) return;
  Log::Error("UI: '", owner.gameObject().Path(), "' ", owner.Type().name, ".", list, ": ", what);
}

}  // namespace

bool ParseCall(std::string_view call, ParsedCall* out) {
  *out = {};
  // The first colon is cut off before the dot is looked for, so an argument may hold dots and
  // colons: "A.Set:1.5:x" gives type "A", op "Set" and arg "1.5:x". A trailing colon counts as an
  // empty argument. The results are views into `call`, whose characters must outlive them.
  const size_t colon = call.find(':');
  if (colon != std::string_view::npos) {
    out->arg = call.substr(colon + 1);
    out->hasArg = true;
    call = call.substr(0, colon);
  }
  const size_t dot = call.find('.');
  if (dot != std::string_view::npos) {
    out->type = call.substr(0, dot);
    out->op = call.substr(dot + 1);
    if (out->type.empty()) return false;
  } else {
    out->op = call;
  }
  // A second dot before the colon is refused: "A.B.C" leaves "B.C" as the operation.
  return !out->op.empty() && out->op.find('.') == std::string_view::npos;
}

void InvokeListeners(Component& owner, std::string_view list,
                     const std::vector<Ref<GameObject>>& targets,
                     const std::vector<std::string>& calls, const Arg& value) {
  // A listener may change the list (or destroy the control's object, which is deferred): walk
  // a copy of the calls and the targets.
  if (calls.empty()) return;
  const std::vector<std::string> callsNow = calls;
  const std::vector<Ref<GameObject>> targetsNow = targets;
  for (size_t i = 0; i < callsNow.size(); ++i) {
    Resolved r;
    // Each entry is resolved just before its call, not all in advance, so it sees what earlier
    // listeners did to the objects. A bad entry does not stop those after it.
    if (std::string err = Resolve(owner, targetsNow, callsNow[i], i, value, &r); !err.empty()) {
      ReportOnce(owner, list, callsNow[i], err);
      continue;
    }
    if (r.component) {
      r.op->invoke(r.component, r.arg);
    } else {
      ParsedCall pc;
      // Resolved does not keep the operation's name, so the string is split again; this cannot
      // fail, as Resolve has already parsed it.
      ParseCall(callsNow[i], &pc);
      r.target->SendMessage(pc.op, r.arg);
    }
  }
}

int ValidateListeners(Component& owner, std::string_view list,
                      const std::vector<Ref<GameObject>>& targets,
                      const std::vector<std::string>& calls) {
  int bad = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    Resolved r;
    if (std::string err = Resolve(owner, targets, calls[i], i, {}, &r); !err.empty()) {
      ReportOnce(owner, list, calls[i], err);
      // Counted even when ReportOnce stays silent because the entry was logged before.
      ++bad;
    }
  }
  return bad;
}

}  // namespace iron::ui
