- Give each hero of a saved game 999 hit points and level 50.
- Run:  welpor save.dat heroes.pat
- hero.inc does the work for one hero. It is included once per hero, and
- the words of each include line (the record's offset and the hero's name)
- become mac1 and mac2 for the lines of hero.inc.
?0 'SAVE'
  Not a saved game.
^hero.inc 0x10 ARIN
^hero.inc 0x20 BELA
^hero.inc 0x30 CORM
