// What 16-bit freestanding C++ needs at link time and no library supplies:
// the memory functions the compiler may emit calls to, and the hooks of the
// C++ ABI for pure virtual calls and static destructors (which never run: a
// DOS program ends through the DOS exit call). Shared by every DOS program
// and driver of ours that is written in C++. Compiled with -fno-builtin, so
// the loops below are not turned back into calls to themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  while (count-- != 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  if (to < from) {
    while (count-- != 0) *to++ = *from++;
  } else {
    while (count-- != 0) to[count] = from[count];
  }
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(destination);
  while (count-- != 0) *to++ = static_cast<uint8_t>(value);
  return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
  const uint8_t* a = static_cast<const uint8_t*>(left);
  const uint8_t* b = static_cast<const uint8_t*>(right);
  for (; count != 0; --count, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

// A pure virtual call is a programming error; there is nothing to report it
// to, so the program stops where it is rather than run on.
void __cxa_pure_virtual() {
  for (;;) asm volatile("hlt");
}

int __cxa_atexit(void (*)(void*), void*, void*) {
  return 0;
}

void* __dso_handle = nullptr;

}  // extern "C"
