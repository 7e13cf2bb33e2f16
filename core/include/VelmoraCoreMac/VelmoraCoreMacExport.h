#pragma once
// What the framework's shared library exports. The library is built with hidden visibility: only
// declarations marked here are in its dynamic symbol table, and the program can link nothing else.
//
//   VELMORA_EXPORT    on every class, struct, free function and extern constant a public header
//                     declares, where a standard attribute goes:
//                       class VELMORA_EXPORT KTFoo { ... };
//                       VELMORA_EXPORT QUrl cachesURL();
//                       VELMORA_EXPORT extern const char KTFooNotification[];
//   VELMORA_INTERNAL  on a member of an exported class that only the framework and its tests call
//                     (test hooks); it stays out of the library's symbol table:
//                       VELMORA_INTERNAL static void useTemporaryStoreForTesting();
//
// Tests link the framework's objects statically (velmora_core_internal), so they reach internal
// classes and hooks without the library exporting them.

#define VELMORA_EXPORT [[gnu::visibility("default")]]
#define VELMORA_INTERNAL [[gnu::visibility("hidden")]]
