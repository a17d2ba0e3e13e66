// engine/core/binary_io.h — plain values written to and read back from a binary stream as their
// bytes, for the engine's on-disk caches (same machine, same build: no byte-order concerns).
// Depends on nothing of ours.
#pragma once

#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>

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
// The same from bytes already in memory: takes `v` off the front of `bytes`; false when fewer
// are left.
template <class T>
bool TakeBytes(std::string_view& bytes, T& v) {
  if (bytes.size() < sizeof(v)) return false;
  std::memcpy(&v, bytes.data(), sizeof(v));
  bytes.remove_prefix(sizeof(v));
  return true;
}

}  // namespace iron
