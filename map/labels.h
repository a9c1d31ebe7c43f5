// Where the map's labels go. Each label wants a spot next to its anchor (the
// point of the shape it names); labels are placed one at a time, in order,
// and none may cover a box already taken (earlier labels, the marks, the
// station). A label tries the spots around its anchor first, above it
// first of all; when all of those are taken it moves out in widening rings
// and a leader line joins it to its anchor. The search is deterministic, so
// the same records always give the same picture.
#pragma once

#include <string>
#include <vector>

#include "map/view.h"

// A rectangle in pixels.
struct label_box {
    double left;
    double top;
    double right;
    double bottom;

    // Sharing an edge is not overlapping.
    bool overlaps(const label_box& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};

// The room a label in the map's bold 12-pixel type takes around its
// baseline, halo included. Text widths are estimated from the widest glyphs
// of the usual sans-serif faces, so the box holds the text in any of them.
double label_width(const std::string& text);
constexpr double label_ascent = 11;  // above the baseline
constexpr double label_descent = 3;  // below it

// The box of `text` written centred on `x` with its baseline at `y`.
label_box centred_label_box(const std::string& text, double x, double y);

struct map_label {
    std::string text;
    pixel anchor;    // the point it names
    pixel at;        // baseline, centre of the text
    label_box box;
    bool leader;     // drawn away from its anchor, joined to it by a line
};

// Places the labels `texts[i]` at `anchors[i]` within `area`, clear of
// `taken` and of one another.
std::vector<map_label> place_labels(const std::vector<std::string>& texts, const std::vector<pixel>& anchors,
                                    std::vector<label_box> taken, const plot_area& area);

// Where a leader line from `anchor` meets `box`: the box's nearest point.
pixel leader_end(pixel anchor, const label_box& box);
