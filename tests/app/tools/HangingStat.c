/* Preloaded into velto-app by a session test: stat() of one path (HANGING_STAT_PATH) does not
 * answer while a gate file (HANGING_STAT_GATE) exists, as on a network or FUSE mount whose
 * server stopped answering. The first call held makes "<gate>.held", so the test knows a
 * thread is inside; removing the gate lets every held call answer. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void holdWhileGated(const char* path) {
    const char* hung = getenv("HANGING_STAT_PATH");
    const char* gate = getenv("HANGING_STAT_GATE");
    if (hung == NULL || gate == NULL || path == NULL || strcmp(path, hung) != 0) return;
    if (access(gate, F_OK) != 0) return;
    char held[4096];
    if (snprintf(held, sizeof held, "%s.held", gate) < (int)sizeof held) {
        int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    const struct timespec pause = {0, 20 * 1000 * 1000};
    while (access(gate, F_OK) == 0) nanosleep(&pause, NULL);
}

int stat(const char* path, struct stat* info) {
    static int (*next)(const char*, struct stat*);
    if (next == NULL) next = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
    holdWhileGated(path);
    return next(path, info);
}

int stat64(const char* path, struct stat64* info) {
    static int (*next)(const char*, struct stat64*);
    if (next == NULL) next = (int (*)(const char*, struct stat64*))dlsym(RTLD_NEXT, "stat64");
    holdWhileGated(path);
    return next(path, info);
}
