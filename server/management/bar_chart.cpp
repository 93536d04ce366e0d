/*
 * Draws a bar chart as one SVG string, scaled so that the highest value fills the plot. The fixed
 * drawing size is divided into equal slots, one for each bar, and the axis, the scale and the bars
 * are appended in turn. SVG's y grows downwards, so a bar starts at the baseline minus its height.
 * Titles and labels pass through escapeHtml() before they enter the markup.
 */
#include "server/management/bar_chart.h"

#include "server/management/page_renderer.h"

#include <algorithm>
#include <cstdio>

namespace vserver::management {

namespace {

// Drawn small: a phone shows it at about three quarters of this, a desktop at one and a half.
constexpr int kWidth = 400;
constexpr int kHeight = 180;
constexpr int kLeft = 36;   // room for the scale's numbers
constexpr int kBottom = 22; // room for the labels
constexpr int kTop = 10;
constexpr int kMaxLabels = 6; // more would overlap on a phone
constexpr double kMaxBar = 36;

std::string px(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

} // namespace

std::string barChartSvg(const std::string &title, const std::vector<ChartBar> &bars) {
    // Starting from 0 leaves top at 0 for no bars or all-zero values, which the height below tests
    // before dividing.
    std::int64_t top = 0;
    for (const ChartBar &b : bars)
        top = std::max(top, b.value);
    const int plotHeight = kHeight - kBottom - kTop;
    const double slot = bars.empty() ? 0 : double(kWidth - kLeft) / double(bars.size());
    // The 364 units right of the scale are shared out: 31 bars get slots of 11.7 and a width of
    // 8.2. Two bars would be 127.4 wide and are held to 36; 365 bars would be 0.7 and are raised
    // to 1.
    const double barWidth = std::clamp(slot * 0.7, 1.0, kMaxBar);
    std::string svg = "<svg class=\"chart\" role=\"img\" aria-labelledby=\"chart-title\" "
                      "viewBox=\"0 0 " +
                      std::to_string(kWidth) + " " + std::to_string(kHeight) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\"><title id=\"chart-title\">" +
                      escapeHtml(title) + "</title>";
    // The scale: zero and the highest value.
    const int baseline = kHeight - kBottom;
    svg += "<line class=\"axis\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" +
           std::to_string(baseline) + "\" x2=\"" + std::to_string(kWidth) + "\" y2=\"" +
           std::to_string(baseline) + "\"/>";
    svg += "<text class=\"scale\" x=\"" + std::to_string(kLeft - 4) + "\" y=\"" +
           std::to_string(baseline) + "\" text-anchor=\"end\">0</text>";
    if (top > 0)
        svg += "<text class=\"scale\" x=\"" + std::to_string(kLeft - 4) + "\" y=\"" +
               std::to_string(kTop + 10) + "\" text-anchor=\"end\">" + std::to_string(top) +
               "</text>";
    // Division rounded up: 31 bars give 36 / 6 = 6, so bars 0, 6, 12, 18, 24 and 30 are labelled.
    const std::size_t labelEvery =
        std::max<std::size_t>(1, (bars.size() + kMaxLabels - 1) / kMaxLabels);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ChartBar &b = bars[i];
        const double height = top > 0 ? double(plotHeight) * double(b.value) / double(top) : 0;
        // Centres the bar in its slot: with two bars the first starts at 36 + (182 - 36) / 2 =
        // 109.
        const double x = kLeft + slot * double(i) + (slot - barWidth) / 2;
        svg += "<rect class=\"bar\" x=\"" + px(x) + "\" y=\"" + px(baseline - height) +
               "\" width=\"" + px(barWidth) + "\" height=\"" + px(height) + "\"><title>" +
               escapeHtml(b.label) + "：" + std::to_string(b.value) + "</title></rect>";
        if (i % labelEvery == 0)
            svg += "<text class=\"label\" x=\"" + px(x + barWidth / 2) + "\" y=\"" +
                   std::to_string(kHeight - 6) + "\" text-anchor=\"middle\">" +
                   escapeHtml(b.label) + "</text>";
    }
    svg += "</svg>";
    return svg;
}

} // namespace vserver::management
