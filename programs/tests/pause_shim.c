/* A test helper preloaded into a program (LD_PRELOAD): it reports the program's calls to rename
 * (rename, renameat, renameat2), flock and fsync, and can hold the program inside one of them,
 * so that a test can act at that exact point, then let it go on.
 *
 * RYN_TEST_NOTIFY_FD: a descriptor to which "<call> <n>\n" is written before the n-th call of
 *   that kind is made.
 * RYN_TEST_PAUSE: "<call>:<n>": before making the n-th call of that kind, read one byte from
 *   RYN_TEST_RESUME_FD (or its end), then make it.
 * RYN_TEST_NO_EXCHANGE: when set, renameat2 refuses RENAME_EXCHANGE with EINVAL, as a file
 *   system that cannot exchange two names does.
 * Without these variables, the calls go straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static int descriptor_from(const char* name) {
    const char* text = getenv(name);
    return text == NULL ? -1 : atoi(text);
}

/* Counts the call, reports it, and waits when it is the one to pause at. */
static void reach(const char* call) {
    static int renames, flocks, fsyncs;
    int* counter = strcmp(call, "rename") == 0  ? &renames
                   : strcmp(call, "flock") == 0 ? &flocks
                                                : &fsyncs;
    const int saved_errno = errno;
    const int n = ++*counter;
    const int notify = descriptor_from("RYN_TEST_NOTIFY_FD");
    if (notify >= 0) {
        char line[64];
        const int length = snprintf(line, sizeof line, "%s %d\n", call, n);
        if (write(notify, line, (size_t)length) < 0) {
            /* The test stopped listening; go on. */
        }
    }
    const char* pause = getenv("RYN_TEST_PAUSE");
    char expected[64];
    snprintf(expected, sizeof expected, "%s:%d", call, n);
    if (pause != NULL && strcmp(pause, expected) == 0) {
        const int resume = descriptor_from("RYN_TEST_RESUME_FD");
        char byte;
        while (resume >= 0 && read(resume, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    errno = saved_errno;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int rename(const char* from, const char* to) {
    reach("rename");
    return NEXT(rename)(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    reach("rename");
    return NEXT(renameat)(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) {
    reach("rename");
    if ((flags & RENAME_EXCHANGE) != 0 && getenv("RYN_TEST_NO_EXCHANGE") != NULL) {
        errno = EINVAL;
        return -1;
    }
    return NEXT(renameat2)(from_folder, from, to_folder, to, flags);
}

int flock(int descriptor, int operation) {
    reach("flock");
    return NEXT(flock)(descriptor, operation);
}

int fsync(int descriptor) {
    reach("fsync");
    return NEXT(fsync)(descriptor);
}
