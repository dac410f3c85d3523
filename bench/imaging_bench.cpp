// The image core on real photographs: thumbnails of a batch, the edits of one large JPEG, and
// screen copies of a folder of large photos. The photo set is built by bench/imaging.sh, which
// also times the reference tools in the same run: YARVO_BENCH_PHOTOS names the folder of JPEGs,
// YARVO_BENCH_LARGE one 24 MP JPEG; YARVO_BENCH_BIG a folder of 12-24 MP JPEGs for the screen
// copies (bench/peers' "big" folder), which also report the memory the process holds after them;
// YARVO_BENCH_HEIC one 12 MP HEIC for its first view's rendition and screen copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fstream>
#include <regex>
#include <thread>

#include "imaging/edit_commands.h"
#include "imaging/screen_copy.h"
#include "imaging/thumbnails.h"
#include "platform/allocator.h"

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> photo_set(const char* variable = "YARVO_BENCH_PHOTOS") {
  std::vector<std::string> paths;
  const std::string folder = env(variable);
  if (folder.empty() || !fs::is_directory(folder)) return paths;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".jpg") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

fs::path scratch() {
  const fs::path dir = fs::path(env("YARVO_BENCH_SCRATCH").empty() ? "/tmp" : env("YARVO_BENCH_SCRATCH")) /
                       "yarvo-imaging-bench";
  fs::create_directories(dir);
  return dir;
}

void thumbnails(benchmark::State& state, const std::vector<std::string>& paths) {
  if (paths.empty()) {
    state.SkipWithError("YARVO_BENCH_PHOTOS / YARVO_BENCH_LARGE not set");
    return;
  }
  const fs::path cache = scratch() / "thumbs";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cache);
    state.ResumeTiming();
    auto answer = yarvo::generate_thumbnails(paths, cache.string(), 300);
    if (answer.size() != paths.size()) state.SkipWithError("a thumbnail is missing");
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

void BM_GenerateThumbnails(benchmark::State& state) { thumbnails(state, photo_set()); }

// One 24 MP JPEG per request: run under `taskset -c 0` for the one-core figure.
void BM_GenerateThumbnailOneLarge(benchmark::State& state) {
  const std::string large = env("YARVO_BENCH_LARGE");
  thumbnails(state, large.empty() ? std::vector<std::string>{} : std::vector<std::string>{large});
}

// Each edit starts from a fresh copy of the large photograph (copied outside the timing).
template <typename Edit>
void edit(benchmark::State& state, Edit edit_file) {
  const std::string large = env("YARVO_BENCH_LARGE");
  if (large.empty()) {
    state.SkipWithError("YARVO_BENCH_LARGE not set");
    return;
  }
  const fs::path copy = scratch() / "edit.jpg";
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(large, copy, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    yarvo::RotateResult result = edit_file(copy.string());
    if (!result.success) state.SkipWithError(result.error.value_or("failed").c_str());
  }
}

void BM_RotateImage(benchmark::State& state) {
  edit(state, [](const std::string& p) { return yarvo::rotate_image(p, 90); });
}
void BM_AdjustImage(benchmark::State& state) {
  edit(state, [](const std::string& p) { return yarvo::adjust_image(p, 20, 15, -10); });
}
void BM_FilterSharpen(benchmark::State& state) {
  edit(state, [](const std::string& p) { return yarvo::filter_image(p, "sharpen", 10); });
}

// The process' anonymous resident memory (its own, not shared), in MB.
double anonymous_mb() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  std::smatch m;
  while (std::getline(rollup, line))
    if (std::regex_match(line, m, std::regex(R"(Pss_Anon:\s+(\d+) kB)"))) return std::stod(m[1]) / 1024;
  return 0;
}

// Stepping through the folder as the page does: each photo's copy with its two neighbours' side
// by side, for a 1600 × 900 stage. YARVO_BENCH_ALLOCATOR=default leaves the allocator's own
// settings, for a comparison.
void BM_ScreenCopies(benchmark::State& state) {
  const std::vector<std::string> paths = photo_set("YARVO_BENCH_BIG");
  if (paths.empty()) {
    state.SkipWithError("YARVO_BENCH_BIG not set");
    return;
  }
  if (env("YARVO_BENCH_ALLOCATOR") != "default") yarvo::platform::settle_allocator();
  for (auto _ : state) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::vector<std::thread> side_by_side;
      for (std::size_t k : {i, (i + 1) % paths.size(), (i + paths.size() - 1) % paths.size()})
        side_by_side.emplace_back([&, k] {
          auto copy = yarvo::imaging::screen_copy(paths[k], 1600, 900);
          if (copy.error || copy.jpeg.empty()) state.SkipWithError("no copy");
        });
      for (auto& thread : side_by_side) thread.join();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
  state.counters["anon_MB"] = anonymous_mb();
}

// A HEIC's first view in the core, for a 1600 × 900 stage: its rendition, then its copy made from
// the rendition's bytes (arg 0), or the copy made with the rendition from one decode (arg 1); the
// rendition alone (arg 2) for the least it can cost.
void BM_HeicFirstView(benchmark::State& state) {
  const std::string source = env("YARVO_BENCH_HEIC");
  if (source.empty() || !fs::exists(source)) {
    state.SkipWithError("YARVO_BENCH_HEIC not set");
    return;
  }
  const std::string cache = scratch() / "heic-cache";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cache);
    state.ResumeTiming();
    yarvo::imaging::ScreenCopy copy;
    if (state.range(0) == 2) {
      benchmark::DoNotOptimize(yarvo::imaging::heic_rendition(source, cache, yarvo::imaging::CacheWrite::Later));
      continue;
    }
    if (state.range(0) == 0) {
      const auto rendition = yarvo::imaging::heic_rendition(source, cache, yarvo::imaging::CacheWrite::Later);
      copy = yarvo::imaging::screen_copy_of_bytes(rendition.jpeg, 1600, 900);
    } else {
      yarvo::imaging::HeicViews views;
      views.copy_wanted(source, 1600, 900);
      copy = views.copy(source, cache, 1600, 900);
      benchmark::DoNotOptimize(views.rendition(source, cache));
    }
    if (copy.error || copy.jpeg.empty()) state.SkipWithError("no copy");
  }
}

BENCHMARK(BM_GenerateThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenerateThumbnailOneLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterSharpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenCopies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_HeicFirstView)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
