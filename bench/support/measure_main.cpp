// delva_bench_measure: runs one command and prints its wall time and its own peak resident
// memory, for bench/compare:
//
//   delva_bench_measure OUTPUT_FILE COMMAND [ARGS...]
//
// writes "wall_seconds=S max_rss_bytes=N exit=C" into OUTPUT_FILE; the command's own output
// passes through. Why not let the script read wait4 itself: Linux carries the peak memory of
// the process that execs over into the new program, so a command started by Python reports
// at least the interpreter's memory. Started from this small program instead (posix_spawn,
// which shares the parent's memory until exec), a command's figure is its own, give or take
// this launcher's one or two megabytes.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: delva_bench_measure OUTPUT_FILE COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    if (const int err = posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ); err != 0) {
        std::fprintf(stderr, "delva_bench_measure: cannot run %s\n", argv[2]);
        return 127;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) return 127;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 127;
    std::fprintf(out, "wall_seconds=%.9f max_rss_bytes=%lld exit=%d\n", wall, static_cast<long long>(usage.ru_maxrss) * 1024, code);
    std::fclose(out);
    return code;
}
