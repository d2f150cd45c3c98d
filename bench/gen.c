/* Deterministic inputs for the benchmark. Every mode writes the same output
 * for the same arguments on every machine.
 *
 *   gen bytes SIZE SEED > FILE      SIZE pseudo-random bytes
 *   gen w2-list SIZE COUNT SEED     COUNT lines "OFFSET VALUE" (decimal),
 *                                   offsets strictly increasing below SIZE
 *   gen w3-list REPS LINES          the offsets and values that the W3 macro
 *                                   writes: REPS repetitions of LINES - 1
 *                                   bytes, each line k writing 0x41 + k
 *   gen apply FILE < LIST           writes each "OFFSET VALUE" of LIST into
 *                                   FILE in place (the reference result)
 *   gen format script|hexdump < LIST
 *                                   each "OFFSET VALUE" of LIST as a script
 *                                   line "0x1a2b3 0x5c" or as a hexdump line
 *                                   "0001a2b3: 5c", with 64-bit offsets (the
 *                                   shell's awk would clamp them at 2^31 - 1)
 *   gen nonzero FILE                the file's size ("size N"), then every
 *                                   byte of it that is not zero as a line
 *                                   "OFFSET VALUE" (decimal): two files of
 *                                   the same size hold the same bytes exactly
 *                                   when these lines are the same. It reads
 *                                   only the file's data, skipping its holes
 *                                   (SEEK_DATA, SEEK_HOLE), which read as
 *                                   zeros, so it takes a moment for a sparse
 *                                   image of many GiB.
 */
#define _GNU_SOURCE
#define _FILE_OFFSET_BITS 64
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint64_t state;

/* splitmix64: small, fast and the same everywhere. */
static uint64_t next_random(void) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

static int write_all(int fd, const void *buffer, size_t count) {
  const char *at = buffer;
  while (count > 0) {
    ssize_t n = write(fd, at, count);
    if (n <= 0) return -1;
    at += n;
    count -= (size_t)n;
  }
  return 0;
}

static int bytes(uint64_t size, uint64_t seed) {
  static uint64_t block[8192];
  state = seed;
  while (size > 0) {
    for (size_t i = 0; i < 8192; ++i) block[i] = next_random();
    size_t n = size < sizeof block ? (size_t)size : sizeof block;
    if (write_all(STDOUT_FILENO, block, n) != 0) return 1;
    size -= n;
  }
  return 0;
}

/* Offsets spread evenly over the file, each jittered within its own slot. */
static int w2_list(uint64_t size, uint64_t count, uint64_t seed) {
  uint64_t slot = size / count;
  state = seed;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t offset = i * slot + next_random() % slot;
    printf("%" PRIu64 " %u\n", offset, (unsigned)(next_random() & 0xff));
  }
  return 0;
}

static int w3_list(uint64_t reps, uint64_t lines) {
  uint64_t per_rep = lines - 1; /* the last line moves the base on */
  for (uint64_t r = 0; r < reps; ++r) {
    for (uint64_t k = 0; k < per_rep; ++k) printf("%" PRIu64 " %u\n", r * per_rep + k, 0x41u + (unsigned)k);
  }
  return 0;
}

static int apply(const char *name) {
  int fd = open(name, O_RDWR);
  if (fd < 0) return 1;
  uint64_t offset;
  unsigned value;
  while (scanf("%" SCNu64 " %u", &offset, &value) == 2) {
    unsigned char byte = (unsigned char)value;
    if (pwrite(fd, &byte, 1, (off_t)offset) != 1) return 1;
  }
  return close(fd) != 0;
}

static int format(const char *how) {
  int hexdump = strcmp(how, "hexdump") == 0;
  if (!hexdump && strcmp(how, "script") != 0) return 2;
  uint64_t offset;
  unsigned value;
  while (scanf("%" SCNu64 " %u", &offset, &value) == 2) {
    if (hexdump) printf("%08" PRIx64 ": %02x\n", offset, value & 0xff);
    else printf("0x%" PRIx64 " 0x%02x\n", offset, value & 0xff);
  }
  return ferror(stdout) != 0;
}

static int nonzero(const char *name) {
  static unsigned char block[1 << 20];
  int fd = open(name, O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  off_t size = status.st_size, at = 0;
  printf("size %lld\n", (long long)size);
  while (at < size) {
    off_t data = lseek(fd, at, SEEK_DATA), hole;
    if (data < 0 && errno == ENXIO) break; /* only a hole is left */
    if (data < 0) {                        /* no SEEK_DATA here: read it all */
      data = at;
      hole = size;
    } else {
      hole = lseek(fd, data, SEEK_HOLE);
      if (hole < 0) hole = size;
    }
    while (data < hole) {
      size_t want = hole - data < (off_t)sizeof block ? (size_t)(hole - data) : sizeof block;
      ssize_t n = pread(fd, block, want, data);
      if (n <= 0) return 1;
      for (ssize_t i = 0; i < n; ++i) {
        if (block[i] != 0) printf("%lld %u\n", (long long)(data + i), block[i]);
      }
      data += n;
    }
    at = hole;
  }
  return close(fd) != 0 || ferror(stdout) != 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "bytes") == 0) {
    return bytes(strtoull(argv[2], NULL, 0), strtoull(argv[3], NULL, 0));
  }
  if (argc == 5 && strcmp(argv[1], "w2-list") == 0) {
    return w2_list(strtoull(argv[2], NULL, 0), strtoull(argv[3], NULL, 0), strtoull(argv[4], NULL, 0));
  }
  if (argc == 4 && strcmp(argv[1], "w3-list") == 0) {
    return w3_list(strtoull(argv[2], NULL, 0), strtoull(argv[3], NULL, 0));
  }
  if (argc == 3 && strcmp(argv[1], "apply") == 0) return apply(argv[2]);
  if (argc == 3 && strcmp(argv[1], "format") == 0) return format(argv[2]);
  if (argc == 3 && strcmp(argv[1], "nonzero") == 0) return nonzero(argv[2]);
  fprintf(stderr, "usage: gen bytes SIZE SEED | w2-list SIZE COUNT SEED | w3-list REPS LINES | apply FILE\n"
                  "       | format script|hexdump | nonzero FILE\n");
  return 2;
}
