#include "foundation/HalvernWholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

std::error_code ErrnoError(int errno_value) {
  return std::error_code(errno_value, std::generic_category());
}

// 0 when every byte was written, else the errno value of the failed write.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

// Makes the rename durable; a failure here loses nothing that was saved.
void SyncFolderOf(const std::string& file_name) {
  const std::string folder = std::filesystem::path(file_name).parent_path().string();
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Creates a new temporary file next to `target`: its descriptor, or -1 with
// `error` set. A name left behind by another writer is skipped.
int CreateTemporaryFile(const std::string& target, mode_t mode, std::string& temp_name,
                        int& error) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    temp_name = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt >= 100) {
      error = errno;
      return -1;
    }
  }
}

// Gives the temporary file the replaced file's owner and group, so that a
// save by root does not take the file away from a service that runs as
// another user and reads it. Only root may give a file away; any other user
// keeps the group when it is one of the user's own, else the file gets the
// user's group. 0, or the errno value of root's failed change.
int KeepOwnerAndGroup(int fd, const struct stat& old_status) {
  if (geteuid() == 0) return fchown(fd, old_status.st_uid, old_status.st_gid) != 0 ? errno : 0;
  if (fchown(fd, static_cast<uid_t>(-1), old_status.st_gid) != 0) {
    // Not one of the user's groups: the new file keeps the user's own.
  }
  return 0;
}

// The file that a write to `file_name` changes: the target of a symbolic
// link, else the name itself.
std::string ReplacedFile(const std::string& file_name) {
  std::error_code ignored;
  if (!std::filesystem::is_symlink(file_name, ignored)) return file_name;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(file_name, ignored);
  return ignored ? file_name : resolved.string();
}

}  // namespace

std::error_code ReadWholeFile(const std::string& file_name, std::string& bytes) {
  bytes.clear();
  const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoError(errno);
  struct stat status {};
  int error = fstat(fd, &status) != 0 ? errno : (S_ISDIR(status.st_mode) ? EISDIR : 0);
  char buffer[65536];
  while (error == 0) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0 && errno != EINTR) error = errno;
    if (count > 0) bytes.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return error != 0 ? ErrnoError(error) : std::error_code();
}

std::error_code ReplaceWholeFile(const std::string& file_name, std::string_view bytes,
                                 mode_t new_file_mode) {
  const std::string target = ReplacedFile(file_name);
  struct stat status {};
  const bool exists = stat(target.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) return ErrnoError(EISDIR);

  // The temporary file starts private; an existing file's owner, group and
  // mode are copied onto it before any byte is written (the mode last, since
  // a change of owner may clear set-id bits).
  std::string temp_name;
  int error = 0;
  const int fd = CreateTemporaryFile(target, exists ? 0600 : new_file_mode, temp_name, error);
  if (fd < 0) return ErrnoError(error);
  if (exists) error = KeepOwnerAndGroup(fd, status);
  if (exists && error == 0 && fchmod(fd, status.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp_name.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp_name.c_str());
    return ErrnoError(error);
  }
  SyncFolderOf(target);
  return {};
}
