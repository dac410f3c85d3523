// Printing one image: the GTK print dialog, or export to a PDF file. The image is fitted to the
// printable area of one page (enlarged or reduced, aspect kept), centred, and clipped to the page.
#pragma once

#include <optional>
#include <string>

namespace yarvo::platform {

// Where an image of w x h goes in a printable area of area_w x area_h (its origin at the area's
// top-left corner), all in points.
struct FitRect {
  double x = 0, y = 0, width = 0, height = 0;
};
FitRect fit_to_area(double w, double h, double area_w, double area_h);

// A page in points: paper size and margins.
struct PageLayout {
  double paper_width = 0, paper_height = 0;
  double top = 0, bottom = 0, left = 0, right = 0;
};

struct PrintRequest {
  std::string path;
  std::optional<std::string> export_pdf;  // write this PDF file instead of showing the dialog
  std::optional<PageLayout> layout;       // this page instead of the default one
};

// Queues the job on the main loop and returns at once; the job runs after the current request.
// A path holding a NUL character queues nothing.
void queue_print(PrintRequest request);

// Runs one job now, on the main thread. False when the image could not be loaded or the print
// operation failed; nothing is reported anywhere else.
bool run_print_job(const PrintRequest& request);

// Tests only: queued jobs export to `pdf` on the page `layout` instead of showing the dialog.
void set_print_export_for_tests(std::optional<std::string> pdf, std::optional<PageLayout> layout);

}  // namespace yarvo::platform
