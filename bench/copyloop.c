/* A W1 peer: a plain read/write loop through one buffer of BLOCK bytes that
 * rebuilds SOURCE into DESTINATION with TEXT inserted at OFFSET (head,
 * inserted bytes, tail), as a rebuilt section does.
 *
 *   copyloop BLOCK SOURCE DESTINATION OFFSET TEXT
 */
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char *buffer;
static size_t block;

static int write_all(int fd, const char *at, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, at, count);
    if (n <= 0) return -1;
    at += n;
    count -= (size_t)n;
  }
  return 0;
}

/* Copies `count` bytes, or to the end of the source when count is -1. */
static int copy(int in, int out, long long count) {
  while (count != 0) {
    size_t want = block;
    if (count > 0 && (long long)want > count) want = (size_t)count;
    ssize_t n = read(in, buffer, want);
    if (n < 0) return -1;
    if (n == 0) return count > 0 ? -1 : 0;
    if (write_all(out, buffer, (size_t)n) != 0) return -1;
    if (count > 0) count -= n;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 6 || (block = strtoull(argv[1], NULL, 0)) == 0) {
    fprintf(stderr, "usage: copyloop BLOCK SOURCE DESTINATION OFFSET TEXT\n");
    return 2;
  }
  buffer = malloc(block);
  if (buffer == NULL) return 1;
  int in = open(argv[2], O_RDONLY);
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  if (copy(in, out, atoll(argv[4])) != 0) return 1;
  if (write_all(out, argv[5], strlen(argv[5])) != 0) return 1;
  if (copy(in, out, -1) != 0) return 1;
  return close(out) != 0;
}
