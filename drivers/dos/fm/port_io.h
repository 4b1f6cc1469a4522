// Port input and output for the resident FM driver (16-bit DOS code).
#pragma once

#include <stdint.h>

inline void PortWrite8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

inline uint8_t PortRead8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
