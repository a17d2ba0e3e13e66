/*
 * Vets a link and hands it to an opener that can be swapped. OpenURL copies the text, lets
 * IsOpenableUrl judge it, emits a trace record, then calls the installed opener or SdlOpen, and
 * keeps the link when that reports success. The opener and the last link live in one shared state
 * behind D().
 */
#include "engine/input/device.h"

#include <SDL.h>

#include <cctype>

#include "engine/core/log.h"
#include "engine/core/trace.h"
#include "engine/input/input.h"

namespace iron {
namespace {

constexpr size_t kMaxUrlLength = 2048;

struct DeviceState {
  std::function<bool(const std::string&)> opener;
  std::string lastUrl;
};

DeviceState& D() {
  static DeviceState d;
  return d;
}

// `prefix` must be given in lower case, since only `s` is folded.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Printable ASCII without the characters RFC 3986 never allows in a link.
bool IsUrlChar(char c) {
  // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
  // unsigned, the second refuses them.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
         c == '[' || c == ']';
}

bool SdlOpen(const std::string& url) {
  // Returning true lets OpenURL record the link though nothing was started.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    Log::Info("Device: no window, not starting a browser for ", url);
    return true;
  }
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log::Warning("Device: could not open ", url, ": ", SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace

void Device::Quit() {
  Input::RequestQuit();
}

bool Device::IsOpenableUrl(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrlLength) return false;
  size_t rest;
  if (StartsWithNoCase(url, "https://"))
    rest = 8;
  else if (StartsWithNoCase(url, "http://"))
    rest = 7;
  else
    return false;
  for (char c : url)
    if (!IsUrlChar(c)) return false;
  size_t host = 0;
  for (size_t i = rest; i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#';
       ++i, ++host)
    if (!IsHostChar(url[i])) return false;  // no user-info ("@"), nothing but a host and a port
  return host > 0;
}

bool Device::OpenURL(std::string_view url) {
  const std::string u(url);
  if (!IsOpenableUrl(u)) {
    Log::Warning("Device: refused to open \"", u, "\": only http:// and https:// links open");
    return false;
  }
  // Emitted before the opener runs, so a link that then fails to open is traced too.
  Trace::Emit("url", {{"url", u}});
  const bool ok = D().opener ? D().opener(u) : SdlOpen(u);
  if (ok) D().lastUrl = u;
  return ok;
}

const std::string& Device::lastOpenedUrl() {
  return D().lastUrl;
}

void Device::SetUrlOpener(std::function<bool(const std::string&)> opener) {
  D().opener = std::move(opener);
}

}  // namespace iron
