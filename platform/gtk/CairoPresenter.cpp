// The cairo presenter (see GtkPlatform.h). PresentFrame runs on the emulation thread and
// makes no GTK call: one 76,800-byte copy into the exchange and, when no repaint is pending,
// one posted repaint request. Draw runs in the drawing area's draw handler.
#include "platform/gtk/GtkPlatform.h"

namespace platform {

bool CairoPresenter::PresentFrame(const uint16_t* pixels) {
  if (exchange_.Publish(pixels)) RequestRepaint();
  return true;
}

void CairoPresenter::Blank() {
  exchange_.Blank();
  if (area_) gtk_widget_queue_draw(area_);
}

void CairoPresenter::RequestRepaint() {
  ui_->Post([this] {
    if (area_) gtk_widget_queue_draw(area_);
  });
}

// The newest frame as an RGB565 image surface over the front buffer, scaled to the client
// area with nearest-neighbour filtering (each emulated pixel an n x n block at 1x, 2x, 4x).
void CairoPresenter::Draw(cairo_t* cr, int width, int height) {
  const FrameExchange::Frame& front = exchange_.Front();
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(front.data())), CAIRO_FORMAT_RGB16_565,
      kFrameWidth, kFrameHeight, kFramePitchBytes);
  cairo_save(cr);
  cairo_scale(cr, static_cast<double>(width) / kFrameWidth,
              static_cast<double>(height) / kFrameHeight);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

}  // namespace platform
