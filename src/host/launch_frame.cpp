// The launch picture: drawn by the window over the web view from the window's first frame until
// the page says its own stage is on screen (window:stage_area) or never says so in time. It is
// the photo named on the command line, in the box where the page will draw the same photo, or,
// with nothing to open, the page's start screen as it was last drawn (window:empty_screen).
// Its pixels arrive from the start-up's thread; everything else runs on the main thread.
#include "host/launch_frame.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/file_system.h"
#include "host/host_state.h"
#include "host/services_internal.h"
#include "imaging/launch_picture.h"
#include "platform/gobject_ptr.h"

namespace yarvo::host {
namespace {

// A page that never says its stage is drawn (it failed to load, or stopped) loses the picture
// laid over it after this long.
constexpr guint kLaunchFrameLimitMs = 15000;
// Sizes beyond any screen are not an area the page can have sent.
constexpr double kLargestSide = 100000;

std::optional<double> number_in(const nlohmann::json& value, const char* key, double low, double high) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number()) return std::nullopt;
  const double n = it->get<double>();
  if (!std::isfinite(n) || n < low || n > high) return std::nullopt;
  return n;
}

// What arrives from the start-up's thread, and whether the page has drawn its own stage.
struct Pending {
  std::mutex mutex;
  std::optional<LaunchPicturePixels> picture;
  bool page_drawn = false;
};
Pending& pending() {
  static Pending p;
  return p;
}

// The picture as the window draws it, once taken on the main thread.
struct Shown {
  std::uint32_t natural_width = 0;
  std::uint32_t natural_height = 0;
  std::unique_ptr<std::uint32_t[]> pixels;  // the surface's
  cairo_surface_t* surface = nullptr;
  guint limit_source = 0;
  bool whole_window = false;
};
Shown g_shown;

