// The GeoJSON writer on the globe's edges (the antimeridian, the poles),
// the rule's own values in the properties, and the check that decides
// whether an existing file is a map that may be replaced.
#include <gtest/gtest.h>

#include <string>

#include "map/json_check.h"
#include "map/map.h"

namespace {

TEST(geojson_replaceable, replaces_only_an_empty_file_or_a_feature_collection)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        const char* what;
        std::string text;
        bool replaced;
    } cases[] = {
        {"empty", "", true},
        {"blanks", " \r\n\t", true},
        {"a byte order mark", "\xEF\xBB\xBF\n", true},
        {"a FeatureCollection", "{\"type\": \"FeatureCollection\", \"features\": []}\n", true},
        {"the same with a byte order mark", "\xEF\xBB\xBF{\"type\":\"FeatureCollection\"}", true},
        {"its name and value spelt with escapes", "{\"\\u0074ype\": \"Feature\\u0043ollection\"}", true},
        {"every kind of value inside",
         "{\"a\": [1, -0.5, 2e10, 3E-2, true, false, null, \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9 \xC3\xA9\"],"
         " \"type\": \"FeatureCollection\", \"b\": {\"type\": \"Feature\"}}",
         true},
        {"brackets nested 100000 deep", "{\"type\": \"FeatureCollection\", \"x\": " + deep + "}", true},
        {"a Feature with the word in a string", "{\"type\": \"Feature\", \"x\": \"FeatureCollection\"}", false},
        {"an array holding one", "[{\"type\": \"FeatureCollection\"}]", false},
        {"the type nested deeper", "{\"features\": [{\"type\": \"FeatureCollection\"}]}", false},
        {"the type in a member object", "{\"a\": {\"type\": \"FeatureCollection\"}}", false},
        {"two types", "{\"type\": \"FeatureCollection\", \"type\": \"Feature\"}", false},
        {"a type that is no string", "{\"type\": [\"FeatureCollection\"]}", false},
        {"another case", "{\"type\": \"featurecollection\"}", false},
        {"broken: cut short", "{\"type\": \"FeatureCollection\", \"features\": [", false},
        {"broken: a trailing comma", "{\"type\": \"FeatureCollection\",}", false},
        {"broken: text after the object", "{\"type\": \"FeatureCollection\"} my notes", false},
        {"broken: two objects", "{\"type\": \"FeatureCollection\"}{}", false},
        {"broken: a comment", "{\"type\": \"FeatureCollection\"} // map", false},
        {"broken: single quotes", "{'type': 'FeatureCollection'}", false},
        {"broken: a leading zero", "{\"type\": \"FeatureCollection\", \"n\": 01}", false},
        {"broken: a bare point", "{\"type\": \"FeatureCollection\", \"n\": 1.}", false},
        {"broken: a word", "{\"type\": \"FeatureCollection\", \"n\": NaN}", false},
        {"broken: a control character in a string", "{\"type\": \"FeatureCollection\", \"s\": \"a\x01\"}", false},
        {"broken: a bad escape", "{\"type\": \"FeatureCollection\", \"s\": \"\\x41\"}", false},
        {"broken: not UTF-8", "{\"type\": \"FeatureCollection\", \"s\": \"\xE9\"}", false},
        {"broken: an overlong UTF-8 form", "{\"type\": \"FeatureCollection\", \"s\": \"\xC0\xAF\"}", false},
        {"broken: a NUL after the object", std::string("{\"type\": \"FeatureCollection\"}\0", 30), false},
        {"unclosed brackets 100000 deep", "{\"type\": \"FeatureCollection\", \"x\": " + std::string(100000, '['),
         false},
        {"my notes", "my notes\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geojson_replaceable(c.text), c.replaced) << c.what;

    // A collection longer than the check reads is the operator's.
    const std::string head = "{\"type\": \"FeatureCollection\", \"x\": \"";
    EXPECT_FALSE(geojson_replaceable(head + std::string(geojson_check_bytes, 'a') + "\"}"));
    EXPECT_TRUE(geojson_replaceable(head + std::string(geojson_check_bytes - head.size() - 2, 'a') + "\"}"));
}

}  // namespace
