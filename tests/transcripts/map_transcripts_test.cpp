// The map command through the real binary: its messages byte for byte, the
// picture the Windows build writes compared with the Linux one, and what
// stood at the name before left as it was whenever the map is refused or
// cannot be written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "tests/support/console_texts.h"
#include "tests/support/transcript.h"
#include "tests/support/wine.h"

namespace {

// Everything at `path`, as a text to compare: the type of each entry (a
// link's target, a device's numbers, a file's mode and bytes) and, for a
// folder, every entry in it, hidden ones included, so that a temporary
// file left behind shows too.
std::string state_of(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "missing\n";
    const std::string mode = " mode " + std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {};
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return (S_ISCHR(st.st_mode) ? "character device " : "block device ") + std::to_string(major(st.st_rdev)) +
               "," + std::to_string(minor(st.st_rdev)) + mode + "\n";
    if (S_ISFIFO(st.st_mode))
        return "fifo" + mode + "\n";
    if (S_ISREG(st.st_mode))
        return "file" + mode + ": " + read_file_bytes(path) + "\n";
    if (!S_ISDIR(st.st_mode))
        return "other\n";
    std::map<std::string, std::string> entries;  // sorted by name
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                entries[name] = state_of(path + "/" + name);
        }
        closedir(d);
    }
    std::string text = "folder" + mode + " {\n";
    for (const auto& [name, state] : entries)
        text += name + ": " + state;
    return text + "}\n";
}

const std::string old_picture = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";

TEST(map_transcript, errors_notes_and_far_shapes)
{
    temp_dir dir;
    dir.write("station.cfg", "lat 45.5d\nlon -122.75d\n");
    dir.write("far.rules", "pass circle 10, 45.9d, -122.75d\ndrop circle 10, 45.9d, 122.75d\n");

    // Said by the compile that brings station and rules together, and by map.
    const std::string far_circle = "\a\aWarning: far.rules[2]: circle is 4961 miles from the station: a missing minus "
                                   "(or W, S), or latitude and longitude swapped?\n";
    process_result r = run_tarnwicket("map\n"
                                      "map missing/map.svg\n"
                                      "map first.svg\n"
                                      "configure station.cfg\n"
                                      "map second.svg\n"
                                      "rules far.rules\n"
                                      "m third.svg\n"
                                      "x\n",
                                      dir.path());
    EXPECT_EQ(r.out,
              expected_startup() +
                  prompt + "\a\aError: missing argument: file_name\n" +
                  prompt + "\a\aError: cannot write missing/map.svg: No such file or directory\n" +
                  prompt + "Map written to first.svg\n"
                           "Nothing compiled yet: the map shows the default Configuration and the implicit Rule\n"
                           "No station position (0, 0): the map is drawn without the station\n" +
                  prompt + "Configuration items processed 2\n" +
                  prompt + "Map written to second.svg\n"
                           "Rules not processed: the map shows the implicit Rule only\n" +
                  prompt + "Rules processed 2, implicit 0\n" + far_circle +
                  prompt + "Map written to third.svg\n" + far_circle +
                  prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"first.svg", "second.svg", "third.svg"})
        EXPECT_EQ(read_file_bytes(dir.file(name)).rfind("<?xml", 0), 0u) << name;
}

// The file name is quoted back with its control characters escaped, written
// or not: an escape sequence in it must not drive the operator's terminal.
TEST(map_transcript, file_name_shown_escaped)
{
    temp_dir dir;
    process_result r = run_tarnwicket("map \x1b[31mRED.svg\nmap gone\x07/m.svg\nx\n", dir.path());
    if (wine_lane()) {
        // Windows takes no control character in a file name: both are
        // refused, and the refusals quote them escaped all the same.
        EXPECT_EQ(r.out, expected_startup() + prompt + "\a\aError: cannot write \\x1b[31mRED.svg: Invalid name.\n" +
                             prompt + "\a\aError: cannot write gone\\x07/m.svg: Invalid name.\n" + prompt);
        EXPECT_EQ(r.status, 0);
        return;
    }
    EXPECT_EQ(r.out, expected_startup() + prompt +
                         "Map written to \\x1b[31mRED.svg\n"
                         "Nothing compiled yet: the map shows the default Configuration and the implicit Rule\n"
                         "No station position (0, 0): the map is drawn without the station\n" +
                         prompt + "\a\aError: cannot write gone\\x07/m.svg: No such file or directory\n" + prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file_bytes(dir.file("\x1b[31mRED.svg")).rfind("<?xml", 0), 0u);
}

