// The configuration display: every field of the station image that the
// field table places, in one fixed layout, whatever the records hold.
#include <cstring>
#include <string>

#include "common/version.h"
#include "console/file_displays.h"
#include "console/image_fields.h"

namespace {

// The entries the last digipath stored, as the image holds them; the label
// counts them.
std::string stored_digi_path(const image_field& f, const uint8_t* image, const station_state& st)
{
    const int entries = st.digi_path_count < digi_path_entries ? st.digi_path_count : digi_path_entries;
    std::string path;
    for (int i = 0; i < entries; i++) {
        const char* entry = reinterpret_cast<const char*>(image + f.offset) + i * digi_path_entry_size;
        path += std::string(entry, strnlen(entry, digi_path_entry_size)) + (i + 1 < entries ? "," : "");
    }
    return path;
}

}  // namespace

void config_display(FILE* out, const station_state& st, const rules_state& rules)
{
    // The image as the device would get it: the rules' count and action in
    // their places.
    uint8_t image[station_config_size];
    encode_station_image(st.config, rules, image);
    std::fprintf(out, "Configuration %s\n", version_string);
    for (const image_field& f : station_image_fields()) {
        const field_place& place = f.shown;
        if (place.label == nullptr)
            continue;
        std::string value;
        if (f.form == field_form::digi_path) {
            std::fprintf(out, "%s[%d]: ", place.label, static_cast<int>(st.digi_path_count));
            value = stored_digi_path(f, image, st);
        } else {
            std::fputs(place.label, out);
            value = value_text(f, image);
        }
        if (value.size() < static_cast<size_t>(place.width))
            value.insert(0, static_cast<size_t>(place.width) - value.size(), ' ');
        // Written whole: the icon may hold a NUL.
        std::fwrite(value.data(), 1, value.size(), out);
        std::fputs(place.after, out);
    }
}