gboolean draw_launch_frame(GtkWidget* widget, cairo_t* cr, gpointer) {
  if (!g_shown.surface || !g_host) return FALSE;
  if (g_shown.whole_window) {
    // Pixel for pixel, or not at all: a window of another size has another layout.
    const int scale = gtk_widget_get_scale_factor(widget);
    if (gtk_widget_get_allocated_width(widget) * scale != cairo_image_surface_get_width(g_shown.surface) ||
        gtk_widget_get_allocated_height(widget) * scale != cairo_image_surface_get_height(g_shown.surface))
      return FALSE;
    cairo_surface_set_device_scale(g_shown.surface, scale, scale);
    cairo_set_source_surface(cr, g_shown.surface, 0, 0);
    cairo_paint(cr);
    return FALSE;
  }
  const auto placed = place_picture(g_host->stage_area, gtk_widget_get_allocated_width(widget),
                                    gtk_widget_get_allocated_height(widget), g_shown.natural_width,
                                    g_shown.natural_height);
  if (!placed) return FALSE;
  const std::string& background = g_host->stage_area.background;
  if (!background.empty()) {
    const unsigned long rgb = std::strtoul(background.c_str() + 1, nullptr, 16);
    cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
    cairo_paint(cr);
  }
  // Drawn again with every frame of the web view under it: pixel for pixel when the window has the
  // size the picture was fitted for (a copy), scaled only when it has another.
  const int w = cairo_image_surface_get_width(g_shown.surface);
  const int h = cairo_image_surface_get_height(g_shown.surface);
  const double scale = gtk_widget_get_scale_factor(widget);
  cairo_save(cr);
  if (std::abs(placed->width * scale - w) < 1 && std::abs(placed->height * scale - h) < 1) {
    cairo_surface_set_device_scale(g_shown.surface, scale, scale);
    cairo_set_source_surface(cr, g_shown.surface, std::round(placed->x * scale) / scale, std::round(placed->y * scale) / scale);
  } else {
    cairo_surface_set_device_scale(g_shown.surface, 1, 1);
    cairo_translate(cr, placed->x, placed->y);
    cairo_scale(cr, placed->width / w, placed->height / h);
    cairo_set_source_surface(cr, g_shown.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  }
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void drop_launch_frame() {
  if (g_shown.limit_source) g_source_remove(g_shown.limit_source);
  g_shown.limit_source = 0;
  if (g_host && g_host->launch_frame) {
    gtk_widget_destroy(g_host->launch_frame);
    g_host->launch_frame = nullptr;
  }
  if (g_shown.surface) cairo_surface_destroy(g_shown.surface);
  g_shown = {};
}

void page_has_drawn() {
  {
    const std::lock_guard lock(pending().mutex);
    pending().page_drawn = true;
    pending().picture.reset();
  }
  drop_launch_frame();
}

// Takes the picture that arrived and lays it over the web view, once the window exists.
gboolean take_launch_picture(gpointer) {
  if (!g_host || !g_host->overlay || g_host->launch_frame) return G_SOURCE_REMOVE;
  std::optional<LaunchPicturePixels> picture;
  {
    const std::lock_guard lock(pending().mutex);
    if (pending().page_drawn) return G_SOURCE_REMOVE;
    picture = std::move(pending().picture);
    pending().picture.reset();
  }
  if (!picture || picture->width == 0 || picture->height == 0) return G_SOURCE_REMOVE;
  g_shown = {picture->natural_width, picture->natural_height, std::move(picture->pixels), nullptr, 0,
             picture->whole_window};
  g_shown.surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(g_shown.pixels.get()), CAIRO_FORMAT_RGB24, static_cast<int>(picture->width),
      static_cast<int>(picture->height), static_cast<int>(picture->width * 4));
  if (cairo_surface_status(g_shown.surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(g_shown.surface);
    g_shown = {};
    return G_SOURCE_REMOVE;
  }

  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(draw_launch_frame), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(g_host->overlay), area);
  // Clicks and keys reach the page under it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(g_host->overlay), area, TRUE);
  gtk_widget_show(area);
  g_host->launch_frame = area;
  g_shown.limit_source = g_timeout_add(kLaunchFrameLimitMs, [](gpointer) -> gboolean {
    g_shown.limit_source = 0;
    page_has_drawn();
    return G_SOURCE_REMOVE;
  }, nullptr);
  return G_SOURCE_REMOVE;
}

// window:stage_area {area}: the page's stage is on screen (its picture drawn, or no picture to
// draw: area null), laid out as `area` says. Kept for the next launch when it changed.
void stage_area(const ServiceRequest& request, Reply reply) {
  const auto it = request.args.find("area");
  std::optional<StageArea> area;
  if (it != request.args.end() && !it->is_null()) {
    area = stage_area_from_json(*it);
    if (!area) return reply(invalid_args(request, "area"));
  }
  page_has_drawn();
  if (area && g_host && !(*area == g_host->stage_area)) {
    g_host->stage_area = *area;
    const std::string file = stage_area_file(g_host->context.identifier);
    // Kept off the main thread; a failure only costs the next launch its picture's place.
    answer_off_main_thread(
        [file, area = *area] {
          write_stage_area(file, area);
          return null_answer();
        },
        std::move(reply));
    return;
  }
  reply(null_answer());
}

// The page's start screen as the web view drew it, written to `job`'s file.
void keep_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::pair<std::string, Reply>> job(static_cast<std::pair<std::string, Reply>*>(data));
  GError* error = nullptr;
  cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!shot) {
    g_clear_error(&error);
    return job->second(null_answer());
  }
  // Encoded and written off the main thread; a failure only costs the next launch its start screen.
  answer_off_main_thread(
      [shot, file = job->first] {
        std::string png;
        if (cairo_surface_write_to_png_stream(
                shot,
                [](void* into, const unsigned char* data, unsigned int length) {
                  static_cast<std::string*>(into)->append(reinterpret_cast<const char*>(data), length);
                  return CAIRO_STATUS_SUCCESS;
                },
                &png) == CAIRO_STATUS_SUCCESS &&
            create_folders(folder_part(file)) == 0)
          replace_file_content(file, png);
        cairo_surface_destroy(shot);
        return null_answer();
      },
      std::move(job->second));
}

