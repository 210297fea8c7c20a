// SPDX-License-Identifier: MIT
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vantrel::test {

std::string vantrel_binary() { return VANTREL_BINARY; }

namespace {

// Reads both streams in one loop until each has ended, so that a child filling one pipe is not
// stuck while the parent waits on the other. A negative descriptor is left out; the others are
// closed here, so the caller must not close them again.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    std::vector<pollfd> fds;
    if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
    if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
    char buf[65536];
    while (!fds.empty()) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size();) {
            // A hang-up also sets revents, without POLLIN, and the read below then reports the
            // end.
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (fds[i].fd == out_fd ? out : err).append(buf, static_cast<std::size_t>(n));
                ++i;
            } else if (n < 0 && errno == EINTR) {
                ++i;
            } else {
                // End of the stream (a pseudo-terminal reports EIO when its child is gone).
                ::close(fds[i].fd);
                // The next entry slides into position i, so i does not advance.
                fds.erase(fds.begin() + static_cast<long>(i));
            }
        }
    }
}

}  // namespace

RunResult run_vantrel(const RunOptions& o) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (!o.close_stdout && ::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    if (o.stdout_broken_pipe && out_pipe[0] >= 0) {
        // The reader is gone before the child starts, so its first write fails.
        ::close(out_pipe[0]);
        // The -1 keeps drain from being given the closed descriptor.
        out_pipe[0] = -1;
    }
    int err_parent = -1, err_child = -1;
    if (!o.close_stderr) {
        if (o.stderr_terminal) {
            int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
                throw std::runtime_error("openpt");
            // Both ends are opened before the fork: the child gets the slave as its stderr and the
            // parent reads the master. O_NOCTTY keeps either from becoming the test's controlling
            // terminal.
            int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
            if (slave < 0) throw std::runtime_error("pts");
            err_parent = master;
            err_child = slave;
        } else {
            if (::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
            err_parent = err_pipe[0];
            err_child = err_pipe[1];
        }
    }

    std::vector<std::string> argv_s;
    argv_s.push_back(o.argv0.value_or(vantrel_binary()));
    argv_s.insert(argv_s.end(), o.args.begin(), o.args.end());
    // These pointers lead into the strings of argv_s, which must not change from here until the
    // exec. argv0 changes only the name the program sees; the file that runs is still
    // vantrel_binary().
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string binary = vantrel_binary();

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // The child leaves only through execv or _exit, so it never runs the test program's exit
    // handlers or flushes its copied buffers. Setup failures show up as status 126 or 127.
    if (pid == 0) {
        ::unsetenv("TERM");
        ::unsetenv("VANTREL_BACKTRACE");
        // Removal comes before setting, so a name in both lists ends up set, and set_env can bring
        // TERM back.
        for (auto& name : o.unset_env) ::unsetenv(name.c_str());
        for (auto& [k, v] : o.set_env) ::setenv(k.c_str(), v.c_str(), 1);
        if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(127);
        // The streams must be in place before the loop below closes the original pipe and terminal
        // descriptors.
        if (o.close_stdout) {
            ::close(1);
        } else {
            ::dup2(out_pipe[1], 1);
        }
        if (o.close_stderr) {
            ::close(2);
        } else {
            ::dup2(err_child, 2);
        }
        if (o.close_stdin) ::close(0);
        // Close every other inherited descriptor.
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        // Root regains its capabilities at exec, but only those still in the bounding set, so
        // dropping the two there takes effect when vantrel starts.
        if (o.honour_file_permissions && ::geteuid() == 0 &&
            (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
             ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
            ::_exit(126);
        // Resource limits outlast exec, so they apply to vantrel itself. Soft and hard limits get
        // the same value.
        if (o.address_space_limit) {
            const rlimit limit{*o.address_space_limit, *o.address_space_limit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
        }
        if (o.file_size_limit) {
            const rlimit limit{*o.file_size_limit, *o.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
        }
        // A pending alarm survives exec; its default action ends the process.
        if (o.time_limit_seconds) ::alarm(*o.time_limit_seconds);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent must give up its write ends: while one is open the stream has no end, and drain
    // would wait forever.
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (err_child >= 0) ::close(err_child);
    int out_read = out_pipe[0];
    RunResult r;
    // Draining comes before waiting, because a child blocked on a full pipe would never exit.
    drain(out_read, err_parent, r.out, r.err);
    int st = 0;
    struct rusage usage {};
    // wait4 reports the usage of this child alone, and Linux gives ru_maxrss in KiB.
    while (::wait4(pid, &st, 0, &usage) < 0 && errno == EINTR) {
    }
    r.peak_rss_kib = usage.ru_maxrss;
    // A child ended by SIGALRM, for example, keeps status -1 and gets signal 14.
    if (WIFEXITED(st)) {
        r.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signal = WTERMSIG(st);
    }
    return r;
}

RunResult run_vantrel(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    return run_vantrel(o);
}

}  // namespace vantrel::test
