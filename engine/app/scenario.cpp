/*
 * Plays a text script against a running world, one command a line, and stops at the first line
 * that fails. RunScenario reads the script, splits each line into words and hands them to a single
 * Runner, which keeps the current line's words in members that its helpers read. Commands act on
 * the world directly or advance it through the caller's frame callback; names that are not built
 * in are looked up in Commands. A failure inside a command is thrown as a Failure, however deep,
 * and becomes a result that names the script's path and line number.
 */
#include "engine/app/scenario.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/core/commands.h"
#include "engine/core/log.h"
#include "engine/core/own_files.h"
#include "engine/core/world.h"
#include "engine/data/fields.h"
#include "engine/data/scene_manager.h"

namespace iron {
namespace {

// Splits a line into words; "double quotes" keep spaces, a # outside quotes starts a comment.
bool Tokenize(const std::string& line, std::vector<std::string>* out, std::vector<bool>* quoted, std::string* error) {
  // Word i of `out` and flag i of `quoted` are pushed together, and the Runner indexes both alike.
  // A quote or a # counts only where a word begins: a#b is one word, while a #b is the word a and
  // a comment.
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    bool q = false;
    if (line[i] == '"') {
      q = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          word += line[i + 1];
          i += 2;
          continue;
        }
        if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        word += line[i++];
      }
      if (!closed) {
        *error = "unclosed quote";
        return false;
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    // An empty pair of quotes gets here as well and adds an empty word, so a script can pass an
    // empty text.
    out->push_back(word);
    quoted->push_back(q);
  }
  return true;
}

// A longer wait is a typo, not a test: an hour is 216,000 frames already.
constexpr float kMaxWaitSeconds = 3600.0f;
constexpr int kMaxFrames = 216000;
// The longest script we keep is a few kilobytes; a megabyte is no script.
constexpr size_t kMaxScenarioBytes = 1 << 20;

// The whole word must be a finite number: 1.5x, inf and nan are refused, as is 1e99, which
// overflows to infinity. `out` keeps its old value on failure.
bool ParseFloat(const std::string& s, float* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  if (*end != 0 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParseInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// An operation argument: a number, true/false, or text (quoted text is always text).
Arg ParseArg(const std::string& s, bool quoted) {
  if (quoted) return s;
  int i = 0;
  // The whole number is tried first because every one also parses as a float: 3 becomes an
  // int32_t, while 3.0 and 1e3 stop ParseInt half way and become floats.
  if (ParseInt(s, &i)) return int32_t(i);
  float f = 0;
  if (ParseFloat(s, &f)) return f;
  if (s == "true") return true;
  if (s == "false") return false;
  return s;
}

// Streams print six significant digits and drop trailing zeros, so the wait limit reads 3600 in a
// message, not 3600.000000.
std::string Fmt(float v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// The exception that ends a script: status 1 is a check that did not hold, 2 a script that could
// not be carried out. RunScenario passes the status on, and it ends up as the exit status of the
// play.
struct Failure {
  int status;
  std::string message;
};

class Runner {
 public:
  Runner(World& world, SceneManager& scenes, float frameTime, const std::function<void()>& frame)
      : world_(world), scenes_(scenes), frameTime_(frameTime), frame_(frame) {}

  void Frames(int n) {
    for (int i = 0; i < n; ++i) frame_();
  }

  // Needs at least one word, with `q` as long as `w`; RunScenario skips empty lines before it
  // calls this. The command's own name is dropped from both lists, so args_[0] is the first
  // argument.
  void Execute(std::vector<std::string>& w, std::vector<bool>& q) {
    const std::string cmd = w[0];
    args_ = std::vector<std::string>(w.begin() + 1, w.end());
    quoted_ = std::vector<bool>(q.begin() + 1, q.end());
    if (cmd == "wait") {
      float s = 0;
      Need(1, 1, "wait SECONDS");
      if (!ParseFloat(args_[0], &s) || s < 0 || s > kMaxWaitSeconds)
        ScriptError("wait takes a number of seconds from 0 to " + Fmt(kMaxWaitSeconds) + ", got '" + args_[0] + "'");
      // Real (unscaled) seconds, as a tester's watch counts them: a paused game still waits.
      const int frames = static_cast<int>(std::ceil(s / frameTime_ - 1e-4));
      // A part of a frame counts as a whole one: 0.02 s at 1/60 s is 1.2 frames, so 2 are played.
      // The small amount taken off before rounding up keeps a quotient just above 30 from becoming
      // 31.
      Frames(frames);
    } else if (cmd == "frames") {
      int n = 0;
      Need(1, 1, "frames N");
      if (!ParseInt(args_[0], &n) || n < 0 || n > kMaxFrames)
        ScriptError("frames takes a whole number from 0 to " + std::to_string(kMaxFrames) + ", got '" + args_[0] + "'");
      Frames(n);
    } else if (cmd == "load") {
      Need(1, 1, "load SCENE");
      auto load = scenes_.LoadSceneAsync(args_[0]);
      for (int i = 0; i < 600 && !load->isDone; ++i) frame_();
      if (load->failed) ScriptError("scene '" + args_[0] + "' did not load: " + load->error);
    } else if (cmd == "call") {
      Need(2, 3, "call PATH Component.Operation [ARG]");
      GameObject& o = Object(args_[0]);
      const size_t dot = args_[1].find('.');
      const TypeInfo* type = dot == std::string::npos ? nullptr : TypeRegistry::Find(args_[1].substr(0, dot));
      Component* c = type ? o.GetComponent(*type) : nullptr;
      if (!c) ScriptError("'" + args_[0] + "' has no component " + args_[1].substr(0, dot));
      // `type` is not null here: without a type `c` stays null, and ScriptError above throws.
      const OpInfo* op = type->FindOp(args_[1].substr(dot + 1));
      if (!op) ScriptError(type->name + " has no operation '" + args_[1].substr(dot + 1) + "'");
      op->invoke(c, args_.size() > 2 ? ParseArg(args_[2], quoted_[2]) : Arg{});
    } else if (cmd == "send") {
      Need(2, 3, "send PATH MESSAGE [ARG]");
      Object(args_[0]).SendMessage(args_[1], args_.size() > 2 ? ParseArg(args_[2], quoted_[2]) : Arg{});
    } else if (cmd == "set") {
      // The tokenizer has split such a list at its spaces: [0, 0, 1] arrives as three words from
      // args_[2] on and is joined again with single spaces. This has to happen before Need, which
      // would refuse the extra words.
      if (args_.size() > 3 && !quoted_[2]) {
        // A list written with spaces: [0, 0, 1]
        for (size_t i = 3; i < args_.size(); ++i) args_[2] += " " + args_[i];
        args_.resize(3);
      }
      Need(3, 3, "set PATH Component.field VALUE");
      Component* c = nullptr;
      const FieldInfo* f = nullptr;
      std::string error;
      if (!FindField(Object(args_[0]), args_[1], &c, &f, &error)) ScriptError(error);
      // The tokenizer took the quotes off; they are put back so that the field parser can tell the
      // text "5" from the number 5.
      const std::string text = quoted_[2] ? "\"" + args_[2] + "\"" : args_[2];
      if (!FieldFromText(*c, *f, text, &error)) ScriptError(args_[1] + ": " + error);
      // Reached only once the value has been accepted; a refused one has already thrown.
      c->OnFieldsWritten();
    } else if (cmd == "timescale") {
      float s = 0;
      Need(1, 1, "timescale SCALE");
      if (!ParseFloat(args_[0], &s) || s < 0) ScriptError("timescale takes a number >= 0");
      world_.clock().timeScale = s;
    } else if (cmd == "place") {
      Need(4, 5, "place PATH X Y Z [YAW]");
      float v[4] = {0, 0, 0, 0};
      // Need allows at most five arguments, so i - 1 stays within the four slots of `v`: X, Y, Z
      // and then YAW.
      for (size_t i = 1; i < args_.size(); ++i)
        if (!ParseFloat(args_[i], &v[i - 1])) ScriptError("place takes numbers, got '" + args_[i] + "'");
      Transform& t = Object(args_[0]).transform();
      t.SetPosition({v[0], v[1], v[2]});
      // Without YAW the object keeps its rotation; with it, the other two angles become 0.
      if (args_.size() == 5) t.SetEulerAngles({0, v[3], 0});
    } else if (cmd == "activate" || cmd == "deactivate") {
      Need(1, 1, cmd + " PATH");
      Object(args_[0]).SetActive(cmd == "activate");
    } else if (cmd == "expect") {
      if (args_.empty()) ScriptError("expect what?");
      Expect();
    } else {
      std::string usage;
      const CommandFn* fn = Commands::Find(cmd, &usage);
      if (!fn) ScriptError("unknown command '" + cmd + "'");
      RunExtension(*fn, usage, args_);
    }
  }

  [[noreturn]] void ScriptError(const std::string& m) { throw Failure{2, m}; }
  [[noreturn]] void CheckFailed(const std::string& what, const std::string& expected, const std::string& actual) {
    throw Failure{1, what + ": expected " + expected + ", got " + actual};
  }

 private:
  // Counts arguments without the command's name. Call it before reading args_ by index, since
  // nothing else checks the length.
  void Need(size_t min, size_t max, const std::string& usage) {
    if (args_.size() < min || args_.size() > max) ScriptError("usage: " + usage);
  }

  GameObject& Object(const std::string& path) {
    GameObject* o = world_.FindByPath(path);
    if (!o) ScriptError("no object '" + path + "'");
    return *o;
  }

  void RunExtension(const CommandFn& fn, const std::string& usage, std::vector<std::string> args) {
    // The extension gets its own copy of the arguments and a way to play frames, and reports back
    // through the context's message, expected and actual texts.
    CommandContext ctx{world_, std::move(args), [this](int n) { Frames(n); }, {}, {}, {}};
    // The two failing cases need no break: ScriptError and CheckFailed throw and do not return.
    switch (fn(ctx)) {
      case CommandResult::Ok: return;
      case CommandResult::ScriptError: ScriptError(ctx.message.empty() ? "usage: " + usage : ctx.message);
      case CommandResult::CheckFailed: CheckFailed(ctx.message, ctx.expected, ctx.actual);
    }
  }

  // The text shown by an object: the first string field named "text" of its components.
  bool TextOf(GameObject& o, std::string* out) {
    for (auto& c : o.components()) {
      // The kind is checked before the cast below, so a component whose "text" field is of another
      // kind is passed over and the search goes on.
      const FieldInfo* f = c->Type().FindField("text");
      if (f && f->type->kind == FieldKind::String) {
        *out = *static_cast<std::string*>(f->address(c.get()));
        return true;
      }
    }
    return false;
  }

  void Expect() {
    const std::string what = args_[0];
    // `a` leaves out the check's name as well, so a[i] is args_[i + 1] and its quoted flag is
    // quoted_[i + 1].
    std::vector<std::string> a(args_.begin() + 1, args_.end());
    auto need = [&](size_t min, size_t max, const std::string& usage) {
      if (a.size() < min || a.size() > max) ScriptError("usage: expect " + usage);
    };
    auto number = [&](const std::string& s, const char* name) {
      float v = 0;
      if (!ParseFloat(s, &v)) ScriptError(std::string(name) + " must be a number, got '" + s + "'");
      return v;
    };
    if (what == "active") {
      need(2, 2, "active PATH true|false");
      if (a[1] != "true" && a[1] != "false") ScriptError("expect active PATH true|false");
      GameObject* o = world_.FindByPath(a[0]);
      const bool want = a[1] == "true";
      // A missing object counts as inactive: expecting false holds for it, while expecting true
      // fails with "no such object". The other checks treat a missing object as a script error.
      const bool got = o && o->activeInHierarchy();
      if (!o && want) CheckFailed("active " + a[0], "true", "no such object");
      if (got != want) CheckFailed("active " + a[0], a[1], got ? "true" : "false");
    } else if (what == "text") {
      need(2, 2, "text PATH \"TEXT\"");
      std::string got;
      if (!TextOf(Object(a[0]), &got)) ScriptError("'" + a[0] + "' shows no text");
      if (got != a[1]) CheckFailed("text " + a[0], "\"" + a[1] + "\"", "\"" + got + "\"");
    } else if (what == "field") {
      need(3, 4, "field PATH Component.field VALUE [TOLERANCE]");
      Component* c = nullptr;
      const FieldInfo* f = nullptr;
      std::string error;
      if (!FindField(Object(a[0]), a[1], &c, &f, &error)) ScriptError(error);
      const std::string got = FieldToText(*c, *f);
      float want = 0, have = 0;
      // Numbers are compared by distance when a tolerance is given or when a float field is
      // compared with a number. Everything else, whole-number fields without a tolerance included,
      // is compared as text further down.
      if (a.size() == 4 || ((f->type->kind == FieldKind::Float) && ParseFloat(a[2], &want))) {
        const float tol = a.size() == 4 ? number(a[3], "tolerance") : 1e-4f;
        if (!ParseFloat(a[2], &want) || !ParseFloat(got, &have)) ScriptError("a tolerance needs a number field");
        if (std::abs(want - have) > tol) CheckFailed("field " + a[0] + " " + a[1], a[2], got);
        return;
      }
      // Compare as the field would store it: write the wanted value into a scratch copy.
      std::string wantText = quoted_.size() > 3 && quoted_[3] ? "\"" + a[2] + "\"" : a[2];
      const std::string saved = got;
      // The value is written into the live component and read back, so that both sides have the
      // same spelling. The saved text must go back before the comparison, because CheckFailed
      // throws and would leave the wanted value in place.
      if (!FieldFromText(*c, *f, wantText, &error)) ScriptError(a[1] + ": " + error);
      const std::string wantNormal = FieldToText(*c, *f);
      FieldFromText(*c, *f, saved, &error);
      if (wantNormal != got) CheckFailed("field " + a[0] + " " + a[1], wantNormal, got);
    } else if (what == "position") {
      need(4, 5, "position PATH X Y Z [TOLERANCE]");
      const glm::vec3 want(number(a[1], "x"), number(a[2], "y"), number(a[3], "z"));
      const float tol = a.size() == 5 ? number(a[4], "tolerance") : 0.01f;
      const glm::vec3 got = Object(a[0]).transform().position();
      // The tolerance is a straight-line distance, not one per axis: 0.008 off on both x and y is
      // about 0.0113 and fails the default 0.01.
      if (glm::length(got - want) > tol)
        CheckFailed("position " + a[0], "(" + a[1] + ", " + a[2] + ", " + a[3] + ") within " + Fmt(tol),
                    "(" + Fmt(got.x) + ", " + Fmt(got.y) + ", " + Fmt(got.z) + ")");
    } else if (what == "scene") {
      need(1, 1, "scene NAME");
      if (scenes_.activeScene() != a[0]) CheckFailed("scene", "\"" + a[0] + "\"", "\"" + scenes_.activeScene() + "\"");
    } else if (what == "timescale") {
      need(1, 1, "timescale SCALE");
      const float want = number(a[0], "scale");
      if (std::abs(world_.clock().timeScale - want) > 1e-5f)
        CheckFailed("timescale", a[0], Fmt(world_.clock().timeScale));
    } else if (what == "time") {
      need(1, 2, "time SECONDS [TOLERANCE]");
      const float want = number(a[0], "seconds");
      // Half a frame either way, because time moves in whole frames: at 1/60 s the default is
      // about 0.0084 s.
      const float tol = a.size() == 2 ? number(a[1], "tolerance") : frameTime_ * 0.5f + 1e-4f;
      if (std::abs(static_cast<float>(world_.clock().time) - want) > tol)
        CheckFailed("time", a[0], Fmt(static_cast<float>(world_.clock().time)));
    } else if (what == "log") {
      // The word "contains" may be left out.
      if (!a.empty() && a[0] == "contains") a.erase(a.begin());
      need(1, 1, "log contains \"TEXT\"");
      if (!log_.Contains(a[0])) CheckFailed("log", "a line containing \"" + a[0] + "\"", "none");
    } else {
      std::string usage;
      const CommandFn* fn = Commands::FindCheck(what, &usage);
      if (!fn) ScriptError("unknown check '" + what + "'");
      RunExtension(*fn, usage, a);
    }
  }

  World& world_;
  SceneManager& scenes_;
  float frameTime_;
  // A reference, not a copy: the caller's function must outlive the Runner. Play passes a lambda,
  // so this refers to a temporary that lasts until RunScenario returns.
  const std::function<void()>& frame_;
  std::vector<std::string> args_;
  std::vector<bool> quoted_;
  LogCapture log_;
};

}  // namespace

ScenarioResult RunScenario(const std::string& path, World& world, SceneManager& scenes, float frameTime,
                           const std::function<void()>& frame) {
  // A script is a plain file of a bounded size: a folder, a pipe or /dev/zero is a script error,
  // not an empty script that "held" nor an endless one.
  std::string text, why;
  if (own_files::ReadPlainFile(path, kMaxScenarioBytes, text, &why, own_files::Links::Follow) != own_files::ReadStatus::Ok)
    return {2, path + ": script error: cannot read the scenario (" + why + ")"};
  std::istringstream in(text);
  // One Runner serves the whole script, so its log capture spans all lines, while the arguments
  // are replaced by each command.
  Runner runner(world, scenes, frameTime, frame);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> words;
    std::vector<bool> quoted;
    std::string error;
    const std::string where = path + ":" + std::to_string(lineNo) + ": ";
    if (!Tokenize(line, &words, &quoted, &error)) return {2, where + error};
    if (words.empty()) continue;
    try {
      runner.Execute(words, quoted);
    } catch (const Failure& f) {
      return {f.status, where + (f.status == 1 ? "check failed: " : "script error: ") + f.message};
    }
  }
  return {0, path + ": all checks held"};
}

}  // namespace iron
