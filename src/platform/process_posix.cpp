// Processes on POSIX hosts. Arguments go through execve untouched, so no
// quoting is involved.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/program_search.h"

extern char** environ;

namespace panofetch {
namespace {

// Owns a file descriptor.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The strings of an argument vector and the pointers execve wants, made
// before any fork.
class Argv {
 public:
  explicit Argv(const Command& command) : strings_{command.program} {
    strings_.insert(strings_.end(), command.args.begin(), command.args.end());
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

Error StartFailure(const std::string& program, int err) {
  return Error::Fail("cannot start " + Quoted(program) + ": " + std::strerror(err));
}

// A pipe whose ends are not inherited by programs started later.
bool MakePipe(ScopedFd& readEnd, ScopedFd& writeEnd) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return ::fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0;
}

bool IsProgram(const std::string& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

Result<std::string> Find(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return {{}, Error::Fail("cannot find " + Quoted(name) + ": " + ec.message())};
  const char* path = std::getenv("PATH");
  ProgramSearch search{path != nullptr ? path : "", "", cwd.string(), false, IsProgram, SameFile};
  return FindProgram(name, search);
}

// Reads `fd` to its end.
bool ReadAll(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      return false;
    }
  }
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Leaves the child with the default signal mask and SIGPIPE handling, however
// this process has set its own.
void ResetSignalsInChild() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &fallback, nullptr);
}

// Spawns `path` with standard input from /dev/null and standard output and
// standard error into `writeEnd`.
int Spawn(const std::string& path, const Argv& argv, int writeEnd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd, 2);
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.get(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

class PosixProcessRunner : public ProcessRunner {
 public:
  Result<ProcessRun> Run(const Command& command) override {
    Result<std::string> found = Find(command.program);
    if (found.error.failed()) return {{}, found.error};
    const Argv argv(command);
    ScopedFd readEnd, writeEnd;
    if (!MakePipe(readEnd, writeEnd)) return {{}, StartFailure(found.value, errno)};
    pid_t pid = 0;
    const int rc = Spawn(found.value, argv, writeEnd.get(), pid);
    writeEnd.Reset();  // so that the read below ends when the program's copies close
    if (rc != 0) return {{}, StartFailure(found.value, rc)};

    ProcessRun run;
    const bool readOk = ReadAll(readEnd.get(), run.output);
    const int readErr = errno;
    readEnd.Reset();  // a writer still going now gets SIGPIPE instead of blocking
    const int status = WaitFor(pid);
    if (!readOk) {
      return {{},
              Error::Fail("reading the output of " + Quoted(found.value) + ": " +
                          std::strerror(readErr))};
    }
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      return {{},
              Error::Fail(Quoted(found.value) + " was ended by signal " + std::to_string(sig) +
                          " (" + ::strsignal(sig) + ")")};
    }
    run.exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
    return {run, {}};
  }

  // Double fork: the middle process ends at once and is reaped here, so the
  // program becomes a child of init and never a zombie of ours. A pipe that
  // closes on exec tells whether the exec worked.
  Error Start(const Command& command) override {
    Result<std::string> found = Find(command.program);
    if (found.error.failed()) return found.error;
    const Argv argv(command);
    const std::string& path = found.value;
    ScopedFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    ScopedFd statusRead, statusWrite;
    if (devNull.get() < 0 || !MakePipe(statusRead, statusWrite)) return StartFailure(path, errno);

    const pid_t middle = ::fork();
    if (middle < 0) return StartFailure(path, errno);
    if (middle == 0) {
      // Only async-signal-safe calls from here on.
      const pid_t program = ::fork();
      if (program != 0) {
        if (program < 0) ReportAndExit(statusWrite.get(), errno);
        ::_exit(0);
      }
      ::setsid();
      for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull.get(), fd);
      ResetSignalsInChild();
      ::execve(path.c_str(), argv.get(), environ);
      ReportAndExit(statusWrite.get(), errno);
    }
    statusWrite.Reset();
    WaitFor(middle);
    int err = 0;
    ssize_t n;
    while ((n = ::read(statusRead.get(), &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err)) return StartFailure(path, err);
    return {};
  }

 private:
  [[noreturn]] static void ReportAndExit(int fd, int err) {
    [[maybe_unused]] ssize_t ignored = ::write(fd, &err, sizeof err);
    ::_exit(127);
  }
};

}  // namespace

std::unique_ptr<ProcessRunner> NewSystemProcessRunner() {
  return std::make_unique<PosixProcessRunner>();
}

}  // namespace panofetch
