#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace nimbrell {
namespace {

FileError system_error(int code) { return {std::strerror(code)}; }

}  // namespace

Result<std::string, FileError> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return system_error(code);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<Done, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path directory = path.parent_path();
  std::string pattern =
      (directory.empty() ? std::filesystem::path(".") : directory) / ("." + path.filename().string() + ".XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return system_error(errno);

  auto give_up = [&](int code) -> Result<Done, FileError> {
    ::close(fd);
    ::unlink(name.data());
    return system_error(code);
  };
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // mkostemp makes the file 0600; give it the target's bits, or the usual ones.
  struct stat existing;
  mode_t mode = 0;
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return give_up(errno);
  if (::fsync(fd) != 0) return give_up(errno);
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(name.data());
    return system_error(code);
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(name.data());
    return system_error(code);
  }
  return Done{};
}

}  // namespace nimbrell