// window:empty_screen: the page shows its start screen, complete: its picture is kept for the
// next launch with nothing to open, which shows it in its first frame.
void empty_screen(const ServiceRequest&, Reply reply) {
  if (!g_host || !g_host->view) return reply(null_answer());
  auto* job = new std::pair<std::string, Reply>(empty_screen_file(g_host->context.identifier), std::move(reply));
  webkit_web_view_get_snapshot(g_host->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               keep_snapshot, job);
}

}  // namespace

std::string empty_screen_file(const std::string& identifier) {
  GCharPtr path(g_build_filename(g_get_user_data_dir(), identifier.c_str(), "start-screen.png", nullptr));
  return path.str();
}

std::optional<LaunchPicturePixels> read_empty_screen(const std::string& file) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  std::optional<LaunchPicturePixels> out;
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    const int stride = cairo_image_surface_get_stride(png);
    const cairo_format_t format = cairo_image_surface_get_format(png);
    if (w > 0 && h > 0 && (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32)) {
      out.emplace();
      out->natural_width = out->width = static_cast<std::uint32_t>(w);
      out->natural_height = out->height = static_cast<std::uint32_t>(h);
      out->whole_window = true;
      out->pixels = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(w) * h);
      const unsigned char* data = cairo_image_surface_get_data(png);
      for (int y = 0; y < h; ++y)
        std::memcpy(out->pixels.get() + std::size_t(y) * w, data + std::size_t(y) * stride, std::size_t(w) * 4);
    }
  }
  cairo_surface_destroy(png);
  return out;
}

std::optional<StageArea> stage_area_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  StageArea area;
  const auto width = number_in(value, "windowWidth", 1, kLargestSide);
  const auto height = number_in(value, "windowHeight", 1, kLargestSide);
  const auto left = number_in(value, "left", 0, kLargestSide);
  const auto top = number_in(value, "top", 0, kLargestSide);
  const auto right = number_in(value, "right", 0, kLargestSide);
  const auto bottom = number_in(value, "bottom", 0, kLargestSide);
  const auto ratio = number_in(value, "ratio", 0.25, 16);
  const auto upscale = value.find("upscale");
  if (!width || !height || !left || !top || !right || !bottom || !ratio || upscale == value.end() ||
      !upscale->is_boolean())
    return std::nullopt;
  area = {*width, *height, *left, *top, *right, *bottom, upscale->get<bool>(), *ratio, {}};
  if (const auto background = value.find("background"); background != value.end()) {
    if (!background->is_string()) return std::nullopt;
    const std::string colour = background->get<std::string>();
    if (colour.size() != 7 || colour[0] != '#' ||
        !std::all_of(colour.begin() + 1, colour.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    area.background = colour;
  }
  return area;
}

nlohmann::json stage_area_json(const StageArea& area) {
  nlohmann::json out = {{"windowWidth", area.window_width}, {"windowHeight", area.window_height},
                        {"left", area.left},               {"top", area.top},
                        {"right", area.right},             {"bottom", area.bottom},
                        {"upscale", area.upscale},         {"ratio", area.ratio}};
  if (!area.background.empty()) out["background"] = area.background;
  return out;
}

std::string stage_area_file(const std::string& identifier) {
  GCharPtr path(g_build_filename(g_get_user_data_dir(), identifier.c_str(), "stage-area.json", nullptr));
  return path.str();
}

StageArea read_stage_area(const std::string& file) {
  std::string text;
  if (read_whole_file(file, text, FileKinds::RegularOnly, 64 * 1024) != 0) return {};
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return stage_area_from_json(value).value_or(StageArea{});
}

bool write_stage_area(const std::string& file, const StageArea& area) {
  if (create_folders(folder_part(file)) != 0) return false;
  return replace_file_content(file, stage_area_json(area).dump() + "\n") == 0;
}

PixelBox launch_box(const StageArea& area) {
  const double width = (area.window_width - area.left - area.right) * area.ratio;
  const double height = (area.window_height - area.top - area.bottom) * area.ratio;
  if (!(width >= 1 && height >= 1)) return {};
  return {static_cast<std::uint32_t>(std::lround(width)), static_cast<std::uint32_t>(std::lround(height))};
}

std::optional<Placement> place_picture(const StageArea& area, double window_width, double window_height,
                                       std::uint32_t natural_width, std::uint32_t natural_height) {
  const double box_width = window_width - area.left - area.right;
  const double box_height = window_height - area.top - area.bottom;
  if (!(box_width > 0 && box_height > 0) || natural_width == 0 || natural_height == 0) return std::nullopt;
  double scale = std::min(box_width / natural_width, box_height / natural_height);
  if (!area.upscale) scale = std::min(scale, 1.0);
  Placement placed;
  placed.width = natural_width * scale;
  placed.height = natural_height * scale;
  placed.x = area.left + (box_width - placed.width) / 2;
  placed.y = area.top + (box_height - placed.height) / 2;
  return placed;
}

void offer_launch_picture(LaunchPicturePixels picture) {
  {
    const std::lock_guard lock(pending().mutex);
    if (pending().page_drawn) return;
    pending().picture = std::move(picture);
  }
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, take_launch_picture, nullptr, nullptr);
}

