#include "platform/print.h"

#include "platform/vips_runtime.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gobject_ptr.h"

namespace yarvo::platform {
namespace {

// Printed images are rendered at no more than this many pixels per inch of paper.
constexpr double kMaxDotsPerInch = 300.0;

struct ExportOverride {
  std::mutex mutex;
  std::optional<std::string> pdf;
  std::optional<PageLayout> layout;
};
ExportOverride& export_override() {
  static ExportOverride state;
  return state;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The image of one job: opened (header only) before the operation runs, its pixels made for the
// page when the page is drawn.
struct Job {
  vips::VImage image;
  bool drawn = false;
};

// The picture as a cairo surface, no larger than `max_width` x `max_height` pixels.
Surface render_surface(const vips::VImage& source, double max_width, double max_height) {
  vips::VImage image = source.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
  if (image.bands() == 3) image = image.bandjoin_const({255});
  const double shrink = std::min(max_width / image.width(), max_height / image.height());
  if (shrink < 1.0) image = image.resize(shrink, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));

  const int width = image.width(), height = image.height();
  std::size_t size = 0;
  std::unique_ptr<std::uint8_t, decltype(&g_free)> rgba(
      static_cast<std::uint8_t*>(image.write_to_memory(&size)), &g_free);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::uint8_t* data = cairo_image_surface_get_data(surface.get());
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba.get() + static_cast<std::size_t>(y) * width * 4;
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x, in += 4) {
      const std::uint32_t a = in[3];
      const auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      out[x] = (a << 24) | (premultiply(in[0]) << 16) | (premultiply(in[1]) << 8) | premultiply(in[2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

void draw_page(GtkPrintOperation*, GtkPrintContext* context, gint, gpointer data) {
  auto* job = static_cast<Job*>(data);
  try {
    const double area_w = gtk_print_context_get_width(context);
    const double area_h = gtk_print_context_get_height(context);
    // One pixel of the image counts as one point.
    const FitRect fit = fit_to_area(job->image.width(), job->image.height(), area_w, area_h);
    const double dots = kMaxDotsPerInch / 72.0;
    Surface surface = render_surface(job->image, fit.width * dots, fit.height * dots);
    if (!surface) return;
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, area_w, area_h);  // one page: what does not fit is cut off
    cairo_clip(cr);
    cairo_translate(cr, fit.x, fit.y);
    cairo_scale(cr, fit.width / cairo_image_surface_get_width(surface.get()),
                fit.height / cairo_image_surface_get_height(surface.get()));
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    job->drawn = true;
  } catch (...) {
    // An image that cannot be decoded prints nothing.
  }
}

GObjectPtr<GtkPageSetup> page_setup_for(const PageLayout& layout) {
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  GtkPaperSize* paper = gtk_paper_size_new_custom("yarvo-custom", "Custom", layout.paper_width,
                                                  layout.paper_height, GTK_UNIT_POINTS);
  gtk_page_setup_set_paper_size(setup.get(), paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_top_margin(setup.get(), layout.top, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup.get(), layout.bottom, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup.get(), layout.left, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup.get(), layout.right, GTK_UNIT_POINTS);
  return setup;
}

// Jobs run one after the other, in the order queued: a job whose dialog is open runs a nested
// main loop, and the next job waits until that dialog is closed.
struct PrintQueue {
  std::mutex mutex;
  std::deque<PrintRequest> jobs;
  bool running = false;
  bool scheduled = false;
};
PrintQueue& print_queue() {
  static PrintQueue queue;
  return queue;
}

gboolean run_queued_jobs(gpointer) {
  PrintQueue& queue = print_queue();
  std::unique_lock lock(queue.mutex);
  queue.scheduled = false;
  if (queue.running) return G_SOURCE_REMOVE;  // the running job takes the next one when done
  queue.running = true;
  while (!queue.jobs.empty()) {
    PrintRequest request = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    lock.unlock();
    run_print_job(request);
    lock.lock();
  }
  queue.running = false;
  return G_SOURCE_REMOVE;
}

}  // namespace

FitRect fit_to_area(double w, double h, double area_w, double area_h) {
  FitRect fit;
  if (w <= 0 || h <= 0) return fit;
  const double scale = std::min(area_w / w, area_h / h);
  fit.width = w * scale;
  fit.height = h * scale;
  fit.x = (area_w - fit.width) / 2;
  fit.y = (area_h - fit.height) / 2;
  return fit;
}

bool run_print_job(const PrintRequest& request) {
  Job job;
  try {
    imaging::ensure_vips();
    job.image = vips::VImage::new_from_file(request.path.c_str()).autorot();
  } catch (...) {
    return false;  // no file, or nothing that can be read as an image
  }
  if (job.image.width() <= 0 || job.image.height() <= 0) return false;

  // Every change goes to this operation's own settings; nothing shared is touched.
  GObjectPtr<GtkPrintOperation> operation(gtk_print_operation_new());
  GtkPrintOperation* op = operation.get();
  gtk_print_operation_set_n_pages(op, 1);
  gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
  gtk_print_operation_set_use_full_page(op, FALSE);
  gtk_print_operation_set_embed_page_setup(op, TRUE);
  gtk_print_operation_set_support_selection(op, FALSE);
  gtk_print_operation_set_job_name(op, request.path.c_str());
  if (request.layout) {
    GObjectPtr<GtkPageSetup> setup = page_setup_for(*request.layout);
    gtk_print_operation_set_default_page_setup(op, setup.get());
  }
  g_signal_connect(op, "draw-page", G_CALLBACK(draw_page), &job);

  GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
  if (request.export_pdf) {
    gtk_print_operation_set_export_filename(op, request.export_pdf->c_str());
    action = GTK_PRINT_OPERATION_ACTION_EXPORT;
  }
  GErrorPtr error;
  // Modal: returns when the dialog is closed and the job handed over.
  const GtkPrintOperationResult result = gtk_print_operation_run(op, action, nullptr, error.out());
  g_signal_handlers_disconnect_by_data(op, &job);
  return result != GTK_PRINT_OPERATION_RESULT_ERROR && job.drawn;
}

void queue_print(PrintRequest request) {
  if (request.path.find('\0') != std::string::npos) return;
  {
    ExportOverride& state = export_override();
    std::lock_guard lock(state.mutex);
    if (state.pdf) {
      request.export_pdf = state.pdf;
      request.layout = state.layout;
    }
  }
  PrintQueue& queue = print_queue();
  std::lock_guard lock(queue.mutex);
  queue.jobs.push_back(std::move(request));
  if (!queue.running && !queue.scheduled) {
    queue.scheduled = true;
    g_idle_add(run_queued_jobs, nullptr);
  }
}

void set_print_export_for_tests(std::optional<std::string> pdf, std::optional<PageLayout> layout) {
  ExportOverride& state = export_override();
  std::lock_guard lock(state.mutex);
  state.pdf = std::move(pdf);
  state.layout = std::move(layout);
}

}  // namespace yarvo::platform
