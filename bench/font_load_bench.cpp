// Loading the demo's font on a 640x480 display: Wine's sserife.fon through the demo's loader
// for Windows bitmap fonts, against an outline font (Liberation Sans Narrow) through the
// TrueType addon, both at size 114. Each iteration loads, draws the line once (the TrueType
// addon renders its glyphs only then) and destroys the font, the bitmap font's fallback with it.
// Then reading the file alone: the loader's one read through a descriptor against a plain
// stream read of the whole file.
// Run by bench/demo_overhead.sh on its virtual display.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "allegro_font_loader.h"
#include "font_file.h"
#include "strike_font.h"

namespace {

constexpr const char* kSserife = "/usr/share/wine/fonts/sserife.fon";

void loadAndDraw(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    ALLEGRO_FONT* font = al_load_font(path, 114, 0);
    if (font == nullptr) {
      state.SkipWithError("the font did not load");
      return;
    }
    al_draw_text(font, al_map_rgb(255, 255, 255), 10.0, 10.0, 0, "This is a test");
    al_flip_display();
    // A TrueType font has no fallback; the bitmap font's is its default character.
    demo::destroyStrikeFont(font);
  }
}

void windowsBitmapFont(benchmark::State& state) {
  loadAndDraw(state, kSserife);
}
BENCHMARK(windowsBitmapFont)->Unit(benchmark::kMillisecond);

void outlineFontBaseline(benchmark::State& state) {
  loadAndDraw(state, "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf");
}
BENCHMARK(outlineFontBaseline)->Unit(benchmark::kMillisecond);

void readOnce(benchmark::State& state) {
  for (auto _ : state) {
    const demo::FontFile file = demo::readFontFile(kSserife);
    if (file.status != demo::FontFile::read) {
      state.SkipWithError("the font could not be read");
      return;
    }
    benchmark::DoNotOptimize(file.bytes.data());
  }
}
BENCHMARK(readOnce)->Unit(benchmark::kMicrosecond);

void readByStreamBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(kSserife, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(readByStreamBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  demo::AllegroFontLoader loader("This is a test");
  if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() ||
      !loader.registerWithFontAddon()) {
    std::fputs("font_load_bench: Allegro and its font addons could not be started\n", stderr);
    return 1;
  }
  ALLEGRO_DISPLAY* display = al_create_display(640, 480);
  if (display == nullptr) {
    std::fputs("font_load_bench: the 640x480 display could not be created\n", stderr);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  al_destroy_display(display);
  return 0;
}
