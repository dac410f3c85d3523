// The photo of a launch drawn by the window itself while the web view starts: where the page
// draws its stage's picture (as it last said), and the picture laid there until the page's own
// is on screen. Plain pieces, without GTK, for the start-up and the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>


namespace yarvo::host {

// Where the page lays its stage's picture, in the page's pixels: the box it fits the picture in,
// as distances from the window's edges, whether it scales a small picture up to the box (else
// it shows it at its own size), and how many device pixels make one page pixel.
struct StageArea {
  double window_width = 1280;
  double window_height = 800;
  double left = 0;
  double top = 48;
  double right = 0;
  double bottom = 100;
  bool upscale = false;
  double ratio = 1;
  // The page's background, "#rrggbb", laid over the whole window under the photo so that the
  // window shows the page's colours from its first frame; empty when not known.
  std::string background;
  bool operator==(const StageArea&) const = default;
};

// The area the page sent (window:stage_area), or nothing when a value is missing, not a finite
// number, or out of range, or the background (which may be left out) is not "#rrggbb".
std::optional<StageArea> stage_area_from_json(const nlohmann::json& value);
nlohmann::json stage_area_json(const StageArea& area);

// The file that keeps the last area between launches, under the user's data folder.
std::string stage_area_file(const std::string& identifier);
// The kept area; the defaults when there is none or it cannot be used.
StageArea read_stage_area(const std::string& file);
// Keeps the area (replacing the file in one step); false when it could not be written.
bool write_stage_area(const std::string& file, const StageArea& area);

// The box, in device pixels, that a launch picture is fitted in for that area.
struct PixelBox {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
PixelBox launch_box(const StageArea& area);

// Where a natural_width × natural_height picture lies in a window of the given size, in the
// page's pixels: fitted in the area's box and centred, as the page lays it.
struct Placement {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
std::optional<Placement> place_picture(const StageArea& area, double window_width, double window_height,
                                       std::uint32_t natural_width, std::uint32_t natural_height);

// The picture handed to the window, upright and fitted: `width` × `height` pixels 0x00RRGGBB of a
// photo whose own size is natural_width × natural_height.
struct LaunchPicturePixels {
  std::uint32_t natural_width = 0;
  std::uint32_t natural_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::unique_ptr<std::uint32_t[]> pixels;
  // The picture of the whole window (its start screen as the page last drew it), in device
  // pixels: drawn only over a window of exactly that size.
  bool whole_window = false;
};

// The file that keeps the page's start screen, as last drawn, for a launch with nothing to open.
std::string empty_screen_file(const std::string& identifier);
// The kept start screen as launch pixels (whole_window), or nothing when there is none or it
// cannot be read.
std::optional<LaunchPicturePixels> read_empty_screen(const std::string& file);

// Hands the launch picture to the window, from any thread, at any time of the start-up: it is
// drawn over the web view from the window's first frame (or as soon as it arrives) until the
// page's own picture is on screen. Ignored once the page has drawn its own.
void offer_launch_picture(LaunchPicturePixels picture);

}  // namespace yarvo::host
