/* A W2 peer: writes each "OFFSET VALUE" line of LIST into TARGET in place,
 * one pwrite of one byte per line. The numbers are C-style (0x1a2b3, 92), so
 * it reads the very script welpor runs on W2 (`0x1a2b3 0x5c` lines).
 *
 *   pwriteloop TARGET LIST
 */
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: pwriteloop TARGET LIST\n");
    return 2;
  }
  int fd = open(argv[1], O_RDWR);
  FILE *list = fopen(argv[2], "r");
  if (fd < 0 || list == NULL) return 1;
  char line[256];
  while (fgets(line, sizeof line, list) != NULL) {
    char *end;
    unsigned long long offset = strtoull(line, &end, 0);
    unsigned char byte = (unsigned char)strtoul(end, NULL, 0);
    if (pwrite(fd, &byte, 1, (off_t)offset) != 1) return 1;
  }
  if (ferror(list)) return 1;
  return close(fd) != 0;
}
