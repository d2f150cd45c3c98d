- The overlay now loads at 0x0400 instead of 0x0100: move its load address
- (a 16-bit word at 4) and the five 16-bit pointers of its table at 0x10
- by 0x300.
- Run:  welpor -v overlay.bin relocate.pat
?0 'OVL' 0x01
  Not an overlay file of format 1.
?4 0x0100s 0x0005s
  The overlay does not load at 0x0100, or its table has not 5 entries.
- Table setting: the value to add, and the width of an entry (s: 2 bytes).
=0x300s
- Table patch: an entry without '+' is an offset of its own...
=+ 4
- ... and one with '+' is relative to the base offset, here the table's start.
.0x10
=+ +0 +2 +4 +6 +8
