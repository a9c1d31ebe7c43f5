#include "map/labels.h"

#include <algorithm>
#include <cmath>


namespace {

constexpr double font_size = 12;
constexpr double halo = 3;           // the white stroke under the text
constexpr double gap = 5;            // between an anchor and a label beside it
constexpr double ring_step = 14;     // how far each ring of leader spots moves out
constexpr double farthest = 1000;    // past the plot's diagonal: every spot tried

bool inside(const label_box& b, const plot_area& a)
{
    return b.left >= a.x && b.top >= a.y && b.right <= a.x + a.width && b.bottom <= a.y + a.height;
}

bool free_spot(const label_box& b, const std::vector<label_box>& taken, const plot_area& area)
{
    if (!inside(b, area))
        return false;
    return std::none_of(taken.begin(), taken.end(), [&](const label_box& t) { return t.overlaps(b); });
}

}  // namespace

double label_width(const std::string& text)
{
    // Bold digits are 0.70 em or less wide in the usual faces, capitals and
    // the rest up to 1.0 em (W).
    double width = halo;
    for (char c : text)
        width += font_size * (c >= '0' && c <= '9' ? 0.72 : 1.0);
    return width;
}

label_box centred_label_box(const std::string& text, double x, double y)
{
    const double half = label_width(text) / 2;
    return {x - half, y - label_ascent, x + half, y + label_descent};
}

pixel leader_end(pixel anchor, const label_box& box)
{
    return {std::min(std::max(anchor.x, box.left), box.right), std::min(std::max(anchor.y, box.top), box.bottom)};
}

std::vector<map_label> place_labels(const std::vector<std::string>& texts, const std::vector<pixel>& anchors,
                                    std::vector<label_box> taken, const plot_area& area)
{
    std::vector<map_label> placed;
    for (size_t i = 0; i < texts.size() && i < anchors.size(); i++) {
        const std::string& text = texts[i];
        const pixel a = anchors[i];
        const double w = label_width(text);
        const double side = gap + w / 2;               // centre of a label beside the anchor
        const double below = gap + label_ascent;       // baseline of a label under it
        const double middle = (label_ascent - label_descent) / 2;  // baseline centring the text on a
        // Next to the anchor: above (where a label reads best), below,
        // right, left, then the four corners.
        const pixel beside[] = {
            {a.x, a.y - gap},          {a.x, a.y + below},          {a.x + side, a.y + middle},
            {a.x - side, a.y + middle}, {a.x + side, a.y - gap},     {a.x - side, a.y - gap},
            {a.x + side, a.y + below}, {a.x - side, a.y + below},
        };
        map_label label{text, a, beside[0], centred_label_box(text, beside[0].x, beside[0].y), false};
        bool found = false;
        for (const pixel& p : beside) {
            const label_box b = centred_label_box(text, p.x, p.y);
            if (free_spot(b, taken, area)) {
                label.at = p;
                label.box = b;
                found = true;
                break;
            }
        }
        // Eight spots a ring, clockwise from north. The directions use no
        // trigonometry, so every build writes the same decimals.
        const double diagonal = std::sqrt(0.5);
        const pixel directions[] = {{0, -1}, {diagonal, -diagonal}, {1, 0},  {diagonal, diagonal},
                                    {0, 1},  {-diagonal, diagonal}, {-1, 0}, {-diagonal, -diagonal}};
        for (double d = ring_step * 2; !found && d <= farthest; d += ring_step)
            for (const pixel& u : directions) {
                if (found)
                    break;
                const pixel p{a.x + d * u.x, a.y + d * u.y + middle};
                const label_box b = centred_label_box(text, p.x, p.y);
                if (free_spot(b, taken, area)) {
                    label.at = p;
                    label.box = b;
                    label.leader = true;
                    found = true;
                }
            }
        // With no free spot anywhere (a plot full of labels) it keeps the
        // first one.
        taken.push_back(label.box);
        placed.push_back(label);
    }
    return placed;
}
