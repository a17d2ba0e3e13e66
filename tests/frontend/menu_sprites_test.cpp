// The menus' pictures, drawn in code: painted once, on whichever thread asks first (start-up
// paints them beside the window), and the ones the menus find are those, whole.
#include <gtest/gtest.h>

#include <thread>

#include "engine/ui/sprites.h"
#include "game/frontend/menu_sprites.h"

namespace Robot {
namespace {

TEST(MenuSprites, PicturesPaintedOnAnotherThreadAreTheOnesTheMenusFind) {
  std::thread(PaintMenuSprites).join();
  RegisterMenuSprites();
  for (const char* name : {"lock", "unlock", "coin", "arrow_left", "arrow_right", "fade_right",
                           "level_plate", "level_next"}) {
    SCOPED_TRACE(name);
    const iron::ui::Sprite* s = iron::ui::Sprites::Find(name);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->texture, nullptr);
    ASSERT_EQ(s->texture->width, 96);
    ASSERT_EQ(s->texture->pixels.size(), size_t(96 * 96 * 4));
    // Drawn: some pixels (nearly) clear, some covered; every picture has both.
    int clear = 0, covered = 0;
    for (size_t i = 3; i < s->texture->pixels.size(); i += 4) {
      clear += s->texture->pixels[i] < 16;
      covered += s->texture->pixels[i] > 240;
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(covered, 0);
  }
  // Open and closed padlocks are different pictures.
  EXPECT_NE(iron::ui::Sprites::Find("lock")->texture->pixels, iron::ui::Sprites::Find("unlock")->texture->pixels);
}

}  // namespace
}  // namespace Robot
