#pragma once

// The program version as an ELF note of its own ("Quaviro", type 1, the 32-bit raw version), so that the host can
// tell a bridge of another version by reading the file, without running it. The build passes the version.

#ifndef QUAVIRO_BRIDGE_VERSION
#error "the build defines QUAVIRO_BRIDGE_VERSION"
#endif

#define QUAVIRO_NOTE_TEXT2(x) #x
#define QUAVIRO_NOTE_TEXT(x) QUAVIRO_NOTE_TEXT2(x)

#define QUAVIRO_VERSION_NOTE                                                                                        \
    __asm__(".pushsection .note.quaviro.version,\"a\",@note\n"                                                      \
            ".balign 4\n"                                                                                           \
            ".long 8\n"                                                                                             \
            ".long 4\n"                                                                                             \
            ".long 1\n"                                                                                             \
            ".asciz \"Quaviro\"\n"                                                                                  \
            ".balign 4\n"                                                                                           \
            ".long " QUAVIRO_NOTE_TEXT(QUAVIRO_BRIDGE_VERSION) "\n"                                                 \
            ".popsection\n");
