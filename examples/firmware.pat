- welpor script made by welpor-diff: it turns 'firmware-1.0.bin' (157 bytes)
- into 'firmware-1.1.bin' (175 bytes).
- Made with:  welpor-diff --inline -o firmware.pat firmware-1.0.bin firmware-1.1.bin
- Run:  welpor -o firmware-1.0-patched.bin firmware-1.0.bin firmware.pat
- It inserts and deletes bytes, so welpor rebuilds the file into a copy: without -o, the @ copy.
- Checks: 4 change(s); each first tests the bytes it replaces and up to 8 equal bytes on each side (84 bytes tested in all).
- A file of another size, or one that differs at a tested byte, is refused
- (result 9) before anything is written.
?size 0x9d
  Not the file this script was made for: 'firmware-1.0.bin' has 157 bytes.
?0x0 'FW' 0x01 0 '@' 0 0x06 0 'd' 0 0xc8 0 ',' 0x01 0x90 0x01 0xf4 0x01 'X' 0x02 'U' 0x89 0xe5
  Expected the bytes of firmware-1.0.bin at 0x0: the file may be patched already, or be another version.
?0x17 0x83 0xec 0x10 't' 0x05 0xb8 0x01 3*0 0xc9 0xc3
  Expected the bytes of firmware-1.0.bin at 0x17: the file may be patched already, or be another version.
0x3 0x01 '@' 0 0x06 0 'd' 0 0xc8 0 '^' 0x01 0x90 0x01 0xf4 0x01 'X' 0x02 'U' 0x89 0xe5 0x83
0x18 0xec 0x10 0xeb
?0x3a 'oader 1.0 (c) 201'
  Expected the bytes of firmware-1.0.bin at 0x3a: the file may be patched already, or be another version.
0x42 '1'
?0x52 ' any key' 0 'Free me'
  Expected the bytes of firmware-1.0.bin at 0x52: the file may be patched already, or be another version.
>0x5a ' to go on'
?0x64 'ry: 100' 0x25 8*0
  Expected the bytes of firmware-1.0.bin at 0x64: the file may be patched already, or be another version.
>0x6c 0 'Cost: ' 0x24 '0'
