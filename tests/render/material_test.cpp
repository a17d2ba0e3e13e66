// Materials are shared assets by name: a texture set on one reaches every renderer that uses it.
// Textures made in code have the patterns their names promise.
#include "engine/render/material.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/texture.h"

namespace iron::test {
namespace {

TEST(MaterialTest, TextureSetOnASharedMaterialReachesEveryRendererUsingIt) {
  World w;
  auto* a = w.CreateObject("RobotA")->AddComponent<MeshRenderer>();
  auto* b = w.CreateObject("RobotB")->AddComponent<MeshRenderer>();
  auto* other = w.CreateObject("Car")->AddComponent<MeshRenderer>();
  // Materials live for the whole process, so the names are ones used by this test alone; a shared
  // name would bring in another test's textures.
  a->material = "test_skin_even";
  b->material = "test_skin_even";
  other->material = "test_skin_odd";
  // The same pointer, not an equal copy: that is why setting a texture once is enough.
  ASSERT_EQ(a->sharedMaterial(), b->sharedMaterial());

  // What the hangar does with the chosen skin: the same texture in all three slots.
  TexturePtr skin = MakeCamoTexture({{0.2f, 0.3f, 0.1f, 1}, {0.5f, 0.5f, 0.2f, 1}}, 4);
  Material* m = Materials::Get("test_skin_even");
  for (std::string_view slot : {kMainTex, kEmissionMap, kDetailAlbedoMap})
    m->SetTexture(slot, skin);

  // Read back with literal names instead of the constants, which also pins the strings that data
  // files use.
  for (MeshRenderer* r : {a, b}) {
    EXPECT_EQ(r->sharedMaterial()->GetTexture("_MainTex"), skin);
    EXPECT_EQ(r->sharedMaterial()->GetTexture("_EmissionMap"), skin);
    EXPECT_EQ(r->sharedMaterial()->GetTexture("_DetailAlbedoMap"), skin);
  }
  EXPECT_EQ(other->sharedMaterial()->GetTexture("_MainTex"), nullptr);
  // The material outlives the world (the next scene sees the skin).
  w.Destroy(&a->gameObject());
  // Gives the destroyed object a frame to really go, so the check after it does not see a renderer
  // that is still alive.
  w.Frame(1.0f / 60.0f);
  EXPECT_EQ(Materials::Find("test_skin_even")->GetTexture(kMainTex), skin);
}

TEST(MaterialTest, DefinitionsFromJsonSetFieldsAndNameTheBadField) {
  ASSERT_TRUE(Materials::Define(R"({"test_glow": {"color": "#ff8000", "emissionColor": [1, 1, 0],
      "_MainTex": "stripes #ffffff #000000 4", "tiling": 2, "unlit": true}})"));
  Material* m = Materials::Find("test_glow");
  ASSERT_NE(m, nullptr);
  // The green byte of #ff8000 is 0x80, which is 128 of 255, or about 0.502.
  EXPECT_NEAR(m->color.g, 128.0f / 255.0f, 1e-3f);
  EXPECT_EQ(m->emissionColor.b, 0.0f);
  // One number in the file sets both axes.
  EXPECT_EQ(m->tiling, glm::vec2(2.0f));
  EXPECT_TRUE(m->unlit);
  ASSERT_NE(m->GetTexture(kMainTex), nullptr);

  LogCapture log;
  // The second argument is only a label for the message, which must lead the reader to file,
  // material and field.
  EXPECT_FALSE(Materials::Define(R"({"test_bad": {"smoothness": "shiny"}})", "materials.json"));
  EXPECT_TRUE(log.Contains(
      "materials.json: material \"test_bad\", field \"smoothness\": expected a number"));
}

TEST(TextureTest, GeneratedPatternsLookLikeTheirNames) {
  const Color red{1, 0, 0, 1}, white{1, 1, 1, 1};
  // Four pairs over 64 pixels make 16 per pair and 8 per band: x = 2 is red, 10 is white and 18 is
  // red again.
  auto stripes = MakeStripesTexture(red, white, 4, 0, 64);
  // Four red and four white bands of 8 pixels across.
  EXPECT_EQ(stripes->GetPixel(2, 10), glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(stripes->GetPixel(10, 10), glm::vec4(1, 1, 1, 1));
  // Another row as well as another band, so bands running the wrong way would be noticed.
  EXPECT_EQ(stripes->GetPixel(18, 40), glm::vec4(1, 0, 0, 1));

  auto camo = MakeCamoTexture(
      {{0.1f, 0.2f, 0.1f, 1}, {0.4f, 0.4f, 0.2f, 1}, {0.2f, 0.1f, 0.05f, 1}}, 3, 64);
  // The red channel is enough to tell the colours apart, as the three differ in it: 0.4 gives 102
  // and 0.2 gives 51. A blended edge would add a fourth value.
  std::set<uint32_t> colours;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) colours.insert(uint32_t(camo->GetPixel(x, y).r * 255.0f + 0.5f));
  EXPECT_EQ(colours.size(), 3u) << "every camouflage colour shows, nothing else";
  auto panels = MakePanelTexture({0.8f, 0.8f, 0.8f, 1}, {0.2f, 0.2f, 0.2f, 1}, 2, 64);
  // Thresholds instead of exact values leave room for slight shading, while the seam at 0.2 and
  // the panel at 0.8 stay far apart.
  EXPECT_LT(panels->GetPixel(0, 5).r, 0.3f) << "a seam at the panel edge";
  EXPECT_GT(panels->GetPixel(10, 10).r, 0.7f) << "plain panel inside";

  EXPECT_NE(Textures::Get("camo_green"), nullptr);
  // Two lookups must give one shared texture, not two equal ones.
  EXPECT_EQ(Textures::Get("camo_green"), Textures::Get("camo_green"));
  EXPECT_NE(Textures::Get("checker #000000 #ffffff 4"), nullptr);
  LogCapture log;
  EXPECT_EQ(Textures::Get("plaid"), nullptr);
  EXPECT_TRUE(log.Contains("no texture named \"plaid\""));
}

}  // namespace
}  // namespace iron::test
