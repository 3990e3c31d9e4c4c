// without-threads PROGRAM [ARGUMENT...]: runs PROGRAM in a process where the
// system refuses every new thread, as it does for a process or a user that
// has reached its limit: clone() asking for a thread fails with EAGAIN.
// New processes are still allowed. clone3(), whose flags a filter cannot
// read, fails with ENOSYS, so that the C library falls back to clone().
//
// Exit codes: PROGRAM's, or 125 when the filter cannot be installed and 127
// when PROGRAM cannot be run.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "without-threads knows the system calls of x86-64 and AArch64 only"
#endif

#ifndef __NR_clone3
#define __NR_clone3 435
#endif

// The flags are the first argument of clone() on both architectures; the
// low word holds CLONE_THREAD.
constexpr unsigned kCloneFlagsLowWord = offsetof(seccomp_data, args[0]);

bool RefuseThreads() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArchitecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kCloneFlagsLowWord),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  // Without new privileges a process may filter its own system calls.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  if (!RefuseThreads()) {
    std::perror("without-threads: cannot install the filter");
    return 125;
  }
  execv(argv[1], argv + 1);
  std::perror("without-threads: cannot run the program");
  return 127;
}
