- Set the speed of every enemy in a level to the value given on the command
- line as a 2-byte word (script argument 1).
- Run:  welpor level.dat speeds.pat 0x0180s
- The level holds 12 enemy records of 4 bytes from 0x20 to 0x50: a type
- byte, a flags byte, and the speed, a 2-byte word at +2.
?0 'LVL' 0x02
  Not a level file of format 2.
- The lines of a definition are expanded when the definition is read: the
- speed, script argument 1, is filled in here. Each repetition writes one
- record's speed; '.' then moves the base offset on to the next record.
"from
+2 %mac1
.
"
- The step of %from is the table setting's value: 4 bytes, one record.
=4
.0x20
%from 0x20 0x50
