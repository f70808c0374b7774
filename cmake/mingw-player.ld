/* Layout of the Windows player: one section of code and one of data. The constants,
   the initialised data and the import table share the data section (the loader
   writes the import addresses, so it is writable), which saves the section headers
   and the file-alignment gaps of three separate sections. Zero-filled data stays in
   its own section, which takes no room in the file. The program has no C runtime, so
   there are no constructor, TLS or exception sections to place. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
  }
  /* Named .idata, and the import directory first in it (src/platform/windows/imports.S:
     the descriptors in .idata$2, ended by the empty one in .idata$3; the address tables
     in .idata$5, the names in .idata$6 and .idata$7). */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(16);
    *(.data)
    *(SORT(.data$*))
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
    *(.eh_frame*)
    *(.debug*)
    *(.comment)
  }
}
