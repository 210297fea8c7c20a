#include "cli_args.hpp"

#include "base/console.hpp"
#include "base/exit.hpp"

namespace vantrel {

CliArgs read_cli_args(int argc, const char* const* argv) {
    if (argc < 3) {
        print_line(StdStream::Stderr, "error: missing arguments");
        throw ExitRequest{1};
    }
    CliArgs args;
    args.mode = argv[1];
    args.input_file = argv[2];
    return args;
}

}  // namespace vantrel
