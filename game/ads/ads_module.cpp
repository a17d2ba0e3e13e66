// The program's side of the advertising hooks: the --ads-preview switch, and the analytics table
// committed and closed when the program ends.
#include "engine/app/app.h"
#include "kits/adsframework/custom_analytics.h"
#include "kits/adsframework/vorn_ads.h"

namespace Robot {
namespace {

const bool registered = [] {
  iron::RegisterAppFlag({"--ads-preview", "", "draw labelled placeholders where advertisements would show",
                         [](const std::string&, std::string*) {
                           Vorn_Ads::previewAds = true;
                           return true;
                         }});
  iron::RegisterAppModule({"ads", 31, nullptr, [] { CustomAnalytics::Close(); }, nullptr, nullptr,
                                  nullptr, nullptr});
  return true;
}();

}  // namespace
}  // namespace Robot
