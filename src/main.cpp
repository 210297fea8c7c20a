// SPDX-License-Identifier: MIT
// The entry point: parse, validate, run the mode's driver, and turn every
// ending into an exit status (0 done, 1 refused command line, 101 fatal error).
#include <csignal>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "base/allocator.hpp"
#include "base/console.hpp"
#include "base/cpu.hpp"
#include "base/exit.hpp"
#include "base/fatal.hpp"
#include "base/out_of_memory.hpp"
#include "cli_args.hpp"
#include "cli_config.hpp"
#include "gif_to_frames.hpp"
#include "png_folder_to_frames.hpp"

// Running out of memory ends the process with one line naming the bytes
// requested, then abort; there is no fatal-error report for it.
void* operator new(std::size_t size) {
    const std::size_t asked = size == 0 ? 1 : size;
    if (void* p = std::malloc(asked)) return p;
    vantrel::out_of_memory(asked);
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The non-throwing forms report failure to their caller (std::stable_sort
// falls back to sorting in place), and share malloc with the forms above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vantrel {
namespace {

[[noreturn]] void exit_with_config_error(std::string_view message) {
    print_line(StdStream::Stderr, std::string("Error parsing command arguments: ").append(message));
    throw ExitRequest{1};
}

// A VANTREL_CPU that names no level is said once, on standard error; the run
// goes on at the detected level.
void warn_of_unknown_level() {
    const std::optional<std::string> warning =
        cpu::unknown_level_warning(std::getenv(cpu::LEVEL_VARIABLE), cpu::active());
    if (warning) print_line(StdStream::Stderr, *warning);
}

void run(int argc, const char* const* argv) {
    CliArgs args = read_cli_args(argc, argv);
    auto config = Config::from_cli_args(std::move(args));
    if (!config) exit_with_config_error(config.error());
    switch (config->mode) {
        case ImageSequenceType::Gif:
            export_gif_frames(config->input_path, config->output_path);
            break;
        case ImageSequenceType::PngFolder:
            export_png_folder_frames(config->input_path, config->output_path);
            break;
    }
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    // A write to a pipe whose reader is gone, or past the file-size limit,
    // then fails with an error that is reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    vantrel::keep_freed_frame_memory();
    vantrel::guard_standard_descriptors();
    try {
        vantrel::warn_of_unknown_level();
        vantrel::run(argc, argv);
        return 0;
    } catch (const vantrel::ExitRequest& exit) {
        return exit.status;
    } catch (const vantrel::FatalError& error) {
        vantrel::write_fatal_report(error);
        return 101;
    }
}
