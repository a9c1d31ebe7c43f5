// The interpreter fed arbitrary operator input. Device commands point at
// ports that do not exist, so they fail quickly without touching hardware.
// `map NAME` writes NAME: the target works in a folder of its own, and an
// input that could name a file elsewhere (any path with a slash) is left out.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/interpreter.h"
#include "fuzz/fuzz_support.h"

namespace {

// libFuzzer reads its arguments after this target's initialisation, which
// leaves the folder it was started in: corpus folders, inputs to run and the
// paths of the flags below are made absolute first, so that they still name
// what the caller meant.
void make_paths_absolute(int* argc, char*** argv)
{
    static std::vector<std::string> kept;
    static std::vector<char*> args;
    char* here = getcwd(nullptr, 0);
    if (here == nullptr)
        return;
    const std::string cwd = here;
    std::free(here);
    const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};
    kept.reserve(static_cast<size_t>(*argc));
    for (int i = 0; i < *argc; i++) {
        std::string arg = (*argv)[i];
        size_t at = std::string::npos;
        if (i > 0 && !arg.empty() && arg[0] != '-')
            at = 0;
        for (const char* flag : path_flags)
            if (arg.rfind(flag, 0) == 0)
                at = std::strlen(flag);
        if (at != std::string::npos && at < arg.size() && arg[at] != '/')
            arg.insert(at, cwd + "/");
        kept.push_back(arg);
    }
    for (std::string& arg : kept)
        args.push_back(arg.data());
    args.push_back(nullptr);
    *argv = args.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int n = 1; n <= 40; n++)
        setenv(("TARNWICKET_COM" + std::to_string(n)).c_str(), "/nonexistent/tw-fuzz-port", 1);
    make_paths_absolute(argc, argv);
    if (chdir(fuzz_work_folder().c_str()) != 0) {
        std::perror("fuzz_console: cannot enter its work folder");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    // A slash could lead a file name out of the work folder: an absolute
    // path, or "..", where map would overwrite whatever is there (the
    // checkout's own files included), and files without end (/dev, /proc)
    // would only make the compilers read forever.
    if (input.find('/') != std::string::npos)
        return 0;
    FILE* in = fmemopen(input.data(), input.size() == 0 ? 1 : input.size(), "r");
    if (in == nullptr)
        return 0;
    if (input.empty())
        std::fgetc(in);  // fmemopen refuses size 0: start at its end instead
    auto* prog = new program;
    prog->in = in;
    prog->out = null_output();
    int status = run_console(*prog);
    if (status != 0 && status != 1)
        std::abort();
    prog->device.close();
    delete prog;
    std::fclose(in);
    return 0;
}