// The shipped examples describe one station and its own rules: the map of
// them draws the station among its shapes, with no far-shape warning (those
// have the fixture above).
TEST(map_transcript, shipped_examples_map_without_warnings)
{
    temp_dir dir;
    const process_result r = run_tarnwicket("configure " + source_dir() + "/examples/station.cfg\nrules " +
                                                source_dir() + "/examples/filters.rules\nmap map.svg\nx\n",
                                            dir.path());
    EXPECT_EQ(r.out, expected_startup() + prompt + "Configuration items processed 21\n" + prompt +
                         "Rules processed 9, implicit 1\n" + prompt + "Map written to map.svg\n" + prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(read_file_bytes(dir.file("map.svg")).find("Station AB1CDE-7 at 45.503471, -93.251114"),
              std::string::npos);
}

// Under the Wine lane the utility is the Windows build: it must write the
// same bytes as the Linux build for the same files.
TEST(map_transcript, same_picture_from_every_build)
{
    temp_dir linux_dir, tested_dir;
    const std::string commands_for = "configure " + source_dir() + "/examples/station.cfg\nrules " +
                                     source_dir() + "/examples/filters.rules\nmap map.svg\nx\n";
    process_options opt;
    opt.stdin_text = commands_for;
    opt.cwd = linux_dir.path();
    const process_result on_linux = run_process({tarnwicket_binary()}, opt);
    ASSERT_EQ(on_linux.status, 0) << on_linux.out;
    const process_result tested = run_tarnwicket(commands_for, tested_dir.path());
    ASSERT_EQ(tested.status, 0) << tested.out;

    const std::string linux_svg = read_file_bytes(linux_dir.file("map.svg"));
    EXPECT_NE(linux_svg.find("</svg>\n"), std::string::npos);
    EXPECT_TRUE(linux_svg == read_file_bytes(tested_dir.file("map.svg")))
        << (wine_lane() ? "the Windows build" : "a second run") << " wrote another picture";
}

struct refusal_case {
    const char* name;
    bool on_windows;  // whether Windows has such a thing to refuse
    // Makes the target in `dir` and returns the name to give map, or ""
    // when this machine cannot make it.
    std::function<std::string(const temp_dir& dir)> make;
    std::string reason;  // after "cannot write <name>: "
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class map_refusal : public testing::TestWithParam<refusal_case> {};

// Whatever is not a regular file, and a regular file that is not a picture,
// is refused before anything is written: the folder, the target included,
// stays byte for byte as it was, and no temporary file is left in it.
TEST_P(map_refusal, leaves_the_target_as_it_was)
{
    const refusal_case& c = GetParam();
    if (wine_lane() && !c.on_windows)
        GTEST_SKIP() << "nothing of the kind on Windows";
    temp_dir dir;
    const std::string target = c.make(dir);
    if (target.empty())
        GTEST_SKIP() << "no " << c.name << " to write to here";
    // A target outside the test's folder (a system device) is compared too.
    const std::string outside = target[0] == '/' ? target : "";
    const std::string before = state_of(dir.path()) + (outside.empty() ? "" : state_of(outside));

    const process_result r = run_tarnwicket("map " + target + "\nx\n", dir.path());
    EXPECT_EQ(r.out, expected_startup() + prompt + "\a\aError: cannot write " + target + ": " + c.reason + "\n" +
                         prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(state_of(dir.path()) + (outside.empty() ? "" : state_of(outside)), before);
}

INSTANTIATE_TEST_SUITE_P(
    map, map_refusal,
    testing::Values(
        refusal_case{"directory", true,
                     [](const temp_dir& d) {
                         mkdir(d.file("maps").c_str(), 0755);
                         d.write("maps/kept.svg", old_picture);
                         return std::string("maps");
                     },
                     "it is a directory, not a file"},
        // The rules source Tab completion offers after "map".
        refusal_case{"rules_file", true,
                     [](const temp_dir& d) {
                         d.write("filters.rules", read_file_bytes(source_dir() + "/examples/filters.rules"));
                         return std::string("filters.rules");
                     },
                     "the file exists and is not an SVG picture"},
        // Not even opened: an open for writing would wait for a reader.
        refusal_case{"fifo", false,
                     [](const temp_dir& d) {
                         return mkfifo(d.file("pipe.svg").c_str(), 0644) == 0 ? std::string("pipe.svg") : "";
                     },
                     "it is a named pipe (FIFO), not a file"},
        // A node of the device that refuses every write (ENOSPC); made by
        // the test where it may (root), else the system's own, which a user
        // other than root can neither write nor remove anyway.
        refusal_case{"character_device", false,
                     [](const temp_dir& d) {
                         const std::string node = d.file("full.svg");
                         if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
                             return std::string("full.svg");
                         return std::string(access("/dev/full", F_OK) == 0 ? "/dev/full" : "");
                     },
                     "it is a character device, not a file"},
        // On Windows a device name is one in any folder, with any extension.
        refusal_case{"windows_device_name", true,
                     [](const temp_dir&) { return std::string(wine_lane() ? "nul.svg" : ""); },
                     "it is a character device, not a file"}),
    [](const testing::TestParamInfo<refusal_case>& p) { return std::string(p.param.name); });

// A picture is replaced whole. On Linux the replaced file keeps its mode,
// and a symbolic link stays a link to the file it named, now the new map.
TEST(map_transcript, replaces_an_existing_picture)
{
    temp_dir dir;
    const std::string old_file = dir.write("old.svg", old_picture);
    const bool posix = !wine_lane();
    if (posix) {
        ASSERT_EQ(chmod(old_file.c_str(), 0640), 0);
        ASSERT_EQ(symlink("old.svg", dir.file("link.svg").c_str()), 0);
    }
    const process_result r = run_tarnwicket(posix ? "map old.svg\nmap link.svg\nx\n" : "map old.svg\nx\n", dir.path());
    const std::string written = "Map written to ";
    const std::string notes = "Nothing compiled yet: the map shows the default Configuration and the implicit Rule\n"
                              "No station position (0, 0): the map is drawn without the station\n";
    EXPECT_EQ(r.out, expected_startup() + prompt + written + "old.svg\n" + notes +
                         (posix ? prompt + written + "link.svg\n" + notes : "") + prompt);
    const std::string now = read_file_bytes(old_file);
    EXPECT_EQ(now.rfind("<?xml", 0), 0u);
    EXPECT_NE(now.find("</svg>\n"), std::string::npos);
    EXPECT_NE(now, old_picture);
    if (posix) {
        // The mode kept, the link a link, and nothing else in the folder:
        // no temporary file left behind.
        struct stat st {};
        ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
        EXPECT_EQ(state_of(dir.path()), "folder mode " + std::to_string(st.st_mode & 07777) +
                                            " {\nlink.svg: link to old.svg\nold.svg: file mode " +
                                            std::to_string(0640) + ": " + now + "\n}\n");
    }
}

// A small file system of its own (tmpfs, 64 KiB), filled to the last
// block, in which the map's bytes cannot be written: the picture there
// stays whole, and neither a new file nor a temporary one is left. Needs
// the right to mount (root, outside a container that forbids it).
TEST(map_transcript, a_full_disk_leaves_the_old_picture_whole)
{
    if (wine_lane())
        GTEST_SKIP() << "the Linux build's file system test";
    temp_dir dir;
    if (mount("tarnwicket-test", dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct unmount_at_end {
        std::string path;
        ~unmount_at_end() { umount2(path.c_str(), MNT_DETACH); }
    } unmount {dir.path()};

    dir.write("notes.svg", old_picture);
    FILE* filler = std::fopen(dir.file("filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(512, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    const std::string before = state_of(dir.path());

    const process_result r = run_tarnwicket("map notes.svg\nmap new.svg\nx\n", dir.path());
    EXPECT_EQ(r.out, expected_startup() + prompt + "\a\aError: cannot write notes.svg: No space left on device\n" +
                         prompt + "\a\aError: cannot write new.svg: No space left on device\n" + prompt);
    EXPECT_EQ(state_of(dir.path()), before);
}

}  // namespace
