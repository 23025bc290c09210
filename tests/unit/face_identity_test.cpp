// SPDX-License-Identifier: MIT
// The faces that must not change by a single pixel: the dock at 96 and 128
// pixels and the one-column popup of a machine with up to a hundred cores and
// loads under 100. Each picture is known by the FNV-1a hash of its bytes,
// taken from the faces as they were drawn before the tidy columns, the fitted
// figures and the rows kept clear of the bevel came in. The hashes hold for
// the test font and the FreeType that rasterizes it; a new FreeType that
// shades edges differently changes them all at once.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "../support/picture.hpp"
#include "../support/test_font.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "frame/face_input.hpp"

namespace {

Figures figures(double usage, std::array<double, 3> load, std::size_t cores = 0) {
    Figures f{.usage = usage, .load = load, .cores = {}};
    f.cores.resize(cores);
    for (std::size_t k = 0; k < cores; ++k)
        f.cores[k] = static_cast<double>((k * 37) % 101);
    return f;
}

// The colours of the default settings, or of the zenburn theme's.
Palette themed(bool zenburn) {
    Settings s = Settings::defaults();
    if (zenburn) {
        s.theme = "zenburn";
        s.color = ZENBURN_COLOR;
        s.dim_color = ZENBURN_DIM_COLOR;
    }
    return palette_of(s);
}

class FacesKept : public ::testing::Test {
  protected:
    void SetUp() override {
        QUARLET_SKIP_WITHOUT_TEST_FONT();
        std::string why;
        font_ = test_support::test_font(&why);
        ASSERT_NE(font_, nullptr) << why;
    }
    Font* font_ = nullptr;
};

} // namespace

TEST_F(FacesKept, DockAt96And128) {
    struct Case {
        std::uint32_t size;
        double usage;
        std::array<double, 3> load;
        bool zenburn;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {96, 37.0, {0.52, 1.5, 12.0}, false, 14031141403170876682u},
        {96, 37.0, {0.52, 1.5, 12.0}, true, 8605505400938648233u},
        {96, 0.0, {0.0, 0.0, 0.0}, false, 16760986804602224758u},
        {96, 100.0, {99.99, 99.99, 99.99}, false, 15111105243977119599u},
        {96, 8.0, {2.96, 2.41, 1.87}, true, 8314952074264159130u},
        {128, 37.0, {0.52, 1.5, 12.0}, false, 9659289682105135476u},
        {128, 37.0, {0.52, 1.5, 12.0}, true, 1781701011509479101u},
        {128, 0.0, {0.0, 0.0, 0.0}, false, 10750435521100728248u},
        {128, 100.0, {99.99, 99.99, 99.99}, false, 1879396233649311680u},
        {128, 8.0, {2.96, 2.41, 1.87}, true, 1164783737263286997u},
    };
    for (const Case& c : cases) {
        PixelBuffer b(c.size, c.size);
        paint_dock_face(b, *font_, themed(c.zenburn), figures(c.usage, c.load));
        EXPECT_EQ(picture::fnv1a(b.bytes), c.hash)
            << c.size << " px at " << c.usage << " %, loads " << c.load[0] << " " << c.load[1]
            << " " << c.load[2] << (c.zenburn ? ", zenburn" : "");
    }
}

TEST_F(FacesKept, OneColumnPopupUpToAHundredCores) {
    struct Case {
        std::size_t cores;
        std::array<double, 3> load;
        bool zenburn;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {0, {0.0, 1.5, 10.0}, false, 16346549533084669422u},
        {8, {2.96, 2.41, 1.87}, false, 644364709975498919u},
        {8, {2.96, 2.41, 1.87}, true, 6140217868162566648u},
        {33, {99.99, 99.99, 99.99}, false, 3150516343256560124u},
        {64, {0.52, 12.0, 99.99}, false, 9647451185138455398u},
        {100, {9.99, 10.0, 0.0}, false, 6507080561758049613u},
    };
    for (const Case& c : cases) {
        // A screen tall enough for one column.
        const PopupLayout layout = layout_popup(*font_, c.cores, c.load, 1920, 4000);
        ASSERT_FALSE(layout.reflowed) << c.cores;
        const auto face =
            popup_face_image(layout, *font_, themed(c.zenburn), figures(41.0, c.load, c.cores));
        ASSERT_TRUE(face);
        EXPECT_EQ(face->width, 472);
        EXPECT_EQ(picture::fnv1a(face->bytes), c.hash) << c.cores << " cores";
    }
}