bool prepare_launch_picture(const std::string& path, const StageArea& area, const std::string& identifier) {
  std::function<void()> make;
  if (path.empty()) {
    // Nothing to open: the start screen as the page last drew it, when there is one.
    std::string file = empty_screen_file(identifier);
    if (::access(file.c_str(), R_OK) != 0) return false;
    make = [file = std::move(file)] {
      if (auto screen = read_empty_screen(file)) offer_launch_picture(std::move(*screen));
    };
  } else {
    // A file with no picture decoded here (or nothing at all) has nothing to wait for.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) && !imaging::shown_before_page(path.substr(path.rfind('/') + 1))) return false;
    const PixelBox box = launch_box(area);
    if (box.width == 0) return false;
    make = [path, box] {
      imaging::LaunchPicture made = imaging::launch_picture(path, box.width, box.height, preferred_languages().front());
      if (made.error || !made.pixels) return;
      offer_launch_picture({made.natural_width, made.natural_height, made.width, made.height, std::move(made.pixels)});
    };
  }
  try {
    std::thread(std::move(make)).detach();
  } catch (const std::system_error&) {
    return false;  // without a thread the page simply draws its first frame itself
  }
  return true;
}

void show_launch_picture_when_ready() { take_launch_picture(nullptr); }

namespace {

// The page starts loading once the window's first frame has been drawn, or after this long when
// the window is not drawn (hidden, or a window manager that never maps it).
constexpr guint kPageLoadWaitMs = 400;
gulong g_first_draw_handler = 0;
guint g_load_wait_source = 0;

gboolean load_view_now(gpointer) {
  if (g_load_wait_source) g_source_remove(g_load_wait_source);
  g_load_wait_source = 0;
  if (g_first_draw_handler && g_host && g_host->window)
    g_signal_handler_disconnect(g_host->window, g_first_draw_handler);
  g_first_draw_handler = 0;
  if (!g_host) return G_SOURCE_REMOVE;
  if (!g_host->web_context) setup_web_context();
  make_main_view();
  attach_main_view();
  load_main_view();
  return G_SOURCE_REMOVE;
}

}  // namespace

void load_main_view_after_launch_frame() {
  if (!g_host || !g_host->view_deferred || !g_host->window) {
    load_view_now(nullptr);
    return;
  }
  g_first_draw_handler = g_signal_connect_after(g_host->window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
    // Once this frame has gone out.
    if (g_first_draw_handler) g_idle_add_full(G_PRIORITY_HIGH_IDLE, load_view_now, nullptr, nullptr);
    return FALSE;
  }), nullptr);
  g_load_wait_source = g_timeout_add(kPageLoadWaitMs, [](gpointer) -> gboolean {
    g_load_wait_source = 0;
    return load_view_now(nullptr);
  }, nullptr);
}

void register_launch_frame_services() {
  register_service_operation("window:stage_area", stage_area);
  register_service_operation("window:empty_screen", empty_screen);
}

}  // namespace yarvo::host
