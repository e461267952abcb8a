// Files built into the program. The build (cmake/modules.cmake) generates, per library, one
// lookup function over a table of these entries; the bytes come from the assembler's .incbin.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace embed {

struct Entry {
  const char* name;
  const char* begin;
  const char* end;
};

inline std::optional<std::string_view> lookup(const Entry* entries, std::size_t count,
                                              std::string_view name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (name == entries[i].name) {
      return std::string_view(entries[i].begin, static_cast<std::size_t>(entries[i].end - entries[i].begin));
    }
  }
  return std::nullopt;
}

}  // namespace embed

// COFF's assembler has no section stack (.previous and .pushsection are ELF-only); GCC opens every
// MinGW translation unit in .text and emits top-level asm right after, so going back to .text
// restores the section it believes is current.
#if defined(_WIN32)
#define ORRELIN_RODATA_SECTION ".section .rdata,\"dr\"\n"
#define ORRELIN_PREVIOUS_SECTION ".text\n"
#else
#define ORRELIN_RODATA_SECTION ".section .rodata\n"
#define ORRELIN_PREVIOUS_SECTION ".previous\n"
#endif

// Defines sym_begin/sym_end around the bytes of the file at PATH (a string literal), followed by
// one NUL byte that is not part of the data, so the bytes may also be read as a C string.
#define ORRELIN_INCBIN(sym, path)                                                        \
  __asm__(ORRELIN_RODATA_SECTION ".balign 16\n" #sym "_begin:\n.incbin \"" path "\"\n" #sym \
          "_end:\n.byte 0\n" ORRELIN_PREVIOUS_SECTION);                                \
  extern "C" const char sym##_begin[] __asm__(#sym "_begin");                            \
  extern "C" const char sym##_end[] __asm__(#sym "_end");
