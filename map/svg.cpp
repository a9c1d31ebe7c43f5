// The SVG writer. The picture is put together as text here, with no library:
// an SVG is a short XML text, and writing it by hand keeps the utility free
// of runtime dependencies and the bytes under our control.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "map/labels.h"
#include "map/map.h"
#include "map/shapes.h"
#include "rules/record.h"

namespace {

// The page: the plot on the left, the legend on the right, the scale bars
// and the projection note under the plot.
constexpr double page_width = 1200;
constexpr double least_page_height = 800;
constexpr plot_area plot{80, 60, 640, 640};
constexpr double legend_x = 750;
constexpr double legend_row = 16;

// Pass and drop differ in colour (blue and orange, told apart with every
// common colour vision deficiency) and in pattern (a solid outline over a
// light fill, a dashed outline over hatching), so greyscale prints keep them
// apart too.
constexpr const char* pass_colour = "#0072b2";
constexpr const char* drop_colour = "#d55e00";
constexpr const char* other_colour = "#555555";

// A number with `decimals` fixed decimals, rounded once through an integer:
// no "-0.00", and the same text from every C library.
std::string fixed(double v, int decimals = 2)
{
    if (!std::isfinite(v))
        v = 0;
    v = std::max(-1e9, std::min(1e9, v));
    long long scale = 1;
    for (int i = 0; i < decimals; i++)
        scale *= 10;
    const long long q = std::llround(v * static_cast<double>(scale));
    const unsigned long long magnitude = static_cast<unsigned long long>(q < 0 ? -q : q);
    std::string text = (q < 0 ? "-" : "") + std::to_string(magnitude / static_cast<unsigned long long>(scale));
    if (decimals > 0) {
        std::string fraction = std::to_string(magnitude % static_cast<unsigned long long>(scale));
        text += "." + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    return text;
}

// Text from the records (call signs are stored as written) made safe for
// XML: markup characters escaped, bytes outside printable ASCII shown as '?'.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c < 0x20 || c > 0x7e)
            out += '?';
        else
            out += ch;
    }
    return out;
}

std::string xy(pixel p) { return fixed(p.x) + "," + fixed(p.y); }

const char* colour_of(rule_look look)
{
    return look == rule_look::pass ? pass_colour : look == rule_look::drop ? drop_colour : other_colour;
}

// Fill and outline of a shape (and of its legend swatch).
std::string style_of(rule_look look)
{
    switch (look) {
    case rule_look::pass:
        return std::string("fill=\"") + pass_colour + "\" fill-opacity=\"0.25\" stroke=\"" + pass_colour +
               "\" stroke-width=\"2\"";
    case rule_look::drop:
        return std::string("fill=\"url(#drop-hatch)\" stroke=\"") + drop_colour +
               "\" stroke-width=\"2\" stroke-dasharray=\"8 4\"";
    case rule_look::other:
        break;
    }
    return std::string("fill=\"none\" stroke=\"") + other_colour + "\" stroke-width=\"1.5\" stroke-dasharray=\"2 3\"";
}

const char* action_word(rule_look look)
{
    return look == rule_look::pass ? "Pass" : look == rule_look::drop ? "Drop" : "?";
}

// A round step of 1, 2 or 5 times a power of ten, as mantissa and exponent
// so that the values on it are written without float noise.
struct round_step {
    int mantissa;
    int exponent;
    double value() const { return mantissa * std::pow(10.0, exponent); }
    int decimals() const { return std::max(0, -exponent); }
};

// The smallest round step of at least `least` (up or down to `at_most`).
round_step step_at_least(double least)
{
    int exponent = static_cast<int>(std::floor(std::log10(least)));
    for (;; exponent++)
        for (int m : {1, 2, 5})
            if (m * std::pow(10.0, exponent) >= least)
                return {m, exponent};
}

// The largest round step of at most `most`.
round_step step_at_most(double most)
{
    round_step best{1, static_cast<int>(std::floor(std::log10(most)))};
    for (int m : {2, 5})
        if (m * std::pow(10.0, best.exponent) <= most)
            best.mantissa = m;
    return best;
}

