// engine/core/binary_io.h — plain values written to and read back from a binary stream as their
// bytes, for the engine's on-disk caches (same machine, same build: no byte-order concerns).
// Depends on nothing of ours.
#pragma once

#include <istream>
#include <ostream>

namespace iron {

template <class T>
void PutBytes(std::ostream& out, const T& v) {
  out.write(reinterpret_cast<const char*>(&v), sizeof(v));
}
// False when the stream ended or failed before all of `v` was read.
template <class T>
bool GetBytes(std::istream& in, T& v) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(&v), sizeof(v)));
}

}  // namespace iron
