// The generated artwork file, linked into the library as read-only data. The symbols stay hidden so
// the plug-in exports nothing but its entry points.
__asm__(".section .rodata.vantelor_artwork,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl vantelor_artwork_begin\n"
        ".hidden vantelor_artwork_begin\n"
        "vantelor_artwork_begin:\n"
        ".incbin \"" VANTELOR_ARTWORK_FILE "\"\n"
        ".globl vantelor_artwork_end\n"
        ".hidden vantelor_artwork_end\n"
        "vantelor_artwork_end:\n"
        ".previous\n");