std::string degree_label(double value, int decimals, char positive, char negative)
{
    const std::string text = fixed(std::fabs(value), decimals);
    // 0 and 180 (which is both 180 E and 180 W) carry no letter.
    const long long units = std::llround(std::fabs(value) * std::pow(10.0, decimals));
    const bool unsided = units == 0 || (positive == 'E' && units == std::llround(180 * std::pow(10.0, decimals)));
    return text + "&#176;" + (unsided ? std::string() : std::string(1, value > 0 ? positive : negative));
}

// Where the station's name is written, from the station's pixel: to the
// right of its mark, the text starting there.
constexpr double station_name_dx = 11;
constexpr double station_name_dy = 4;

int rules_shown(const rules_state& rules) { return std::min<int>(rules.rule_count, rule_limit); }

std::string station_name(const station_config& c)
{
    std::string call;
    for (size_t i = 0; i < sizeof c.call_sign && c.call_sign[i] != '\0'; i++)
        call += c.call_sign[i];
    return c.ssid != 0 ? call + "-" + std::to_string(c.ssid) : call;
}

// Longitudes are drawn relative to the station's, or to 0 without one.
double reference_lon(const geo_point* station) { return station != nullptr ? station->lon : 0; }

struct drawn_shape {
    int index;  // in the rule table
    geo_shape shape;
};

// The shapes of the geographic rules that can be drawn, in table order.
std::vector<drawn_shape> drawn_shapes(const rules_state& rules, const map_view& view, const geo_point* station)
{
    const geo_box seen = view.seen();
    // Carry open sides well past the edge; the clip path cuts them there.
    const double lat_pad = (seen.lat_max - seen.lat_min) * 0.5;
    const double lon_pad = (seen.lon_max - seen.lon_min) * 0.5;
    const geo_box beyond{seen.lat_min - lat_pad, seen.lat_max + lat_pad, seen.lon_min - lon_pad,
                         seen.lon_max + lon_pad};
    std::vector<drawn_shape> drawn;
    for (int i = 0; i < rules_shown(rules); i++) {
        const filter_rule& r = rules.rule_table[i];
        if (!is_geographic(r))
            continue;
        geo_shape s = make_shape(r, station, beyond, reference_lon(station));
        if (s.drawn)
            drawn.push_back({i, std::move(s)});
    }
    return drawn;
}

// Every label of the plot: the station's name first (it stays beside its
// mark), then each shape's line number, placed clear of the marks, of the
// points the labels name and of one another.
std::vector<map_label> labels_of(const std::vector<drawn_shape>& drawn, const rules_state& rules,
                                 const map_view& view, const geo_point* station, const station_config& config)
{
    std::vector<label_box> taken;
    std::vector<map_label> labels;
    if (station != nullptr) {
        const pixel p = view.to_pixel(*station);
        taken.push_back({p.x - 9, p.y - 10, p.x + 9, p.y + 7});  // the triangle, outline included
        const std::string name = station_name(config);
        const double w = label_width(name);
        const pixel at{p.x + station_name_dx + (w - 3) / 2, p.y + station_name_dy};
        labels.push_back({name, p, at, centred_label_box(name, at.x, at.y), false});
        taken.push_back(labels.back().box);
    }
    std::vector<std::string> texts;
    std::vector<pixel> anchors;
    for (const drawn_shape& d : drawn) {
        for (const geo_point& m : d.shape.marks) {
            const pixel p = view.to_pixel(m);
            taken.push_back({p.x - 5, p.y - 5, p.x + 5, p.y + 5});  // radius 3.5 and half the outline
        }
        const pixel a = view.to_pixel(d.shape.label);
        taken.push_back({a.x - 2, a.y - 2, a.x + 2, a.y + 2});
        anchors.push_back(a);
        texts.push_back(std::to_string(rule_line_number(rules.rule_table[d.index])));
    }
    const std::vector<map_label> placed = place_labels(texts, anchors, taken, view.area());
    labels.insert(labels.end(), placed.begin(), placed.end());
    return labels;
}

class svg_writer {
public:
    svg_writer(const station_state& station, const rules_state& rules, map_view view, bool has_station,
               geo_point at)
        : station_(station), rules_(rules), view_(view), has_station_(has_station), at_(at)
    {
    }

    std::string write();

private:
    void header(double height);
    void graticule();
    void shapes();
    void station_mark();
    void scale_bars();
    void legend();
    void scale_bar(double y, double units_per_pixel_inverse, const char* unit);

