// SPDX-License-Identifier: MIT
// Drawing cost of the two faces, of packing a frame into the screen's pixel
// format, and of measuring the popup's sample text, without X. The faces are
// measured with the font's glyph cache and, for comparison, without it
// ("uncached": every glyph measured and rasterized by FreeType each time).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "../tests/support/busy_figures.hpp"
#include "../tests/support/test_font.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "drawing/text.hpp"
#include "fontfind/find_font.hpp"
#include "frame/face_input.hpp"
#include "x11/pixel_format.hpp"

namespace {

// The test font opened as the program opens its font (a regular file is read
// by FreeType as it needs it), with the glyph cache on or off.
Font open_bench_font(bool cached) {
    auto opened = open_font_file(test_support::TEST_FONT_PATH);
    auto parsed = opened ? parse_font(std::move(*opened)) : std::unexpected(opened.error());
    if (!parsed) {
        std::cerr << "quarlet_bench: cannot load " << test_support::TEST_FONT_PATH << ": "
                  << parsed.error().text << "\n";
        std::exit(1);
    }
    parsed->glyphs.enabled = cached;
    return std::move(*parsed);
}

Font& bench_font() {
    static Font font = open_bench_font(true);
    return font;
}

// A font of its own with the glyph cache turned off.
Font& uncached_font() {
    static Font font = open_bench_font(false);
    return font;
}

// The untimed first frame, after which the monitor closes the font's face
// (every glyph is cached by then; the face opens again only for one that is
// not), so that the timed frames find the font as the monitor has it.
void paint_first_frame(PixelBuffer& buffer, Font& font, const Palette& palette,
                       const Figures& figures) {
    paint_dock_face(buffer, font, palette, figures);
    close_face(font);
}

// Argument 1 of the benchmarks that take it: 1 with the cache, 0 without.
Font& font_for(std::int64_t cached) {
    return cached != 0 ? bench_font() : uncached_font();
}

void BM_paint_dock_face(benchmark::State& state) {
    Font& font = font_for(state.range(1));
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const Palette palette = palette_of(Settings::defaults());
    const Figures figures = test_support::busy_figures(8);
    PixelBuffer buffer(size, size);
    paint_first_frame(buffer, font, palette, figures);
    for (auto _ : state) {
        paint_dock_face(buffer, font, palette, figures);
        benchmark::DoNotOptimize(buffer.bytes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_paint_dock_face)
    ->ArgNames({"size", "cached"})
    ->ArgsProduct({{64, 96, 128, 1024}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// The popup's own paint: a fresh zeroed buffer of the window's size, then the face.
// The screen's pixel format by its depth: the usual 24 bits (the host's byte
// order) or 10 bits per channel.
PixelPacking bench_packing(std::int64_t depth) {
    if (depth == 30)
        return pixel_packing({0x3ff00000, 0xffc00, 0x3ff, true});
    return pixel_packing({0xff0000, 0xff00, 0xff, true});
}

// The usual and the largest dock, each at depth 24 and 30.
void sizes_and_depths(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "depth"});
    for (std::int64_t size : {96, 1024})
        for (std::int64_t depth : {24, 30})
            b->Args({size, depth});
    b->Unit(benchmark::kMicrosecond);
}

// One dock frame up to the bytes PutImage sends: the paint and the packing.
void BM_dock_frame(benchmark::State& state) {
    Font& font = bench_font();
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const PixelPacking packing = bench_packing(state.range(1));
    const Palette palette = palette_of(Settings::defaults());
    const Figures figures = test_support::busy_figures(8);
    PixelBuffer buffer(size, size);
    paint_first_frame(buffer, font, palette, figures);
    for (auto _ : state) {
        paint_dock_face(buffer, font, palette, figures);
        pack_pixels(packing, buffer.bytes);
        benchmark::DoNotOptimize(buffer.bytes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_dock_frame)->Apply(sizes_and_depths);

// One dock frame (the paint and the packing) after a pause of two seconds,
// as the monitor paints it: the processor's caches have gone cold in between,
// but the font's glyph cache (filled by an untimed first frame) is kept.
// Few iterations, timed by hand around the frame alone.
void BM_dock_frame_after_pause(benchmark::State& state) {
    Font& font = font_for(state.range(1));
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const PixelPacking packing = bench_packing(24);
    const Palette palette = palette_of(Settings::defaults());
    const Figures figures = test_support::busy_figures(8);
    PixelBuffer buffer(size, size);
    paint_first_frame(buffer, font, palette, figures);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto start = std::chrono::steady_clock::now();
        paint_dock_face(buffer, font, palette, figures);
        pack_pixels(packing, buffer.bytes);
        benchmark::DoNotOptimize(buffer.bytes.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_dock_frame_after_pause)
    ->ArgNames({"size", "cached"})
    ->ArgsProduct({{96}, {1, 0}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

// The packing alone.
void BM_pack_pixels(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const PixelPacking packing = bench_packing(state.range(1));
    PixelBuffer buffer(size, size);
    fill_rect(buffer, 0, std::int32_t(size) - 1, 0, std::int32_t(size) - 1, Rgb{180, 158, 125});
    for (auto _ : state) {
        pack_pixels(packing, buffer.bytes);
        benchmark::DoNotOptimize(buffer.bytes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_pack_pixels)->Apply(sizes_and_depths);

// The popup's paint as it opens on a 1920x1080 screen: its layout for the
// core count (one column for 8, columns for 64 and 256), a fresh zeroed buffer
// of that size, then the face.
void BM_paint_popup_face(benchmark::State& state) {
    Font& font = font_for(state.range(1));
    const auto cores = static_cast<std::size_t>(state.range(0));
    const Palette palette = palette_of(Settings::defaults());
    const Figures figures = test_support::busy_figures(cores);
    const PopupLayout layout = layout_popup(font, cores, figures.load, 1920, 1080);
    for (auto _ : state) {
        PixelBuffer buffer(layout.width, layout.height);
        paint_popup_face(buffer, font, palette, figures, layout);
        benchmark::DoNotOptimize(buffer.bytes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_paint_popup_face)
    ->ArgNames({"cores", "cached"})
    ->ArgsProduct({{8, 64, 256}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// Choosing that layout (done once when the popup opens).
void BM_layout_popup(benchmark::State& state) {
    Font& font = bench_font();
    const auto cores = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        PopupLayout layout = layout_popup(font, cores, {2.96, 2.41, 1.87}, 1920, 1080);
        benchmark::DoNotOptimize(layout.width);
    }
}
BENCHMARK(BM_layout_popup)->Arg(8)->Arg(64)->Arg(256)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_text_extent_popup_sample(benchmark::State& state) {
    Font& font = font_for(state.range(0));
    for (auto _ : state) {
        float extent = text_extent(font, "Load Avg:    99.99 99.99 99.99", 24.0f);
        benchmark::DoNotOptimize(extent);
    }
}
BENCHMARK(BM_text_extent_popup_sample)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

} // namespace
