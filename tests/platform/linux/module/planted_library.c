/* A library someone left in the folder the app was started from. It leaves
 * the file "planted-library-ran" in the working folder as soon as it is
 * loaded, before anyone calls it: any load at all is seen. C, so that the
 * test program's sources (every .cpp here) never take it in. */

#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void) {
  const int fd = open("planted-library-ran", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

/* The entry point of the module it stands in for. */
__attribute__((visibility("default"))) void* bv_tracker_index_connect_v1(void) { return 0; }
