/* The embedded song image: the XM file named by SONG_IMAGE_PATH, placed in the
   program's read-only data together with its size, so the size always matches. */
#define CONCAT2(a, b) a##b
#define CONCAT(a, b) CONCAT2(a, b)
#define SYMBOL(name) CONCAT(__USER_LABEL_PREFIX__, name)

#ifdef _WIN32
        .section .rdata,"dr"
#else
        .section .rodata
#endif
        .balign 16
        .globl SYMBOL(songImage)
SYMBOL(songImage):
        .incbin SONG_IMAGE_PATH
songImageEnd:
        .balign 4
        .globl SYMBOL(songImageSize)
SYMBOL(songImageSize):
        .long songImageEnd - SYMBOL(songImage)
#ifndef _WIN32
        .section .note.GNU-stack,"",@progbits
#endif
