/* Layout of the Windows player: one section holding the code, the import table, the
   constants and the initialised data, and one for the zero-filled data, which takes no
   room in the file. One section instead of a code and a data section saves the
   file-alignment gap between them (256 bytes on average); the section is executable,
   readable and writable (the loader writes the import addresses into it). The program
   has no C runtime, so there are no constructor, TLS or exception sections to place. */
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
    . = ALIGN(4);
    /* The import table (src/platform/windows/imports.S): the descriptors in .idata$2,
       ended by the empty one in .idata$3; the address tables in .idata$5, the names in
       .idata$6 and .idata$7. The linker sets the import directory (from ".idata$2" up
       to ".idata$4") and the address table directory (".idata$5" up to ".idata$6") from
       the symbols of these names. */
    ".idata$2" = . - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    ".idata$4" = . - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = . - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = . - __image_base__;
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
