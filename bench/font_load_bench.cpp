// Loading the demo's font on a 640x480 display: Wine's sserife.fon through the demo's loader
// for Windows bitmap fonts, against the outline font it replaced (Liberation Sans Narrow
// through the TrueType addon), both at size 114. Each iteration loads, draws the line once
// (the TrueType addon renders its glyphs only then) and destroys the font.
// Run by bench/demo_overhead.sh on its virtual display.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "windows_font_loader.h"

namespace {

void loadAndDraw(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    ALLEGRO_FONT* font = al_load_font(path, 114, 0);
    if (font == nullptr) {
      state.SkipWithError("the font did not load");
      return;
    }
    al_draw_text(font, al_map_rgb(255, 255, 255), 10.0, 10.0, 0, "This is a test");
    al_flip_display();
    al_destroy_font(font);
  }
}

void windowsBitmapFont(benchmark::State& state) {
  loadAndDraw(state, "/usr/share/wine/fonts/sserife.fon");
}
BENCHMARK(windowsBitmapFont)->Unit(benchmark::kMillisecond);

void outlineFontBaseline(benchmark::State& state) {
  loadAndDraw(state, "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf");
}
BENCHMARK(outlineFontBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon() ||
      !demo::registerWindowsFontLoader()) {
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
