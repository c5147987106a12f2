/* Preloaded into a program under measurement: notes the moment the program first
 * hands the page a "localStorage.setItem(" script - its answer to the page's "load"
 * call - as CLOCK_MONOTONIC nanoseconds in the file named by QUORIN_LOAD_STAMP. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*EvaluateFunction)(void*, const char*, long, const char*, const char*, void*, void*, void*);

static void stamp(void) {
  const char* path = getenv("QUORIN_LOAD_STAMP");
  if (!path) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char text[64];
  int length = snprintf(text, sizeof text, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0) return;
  if (write(file, text, (size_t)length) != length) unlink(path);
  close(file);
}

void webkit_web_view_evaluate_javascript(void* view, const char* script, long length, const char* world,
                                         const char* source, void* cancellable, void* callback, void* data) {
  static EvaluateFunction next;
  static int stamped;
  if (!next) next = (EvaluateFunction)dlsym(RTLD_NEXT, "webkit_web_view_evaluate_javascript");
  if (!stamped && script && strncmp(script, "localStorage.setItem(", 21) == 0) {
    stamped = 1;
    stamp();
  }
  next(view, script, length, world, source, cancellable, callback, data);
}