    const station_state& station_;
    const rules_state& rules_;
    map_view view_;
    bool has_station_;
    geo_point at_;
    std::string out_;
};

std::string svg_writer::write()
{
    const double legend_height = 60 + legend_row * (4 + rules_shown(rules_));
    const double height = std::max(least_page_height, legend_height + 20);
    header(height);
    graticule();
    shapes();
    station_mark();
    scale_bars();
    legend();
    out_ += "</svg>\n";
    return out_;
}

void svg_writer::header(double height)
{
    const std::string w = fixed(page_width, 0);
    const std::string h = fixed(height, 0);
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
            " " + h + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
    out_ += "<title>Tarnwicket rules map: " + escaped(station_name(station_.config)) + "</title>\n";
    out_ += "<defs>\n";
    out_ += "<clipPath id=\"plot\"><rect x=\"" + fixed(plot.x) + "\" y=\"" + fixed(plot.y) + "\" width=\"" +
            fixed(plot.width) + "\" height=\"" + fixed(plot.height) + "\"/></clipPath>\n";
    out_ += std::string("<pattern id=\"drop-hatch\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
                        "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"") +
            drop_colour + "\" fill-opacity=\"0.08\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"8\" stroke=\"" +
            drop_colour + "\" stroke-width=\"3\" stroke-opacity=\"0.55\"/></pattern>\n";
    out_ += "</defs>\n";
    out_ += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
    out_ += "<text x=\"" + fixed(plot.x) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\">Tarnwicket rules map: " +
            escaped(station_name(station_.config)) + "</text>\n";
}

void svg_writer::graticule()
{
    const geo_box seen = view_.seen();
    const round_step step = step_at_least(std::max(seen.lat_max - seen.lat_min, seen.lon_max - seen.lon_min) / 8);
    const double size = step.value();
    // Near a pole a degree of longitude is short, so the step that suits the
    // longitudes may pass over every latitude shown: then the latitudes get
    // a step of their own.
    const auto lines_in = [](double from, double to, double every) {
        return std::floor(to / every) - std::ceil(from / every) + 1;
    };
    const double lat_top = std::min(seen.lat_max, 90.0);
    const double lat_bottom = std::max(seen.lat_min, -90.0);
    const round_step lat_step =
        lines_in(lat_bottom, lat_top, size) >= 2 ? step : step_at_least((lat_top - lat_bottom) / 8);
    const double lat_size = lat_step.value();
    const double top = plot.y;
    const double bottom = plot.y + plot.height;
    const double left = plot.x;
    const double right = plot.x + plot.width;
    out_ += "<g stroke=\"#c0c0c0\" stroke-width=\"0.8\">\n";
    std::string labels;
    for (long long k = static_cast<long long>(std::ceil(seen.lat_min / lat_size));
         k <= static_cast<long long>(std::floor(seen.lat_max / lat_size)); k++) {
        const double lat = static_cast<double>(k * lat_step.mantissa) * std::pow(10.0, lat_step.exponent);
        if (lat < -90 || lat > 90)
            continue;
        const double y = view_.to_pixel({lat, 0}).y;
        out_ += "<line x1=\"" + fixed(left) + "\" y1=\"" + fixed(y) + "\" x2=\"" + fixed(right) + "\" y2=\"" +
                fixed(y) + "\"/>\n";
        labels += "<text x=\"" + fixed(left - 6) + "\" y=\"" + fixed(y + 4) + "\" text-anchor=\"end\">" +
                  degree_label(lat, lat_step.decimals(), 'N', 'S') + "</text>\n";
    }
    for (long long k = static_cast<long long>(std::ceil(seen.lon_min / size));
         k <= static_cast<long long>(std::floor(seen.lon_max / size)); k++) {
        const double lon = static_cast<double>(k * step.mantissa) * std::pow(10.0, step.exponent);
        const double x = view_.to_pixel({0, lon}).x;
        out_ += "<line x1=\"" + fixed(x) + "\" y1=\"" + fixed(top) + "\" x2=\"" + fixed(x) + "\" y2=\"" +
                fixed(bottom) + "\"/>\n";
        labels += "<text x=\"" + fixed(x) + "\" y=\"" + fixed(bottom + 16) + "\" text-anchor=\"middle\">" +
                  degree_label(lon_near(lon, 0), step.decimals(), 'E', 'W') + "</text>\n";
    }
    out_ += "</g>\n<g fill=\"#333333\" font-size=\"11\">\n" + labels + "</g>\n";
    out_ += "<rect x=\"" + fixed(left) + "\" y=\"" + fixed(top) + "\" width=\"" + fixed(plot.width) + "\" height=\"" +
            fixed(plot.height) + "\" fill=\"none\" stroke=\"#444444\"/>\n";
}

void svg_writer::shapes()
{
    const geo_point* station = has_station_ ? &at_ : nullptr;
    const std::vector<drawn_shape> drawn = drawn_shapes(rules_, view_, station);
    out_ += "<g clip-path=\"url(#plot)\" fill-rule=\"evenodd\">\n";
    for (const drawn_shape& d : drawn) {
        const filter_rule& r = rules_.rule_table[d.index];
        const geo_shape& s = d.shape;
        const rule_look look = look_of(r);
        const std::string line = std::to_string(rule_line_number(r));
        out_ += "<path id=\"line-" + line + "-" + std::to_string(d.index + 1) + "\" " + style_of(look) + " d=\"";
        for (const auto& ring : s.rings) {
            for (size_t j = 0; j < ring.size(); j++)
                out_ += (j == 0 ? "M" : " L") + xy(view_.to_pixel(ring[j]));
            out_ += " Z";
        }
        out_ += "\"/>\n";
        for (const geo_point& m : s.marks) {
            const pixel p = view_.to_pixel(m);
            out_ += "<circle cx=\"" + fixed(p.x) + "\" cy=\"" + fixed(p.y) + "\" r=\"3.5\" fill=\"#ffffff\" stroke=\"" +
                    colour_of(look) + "\" stroke-width=\"2\"/>\n";
        }
    }
    std::string leaders;
    std::string labels;
    const std::vector<map_label> all = labels_of(drawn, rules_, view_, station, station_.config);
    // The station's name, first when there is a station, is written with its mark.
    for (size_t i = has_station_ ? 1 : 0; i < all.size(); i++) {
        const map_label& l = all[i];
        if (l.leader)
            leaders += "<line x1=\"" + fixed(l.anchor.x) + "\" y1=\"" + fixed(l.anchor.y) + "\" x2=\"" +
                       fixed(leader_end(l.anchor, l.box).x) + "\" y2=\"" + fixed(leader_end(l.anchor, l.box).y) +
                       "\"/>\n";
        labels += "<text x=\"" + fixed(l.at.x) + "\" y=\"" + fixed(l.at.y) + "\">" + l.text + "</text>\n";
    }
    // A label moved away from its shape keeps a thin line to it.
    if (!leaders.empty())
        out_ += "<g stroke=\"#000000\" stroke-width=\"1\">\n" + leaders + "</g>\n";
    // Line numbers over every shape, haloed so they read on any fill.
    out_ += "<g font-size=\"12\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"#000000\" stroke=\"#ffffff\" "
            "stroke-width=\"3\" paint-order=\"stroke\">\n" +
            labels + "</g>\n</g>\n";
}

void svg_writer::station_mark()
{
    if (!has_station_)
        return;
    const pixel p = view_.to_pixel(at_);
    out_ += "<path d=\"M" + xy({p.x, p.y - 9}) + " L" + xy({p.x + 8, p.y + 6}) + " L" + xy({p.x - 8, p.y + 6}) +
            " Z\" fill=\"#000000\" stroke=\"#ffffff\" stroke-width=\"1.5\"/>\n";
    out_ += "<text x=\"" + fixed(p.x + station_name_dx) + "\" y=\"" + fixed(p.y + station_name_dy) +
            "\" font-weight=\"bold\" stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\">" +
            escaped(station_name(station_.config)) + "</text>\n";
}

void svg_writer::scale_bar(double y, double pixels_per_unit, const char* unit)
{
    const round_step length = step_at_most(plot.width / 4 / pixels_per_unit);
    const double x0 = plot.x;
    const double x1 = plot.x + length.value() * pixels_per_unit;
    out_ += "<path d=\"M" + xy({x0, y - 5}) + " L" + xy({x0, y}) + " L" + xy({x1, y}) + " L" + xy({x1, y - 5}) +
            "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>\n";
    out_ += "<text x=\"" + fixed(x1 + 8) + "\" y=\"" + fixed(y + 4) + "\">" +
            fixed(length.value(), length.decimals()) + " " + unit + "</text>\n";
}

void svg_writer::scale_bars()
{
    const double ppm = view_.pixels_per_mile();
    const double y = plot.y + plot.height + 45;
    scale_bar(y, ppm, "mi");
    scale_bar(y + 22, ppm / km_per_mile, "km");
    out_ += "<text x=\"" + fixed(plot.x) + "\" y=\"" + fixed(y + 48) +
            "\" font-size=\"11\" fill=\"#333333\">Equirectangular projection, longitudes scaled by cos " +
            fixed(view_.centre_lat()) + "&#176;; scale true at the centre latitude</text>\n";
}

void svg_writer::legend()
{
    double y = plot.y + 4;
    auto row = [&](const std::string& text, const char* weight = "normal") {
        out_ += "<text x=\"" + fixed(legend_x + 26) + "\" y=\"" + fixed(y) + "\" font-weight=\"" + weight + "\">" +
                text + "</text>\n";
        y += legend_row;
    };
    out_ += "<g font-size=\"11\">\n";
    if (has_station_) {
        const pixel at{legend_x + 10, y - 4};
        out_ += "<path d=\"M" + xy({at.x, at.y - 6}) + " L" + xy({at.x + 5, at.y + 4}) + " L" +
                xy({at.x - 5, at.y + 4}) + " Z\" fill=\"#000000\"/>\n";
        row("Station " + escaped(station_name(station_.config)) + " at " + fixed(at_.lat, 6) + ", " +
            fixed(at_.lon, 6));
    } else {
        row("Station " + escaped(station_name(station_.config)) + ": no position (0, 0), not drawn");
    }
    row(std::string("Implicit action: ") + (rules_.implicit_action == implicit_drop ? "Drop" : "Pass") +
        " (packets no rule matches)");
    y += legend_row / 2;
    row("Rules in file order: line, action, rule", "bold");
    for (int i = 0; i < rules_shown(rules_); i++) {
        const filter_rule& r = rules_.rule_table[i];
        const rule_look look = look_of(r);
        std::string text = std::to_string(rule_line_number(r)) + "  " + action_word(look) + "  " + escaped(rule_text(r));
        if (is_geographic(r)) {
            out_ += "<rect x=\"" + fixed(legend_x) + "\" y=\"" + fixed(y - 10) + "\" width=\"18\" height=\"11\" " +
                    style_of(look) + "/>\n";
            const geo_point* station = has_station_ ? &at_ : nullptr;
            const geo_shape s = make_shape(r, station, view_.seen(), reference_lon(station));
            if (!s.drawn)
                text += " (not drawn: " + s.note + ")";
        }
        row(text);
    }
    out_ += "</g>\n";
}

std::vector<geo_point> framed_points(const station_state& station, const rules_state& rules)
{
    geo_point at;
    const bool has_station = station_position(station, at);
    std::vector<geo_point> points;
    if (has_station)
        points.push_back(at);
    for (int i = 0; i < rules_shown(rules); i++) {
        const std::vector<geo_point> p =
            frame_points(rules.rule_table[i], has_station ? &at : nullptr, reference_lon(has_station ? &at : nullptr));
        points.insert(points.end(), p.begin(), p.end());
    }
    return points;
}

}  // namespace

std::string map_fixed(double v, int decimals) { return fixed(v, decimals); }

std::string map_station_name(const station_config& c) { return station_name(c); }

map_view map_view_of(const station_state& station, const rules_state& rules)
{
    return map_view(framed_points(station, rules), plot);
}

std::string map_svg(const station_state& station, const rules_state& rules)
{
    geo_point at;
    const bool has_station = station_position(station, at);
    return svg_writer(station, rules, map_view_of(station, rules), has_station, at).write();
}

std::vector<map_label> map_labels(const station_state& station, const rules_state& rules)
{
    geo_point at;
    const bool has_station = station_position(station, at);
    const geo_point* where = has_station ? &at : nullptr;
    const map_view view = map_view_of(station, rules);
    return labels_of(drawn_shapes(rules, view, where), rules, view, where, station.config);
}
