- Make release 1.1 from the files of release 1.0, in one run.
- Run:  welpor - release.pat
- The program goes to a new file, the configuration is changed in place,
- and the read-me is rebuilt into a new file, since it grows.
|game.exe|game-1.1.exe
?0 'MZ'
  game.exe is not a program file.
?0x1c 0x0100s
  game.exe is not version 1.0.
0x1c 0x0101s
- Put the default key table (4 bytes at 0x20) back over the custom one at 0x28.
@0x28 0x20 4
|game.cfg|
?6 'slow'
  game.cfg does not say speed=slow.
6 'fast'
|readme.txt|readme-1.1.txt
?5 '1.0'
  readme.txt is not that of version 1.0.
5 '1.1'
>> 'New in 1.1: a faster start.' 0x0a
