- Update the version string and make the check at 0x30 always jump.
- Run:  welpor -o program-patched.bin program.bin program.pat
- Each test line is followed by its else line: shown if the test fails.
?0 'MZ'
  Not a program file: it does not start with MZ.
?0x10 'VERSION 1.0'
  This is not version 1.0 of the program.
0x10 'VERSION 1.1'
?0x30 0x74 0x05
  The check at 0x30 is not the expected conditional jump.
0x30 0xeb
