/*
 * Starts a program with fork and execve over three pipes, then feeds its input and drains its
 * outputs from one poll loop, so that neither side gets stuck on a full pipe. Once the loop ends,
 * the child is reaped. Both phases share a single deadline; passing it kills the child and sets
 * `timedOut`.
 */
#include "testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace panofetch::testing {
namespace {

std::vector<std::string> MergedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) merged.push_back(entry);
  }
  // Changed names were dropped above, so none appears twice: with FOO=1 inherited, a change to 2
  // leaves just FOO=2, and nullopt leaves no FOO.
  for (const auto& [name, value] : changes) {
    if (value) merged.push_back(name + "=" + *value);
  }
  return merged;
}

}  // namespace

ProgramRun RunProgram(const ProgramSpec& spec) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2");
  }
  std::vector<std::string> env = MergedEnvironment(spec.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = spec.program.string();
  std::vector<std::string> args = spec.args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The argument and environment arrays are built before the fork, so the child allocates nothing
  // before execve. The copies dup2 makes lack close-on-exec and survive execve, while the original
  // pipe ends vanish there.
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // A relative program path is looked up after this change of folder.
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  ProgramRun run;
  std::size_t written = 0;
  int inFd = in[1];
  if (spec.input.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = out[0], errFd = err[0];
  if (spec.outputUnread) {
    ::close(outFd);
    ::close(errFd);
    outFd = errFd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + spec.timeout;
  char buffer[65536];
  // With unread output the input alone keeps the loop going; otherwise the end of both outputs
  // ends it, even with input left over.
  while (outFd >= 0 || errFd >= 0 || (spec.outputUnread && inFd >= 0)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors, so closed channels need no special case.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    int n = ::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        (i == 0 ? outFd : errFd) = -1;
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      ssize_t put = ::write(inFd, spec.input.data() + written, spec.input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 || written == spec.input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  // The outputs can end before the program does, so its exit is checked for every 10 ms, up to the
  // same deadline.
  while (!run.timedOut && ::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
    } else {
      ::usleep(10000);
    }
  }
  // Reaps the killed child; death by a signal leaves exitCode at -1.
  if (run.timedOut) ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace panofetch::testing
