// Primitive meshes: one table of shapes, each checked for its size of data, unit normals, bounds
// that match the asked size, and triangles that all face outward (every primitive is convex).
#include "engine/render/mesh.h"

#include <gtest/gtest.h>

namespace iron::test {
namespace {

struct Case {
  const char* name;
  MeshDesc desc;
  size_t vertices;  // 0: not checked
  // As with the vertices, 0 leaves the count unchecked; the capsule uses this for both.
  size_t triangles;
  glm::vec3 extent;  // expected bounds size
};

TEST(PrimitiveMeshTest, EveryPrimitiveIsClosedSizedAndFacesOutward) {
  // Three different sides, so a shape that swaps two axes fails the bounds check.
  const glm::vec3 s(2.0f, 1.0f, 3.0f);
  // Corners are repeated wherever faces need their own normals: a box has 8 corners but 6 x 4 = 24
  // vertices. The smooth cylinder still needs separate cap vertices, since the rim normals point
  // along the axis there.
  const Case cases[] = {
      {"box", {Primitive::Box, s}, 24, 12, s},
      // 6 faces x 4 + 12 edge strips x 4 + 8 corners x 3
      {"bevelbox", {Primitive::BevelBox, s, {}, 0, 0.1f}, 96, 44, s},
      // 12 sides (flat quads) + two 12-gon caps of 10 triangles each
      {"cylinder", {Primitive::Cylinder, s, {}, 12}, 12 * 4 + 24, 12 * 2 + 20, s},
      {"cylinder smooth",
       {Primitive::Cylinder, s, {}, 12, 0.08f, 0.0f, true},
       12 * 6 + 24,
       12 * 2 + 20,
       s},
      {"cone", {Primitive::Cone, s, {}, 8}, 8 * 3 + 8, 8 + 6, s},
      {"sphere", {Primitive::Sphere, s, {}, 12}, 0, 12 * 2 + 12 * 2 * 4, s},
      {"capsule", {Primitive::Capsule, {1.0f, 3.0f, 1.0f}, {}, 8}, 0, 0, {1.0f, 3.0f, 1.0f}},
      {"plane", {Primitive::Plane, {4.0f, 0.0f, 2.0f}, {}, 2}, 16, 8, {4.0f, 0.0f, 2.0f}},
      {"wedge", {Primitive::Wedge, s}, 4 + 4 + 4 + 3 + 3, 2 + 2 + 2 + 1 + 1, s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = BuildPrimitive(c.desc);
    if (c.vertices) {
      EXPECT_EQ(mesh->vertices.size(), c.vertices);
    }
    if (c.triangles) {
      EXPECT_EQ(mesh->triangleCount(), c.triangles);
    }
    // Rows without an expected count still need at least one triangle, or the winding loop below
    // would pass with nothing checked.
    ASSERT_GT(mesh->triangleCount(), 0u);
    const glm::vec3 size = mesh->bounds().max - mesh->bounds().min;
    EXPECT_NEAR(size.x, c.extent.x, 1e-4f);
    EXPECT_NEAR(size.y, c.extent.y, 1e-4f);
    EXPECT_NEAR(size.z, c.extent.z, 1e-4f);
    glm::vec3 centre(0.0f);  // the mean of the corners lies inside a convex shape
    for (const Vertex& v : mesh->vertices) centre += v.position / float(mesh->vertices.size());
    int inward = 0, againstNormal = 0;
    for (const Vertex& v : mesh->vertices) EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
    for (size_t i = 0; i < mesh->indices.size(); i += 3) {
      const Vertex &a = mesh->vertices[mesh->indices[i]], &b = mesh->vertices[mesh->indices[i + 1]],
                   &d = mesh->vertices[mesh->indices[i + 2]];
      // The cross product follows the order of the corners, so its direction shows which side the
      // triangle faces.
      const glm::vec3 n = glm::cross(b.position - a.position, d.position - a.position);
      const glm::vec3 mid = (a.position + b.position + d.position) / 3.0f;
      // In a convex shape, each outward normal points away from the centre. The plane is left out
      // because its centre lies in its own surface, which makes the product 0. Elsewhere 0 means a
      // triangle with no area, and it counts as a failure.
      if (c.desc.primitive != Primitive::Plane && glm::dot(n, mid - centre) <= 0.0f) ++inward;
      // The three normals are added because on smooth shapes they differ from corner to corner and
      // from the face itself.
      if (glm::dot(n, a.normal + b.normal + d.normal) <= 0.0f) ++againstNormal;
    }
    EXPECT_EQ(inward, 0) << "triangles wound inward";
    EXPECT_EQ(againstNormal, 0) << "triangles wound against their normals";
  }
}

TEST(PrimitiveMeshTest, EqualDescriptionsShareOneCachedMesh) {
  const MeshDesc a{Primitive::BevelBox, {1.0f, 2.0f, 1.0f}};
  MeshDesc b = a;
  // This compares the pointers, so equal contents in two separate meshes would not pass.
  EXPECT_EQ(GetPrimitiveMesh(a), GetPrimitiveMesh(b));
  // Each field that shapes the mesh has to be part of the cache key; otherwise a taller box would
  // get the shorter one's mesh.
  b.size.y = 2.5f;
  EXPECT_NE(GetPrimitiveMesh(a), GetPrimitiveMesh(b));
}

TEST(PrimitiveMeshTest, CentreOffsetMovesTheShapeOffItsPivot) {
  MeshDesc d{Primitive::Box, {1.0f, 2.0f, 1.0f}, {0.0f, -1.0f, 0.0f}};
  auto mesh = BuildPrimitive(d);
  // Height 2 around a centre at -1 runs from -2 to 0, so the top sits on the pivot.
  EXPECT_NEAR(mesh->bounds().max.y, 0.0f, 1e-5f);  // a limb hanging from its joint
  EXPECT_NEAR(mesh->bounds().min.y, -2.0f, 1e-5f);
}

TEST(PrimitiveMeshTest, MergedMeshKeepsEveryPartAndItsColour) {
  MeshBuilder b;
  b.AddPrimitive({Primitive::Box}, glm::mat4(1.0f), {1, 0, 0, 1});
  glm::mat4 up(1.0f);
  // glm stores matrices by column, so the fourth column is the translation: 2 up.
  up[3] = glm::vec4(0, 2, 0, 1);
  b.AddPrimitive({Primitive::Wedge}, up, {0, 0, 1, 1});
  auto mesh = b.Build("house");
  EXPECT_EQ(mesh->triangleCount(), 12u + 8u);
  // The wedge is 1 high and centred, so its top is at 2 + 0.5.
  EXPECT_NEAR(mesh->bounds().max.y, 2.5f, 1e-5f);
  // Parts are appended in the order they were added: the first vertex belongs to the box and the
  // last to the wedge. Colours become bytes, 1 turning into 255.
  EXPECT_EQ(mesh->vertices.front().color, glm::u8vec4(255, 0, 0, 255));
  EXPECT_EQ(mesh->vertices.back().color, glm::u8vec4(0, 0, 255, 255));
}

TEST(PrimitiveMeshTest, NamesParseInAnyCase) {
  Primitive p;
  EXPECT_TRUE(ParsePrimitive("BevelBox", &p));
  EXPECT_EQ(p, Primitive::BevelBox);
  EXPECT_TRUE(ParsePrimitive("capsule", &p));
  EXPECT_EQ(p, Primitive::Capsule);
  // For an unknown name only the return value counts; a caller must not rely on what p holds then.
  EXPECT_FALSE(ParsePrimitive("teapot", &p));
}

}  // namespace
}  // namespace iron::test
