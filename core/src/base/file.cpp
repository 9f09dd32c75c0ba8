#include "base/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace nimbrell {
namespace {

namespace fs = std::filesystem;

FileError system_error(int code) { return {std::strerror(code)}; }

// ---- Temporary files removed on a fatal signal ----------------------------------
//
// A write in progress registers its temporary file here (the directory's
// descriptor and the short name in it), so that a signal handler can remove it
// with unlinkat, which is safe inside a handler, before the process ends.

constexpr int kSlots = 8;
constexpr std::size_t kNameBytes = 32;

struct Temporary {
  std::atomic<int> dir{-1};  // -1: the slot is free
  char name[kNameBytes] = {};
};
Temporary temporaries[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kSignals)];

void remove_temporaries(int signal) {
  for (Temporary& t : temporaries) {
    int dir = t.dir.load(std::memory_order_acquire);
    if (dir >= 0) ::unlinkat(dir, t.name, 0);
  }
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != signal) continue;
    // Hand the signal on as it would have gone without us: to the handler that
    // was there, or by default, which ends the process.
    if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler != SIG_DFL &&
        previous[i].sa_handler != SIG_IGN) {
      previous[i].sa_handler(signal);
      return;
    }
    ::sigaction(signal, &previous[i], nullptr);
    ::raise(signal);
  }
}

void watch_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction now {};
      ::sigaction(kSignals[i], nullptr, &previous[i]);
      // An ignored signal stays ignored: it never ends the process.
      if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
      now.sa_handler = remove_temporaries;
      sigemptyset(&now.sa_mask);
      now.sa_flags = SA_RESTART;
      ::sigaction(kSignals[i], &now, nullptr);
    }
  });
}

// Claims a slot for the temporary `name` in `dir`; -1 when all are taken (the
// write then goes on without the signal's clean-up).
int claim(int dir, const std::string& name) {
  for (int i = 0; i < kSlots; ++i) {
    int free = -1;
    if (temporaries[i].dir.load() != -1) continue;
    std::snprintf(temporaries[i].name, kNameBytes, "%s", name.c_str());
    if (temporaries[i].dir.compare_exchange_strong(free, dir, std::memory_order_release)) return i;
  }
  return -1;
}

void release(int slot) {
  if (slot >= 0) temporaries[slot].dir.store(-1, std::memory_order_release);
}

// ---- Where a write lands ---------------------------------------------------------

struct Target {
  fs::path path;          // the final target after every symbolic link
  bool exists = false;
  struct stat st {};      // the existing target's status
};

// Follows symbolic links from `path` to the file a write replaces, and checks it.
Result<Target, FileError> resolve(const fs::path& path) {
  const std::string& text = path.native();
  if (text.empty()) return system_error(ENOENT);
  if (text.back() == '/') {
    // A name ending in a slash names a directory, never a file to write.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return system_error(errno);
    return FileError{S_ISDIR(st.st_mode) ? kIsDirectory : std::strerror(ENOTDIR)};
  }
  Target t{path};
  for (int hops = 0;; ++hops) {
    if (hops == 40) return system_error(ELOOP);
    if (::lstat(t.path.c_str(), &t.st) != 0) {
      if (errno != ENOENT) return system_error(errno);
      break;  // absent: the write makes it
    }
    if (!S_ISLNK(t.st.st_mode)) {
      t.exists = true;
      break;
    }
    std::string link(static_cast<std::size_t>(t.st.st_size > 0 ? t.st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(t.path.c_str(), link.data(), link.size());
    if (n < 0) return system_error(errno);
    link.resize(static_cast<std::size_t>(n));
    fs::path next(link);
    t.path = next.is_absolute() ? next : t.path.parent_path() / next;
  }
  if (t.exists) {
    if (S_ISDIR(t.st.st_mode)) return FileError{kIsDirectory};
    if (!S_ISREG(t.st.st_mode)) return FileError{kNotRegular};
    if (::access(t.path.c_str(), W_OK) != 0) {
      return errno == EACCES ? FileError{kReadOnly} : system_error(errno);
    }
    // Root may write anything; a file without a single write bit was still meant
    // to stay as it is.
    if (::geteuid() == 0 && (t.st.st_mode & 0222) == 0) return FileError{kReadOnly};
  }
  fs::path dir = t.path.parent_path();
  if (dir.empty()) dir = ".";
  struct stat ds;
  if (::stat(dir.c_str(), &ds) != 0) return system_error(errno);
  if (!S_ISDIR(ds.st_mode)) return system_error(ENOTDIR);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return system_error(errno);
  return t;
}

// A short name for the temporary file, so that it fits wherever the target's fits.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  char name[kNameBytes];
  std::snprintf(name, sizeof name, ".nimbrell-%08x.tmp",
                (salt ^ static_cast<unsigned>(::getpid()) * 2654435761u) + counter.fetch_add(1) * 40503u);
  return name;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's own error (0 when it went well).
  int close() {
    int code = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) code = errno;
    fd_ = -1;
    return code;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::string, FileError> read_all(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return FileError{kTooLarge};
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<std::string, FileError> read_file(const fs::path& path, std::size_t limit) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return system_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) > limit) {
    return FileError{kTooLarge};
  }
  return read_all(fd.get(), limit);
}

Result<Done, FileError> check_writable(const fs::path& path) {
  auto target = resolve(path);
  if (!target) return target.error();
  return Done{};
}

Result<Done, FileError> write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto resolved = resolve(path);
  if (!resolved) return resolved.error();
  const Target& target = resolved.value();
  fs::path dir_path = target.path.parent_path();
  if (dir_path.empty()) dir_path = ".";
  Descriptor dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return system_error(errno);

  watch_signals();
  std::string name;
  int fd = -1;
  int slot = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    name = temporary_name();
    // The name is claimed before the file exists, so that a signal arriving just
    // after the file is made still finds it (removing a name not yet made harms
    // nothing).
    slot = claim(dir.get(), name);
    fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int code = errno;
      release(slot);
      if (code != EEXIST) return system_error(code);
    }
  }
  if (fd < 0) return system_error(EEXIST);
  Descriptor file(fd);

  auto give_up = [&](int code) -> Result<Done, FileError> {
    file.close();
    ::unlinkat(dir.get(), name.c_str(), 0);
    release(slot);
    return system_error(code);
  };
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(file.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The new file is made 0600; give it the old one's owner, group and bits (owner
  // first: a change of owner clears the set-id bits), or the usual bits.
  mode_t mode;
  if (target.exists) {
    if (::fchown(file.get(), target.st.st_uid, target.st.st_gid) != 0) {
      // Only a privileged process may give a file away; for anyone else the new
      // file stays theirs, which is all the system allows.
    }
    mode = target.st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(file.get(), mode) != 0) return give_up(errno);
  if (::fsync(file.get()) != 0) return give_up(errno);
  if (int code = file.close(); code != 0) return give_up(code);
  if (::renameat(dir.get(), name.c_str(), dir.get(), target.path.filename().c_str()) != 0) {
    return give_up(errno);
  }
  release(slot);
  ::fsync(dir.get());  // the rename itself reaches the disk; a failure here harms nothing
  return Done{};
}

}  // namespace nimbrell
