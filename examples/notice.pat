- Turn the notes of the beta into those of release 2.0: change the version,
- drop the line that warns of the beta, and add two lines.
- Run:  welpor notice.txt notice.pat
- The script deletes and inserts bytes, so the result is rebuilt into a copy,
- @otice.txt (the first letter of the name replaced by @); notice.txt stays.
- Replacements come first, then the inserts and deletes, in increasing
- order of offsets. Offsets are those of the original file.
?15 'version 1.0'
  These are not the notes of version 1.0.
23 '2.0'
?27 'This build is a beta'
  The second line is not the beta warning.
<27 38
>65 'Shipped to all users.' 0x0a
- Print how far the output has moved against the original so far.
#
>> 'Thanks for testing.' 0x0a
