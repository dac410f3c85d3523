// The image core on real photographs: thumbnails of a batch, and the edits of one large JPEG.
// The photo set is built by bench/imaging.sh, which also times the reference tools in the same
// run: YARVO_BENCH_PHOTOS names the folder of JPEGs, YARVO_BENCH_LARGE one 24 MP JPEG.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/edit_commands.h"
#include "imaging/thumbnails.h"

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> photo_set() {
  std::vector<std::string> paths;
  const std::string folder = env("YARVO_BENCH_PHOTOS");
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

BENCHMARK(BM_GenerateThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenerateThumbnailOneLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdjustImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterSharpen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
